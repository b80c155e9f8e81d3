#!/usr/bin/env python3
"""Plays the web build in headless Chromium as a person would, driving it
over the DevTools protocol (a small websocket client of its own, standard
library only): the page loads without an exception, its first picture is the
flat-colour test pack's, the arrow keys and a touch in the jump strip move
the player, and a mod chosen with the file input is played.

Usage: web_test.py BUILD_DIR WEB_DIR OUT_DIR [--bench]
Prints one line a case and "N passed, N failed"; status 1 on a failure.
With --bench it prints the page's figures instead, as JSON lines: the time
from navigation (seen on screen, and on the page's own clock) and from the
load event to the first picture (the median of five first visits), and the
gzipped size of what a player downloads."""

import base64
import functools
import http.server
import json
import os
import random
import shutil
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import urllib.request
import zlib

BUILD, WEB, OUT = (os.path.abspath(a) for a in sys.argv[1:4])
BENCH = "--bench" in sys.argv[4:]
BENCH_RUNS = 5
os.makedirs(OUT, exist_ok=True)

# ------------------------------------------------------------ the pack

SKY, GROUND, HERO, MARK = (0, 0, 255), (255, 0, 0), (255, 255, 255), (255, 255, 0)


def png(width, height, pixel):
    """An RGBA PNG; pixel(x) gives each column's colour, the same on every row."""
    row = b"\0" + b"".join(bytes(pixel(x)) for x in range(width))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(row * height)) + chunk(b"IEND", b""))


def flat_pack(work, name, ground_colour, extra=b""):
    """A mod whose "untitled" is sky over flat ground, the hero a white block;
    extra bytes, when given, make it larger (a member the game skips)."""
    src = os.path.join(work, name)
    os.makedirs(src)
    if extra:
        with open(os.path.join(src, "padding.bin"), "wb") as f:
            f.write(extra)
    # Tile 1 of the 128x8 tileset (columns 8 to 15) in the ground colour,
    # tile 2 a marker on the ground's top row every ten tiles (a screen's
    # width), so that how far the camera went can be read off the picture.
    tiles = png(128, 8, lambda x: ground_colour + (255,) if 8 <= x < 16 else MARK + (255,) if 16 <= x < 24
                else (0, 0, 0, 0))
    with open(os.path.join(src, "flat.png"), "wb") as f:
        f.write(tiles)
    with open(os.path.join(src, "flat.col"), "w") as f:
        f.write("\nsolid\nsolid\n" + "\n" * 13)
    with open(os.path.join(src, "kelo.png"), "wb") as f:
        f.write(png(64, 64, lambda x: HERO + (255,)))
    # Health hearts: a full one all red, an empty one all blue.
    with open(os.path.join(src, "hud.png"), "wb") as f:
        f.write(png(14, 7, lambda x: (255, 0, 0, 255) if x < 7 else (0, 0, 255, 255)))
    width, height = 60, 12
    cells = [0 if y < 8 else 3 if y == 8 and x % 10 == 0 else 2 for y in range(height) for x in range(width)]
    level = {"orientation": "orthogonal", "infinite": False, "width": width, "height": height,
             "tilewidth": 8, "tileheight": 8, "backgroundcolor": "#%02x%02x%02x" % SKY,
             "tilesets": [{"firstgid": 1, "name": "flat", "imagewidth": 128, "imageheight": 8,
                           "tilewidth": 8, "tileheight": 8, "tilecount": 16}],
             "layers": [{"type": "tilelayer", "name": "middle", "width": width, "height": height, "data": cells}]}
    with open(os.path.join(work, name + ".tmj"), "w") as f:
        json.dump(level, f)
    subprocess.run([os.path.join(BUILD, "zobrit-mapc"), os.path.join(work, name + ".tmj"),
                    os.path.join(src, "untitled.map")], check=True)
    pack = os.path.join(work, name + ".res")
    subprocess.run([os.path.join(BUILD, "zobrit-pack"), pack, src], check=True, capture_output=True)
    return pack


# ------------------------------------------------------------ PNG reading

def decode_png(data):
    """Width, height and RGB rows of an 8-bit, non-interlaced RGB or RGBA PNG."""
    at, idat, width, height, channels = 8, b"", 0, 0, 3
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            channels = {2: 3, 6: 4}[colour]
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, [[tuple(r[x * channels:x * channels + 3]) for x in range(width)] for r in rows]


# ------------------------------------------------------------ DevTools

class DevTools:
    """A websocket to one page target, with its events kept."""

    def __init__(self, url):
        host, port, path = url.split("/", 3)[2].split(":")[0], int(url.split("/", 3)[2].split(":")[1]), "/" + url.split("/", 3)[3]
        self.sock = socket.create_connection((host, port))
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(("GET %s HTTP/1.1\r\nHost: %s:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n" % (path, host, port, key)).encode())
        response = b""
        while b"\r\n\r\n" not in response:
            response += self.sock.recv(4096)
        if b" 101 " not in response.split(b"\r\n")[0]:
            raise RuntimeError("no websocket: %r" % response[:80])
        self.buffer = response.split(b"\r\n\r\n", 1)[1]
        self.next_id = 0
        self.events = []

    def _read(self, n):
        while len(self.buffer) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise RuntimeError("DevTools closed the connection")
            self.buffer += chunk
        out, self.buffer = self.buffer[:n], self.buffer[n:]
        return out

    def _frame(self):
        head = self._read(2)
        length = head[1] & 127
        if length == 126:
            length = struct.unpack(">H", self._read(2))[0]
        elif length == 127:
            length = struct.unpack(">Q", self._read(8))[0]
        return head[0] & 15, self._read(length)

    def _message(self):
        data = b""
        while True:
            opcode, payload = self._frame()
            data += payload
            if opcode in (0, 1, 2) and True:
                return json.loads(data)

    def call(self, method, **params):
        self.next_id += 1
        text = json.dumps({"id": self.next_id, "method": method, "params": params}).encode()
        mask = os.urandom(4)
        head = bytes([0x81])
        n = len(text)
        head += bytes([0x80 | n]) if n < 126 else bytes([0x80 | 126]) + struct.pack(">H", n) if n < 65536 else \
            bytes([0x80 | 127]) + struct.pack(">Q", n)
        self.sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(text)))
        while True:
            message = self._message()
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise RuntimeError("%s: %s" % (method, message["error"]))
                return message.get("result", {})
            self.events.append(message)

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, awaitPromise=True, returnByValue=True)
        return result.get("result", {}).get("value")


# ------------------------------------------------------------ the cases

passed, failed = 0, 0


def report(name, ok, detail=""):
    global passed, failed
    passed += ok
    failed += not ok
    print("%s: %s%s" % (name, "passed" if ok else "FAILED", "" if ok else " (%s)" % detail), flush=True)


def screen(dev, name):
    shot = base64.b64decode(dev.call("Page.captureScreenshot", format="png")["data"])
    with open(os.path.join(OUT, name + ".png"), "wb") as f:
        f.write(shot)
    return decode_png(shot)


