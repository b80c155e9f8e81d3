#!/usr/bin/env python3
"""Plays the real game in a real X window, as a person would: starts
build/zobrit under a private Xvfb, presses real keys, takes screenshots and
checks their pixels against the flat colours of a small pack built here with
the project's own tools.

Usage: game_test.py BUILD_DIR OUT_DIR CASE"""

import json
import os
import signal
import shlex
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xdisplay  # noqa: E402
from xdisplay import Picture, ground, start_x, tilemap, xdotool  # noqa: E402

BUILD, OUT, CASE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
os.makedirs(OUT, exist_ok=True)

SKY = (0, 0, 255)
RED = (255, 0, 0)
YELLOW = (255, 255, 0)
GREEN_BG = (0, 160, 0)
SCALE = 2


class Failed(Exception):
    pass


games = []  # every game started by the case, for its stderr on failure


def fail(message):
    raise Failed(message)


def report_failure(message):
    print("FAIL: %s: %s" % (CASE, message), file=sys.stderr)
    for game in games:
        try:
            os.killpg(game.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        try:
            out, err = game.communicate(timeout=5)
        except (subprocess.TimeoutExpired, ValueError):
            continue
        if err:
            print("--- the game's stderr:\n" + err.decode(errors="replace"), file=sys.stderr, end="")


# ------------------------------------------------------------------ X server

def find_window(timeout=10.0):
    deadline = time.time() + timeout
    while time.time() < deadline:
        found = xdotool("search", "--onlyvisible", "--name", "^:3$")
        if found:
            return found.split()[0]
        time.sleep(0.05)
    return None


shots = 0


def screenshot(window, name=None, keep=True):
    """A picture of the window, kept numbered in OUT (or, while polling,
    in one file that each poll overwrites)."""
    global shots
    if keep:
        shots += 1
        path = os.path.join(OUT, "%s-%02d%s.png" % (CASE, shots, "-" + name if name else ""))
    else:
        path = os.path.join(OUT, "%s-polling.png" % CASE)
    subprocess.run(["import", "-window", window, path], check=True, capture_output=True)
    return Picture(path)


def wait_for(window, seen, what, timeout=5.0, name=None):
    """Takes pictures until seen(picture) holds and returns that picture,
    kept under name; fails saying what never came."""
    deadline = time.time() + timeout
    while True:
        p = screenshot(window, keep=False)
        if seen(p):
            return screenshot(window, name) if name else p
        if time.time() > deadline:
            fail("%s not seen within %.0f s" % (what, timeout))
        time.sleep(0.05)


def expect_colour(picture, x, y, colour, what):
    got = picture.at(x, y)
    if got != colour:
        fail("%s at (%d, %d) is %s, expected %s" % (what, x, y, got, colour))


SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def art(name):
    """A tile image of the default art as (width, RGBA bytes)."""
    path = os.path.join(SOURCE, "assets", "art", name + ".png")
    rgba = subprocess.run(["convert", path, "-depth", "8", "rgba:-"], capture_output=True, check=True).stdout
    width = int(subprocess.run(["identify", "-format", "%w", path], capture_output=True, check=True, text=True).stdout)
    return width, rgba


def level_oracle(level):
    """What a default level looks like, worked out from its Tiled map and the
    tile art rather than by the game: a function giving the colour of the
    picture pixel (x, y) for a camera at (cam_x, cam_y), or None where a
    foreground tile or an edge makes it too hard to say."""
    m = json.load(open(os.path.join(SOURCE, "assets", "levels", level + ".tmj")))
    width, height = m["width"], m["height"]
    sky = bytes.fromhex(m["backgroundcolor"][3:])  # #AARRGGBB
    layers = {l["name"]: l for l in m["layers"] if l["type"] == "tilelayer"}
    sets = {t["name"]: (t["firstgid"], t["tilecount"], art(t["name"])) for t in m["tilesets"]}

    def tile_pixel(layer, set_name, wx, wy):
        """The opaque colour a layer holds at world pixel (wx, wy), else None;
        False for a tile from another tileset."""
        if not (0 <= wx < 8 * width and 0 <= wy < 8 * height):
            return None
        gid = layer["data"][(wy // 8) * width + wx // 8]
        if gid == 0:
            return None
        first, count, (art_width, rgba) = sets[set_name]
        local = gid - first
        if not 0 <= local < count:
            return False
        at = 4 * ((8 * (local // 16) + wy % 8) * art_width + 8 * (local % 16) + wx % 8)
        return tuple(rgba[at:at + 3]) if rgba[at + 3] == 255 else (None if rgba[at + 3] == 0 else False)

    def colour(x, y, cam_x, cam_y):
        if tile_pixel(layers["front"], "tiles", x + cam_x, y + cam_y) is not None:
            return None
        middle = tile_pixel(layers["middle"], "tiles", x + cam_x, y + cam_y)
        if middle is not None:
            return middle or None
        back = layers["backdrop"]
        bx, by = x + int(cam_x * back["parallaxx"]), y + int(cam_y * back["parallaxy"])
        behind = tile_pixel(back, "backdrop", bx, by)
        return tuple(sky[:3]) if behind is None else (behind or None)

    return 8 * width, 8 * height, colour


def shows_level(picture, oracle, scale, player_x, player_y):
    """Whether the picture shows the level where the camera stands for a
    player at (player_x, player_y): of the middles of the picture's 8-pixel
    squares, at most two (where actors stand) differ from the oracle."""
    map_w, map_h, colour = oracle
    cam_x, cam_y = min(max(player_x - 80, 0), map_w - 160), min(max(player_y - 45, 0), map_h - 90)
    seen = differ = 0
    for y in range(4, 90, 8):
        for x in range(4, 160, 8):
            expected = colour(x, y, cam_x, cam_y)
            if expected is not None:
                seen += 1
                differ += picture.at(x * scale, y * scale) != expected
    return seen >= 100 and differ <= 2


def screen_of_tile(column, row, cam_x, cam_y):
    """The window pixel at the centre of a tile."""
    return ((8 * column + 4 - cam_x) * SCALE, (8 * row + 4 - cam_y) * SCALE)


# ------------------------------------------------------------------ packs

def build_pack(work, maps):
    return xdisplay.build_pack(work, maps, BUILD)


def start_game(*args):
    # A session of its own: a failing case ends the game with whatever it
    # started (SDL shows message boxes from a child process).
    game = subprocess.Popen([os.path.join(BUILD, "zobrit"), *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            cwd=BUILD, start_new_session=True)
    games.append(game)
    return game


def finish(game, timeout=10.0):
    try:
        out, err = game.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        game.kill()
        fail("the game did not end")
    return game.returncode, out.decode(), err.decode()


# ------------------------------------------------------------------ cases

def case_window(work):
    pack = build_pack(work, {"untitled": tilemap("untitled", 60, 12, ground(60, 12, 1))})
    started = time.time()
    game = start_game("--scale=2", pack)
    window = find_window(5)
    if not window:
        fail("no window titled ':3' within 5 seconds")
    geometry = xdotool("getwindowgeometry", window)
    if "320x180" not in geometry:
        fail("window geometry: " + geometry)
    # The first frames may still be on their way: wait for the sky.
    deadline = time.time() + 3
    p = screenshot(window, "first")
    while p.at(*screen_of_tile(12, 2, 0, 6)) != SKY and time.time() < deadline:
        time.sleep(0.1)
        p = screenshot(window, "first")
    # Camera at (0, 6): the sky above, red ground below, yellow markers at columns 0 and 10.
    expect_colour(p, *screen_of_tile(12, 2, 0, 6), SKY, "sky")
    expect_colour(p, *screen_of_tile(1, 9, 0, 6), RED, "ground")
    expect_colour(p, *screen_of_tile(0, 8, 0, 6), YELLOW, "marker")
    expect_colour(p, *screen_of_tile(10, 8, 0, 6), YELLOW, "marker")
    expect_colour(p, *screen_of_tile(11, 8, 0, 6), RED, "ground")
    print("window in %.2f s" % (time.time() - started))
    subprocess.run([os.path.join(BUILD, "tests", "xclose"), window])
    status, out, err = finish(game)
    if status != 0 or err != "quitting...\n" or out != "":
        fail("close: status %d, out %r, err %r" % (status, out, err))
    # The automatic scale asks the display, which here reports no refresh
    # rate: the window comes at once, with no box waiting for a click.
    game = start_game("--scale=0", pack)
    window = find_window(2)
    if not window:
        fail("no window within 2 seconds at --scale=0: something (a message box?) blocks start-up")
    subprocess.run([os.path.join(BUILD, "tests", "xclose"), window])
    status, out, err = finish(game)
    if status != 0 or err != "quitting...\n":
        fail("close at --scale=0: status %d, err %r" % (status, err))


def case_keys(work):
    pack = build_pack(work, {"untitled": tilemap("untitled", 60, 12, ground(60, 12, 1))})
    game = start_game("--scale=2", pack)
    window = find_window(5) or fail("no window")
    xdotool("windowfocus", "--sync", window)
    WHITE = (255, 255, 255)
    body = (40 * SCALE, 50 * SCALE)
    above_head = (40 * SCALE, (64 - 6 - 12 - 10) * SCALE)
    wait_for(window, lambda p: p.at(*body) == WHITE and p.at(*above_head) == SKY, "the standing player",
             name="before-jump")

    # A jumps: the player's white square rises above its head and comes back.
    xdotool("keydown", "a")
    seen_up = False
    for _ in range(8):
        if screenshot(window, "jump").at(*above_head) == (255, 255, 255):
            seen_up = True
            break
    xdotool("keyup", "a")
    if not seen_up:
        fail("the player never rose above its head")
    wait_for(window, lambda p: p.at(*body) == WHITE and p.at(*above_head) == SKY, "the player landed again",
             name="landed")

    # S swings the sword: its orange appears in front of the player.
    orange = False
    for attempt in range(8):
        xdotool("key", "s")
        p = screenshot(window, "slash")
        for y in range(30 * SCALE, 64 * SCALE):
            for x in range(36 * SCALE, 60 * SCALE):
                r, g, b = p.at(x, y)
                if r > 200 and 80 < g < 210 and b < 90:
                    orange = True
        if orange:
            break
        time.sleep(0.6)
    if not orange:
        fail("no orange slash near the player")

    # Holding right runs; once past the middle the camera follows, so the
    # markers shift left by exactly the player's distance beyond 80 pixels.
    row = (8 * 8 + 4 - 6) * SCALE

    def markers_of(p):
        return [x for x in range(p.width) if p.at(x, row) == YELLOW and (x == 0 or p.at(x - 1, row) != YELLOW)]

    xdotool("keydown", "Right")
    wait_for(window, lambda p: markers_of(p) and (-markers_of(p)[0] // SCALE) % 80 >= 40,
             "the camera 40 pixels along")
    xdotool("keyup", "Right")
    previous = [None]

    def stopped(p):
        # Two pictures in a row with the markers in the same place.
        now = markers_of(p)
        same = now == previous[0]
        previous[0] = now
        return same

    p = wait_for(window, stopped, "the player stopping", name="moved")
    markers = markers_of(p)
    whites = [x for x in range(p.width) if p.at(x, 50 * SCALE) == (255, 255, 255)]
    if not markers or not whites:
        fail("markers %s, player columns %s" % (markers, whites[:3]))
    player_left = whites[0] // SCALE            # x/16 - cam_x - 8
    cam_x = (-markers[0] // SCALE) % 80
    if player_left != 72:
        fail("the player is not centred: its square starts at %d" % player_left)
    if cam_x == 0:
        fail("the camera did not move (markers at %s)" % markers)
    for a, b in zip(markers, markers[1:]):
        if b - a != 80 * SCALE:
            fail("markers not a screen apart: %s" % markers)

    # Ctrl+Q ends at once, silently.
    xdotool("key", "ctrl+q")
    status, out, err = finish(game, 3)
    if status != 0 or out or err:
        fail("ctrl+q: status %d, out %r, err %r" % (status, out, err))


def case_remapped_keys(work):
    # A layout carried by a pack (Space jumps) under the player's own (D runs
    # right): the keys chosen act, the ones they replaced no longer do.
    pack = build_pack(work, {"untitled": tilemap("untitled", 60, 12, ground(60, 12, 1))})
    layout_dir = os.path.join(work, "layout")
    os.makedirs(layout_dir)
    with open(os.path.join(layout_dir, "controls"), "w") as f:
        f.write("# jump on the space bar\nkey jump Space\n")
    layout = os.path.join(work, "layout.res")
    subprocess.run([os.path.join(BUILD, "zobrit-pack"), layout, layout_dir], check=True, capture_output=True)
    game = start_game("--scale=2", "--keys=right:D", pack, layout)
    window = find_window(5) or fail("no window")
    xdotool("windowfocus", "--sync", window)
    WHITE = (255, 255, 255)
    body = (40 * SCALE, 50 * SCALE)
    above_head = (40 * SCALE, (64 - 6 - 12 - 10) * SCALE)
    standing = lambda p: p.at(*body) == WHITE and p.at(*above_head) == SKY  # noqa: E731
    wait_for(window, standing, "the standing player", name="remapped-standing")

    def rises(key):
        xdotool("keydown", key)
        seen = any(screenshot(window, "remapped-" + key).at(*above_head) == WHITE for _ in range(8))
        xdotool("keyup", key)
        wait_for(window, standing, "the player standing again", name="remapped-landed")
        return seen

    if rises("a"):
        fail("A still jumps with the pack's layout")
    if not rises("space"):
        fail("the pack's Space does not jump")
    xdotool("keydown", "d")
    wait_for(window, lambda p: p.at(*body) != WHITE, "the player running right on D", name="remapped-ran")
    xdotool("keyup", "d")
    xdotool("key", "ctrl+q")
    status, out, err = finish(game, 3)
    if status != 0:
        fail("ctrl+q: status %d, err %r" % (status, err))


def case_screenshot_key(work):
    # F12 keeps the picture in the pictures folder: the 160x90 file is the
    # window's picture at one game pixel a pixel, the -x2 file at the window's.
    home = os.path.join(work, "home")
    os.makedirs(os.path.join(home, ".config"))
    with open(os.path.join(home, ".config", "user-dirs.dirs"), "w") as f:
        f.write('XDG_PICTURES_DIR="$HOME/Bilder"\n')
    pack = build_pack(work, {"untitled": tilemap("untitled", 60, 12, ground(60, 12, 1))})
    game = subprocess.Popen([os.path.join(BUILD, "zobrit"), "--scale=2", pack], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, cwd=BUILD, start_new_session=True,
                            env=dict(os.environ, HOME=home, XDG_CONFIG_HOME=""))
    games.append(game)
    window = find_window(5) or fail("no window")
    xdotool("windowfocus", "--sync", window)
    seen = wait_for(window, lambda p: p.at(40 * SCALE, 50 * SCALE) == (255, 255, 255), "the player", name="shot-seen")
    xdotool("key", "F12")
    folder = os.path.join(home, "Bilder")
    deadline = time.time() + 10
    while time.time() < deadline and len(os.listdir(folder) if os.path.isdir(folder) else []) < 2:
        time.sleep(0.1)
    files = sorted(os.listdir(folder), key=lambda f: f.endswith("-x2.png")) if os.path.isdir(folder) else []
    if len(files) != 2 or not files[0].startswith("zobrit-") or not files[1] == files[0][:-4] + "-x2.png":
        fail("the pictures folder holds %r" % files)
    small, large = (Picture(os.path.join(folder, f)) for f in files)
    if (small.width, small.height, large.width, large.height) != (160, 90, 320, 180):
        fail("sizes %dx%d and %dx%d" % (small.width, small.height, large.width, large.height))
    for x, y in ((10, 10), (40, 50), (100, 80)):
        if small.at(x, y) != seen.at(x * SCALE, y * SCALE) or large.at(x * 2, y * 2) != seen.at(x * SCALE, y * SCALE):
            fail("pixel (%d, %d): kept %r and %r, shown %r" % (x, y, small.at(x, y), large.at(x * 2, y * 2),
                                                               seen.at(x * SCALE, y * SCALE)))
    xdotool("key", "ctrl+q")
    status, out, err = finish(game, 5)
    if status != 0 or "info: the picture is kept as %s/%s and " % (folder, files[0]) not in err:
        fail("status %d, err %r" % (status, err))


def case_restart(work):
    # With --timer, R starts the run again where it began: the player runs
    # right, R, and stands at the start again; without --timer R does nothing.
    pack = build_pack(work, {"untitled": tilemap("untitled", 60, 12, ground(60, 12, 1))})
    WHITE = (255, 255, 255)
    at_start = lambda p: p.at(40 * SCALE, 50 * SCALE) == WHITE  # noqa: E731
    for timer in (True, False):
        game = start_game("--scale=2", *(["--timer"] if timer else []), pack)
        window = find_window(5) or fail("no window")
        xdotool("windowfocus", "--sync", window)
        wait_for(window, at_start, "the player at the start", name="restart-start")
        xdotool("keydown", "Right")
        wait_for(window, lambda p: not at_start(p), "the player running off", name="restart-ran")
        time.sleep(0.3)
        xdotool("keyup", "Right")
        xdotool("key", "r")
        if timer:
            wait_for(window, at_start, "the player back at the start after R", name="restart-again")
        else:
            time.sleep(0.5)
            if at_start(screenshot(window, "restart-none")):
                fail("R without --timer took the player back")
        xdotool("key", "ctrl+q")
        status, out, err = finish(game, 5)
        said = "info: the run starts again at untitled (40, 64)" in err
        if status != 0 or said != timer:
            fail("timer %s: status %d, err %r" % (timer, status, err))


def whole_pixel_scale(p):
    """The picture's scale when every game pixel of it is a square of the same
    size (k x k screen pixels) with black all round; None otherwise."""
    columns = [x for x in range(p.width) if p.at(x, p.height // 2) != (0, 0, 0)]
    rows = [y for y in range(p.height) if p.at(p.width // 2, y) != (0, 0, 0)]
    if not columns or not rows:
        return None
    left, width = columns[0], columns[-1] + 1 - columns[0]
    top, height = rows[0], rows[-1] + 1 - rows[0]
    if width % 160 or height % 90 or width // 160 != height // 90:
        return None
    k = width // 160
    # Colours change only at a game pixel's edge, along a row through the
    # ground's markers and a column through the player.
    row = top + (8 * 8 + 4) * k
    for x in range(left + 1, left + width):
        if p.at(x, row) != p.at(x - 1, row) and (x - left) % k:
            return None
    column = left + 40 * k
    for y in range(top + 1, top + height):
        if p.at(column, y) != p.at(column, y - 1) and (y - top) % k:
            return None
    return k


def case_whole_pixels(work):
    # --integer: a window filling screens of four sizes (the picture
    # fullscreen gives; without a window manager Xvfb does not resize a
    # fullscreen window itself), and an odd-sized window: each game pixel is
    # k x k screen pixels, with black borders round.
    pack = build_pack(work, {"untitled": tilemap("untitled", 60, 12, ground(60, 12, 1))})
    display = os.environ["DISPLAY"]
    measured = []
    try:
        for size, k in (("1366x768", 8), ("1280x720", 8), ("1920x1080", 12), ("2560x1440", 16), ("1001x617", 6)):
            xvfb = start_x(size)
            try:
                width, height = size.split("x")
                game = start_game("--integer", "--resizable", "--border=false", "--scale=1", pack)
                window = find_window(5) or fail("%s: no window" % size)
                xdotool("windowmove", "--sync", window, "0", "0")
                xdotool("windowsize", "--sync", window, width, height)
                p = wait_for(window, lambda p: p.width == int(width) and whole_pixel_scale(p) == k,
                             "%s: %d screen pixels a game pixel" % (size, k), name="whole-" + size)
                measured.append("%s x%d" % (size, whole_pixel_scale(p)))
                xdotool("key", "--window", window, "ctrl+q")
                finish(game, 5)
            finally:
                xvfb.terminate()
                xvfb.wait()
    finally:
        os.environ["DISPLAY"] = display
    print("info: " + ", ".join(measured))


def case_death(work):
    # On a floor that hurts, the player is first seen standing, then the
    # game ends by itself once its health is gone.
    pack = build_pack(work, {"untitled": tilemap("untitled", 30, 12, ground(30, 12, 2, markers=False))})
    started = time.time()
    game = start_game("--scale=2", pack)
    window = find_window(5) or fail("no window")
    wait_for(window, lambda p: p.at(40 * SCALE, 50 * SCALE) == (255, 255, 255), "the player", name="alive")
    status, out, err = finish(game, 15)
    # One line says how to play the level again; the command it gives does.
    said = "info: untitled is lost: to play it again from where it was entered: "
    if status != 0 or out or not err.startswith(said) or err.count("\n") != 1:
        fail("status %d, out %r, err %r" % (status, out, err))
    print("died after %.2f s" % (time.time() - started))
    again = shlex.split(err[len(said):])
    if again[1:] != [pack, "--level=untitled", "--at=40,64"]:
        fail("the command to play again: %r" % again)
    game = subprocess.Popen(again + ["--scale=2"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=BUILD,
                            start_new_session=True)
    games.append(game)
    window = find_window(5) or fail("no window for the command to play again")
    wait_for(window, lambda p: p.at(40 * SCALE, 50 * SCALE) == (255, 255, 255), "the player again", name="again")
    finish(game, 15)


def case_warp(work):
    warp = {"id": 1, "type": "warp", "x": 20, "y": 40, "width": 40, "height": 40,
            "properties": [{"name": "map", "type": "string", "value": "second"},
                           {"name": "tox", "type": "int", "value": 40},
                           {"name": "toy", "type": "int", "value": 64}]}
    pack = build_pack(work, {
        "untitled": tilemap("untitled", 30, 12, ground(30, 12, 1), objects=[warp]),
        "second": tilemap("second", 30, 12, ground(30, 12, 3, markers=False), background="#00a000"),
    })
    game = start_game("--scale=2", pack)
    window = find_window(5) or fail("no window")
    # The player starts inside the warp: the picture fades to dark, then the
    # second level fades in.
    darkest = 255

    def second_level(p):
        nonlocal darkest
        darkest = min(darkest, p.brightness())
        return p.at(*screen_of_tile(12, 2, 0, 6)) == GREEN_BG and p.at(*screen_of_tile(1, 9, 0, 6)) == YELLOW

    last = wait_for(window, second_level, "the second level", name="second")
    if darkest > 60:  # the lit picture is about 85; under load a screenshot may miss the darkest frames
        fail("no dark frame seen (darkest mean %d)" % darkest)
    expect_colour(last, *screen_of_tile(12, 2, 0, 6), GREEN_BG, "the second level's sky")
    expect_colour(last, *screen_of_tile(1, 9, 0, 6), YELLOW, "the second level's ground")
    subprocess.run([os.path.join(BUILD, "tests", "xclose"), window])
    status, out, err = finish(game)
    if status != 0 or err != "quitting...\n":
        fail("close after the warp: status %d, err %r" % (status, err))


def case_missing_pack(work):
    pack = build_pack(work, {"untitled": tilemap("untitled", 30, 12, ground(30, 12, 1))})
    game = start_game("--scale=2", pack, os.path.join(work, "missing.res"))
    while game.poll() is None:
        if xdotool("search", "--onlyvisible", "--name", "^:3$"):
            fail("a window was mapped")
        time.sleep(0.02)
    status, out, err = finish(game)
    if status != 1 or "loading %s failed" % os.path.join(work, "missing.res") not in err:
        fail("status %d, err %r" % (status, err))


def case_default_pack(work):
    game = start_game("--scale=2")
    window = find_window(5) or fail("no window")
    untitled = level_oracle("untitled")
    wait_for(window, lambda p: shows_level(p, untitled, SCALE, 40, 64), "the level \"untitled\" at its start",
             name="default")
    xdotool("windowfocus", "--sync", window)
    xdotool("key", "ctrl+q")
    status, out, err = finish(game)
    if status != 0 or out != os.path.join(".", "assets.res") + "\n" and not out.endswith("assets.res\n"):
        fail("status %d, out %r" % (status, out))


# Where each default level shows itself best: the README's pictures. The
# player stands there, so the camera comes to rest.
LEVEL_VIEWS = {"untitled": (264, 64), "caves": (300, 64), "tower": (164, 224), "peak": (300, 96),
               "dunes": (212, 64), "foundry": (172, 48), "end": (80, 72)}


def case_screenshots(work):
    for level, (x, y) in LEVEL_VIEWS.items():
        game = start_game("--scale=4", "--mute", "--level=" + level, "--at=%d,%d" % (x, y))
        window = find_window(5)
        if not window:
            if game.poll() is not None:
                out, err = game.communicate()
                fail("no window for %s: the game ended %s, out %r err %r" % (level, game.poll(), out, err))
            fail("no window for %s: the game runs" % level)
        oracle = level_oracle(level)
        wait_for(window, lambda p: shows_level(p, oracle, 4, x, y), "%s as seen from (%d, %d)" % (level, x, y))
        subprocess.run(["import", "-window", window, os.path.join(OUT, "level-%s.png" % level)], check=True,
                       capture_output=True)
        game.terminate()  # SDL turns it into a close, so the game ends as if closed
        status, out, err = finish(game)
        if status != 0:
            fail("%s: status %d, %s" % (level, status, err))


CASES = {"screenshots": case_screenshots, "window": case_window, "keys": case_keys,
         "remapped-keys": case_remapped_keys, "screenshot-key": case_screenshot_key,
         "restart": case_restart, "whole-pixels": case_whole_pixels, "death": case_death, "warp": case_warp,
         "missing-pack": case_missing_pack, "default-pack": case_default_pack}


def run_once():
    """None when the case passed, else (message, whether the X server died)."""
    xvfb = None
    try:
        xvfb = start_x()
        with tempfile.TemporaryDirectory() as work:
            CASES[CASE](work)
        return None
    except (Failed, RuntimeError) as failure:  # RuntimeError: the X server did not start
        report_failure(str(failure))
        return str(failure), xvfb is None or xvfb.poll() is not None
    finally:
        games.clear()
        if xvfb:
            xvfb.terminate()
            xvfb.wait()


def main():
    result = run_once()
    if result and result[1]:
        print("info: the X server died; running %s once more on a fresh display" % CASE, file=sys.stderr)
        result = run_once()
    if result:
        sys.exit(1)
    print("%s: passed" % CASE)


if __name__ == "__main__":
    main()
