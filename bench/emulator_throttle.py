#!/usr/bin/env python3
"""How closely `watch-emulator --throttle` keeps to 115200 8N1 wire speed.

Usage: bench/emulator_throttle.py BUILD_DIR [POINTS]

Streams the track points of one generated activity (one long burst) and
runs 200 stop-and-wait identity exchanges (many short bursts), and prints
for each the time measured against the wire time of the bytes both ways
(ratio 1.00 = exact wire speed): the emulator paces what it reads as well
as what it writes.
"""
import os, select, subprocess, sys, tempfile, time, tty

build = sys.argv[1] if len(sys.argv) > 1 else "build"
points = int(sys.argv[2]) if len(sys.argv) > 2 else 3000
emulator = os.path.join(build, "tools/watch-emulator/watch-emulator")
WIRE = 11520.0


def frame(payload):
    x = 0
    for b in payload:
        x ^= b
    return bytes([0xF0, len(payload) & 0xFF, len(payload) >> 8]) + payload + bytes([x, 0xF5])


def receive(fd, until, timeout=120):
    data = b""
    end = time.monotonic() + timeout
    while not until(data) and time.monotonic() < end:
        r, _, _ = select.select([fd], [], [], 0.5)
        if r:
            data += os.read(fd, 65536)
    return data, time.monotonic()


with tempfile.TemporaryDirectory() as tmp:
    dataset = os.path.join(tmp, "bench.json")
    subprocess.run([emulator, "--generate-dataset", dataset, "--activities", "1", "--points", str(points)], check=True)
    proc = subprocess.Popen([emulator, "--throttle", "--identity", "arda,1.01.05,QA0001", "--dataset", dataset],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    port = proc.stdout.readline().split()[1]
    fd = os.open(port, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd)
    t0 = 1700000000
    last = points - 1
    request = bytes([0x17, 0x3C, 0xFF]) + t0.to_bytes(4, "little") + (0).to_bytes(4, "little") + last.to_bytes(4, "little")
    end_marker = frame(bytes.fromhex("11 18 07 3D FF 07") + points.to_bytes(4, "little"))
    start = time.monotonic()
    os.write(fd, frame(request))
    data, done = receive(fd, lambda d: d.endswith(end_marker))
    wire = (len(frame(request)) + len(data)) / WIRE
    print(f"burst: {len(data)} bytes in {done - start:.3f} s, wire {wire:.3f} s, ratio {(done - start) / wire:.3f}")

    total = 0
    start = time.monotonic()
    for _ in range(200):
        os.write(fd, frame(bytes([0x16])))
        data, _ = receive(fd, lambda d: len(d) >= 27)
        total += len(frame(bytes([0x16]))) + len(data)
    elapsed = time.monotonic() - start
    wire = total / WIRE
    print(f"200 exchanges: {total} bytes in {elapsed:.3f} s, wire {wire:.3f} s, ratio {elapsed / wire:.3f}")
    proc.stdin.write("quit\n")
    proc.stdin.flush()
    proc.wait(timeout=10)