def canvas_box(dev):
    """The 160x90 picture's place on the page, in CSS pixels: the game draws
    it inside the canvas at the largest whole scale, centred, with black
    borders."""
    return dev.evaluate("(() => { const r = canvas.getBoundingClientRect(), k = r.width / canvas.width;"
                        " const s = Math.max(1, Math.min(Math.floor(canvas.width / 160), Math.floor(canvas.height / 90)));"
                        " return [r.left + Math.floor((canvas.width - 160 * s) / 2) * k,"
                        " r.top + Math.floor((canvas.height - 90 * s) / 2) * k, s * k]; })()")


def at(picture, box, x, y):
    """The screen colour of picture pixel (x, y) of the 160x90 picture."""
    left, top, scale = box
    _, _, rows = picture
    return rows[int(top + (y + 0.5) * scale)][int(left + (x + 0.5) * scale)]


def hero_in_world(picture, box):
    """The hero's left edge in the level: on the screen, plus how far the
    camera has gone (read off the markers, one a screen's width)."""
    hero = hero_box(picture, box)
    marks = [x for x in range(160) if at(picture, box, x, 62) == MARK and (x == 0 or at(picture, box, x - 1, 62) != MARK)]
    if not hero or not marks:
        return None
    return hero[0] + (-marks[0]) % 80


def hero_box(picture, box):
    """The 160x90 picture's columns and rows that show the hero's white."""
    xs, ys = [], []
    for y in range(0, 90):
        for x in range(0, 160):
            if at(picture, box, x, y) == HERO:
                xs.append(x)
                ys.append(y)
    return (min(xs), min(ys)) if xs else None


def hero_rises(dev, box, name, start, seconds=3):
    """Screenshots until the hero stands more than 3 pixels above start, as
    a jump under way shows; the last place seen. A busy machine draws
    fewer frames a second, so the jump is waited for, not timed."""
    end = time.time() + seconds
    seen = None
    while time.time() < end:
        seen = hero_box(screen(dev, name), box)
        if start and seen and seen[1] < start[1] - 3:
            break
        time.sleep(0.03)
    return seen


def wait_for(dev, expression, seconds=20):
    end = time.time() + seconds
    while time.time() < end:
        if dev.evaluate(expression):
            return True
        time.sleep(0.1)
    return False


def exceptions(dev):
    return [e for e in dev.events if e.get("method") == "Runtime.exceptionThrown"]


def exception_text(exception):
    """An exception's text and, where it has one, its description's first line."""
    details = exception["params"]["exceptionDetails"]
    return (details.get("text", "") + " " +
            details.get("exception", {}).get("description", "").split("\n")[0]).strip()[:300]


def first_picture(dev, started):
    """Seconds from navigation to the first picture seen on screen, and the
    page's own milliseconds from its load event to it; None where not seen."""
    shown = None
    while time.time() - started < 30:
        try:
            box = canvas_box(dev)
            if box and box[2] > 0 and at(screen(dev, "bench"), box, 80, 10) == SKY:
                shown = time.time() - started
                break
        except (IndexError, TypeError):
            pass
        time.sleep(0.02)
    # The page notes when its first picture was shown, on its own clock from
    # the navigation; also measured from the load event, as a player waits
    # after the page has arrived.
    own = after_load = None
    if shown is not None:
        own = dev.evaluate("window.zobritFirstPicture === undefined ? null : window.zobritFirstPicture")
        after_load = dev.evaluate("window.zobritFirstPicture === undefined ? null : window.zobritFirstPicture - "
                                  "(performance.timing.loadEventEnd - performance.timing.navigationStart)")
    return shown, own, after_load


def bench(chromium, work, page_url):
    """The page's figures: the first picture, median of five first visits
    (each in a new browser profile, so nothing is cached) and of five visits
    after a new build was deployed, and its size."""
    shown_all, own_all, after_all, not_started = [], [], [], []
    for run in range(BENCH_RUNS):
        browser, dev = open_browser(chromium, os.path.join(work, "bench-profile-%d" % run))
        try:
            started = time.time()
            dev.call("Page.navigate", url=page_url)
            shown, own, after_load = first_picture(dev, started)
            if shown is None:
                not_started.append(dev.evaluate("errors.join(' / ')") or "no line from the game")
        finally:
            browser.kill()
            browser.wait()
        if shown is not None:
            shown_all.append(shown * 1000)
        if own is not None:
            own_all.append(own)
        if after_load is not None:
            after_all.append(after_load)
    # An update visit: a player who has played comes back after a new build
    # was deployed. The old build's worker answers at once while the new one
    # fetches the new build beside it.
    update_all, update_own = [], []
    site = os.path.join(work, "site")
    index_path, sw_path = os.path.join(site, "index.html"), os.path.join(site, "sw.js")
    index_before, sw_before = open(index_path).read(), open(sw_path).read()
    for run in range(BENCH_RUNS):
        browser, dev = open_browser(chromium, os.path.join(work, "bench-update-profile-%d" % run))
        try:
            dev.call("Page.navigate", url=page_url)
            first_picture(dev, time.time())
            wait_for(dev, "navigator.serviceWorker.controller !== null", 20)
            with open(index_path, "w") as f:
                f.write(index_before.replace("<title>zobrit</title>",
                                             '<title>zobrit</title><meta name="build" content="%d">' % run))
            with open(sw_path, "w") as f:
                f.write(sw_before.replace('const CACHE = PREFIX + "', 'const CACHE = PREFIX + "update-%d-' % run))
            started = time.time()
            dev.call("Page.navigate", url=page_url)
            shown, own, _ = first_picture(dev, started)
            if shown is not None:
                update_all.append(shown * 1000)
            if own is not None:
                update_own.append(own)
        finally:
            browser.kill()
            browser.wait()
    with open(index_path, "w") as f:
        f.write(index_before)
    with open(sw_path, "w") as f:
        f.write(sw_before)
    size = wasm = 0
    for name in ("index.html", "zobrit.js", "zobrit.wasm", "zobrit.data"):
        with open(os.path.join(WEB, name), "rb") as f:
            packed = len(zlib.compress(f.read(), 9))
        size += packed
        wasm = packed if name == "zobrit.wasm" else wasm
    # A figure that cannot be taken is reported as missing, with why; the
    # others still are.
    for name, values, unit, missing in (
            ("web page to its first picture", shown_all, "ms", "the page showed no first picture in 30 s"),
            ("web page to its first picture, the page's clock", own_all, "ms",
             "the page showed no first picture in 30 s, or did not say when"),
            ("web first picture after the load event", after_all, "ms",
             "the page showed no first picture in 30 s, or did not say when"),
            ("web page to its first picture, a visit after a new build", update_all, "ms",
             "the page showed no first picture in 30 s"),
            ("web page to its first picture, a visit after a new build, the page's clock", update_own, "ms",
             "the page showed no first picture in 30 s, or did not say when"),
            ("web wasm, compressed", [wasm / 1024], "KiB", ""),
            ("web download, compressed", [size / 1024], "KiB", "")):
        value = statistics.median(values) if values else None
        figure = {"name": name, "value": round(value, 1) if value is not None else None, "unit": unit,
                  "reference": "", "reference_value": 0}
        if value is None:
            figure["missing"] = missing
        elif len(values) > 1:
            figure["runs"] = [round(v, 1) for v in values]
        if unit == "ms" and not_started:
            figure["visits without a first picture"] = not_started
        print(json.dumps(figure))
    return 0


