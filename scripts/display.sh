# A virtual X display (Xvfb) with a real window manager (openbox) on it, for the program
# to run on where the machine has no display: used by scripts/run and by the end-to-end
# tests (tests/e2e/lib.sh). Source it; display_start exports DISPLAY. Every process
# started through it is stopped when the shell exits, whatever state it exits in.

_display_pids=()
_display_before_stop=()
_display_on_exit=()

# Remembers a process started in the background, to be stopped on exit.
display_track_pid() {
    _display_pids+=("$1")
}

# Runs a command (one string, for eval) on exit, before the tracked processes are stopped
# (to stop what runs on the display while it is still there).
display_before_stop() {
    _display_before_stop+=("$1")
}

# Runs a command (one string, for eval) on exit, once the tracked processes have stopped.
display_on_exit() {
    _display_on_exit+=("$1")
}

_display_cleanup() {
    # Every step is tried, whatever failed before it: a script run with `set -e` would
    # otherwise stop here at the first kill of a process that has already ended, and
    # leave Xvfb and openbox running.
    set +e
    local command pid
    for command in "${_display_before_stop[@]}"; do eval "$command"; done
    for pid in "${_display_pids[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    for command in "${_display_on_exit[@]}"; do eval "$command"; done
    return 0
}
trap _display_cleanup EXIT

# Starts Xvfb on a free display and openbox on it; exports DISPLAY. A display that does not
# come up (a number taken meanwhile, a window manager that dies at once on a busy machine)
# is given up for the next number, a few times over. Returns 1 when none came up.
display_start() {
    export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
    chmod 700 "$XDG_RUNTIME_DIR"
    local display=$((100 + $$ % 400)) attempt
    for attempt in 1 2 3 4; do
        while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
            display=$((display + 1))
        done
        _display_try "$display" && return 0
        display=$((display + 1))
    done
    return 1
}

_display_try() {
    export DISPLAY=":$1"
    local xvfb wm i
    Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    for i in $(seq 200); do
        kill -0 "$xvfb" 2>/dev/null || return 1
        xdpyinfo >/dev/null 2>&1 && break
        sleep 0.1
    done
    openbox --sm-disable >/dev/null 2>&1 &
    wm=$!
    display_track_pid "$xvfb"
    display_track_pid "$wm"
    # Without a window manager windows get no focus or activation: wait until it answers.
    for i in $(seq 200); do
        wmctrl -m >/dev/null 2>&1 && return 0
        kill -0 "$wm" 2>/dev/null || break
        sleep 0.1
    done
    echo "display $DISPLAY did not come up; trying another" >&2
    kill "$wm" "$xvfb" 2>/dev/null
    return 1
}

# Waits until a visible window with exactly this title exists; prints its id. Returns 1
# after the timeout (seconds).
display_wait_window() {
    local title=$1 timeout=${2:-10} i id
    for i in $(seq $((timeout * 10))); do
        id=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n 1 || true)
        if [ -n "$id" ]; then echo "$id"; return 0; fi
        sleep 0.1
    done
    return 1
}
