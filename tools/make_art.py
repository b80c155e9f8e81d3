#!/usr/bin/env python3
"""Draws the default pack's art: sprite sheets, tilesets with their
collision files, the edge overlay and the window icon. Everything is drawn
here from the small pictures below, in one limited palette.

Run from the repository root: python3 tools/make_art.py
Writes assets/art/*.png, assets/art/*.col and assets/icon.png."""

import struct
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
ART = ROOT / "assets" / "art"

PALETTE = {
    ".": (0, 0, 0, 0),
    "k": (24, 20, 37, 255),     # outline
    "w": (244, 238, 222, 255),  # white
    "s": (240, 186, 140, 255),  # skin
    "r": (196, 58, 64, 255),    # red
    "R": (120, 30, 44, 255),    # dark red
    "b": (64, 96, 184, 255),    # blue
    "n": (36, 44, 92, 255),     # navy
    "g": (128, 128, 140, 255),  # grey
    "l": (192, 194, 204, 255),  # light grey
    "y": (250, 208, 80, 255),   # yellow
    "o": (236, 138, 44, 255),   # orange
    "p": (128, 72, 160, 255),   # purple
    "P": (80, 44, 110, 255),    # dark purple
    "G": (84, 168, 84, 255),    # green
    "d": (40, 100, 64, 255),    # dark green
    "B": (140, 96, 60, 255),    # brown
    "D": (84, 58, 42, 255),     # dark brown
    "c": (104, 196, 216, 255),  # cyan
    "C": (50, 120, 160, 255),   # deep cyan
    "S": (96, 92, 110, 255),    # stone
    "T": (62, 60, 76, 255),     # dark stone
    "i": (212, 236, 246, 255),  # ice
    "m": (168, 84, 40, 255),    # rust
    "h": (60, 140, 200, 160),   # haze (translucent)
}


class Canvas:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.pixels = [[(0, 0, 0, 0)] * width for _ in range(height)]

    def put(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = colour

    def draw(self, x0, y0, picture, mirror=False):
        rows = [r for r in picture.strip("\n").split("\n")]
        for y, row in enumerate(rows):
            row = row.ljust(len(rows[0]), ".")
            if mirror:
                row = row[::-1]
            for x, ch in enumerate(row):
                if ch != ".":
                    self.put(x0 + x, y0 + y, PALETTE[ch])

    def fill(self, x0, y0, w, h, ch):
        for y in range(y0, y0 + h):
            for x in range(x0, x0 + w):
                self.put(x, y, PALETTE[ch])

    def save(self, path):
        raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in self.pixels)
        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
        png = b"\x89PNG\r\n\x1a\n"
        png += chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(raw, 9))
        png += chunk(b"IEND", b"")
        path.write_bytes(png)


def sheet(width, frames, rows_of_frames):
    """frames: {(x, y): picture} of right-facing frames; each is copied
    mirrored 16 pixels lower."""
    c = Canvas(width, rows_of_frames * 32)
    for (x, y), pic in frames.items():
        c.draw(x, y, pic)
        c.draw(x, y + 16, pic, mirror=True)
    return c


# ------------------------------------------------------------------ player
# 16x16 frames, feet on row 11 (the drawing puts the feet 12 rows down).
KELO_STAND = """
................
................
................
.....kkkkkk.....
.....krrrrk.....
.....kssssk..l..
.....kskskk..l..
.....kssssk..l..
......kbbk...l..
.....kbbbbkkk...
.....ksbbsk.....
......kk.kk.....
"""
KELO_RUN2 = """
................
................
.....kkkkkk.....
.....krrrrk.....
.....kssssk.....
.....kskskk.....
.....kssssk.....
......kbbk......
.....kbbbbkkll..
.....ksbbsk.....
.....kk..kk.....
....kk....k.....
"""
KELO_RUN3 = """
................
................
................
.....kkkkkk.....
.....krrrrk.....
.....kssssk.....
.....kskskk.....
.....kssssk..l..
......kbbk..l...
.....kbbbbkl....
.....ksbbsk.....
.......kkk......
"""
KELO_RUN4 = """
................
................
.....kkkkkk.....
.....krrrrk.....
.....kssssk.....
.....kskskk.....
.....kssssk.....
......kbbk......
....kkbbbbk.....
...l.ksbbsk.....
......kk.kk.....
......k...kk....
"""
KELO_BLINK = """
................
................
................
.....kkkkkk.....
.....krrrrk.....
.....kssssk..l..
.....kkkkkk..l..
.....kssssk..l..
......kbbk...l..
.....kbbbbkkk...
.....ksbbsk.....
......kk.kk.....
"""

