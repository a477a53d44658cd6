#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target into DIR/<target>/.

The seeds are small inputs that reach deep into each parser: the inputs of the
targets are read with libFuzzer's FuzzedDataProvider, which takes whole-number
choices from the END of the input and byte strings from its front, so each seed
is built as <bytes...> followed by the choices in reverse order. Deterministic:
the same folder comes out every time.

Usage: make-corpus.py DIR
"""
import os
import random
import struct
import sys


def frame(payload):
    x = 0
    for b in payload:
        x ^= b
    return bytes([0xF0, len(payload) & 0xFF, len(payload) >> 8]) + payload + bytes([x, 0xF5])


def reply(iei, rtype, data):
    body = bytes([iei, 0xFF, rtype]) + data
    return bytes([0x11, 0x18, len(body) & 0xFF]) + body


def hex_text(data):
    out = []
    for at in range(0, len(data), 16):
        chunk = data[at:at + 16]
        raw = bytes([len(chunk), (at >> 8) & 0xFF, at & 0xFF, 0]) + chunk
        out.append(":" + raw.hex().upper() + "%02X" % ((-sum(raw)) & 0xFF))
    out.append(":00000001FF")
    return ("\r\n".join(out) + "\r\n").encode()


def seeds():
    rnd = random.Random(13)
    blob = lambda n: bytes(rnd.randrange(256) for _ in range(n))
    s = {}
    # Frame layers: raw streams (first choice byte odd = raw mode) of valid frames and noise.
    frames = frame(b"\x81") + frame(blob(40)) + b"\x00\xF0\x13" + frame(b"") + frame(blob(247))
    s["fuzz_cup_frames"] = [frames + b"\x01", blob(64) + frames + b"\x01"]
    band = frames + b"vela\x01\x05\x05\xF0"
    s["fuzz_velacup_frames"] = [band + b"\x01", b"vela\x01\x05\x05\xF5" + b"\x01"]
    # Data protocol: a header, a count and each summary kind as reply payloads.
    records = [reply(0x31, 0x06, blob(6)), reply(0x31, 0x07, struct.pack("<I", 3)),
               reply(0x33, 0x08, blob(34)), reply(0x33, 0x09, blob(138)), reply(0x35, 0x0A, blob(34)),
               reply(0x3D, 0x0B, blob(54)), reply(0x3D, 0xF7, blob(33)), reply(0x46, 0x04, blob(11)),
               reply(0x4C, 0x01, b""), reply(0x13, 0x00, b"")]
    s["fuzz_rcp_replies"] = [r + bytes([2, 0]) for r in records] + [blob(200)]
    s["fuzz_rcp_decoders"] = [blob(n) + bytes([n, k]) for k, n in enumerate([34, 42, 36, 44, 138, 145, 143, 151, 49, 33, 54, 33, 7, 11])]
    s["fuzz_pcp_replies"] = [b"\x11\x16\x0Dbrio,1.02.04,1" + bytes([0]), b"\x11\x13" + bytes([1, 2]), blob(120)]
    s["fuzz_blp_replies"] = [b"\x90\x81\x01\x02\x05TESSR" + blob(20), blob(300)]
    s["fuzz_dap_replies"] = [b"\xB0\xAC\x01\x01" + blob(30), b"\xB0\xA9\x01" + blob(600), blob(400)]
    s["fuzz_dfu_acks"] = [blob(100) + b"\x00" * 60, blob(464) + b"\x01" * 80]
    s["fuzz_hex_reader"] = [hex_text(blob(13)) + b"\x01", hex_text(blob(232)) + b"\x00", hex_text(blob(700)) + b"\x01",
                            b":0400000500008000F7\r\n:00000001FF\r\n\x01"]
    s["fuzz_scrambler"] = [blob(40) + b"\x00", b"abcd" + b"\x01\x00\x10\x00\x01", b"AxAAAA" + b"\x02"]
    s["fuzz_server_answers"] = [b'{"number":"1.02.05","url":"https://zarvo.quorva.com/fw.zip","changeLog":"x"}' + bytes([k, 1, 0])
                                for k in range(12)]
    s["fuzz_recorded_files"] = [blob(400) + b"\x01", blob(900) + b"\x00"]
    # Archives: entry names and bytes from the front, the choices from the back.
    s["fuzz_zip_extraction"] = [b"fw.binassets.bin" + blob(120) + bytes([3, 1, 0, 2, 1]), blob(300), blob(900)]
    # Band replies: the choices (family, probe, own name) from the back, the payload from the front.
    s["fuzz_band_replies"] = [b"\xF0\x01" + bytes([1, 0, 0]), b"vela\x01\x05\x05\xF0" + bytes([1, 1, 0]),
                              b"\x11\x16\x0EVelaX,1.2,A123" + bytes([1, 0, 1]),
                              b"\x90\x81\x01\x02\x04VelaX" + bytes([1, 1, 0]),
                              b"\x90\x81\x01\x02\x04Vela" + bytes([1, 1, 1]), blob(40)]
    # Probes: identities, bootloader names and band answers among the bytes.
    s["fuzz_driver_replies"] = [b"brio,1.02.05,BR01" + blob(60) + bytes([0, 2, 1, 3, 1]),
                                b"VelaX,1.2,A123" + blob(60) + bytes([1, 2, 3]),
                                b"QBL-BRIO" + blob(80) + bytes([1, 0, 1, 0]), blob(200)]
    return s


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    root = sys.argv[1]
    for target, inputs in seeds().items():
        folder = os.path.join(root, target)
        os.makedirs(folder, exist_ok=True)
        for i, data in enumerate(inputs):
            with open(os.path.join(folder, "seed-%02d" % i), "wb") as f:
                f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
