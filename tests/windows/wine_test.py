#!/usr/bin/env python3
"""Plays the Windows build as a Windows player would, under Wine and a
private Xvfb: the players' folder from scripts/windows-build is copied to
C:\\zb in a Wine prefix of its own, then the programs are started the ways
Windows starts them (a console, Explorer, the launcher, odd paths), with
real keys and screenshots.

Usage: wine_test.py BUILD WIN_OUT [--bench]   (BUILD: the native build, for
its tools; --bench: the zip's size and the start-up times instead)"""

import contextlib
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "e2e"))
from xdisplay import build_pack, ground, start_x, tilemap, xdotool, Picture  # noqa: E402

BUILD, OUT = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
PLAYERS = os.path.join(OUT, "zobrit")
WINE = "/usr/lib/wine/wine64"
PREFIX = os.path.join(OUT, "wine")
DRIVE_C = os.path.join(PREFIX, "drive_c")
SHOTS = os.path.join(OUT, "test-output")
SOURCES = os.path.join(OUT, "test-pack")  # the test pack's sources, for the tools
SCALE = 2
SKY, RED, YELLOW, WHITE = (0, 0, 255), (255, 0, 0), (255, 255, 0), (255, 255, 255)


class Failed(Exception):
    pass


def fail(message):
    raise Failed(message)


def c_path(*parts):
    """A folder or file under C:\\ as Linux sees it."""
    return os.path.join(DRIVE_C, *parts)


def wine(args, cwd=None, env=None, **kw):
    """Starts a Windows program; args[0] as Windows is to see it."""
    full = dict(os.environ, **(env or {}))
    return subprocess.Popen([WINE, *args], cwd=cwd or c_path(), env=full, start_new_session=True, **kw)


@contextlib.contextmanager
def started(args, cwd=None, env=None, stderr=subprocess.PIPE):
    """A Windows program running for the block's length, killed after it if
    it has not ended; no input, its output in pipes."""
    program = wine(args, cwd, env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=stderr)
    try:
        yield program
    finally:
        if program.poll() is None:
            os.killpg(program.pid, signal.SIGKILL)
            program.wait()


def run(args, cwd=None, env=None, timeout=30):
    with started(args, cwd, env) as p:
        try:
            out, err = p.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            fail("%s did not end within %d s" % (" ".join(args), timeout))
    return p.returncode, out.decode(errors="replace"), err.decode(errors="replace")


def window_named(pattern, timeout=15.0):
    deadline = time.time() + timeout
    while time.time() < deadline:
        found = xdotool("search", "--onlyvisible", "--name", pattern)
        if found:
            return found.split()[0]
        time.sleep(0.1)
    return None


def picture(window, name):
    path = os.path.join(SHOTS, name + ".png")
    # A window that keeps the server busy can stall a capture: a stall is a
    # picture not seen, never a test that hangs.
    try:
        subprocess.run(["import", "-window", window, path], check=True, capture_output=True, timeout=20)
    except subprocess.TimeoutExpired:
        fail("no picture of the window could be taken within 20 s")
    return Picture(path)


def wait_picture(window, seen, what, name, timeout=15.0):
    deadline = time.time() + timeout
    while True:
        p = picture(window, name)
        if seen(p):
            return p
        if time.time() > deadline:
            fail("%s not seen within %.0f s (see %s.png)" % (what, timeout, name))
        time.sleep(0.1)


def test_pack_shown(p):
    """The flat test pack at the start: sky above, the red ground, a yellow
    marker, the white player standing at x 32..47."""
    return (p.at(10 * SCALE, 10 * SCALE) == SKY and p.at(100 * SCALE, 80 * SCALE) == RED
            and p.at(4 * SCALE, 62 * SCALE) == YELLOW and p.at(40 * SCALE, 50 * SCALE) == WHITE)


def play_and_quit(args, what, cwd=None, seen=test_pack_shown, env=None):
    """Starts the game, waits for the picture seen() accepts, quits with
    Ctrl+Q; returns (status, stdout, stderr)."""
    with started(args, cwd, env) as game:
        window = window_named("^:3$")
        if not window:
            fail("%s: no game window" % what)
        wait_picture(window, seen, what + ": the first picture", what.replace(" ", "-"))
        xdotool("windowfocus", "--sync", window)
        xdotool("key", "--window", window, "ctrl+q")
        out, err = game.communicate(timeout=15)
        return game.returncode, out.decode(errors="replace"), err.decode(errors="replace")