# ------------------------------------------------------------------ walker
WALK_1 = """
................
................
................
................
.....kkkkkk.....
.....kggggk.....
.....kwkwgkkk...
.....kggggkook..
.....kllllkkk...
.....kggggk.....
.....kk..kk.....
.....k....k.....
"""
WALK_2 = """
................
................
................
................
.....kkkkkk.....
.....kggggk.....
.....kwkwgkkk...
.....kggggkook..
.....kllllkkk...
.....kggggk.....
....kk....kk....
....k......k....
"""
WALK_3 = """
................
................
................
.....kkkkkk.....
.....kggggk.....
.....kwkwgkkk...
.....kggggkook..
.....kllllkkk...
.....kggggk.....
.....kkkkkk.....
......kkkk......
......k..k......
"""
WALK_4 = """
................
................
................
................
.....kkkkkk.....
.....kggggk.....
.....kwkwgkkk...
.....kggggkook..
.....kllllkkk...
.....kggggk.....
......kkkk......
......k..k......
"""
WALK_BLINK = """
................
................
................
................
.....kkkkkk.....
.....kggggk.....
.....kkkkgkkk...
.....kggggkook..
.....kllllkkk...
.....kggggk.....
.....kk..kk.....
.....k....k.....
"""
WALK_WINDUP = """
................
................
................
................
.....kkkkkk.....
.....krrrrk.....
.....krrrrk.....
.....kwkwrkkkk..
.....krrrrkyyok.
.....kllllkkkk..
.....krrrrk.....
.....kk..kk.....
.....k....k.....
"""

# ------------------------------------------------------------------ flier
FLY_HOVER_1 = """
................
................
................
.k..........k...
.kk...kkk..kk...
.kpk.kpppkkpk...
..kppppppppk....
...kpwkpwkpk....
...kppppppk.....
....kPkkPk......
.....k..k.......
................
"""
FLY_HOVER_2 = """
................
................
................
................
......kkk.......
..kkkkpppkkkk...
.kpppppppppppk..
...kpwkpwkpk....
...kppppppk.....
....kPkkPk......
.....k..k.......
................
"""
FLY_HOVER_3 = """
................
................
................
................
......kkk.......
.....kpppk......
...kkppppppkk...
..kpkpwkpwkpk...
.kpk.kppppk.kpk.
.kk..kPkkPk..kk.
.....k..k.......
................
"""
FLY_WINDUP_1 = """
................
................
................
.k..........k...
.kk...kkk..kk...
.kpk.krrrkkpk...
..kprrrrrrpk....
...kryyryyrk....
...krrrrrrk.....
....kPkkPk......
.....k..k.......
................
"""
FLY_WINDUP_2 = """
................
................
................
................
......kkk.......
..kkkkrrrkkkk...
.kpprrrrrrrppk..
...kryyryyrk....
...krrrrrrk.....
....kPkkPk......
.....k..k.......
................
"""
FLY_FAST_1 = """
................
................
................
................
..k.............
..kk..kkk.......
..kpkkppppk.....
...kpppppwkk....
...kppppppkk....
....kPkkPk......
................
................
"""
FLY_FAST_2 = """
................
................
................
................
................
......kkk.......
.kkkkkppppk.....
kppppppppwkk....
...kppppppkk....
....kPkkPk......
................
................
"""
FLY_FAST_3 = """
................
................
................
................
................
......kkk.......
......ppppk.....
...kkpppppkk....
..kpkppppwkk....
..kk.kPkkPk.....
................
................
"""

# ------------------------------------------------------------------ particles
DUST = """
.ll.
llll
llll
.ll.
"""
HIT = """
.yo.
yrro
orry
.oy.
"""
SPARK = """
.y..
yyy.
.yw.
....
"""
# An enemy's bullet: a small violet diamond round a cyan core, centred on
# the point that hits, in no colour and no shape a particle has.
BULLET = """
.p..
pcp.
.p..
....
"""

