#!/usr/bin/env python3
"""Makes the firmware package the demo's watch is updated with.

Writes <packages>/arda/fw.zip and <packages>/arda/version.json for the stand-in
service (--packages), and, with --emulator-args FILE, the watch emulator's
options that play a watch older than the package and reporting the package's
version after the update, one argument a line.

The images are made here from a fixed seed (no firmware comes from outside)
and kept small, so the whole update takes seconds. The same run gives the same
bytes: the zip entries carry a fixed date and are stored, not compressed.
Python standard library only.
"""

import argparse
import json
import os
import sys
import zipfile

# The demo watch: the emulator's default model. The image names are the ones
# the program's model table gives the TessorArda; the e2e test fails if they drift.
MODEL = "arda"
WATCH_IDENTITY = "arda,1.01.05,QA0001"
# Newer than the watch, and below the version that also writes the font image.
PACKAGE_VERSION = "1.02.00"
CONNECTIVITY_IMAGE = "Quorva_ARDA_BLE_iar.hex"
ASSETS_IMAGE = "assets.bin"
APP_IMAGE = "arda.bin"

# Sizes in bytes: a few chip packets with a short last one, assets over one
# flash sector, an odd application size.
CHIP_BYTES = 2001
ASSETS_BYTES = 6000
APP_BYTES = 5003
FIXED_DATE = (2024, 1, 1, 0, 0, 0)


def pattern(size, seed):
    """Deterministic bytes: a 32-bit linear congruential generator, its top byte each step."""
    x = (seed * 2246822519 + 3) & 0xFFFFFFFF
    out = bytearray(size)
    for i in range(size):
        x = (x * 1664525 + 1013904223) & 0xFFFFFFFF
        out[i] = x >> 24
    return bytes(out)


def hex_record(kind, address, data):
    body = bytes([len(data), (address >> 8) & 0xFF, address & 0xFF, kind]) + data
    checksum = (0x100 - (sum(body) & 0xFF)) & 0xFF
    return ":" + (body + bytes([checksum])).hex().upper() + "\r\n"


def intel_hex(data, base=0x08000000):
    """Intel HEX text: an extended linear address record (04) whenever the upper half changes, 16 bytes a record."""
    lines = []
    upper = None
    for pos in range(0, len(data), 16):
        address = base + pos
        if address >> 16 != upper:
            upper = address >> 16
            lines.append(hex_record(4, 0, upper.to_bytes(2, "big")))
        lines.append(hex_record(0, address & 0xFFFF, data[pos:pos + 16]))
    lines.append(hex_record(1, 0, b""))
    return "".join(lines).encode("ascii")


def package_bytes():
    entries = [
        (CONNECTIVITY_IMAGE, intel_hex(pattern(CHIP_BYTES, 1))),
        (ASSETS_IMAGE, pattern(ASSETS_BYTES, 2)),
        (APP_IMAGE, pattern(APP_BYTES, 3)),
    ]
    members = []
    for name, data in entries:
        info = zipfile.ZipInfo(name, date_time=FIXED_DATE)
        info.compress_type = zipfile.ZIP_STORED
        info.external_attr = 0o644 << 16
        info.create_system = 3
        members.append((info, data))
    return members


def write_atomically(path, data):
    temporary = path + ".part"
    with open(temporary, "wb") as handle:
        handle.write(data)
    os.replace(temporary, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--packages", required=True, help="the stand-in service's packages folder")
    parser.add_argument("--emulator-args", help="file for the watch emulator's options, one argument a line")
    args = parser.parse_args()

    folder = os.path.join(args.packages, MODEL)
    os.makedirs(folder, exist_ok=True)
    zip_path = os.path.join(folder, "fw.zip")
    temporary = zip_path + ".part"
    with zipfile.ZipFile(temporary, "w") as archive:
        for info, data in package_bytes():
            archive.writestr(info, data)
    os.replace(temporary, zip_path)
    # The version last: the service never offers a package that is not all there.
    version = {"number": PACKAGE_VERSION, "changeLog": "Demo firmware made on this machine.", "file": "fw.zip"}
    write_atomically(os.path.join(folder, "version.json"), (json.dumps(version, indent=2) + "\n").encode("utf-8"))

    if args.emulator_args:
        options = ["--identity", WATCH_IDENTITY, "--version-after-update", PACKAGE_VERSION]
        write_atomically(args.emulator_args, ("\n".join(options) + "\n").encode("utf-8"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
