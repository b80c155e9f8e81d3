#!/usr/bin/env bash
# The launcher's real window, used as a person would: keys and clicks under
# Xvfb, with a stand-in ./zobrit.exe that records the options it is given.
# Usage: launcher.sh BUILD_DIR OUT_DIR
BUILD=$(cd "$1" && pwd)
OUT=$2
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
. "$(dirname "$0")/lib.sh"
STDERR_FILES=("$OUT/launcher.err")
start_x

WORK=$(mktemp -d)
trap 'stop_x; rm -rf "$WORK"' EXIT
cd "$WORK"
cat >zobrit.exe <<'STANDIN'
#!/bin/sh
shift 0
echo "$*" > args.txt
STANDIN
chmod +x zobrit.exe
cp "$BUILD/assets.res" .  # the game's own pack beside the stand-in: the levels to start at

start_launcher() {
    rm -f args.txt
    "$BUILD/zobrit-launcher" >"$OUT/launcher.out" 2>"$OUT/launcher.err" &
    GAME_PID=$!
    WIN=$(find_window_of "$GAME_PID" 10) || fail "no launcher window"
    focus "$WIN"
}

# 1. Enter starts the game with the defaults.
start_launcher
shot "$WIN" launcher
[ "$(window_size "$WIN")" = "300x295" ] || fail "window is $(window_size "$WIN")"
key_tap Return
wait_exit "$GAME_PID" 10
[ "$STATUS" = 0 ] || fail "stand-in did not end well (status $STATUS)"
[ "$(cat args.txt)" = "--scale=0 --maximize=false --border=true --resizable=true" ] || fail "defaults: $(cat args.txt)"

# 2. Fullscreen, no border, scale 3, then "done".
start_launcher
xdotool mousemove --window "$WIN" 30 67 click 1          # fullscreen
xdotool mousemove --window "$WIN" 30 132 click 1         # border
# The list's lines are about 17 pixels high from y 12; the fourth is "x3".
LINE_Y=$((12 + 3 * 17 + 8))
xdotool mousemove --window "$WIN" 200 "$LINE_Y" click 1
sleep 0.2  # only so that the picture kept for people shows the clicks
shot "$WIN" launcher-choices
xdotool mousemove --window "$WIN" 250 232 click 1        # done
wait_exit "$GAME_PID" 10
[ "$STATUS" = 0 ] || fail "stand-in did not end well (status $STATUS)"
[ "$(cat args.txt)" = "--scale=3 --fullscreen --border=false --resizable=true" ] || fail "choices: $(cat args.txt)"

# 2b. Whole pixels: one more option, the others as they were.
start_launcher
xdotool mousemove --window "$WIN" 30 152 click 1         # whole pixels
xdotool mousemove --window "$WIN" 250 232 click 1        # done
wait_exit "$GAME_PID" 10
[ "$(cat args.txt)" = "--scale=0 --maximize=false --border=true --resizable=true --integer" ] ||
    fail "whole pixels: $(cat args.txt)"

# 2c. A mod chosen with the labelled browse button goes to the game; the
# clear button takes it away again.
: >"mine.res"
for clear in no yes; do
    start_launcher
    xdotool mousemove --window "$WIN" 210 182 click 1    # browse
    CHOOSER=$(find_window_named "^mods$" 10) || fail "no file chooser"
    focus "$CHOOSER"
    xdotool type --delay 20 "mine.res"                   # the chooser opens in the current folder
    key_tap Return
    sleep 0.3
    focus "$WIN"
    [ "$clear" = yes ] && xdotool mousemove --window "$WIN" 268 182 click 1
    shot "$WIN" "launcher-mod-clear-$clear"
    xdotool mousemove --window "$WIN" 250 232 click 1    # done
    wait_exit "$GAME_PID" 10
    if [ "$clear" = yes ]; then
        [ "$(cat args.txt)" = "--scale=0 --maximize=false --border=true --resizable=true" ] || fail "cleared: $(cat args.txt)"
    else
        [ "$(cat args.txt)" = "--scale=0 --maximize=false --border=true --resizable=true $WORK/mine.res" ] ||
            fail "chosen: $(cat args.txt)"
    fi
done

# 2d. The keys field: "set", then a key for each action in turn (a key
# pressed twice counts once); Enter is a key while it asks, then "done".
start_launcher
xdotool mousemove --window "$WIN" 210 207 click 1        # set
for k in a d d w s space Control_L; do key_tap "$k"; done
sleep 0.2
shot "$WIN" launcher-keys
xdotool mousemove --window "$WIN" 250 232 click 1        # done
wait_exit "$GAME_PID" 10
[ "$(cat args.txt)" = "--scale=0 --maximize=false --border=true --resizable=true --keys=left:A,right:D,up:W,down:S,jump:Space,attack:Left Ctrl" ] ||
    fail "keys: $(cat args.txt)"

# 2e. "start at": the levels of the game's pack; the one after the first
# level is caves (the pack's order).
start_launcher
xdotool mousemove --window "$WIN" 130 232 click 1        # start at
sleep 0.3
key_tap Down
key_tap Return
sleep 0.2
shot "$WIN" launcher-start-at
xdotool mousemove --window "$WIN" 250 232 click 1        # done
wait_exit "$GAME_PID" 10
[ "$(cat args.txt)" = "--scale=0 --maximize=false --border=true --resizable=true --level=caves" ] ||
    fail "start at: $(cat args.txt)"

# 2f. The volumes: music pulled to the right end, effects to the left.
start_launcher
# Each knob (at 80) dragged to an end.
drag_knob() {
    xdotool mousemove --window "$WIN" 245 "$1" mousedown 1
    sleep 0.1
    xdotool mousemove --window "$WIN" "$2" "$1"
    sleep 0.1
    xdotool mouseup 1
    sleep 0.3
}
drag_knob 257 299   # music
drag_knob 282 60    # effects
sleep 0.2
shot "$WIN" launcher-volumes
xdotool mousemove --window "$WIN" 250 232 click 1        # done
wait_exit "$GAME_PID" 10
[ "$(cat args.txt)" = "--scale=0 --maximize=false --border=true --resizable=true --music-volume=100 --effects-volume=0" ] ||
    fail "volumes: $(cat args.txt)"

# 3. Closing the window starts nothing.
start_launcher
"$BUILD/tests/xclose" "$WIN"
wait_exit "$GAME_PID" 10
[ "$STATUS" = 0 ] || fail "close did not end with status 0 (status $STATUS)"
[ ! -e args.txt ] || fail "the stand-in ran after a close"

# 4. With no zobrit.exe here nor beside the launcher, it says so and fails.
rm zobrit.exe
mkdir alone
cp "$BUILD/zobrit-launcher" alone/
rm -f args.txt
alone/zobrit-launcher >"$OUT/launcher.out" 2>"$OUT/launcher.err" &
GAME_PID=$!
WIN=$(find_window_of "$GAME_PID" 10) || fail "no launcher window"
focus "$WIN"
key_tap Return
wait_exit "$GAME_PID" 10
[ "$STATUS" = 1 ] || fail "missing game did not end with status 1 (status $STATUS)"
grep -qx "./zobrit.exe: No such file or directory" "$OUT/launcher.err" || fail "stderr: $(cat "$OUT/launcher.err")"
echo "launcher: all cases passed"
