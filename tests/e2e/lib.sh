# Helpers for end-to-end tests: the real program on a virtual X display (Xvfb) under a
# real window manager (openbox), driven with xdotool and wmctrl as a person would.
# Source it, then call e2e_start_display. Everything started is stopped on exit.
#
# A test script is run as SCRIPT PROGRAM SOURCE_ROOT BUILD_DIR and sources this file with
# those arguments: they become $program, $source_root and $build.
program=${1:-}
source_root=${2:-}
build=${3:-}

E2E_ARTIFACTS="${E2E_ARTIFACTS:-$(pwd)/e2e-artifacts}"

# The Windows build's program is a .exe, run under Wine through the build's wine-run
# (tests/windows/wine-run.in), with a Wine prefix of the build's own. Its boxes are titled
# after the file's name without the extension, as the Linux program's are.
e2e_windows() { [[ $program == *.exe ]]; }
e2e_wineprefix() { echo "${TOLVIK_WINEPREFIX:-$build/wineprefix}"; }
program_title=$(basename "${program:-}")
program_title=${program_title%.exe}
E2E_APP_PID=""

fail() {
    echo "FAIL: $*" >&2
    [ -n "${DISPLAY:-}" ] && screenshot "failure-$(date +%s%N)" 2>/dev/null
    exit 1
}

# The virtual display and the stopping of everything started is shared with scripts/run.
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/display.sh"

_e2e_stop_program() {
    [ -n "$E2E_APP_PID" ] && kill "$E2E_APP_PID" 2>/dev/null
    # Wine's server and desktop process outlive the program; they are tied to this test's
    # display, so they go with it.
    e2e_windows && WINEPREFIX=$(e2e_wineprefix) wineserver -k 2>/dev/null
    return 0
}
display_before_stop _e2e_stop_program
display_on_exit '[ -n "${E2E_WORKDIR:-}" ] && rm -rf "$E2E_WORKDIR"'

# Runs a command (one string, for eval) when the test ends, after every process it started
# is stopped.
e2e_on_exit() {
    display_on_exit "$1"
}

# Remembers a process the test started in the background, to be stopped when it ends.
e2e_track_pid() {
    display_track_pid "$1"
}

# Starts Xvfb on a free display with openbox on it; exports DISPLAY.
e2e_start_display() {
    mkdir -p "$E2E_ARTIFACTS"
    export QT_QPA_PLATFORM=xcb
    # A Wine server left from another display would put the program's windows there.
    e2e_windows && WINEPREFIX=$(e2e_wineprefix) wineserver -k 2>/dev/null
    display_start || fail "no virtual display with a window manager could be started"
}

# Starts the program (a path) in the current directory.
e2e_start_app() {
    if [[ $1 == *.exe ]]; then
        "$build/wine-run" "$1" &
    else
        "$1" &
    fi
    E2E_APP_PID=$!
}

# A path as the program sees it: under Wine, drive Z: is the root of the Unix tree.
native_path() {
    if e2e_windows; then
        echo "Z:${1//\//\\}"
    else
        echo "$1"
    fi
}

# The sqlite3 shell as another process of the program's own platform, so that it meets
# the program's file locks as another program there would.
e2e_sqlite3() {
    if e2e_windows; then
        "$build/wine-run" sqlite3.exe "$@"
    else
        sqlite3 "$@"
    fi
}

# The titles of the visible top-level windows, one per line, sorted.
visible_windows() {
    wmctrl -l | awk '{ $1=""; $2=""; $3=""; sub(/^ +/, ""); print }' | sort
}

# Waits until a visible window with exactly this title exists; prints its id.
wait_window() {
    display_wait_window "$1" "${2:-10}" \
        || fail "no window \"$1\" within ${2:-10}s (visible: $(visible_windows | tr '\n' '|'))"
}

# Waits until no visible window has this title.
wait_window_gone() {
    local title=$1 timeout=${2:-10} i
    for i in $(seq $((timeout * 10))); do
        xdotool search --onlyvisible --name "^${title}\$" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    fail "window \"$title\" still there after ${timeout}s"
}

# The title of the window that has the keyboard focus.
active_window_title() {
    xdotool getactivewindow getwindowname 2>/dev/null
}

# Waits until the window with this title has the focus.
wait_active() {
    local title=$1 timeout=${2:-10} i
    for i in $(seq $((timeout * 10))); do
        [ "$(active_window_title)" = "$title" ] && return 0
        sleep 0.1
    done
    fail "\"$title\" is not the active window (active: \"$(active_window_title)\")"
}

# Clicks at a point of a window's client area (x y relative to its top-left corner).
click_in() {
    local id=$1 x=$2 y=$3
    xdotool mousemove --window "$id" "$x" "$y" click 1
}

# Saves a screenshot of the whole screen as $E2E_ARTIFACTS/NAME.png.
screenshot() {
    import -window root "$E2E_ARTIFACTS/$1.png"
}

