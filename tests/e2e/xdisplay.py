"""A private X server for the window tests, xdotool, and screenshots read
as pixels: shared by the native and the Wine window tests."""

import json
import os
import subprocess
import time


def start_x(size="1024x768"):
    read_fd, write_fd = os.pipe()
    # -noreset: a server that resets when its last client leaves refuses the
    # next one for a moment, and SDL then falls back to an off-screen driver.
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", size + "x24", "-nolisten", "tcp",
                             "-noreset"],
                            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    number = b""
    deadline = time.time() + 10
    while not number.endswith(b"\n") and time.time() < deadline:
        chunk = os.read(read_fd, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_fd)
    if not number.strip():
        raise RuntimeError("Xvfb did not start")
    os.environ["DISPLAY"] = ":" + number.decode().strip()
    os.environ["SDL_AUDIODRIVER"] = "dummy"  # sound mixes into nothing, on any machine
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = "disabled:"  # no session bus to start or wait for
    # The display number comes before the server takes connections: wait
    # until a client gets through.
    deadline = time.time() + 10
    while subprocess.run(["xdpyinfo"], capture_output=True).returncode != 0:
        if time.time() > deadline or xvfb.poll() is not None:
            xvfb.kill()
            raise RuntimeError("Xvfb on %s accepts no connection" % os.environ["DISPLAY"])
        time.sleep(0.1)
    return xvfb


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True).stdout.strip()


class Picture:
    def __init__(self, path):
        ppm = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], capture_output=True, check=True).stdout
        parts = ppm.split(maxsplit=4)
        self.width, self.height = int(parts[1]), int(parts[2])
        self.data = parts[4]

    def at(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.data[i:i + 3])

    def brightness(self):
        return sum(self.data) / len(self.data)


# ------------------------------------------------------------------ packs

def tilemap(name, width, height, cells, background="#0000ff", objects=()):
    return {
        "orientation": "orthogonal", "infinite": False, "width": width, "height": height,
        "tilewidth": 8, "tileheight": 8, "backgroundcolor": background,
        "tilesets": [{"firstgid": 1, "name": "flat", "imagewidth": 128, "imageheight": 8,
                      "tilewidth": 8, "tileheight": 8, "tilecount": 16}],
        "layers": [{"type": "tilelayer", "name": "middle", "width": width, "height": height, "data": cells},
                   {"type": "objectgroup", "name": "things", "objects": list(objects)}],
    }


def ground(width, height, tile, markers=True):
    """Cells as Tiled global ids: the tile value plus one, 0 for none."""
    cells = []
    for y in range(height):
        for x in range(width):
            if y < 8:
                cells.append(0)
            elif y == 8 and markers and x % 10 == 0:
                cells.append(3 + 1)   # a yellow marker every ten tiles
            else:
                cells.append(tile + 1)
    return cells


def build_pack(work, maps, tools):
    """A pack of flat colours built with the native tools in the folder tools:
    tile 0 empty, 1 red solid, 2 red solid hazard, 3 yellow solid; the
    player a white square."""
    src = os.path.join(work, "src")
    os.makedirs(src)
    # Tile 0 empty, 1 red solid, 2 red solid hazard, 3 yellow solid.
    subprocess.run(["convert", "-size", "128x8", "xc:none",
                    "-fill", "#ff0000", "-draw", "rectangle 8,0 23,7",
                    "-fill", "#ffff00", "-draw", "rectangle 24,0 31,7",
                    "PNG32:" + os.path.join(src, "flat.png")], check=True)
    with open(os.path.join(src, "flat.col"), "w") as f:
        f.write("\nsolid\nsolid,hazard\nsolid\n")
    subprocess.run(["convert", "-size", "64x64", "xc:#ffffff", "PNG32:" + os.path.join(src, "kelo.png")], check=True)
    for name, level in maps.items():
        tmj = os.path.join(work, name + ".tmj")
        with open(tmj, "w") as f:
            json.dump(level, f)
        subprocess.run([os.path.join(tools, "zobrit-mapc"), tmj, os.path.join(src, name + ".map")], check=True)
    pack = os.path.join(work, "test.res")
    subprocess.run([os.path.join(tools, "zobrit-pack"), pack, src], check=True)
    return pack