def open_browser(chromium, profile, flags=()):
    """Headless Chromium on a new profile, and DevTools on its page."""
    browser = subprocess.Popen([chromium, "--headless=new", "--no-sandbox", "--use-gl=swiftshader",
                                "--enable-unsafe-swiftshader", "--remote-debugging-port=0", "--user-data-dir=" + profile,
                                "--window-size=960,600", "--autoplay-policy=document-user-activation-required", *flags,
                                "about:blank"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        port_file = os.path.join(profile, "DevToolsActivePort")
        end = time.time() + 20
        while not os.path.exists(port_file) and time.time() < end:
            time.sleep(0.1)
        port = open(port_file).read().split()[0]
        targets = json.load(urllib.request.urlopen("http://127.0.0.1:%s/json" % port))
        page = [t for t in targets if t.get("type") == "page"][0]
        dev = DevTools(page["webSocketDebuggerUrl"])
        dev.call("Runtime.enable")
        dev.call("Page.enable")
        # A headless window never has the focus; without it the game pauses.
        dev.call("Emulation.setFocusEmulationEnabled", enabled=True)
    except Exception:
        browser.kill()
        raise
    return browser, dev


def framed(chromium, work, port):
    """The page as a game portal embeds it, from another origin: a frame that
    does not allow fullscreen shows no fullscreen button, and a sandboxed
    frame without an origin of its own plays and says it keeps nothing.
    (Frames of other origins run in the page's process here, so DevTools
    reaches them through their execution contexts.)"""
    with open(os.path.join(work, "site", "portal.html"), "w") as f:
        # Two frames in view (a browser holds back the pictures of frames
        # out of view) and a third one far down the page.
        f.write('<!doctype html><body style="margin:0">'
                '<iframe name="cross" src="http://127.0.0.1:%d/index.html" width="470" height="300"></iframe>'
                '<iframe name="sandboxed" sandbox="allow-scripts" src="http://127.0.0.1:%d/index.html" '
                'width="470" height="300"></iframe><div style="height:2000px">a portal</div>'
                '<iframe name="far" src="http://127.0.0.1:%d/index.html" width="470" height="300"></iframe>'
                '</body>' % (port, port, port))
    browser, dev = open_browser(chromium, os.path.join(work, "framed-profile"),
                                ("--disable-site-isolation-trials", "--disable-features=IsolateOrigins,site-per-process"))
    try:
        dev.call("Page.navigate", url="http://localhost:%d/portal.html" % port)
        frames = {}
        end = time.time() + 30
        while time.time() < end and len(frames) < 3:
            tree = dev.call("Page.getFrameTree")["frameTree"]
            ids = {child["frame"].get("name"): child["frame"]["id"] for child in tree.get("childFrames", [])}
            contexts = {e["params"]["context"]["auxData"]["frameId"]: e["params"]["context"]["id"]
                        for e in dev.events if e.get("method") == "Runtime.executionContextCreated"
                        and e["params"]["context"].get("auxData", {}).get("isDefault")}
            frames = {name: contexts[frame] for name, frame in ids.items() if frame in contexts}
            time.sleep(0.2)

        def in_frame(name, expression, seconds=30):
            end = time.time() + seconds
            while True:
                result = dev.call("Runtime.evaluate", expression=expression, contextId=frames[name],
                                  returnByValue=True).get("result", {}).get("value")
                if result or time.time() > end:
                    return result
                time.sleep(0.2)
        shown = "window.zobritFirstPicture !== undefined"
        cross = (in_frame("cross", shown), in_frame("cross", "document.getElementById('full').style.display"),
                 in_frame("cross", "document.fullscreenEnabled"))
        report("in a frame that does not allow fullscreen the game plays and shows no fullscreen button",
               cross[0] is True and cross[1] == "none" and cross[2] is False, "%s" % (cross,))
        # The player clicks the portal's page, then the picture: the game's
        # frame takes the keyboard back.
        dev.call("Input.dispatchMouseEvent", type="mousePressed", x=300, y=1000, button="left", clickCount=1)
        dev.call("Input.dispatchMouseEvent", type="mouseReleased", x=300, y=1000, button="left", clickCount=1)
        time.sleep(0.3)
        away = in_frame("cross", "document.activeElement !== canvas || !document.hasFocus()", 2)
        dev.call("Input.dispatchMouseEvent", type="mousePressed", x=235, y=130, button="left", clickCount=1)
        dev.call("Input.dispatchMouseEvent", type="mouseReleased", x=235, y=130, button="left", clickCount=1)
        back = in_frame("cross", "document.activeElement === canvas && document.hasFocus()", 5)
        report("in a portal's frame a click on the picture, after one on the portal, gives the game the keyboard",
               away is True and back is True, "away from the game %s, back with a click %s" % (away, back))
        sandboxed = (in_frame("sandboxed", shown), in_frame("sandboxed", "document.getElementById('status').textContent"),
                     in_frame("sandboxed", "document.querySelector('label[for=mod]').style.display"))
        report("a sandboxed frame without an origin of its own plays the game and says it keeps nothing",
               sandboxed[0] is True and "keep nothing" in str(sandboxed[1]) and sandboxed[2] == "none",
               "%s" % (sandboxed,))
        in_frame("far", "typeof Module !== 'undefined' && Module.calledRun === true")
        scrolled = dev.evaluate("window.scrollY")
        report("the game in a frame far down the portal does not scroll the portal to itself", scrolled == 0,
               "scrollY %s" % scrolled)
    finally:
        browser.kill()


def runs(line):
    """(colour, length) of each run of equal colours along a line of pixels."""
    out = []
    for colour in line:
        if out and out[-1][0] == colour:
            out[-1][1] += 1
        else:
            out.append([colour, 1])
    return out


class Quiet(http.server.SimpleHTTPRequestHandler):
    """The site's server. As many static hosts do, browsers may keep each
    file for a while: a new build must still reach players."""
    def end_headers(self):
        self.send_header("Cache-Control", "max-age=3600")
        # As a CDN does: a page in a sandboxed frame (no origin of its own)
        # may fetch the game's files.
        self.send_header("Access-Control-Allow-Origin", "*")
        super().end_headers()

    def log_message(self, *args):
        pass


def two_builds_offline(chromium, work):
    """Two builds of the game on one site (/games/one/ and /games/two/), each
    with its own service worker: after a visit to each, both play offline
    (neither worker throws away the other's files). Offline here is the
    site's server stopped: the browser's offline emulation does not reach
    the workers' own fetches."""
    site = os.path.join(work, "site")
    names = [n for n in os.listdir(site) if os.path.isfile(os.path.join(site, n))]
    for build in ("one", "two"):
        os.makedirs(os.path.join(site, "games", build))
        for name in names:
            shutil.copy(os.path.join(site, name), os.path.join(site, "games", build, name))
    worker = os.path.join(site, "games", "two", "sw.js")
    with open(worker) as f:
        text = f.read()
    with open(worker, "w") as f:
        f.write(text.replace('const CACHE = PREFIX + "', 'const CACHE = PREFIX + "two-'))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=site))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    port = server.server_address[1]
    browser, dev = open_browser(chromium, os.path.join(work, "two-builds-profile"))
    try:
        controlled = []
        for build in ("one", "two"):
            dev.call("Page.navigate", url="http://127.0.0.1:%d/games/%s/index.html" % (port, build))
            wait_for(dev, "typeof Module !== 'undefined' && Module.calledRun === true")
            controlled.append(wait_for(dev, "navigator.serviceWorker.controller !== null && "
                                            "navigator.serviceWorker.controller.scriptURL.includes('/%s/')" % build, 30))
        dev.call("Network.enable")
        dev.call("Network.clearBrowserCache")  # only the workers' caches may answer
        server.shutdown()
        server.server_close()
        offline = []
        for build in ("one", "two"):
            dev.call("Page.navigate", url="http://127.0.0.1:%d/games/%s/index.html" % (port, build))
            time.sleep(1.0)
            offline.append(wait_for(dev, "typeof Module !== 'undefined' && Module.calledRun === true && "
                                         "window.zobritFirstPicture !== undefined", 15))
        report("two copies of the game on one site both play offline after a visit to each",
               all(controlled) and all(offline), "workers in control %s, offline %s" % (controlled, offline))
    finally:
        browser.kill()
        server.shutdown()
        server.server_close()