# Waits for the program to end and sets E2E_STATUS to its exit status. Fails after the
# timeout. (Not to be called in a subshell: only this shell can wait for its child.)
wait_exit() {
    local timeout=${1:-10} i
    for i in $(seq $((timeout * 10))); do
        if ! kill -0 "$E2E_APP_PID" 2>/dev/null; then
            E2E_STATUS=0
            wait "$E2E_APP_PID" || E2E_STATUS=$?
            E2E_APP_PID=""
            return 0
        fi
        sleep 0.1
    done
    fail "the program did not end within ${timeout}s"
}

expect_eq() {
    [ "$1" = "$2" ] || fail "$3: expected \"$2\", got \"$1\""
}

# Makes a scratch working directory holding the example database and template, as the
# program expects them beside it; cds into it.
e2e_workdir() {
    E2E_WORKDIR=$(mktemp -d)
    if [ -x "$source_root/scripts/make-example-db" ]; then
        "$source_root/scripts/make-example-db" "$E2E_WORKDIR" >/dev/null
    fi
    [ -f "$source_root/example/reikningur.lrf" ] && cp "$source_root/example/reikningur.lrf" "$E2E_WORKDIR/"
    cd "$E2E_WORKDIR"
}

# Types the kennitala $1 into the sign-in window and presses "Opna".
sign_in_as() {
    wait_window "Innskrá" 20 >/dev/null
    wait_active "Innskrá"
    # No click first: the focus must already be in the kennitala field.
    xdotool type --delay 40 "$1"
    xdotool key Tab Return
}

# Signs in with 1234567890; sets $main to the main window's id once it has the focus.
sign_in() {
    sign_in_as "1234567890"
    main=$(wait_window "Tolvik Verovidevi")
    wait_active "Tolvik Verovidevi"
}

# Signs in and opens the invoice view window from the main window; sets $main and $view
# to their window ids.
sign_in_and_open_invoice_view() {
    sign_in
    click_button "$main" utolvikmain btnReport
    view=$(wait_window "Skoða reikning")
    wait_active "Skoða reikning"
}

# Polls a condition (one string, for eval) until it holds; fails after the timeout with
# what was awaited. Every step of a test waits for something a person could see, never for
# a fixed time, so that a busy machine makes it slower, not wrong.
wait_until() {
    local what=$1 condition=$2 timeout=${3:-10} i
    for i in $(seq $((timeout * 10))); do
        eval "$condition" && return 0
        sleep 0.1
    done
    fail "$what: not so within ${timeout}s"
}

# Waits until the program has finished writing a file: it is there and not empty, its
# size held between two looks a fifth of a second apart, and the check (a command given
# the path, such as pdfinfo; none by default) reads it. Nothing the program shows marks
# the end of a write (it writes after its file dialog has closed), so the file is watched.
wait_file_written() {
    local file=$1 check=${2:-true} timeout=${3:-30} i size last=""
    for i in $(seq $((timeout * 5))); do
        size=$(stat -c %s "$file" 2>/dev/null || true)
        if [ -n "$size" ] && [ "$size" != 0 ] && [ "$size" = "$last" ] \
            && $check "$file" >/dev/null 2>&1; then
            return 0
        fi
        last=$size
        sleep 0.2
    done
    fail "$file was not written completely within ${timeout}s (size: ${size:-none})"
}

# Waits for a box with this title and for it to hold the keyboard focus, so that the key
# pressed next reaches it: under load a window is mapped a moment before it is focused.
wait_box() {
    wait_window "$1" "${2:-10}" >/dev/null
    activate_window "$1"
}

# Gives the window with this title the focus, as a person would by clicking it, and waits
# until it has it; asks again while it has not (a window closing meanwhile can take the
# activation back).
activate_window() {
    local title=$1
    _give_focus '[ "$(active_window_title)" = "$title" ]' 'wmctrl -a "$title"' "\"$title\"" "${2:-10}"
}

# The same for the window with this id, named $2 in a failure: for a box titled as the
# window it belongs to.
activate_window_id() {
    local id=$1
    _give_focus '[ "$(xdotool getactivewindow 2>/dev/null)" = "$id" ]' 'wmctrl -i -a "$id"' "$2" "${3:-10}"
}

# Asks for the focus (the command $2) until the condition $1 holds, both for eval.
_give_focus() {
    local has=$1 ask=$2 what=$3 timeout=$4
    for _ in $(seq $((timeout * 2))); do
        eval "$ask" 2>/dev/null
        for _ in 1 2 3 4 5; do
            eval "$has" && return 0
            sleep 0.1
        done
    done
    fail "$what could not be given the focus (active: \"$(active_window_title)\")"
}

# The text on the clipboard; nothing when no one holds it.
clipboard_text() {
    timeout 2 xclip -o -selection clipboard 2>/dev/null
}

