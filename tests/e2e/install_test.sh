#!/usr/bin/env bash
# The installed tree, as a package would ship it: laid out under DESTDIR with
# PREFIX /usr, its menu entry and metadata valid, and both programs started
# by name from an empty folder (the launcher under Xvfb, where Enter starts
# the installed game).
# Usage: install_test.sh BUILD_DIR OUT_DIR
BUILD=$(cd "$1" && pwd)
OUT=$2
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
. "$(dirname "$0")/lib.sh"
STDERR_FILES=("$OUT/install.err" "$OUT/game.err" "$OUT/launcher.err")

STAGE=$(mktemp -d)
EMPTY=$(mktemp -d)
trap 'stop_x; rm -rf "$STAGE" "$EMPTY"' EXIT
DESTDIR="$STAGE" cmake --install "$BUILD" --prefix /usr >"$OUT/install.out" 2>"$OUT/install.err" ||
    fail "cmake --install failed"
ROOT="$STAGE/usr"

# 1. The layout: under /usr as Debian lays out games; under any other prefix
# the programs and their pack together in lib/zobrit, reached from bin.
for f in games/zobrit games/zobrit-launcher share/games/zobrit/assets.res bin/zobrit-pack bin/zobrit-mapc bin/zobrit-try \
         share/applications/zobrit-launcher.desktop share/metainfo/org.zobrit.zobrit.metainfo.xml \
         share/man/man6/zobrit.6.gz share/man/man6/zobrit-launcher.6.gz share/man/man1/zobrit-pack.1.gz \
         share/man/man1/zobrit-mapc.1.gz share/man/man1/zobrit-try.1.gz \
         share/icons/hicolor/16x16/apps/zobrit.png share/icons/hicolor/256x256/apps/zobrit.png; do
    [ -f "$ROOT/$f" ] || fail "missing $f"
done
OTHER=$(mktemp -d)
DESTDIR="$OTHER" cmake --install "$BUILD" --prefix /opt/zobrit >>"$OUT/install.out" 2>>"$OUT/install.err" ||
    fail "cmake --install --prefix /opt/zobrit failed"
for p in zobrit zobrit-launcher; do
    [ "$(readlink -f "$OTHER/opt/zobrit/bin/$p")" = "$(readlink -f "$OTHER/opt/zobrit/lib/zobrit/$p")" ] &&
        [ -f "$OTHER/opt/zobrit/lib/zobrit/$p" ] || fail "/opt/zobrit: bin/$p does not lead to lib/zobrit/$p"
done
[ -f "$OTHER/opt/zobrit/lib/zobrit/assets.res" ] || fail "/opt/zobrit: no lib/zobrit/assets.res"
rm -rf "$OTHER"
[ "$(identify -format %wx%h "$ROOT/share/icons/hicolor/48x48/apps/zobrit.png")" = 48x48 ] || fail "48x48 icon size"

# 2. The validators.
desktop-file-validate "$ROOT/share/applications/zobrit-launcher.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$ROOT/share/metainfo/org.zobrit.zobrit.metainfo.xml" >"$OUT/appstream.out" 2>&1 ||
    fail "appstreamcli: $(cat "$OUT/appstream.out")"

# 3. The game by name from an empty folder: it finds its pack.
cd "$EMPTY"
export PATH="$ROOT/games:$ROOT/bin:$PATH" SDL_AUDIODRIVER=dummy
[ "$(zobrit --version)" = "zobrit $(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")" ] ||
    fail "--version says $(zobrit --version)"
rm -f "$OUT/game.out" "$OUT/game.err"  # the files of an earlier run must not look like this one's
SDL_VIDEODRIVER=dummy zobrit --mute >"$OUT/game.out" 2>"$OUT/game.err" &
GAME_PID=$!
# The pack's path is printed after SDL has started, and from then on SDL
# turns SIGTERM into a close that the loop sees at its first pass.
end=$((SECONDS + 10))
until [ -s "$OUT/game.out" ]; do
    kill -0 "$GAME_PID" 2>/dev/null || fail "the game by name ended before loading its pack"
    [ $SECONDS -gt $end ] && fail "the game by name printed no pack path"
    sleep 0.05
done
kill -TERM "$GAME_PID"
wait_exit "$GAME_PID" 10
[ "$STATUS" = 0 ] || fail "the game by name ended with $STATUS"
[ "$(head -n 1 "$OUT/game.out")" = "$(readlink -f "$ROOT")/share/games/zobrit/assets.res" ] ||
    fail "the game loaded $(head -n 1 "$OUT/game.out")"
grep -q "^quitting...$" "$OUT/game.err" || fail "the game did not play until closed"

# 3b. The map tryer by name: it finds the installed game in /usr/games and
# its pack in /usr/share/games, builds the map's folder, and starts the game
# (here only to print its version) with what it was given.
mkdir -p "$EMPTY/mod"
python3 -c 'import json, sys
m = json.load(open(sys.argv[1]))
for t in m["tilesets"]: t.pop("image", None)
json.dump(m, open(sys.argv[2], "w"))' "$(dirname "$0")/../../assets/levels/caves.tmj" "$EMPTY/mod/cellar.tmj"
TRIED=$(zobrit-try mod/cellar.tmj --version 2>"$OUT/try.err") || fail "zobrit-try: $(tail -n 3 "$OUT/try.err" | tr '\n' ';')"
[ "$TRIED" = "$(zobrit --version)" ] || fail "zobrit-try started something else: $TRIED"

# 4. The launcher by name from the same folder: Enter starts the installed game.
start_x
zobrit-launcher >"$OUT/launcher.out" 2>"$OUT/launcher.err" &
GAME_PID=$!
WIN=$(find_window_of "$GAME_PID" 10) || fail "no launcher window"
focus "$WIN"
key_tap Return
end=$((SECONDS + 10))
while :; do
    GAME_WIN=$(xdotool search --onlyvisible --pid "$GAME_PID" --name '^:3$' 2>/dev/null | head -n 1)
    [ -n "$GAME_WIN" ] && break
    kill -0 "$GAME_PID" 2>/dev/null || fail "the launcher ended without a game window"
    if [ $SECONDS -gt $end ]; then
        # Say what is on the display instead: a box waiting for a click, a
        # window under another name, or nothing at all.
        windows=$(xdotool search --onlyvisible --name '' 2>/dev/null | while read -r w; do
            printf '%s "%s"; ' "$w" "$(xdotool getwindowname "$w" 2>/dev/null)"; done)
        fail "no game window after Enter; visible windows: ${windows:-none}; processes: $(pgrep -a -f 'zobrit' | tr '\n' ';')"
    fi
    sleep 0.1
done
shot "$GAME_WIN" installed-game
focus "$GAME_WIN"
key_tap ctrl+q
wait_exit "$GAME_PID" 10
[ "$STATUS" = 0 ] || fail "the installed game ended with $STATUS"
echo "install: passed"