# ------------------------------------------------------------------ cases

def case_console_output(work):
    for args, expect in ((["C:\\zb\\zobrit.exe", "--version"], "zobrit "),
                         (["C:\\zb\\zobrit.exe", "--help"], "usage:"),
                         (["C:\\zb\\zobrit-pack.exe", "--help"], "usage: zobrit-pack"),
                         (["C:\\zb\\zobrit-mapc.exe", "--help"], "usage: zobrit-mapc")):
        status, out, err = run(args)
        if status != 0 or expect not in out:
            fail("%s: status %d, stdout %r, stderr %r" % (" ".join(args), status, out, err[-300:]))


def subsystem(path):
    """The PE subsystem a program is made for: 2 a window program, 3 a
    console program; None for a file that is not one."""
    data = open(path, "rb").read() if os.path.exists(path) else b""
    if data[:2] != b"MZ":
        return None
    pe = int.from_bytes(data[0x3C:0x40], "little")
    return int.from_bytes(data[pe + 24 + 68:pe + 24 + 70], "little") if data[pe:pe + 4] == b"PE\0\0" else None


def case_console_twin(work):
    # Typed in cmd, "zobrit" is zobrit.com (cmd prefers .com to .exe), a
    # console program that cmd waits for, beside the window program
    # zobrit.exe: the console gets the game's lines and its status.
    kinds = (subsystem(c_path("zb", "zobrit.com")), subsystem(c_path("zb", "zobrit.exe")))
    if kinds != (3, 2):
        fail("zobrit.com and zobrit.exe are made for subsystems %r, not a console's and a window's" % (kinds,))
    for line, expect, status_wanted in (("zobrit --version", "zobrit ", 0), ("zobrit --at=nowhere", "--at=nowhere", 1)):
        status, out, err = run(["cmd", "/c", line], cwd=c_path("zb"))
        if status != status_wanted or expect not in out + err:
            fail("cmd /c %s: status %d (not %d), stdout %r, stderr %r" % (line, status, status_wanted, out, err[-300:]))


def plays(args, what):
    """play_and_quit on the test pack; the case fails unless the game ends
    with status 0."""
    status, out, err = play_and_quit(args, what)
    if status != 0:
        fail("%s: status %d, stderr %r" % (what, status, err[-300:]))


def case_first_picture_and_keys(work):
    with started(["C:\\zb\\zobrit.exe", "--scale=2", "C:\\zb\\test.res"]) as game:
        window = window_named("^:3$") or fail("no game window")
        geometry = xdotool("getwindowgeometry", window)
        if "320x180" not in geometry:
            fail("window geometry: " + geometry)
        wait_picture(window, test_pack_shown, "the test pack's first picture", "first-picture")
        xdotool("windowfocus", "--sync", window)
        row = 50 * SCALE

        def player_left(p):
            whites = [x for x in range(p.width) if p.at(x, row) == WHITE]
            return whites[0] // SCALE if whites else None

        xdotool("keydown", "--window", window, "Right")
        moved = wait_picture(window, lambda p: (player_left(p) or 0) >= 60, "the player running right", "moved")
        xdotool("keyup", "--window", window, "Right")
        print("info: holding Right took the player from x 32 to %d" % player_left(moved))
        # F12 keeps the picture in the Pictures folder (the info line names
        # the files); the case takes them away again.
        xdotool("key", "--window", window, "F12")
        time.sleep(1)
        xdotool("key", "--window", window, "ctrl+q")
        out, err = game.communicate(timeout=15)
        if game.returncode != 0:
            fail("Ctrl+Q: status %d" % game.returncode)
        said = [line for line in err.decode(errors="replace").splitlines() if line.startswith("info: the picture is kept as ")]
        kept = said[0][len("info: the picture is kept as "):].split(" and ") if said else []
        sizes = []
        for windows_path in kept:
            linux_path = os.path.join(DRIVE_C, *windows_path[3:].split("\\")) if windows_path[:3].upper() == "C:\\" else ""
            if os.path.exists(linux_path):
                picture = Picture(linux_path)
                sizes.append((picture.width, picture.height))
                os.remove(linux_path)
        if sizes != [(160, 90), (320, 180)]:
            fail("F12: the lines %r, pictures of sizes %r" % (said, sizes))


