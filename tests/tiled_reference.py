#!/usr/bin/env python3
# SPDX-License-Identifier: Zlib
"""Draws a Tiled map as the editor shows it, straight from its files, as a
check on the level the tools build from it: tile layers in order, hidden
ones left out, groups adding their offsets and multiplying their opacity,
parallax factors and tint colours, tiles flipped by their ids' high bits,
animated tiles at their first frame, image layers (repeated where they
repeat), over the map's background colour (one with alpha over black).
Tiles of another size than the map's grid are drawn from their cell's
bottom left (a larger tile reaches up and right over its neighbours),
moved by their tileset's tile offset, an image collection's tiles at their
images' sizes, rows from the top and each row from the left. A tint
multiplies each channel of the art, alpha too, as Tiled documents it.
Reads TMX and JSON maps and tilesets (embedded or in their own files; CSV,
XML tiles or base64, raw, zlib or gzip), image tilesets with margin and
spacing, and image collections. The images must be 8-bit RGBA PNGs.

Parallax: Tiled moves a layer of factor f by (1 - f) x (view centre -
parallax origin). With --view=X,Y the map is drawn as a 160x90 view whose
top left is at (X, Y) shows it (each layer moved so); without, every layer
lies where a factor of 1 puts it.

Usage: tiled_reference.py [--view=X,Y] MAP OUT.ppm  (the whole map)"""

import base64
import gzip
import json
import struct
import sys
import xml.etree.ElementTree as ET
import zlib
from pathlib import Path

FLIP_H, FLIP_V, FLIP_D = 0x80000000, 0x40000000, 0x20000000
ALL_FLIPS = 0xF0000000


def keyed(picture, trans):
    """A picture with Tiled's transparent colour ("ff00ff", "#ff00ff"), if
    any, made fully transparent wherever a pixel's colour is that colour."""
    if not trans:
        return picture
    key = tuple(int(trans.lstrip("#")[i:i + 2], 16) for i in (0, 2, 4))
    w, h, rows = picture
    return w, h, [[(0, 0, 0, 0) if p[:3] == key else p for p in row] for row in rows]


def tint_of(text):
    """(r, g, b, a) multipliers of Tiled's "#rrggbb" or "#aarrggbb"."""
    if not text:
        return (1.0, 1.0, 1.0, 1.0)
    h = text.lstrip("#")
    a = int(h[:2], 16) / 255 if len(h) == 8 else 1.0
    h = h[-6:]
    return (int(h[0:2], 16) / 255, int(h[2:4], 16) / 255, int(h[4:6], 16) / 255, a)


def times(a, b):
    return tuple(x * y for x, y in zip(a, b))


def read_png(path):
    """(width, height, rows of RGBA tuples) of an 8-bit RGBA PNG."""
    data = Path(path).read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    at, idat, width = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour == 6 and interlace == 0, f"{path}: not 8-bit RGBA"
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw, stride, rows, previous = zlib.decompress(idat), width * 4, [], bytes(width * 4)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up, corner = previous[i], previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        previous = bytes(line)
        rows.append([tuple(line[x * 4:x * 4 + 4]) for x in range(width)])
    return width, height, rows


