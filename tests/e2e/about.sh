#!/usr/bin/env bash
# The About window as a person meets it: Enter right after signing in opens it in front
# of the main window, a click on the link reaches the desktop's opener, "Loka" closes it.
set -uo pipefail
source "$(dirname "$0")/lib.sh" "$@"
e2e_start_display
e2e_workdir

# The desktop's opener, replaced by a script that records what it was given.
opened="$E2E_WORKDIR/opened.txt"
mkdir -p "$E2E_WORKDIR/bin"
for opener in xdg-open browser; do
    printf '#!/bin/sh\nprintf "%%s\\n" "$*" >> "%s"\n' "$opened" > "$E2E_WORKDIR/bin/$opener"
    chmod +x "$E2E_WORKDIR/bin/$opener"
done
export PATH="$E2E_WORKDIR/bin:$PATH" BROWSER="$E2E_WORKDIR/bin/browser"

e2e_start_app "$program"
sign_in
# Where the frame puts a client area relative to the place asked for, measured on the
# main window, which asks for 301, 143.
eval "$(xdotool getwindowgeometry --shell "$main")"
dx=$((X - 301)) dy=$((Y - 143))

echo "--- Enter right after signing in opens the About window, in front"
xdotool key Return
about=$(wait_window "Um Tolvik")
wait_active "Um Tolvik"
sleep 0.3
screenshot about
eval "$(xdotool getwindowgeometry --shell "$about")"
expect_eq "$WIDTH x $HEIGHT" "320 x 240" "About window's client size"
expect_centred() {
    eval "$(xdotool getwindowgeometry --shell "$about")"
    expect_eq "$X,$Y" "$(( (1280 - 320) / 2 + dx )),$(( (1024 - 240) / 2 + dy ))" \
        "About window centred on the screen ($1)"
}
expect_centred "first opening"

echo "--- a click on the link hands the address to the desktop's opener; the window stays"
click_in "$about" 160 160
wait_until "the desktop's opener is called" '[ -s "$opened" ]'
address="https://www.tolvik.example"
# On Windows the program hands the bare host name to the shell's open operation, which
# makes it a web address of its own choosing (http, and Wine's adds the root path) before
# the browser gets it; under Wine the browser is winebrowser, which hands it on to the
# desktop's opener.
e2e_windows && address="http://www.tolvik.example/"
expect_eq "$(cat "$opened" 2>/dev/null)" "$address" "address given to the opener"
expect_eq "$(active_window_title)" "Um Tolvik" "window after the click"

echo "--- Escape leaves it open; Loka closes it and the main window carries on"
xdotool key Escape
sleep 0.3
wait_window "Um Tolvik" >/dev/null
click_in "$about" $((120 + 37)) $((192 + 15))
wait_window_gone "Um Tolvik"
wait_active "Tolvik Verovidevi"
expect_eq "$(visible_windows)" "Tolvik Verovidevi" "windows visible after closing About"

echo "--- every opening centres it again, also after the user dragged it away"
open_about() {
    click_in "$main" $((712 + 37)) $((8 + 15))
    about=$(wait_window "Um Tolvik")
    wait_active "Um Tolvik"
}
close_about() {
    xdotool key Return
    wait_window_gone "Um Tolvik"
    wait_active "Tolvik Verovidevi"
}
# Drags the window by its title bar, as a person would: the window manager moves it.
drag_about() {
    local left top
    left=$(xwininfo -id "$about" | sed -n 's/.*Absolute upper-left X: *//p')
    top=$(xwininfo -id "$about" | sed -n 's/.*Absolute upper-left Y: *//p')
    xdotool mousemove $((left + 60)) $((top - 8)) sleep 0.2 mousedown 1 sleep 0.2 \
        mousemove $((left + 70)) $((top + 2)) sleep 0.2 \
        mousemove $((left - 290)) $((top - 208)) sleep 0.2 mouseup 1
    wait_until "the About window moves when dragged" \
        '[ "$(xwininfo -id "$about" | sed -n "s/.*Absolute upper-left X: *//p")" -lt 300 ]'
}
open_about
expect_centred "second opening"
drag_about
screenshot about-dragged
close_about
open_about
expect_centred "the opening after a drag"
close_about
open_about
expect_centred "the opening after that"
drag_about
close_about
open_about
expect_centred "the opening after a second drag"
close_about

wmctrl -c "Tolvik Verovidevi"
wait_exit 10
expect_eq "$E2E_STATUS" 0 "exit status"
echo "PASS"
