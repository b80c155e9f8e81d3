#!/usr/bin/env python3
"""Writes a folder for a large pack: many members, a few megabytes, mixing
noisy images, maps and collision files. Usage: make_large_pack.py DIR"""
import random
import struct
import sys
import zlib
from pathlib import Path

out = Path(sys.argv[1])
out.mkdir(parents=True, exist_ok=True)
rng = random.Random(7)


def png(width, height):
    rows = b""
    for y in range(height):
        row = bytes(rng.randrange(256) if (x + y) % 3 else 255 for x in range(width * 4))
        rows += b"\0" + row
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))


for i in range(300):
    (out / ("image%03d.png" % i)).write_bytes(png(64, 32))
for i in range(200):
    (out / ("level%03d.map" % i)).write_bytes(bytes(rng.randrange(4) for _ in range(8000)))
for i in range(200):
    (out / ("table%03d.col" % i)).write_text("".join(rng.choice(["solid\n", "hazard\n", "\n", "semisolid\n"])
                                                     for _ in range(128)))