# Types a text into the field that has the focus, in place of what it held, and reads the
# field back (select all, copy, the clipboard) until it holds exactly that text: on a busy
# machine a completer or a focus that settles late can take keys, and the key that accepts
# must never accept another text than the one meant. Types it again a few times, then fails.
type_into_field() {
    local text=$1 attempt got
    for attempt in 1 2 3 4 5; do
        # Whatever the clipboard held before must not pass for the field's text.
        printf '(nothing copied)' | xclip -i -selection clipboard
        xdotool key ctrl+a
        xdotool type --delay 20 "$text"
        xdotool key ctrl+a ctrl+c
        got=""
        for _ in $(seq 30); do
            got=$(clipboard_text)
            [ "$got" = "$text" ] && return 0
            [ "$got" != "(nothing copied)" ] && [ -n "$got" ] && break
            sleep 0.1
        done
        echo "typed \"$text\", the field holds \"$got\" (attempt $attempt); typing it again" >&2
    done
    fail "the field does not take \"$text\" (it holds \"$got\")"
}

# Types a path into the open file dialog titled $1, checks the dialog holds it, and
# accepts it.
answer_file_dialog() {
    wait_window "$1" >/dev/null
    wait_active "$1"
    type_into_field "$2"
    xdotool key Return
    wait_window_gone "$1"
}

# Clicks the button named $3 (its object name in the form) of window $1, whose form is
# src/app/$2.ui. Where the button is comes from the form itself at the time of the test,
# so a button moved in the form is still found; the windows are laid out as their forms
# say, on Linux and under Wine.
click_button() {
    local id=$1 form="$source_root/src/app/$2.ui" name=$3 geometry
    geometry=$(awk -v name="$name" '
        $0 ~ "<widget class=\"[A-Za-z]*\" name=\"" name "\"" { inside = 1; next }
        inside && /<rect>/ {
            match($0, /<x>[0-9]+<\/x><y>[0-9]+<\/y><width>[0-9]+<\/width><height>[0-9]+<\/height>/)
            rect = substr($0, RSTART, RLENGTH)
            gsub(/<[^>]*>/, " ", rect)
            print rect
            exit
        }' "$form")
    [ -n "$geometry" ] || fail "no button \"$name\" in $form"
    set -- $geometry
    click_in "$id" $(($1 + $3 / 2)) $(($2 + $4 / 2))
}

# Ends the program as a person does from wherever it is: closes the preview (Escape) if it
# is open, the invoice view and the main window; checks it ended with status 0.
close_program() {
    local preview_title=${1:-"Preview - Skyndi reikningur"}
    if xdotool search --onlyvisible --name "^${preview_title}\$" >/dev/null 2>&1; then
        activate_window "$preview_title"
        xdotool key Escape
        wait_window_gone "$preview_title"
    fi
    if xdotool search --onlyvisible --name "^Skoða reikning\$" >/dev/null 2>&1; then
        wmctrl -c "Skoða reikning"
        wait_window_gone "Skoða reikning"
    fi
    wmctrl -c "Tolvik Verovidevi"
    wait_exit 20
    expect_eq "$E2E_STATUS" 0 "exit status"
}

# Copies what is selected in the focused field with Ctrl+C and prints it, waiting until the
# clipboard holds it (not what it held before); returns 1 when nothing came.
copy_selection() {
    local got until=$((SECONDS + 4))
    printf '(nothing copied)' | xclip -i -selection clipboard
    xdotool key ctrl+c
    # Bounded in time, not in tries: under Wine on a busy machine one look at the clipboard
    # can itself take its whole two seconds.
    while [ "$SECONDS" -lt "$until" ]; do
        got=$(clipboard_text)
        if [ -n "$got" ] && [ "$got" != "(nothing copied)" ]; then
            echo "$got"
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# Copies a field of the preview: $1 is the keys that select it (a field reached from the
# page box, which Ctrl+G gives the focus with its text selected). Enter then gives the
# keys back to the pages. Tries again a few times: on a busy machine a shortcut typed as
# the window is still settling can be lost.
_preview_copy() {
    local keys=$1 text
    for _ in 1 2 3; do
        xdotool key $keys
        if text=$(copy_selection); then
            xdotool key Return
            echo "$text"
            return 0
        fi
        xdotool key Return
    done
    fail "nothing could be copied from the preview's toolbar (keys: $keys)"
}

# The page number the preview shows in its page box, read as a person would copy it.
preview_page() {
    _preview_copy "ctrl+g"
}

# The preview's status text (what a find, a save or an export said), copied from it: it
# comes after the page box in the focus order.
preview_status() {
    _preview_copy "ctrl+g Tab ctrl+a"
}

# Waits until the preview's page box shows page $1.
wait_preview_page() {
    local want=$1 timeout=${2:-10} got="" until
    until=$((SECONDS + timeout))
    while [ "$SECONDS" -lt "$until" ]; do
        # A failure inside $(...) ends only that subshell: the test ends with it.
        got=$(preview_page) || exit 1
        [ "$got" = "$want" ] && return 0
        sleep 0.2
    done
    fail "the preview shows page \"$got\", not page $want"
}
