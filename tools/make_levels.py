#!/usr/bin/env python3
"""Writes the default levels as Tiled JSON maps (assets/levels/*.tmj), which
the build compiles with zobrit-mapc. Each level is laid out below with a few
drawing helpers; the maps can be opened and edited in Tiled afterwards.

Run from the repository root: python3 tools/make_levels.py"""

import json
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
LEVELS = ROOT / "assets" / "levels"

# First global ids of the three tilesets as they appear in every map.
TILES_GID, BACKDROP_GID, EDGES_GID = 1, 129, 193

# Terrain themes: (surface tile, fill tile) in the "tiles" tileset.
THEMES = {
    "meadow": (1, 27),
    "cave": (4, 3),
    "tower": (18, 10),
    "snow": (16, 17),
    "sand": (26, 2),
    "foundry": (18, 19),
}
MIDDLE_CHARS = {
    "^": 5, "v": 20, "-": 6, "_": 21, "L": 7, "l": 8, "X": 9, "M": 18, "W": 19,
    "B": 3, "D": 10, "I": 17, "S": 26, "{": 29, "}": 30,
    "b": 22,  # a bush: in the ground layer, drawn behind whoever passes it
    "1": 31, "2": 32, "3": 33, "4": 34,  # keycaps: left, right, A (jump), S (swing)
    "[": 35, "]": 36,  # the portal back the way the player came: grey stone, not light
}
# The keycaps, told apart in the maps by the tile property "key".
KEY_TILES = {31: "left", 32: "right", 33: "jump", 34: "attack"}
# The portal tiles that mark where a warp stands (an arch over a doorway),
# told apart in the maps by the tile property "marks" = "warp".
PORTAL_TILES = (29, 30, 35, 36)
# The run's order: a warp to an earlier level is a way back, and looks it
# (the end's portal home begins a new run: a way on).
RUN_ORDER = ("untitled", "caves", "tower", "peak", "dunes", "foundry", "end")
ACTOR_TILE = 9  # the crate, drawn where a tile object stands for an actor
EDGE_CHARS = {"E": 0, "F": 1, "R": 2}  # edge type rows: mossy rock, snowy ice, bare stone
FRONT_CHARS = {"t": 12, "f": 13, "b": 22, "T": 23, "V": 24, "c": 15, "w": 25, "P": 11, "O": 14}
BACK_CHARS = {"(": 1, ")": 2, "H": 3, "<": 4, ">": 5, "A": 6, "|": 7, "/": 8, "\\": 9, "s": 10, "C": 11, "Y": 12,
              "[": 13, "]": 14, "o": 15, "U": 16, "~": 17,
              "1": 18, "2": 19, "3": 20, "4": 21, "5": 22}  # the letters T, H, E, N, D


