#!/usr/bin/env python3
"""Writes the download-agent images the program carries as resources.

The watch runs whatever image it is sent; these are our own stand-ins of the
real agents' size, made of a short tag and deterministic filler, so the update
road and its tests move realistic amounts of data. Run from this folder:
    python3 make_agents.py
The Brio and Civa platforms share one agent, so their two files are equal.
"""
import struct

SIZE = 22468


def image(tag: bytes, seed: int) -> bytes:
    out = bytearray(tag.ljust(32, b"\0"))
    x = seed
    while len(out) < SIZE:
        x = (x * 1664525 + 1013904223) & 0xFFFFFFFF
        out += struct.pack("<I", x)
    return bytes(out[:SIZE])


def main() -> None:
    shared = image(b"QUORVA AGENT BRIO/CIVA", 0x5EED0002)
    files = {
        "ardada.bin": image(b"QUORVA AGENT ARDA", 0x5EED0001),
        "tessorBrioda.bin": shared,
        "tessorCivada.bin": shared,
    }
    for name, data in files.items():
        with open(name, "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