def gids_of(text, encoding, compression):
    if encoding == "csv":
        return [int(v) for v in text.replace("\n", "").split(",") if v.strip()]
    raw = base64.b64decode(text.strip())
    if compression == "zlib":
        raw = zlib.decompress(raw)
    elif compression == "gzip":
        raw = gzip.decompress(raw)
    return list(struct.unpack("<%dI" % (len(raw) // 4), raw))


class Tileset:
    def __init__(self, first_gid, fields, folder):
        self.first_gid = first_gid
        self.tile_w, self.tile_h = int(fields["tilewidth"]), int(fields["tileheight"])
        self.margin, self.spacing = int(fields.get("margin", 0)), int(fields.get("spacing", 0))
        trans = fields.get("trans") or fields.get("transparentcolor")
        self.image = keyed(read_png(folder / fields["image"]), trans) if fields.get("image") else None
        self.columns = ((self.image[0] - 2 * self.margin + self.spacing) // (self.tile_w + self.spacing)
                        if self.image else 0)
        self.own_images = {int(k): keyed(read_png(folder / v), trans) for k, v in fields.get("own_images", {}).items()}
        self.first_frames = {int(k): int(v) for k, v in fields.get("first_frames", {}).items()}
        self.offset = tuple(int(v) for v in fields.get("offset", (0, 0)))

    def size(self, local):
        """(width, height) the tile is drawn at."""
        local = self.first_frames.get(local, local)
        if local in self.own_images:
            return self.own_images[local][0], self.own_images[local][1]
        return self.tile_w, self.tile_h

    def pixel(self, local, x, y):
        local = self.first_frames.get(local, local)
        if local in self.own_images:
            w, h, rows = self.own_images[local]
            return rows[y][x] if x < w and y < h else (0, 0, 0, 0)
        w, h, rows = self.image
        sx = self.margin + (local % self.columns) * (self.tile_w + self.spacing) + x
        sy = self.margin + (local // self.columns) * (self.tile_h + self.spacing) + y
        return rows[sy][sx] if sx < w and sy < h else (0, 0, 0, 0)


def tsx_fields(e, folder):
    image = e.find("image")
    fields = dict(e.attrib)
    if image is not None:
        fields["image"] = image.get("source")
        fields["trans"] = image.get("trans")
    fields["own_images"] = {t.get("id"): t.find("image").get("source") for t in e.findall("tile")
                            if t.find("image") is not None}
    fields["first_frames"] = {t.get("id"): t.find("animation/frame").get("tileid") for t in e.findall("tile")
                              if t.find("animation/frame") is not None}
    offset = e.find("tileoffset")
    if offset is not None:
        fields["offset"] = (offset.get("x", 0), offset.get("y", 0))
    return fields


def tsj_fields(t):
    fields = dict(t)
    fields["own_images"] = {str(tile["id"]): tile["image"] for tile in t.get("tiles", []) if "image" in tile}
    fields["first_frames"] = {str(tile["id"]): tile["animation"][0]["tileid"] for tile in t.get("tiles", [])
                              if tile.get("animation")}
    if "tileoffset" in t:
        fields["offset"] = (t["tileoffset"].get("x", 0), t["tileoffset"].get("y", 0))
    return fields


def load_tileset(first_gid, source, folder):
    path = folder / source
    text = path.read_text()
    if text.lstrip().startswith("<"):
        return Tileset(first_gid, tsx_fields(ET.fromstring(text), path.parent), path.parent)
    return Tileset(first_gid, tsj_fields(json.loads(text)), path.parent)


def read_map(path):
    """(width, height, tile_w, tile_h, background, origin, tilesets, layers):
    each layer a dict: x, y (its offset), parallax (fx, fy), tint (four
    multipliers, opacity in the fourth), and gids, or for an image layer
    image, repeat_x, repeat_y."""
    path = Path(path)
    text = path.read_text()
    layers, tilesets = [], []

    def frame(outer, x, y, fx, fy, opacity, tint):
        return {"x": outer["x"] + x, "y": outer["y"] + y, "parallax": (outer["parallax"][0] * fx, outer["parallax"][1] * fy),
                "tint": times(times(outer["tint"], tint_of(tint)), (1, 1, 1, opacity))}

    top = {"x": 0.0, "y": 0.0, "parallax": (1.0, 1.0), "tint": (1.0, 1.0, 1.0, 1.0)}
    if text.lstrip().startswith("<"):
        m = ET.fromstring(text)
        for t in m.findall("tileset"):
            first = int(t.get("firstgid"))
            tilesets.append(load_tileset(first, t.get("source"), path.parent) if t.get("source")
                            else Tileset(first, tsx_fields(t, path.parent), path.parent))

        def walk(e, outer):
            for child in e:
                if child.tag not in ("layer", "group", "imagelayer") or child.get("visible") == "0":
                    continue
                f = frame(outer, float(child.get("offsetx", 0)), float(child.get("offsety", 0)),
                          float(child.get("parallaxx", 1)), float(child.get("parallaxy", 1)),
                          float(child.get("opacity", 1)), child.get("tintcolor"))
                if child.tag == "group":
                    walk(child, f)
                    continue
                if child.tag == "imagelayer":
                    image = child.find("image")
                    f.update(image=keyed(read_png(path.parent / image.get("source")), image.get("trans")),
                             repeat_x=child.get("repeatx") == "1", repeat_y=child.get("repeaty") == "1")
                    layers.append(f)
                    continue
                data = child.find("data")
                if data.get("encoding"):
                    f["gids"] = gids_of(data.text, data.get("encoding"), data.get("compression"))
                else:
                    f["gids"] = [int(t.get("gid", 0)) for t in data.findall("tile")]
                layers.append(f)
        walk(m, top)
        fields = m.attrib
    else:
        m = json.loads(text)
        for t in m["tilesets"]:
            tilesets.append(load_tileset(t["firstgid"], t["source"], path.parent) if "source" in t
                            else Tileset(t["firstgid"], tsj_fields(t), path.parent))

        def walk(items, outer):
            for l in items:
                if not l.get("visible", True):
                    continue
                f = frame(outer, l.get("offsetx", 0), l.get("offsety", 0), l.get("parallaxx", 1),
                          l.get("parallaxy", 1), l.get("opacity", 1), l.get("tintcolor"))
                if l["type"] == "group":
                    walk(l["layers"], f)
                elif l["type"] == "imagelayer":
                    f.update(image=keyed(read_png(path.parent / l["image"]), l.get("transparentcolor")),
                             repeat_x=l.get("repeatx", False), repeat_y=l.get("repeaty", False))
                    layers.append(f)
                elif l["type"] == "tilelayer":
                    data = l["data"]
                    f["gids"] = data if isinstance(data, list) else gids_of(data, l.get("encoding", "csv"),
                                                                            l.get("compression"))
                    layers.append(f)
        walk(m["layers"], top)
        fields = m
    origin = (float(fields.get("parallaxoriginx", 0)), float(fields.get("parallaxoriginy", 0)))
    return (int(fields["width"]), int(fields["height"]), int(fields["tilewidth"]), int(fields["tileheight"]),
            fields.get("backgroundcolor", "#000000"), origin, tilesets, layers)


def draw(path, view=None):
    width, height, tile_w, tile_h, background, origin, tilesets, layers = read_map(path)
    bg = tint_of(background)
    bg = tuple(round(c * 255 * bg[3]) for c in bg[:3])  # a colour with alpha shows over black
    pw, ph = width * tile_w, height * tile_h
    picture = [[list(bg) for _ in range(pw)] for _ in range(ph)]

    def blend(px, py, rgba, tint):
        r, g, b, a = (round(c * t) for c, t in zip(rgba, tint))  # the tint multiplies each channel
        a /= 255
        if a and 0 <= px < pw and 0 <= py < ph:
            dst = picture[py][px]
            for c, v in enumerate((r, g, b)):
                dst[c] = round(v * a + dst[c] * (1 - a))

    for layer in layers:
        ox, oy, tint = layer["x"], layer["y"], layer["tint"]
        if view is not None:
            (fx, fy), (vx, vy) = layer["parallax"], view
            ox += (1 - fx) * (vx + 80 - origin[0])
            oy += (1 - fy) * (vy + 45 - origin[1])
        ox, oy = round(ox), round(oy)
        if "image" in layer:
            iw, ih, rows = layer["image"]
            for py in range(ph):
                for px in range(pw):
                    x, y = px - ox, py - oy
                    x, y = x % iw if layer["repeat_x"] else x, y % ih if layer["repeat_y"] else y
                    if 0 <= x < iw and 0 <= y < ih:
                        blend(px, py, rows[y][x], tint)
            continue
        for i, gid in enumerate(layer["gids"]):
            if not gid:
                continue
            flips, gid = gid & ALL_FLIPS, gid & ~ALL_FLIPS
            owner = max((t for t in tilesets if t.first_gid <= gid), key=lambda t: t.first_gid)
            local = gid - owner.first_gid
            w, h = owner.size(local)
            for y in range(h):
                for x in range(w):
                    # Tiled turns the tile about its diagonal first, then
                    # flips it across and down; undone in reverse here.
                    sx, sy = x, y
                    if flips & FLIP_V:
                        sy = h - 1 - sy
                    if flips & FLIP_H:
                        sx = w - 1 - sx
                    if flips & FLIP_D:
                        sx, sy = sy, sx
                    blend(ox + owner.offset[0] + (i % width) * tile_w + x,
                          oy + owner.offset[1] + (i // width + 1) * tile_h - h + y, owner.pixel(local, sx, sy), tint)
    return pw, ph, picture


if __name__ == "__main__":
    args = sys.argv[1:]
    view = None
    if args[0].startswith("--view="):
        view = tuple(int(v) for v in args[0][len("--view="):].split(","))
        args = args[1:]
    pw, ph, picture = draw(args[0], view)
    with open(args[1], "wb") as out:
        out.write(b"P6\n%d %d\n255\n" % (pw, ph))
        out.write(bytes(v for row in picture for pixel in row for v in pixel))