def case_missing_pack_in_a_console(work):
    status, out, err = run(["C:\\zb\\zobrit.exe", "--scale=2", "C:\\zb\\missing.res"])
    if status != 1 or "loading C:\\zb\\missing.res failed" not in err:
        fail("status %d, stderr %r" % (status, err[-300:]))


def case_missing_pack_from_the_launcher(work):
    # A folder with the programs but not the pack, started as from Explorer
    # (no console, no output handles): the game says why in a message box.
    folder = c_path("nopack")
    os.makedirs(folder, exist_ok=True)
    for name in ("zobrit.exe", "zobrit-launcher.exe", "SDL2.dll", "SDL2_mixer.dll"):
        shutil.copy(os.path.join(PLAYERS, name), folder)
    trace = os.path.join(work, "trace.txt")
    with open(trace, "wb") as trace_file:
        with started(["C:\\nopack\\zobrit-launcher.exe"], folder, {"WINEDEBUG": "-all,trace+msgbox"},
                     trace_file) as launcher:
            window = window_named("^zobrit-launcher$") or fail("no launcher window")
            xdotool("windowfocus", "--sync", window)
            xdotool("key", "--window", window, "Return")
            box = window_named("^zobrit$") or fail("no message box")
            picture(box, "missing-pack-box")
            shown = open(trace, "rb").read().decode(errors="replace")
            if "assets.res: cannot be opened: No such file or directory\\nloading resources failed" not in shown:
                fail("the box does not show the game's lines: %r" % shown[-400:])
            if "download the game again" not in shown:
                fail("the box does not say what to do: %r" % shown[-400:])
            xdotool("key", "--window", box, "Return")
            launcher.wait(timeout=15)
            if launcher.returncode != 1:
                fail("the launcher ended with %d, not the game's 1" % launcher.returncode)


def case_started_three_ways(work):
    # The default pack is the one beside the program, however it is named.
    def default_level(p):
        return p.at(10 * SCALE, 10 * SCALE) != (0, 0, 0) and p.at(10 * SCALE, 10 * SCALE) != SKY

    for cwd, program in ((c_path(), "C:\\zb\\zobrit.exe"), (c_path(), "zb\\zobrit.exe"), (c_path("zb"), "zobrit.exe")):
        status, out, err = play_and_quit([program, "--scale=2"], "started as " + program, cwd, default_level)
        if status != 0 or out.strip() != "C:\\zb\\assets.res":
            fail("%s: status %d, stdout %r, stderr %r" % (program, status, out, err[-300:]))


def case_paths_with_spaces_and_accents(work):
    for folder, name in (("my mods", "full game.res"), ("jeux été", "été.res")):
        os.makedirs(c_path(folder), exist_ok=True)
        shutil.copy(c_path("zb", "test.res"), c_path(folder, name))
        windows = "C:\\%s\\%s" % (folder, name)
        plays(["C:\\zb\\zobrit.exe", "--scale=2", windows], windows)
    # The game itself in a folder with an accent finds its pack too.
    shutil.copytree(PLAYERS, c_path("jeux été", "zobrit"), dirs_exist_ok=True)
    plays(["C:\\jeux été\\zobrit\\zobrit.exe", "--scale=2", "C:\\zb\\test.res"], "the game under jeux été")


def case_tools_with_accents(work):
    # A mod made in a folder with an accent, from a Tiled map and a picture
    # whose names have accents too: compiled, packed, checked and played.
    folder = c_path("mod été")
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(os.path.join(SOURCES, "src"), folder)
    os.remove(os.path.join(folder, "untitled.map"))
    shutil.copy(os.path.join(folder, "flat.png"), os.path.join(folder, "pièce.png"))
    shutil.copy(os.path.join(SOURCES, "untitled.tmj"), os.path.join(folder, "niveau été.tmj"))
    for args in ((["C:\\zb\\zobrit-mapc.exe", "C:\\mod été\\niveau été.tmj", "C:\\mod été\\untitled.map"]),
                 (["C:\\zb\\zobrit-pack.exe", "C:\\mod été\\fait été.res", "C:\\mod été"])):
        status, out, err = run(args)
        if status != 0:
            fail("%s: status %d, stderr %r" % (" ".join(args), status, err[-300:]))
    os.remove(os.path.join(folder, "niveau été.tmj"))
    status, out, err = run(["C:\\zb\\zobrit-pack.exe", "--check", "C:\\mod été\\fait été.res"])
    if status != 0 or "textures (3): flat kelo pièce" not in out or "maps (2): niveau été untitled" not in out:
        fail("--check: status %d, stdout %r, stderr %r" % (status, out, err[-300:]))
    plays(["C:\\zb\\zobrit.exe", "--scale=2", "C:\\mod été\\fait été.res"], "the accented mod")


