#!/usr/bin/env python3
"""Writes the fuzzers' seed corpora: the default pack, its maps and images,
and small hand-made damaged cases. Usage: make_seeds.py BUILD_DIR OUT_DIR"""

import os
import struct
import sys
import zlib
from pathlib import Path

build, out = Path(sys.argv[1]), Path(sys.argv[2])
pack_dir = build / "pack"


def write(target, name, data):
    d = out / target
    d.mkdir(parents=True, exist_ok=True)
    (d / name).write_bytes(data)


def zip_archive(members, comment=b""):
    body, directory = b"", b""
    for name, data, method in members:
        stored = zlib.compress(data, 9)[2:-4] if method == 8 else data
        fields = struct.pack("<HHHIIIIH", 20, 0, method, 0, zlib.crc32(data), len(stored), len(data), len(name))
        offset = len(body)
        body += b"PK\x03\x04" + fields + b"\x00\x00" + name + stored
        directory += b"PK\x01\x02" + struct.pack("<H", 20) + fields + struct.pack("<HHHHII", 0, 0, 0, 0, 0, offset) + name
    footer = b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, len(members), len(members), len(directory), len(body),
                                          len(comment))
    return body + directory + footer + comment


pack = (build / "assets.res").read_bytes()
small = zip_archive([(b"a.col", b"solid\nhazard,semisolid\n\n", 8), (b"b.map", b"TMv1" + bytes(8), 0),
                     (b"dir/", b"", 0), (b"notes", b"x", 0)])
for target in ("zip", "pack"):
    write(target, "default.res", pack)
    write(target, "small.zip", small)
    write(target, "truncated.zip", small[: len(small) // 2])
    write(target, "comment.zip", zip_archive([(b"x.col", b"solid\n", 0)], b"c" * 300))
    wrong = bytearray(small)
    wrong[-6:-2] = struct.pack("<I", 5)  # directory offset points into a member
    write(target, "wrong-offset.zip", bytes(wrong))
    selfref = bytearray(small)
    selfref[-6:-2] = struct.pack("<I", len(small) - 22)  # the directory is the footer itself
    selfref[-10:-6] = struct.pack("<I", 22)
    write(target, "self.zip", bytes(selfref))
    huge = bytearray(zip_archive([(b"big.map", b"a" * 64, 8)]))
    huge[22:26] = struct.pack("<I", 0xFFFFFFF0)
    write(target, "huge-size.zip", bytes(huge))
    write(target, "overlap.zip", zip_archive([(b"a.map", b"1", 0), (b"a.map", b"2", 0)]))
    noname = bytearray(small)
    noname[26:28] = struct.pack("<H", 0xFFFF)
    write(target, "long-name.zip", bytes(noname))

for path in sorted(pack_dir.glob("*.map")):
    write("map", path.name, path.read_bytes())


# The hand-made maps are written by make_map_seeds, through the game's own map
# writer; the two below are damaged byte strings no writer makes.
write("map", "cut-name.map", b"TMv1\1\0\0\0\0\0\0\0\x08\0\0\0tiles")

for path in sorted(pack_dir.glob("*.png")):
    write("image", path.name, path.read_bytes())
png = (pack_dir / "particles.png").read_bytes()
write("image", "truncated.png", png[: len(png) // 2])
write("image", "gif-header.gif", b"GIF89a\x10\x00\x10\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00,\x00\x00\x00\x00\x10\x00\x10\x00\x00\x02\x02D\x01\x00;")
write("image", "jpeg-start.jpg", b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xff\xd9")

write("props", "walker", b"\0x\0" b"10\0idle time\0-5\0detection range\0-1\0")
write("props", "flier", b"\1path\0" b"0,0 16,-8 0x10,010\0x\0" b"5\0path\0,\0")
write("props", "flier-bad", b"\1path\0" b"1.5,0\0path\0 0,0\0")
write("props", "warp", b"\2map\0next\0width\0" b"2147483647\0x\0" b"2147483647\0")

# Sounds: a short effect and a short tune of the default pack, and cut ones.
for path in [pack_dir / "sfx" / "land.wav", pack_dir / "sfx" / "shoot.wav"]:
    write("sound", path.name, path.read_bytes())
land = (pack_dir / "sfx" / "land.wav").read_bytes()
write("sound", "cut.wav", land[:60])
write("sound", "huge-chunk.wav", land[:40] + b"\xff\xff\xff\x7f" + land[44:200])
tune = (pack_dir / "music" / "tower.ogg").read_bytes()
write("sound", "tune-start.ogg", tune[:8192])

# A map whose tileset claims far more rows than its texture has: once made
# a copy as large as that whole height.
write("map", "tall-tileset.map", b"TMv1\x01\x00\x00\x00\x00\x00\x00il\x00\x00\x08t\x00\x00es")

# Tiled maps: the default levels as JSON, and a small TMX in the encodings.
for path in sorted((Path(__file__).resolve().parent.parent / "assets" / "levels").glob("*.tmj")):
    write("tiled", path.name, path.read_bytes())
tmx = (b'<?xml version="1.0"?><map orientation="orthogonal" width="2" height="1" tilewidth="8" tileheight="8" '
       b'infinite="0"><tileset firstgid="1" name="t" tilewidth="8" tileheight="8"><image source="t.png" width="128" '
       b'height="8"/><tile id="1"><properties><property name="solid" type="bool" value="true"/></properties></tile>'
       b'</tileset><layer name="middle" width="2" height="1"><data encoding="%s"%s>%s</data></layer>'
       b'<objectgroup name="o"><object id="1" class="walker" x="4" y="8"/></objectgroup></map>')
write("tiled", "csv.tmx", tmx % (b"csv", b"", b"1,2"))
write("tiled", "base64.tmx", tmx % (b"base64", b"", b"AQAAAAIAAAA="))
write("tiled", "zlib.tmx", tmx % (b"base64", b' compression="zlib"', b"eJxjZGBgYAJiAAAYAAQ="))

# Replays: a short run on the default pack, one its game never closed, and
# one cut inside a record.
def varint(n):
    out = b""
    while True:
        byte, n = n & 0x7F, n >> 7
        out += bytes([byte | 0x80 if n else byte])
        if not n:
            return out


def text(t):
    return varint(len(t)) + t


replay = (b"ZBREPLAY\x01" + text(b"1.0.0") + text(b"untitled") + struct.pack("<ii", 40, 64) + varint(1) +
          text(b"assets.res") + struct.pack("<I", zlib.crc32(pack)))
runs = b"I" + varint(8) + varint(20) + b"I" + varint(8 | 16 << 6) + varint(1) + b"I" + varint(24) + varint(300)
write("replay", "run.zrp", replay + runs + b"E" + varint(321) + struct.pack("<I", 0xDEADBEEF))
write("replay", "unclosed.zrp", replay + runs)
write("replay", "cut.zrp", replay + runs[:5])