# ------------------------------------------------------------------ tiles
# The tileset "tiles" is 128x64: 16 tiles a row, eight rows. Value 0 stays
# blank because empty cells in the editor compile to it.
def tile(pattern):
    return pattern


TILES = {}
COLLISION = {}


def define(index, picture, flags=""):
    TILES[index] = picture
    if flags:
        COLLISION[index] = flags


GRASS_TOP = """
GGGGGGGG
GdGGGdGG
dBdGdBdd
BBBDBBBB
BDBBBBDB
BBBBDBBB
DBBBBBBB
BBBDBBBD
"""
DIRT = """
BBBDBBBB
BDBBBBDB
BBBBDBBB
DBBBBBBB
BBBDBBBD
BBBBBBBB
BDBBBDBB
BBBBBBBB
"""
BRICK = """
SSSTSSSS
SSSTSSSS
TTTTTTTT
SSSSSSST
SSSSSSST
TTTTTTTT
SSSTSSSS
SSSTSSSS
"""
STONE_TOP = """
llllllll
lSSSSlSS
SSSSSSSS
STSSSSTS
SSSSSSSS
SSTSSSSS
SSSSSTSS
TSSSSSSS
"""
SPIKES = """
........
...l....
..ll..l.
..lg..lg
.lgg.lgg
.lgglggg
lgggggg.
kkkkkkkk
"""
PLANK = """
BBBBBBBB
ByByByBy
DDDDDDDD
.D....D.
.D....D.
........
........
........
"""
LAVA_TOP = """
yoyooyoy
oorrooro
rrrrrrrr
rRrrRrrR
rrrrrrrr
RrrRrrrr
rrrrRrrr
rrRrrrrR
"""
LAVA = """
rrrrRrrr
rRrrrrrR
rrrrrrrr
rrRrrRrr
rrrrrrrr
Rrrrrrrr
rrrRrrRr
rrrrrrrr
"""
CRATE = """
kkkkkkkk
kBBBBBBk
kBDBBDBk
kBBDDBBk
kBBDDBBk
kBDBBDBk
kBBBBBBk
kkkkkkkk
"""
DARK_BRICK = """
TTTkTTTT
TTTkTTTT
kkkkkkkk
TTTTTTTk
TTTTTTTk
kkkkkkkk
TTTkTTTT
TTTkTTTT
"""
PILLAR = """
.lSSSSl.
.lSSSTl.
.lSSSSl.
.lSTSSl.
.lSSSSl.
.lSSSTl.
.lSSSSl.
.lSTSSl.
"""
TUFT = """
........
........
........
........
..G.....
.GdG.G..
.GdGGdG.
GdGdGdGG
"""
FLOWER = """
........
........
...y....
..yoy...
...y..G.
...G.GG.
..GGGd..
.GdGdG..
"""
WINDOW = """
kkkkkkkk
kccCcccCk
kcCccccCk
kkkkkkkk
kcccCcck
kcCcccck
kccccCck
kkkkkkkk
"""
CHAIN = """
...ll...
..l..l..
...ll...
...g....
...ll...
..l..l..
...ll...
...g....
"""
SNOW_TOP = """
wwwwwwww
wiwwwiww
iSiwiSii
SSSTSSSS
STSSSSTS
SSSSTSSS
TSSSSSSS
SSSTSSST
"""
ICE = """
iiiiiiii
iwiiiiii
iiiiicii
iiiiiiii
iiiiiiwi
iciiiiii
iiiiiiii
iiiiiiii
"""
METAL = """
llllllll
lggggggl
lgllllgl
lglggggl
lgglllgl
lggggggl
lggggggl
kkkkkkkk
"""
METAL_WALL = """
gggggggk
gllllggk
glgggggk
glgggggk
gggggggk
ggggglgk
gggggggk
kkkkkkkk
"""
CEILING_SPIKES = """
kkkkkkkk
lgggggg.
.lgglggg
.lgg.lgg
..lg..lg
..ll..l.
...l....
........
"""
GRATE = """
kkkkkkkk
glglglgl
kkkkkkkk
.k....k.
........
........
........
........
"""
BUSH = """
........
...dd...
..dGGd..
.dGGGGd.
dGGdGGGd
dGGGGdGd
dGdGGGGd
.dddddd.
"""
TORCH = """
...y....
..yoy...
..oro...
...o....
..BBB...
...D....
...D....
...D....
"""
VINES = """
.d....G.
.G...dG.
.dG...d.
..d...G.
.Gd..dG.
.d....d.
.G...Gd.
.d....G.
"""
WATER = """
cccccccc
hhhhhhhh
hhchhhhh
hhhhhhch
hhhhhhhh
hchhhhhh
hhhhhchh
hhhhhhhh
"""
SAND_TOP = """
yyyyyyyy
yoyyyoyy
oyyoyyyo
yyyyyyyy
yoyyyyoy
yyyyoyyy
oyyyyyyy
yyyoyyyo
"""
MIST = """
h.h.h.h.
........
.h.h.h.h
........
h.h.h.h.
........
.h.h.h.h
........
"""
PORTAL_TOP = """
..kkkk..
.kppppk.
kpPccPpk
kpcwwcpk
kpcwwcpk
kpccccpk
kpcwwcpk
kpcwwcpk
"""
PORTAL = """
kpcwwcpk
kpccccpk
kpcwwcpk
kpcwwcpk
kpccccpk
kpcwwcpk
kpcwwcpk
kpccccpk
"""
PORTAL_TOP_TILE, PORTAL_TILE = 29, 30  # make_levels.py marks warps with these
# The portal back the way the player came: the same arch in grey stone with
# a dim glow, so the way on (bright purple and cyan) is the one that calls.
BACK_COLOURS = str.maketrans({"p": "S", "P": "T", "c": "l"})
BACK_PORTAL_TOP, BACK_PORTAL = PORTAL_TOP.translate(BACK_COLOURS), PORTAL.translate(BACK_COLOURS)
BACK_PORTAL_TOP_TILE, BACK_PORTAL_TILE = 35, 36
# Keycaps for the first level, where each key is first needed: the arrows
# run, A jumps, S swings.
KEY_LEFT = """
.kkkkkk.
kwwwkwwk
kwwkkwwk
kwkkkkwk
kwwkkwwk
kwwwkwwk
kllllllk
.kkkkkk.
"""
KEY_RIGHT = """
.kkkkkk.
kwwkwwwk
kwwkkwwk
kwkkkkwk
kwwkkwwk
kwwkwwwk
kllllllk
.kkkkkk.
"""
KEY_A = """
.kkkkkk.
kwwkkwwk
kwkwwkwk
kwkkkkwk
kwkwwkwk
kwwwwwwk
kllllllk
.kkkkkk.
"""
KEY_S = """
.kkkkkk.
kwwkkkwk
kwkwwwwk
kwwkkwwk
kwwwwkwk
kwkkkwwk
kllllllk
.kkkkkk.
"""
KEY_TILES = {"left": 31, "right": 32, "jump": 33, "attack": 34}
GRASS_DEEP = """
dBBBDBBB
BDBBBBDB
BBBBDBBB
DBBBBBBB
BBBDBBBD
BBBBBBBB
BDBBBDBB
BBBBBBBB
"""