class Level:
    def __init__(self, name, width, height, theme, background):
        self.name, self.width, self.height = name, width, height
        self.theme, self.background = theme, background
        self.middle = [["."] * width for _ in range(height)]
        self.front = [["."] * width for _ in range(height)]
        self.back = [["."] * width for _ in range(height)]
        self.objects = []
        self.back_parallax = 0.5

    def fill(self, grid, x0, x1, y0, y1, ch):
        for y in range(max(0, y0), min(self.height, y1 + 1)):
            for x in range(max(0, x0), min(self.width, x1 + 1)):
                grid[y][x] = ch

    def ground(self, x0, x1, top, bottom=None):
        self.fill(self.middle, x0, x1, top, self.height - 1 if bottom is None else bottom, "#")

    def put(self, grid, x, y, text):
        for i, ch in enumerate(text):
            if 0 <= x + i < self.width and 0 <= y < self.height:
                grid[y][x + i] = ch

    # An actor is a point at its feet unless shape is "box" (a rectangle it
    # stands in) or "tile" (a tile object, which Tiled anchors at its bottom
    # left); all three compile to the same feet.
    def walker(self, tx, ground_row, shape="point", **props):
        self.objects.append(("walker", tx * 8 + 4, ground_row * 8, dict(props, _shape=shape)))

    def clock(self, px, py):
        """Where the run's time is shown: the middle of its bottom edge."""
        self.objects.append(("clock", px, py, {"_shape": "point"}))

    def flier(self, tx, ty, path, shape="point", **props):
        props = dict(props)
        props["path"] = path
        self.objects.append(("flier", tx * 8 + 4, ty * 8, dict(props, _shape=shape)))

    def warp(self, px, py, w, h, target, tox, toy, facing=None, new_run=False):
        # facing: the way the player faces on arrival, where the way it came
        # would face the portal back; new_run: the player arrives as a new
        # run (full health, the time shown at nothing).
        props = {"map": target, "tox": tox, "toy": toy, "w": w, "h": h}
        if facing:
            props["facing"] = facing
        if new_run:
            props["new run"] = "true"
        self.objects.append(("warp", px, py, props))
        # A portal in the open cells the warp covers: the arch on top.
        back = not new_run and RUN_ORDER.index(target) < RUN_ORDER.index(self.name)
        top, body = ("[", "]") if back else ("{", "}")
        for y in range(py // 8, (py + h + 7) // 8):
            for x in range(px // 8, (px + w + 7) // 8):
                if 0 <= y < self.height and 0 <= x < self.width and self.middle[y][x] == ".":
                    self.middle[y][x] = top if y == py // 8 else body

    def middle_gid(self, x, y):
        ch = self.middle[y][x]
        if ch == ".":
            return 0
        if ch == "#":
            surface, fill = THEMES[self.theme]
            above = self.middle[y - 1][x] if y > 0 else "#"
            return TILES_GID + (surface if above not in "#EFRIBDMWX" else fill)
        if ch in EDGE_CHARS:
            return EDGES_GID + 16 * EDGE_CHARS[ch] + 15
        return TILES_GID + MIDDLE_CHARS[ch]

    def tmj(self):
        def layer(lid, name, data, parallax):
            return {"id": lid, "name": name, "type": "tilelayer", "x": 0, "y": 0, "width": self.width,
                    "height": self.height, "opacity": 1, "visible": True, "data": data,
                    "parallaxx": parallax, "parallaxy": parallax}
        back = [0 if ch == "." else BACKDROP_GID + BACK_CHARS[ch] for row in self.back for ch in row]
        middle = [self.middle_gid(x, y) for y in range(self.height) for x in range(self.width)]
        front = [0 if ch == "." else TILES_GID + FRONT_CHARS[ch] for row in self.front for ch in row]
        objects = []
        for oid, (kind, x, y, props) in enumerate(self.objects, start=1):
            if kind == "warp":
                o = {"id": oid, "type": kind, "x": x, "y": y, "width": props["w"], "height": props["h"],
                     "properties": [{"name": k, "type": "int" if isinstance(v, int) else "string", "value": v}
                                    for k, v in props.items() if k not in ("w", "h")]}
            else:
                shape = props["_shape"]
                o = {"id": oid, "type": kind, "x": x, "y": y, "width": 0, "height": 0, "point": True}
                if shape == "box":
                    o.update({"x": x - 4, "y": y - 16, "width": 8, "height": 16})
                    del o["point"]
                elif shape == "tile":
                    o.update({"gid": TILES_GID + ACTOR_TILE, "x": x - 4, "width": 8, "height": 8})
                    del o["point"]
                o["properties"] = [{"name": k.replace("_", " "), "type": "int" if isinstance(v, int) else "string",
                                    "value": v} for k, v in props.items() if k != "_shape"]
            o.update({"name": "", "rotation": 0, "visible": True})
            objects.append(o)

        def tileset(gid, name, height, edge=False):
            t = {"firstgid": gid, "name": name, "image": "../art/%s.png" % name, "imagewidth": 128,
                 "imageheight": height, "tilewidth": 8, "tileheight": 8, "tilecount": 16 * height // 8,
                 "columns": 16, "margin": 0, "spacing": 0}
            if edge:
                t["properties"] = [{"name": "edge", "type": "bool", "value": True}]
            if name == "tiles":
                t["tiles"] = ([{"id": i, "properties": [{"name": "marks", "type": "string", "value": "warp"}]}
                               for i in PORTAL_TILES] +
                              [{"id": i, "properties": [{"name": "key", "type": "string", "value": k}]}
                               for i, k in KEY_TILES.items()])
            return t
        return {
            "type": "map", "version": "1.10", "tiledversion": "1.10.2", "orientation": "orthogonal",
            "renderorder": "right-down", "infinite": False, "width": self.width, "height": self.height,
            "tilewidth": 8, "tileheight": 8, "backgroundcolor": self.background,
            # The game scrolls a layer from the picture's top left by its
            # factor; Tiled moves it about this point, so with the picture's
            # middle here the editor shows the backdrop where the game does.
            "parallaxoriginx": 80, "parallaxoriginy": 45,
            "nextlayerid": 5, "nextobjectid": len(self.objects) + 1,
            "tilesets": [tileset(TILES_GID, "tiles", 64), tileset(BACKDROP_GID, "backdrop", 32),
                         tileset(EDGES_GID, "edges", 24, edge=True)],
            "layers": [layer(1, "backdrop", back, self.back_parallax), layer(2, "middle", middle, 1.0),
                       layer(3, "front", front, 1.0),
                       {"id": 4, "name": "actors", "type": "objectgroup", "x": 0, "y": 0, "opacity": 1,
                        "visible": True, "draworder": "topdown", "objects": objects}],
        }


def hills(level, base_row):
    """Rolling hills and clouds on the backdrop layer."""
    for x in range(0, level.width, 12):
        level.put(level.back, x + 2, base_row, "()")
        level.put(level.back, x + 1, base_row + 1, "(HH)")
        level.put(level.back, x, base_row + 2, "(HHHH)")
        level.fill(level.back, x, x + 11, base_row + 3, level.height - 1, "H")
        level.put(level.back, x + 7, 1 + (x // 12) % 2, "<>")


def untitled():
    lv = Level("untitled", 96, 16, "meadow", "#ff8cc8e8")
    hills(lv, 5)
    lv.ground(0, 29, 8)
    # Pits are two rows deep: a missed jump costs a hit, and a jump gets out.
    lv.ground(30, 32, 10)
    lv.put(lv.middle, 30, 9, "^^^")
    lv.ground(33, 43, 8)
    lv.ground(44, 46, 9)
    lv.put(lv.middle, 44, 8, "---")      # a plank bridge, level with the ground
    lv.ground(47, 63, 8)
    lv.fill(lv.middle, 57, 59, 6, 7, "E")  # a mossy rock step, rounded by the edge overlay
    # Level ground between the rock and the pit: the pit is jumped from a
    # run, not from the rock's top.
    lv.ground(64, 66, 10)
    lv.put(lv.middle, 64, 9, "^^^")
    lv.ground(67, 95, 8)
    lv.fill(lv.middle, 0, 0, 0, 7, "X")    # crates close both ends; the warp stands
    lv.fill(lv.middle, 95, 95, 0, 7, "X")  # before the right one, so walkers turn there
    for x, s in ((3, "t"), (8, "f"), (14, "b"), (20, "t"), (36, "f"), (50, "b"), (70, "t"), (78, "f"), (88, "b")):
        lv.put(lv.middle if s == "b" else lv.front, x, 7, s)
    # The keys, drawn where each is first needed: run, jump the first pit,
    # swing at the first walker.
    lv.put(lv.middle, 9, 4, "12")
    lv.put(lv.middle, 27, 4, "3")
    lv.put(lv.middle, 44, 4, "4")
    # The first walker takes its time: a new player who stops to look at it
    # has ten seconds and more before its third shot.
    lv.walker(50, 8, shape="box", attack_delay=240, attack_repeat=270)
    lv.walker(80, 8, idle_time=40, attack_delay=90, detection_range=40)
    lv.flier(74, 4, "0,0 40,-8 80,0", shape="tile")
    lv.warp(752, 40, 8, 24, "caves", 44, 64)
    return lv


def caves():
    """A low cave: the level is a little taller than the picture, so what a
    hop crosses stays in sight at its top."""
    lv = Level("caves", 80, 12, "cave", "#ff281e30")
    lv.back_parallax = 0.25
    lv.fill(lv.back, 0, lv.width - 1, 0, lv.height - 1, "C")
    for x in range(2, lv.width, 7):
        lv.put(lv.back, x, 0, "Y")
    lv.fill(lv.middle, 0, 79, 0, 1, "B")          # ceiling
    lv.fill(lv.middle, 0, 0, 0, 11, "B")          # left wall behind the way back
    lv.ground(1, 20, 8)
    lv.put(lv.middle, 8, 2, "vvv")
    # The lava and the spike pit are each a hop wide, with ground level on
    # both sides: a fall into the pit climbs out over a wall two tiles high.
    lv.ground(21, 22, 10)
    lv.put(lv.middle, 21, 10, "LL")
    lv.ground(23, 44, 8)
    lv.put(lv.middle, 32, 5, "____")                # a grate ledge to stand on
    lv.ground(45, 47, 10)
    lv.put(lv.middle, 45, 9, "^^^")
    lv.ground(48, 79, 8)
    lv.fill(lv.middle, 60, 63, 5, 7, "R")           # bare stone, rounded, a jump high
    lv.fill(lv.middle, 79, 79, 0, 11, "B")
    for x in (5, 27, 40, 55, 70):
        lv.put(lv.front, x, 2, "c")
        lv.put(lv.front, x, 3, "c")
    for x in (12, 36, 66):
        lv.put(lv.front, x, 7, "T")
    lv.walker(30, 8, attack_delay=80, attack_repeat=45, detection_range=40)
    lv.walker(70, 8, give_up_range=120)
    lv.flier(66, 4, "0,0 24,16 48,0 24,-8", idle_time=60)
    lv.warp(8, 32, 8, 32, "untitled", 712, 64)
    lv.warp(624, 32, 8, 32, "tower", 44, 304)
    return lv


def tower():
    lv = Level("tower", 40, 40, "tower", "#ff1c2a3c")
    lv.back_parallax = 0.5
    for x in range(0, lv.width, 6):
        lv.put(lv.back, x + 2, 4 + (x % 12), "A")
        lv.fill(lv.back, x + 2, x + 2, 5 + (x % 12), lv.height - 1, "|")
    lv.fill(lv.middle, 0, 0, 0, 39, "D")
    lv.fill(lv.middle, 39, 39, 0, 39, "D")
    lv.ground(1, 38, 38)
    # Floors that zig-zag upwards, two rows apart, each beside the last so
    # that a jump from the end of one lands on the next.
    floors = [(10, 17, 36), (19, 26, 34), (28, 35, 32), (30, 38, 30), (20, 27, 28), (10, 18, 26), (1, 8, 24),
              (10, 17, 22), (19, 26, 20), (28, 38, 18), (20, 26, 16), (10, 18, 14), (1, 8, 12), (10, 17, 10),
              (19, 26, 8), (1, 17, 6)]
    for x0, x1, row in floors:
        lv.fill(lv.middle, x0, x1, row, row, "M")
    # Grates in the shafts between the floors' ends, out of the way of every
    # jump of the climb: a player who steps off a floor lands on a one-tile
    # grate just below its end; one who runs off holding the key drifts
    # further out and lands on a wider one. Either way at most three floors
    # down, not at the foot of the tower, and the climb goes on from there.
    for x, row in ((9, 16), (9, 28), (18, 12), (27, 10), (27, 22)):
        lv.put(lv.middle, x, row, "_")
    for x0, x1, row in ((29, 31, 12), (6, 9, 18), (28, 31, 24), (16, 19, 30), (3, 6, 32)):
        lv.fill(lv.middle, x0, x1, row, row, "_")
    for x, y in ((3, 37), (33, 31), (4, 23), (34, 17), (4, 11), (12, 5)):
        lv.put(lv.front, x, y, "T")
    # Windows in front, never over a floor or a grate: what catches a fall
    # must look like it does.
    for y in range(0, 38, 5):
        if lv.middle[y][19] == ".":
            lv.put(lv.front, 19, y, "O")
    lv.walker(24, 34)
    # The sixth floor's walker is slow to notice and to shoot: a player who
    # lands on its floor has time to strike first or hop over it.
    lv.walker(14, 26, idle_time=30, detection_range=40, attack_delay=150, attack_repeat=120)
    lv.walker(33, 18, detection_range=80, attack_delay=60)
    lv.flier(34, 24, "0,0 0,-16 -40,-16 -40,0", idle_time=45)
    lv.flier(12, 9, "0,0 32,8")
    lv.warp(8, 264, 8, 40, "caves", 592, 64)
    lv.warp(8, 16, 8, 32, "peak", 44, 96, facing="right")
    return lv


def peak():
    lv = Level("peak", 96, 16, "snow", "#ffa8c4dc")
    lv.back_parallax = 0.25
    for x in range(0, lv.width, 10):
        lv.put(lv.back, x + 3, 4, "/\\")
        lv.put(lv.back, x + 2, 5, "/ss\\")
        lv.put(lv.back, x + 1, 6, "/ssss\\")
        lv.fill(lv.back, x, x + 9, 7, lv.height - 1, "s")
    lv.fill(lv.middle, 0, 0, 0, 15, "I")
    lv.ground(1, 22, 12)
    lv.fill(lv.middle, 10, 14, 10, 11, "F")
    # Two spike pits, each a hop wide with ground level on both sides.
    lv.ground(23, 25, 14)
    lv.put(lv.middle, 23, 13, "^^^")
    lv.ground(26, 45, 12)
    lv.fill(lv.middle, 33, 36, 8, 8, "I")
    lv.ground(46, 48, 14)
    lv.put(lv.middle, 46, 13, "^^^")
    lv.ground(49, 52, 12)
    lv.ground(53, 70, 11)
    lv.put(lv.middle, 56, 11, "---")
    lv.ground(56, 58, 12)
    lv.fill(lv.middle, 62, 66, 9, 10, "F")
    lv.ground(71, 95, 12)
    lv.fill(lv.middle, 95, 95, 0, 11, "I")
    for x in (5, 18, 30, 41, 53, 68, 80):
        lv.put(lv.middle, x, 11 if x < 50 or x > 70 else 10, "b")
    lv.walker(40, 12, attack_delay=100, attack_delay_2=40)
    lv.walker(68, 11, idle_time=60, detection_range=40)  # beside the ice block, not in it
    lv.walker(84, 12)
    lv.flier(30, 5, "0,0 32,0 32,24 0,24", idle_time=30)
    lv.flier(78, 5, "0,0 -24,8 24,8", attack_delay=90)
    lv.warp(8, 64, 8, 32, "tower", 44, 48, facing="right")
    lv.warp(744, 56, 8, 40, "dunes", 44, 64)
    return lv


def dunes():
    """Stepping stones over a long spike field, fliers swooping above. The
    level is only a little taller than the picture, so the field stays in
    sight at the top of every hop."""
    lv = Level("dunes", 100, 12, "sand", "#fff0c890")
    lv.back_parallax = 0.3
    for x in range(0, lv.width, 9):
        lv.put(lv.back, x + 2, 3, "[]")
        lv.put(lv.back, x + 1, 4, "[oo]")
        lv.fill(lv.back, x, x + 8, 5, lv.height - 1, "o")
    lv.fill(lv.middle, 0, 0, 0, 11, "X")   # the end walls reach the bottom: no sky below the ground
    lv.ground(1, 15, 8)
    # The field: spikes on a floor two rows below the rim, crate pillars
    # level with the rim, each a hop from the last (three tiles apart,
    # three wide); a fall between them is climbed out of.
    lv.ground(16, 60, 10)
    lv.put(lv.middle, 16, 9, "^" * 45)
    for x in (19, 25, 31, 37, 43, 49, 55):
        lv.fill(lv.middle, x, x + 2, 8, 9, "X")
    lv.ground(61, 75, 8)
    lv.fill(lv.middle, 66, 69, 6, 7, "R")   # a sandstone block on the plateau
    lv.ground(76, 83, 6)
    lv.ground(84, 98, 8)
    lv.fill(lv.middle, 99, 99, 0, 11, "X")
    for x in (4, 10, 63, 72, 79, 88, 94):
        lv.put(lv.front, x, 5 if 76 <= x <= 83 else 7, "t")
    lv.walker(70, 8, idle_time=50)
    lv.walker(90, 8, attack_delay=70, detection_range=64)
    lv.flier(24, 2, "0,0 48,8 96,0", attack_delay=80)
    lv.flier(64, 2, "0,0 0,16 40,16 40,0", idle_time=40)
    lv.warp(8, 32, 8, 32, "peak", 712, 96)
    lv.warp(784, 32, 8, 32, "foundry", 44, 64)
    return lv


def foundry():
    """Lava under catwalks, and spikes in a low ceiling: hop, do not leap.
    The level is a little taller than the picture, so the lava stays in
    sight at the top of every hop."""
    lv = Level("foundry", 90, 12, "foundry", "#ff2a1a14")
    lv.back_parallax = 0.4
    for x in range(0, lv.width, 8):
        lv.put(lv.back, x + 3, 1 + (x // 8) % 2, "~")
        lv.fill(lv.back, x + 3, x + 3, 3 + (x // 8) % 2, lv.height - 1, "U")
    lv.fill(lv.middle, 0, 89, 0, 1, "W")      # the roof
    lv.fill(lv.middle, 0, 0, 0, 11, "W")
    lv.ground(1, 10, 8)
    # The pool: lava two rows below the rim, stumps to climb out on, and
    # catwalks with spikes in the roof above them.
    lv.fill(lv.middle, 11, 40, 10, 10, "L")
    lv.fill(lv.middle, 11, 40, 11, 11, "l")
    for x0 in (13, 19, 25, 31, 37):
        lv.fill(lv.middle, x0, x0 + 2, 6, 6, "M")
        lv.put(lv.middle, x0, 1, "vvv")
        lv.fill(lv.middle, x0 + 3, x0 + 3, 8, 9, "M")
    # Level ground from the pool to the narrow pool: no wall in the walkers'
    # line of fire to send a shot back at a player who jumped it. The second
    # walker keeps to a grate above it, shooting over the heads of those
    # who pass beneath.
    lv.ground(41, 72, 8)
    lv.put(lv.middle, 62, 5, "_" * 11)
    lv.fill(lv.middle, 73, 76, 9, 9, "L")  # a narrow pool, jumped in one go
    lv.fill(lv.middle, 73, 76, 10, 11, "l")
    lv.ground(77, 88, 8)
    lv.fill(lv.middle, 89, 89, 0, 11, "W")
    for x in (5, 45, 53, 66, 81):
        lv.put(lv.front, x, 7, "T")
    lv.walker(50, 8, attack_delay=60, attack_repeat=40)
    lv.walker(68, 5, detection_range=96)
    lv.walker(84, 8, idle_time=20)
    lv.flier(44, 3, "0,0 64,0", attack_delay=100)
    lv.warp(8, 32, 8, 32, "dunes", 752, 64)
    lv.warp(704, 32, 8, 32, "end", 24, 72)
    return lv


def end():
    """The ending room: "THE END" over a quiet field, the time the way took
    under it, and a portal home that begins a new run."""
    lv = Level("end", 20, 12, "meadow", "#ff2c2448")
    lv.back_parallax = 1.0
    lv.put(lv.back, 6, 2, "123.345")            # THE END
    lv.fill(lv.middle, 0, 0, 0, 11, "X")
    lv.fill(lv.middle, 19, 19, 0, 11, "X")
    lv.ground(1, 18, 9)
    for x, s in ((4, "f"), (9, "t"), (13, "f")):
        lv.put(lv.front, x, 8, s)
    lv.clock(80, 40)
    lv.warp(136, 48, 8, 24, "untitled", 40, 64, new_run=True)
    return lv


def main():
    LEVELS.mkdir(parents=True, exist_ok=True)
    for level in (untitled(), caves(), tower(), peak(), dunes(), foundry(), end()):
        (LEVELS / (level.name + ".tmj")).write_text(json.dumps(level.tmj(), indent=1) + "\n")


if __name__ == "__main__":
    main()