def case_try_a_map_as_it_is_saved(work):
    # A map open in Tiled, in a folder with an accent: zobrit-try --watch
    # plays it over the game, and a save of the map reaches the running game.
    folder = c_path("carte été")
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(os.path.join(SOURCES, "src"), folder)
    os.remove(os.path.join(folder, "untitled.map"))
    level = json.load(open(os.path.join(SOURCES, "untitled.tmj")))
    json.dump(level, open(os.path.join(folder, "niveau.tmj"), "w"))
    green = (0, 255, 0)
    with started(["C:\\zb\\zobrit-try.exe", "--watch", "C:\\carte été\\niveau.tmj", "--scale=2"]) as tryer:
        window = window_named("^:3$") or fail("zobrit-try: no game window")
        wait_picture(window, test_pack_shown, "the map's first picture", "try-first")
        level["backgroundcolor"] = "#00ff00"
        json.dump(level, open(os.path.join(folder, "niveau.tmj"), "w"))
        try:
            wait_picture(window, lambda p: p.at(10 * SCALE, 10 * SCALE) == green, "the saved map's new sky",
                         "try-saved")
        except Failed as failure:
            # What zobrit-try and the game said (written out as they end)
            # tells a build that failed from a pack the game did not read again.
            xdotool("windowfocus", "--sync", window)
            xdotool("key", "--window", window, "ctrl+q")
            try:
                said = tryer.communicate(timeout=15)[1].decode(errors="replace")
            except subprocess.TimeoutExpired:
                said = "(nothing: it did not end)"
            fail("%s; zobrit-try said: %r" % (failure, said[-800:]))
        xdotool("windowfocus", "--sync", window)
        xdotool("key", "--window", window, "ctrl+q")
        out, err = tryer.communicate(timeout=15)
    err = err.decode(errors="replace")
    if tryer.returncode != 0 or "niveau entered again" not in err:
        fail("zobrit-try --watch: status %d, stderr %r" % (tryer.returncode, err[-500:]))