define(1, GRASS_TOP, "solid")
define(2, DIRT, "solid")
define(3, BRICK, "solid")
define(4, STONE_TOP, "solid")
define(5, SPIKES, "hazard")
define(6, PLANK, "solid")        # looks like a floor, so it is one
define(7, LAVA_TOP, "solid,hazard")
define(8, LAVA, "solid,hazard")
define(9, CRATE, "solid")
define(10, DARK_BRICK, "solid")
define(11, PILLAR)
define(12, TUFT)
define(13, FLOWER)
define(14, WINDOW)
define(15, CHAIN)
define(16, SNOW_TOP, "solid")
define(17, ICE, "solid")
define(18, METAL, "solid")
define(19, METAL_WALL, "solid")
define(20, CEILING_SPIKES, "hazard")
define(21, GRATE, "solid")
define(22, BUSH)
define(23, TORCH)
define(24, VINES)
define(25, WATER)
define(26, SAND_TOP, "solid")
define(27, GRASS_DEEP, "solid")
# Semisolid: a haze the player passes through and walkers will not step on.
define(28, MIST, "semisolid")
# A warp's portal: an arch of light over a glowing doorway, drawn in the
# ground layer where the warp stands and passed through like open air.
define(PORTAL_TOP_TILE, PORTAL_TOP)
define(PORTAL_TILE, PORTAL)
define(BACK_PORTAL_TOP_TILE, BACK_PORTAL_TOP)
define(BACK_PORTAL_TILE, BACK_PORTAL)
for key, picture in (("left", KEY_LEFT), ("right", KEY_RIGHT), ("jump", KEY_A), ("attack", KEY_S)):
    define(KEY_TILES[key], picture)


