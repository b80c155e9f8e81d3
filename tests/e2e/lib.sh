# Helpers for the tests that drive the real programs in a real X window: a
# private Xvfb per test, window lookup, keys and screenshots. Source it; set
# OUT to the folder for screenshots.
set -u
E2E_ARGS=("$@")  # the sourcing script's own arguments, for a retry
export SDL_AUDIODRIVER=dummy  # sound mixes into nothing, on any machine

# Files whose contents a failure shows (the programs' stderr), set by the test.
STDERR_FILES=()

# Prints the reason and every program's stderr. When the X server died
# under the test, the whole test runs once more on a fresh display.
fail() {
    echo "FAIL: $*" >&2
    local f
    for f in "${STDERR_FILES[@]}"; do
        [ -s "$f" ] && { echo "--- $f:" >&2; cat "$f" >&2; }
    done
    if [ -n "${XVFB_PID:-}" ] && ! kill -0 "$XVFB_PID" 2>/dev/null && [ -z "${E2E_RETRIED:-}" ]; then
        echo "info: the X server died; running the test once more on a fresh display" >&2
        stop_x
        trap - EXIT
        E2E_RETRIED=1 exec bash "$0" "${E2E_ARGS[@]}"
    fi
    exit 1
}

# Starts a fresh Xvfb on a free display number, waits until a client can
# connect to it, and exports DISPLAY.
start_x() {
    local fifo
    fifo=$(mktemp -u)
    mkfifo "$fifo"
    # -noreset: a server that resets when its last client leaves refuses the
    # next one for a moment.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
    XVFB_PID=$!
    local number
    read -r -t 10 number <"$fifo" || fail "Xvfb did not start"
    rm -f "$fifo"
    export DISPLAY=":$number"
    trap stop_x EXIT
    local end=$((SECONDS + 10))
    until xdpyinfo >/dev/null 2>&1; do
        [ $SECONDS -gt $end ] && fail "Xvfb on $DISPLAY accepts no connection"
        sleep 0.1
    done
}

stop_x() {
    [ -n "${GAME_PID:-}" ] && kill "$GAME_PID" 2>/dev/null
    [ -n "${XVFB_PID:-}" ] || return 0  # failed before its X server started
    kill "$XVFB_PID" 2>/dev/null
    wait "$XVFB_PID" 2>/dev/null || true
}

# Prints the id of the first visible window that `xdotool search
# --onlyvisible` finds with the given criteria, waiting up to $1 seconds.
wait_for_window() {
    local limit=$1 id
    shift
    local end=$((SECONDS + limit))
    while [ $SECONDS -le $end ]; do
        id=$(xdotool search --onlyvisible "$@" 2>/dev/null | head -n 1)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}

# The first visible window of process $1, or the first whose title matches
# the pattern $1, waiting up to $2 seconds (default 10).
find_window_of() { wait_for_window "${2:-10}" --pid "$1"; }
find_window_named() { wait_for_window "${2:-10}" --name "$1"; }

window_size() { xdotool getwindowgeometry "$1" | awk '/Geometry/ {print $2}'; }

shot() { import -window "$1" "$OUT/$2.png" 2>/dev/null || fail "screenshot $2"; }

# Real key events through the XTEST extension, to the focused window: focus
# waits until the server says the window has it (X delivers the focus
# before any key sent after it).
focus() {
    xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"
    local end=$((SECONDS + 5))
    until [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; do
        [ $SECONDS -gt $end ] && fail "window $1 never got the focus"
        sleep 0.05
    done
}
key_tap() { xdotool key "$1"; }

# Waits up to $2 seconds for a child process to end and sets STATUS to its
# exit status, or to "timeout" after killing it. (Not in a subshell: only
# the parent can wait for it.)
wait_exit() {
    local pid=$1 limit=${2:-10}
    local end=$((SECONDS + limit))
    while kill -0 "$pid" 2>/dev/null; do
        if [ $SECONDS -gt $end ]; then
            kill "$pid"
            wait "$pid" 2>/dev/null
            STATUS=timeout
            return
        fi
        sleep 0.05
    done
    wait "$pid"
    STATUS=$?
}