def case_launcher_vectors(work):
    # A stand-in zobrit.exe writes down the arguments it got.
    folder = c_path("echo")
    os.makedirs(folder, exist_ok=True)
    shutil.copy(os.path.join(PLAYERS, "zobrit-launcher.exe"), folder)
    shutil.copy(os.path.join(OUT, "argv_echo.exe"), os.path.join(folder, "zobrit.exe"))
    shutil.copy(os.path.join(PLAYERS, "assets.res"), folder)  # the levels to start at
    os.makedirs(c_path("my mods"), exist_ok=True)
    shutil.copy(c_path("zb", "test.res"), c_path("my mods", "full game.res"))
    default = ["./zobrit.exe", "--scale=0", "--maximize=false", "--border=true", "--resizable=true"]
    # (the mod chosen, whether the clear button then takes it away, whether
    # whole pixels are ticked, whether keys are set)
    for chosen, cleared, whole, keys in ((None, False, False, True), ("C:\\my mods\\full game.res", False, False, False),
                                         ("C:\\my mods\\full game.res", True, True, False)):
        argv_file = os.path.join(folder, "argv.txt")
        if os.path.exists(argv_file):
            os.remove(argv_file)
        with started(["zobrit-launcher.exe"], folder, stderr=subprocess.DEVNULL) as launcher:
            window = window_named("^zobrit-launcher$") or fail("no launcher window")
            xdotool("windowfocus", "--sync", window)
            if chosen:
                # The browse button, then the file name typed into the chooser.
                xdotool("mousemove", "--window", window, "210", "182", "click", "1")
                dialog = window_named("^mods$") or fail("no file chooser titled mods")
                xdotool("windowfocus", "--sync", dialog)
                time.sleep(0.5)
                xdotool("type", "--window", dialog, "--delay", "20", chosen)
                xdotool("key", "--window", dialog, "Return")
                time.sleep(1)
                xdotool("windowfocus", "--sync", window)
            # Wine takes a click where it last saw the pointer: move, let it
            # see the move, then click. The first click after the chooser
            # only brings the window back, so it goes on bare background.
            for wanted, x, y in ((cleared or whole, "145", "160"), (cleared, "268", "182"), (whole, "30", "152"),
                                 (keys, "210", "207")):
                if wanted:
                    xdotool("mousemove", "--window", window, x, y)
                    time.sleep(0.3)
                    xdotool("click", "1")
                    time.sleep(0.3)
            if keys:
                # "set", then a key for each action in turn; a key pressed twice counts once.
                for key in ("a", "d", "d", "w", "s", "space", "Control_L"):
                    xdotool("key", "--window", window, key)
                    time.sleep(0.1)
                # The scale list's line x3, then "start at": the list opens,
                # the line after the first level is caves.
                xdotool("mousemove", "--window", window, "200", "56")
                time.sleep(0.3)
                xdotool("click", "1")
                time.sleep(0.3)
                xdotool("mousemove", "--window", window, "130", "232")
                time.sleep(0.3)
                xdotool("click", "1")
                time.sleep(0.5)
                xdotool("key", "Down")
                xdotool("key", "Return")
                time.sleep(0.3)
                # The volumes: a click in each bar's channel, then End (music)
                # and Home (effects) take it to its ends.
                for x, y, key in (("280", "257", "End"), ("100", "282", "Home")):
                    xdotool("mousemove", "--window", window, x, y)
                    time.sleep(0.3)
                    xdotool("click", "1")
                    time.sleep(0.2)
                    xdotool("key", key)
                    time.sleep(0.2)
            xdotool("key", "--window", window, "Return")
            launcher.wait(timeout=15)
        if launcher.returncode != 7:
            fail("the launcher ended with %d, not the stand-in's 7" % launcher.returncode)
        lines = open(argv_file, encoding="utf-8").read().splitlines()
        expected = ((default if not keys else default[:1] + ["--scale=3"] + default[2:]) +
                    (["--integer"] if whole else []) +
                    (["--keys=left:A,right:D,up:W,down:S,jump:Space,attack:Left Ctrl", "--level=caves",
                      "--music-volume=100", "--effects-volume=0"] if keys else []) +
                    ([chosen] if chosen and not cleared else []))
        if lines[:len(expected) + 1] != expected + ["stderr none"]:
            fail("the game got %r, expected %r and no output handles" % (lines, expected))


def case_launcher_starts_the_game_beside_it(work):
    # Started from a folder that holds some other zobrit.exe (Downloads, a
    # mod's folder), the launcher still starts the one beside it.
    beside, elsewhere = c_path("beside"), c_path("downloads")
    for folder in (beside, elsewhere):
        os.makedirs(folder, exist_ok=True)
        shutil.copy(os.path.join(OUT, "argv_echo.exe"), os.path.join(folder, "zobrit.exe"))
        if os.path.exists(os.path.join(folder, "argv.txt")):
            os.remove(os.path.join(folder, "argv.txt"))
    shutil.copy(os.path.join(PLAYERS, "zobrit-launcher.exe"), beside)
    with started(["C:\\beside\\zobrit-launcher.exe"], elsewhere, stderr=subprocess.DEVNULL) as launcher:
        window = window_named("^zobrit-launcher$") or fail("no launcher window")
        xdotool("windowfocus", "--sync", window)
        xdotool("key", "--window", window, "Return")
        launcher.wait(timeout=15)
    if os.path.exists(os.path.join(elsewhere, "argv.txt")):
        fail("the launcher started the zobrit.exe of the folder it was started from")
    if not os.path.exists(os.path.join(beside, "argv.txt")):
        fail("the launcher did not start the zobrit.exe beside it (ended with %d)" % launcher.returncode)


def case_sound(work):
    raw = c_path("sound.raw")
    if os.path.exists(raw):
        os.remove(raw)
    env = {"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": "C:\\sound.raw"}
    with started(["C:\\zb\\zobrit.exe", "--scale=2"], c_path("zb"), env) as game:
        window = window_named("^:3$") or fail("no game window")
        deadline = time.time() + 20
        while time.time() < deadline and (not os.path.exists(raw) or os.path.getsize(raw) < 200000):
            time.sleep(0.2)
        xdotool("key", "--window", window, "ctrl+q")
        game.communicate(timeout=15)
    data = open(raw, "rb").read() if os.path.exists(raw) else b""
    loud = sum(1 for i in range(0, len(data) - 1, 2) if abs(int.from_bytes(data[i:i + 2], "little", signed=True)) > 256)
    if len(data) < 200000 or loud < 1000:
        fail("the disk driver wrote %d bytes, %d samples above the noise" % (len(data), loud))