def whole_pixels_at_ratios(chromium, work, page_url):
    """At device pixel ratios 1, 2, 2.625, 2.75 and 3 (a browser whose screen
    has that ratio, as a phone's), every game pixel is the same whole number
    of device pixels: along a row through the ground and its markers, every
    run of one colour is a multiple of the scale, nothing is blended, and the
    picture's edges meet the black border on a whole device pixel."""
    seen = []
    ok = True
    for ratio in (1, 2, 2.625, 2.75, 3):
        browser, dev = open_browser(chromium, os.path.join(work, "ratio-%s" % ratio),
                                    ("--force-device-scale-factor=%s" % ratio,))
        try:
            dev.call("Page.navigate", url=page_url)
            wait_for(dev, "window.zobritFirstPicture !== undefined && canvas.width > 160")
            time.sleep(0.5)
            width, height = dev.evaluate("[canvas.width, canvas.height]")
            scale = max(1, min(width // 160, height // 90))
            left, top = (width - 160 * scale) // 2, (height - 90 * scale) // 2
            _, _, rows = screen(dev, "ratio-%s" % ratio)
            row = rows[top + 66 * scale][max(0, left - 1):left + 160 * scale + 1]
            column = [rows[y][left + 100 * scale] for y in range(max(0, top - 1), top + 90 * scale + 1)]
            inner = runs(row[1:-1] if left else row[:-1])
            sky = runs(column[1:] if top else column)[0]
            whole = (all(length % scale == 0 and colour in (GROUND, MARK) for colour, length in inner) and
                     sum(length for _, length in inner) == 160 * scale and sky[0] == SKY and sky[1] % scale == 0 and
                     (not left or (row[0] == (0, 0, 0) and row[-1] == (0, 0, 0))) and
                     (not top or column[0] == (0, 0, 0)))
            seen.append("%s: x%d %s" % (ratio, scale, "whole" if whole else
                                         sorted(set((c, n) for c, n in inner if n % scale or c not in (GROUND, MARK)))[:4]))
            ok = ok and whole
        finally:
            browser.kill()
    report("at device pixel ratios 1, 2, 2.625, 2.75 and 3 every game pixel is the same whole number of device pixels",
           ok, "; ".join(seen))


def main():
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if not chromium:
        print("skip: no chromium to run the page in")
        return 0
    work = tempfile.mkdtemp()
    site = os.path.join(work, "site")
    shutil.copytree(WEB, site)
    test_pack = flat_pack(work, "flat", GROUND)
    other_pack = flat_pack(work, "green", (0, 255, 0))
    damaged_pack = os.path.join(work, "x.res")
    with open(damaged_pack, "wb") as f:
        f.write(random.Random(7).randbytes(4096))
    large_pack = flat_pack(work, "blue", (0, 0, 255), extra=random.Random(8).randbytes(5 << 20))
    # The page plays the default pack; for the test the flat pack takes its
    # place, so the first picture is known.
    data_path = os.path.join(site, "zobrit.data")
    with open(data_path, "rb") as f:
        default_size = len(f.read())
    with open(test_pack, "rb") as f:
        flat = f.read()
    js = open(os.path.join(site, "zobrit.js")).read()
    if js.count(str(default_size)) < 1:
        print("skip: the page's data file is laid out in a way this test does not know")
        return 0
    with open(data_path, "wb") as f:
        f.write(flat)
    with open(os.path.join(site, "zobrit.js"), "w") as f:
        f.write(js.replace(str(default_size), str(len(flat))))

    handler = functools.partial(Quiet, directory=site)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    page_url = "http://127.0.0.1:%d/index.html" % server.server_address[1]

    if BENCH:
        try:
            return bench(chromium, work, page_url)
        finally:
            server.shutdown()
            shutil.rmtree(work, ignore_errors=True)
    browser, dev = open_browser(chromium, os.path.join(work, "profile"))
    try:
        started = time.time()
        dev.call("Page.navigate", url=page_url)
        # Shown, and with its drawing context: a cold browser may take that
        # back once, and the page then starts the game again.
        drawing = ("typeof Module !== 'undefined' && Module.calledRun === true && window.zobritFirstPicture !== undefined"
                   " && typeof GLctx !== 'undefined' && GLctx && !GLctx.isContextLost()")
        ready = wait_for(dev, drawing)
        time.sleep(1.0)
        ready = ready and wait_for(dev, drawing)
        thrown = exceptions(dev)
        report("the page loads without an exception", ready and not thrown,
               "not started" if not ready else exception_text(thrown[0]) if thrown else "")
        print("info: the page started in %.1f s" % (time.time() - started))

        box = canvas_box(dev)
        first = screen(dev, "first")
        samples = [((80, 10), SKY), ((150, 40), SKY), ((10, 80), GROUND), ((150, 85), GROUND)]
        wrong = [(p, at(first, box, *p), c) for p, c in samples if at(first, box, *p) != c]
        hero = hero_box(first, box)
        report("the first picture is the test pack's", not wrong and hero is not None,
               "%s, hero %s" % (wrong, hero))
        report("the page shows the health by default", at(first, box, 4, 4) == (255, 0, 0),
               "the corner is %s" % (at(first, box, 4, 4),))
        desktop_touch_signs = dev.evaluate("Module.arguments.includes('--touch')")
        title = dev.evaluate("document.title")
        report("the tab keeps the page's title while the game plays", title == "zobrit", "the title is %r" % title)

        # Sound waits for a gesture the browser counts: a tap alone (in the
        # middle strip, which does nothing in the world) starts it.
        state = "Module.SDL2 && Module.SDL2.audioContext && Module.SDL2.audioContext.state"
        before = dev.evaluate(state)
        left, top, scale = box
        dev.call("Input.dispatchTouchEvent", type="touchStart", touchPoints=[{"x": left + 80 * scale, "y": top + 45 * scale}])
        dev.call("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])
        running = wait_for(dev, state + " === 'running'", 5)
        report("a tap alone starts the sound", before == "suspended" and running,
               "before the tap %r, after %r" % (before, dev.evaluate(state)))

        def key(kind, name, code, modifiers=0, key_code=None):
            dev.call("Input.dispatchKeyEvent", type=kind, key=name, code=key_code or name, windowsVirtualKeyCode=code,
                     nativeVirtualKeyCode=code, modifiers=modifiers)
        key("rawKeyDown", "ArrowRight", 39)
        time.sleep(0.8)
        key("keyUp", "ArrowRight", 39)
        time.sleep(0.3)
        moved = hero_box(screen(dev, "after-right"), box)

        report("the arrow keys move the player", hero and moved and moved[0] > hero[0] + 10, "%s -> %s" % (hero, moved))

        left, top, scale = box
        # The right-most fifth of the area under the bar, as the strips are drawn: jump.
        jump_x, jump_y = dev.evaluate("document.getElementById('screen').clientWidth") * 0.9, top + 45 * scale
        dev.call("Input.dispatchTouchEvent", type="touchStart", touchPoints=[{"x": jump_x, "y": jump_y}])
        up = hero_rises(dev, box, "touch-jump", moved)
        dev.call("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])
        report("a touch in the jump strip jumps", moved and up and up[1] < moved[1] - 3, "%s -> %s" % (moved, up))

        # A standard-mapping gamepad, as the browser's Gamepad API gives one:
        # its south button jumps.
        dev.evaluate("""(() => {
          const pad = {id: "test pad (standard)", index: 0, connected: true, mapping: "standard", timestamp: 0,
                       axes: [0, 0, 0, 0], buttons: Array.from({length: 17}, () => ({pressed: false, value: 0}))};
          window.testPad = pad;
          navigator.getGamepads = () => [pad];
          const e = new Event("gamepadconnected");
          e.gamepad = pad;
          window.dispatchEvent(e);
        })()""")
        time.sleep(0.3)
        # The sound waits again (the page has had its gesture, so the
        # browser lets a pad's press start it).
        dev.evaluate("Module.SDL2.audioContext.suspend()")
        waiting = wait_for(dev, state + " === 'suspended'", 5)
        before_pad = hero_box(screen(dev, "pad-before"), box)
        dev.evaluate("testPad.buttons[0] = {pressed: true, value: 1}; testPad.timestamp++")
        jumped = hero_rises(dev, box, "pad-jump", before_pad)
        dev.evaluate("testPad.buttons[0] = {pressed: false, value: 0}; testPad.timestamp++")
        time.sleep(0.5)
        report("an injected gamepad's south button jumps the player",
               before_pad and jumped and jumped[1] < before_pad[1] - 3, "%s -> %s" % (before_pad, jumped))
        report("a pad's button starts the sound that waits", waiting and dev.evaluate(state) == "running",
               "suspended first %s, then %r" % (waiting, dev.evaluate(state)))

        # Its d-pad and its left stick run: right for 0.8 s each, the camera
        # following.
        for what, press, release in (
                ("d-pad", "testPad.buttons[15] = {pressed: true, value: 1}",
                 "testPad.buttons[15] = {pressed: false, value: 0}"),
                ("left stick", "testPad.axes[0] = 1", "testPad.axes[0] = 0")):
            name = "pad-" + what.replace(" ", "-")
            start = hero_in_world(screen(dev, name), box)
            dev.evaluate(press + "; testPad.timestamp++")
            time.sleep(0.8)
            dev.evaluate(release + "; testPad.timestamp++")
            time.sleep(0.3)
            ran = hero_in_world(screen(dev, name + "-ran"), box)
            report("an injected gamepad's %s runs the player" % what, bool(start and ran and ran > start + 10),
                   "x %s -> %s in the level" % (start, ran))

        dev.evaluate("1")  # collects the events sent while playing
        thrown = exceptions(dev)
        report("no exception while playing (sound started after the first picture)", not thrown,
               thrown[0]["params"]["exceptionDetails"].get("exception", {}).get("description", "")[:200] if thrown else "")

        # F11 and Alt+Enter use the page's fullscreen: the whole picture
        # there at whole device pixels a game pixel, and as before after it.
        def whole(pic, b):
            return at(pic, b, 80, 10) == SKY and at(pic, b, 10, 80) == GROUND and at(pic, b, 150, 85) == GROUND
        windowed = canvas_box(dev)
        key("rawKeyDown", "F11", 122)
        key("keyUp", "F11", 122)
        entered = wait_for(dev, "document.fullscreenElement !== null", 5)
        time.sleep(0.5)
        full_box = canvas_box(dev)
        full_ok = whole(screen(dev, "fullscreen"), full_box)
        key("rawKeyDown", "Alt", 18, modifiers=1, key_code="AltLeft")
        key("rawKeyDown", "Enter", 13, modifiers=1)
        key("keyUp", "Enter", 13, modifiers=1)
        key("keyUp", "Alt", 18, key_code="AltLeft")
        left_full = wait_for(dev, "document.fullscreenElement === null", 5)
        time.sleep(0.5)
        back_box = canvas_box(dev)
        back_ok = whole(screen(dev, "fullscreen-left"), back_box)
        report("F11 enters the page's fullscreen and Alt+Enter leaves it, the picture whole and crisp in both",
               entered and left_full and full_ok and back_ok and float(full_box[2]).is_integer() and back_box == windowed,
               "entered %s, left %s, whole %s/%s, boxes %s %s %s" % (entered, left_full, full_ok, back_ok, windowed,
                                                                     full_box, back_box))

        # F12 keeps the picture as downloads: the 160x90 PNG, and its
        # whole-pixel enlargement where the canvas holds a larger picture
        # (the page's clicks on download links are caught and their files
        # fetched).
        dev.evaluate("window.kept = []; const click = HTMLAnchorElement.prototype.click;"
                     "HTMLAnchorElement.prototype.click = function () { if (!this.download) return click.call(this);"
                     " const a = this; window.kept.push(fetch(a.href).then(r => r.arrayBuffer())"
                     ".then(b => ({name: a.download, bytes: btoa(String.fromCharCode(...new Uint8Array(b)))}))); }")
        key("rawKeyDown", "F12", 123)
        key("keyUp", "F12", 123)
        canvas_scale = min(dev.evaluate("document.querySelector('canvas').width") // 160,
                           dev.evaluate("document.querySelector('canvas').height") // 90)
        wanted = 2 if canvas_scale > 1 else 1
        wait_for(dev, "window.kept.length === %d" % wanted, 5)
        time.sleep(0.3)
        kept = dev.evaluate("Promise.all(window.kept)") or []
        sizes = [decode_png(base64.b64decode(k["bytes"]))[:2] for k in kept]
        names = [k["name"] for k in kept]
        report("F12 keeps the picture as a download of 160x90 (and one at the canvas's scale)",
               len(kept) == wanted and sizes[0] == (160, 90) and names[0].startswith("zobrit-") and
               (wanted == 1 or (names[1] == names[0][:-4] + "-x%d.png" % canvas_scale and
                                sizes[1] == (160 * canvas_scale, 90 * canvas_scale))),
               "canvas x%d: %s %s" % (canvas_scale, names, sizes))

        # A hidden tab pauses the game as a lost focus does: the picture
        # dims and holds still while right is held; P plays on.
        def run_right(name):
            before = screen(dev, name)
            key("rawKeyDown", "ArrowRight", 39)
            time.sleep(0.6)
            key("keyUp", "ArrowRight", 39)
            time.sleep(0.2)
            return before, screen(dev, name + "-ran")
        box = canvas_box(dev)
        dev.evaluate("Object.defineProperty(document, 'hidden', {value: true, configurable: true});"
                     "document.dispatchEvent(new Event('visibilitychange'))")
        time.sleep(0.2)
        dev.evaluate("Object.defineProperty(document, 'hidden', {value: false, configurable: true});"
                     "document.dispatchEvent(new Event('visibilitychange'))")
        held, still = run_right("hidden")
        paused = at(held, box, 80, 10) != SKY and held[2] == still[2]
        key("rawKeyDown", "p", 80, key_code="KeyP")
        key("keyUp", "p", 80, key_code="KeyP")
        time.sleep(0.2)
        start, ran = run_right("unpaused")
        played = at(start, box, 80, 10) == SKY and start[2] != ran[2]
        report("a hidden tab pauses the game, and P plays on", paused and played,
               "sky %s, held still %s, then sky %s, moved %s" % (at(held, box, 80, 10), held[2] == still[2],
                                                                at(start, box, 80, 10), start[2] != ran[2]))

        # The page's icon and its manifest's icons are there: no 404 on any load.
        icons = dev.evaluate("""(async () => {
          const manifest = await (await fetch(document.querySelector("link[rel=manifest]").href)).json();
          const urls = [document.querySelector("link[rel=icon]").href]
            .concat(manifest.icons.map((icon) => new URL(icon.src, location.href).href));
          const types = await Promise.all(urls.map((u) => fetch(u).then((r) => r.ok ? r.headers.get("Content-Type") : r.status)));
          // Each icon's real size, as an installing browser reads it.
          const sizes = await Promise.all(manifest.icons.map((icon) => new Promise((done) => {
            const image = new Image();
            image.onload = () => done(image.naturalWidth + "x" + image.naturalHeight + ":" + icon.sizes + ":" +
                                      (icon.purpose || "any"));
            image.onerror = () => done("unreadable " + icon.src);
            image.src = icon.src;
          })));
          return [manifest.name, manifest.start_url, types, sizes, manifest.orientation];
        })()""")
        sizes = icons[3] if icons else []
        report("the favicon and the manifest's icons are served, 192 and 512 among them, one maskable, any orientation",
               bool(icons) and icons[0] == "zobrit" and len(icons[2]) == 6 and
               all(str(t).startswith("image/png") for t in icons[2]) and
               all(s.split(":")[0] == s.split(":")[1] for s in sizes) and "192x192:192x192:any" in sizes and
               "512x512:512x512:any" in sizes and "512x512:512x512:maskable" in sizes and icons[4] == "any",
               "%s" % (icons,))

        def choose(path):
            """Picks a mod with the page's file input and waits for the game to start again."""
            doc = dev.call("DOM.getDocument")
            node = dev.call("DOM.querySelector", nodeId=doc["root"]["nodeId"], selector="#mod")
            dev.call("DOM.setFileInputFiles", nodeId=node["nodeId"], files=[path])
            time.sleep(1.0)
            wait_for(dev, "typeof Module !== 'undefined' && Module.calledRun === true")
            time.sleep(1.0)

        choose(other_pack)
        box = canvas_box(dev)
        modded = screen(dev, "mod")
        report("a mod chosen with the file input is played", at(modded, box, 10, 80) == (0, 255, 0),
               "ground is %s" % (at(modded, box, 10, 80),))

        dev.evaluate("document.getElementById('hud').click()")  # the page starts again without the hearts
        time.sleep(1.0)
        wait_for(dev, "typeof Module !== 'undefined' && Module.calledRun === true")
        time.sleep(1.0)
        box = canvas_box(dev)
        plain = screen(dev, "no-hud")
        report("the health toggle turns the hearts off", at(plain, box, 4, 4) == SKY and at(plain, box, 10, 80) == (0, 255, 0),
               "the corner is %s" % (at(plain, box, 4, 4),))

        # Ctrl+Q ends the game: the page offers to play again, and a key does.
        # A finger is on the page (on the bar, where its touches reach the
        # page) as it ends.
        dev.call("Input.dispatchTouchEvent", type="touchStart",
                 touchPoints=[{"x": 4, "y": dev.evaluate("innerHeight") - 4}])
        key("rawKeyDown", "Control", 17, modifiers=2, key_code="ControlLeft")
        key("rawKeyDown", "q", 81, modifiers=2, key_code="KeyQ")
        key("keyUp", "q", 81, modifiers=2, key_code="KeyQ")
        key("keyUp", "Control", 17, key_code="ControlLeft")
        offered = wait_for(dev, "document.getElementById('ended').style.display === 'flex'", 5)
        # What was held at the end (a key's repeats, a finger's release)
        # leaves the offer up.
        dev.call("Input.dispatchKeyEvent", type="rawKeyDown", key="ArrowRight", code="ArrowRight",
                 windowsVirtualKeyCode=39, nativeVirtualKeyCode=39, autoRepeat=True)
        dev.call("Input.dispatchKeyEvent", type="keyUp", key="ArrowRight", code="ArrowRight",
                 windowsVirtualKeyCode=39, nativeVirtualKeyCode=39)
        dev.call("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])
        time.sleep(0.5)
        offered = offered and dev.evaluate("document.getElementById('ended').style.display === 'flex'")
        key("rawKeyDown", "Enter", 13)
        time.sleep(1.0)
        again = wait_for(dev, "typeof Module !== 'undefined' && Module.calledRun === true && "
                              "document.getElementById('ended').style.display !== 'flex'")
        report("quitting offers to play again (a key and a finger held at the end do not skip it), and a key plays again",
               offered and again,
               "offered %s, playing again %s" % (offered, again))

        # Offline, the service worker plays the game from its cache.
        controlled = wait_for(dev, "navigator.serviceWorker.controller !== null", 10)
        dev.call("Network.enable")
        dev.call("Network.clearBrowserCache")  # only the worker's cache may answer
        dev.call("Network.emulateNetworkConditions", offline=True, latency=0, downloadThroughput=-1,
                 uploadThroughput=-1)
        dev.call("Page.reload")
        time.sleep(1.0)
        offline = wait_for(dev, "typeof Module !== 'undefined' && Module.calledRun === true", 10)
        dev.call("Network.emulateNetworkConditions", offline=False, latency=0, downloadThroughput=-1,
                 uploadThroughput=-1)
        report("the page reloads and plays offline", controlled and offline,
               "service worker in control %s, started offline %s" % (controlled, offline))

        # A new build deployed (a new page and a new worker) reaches the
        # player at the next visit, though the browser's own cache still
        # holds the old page.
        index_path, sw_path = os.path.join(site, "index.html"), os.path.join(site, "sw.js")
        index_before, sw_before = open(index_path).read(), open(sw_path).read()
        with open(index_path, "w") as f:
            f.write(index_before.replace("<title>zobrit</title>", '<title>zobrit</title><meta name="build" content="two">'))
        with open(sw_path, "w") as f:
            f.write(sw_before.replace('const CACHE = PREFIX + "', 'const CACHE = PREFIX + "two-'))
        dev.evaluate("navigator.serviceWorker.addEventListener('controllerchange', () => { window.workerChanged = true; });"
                     "navigator.serviceWorker.getRegistration().then((r) => r.update()); true")
        # The new worker fetches the whole game before it takes over: slow on a busy machine.
        changed = wait_for(dev, "window.workerChanged === true", 60)
        dev.call("Page.reload")
        time.sleep(1.0)
        wait_for(dev, "typeof Module !== 'undefined' && Module.calledRun === true", 10)
        updated = dev.evaluate("document.querySelector('meta[name=build]') !== null")
        report("a new build reaches the player at the next visit", changed and updated,
               "new worker in control %s, new page %s" % (changed, updated))

        # A damaged mod: the game's own lines on the page, naming the
        # player's file; the good mod kept before still plays at the next
        # start, and the bar's button goes back to the default game.
        choose(damaged_pack)
        shown = wait_for(dev, "document.getElementById('failed').style.display === 'flex'", 10)
        lines = dev.evaluate("document.querySelector('#failed pre').textContent") or ""
        advice = dev.evaluate("document.querySelector('#failed p').textContent") or ""
        dev.call("Page.reload")
        time.sleep(1.0)
        wait_for(dev, "typeof Module !== 'undefined' && Module.calledRun === true")
        time.sleep(1.0)
        box = canvas_box(dev)
        kept = at(screen(dev, "good-mod-kept"), box, 10, 80)
        dev.evaluate("document.getElementById('plain').click()")
        time.sleep(1.0)
        wait_for(dev, "typeof Module !== 'undefined' && Module.calledRun === true")
        time.sleep(1.0)
        box = canvas_box(dev)
        back = screen(dev, "back-to-default")
        report("a damaged mod shows its error by its file's name and what to do, keeps the good mod, and a button "
               "plays the default game",
               shown and "x.res" in lines and "/mod.res" not in lines and advice.startswith("The mod cannot be used") and
               kept == (0, 255, 0) and at(back, box, 10, 80) == GROUND,
               "shown %s, lines %r, advice %r, good mod kept %s, ground %s" %
               (shown, lines[:200], advice, kept, at(back, box, 10, 80)))

        # A large mod (music makes them common) plays.
        choose(large_pack)
        box = canvas_box(dev)
        large = screen(dev, "large-mod")
        report("a 5 MB mod plays", at(large, box, 10, 80) == (0, 0, 255), "ground is %s" % (at(large, box, 10, 80),))

        # A phone in portrait at a device pixel ratio of 2.75: each game pixel
        # a whole number of device pixels, and the touch strips shown.
        dev.call("Emulation.setDeviceMetricsOverride", width=390, height=844, deviceScaleFactor=2.75, mobile=True)
        dev.call("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=5)
        dev.evaluate("forgetMod()")  # the default game, whose help the page shows
        dev.call("Page.reload")
        time.sleep(1.0)
        wait_for(dev, "typeof Module !== 'undefined' && Module.calledRun === true")
        strips = dev.evaluate("document.getElementById('strips').style.display")
        help_text = dev.evaluate("document.getElementById('status').textContent")
        touch_signs = dev.evaluate("Module.arguments.includes('--touch')")
        report("on a phone the strips, the touch help and the level's touch signs show",
               strips == "flex" and "touch" in help_text and touch_signs and not desktop_touch_signs,
               "strips %r, help %r, --touch on the phone %s and on the desktop %s" %
               (strips, help_text, touch_signs, desktop_touch_signs))
        # Every button of the bar and the whole status fit the portrait
        # width and the bar's height: with the help shown, and with a mod's
        # name and the button back to the default game.
        fits = ("(() => { const bar = document.getElementById('bar'), s = document.getElementById('status');"
                " const shown = [...bar.children].filter(e => e.getClientRects().length);"
                " return shown.every(e => { const r = e.getBoundingClientRect();"
                " return r.left >= 0 && r.right <= innerWidth && r.top >= bar.getBoundingClientRect().top &&"
                " r.bottom <= innerHeight; }) && s.scrollWidth <= s.clientWidth + 1 &&"
                " bar.scrollHeight <= bar.clientHeight + 1; })()")
        with_help = dev.evaluate(fits)
        dev.evaluate("document.getElementById('plain').style.display = '';"
                     "document.getElementById('status').textContent = 'mod: a-mod-with-a-long-name.res'")
        with_mod = dev.evaluate(fits)
        dev.evaluate("document.getElementById('plain').style.display = 'none';"
                     "document.getElementById('status').textContent = %s" % json.dumps(help_text))
        report("in portrait the bar's buttons and status fit the screen, nothing cut", with_help and with_mod,
               "with the help %s, with a mod %s" % (with_help, with_mod))

        # Back from another app: the game waits, the page says a tap plays
        # on, and a tap on the picture (in its middle strip) does.
        box = canvas_box(dev)
        ratio = dev.evaluate("devicePixelRatio")
        shot_box = [v * ratio for v in box]  # screenshots count device pixels
        dev.evaluate("window.dispatchEvent(new Event('blur'));"
                     "Object.defineProperty(document, 'hidden', {value: true, configurable: true});"
                     "document.dispatchEvent(new Event('visibilitychange'));"
                     "Object.defineProperty(document, 'hidden', {value: false, configurable: true});"
                     "document.dispatchEvent(new Event('visibilitychange'))")
        time.sleep(0.3)
        dimmed = at(screen(dev, "phone-paused"), shot_box, 80, 10) != SKY
        told = dev.evaluate("document.getElementById('status').textContent")
        left, top, scale = box
        dev.call("Input.dispatchTouchEvent", type="touchStart", touchPoints=[{"x": left + 80 * scale, "y": top + 45 * scale}])
        dev.call("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])
        time.sleep(0.3)
        playing = at(screen(dev, "phone-tapped"), shot_box, 80, 10) == SKY
        report("on a phone, a tap plays on after the tab was hidden", dimmed and "tap" in told and playing,
               "paused %s, page says %r, playing after the tap %s" % (dimmed, told, playing))
        guide_kept = dev.evaluate("document.getElementById('strips').style.display") == "flex"

        # The strips are the ones drawn: a finger in the "right" strip, far
        # under the picture in portrait, runs the player right, and the
        # guide goes; in landscape the "left" strip, beside the picture,
        # runs it left.
        def touch_label(index, name):
            dev.evaluate("document.getElementById('strips').style.display = 'flex'")
            spot = dev.evaluate("(() => { const r = document.querySelectorAll('#strips div')[%d].getBoundingClientRect();"
                                " return [r.left + r.width / 2, r.top + r.height * 0.75]; })()" % index)
            dev.evaluate("document.getElementById('strips').style.display = '%s'" % ("flex" if index == 1 else "none"))
            ratio = dev.evaluate("devicePixelRatio")
            shot = [v * ratio for v in canvas_box(dev)]
            before = hero_box(screen(dev, name), shot)
            dev.call("Input.dispatchTouchEvent", type="touchStart", touchPoints=[{"x": spot[0], "y": spot[1]}])
            time.sleep(0.6)
            dev.call("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])
            time.sleep(0.3)
            after = hero_box(screen(dev, name + "-after"), shot)
            fingers = [e["params"]["args"][0].get("value") for e in dev.events[-50:]
                       if e.get("method") == "Runtime.consoleAPICalled" and e["params"].get("type") == "debug"]
            return spot + fingers[-1:], before, after
        right_spot, right_before, right_after = touch_label(1, "portrait-right-label")
        guide_gone = dev.evaluate("document.getElementById('strips').style.display") == "none"
        dev.call("Emulation.setDeviceMetricsOverride", width=844, height=390, deviceScaleFactor=2.75, mobile=True)
        time.sleep(0.5)
        left_spot, left_before, left_after = touch_label(0, "landscape-left-label")
        report("on a phone the strips are the ones drawn: the right label under the picture in portrait runs right, "
               "the left label beside it in landscape runs left; the guide stays until a touch that acts",
               guide_kept and guide_gone and right_before and right_after and right_after[0] > right_before[0] + 5 and
               left_before and left_after and left_after[0] < left_before[0] - 5,
               "guide kept %s, gone %s; right label at %s: %s -> %s; left label at %s: %s -> %s" %
               (guide_kept, guide_gone, right_spot, right_before, right_after, left_spot, left_before, left_after))
        dev.call("Emulation.clearDeviceMetricsOverride")
        dev.call("Emulation.setTouchEmulationEnabled", enabled=False)

        # A drawing context the browser takes back starts the game again;
        # one taken three times in a minute is told on the page instead.
        def lose_context():
            dev.evaluate("window.zobritFirstPicture = undefined;"
                         "GLctx.getExtension('WEBGL_lose_context').loseContext()")
            return wait_for(dev, "typeof GLctx !== 'undefined' && GLctx && !GLctx.isContextLost() && "
                                 "window.zobritFirstPicture !== undefined", 10)
        restarted = lose_context()
        time.sleep(0.3)
        box = canvas_box(dev)
        back = screen(dev, "context-restored")
        report("a lost drawing context starts the game again", restarted and at(back, box, 80, 10) == SKY,
               "started again %s, sky %s" % (restarted, at(back, box, 80, 10)))
        lose_context()
        lose_context()
        told = wait_for(dev, "document.getElementById('failed').style.display === 'flex' && "
                             "document.querySelector('#failed pre').textContent.includes('WebGL')", 10)
        report("a context taken three times in a minute is told on the page", told,
               dev.evaluate("document.querySelector('#failed pre').textContent"))
        dev.evaluate("sessionStorage.removeItem('zobrit-lost')")

        # The console a portal watches: over all of the above (play, touches,
        # pads, the end, reloads, mods, a phone) the game's standard output
        # went to debug; only its diagnostics (standard error) are warnings.
        dev.evaluate("1")
        said_aloud = [" ".join(str(a.get("value", a.get("description", ""))) for a in e["params"]["args"])[:120]
                      for e in dev.events if e.get("method") == "Runtime.consoleAPICalled"
                      and e["params"].get("type") in ("log", "info")]
        report("the console stays quiet: the game's output goes to debug, only its diagnostics are warnings",
               not said_aloud, "%d lines, such as %s" % (len(said_aloud), said_aloud[:3]))

        # Thirty loads in a row start the game every time, without an exception.
        exceptions(dev)
        started_loads = 0
        for _ in range(30):
            dev.call("Page.reload")
            time.sleep(0.3)
            started_loads += bool(wait_for(dev, "typeof Module !== 'undefined' && Module.calledRun === true && "
                                                "window.zobritFirstPicture !== undefined", 10))
        dev.evaluate("1")
        thrown = exceptions(dev)
        report("30 loads start the game each time without an exception", started_loads == 30 and not thrown,
               "%d started, %s" % (started_loads, exception_text(thrown[0]) if thrown else ""))

        # Opened as a file, the page says how to open it instead of loading forever.
        dev.call("Page.navigate", url="file://" + os.path.join(site, "index.html"))
        said = wait_for(dev, "document.getElementById('status').textContent.includes('web server')", 5)
        report("opened as a file, the page says to use a web server", said,
               dev.evaluate("document.getElementById('status').textContent"))

        # A server that does not call the code application/wasm (a plain
        # static server's default) still starts the game.
        class Plain(Quiet):
            extensions_map = dict(Quiet.extensions_map, **{".wasm": "application/octet-stream"})
        plain = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Plain, directory=site))
        threading.Thread(target=plain.serve_forever, daemon=True).start()
        try:
            exceptions(dev)
            dev.call("Page.navigate", url="http://127.0.0.1:%d/index.html" % plain.server_address[1])
            plain_started = wait_for(dev, "window.zobritFirstPicture !== undefined", 15)
            thrown = exceptions(dev)
            report("served as application/octet-stream, the game still starts", plain_started and not thrown,
                   exception_text(thrown[0]) if thrown else "no first picture")
        finally:
            plain.shutdown()
    except Exception as error:  # a broken page must fail the test, not crash it
        traceback.print_exc()
        report("the browser session", False, repr(error))
    finally:
        browser.kill()
    try:
        framed(chromium, work, server.server_address[1])
    except Exception as error:
        traceback.print_exc()
        report("the page in a portal's frames", False, repr(error))
    try:
        two_builds_offline(chromium, work)
    except Exception as error:
        traceback.print_exc()
        report("two copies of the game on one site", False, repr(error))
    try:
        whole_pixels_at_ratios(chromium, work, page_url)
    except Exception as error:
        traceback.print_exc()
        report("the picture at device pixel ratios", False, repr(error))
    finally:
        server.shutdown()
        shutil.rmtree(work, ignore_errors=True)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