# On a touch screen the same places show the touch strips instead of keys
# (the page's five strips: left, right, nothing, swing, jump), the one to
# touch lit; the game uses "tiles-touch" in place of "tiles" there.
def touch_sign(strip):
    lit = [1, 2, 3, 5, 6][strip]  # the strip's column inside the cap (the middle strip is 3 and 4)
    rows = [".kkkkkk."]
    for y in range(1, 6):
        rows.append("k" + "".join(("y" if y == 3 else "w") if x == lit else "n" for x in range(1, 7)) + "k")
    rows += ["kllllllk", ".kkkkkk."]
    return "\n".join(rows)


TOUCH_TILES = dict(TILES)
for key, strip in (("left", 0), ("right", 1), ("attack", 3), ("jump", 4)):
    TOUCH_TILES[KEY_TILES[key]] = touch_sign(strip)

# ------------------------------------------------------------------ backdrop
# "backdrop" is 128x32: hills, clouds and far towers for slow layers.
BACK_HILL_L = """
........
........
........
.......C
.....CCC
...CCCCC
.CCCCCCC
CCCCCCCC
"""
BACK_HILL_R = """
........
........
........
C.......
CCC.....
CCCCC...
CCCCCCC.
CCCCCCCC
"""
BACK_FILL = """
CCCCCCCC
CCCCCCCC
CCCCCCCC
CCCCCCCC
CCCCCCCC
CCCCCCCC
CCCCCCCC
CCCCCCCC
"""
CLOUD_L = """
........
........
...www..
.wwwwwww
wwwwwwww
.wwwwwww
........
........
"""
CLOUD_R = """
........
.www....
wwwwww..
wwwwwwww
wwwwwww.
wwwwww..
........
........
"""
TOWER_TOP = """
........
...nn...
..nnnn..
..nynn..
..nnnn..
..nnnn..
..nnyn..
..nnnn..
"""
TOWER = """
..nnnn..
..nynn..
..nnnn..
..nnnn..
..nnyn..
..nnnn..
..nnnn..
..nnnn..
"""
PEAK_L = """
.......i
......ii
.....iSS
....iSSS
...SSSSS
..SSSSSS
.SSSSSSS
SSSSSSSS
"""
PEAK_R = """
i.......
ii......
SSi.....
SSSi....
SSSSS...
SSSSSS..
SSSSSSS.
SSSSSSSS
"""
STONE_FILL = """
SSSSSSSS
SSSSSSSS
SSSSSSSS
SSSSSSSS
SSSSSSSS
SSSSSSSS
SSSSSSSS
SSSSSSSS
"""
CAVE_FILL = """
TTTTTTTT
TTTTTTTT
TTTTTTTT
TTTTTTTT
TTTTTTTT
TTTTTTTT
TTTTTTTT
TTTTTTTT
"""
STALACTITE = """
TTTTTTTT
.TTTTTT.
.TTTTTT.
..TTTT..
..TTTT..
...TT...
...TT...
........
"""
DUNE_L = """
........
........
......oo
....oooo
...ooooo
..oooooo
.ooooooo
oooooooo
"""
DUNE_R = """
........
........
oo......
oooy....
ooooyy..
oooooyy.
ooooooyy
oooooooo
"""
SAND_FILL = """
oooooooo
oooooooo
oooooooo
oooooooo
oooooooo
oooooooo
oooooooo
oooooooo
"""
CHIMNEY = """
.mTTTTm.
.TTTTTT.
.TmTTmT.
.TTTTTT.
.TTmTTT.
.TTTTTT.
.TmTTTT.
.TTTTmT.
"""
SMOKE = """
........
..gg....
.gllg.g.
.glllgg.
..ggllg.
...ggg..
........
........
"""
# Letters for signs in the backdrop ("THE END" in the ending room).
LETTER_T = """
wwwwww..
wwwwww..
..ww....
..ww....
..ww....
..ww....
..ww....
........
"""
LETTER_H = """
ww..ww..
ww..ww..
ww..ww..
wwwwww..
ww..ww..
ww..ww..
ww..ww..
........
"""
LETTER_E = """
wwwwww..
ww......
ww......
wwwww...
ww......
ww......
wwwwww..
........
"""
LETTER_N = """
ww...ww.
www..ww.
wwww.ww.
ww.wwww.
ww..www.
ww...ww.
ww...ww.
........
"""
LETTER_D = """
wwwww...
ww..ww..
ww...ww.
ww...ww.
ww...ww.
ww..ww..
wwwww...
........
"""
BACKDROP = {
    0: None, 1: BACK_HILL_L, 2: BACK_HILL_R, 3: BACK_FILL, 4: CLOUD_L, 5: CLOUD_R,
    6: TOWER_TOP, 7: TOWER, 8: PEAK_L, 9: PEAK_R, 10: STONE_FILL, 11: CAVE_FILL, 12: STALACTITE,
    13: DUNE_L, 14: DUNE_R, 15: SAND_FILL, 16: CHIMNEY, 17: SMOKE,
    18: LETTER_T, 19: LETTER_H, 20: LETTER_E, 21: LETTER_N, 22: LETTER_D,
}