def case_large_packs(work):
    # Sizes past 2 and 4 GiB are read whole, not through a 32-bit long.
    for gib, expect in ((3, "found no zip footer"), (5, "5368709120 bytes, more than a pack can hold (4 GiB)")):
        path = c_path("big%d.res" % gib)
        with open(path, "wb") as f:
            f.truncate(gib << 30)
        try:
            status, out, err = run(["C:\\zb\\zobrit.exe", "--scale=2", "C:\\big%d.res" % gib])
        finally:
            os.remove(path)
        if status != 1 or expect not in err or "18446744" in err:
            fail("a %d GiB pack: status %d, stderr %r" % (gib, status, err[-300:]))


def case_version_information(work):
    # Properties, Details in Explorer: every program says what it is and
    # which version, read as Windows reads the version resource's strings.
    version = open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "CMakeLists.txt")).read()
    version = version.split("project(zobrit VERSION ", 1)[1].split()[0]
    for program in ("zobrit.exe", "zobrit.com", "zobrit-launcher.exe", "zobrit-pack.exe", "zobrit-mapc.exe"):
        data = open(os.path.join(PLAYERS, program), "rb").read()
        def value(key):
            at = data.find((key + "\0").encode("utf-16-le"))
            if at < 0:
                return None
            at += len(key) * 2 + 2
            while data[at:at + 2] == b"\0\0":  # the padding to the next 32-bit boundary
                at += 2
            end = data.find(b"\0\0", at)
            while end >= 0 and (end - at) % 2:
                end = data.find(b"\0\0", end + 1)
            return data[at:end].decode("utf-16-le", errors="replace") if end >= 0 else None
        found = {key: value(key) for key in ("ProductName", "ProductVersion", "FileVersion", "OriginalFilename")}
        if found != {"ProductName": "zobrit", "ProductVersion": version, "FileVersion": version, "OriginalFilename": program}:
            fail("%s: version information %r" % (program, found))


def case_licences(work):
    # Every library built into the programs has its notice in the zip, as a
    # text file Notepad shows with its lines.
    folder = os.path.join(PLAYERS, "licences")
    wanted = {"zobrit", "SDL2", "SDL2_mixer", "libpng", "libjpeg-turbo", "giflib", "zstd", "tinyxml2", "zlib",
              "nlohmann-json", "mingw-w64-winpthreads"}
    have = set(os.listdir(folder))
    if have != {name + ".txt" for name in wanted}:
        fail("licences: %s" % sorted(have))
    texts = [os.path.join(folder, name) for name in have] + [os.path.join(PLAYERS, "README.txt"),
                                                             os.path.join(PLAYERS, "MODDING.txt")]
    for path in texts:
        text = open(path, "rb").read() if os.path.exists(path) else b""
        if not text or text.count(b"\n") != text.count(b"\r\n"):
            fail("%s: missing, or not a text file with Windows line ends" % os.path.relpath(path, PLAYERS))


CASES = [case_console_output, case_console_twin, case_first_picture_and_keys, case_missing_pack_in_a_console,
         case_missing_pack_from_the_launcher, case_started_three_ways, case_paths_with_spaces_and_accents,
         case_tools_with_accents, case_try_a_map_as_it_is_saved, case_launcher_vectors, case_launcher_starts_the_game_beside_it, case_sound, case_large_packs, case_version_information,
         case_licences]