def tileset(pictures, height):
    c = Canvas(128, height)
    for index, pic in pictures.items():
        if pic:
            c.draw(8 * (index % 16), 8 * (index // 16), pic)
    return c


# ------------------------------------------------------------------ edges
# One row per edge type; column m is the corner tile drawn where the mask of
# the four cells meeting at a corner is m (1 upper left, 2 upper right,
# 4 lower left, 8 lower right). Each quadrant of the corner tile belongs to
# one cell; outer corners are rounded and exposed tops get a highlight.
EDGE_TYPES = [
    ("G", "d", "B"),   # mossy rock: grass on top, dark rim, earth inside
    ("w", "c", "i"),   # snowy ice
    ("l", "T", "S"),   # bare stone, for caves
]


def edge_tiles():
    c = Canvas(128, 8 * len(EDGE_TYPES))
    for row, (top, rim, body) in enumerate(EDGE_TYPES):
        for mask in range(16):
            def filled(qx, qy):
                return bool(mask & (1 << (qy * 2 + qx)))
            for py in range(8):
                for px in range(8):
                    qx, qy = px // 4, py // 4
                    if not filled(qx, qy):
                        continue
                    # Distance from the grid corner at the tile's centre.
                    ox = 3 - px if qx == 0 else px - 4
                    oy = 3 - py if qy == 0 else py - 4
                    open_side = not filled(1 - qx, qy)
                    open_end = not filled(qx, 1 - qy)
                    if open_side and open_end and ox + oy <= 1:
                        continue  # a convex corner of the shape: rounded off
                    colour = body
                    if open_end and qy == 1 and oy <= 1:
                        colour = top if oy == 0 or (open_side and ox + oy == 2) else top
                        if oy == 1:
                            colour = top if not (open_side and ox <= 1) else rim
                    elif open_end and qy == 0 and oy == 0:
                        colour = rim
                    elif open_side and ox == 0:
                        colour = rim
                    elif open_side and open_end and ox + oy == 2:
                        colour = rim
                    c.put(8 * mask + px, 8 * row + py, PALETTE[colour])
    return c


# ------------------------------------------------------------------ signs
# What the game shows over the world: the health hearts (a full one, then an
# empty one) that --hud draws, and the sign over the paused picture.
HEART_FULL = """
.kk.kk.
krrkrrk
krwrrrk
krrrrrk
.krrrk.
..krk..
...k...
"""
HEART_EMPTY = """
.kk.kk.
k..k..k
k.....k
k.....k
.k...k.
..k.k..
...k...
"""

# A small font, 3x5 pixels a letter, for the signs.
FONT = {
    "A": ".w.|w.w|www|w.w|w.w", "D": "ww.|w.w|w.w|w.w|ww.", "E": "www|w..|ww.|w..|www",
    "O": "www|w.w|w.w|w.w|www", "P": "ww.|w.w|ww.|w..|w..", "R": "ww.|w.w|ww.|w.w|w.w",
    "S": ".ww|w..|.w.|..w|ww.", "T": "www|.w.|.w.|.w.|.w.", "U": "w.w|w.w|w.w|w.w|www",
    " ": "...|...|...|...|...",
}


def text(canvas, x0, y0, words, scale=1):
    for i, ch in enumerate(words):
        for y, row in enumerate(FONT[ch].split("|")):
            for x, c in enumerate(row):
                if c == "w":
                    for dy in range(scale):
                        for dx in range(scale):
                            canvas.put(x0 + (4 * i + x) * scale + dx, y0 + y * scale + dy, PALETTE["w"])


def ringed(picture, ring="w"):
    """The picture one pixel larger all round, with a ring outside its
    outline (light round a dark outline: one of the two stands out from any
    background)."""
    rows = [r for r in picture.strip("\n").split("\n")]
    width, height = len(rows[0]) + 2, len(rows) + 2
    grid = [["."] * width for _ in range(height)]
    for y, row in enumerate(rows):
        for x, ch in enumerate(row):
            grid[y + 1][x + 1] = ch
    # The clear pixels reached from the edge are outside; holes inside stay clear.
    outside, todo = set(), [(0, 0)]
    while todo:
        x, y = todo.pop()
        if (x, y) in outside or not (0 <= x < width and 0 <= y < height) or grid[y][x] != ".":
            continue
        outside.add((x, y))
        todo += [(x + 1, y), (x - 1, y), (x, y + 1), (x, y - 1)]
    outline = [(x, y) for (x, y) in outside
            if any(0 <= x + dx < width and 0 <= y + dy < height and grid[y + dy][x + dx] != "."
                   for dx in (-1, 0, 1) for dy in (-1, 0, 1))]
    for x, y in outline:
        grid[y][x] = ring
    return "\n".join("".join(row) for row in grid)


def hud():
    full, empty = ringed(HEART_FULL), ringed(HEART_EMPTY)
    size = len(full.split("\n")[0])
    c = Canvas(2 * size, len(full.split("\n")))
    c.draw(0, 0, full)
    c.draw(size, 0, empty)
    return c


# The run's time that --timer shows: "0123456789:." in light glyphs of the
# small font's size, each ringed in dark to read over any level.
DIGITS = {
    "0": "www|w.w|w.w|w.w|www", "1": ".w.|ww.|.w.|.w.|www", "2": "www|..w|www|w..|www", "3": "www|..w|.ww|..w|www",
    "4": "w.w|w.w|www|..w|..w", "5": "www|w..|www|..w|www", "6": "www|w..|www|w.w|www", "7": "www|..w|..w|.w.|.w.",
    "8": "www|w.w|www|w.w|www", "9": "www|w.w|www|..w|www", ":": "...|.w.|...|.w.|...", ".": "...|...|...|...|.w.",
}


def digits():
    glyphs = [ringed("\n".join(DIGITS[ch].split("|")), "k") for ch in "0123456789:."]
    c = Canvas(5 * len(glyphs), 7)
    for i, glyph in enumerate(glyphs):
        c.draw(5 * i, 0, glyph)
    return c


def pause_sign():
    """"PAUSED" twice the font's size, and under it the key and button that go on."""
    c = Canvas(48, 18)
    text(c, 1, 0, "PAUSED", 2)
    text(c, 5, 13, "P OR START")
    return c


# ------------------------------------------------------------------ icon
ICON = """
................
................
...kk......kk...
..kwwk....kwwk..
..kwwwkkkkwwwk..
..kwwwwwwwwwwk..
.kwwwwwwwwwwwwk.
.kwwkkwwwwkkwwk.
.kwwkkwwwwkkwwk.
.kwwwwwwwwwwwwk.
.kwwwwkwwkwwwwk.
.kwwwwwkkwwwwwk.
..kwwwwwwwwwwk..
...kkwwwwwwkk...
.....kkkkkk.....
................
"""


def icon(size=32):
    """The 16-pixel drawing at a whole multiple, each pixel a square block."""
    small = Canvas(16, 16)
    small.draw(0, 0, ICON)
    big = Canvas(size, size)
    step = size // 16
    for y in range(size):
        for x in range(size):
            big.pixels[y][x] = small.pixels[y // step][x // step]
    return big


# The sizes of the desktop's icon theme that are whole multiples of 16.
ICON_SIZES = (16, 32, 48, 64, 128, 256)
# The sizes a browser installing the page asks of its manifest.
WEB_ICON_SIZES = (192, 512)
# The page's colour, behind the maskable icon (the manifest's background).
PAGE_BACKGROUND = (0x11, 0x11, 0x11, 255)


def maskable_icon(size=512):
    """The drawing on the page's colour, kept inside the middle circle of
    four fifths of the icon that every mask shape leaves whole: 18 pixels a
    drawing pixel, 288 of 512, whose corners lie 204 from the middle."""
    drawing = icon(16 * 18)
    out = Canvas(size, size)
    offset = (size - drawing.width) // 2
    for y in range(size):
        for x in range(size):
            inside = 0 <= x - offset < drawing.width and 0 <= y - offset < drawing.height
            pixel = drawing.pixels[y - offset][x - offset] if inside else (0, 0, 0, 0)
            out.pixels[y][x] = pixel if pixel[3] else PAGE_BACKGROUND
    return out


def main():
    ART.mkdir(parents=True, exist_ok=True)
    sheet(64, {(0, 0): KELO_STAND, (16, 0): KELO_RUN2, (32, 0): KELO_RUN3, (48, 0): KELO_RUN4,
               (0, 32): KELO_BLINK}, 2).save(ART / "kelo.png")
    sheet(96, {(0, 0): WALK_1, (16, 0): WALK_2, (32, 0): WALK_3, (48, 0): WALK_4,
               (64, 0): WALK_BLINK, (80, 0): WALK_WINDUP}, 1).save(ART / "enemy.png")
    sheet(64, {(0, 0): FLY_HOVER_1, (16, 0): FLY_HOVER_2, (32, 0): FLY_HOVER_3, (48, 0): FLY_WINDUP_1,
               (0, 32): FLY_FAST_1, (16, 32): FLY_FAST_2, (32, 32): FLY_FAST_3, (48, 32): FLY_WINDUP_2},
          2).save(ART / "flier.png")
    particles = Canvas(16, 4)
    particles.draw(0, 0, DUST)
    particles.draw(4, 0, HIT)
    particles.draw(8, 0, SPARK)
    particles.draw(12, 0, BULLET)
    particles.save(ART / "particles.png")
    hud().save(ART / "hud.png")
    digits().save(ART / "digits.png")
    pause_sign().save(ART / "paused.png")

    tileset(TILES, 64).save(ART / "tiles.png")
    tileset(TOUCH_TILES, 64).save(ART / "tiles-touch.png")
    lines = [COLLISION.get(i, "") for i in range(max(COLLISION) + 1)]
    (ART / "tiles.col").write_text("".join(line + "\n" for line in lines))
    tileset(BACKDROP, 32).save(ART / "backdrop.png")
    edge_tiles().save(ART / "edges.png")
    (ART / "edges.col").write_text("solid\n" * len(EDGE_TYPES))
    # The backdrop is scenery: a table of empty lines says none of it is solid.
    (ART / "backdrop.col").write_text("\n" * (32 // 8 * 16))
    icon().save(ROOT / "assets" / "icon.png")
    (ROOT / "assets" / "icons").mkdir(exist_ok=True)
    for size in ICON_SIZES + WEB_ICON_SIZES:
        icon(size).save(ROOT / "assets" / "icons" / ("zobrit-%d.png" % size))
    maskable_icon().save(ROOT / "assets" / "icons" / "zobrit-maskable-512.png")


if __name__ == "__main__":
    main()