def prepare(work):
    os.environ.update({"WINEPREFIX": PREFIX, "WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml=",
                       "WINEARCH": "win64"})
    os.makedirs(PREFIX, exist_ok=True)
    subprocess.run(["wineserver", "-p"], check=True)  # one server for every case
    # The first program in a new server makes or updates the prefix and
    # starts Wine's own services, which keep whatever output they are given
    # open: done here, outside every case's time, writing to nothing.
    subprocess.run([WINE, "wineboot", "-i"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=300)
    shutil.rmtree(c_path("zb"), ignore_errors=True)
    shutil.copytree(PLAYERS, c_path("zb"))
    pack = build_pack(work, {"untitled": tilemap("untitled", 60, 12, ground(60, 12, 1))}, BUILD)
    shutil.copy(pack, c_path("zb", "test.res"))
    shutil.rmtree(SOURCES, ignore_errors=True)
    shutil.copytree(work, SOURCES)


MINIMAL_COLOUR = (0x28, 0x50, 0x78)  # the minimal SDL program's picture (bench/minimal_frame.h)


def minimal_shown(p):
    return p.at(80, 45) == MINIMAL_COLOUR


def start_up_ms(command, cwd, seen=test_pack_shown):
    """Milliseconds from starting a program to its first picture on screen,
    as seen by polling the screen (so to within about 50 ms)."""
    started = time.time()
    game = subprocess.Popen(command, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    # The window is looked for again on every poll: SDL on Windows makes a
    # new one when a renderer needs OpenGL and the first had no such flag,
    # so a program that shows its window early (the minimal one) shows two.
    deadline = started + 30
    try:
        while time.time() < deadline:
            window = window_named("^:3$", max(deadline - time.time(), 0.1))
            try:
                if window and seen(picture(window, "bench")):
                    return (time.time() - started) * 1000
            except subprocess.CalledProcessError:
                pass  # the window went away between the search and the capture
            time.sleep(0.1)
        return None
    except Failed:
        return None
    finally:
        os.killpg(game.pid, signal.SIGKILL)
        game.wait()


def bench():
    figures = []
    for zip_name in sorted(f for f in os.listdir(OUT) if f.endswith("-win64.zip")):
        figures.append({"name": "windows zip", "value": os.path.getsize(os.path.join(OUT, zip_name)) / 1024,
                        "unit": "KiB", "reference": "", "reference_value": 0})
    # The game under Wine against a minimal SDL program under Wine (the same
    # DLL, the same Wine), in alternate rounds of the same run; and the
    # native game for scale.
    shutil.copy(os.path.join(OUT, "build", "minimal.exe"), c_path("zb", "minimal.exe"))
    runs = {
        "wine": ([WINE, "C:\\zb\\zobrit.exe", "--scale=2", "C:\\zb\\test.res"], c_path("zb"), test_pack_shown),
        "wine minimal": ([WINE, "C:\\zb\\minimal.exe"], c_path("zb"), minimal_shown),
        "native": ([os.path.join(BUILD, "zobrit"), "--scale=2", c_path("zb", "test.res")], BUILD, test_pack_shown),
    }
    times = {name: [] for name in runs}
    for command, cwd, seen in runs.values():
        start_up_ms(command, cwd, seen)  # a first run fills the caches
    for _ in range(5):
        for name, (command, cwd, seen) in runs.items():
            t = start_up_ms(command, cwd, seen)
            if t is not None:
                times[name].append(t)

    def median(name):
        t = sorted(times[name])
        return t[len(t) // 2] if t else None

    figures.append({"name": "start-up to the first picture, Windows build under Wine", "value": median("wine"),
                    "unit": "ms", "reference": "a minimal SDL program under Wine", "reference_value": median("wine minimal")})
    figures.append({"name": "start-up to the first picture, native", "value": median("native"), "unit": "ms",
                    "reference": "", "reference_value": 0})
    for figure in figures:
        if figure["value"] is None:
            figure["missing"] = "no first picture within 30 s"
        else:
            figure["value"] = round(figure["value"], 1)
        if figure["reference_value"] is None:
            figure["reference_value"] = 0
            figure["missing"] = "the minimal SDL program showed no picture within 30 s"
        elif figure["reference_value"]:
            figure["reference_value"] = round(figure["reference_value"], 1)
        print(json.dumps(figure))


def main():
    os.makedirs(SHOTS, exist_ok=True)
    xvfb = start_x()
    passed = failed = 0
    try:
        with tempfile.TemporaryDirectory() as work:
            prepare(work)
            if sys.argv[3:] == ["--bench"]:
                bench()
                return
            # WINE_CASES="name other" runs only those cases (while working on one).
            only = os.environ.get("WINE_CASES", "").split()
            for case in CASES:
                name = case.__name__[5:]
                if only and name not in only:
                    continue
                started = time.time()
                try:
                    with tempfile.TemporaryDirectory() as case_work:
                        case(case_work)
                    passed += 1
                    print("ok: %s (%.1f s)" % (name, time.time() - started))
                except Failed as failure:
                    failed += 1
                    print("FAIL: %s: %s" % (name, failure))
                sys.stdout.flush()
    finally:
        subprocess.run(["wineserver", "-k"], capture_output=True)
        xvfb.terminate()
        xvfb.wait()
    print("%d passed, %d failed" % (passed, failed))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
