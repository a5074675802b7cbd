#!/usr/bin/env bash
# The application shell as a person meets it: the sign-in window alone at start, the
# kennitala check and its message box, the main window, and every way of ending.
set -uo pipefail
source "$(dirname "$0")/lib.sh" "$@"
e2e_start_display
e2e_workdir

echo "--- start-up shows the sign-in window alone; a refused entry gives a message box"
e2e_start_app "$program"
wait_window "Innskrá" 20 >/dev/null
expect_eq "$(visible_windows)" "Innskrá" "windows visible at start"
screenshot signin
sign_in_as "123456789"
wait_box "TolvikUppkast"
screenshot message-box
xdotool key Return
wait_window_gone "TolvikUppkast"
echo "--- a valid kennitala leaves the main window as the only visible window"
# The refused entry is selected in the field again, so typing replaces it; the keys wait
# until the sign-in window has the focus back from the box.
wait_active "Innskrá"
xdotool type --delay 40 "1234567890"
xdotool key Tab Return
main=$(wait_window "Tolvik Verovidevi")
wait_window_gone "Innskrá"
expect_eq "$(visible_windows)" "Tolvik Verovidevi" "windows visible after sign-in"
sleep 0.3
screenshot main-window
echo "--- Hætta ends the program with status 0"
click_in "$main" $((712 + 37)) $((56 + 15))
wait_exit 10
expect_eq "$E2E_STATUS" 0 "exit status after Hætta"

echo "--- the main window's close box ends the program with status 0"
e2e_start_app "$program"
sign_in_as "0000000000"
wait_window "Tolvik Verovidevi" >/dev/null
wmctrl -c "Tolvik Verovidevi"
wait_exit 10
expect_eq "$E2E_STATUS" 0 "exit status after closing the main window"

echo "--- the sign-in window's close box ends the program with status 0"
e2e_start_app "$program"
wait_window "Innskrá" 20 >/dev/null
wmctrl -c "Innskrá"
wait_exit 10
expect_eq "$E2E_STATUS" 0 "exit status after closing the sign-in window"

echo "--- message boxes are titled after the name the program was started by"
if e2e_windows; then
    # The Windows program loads its SQLite engine from its own folder only: it goes along
    # with the copy. Links are not tried: Windows starts a program through a shortcut under
    # the name of the file the shortcut names.
    cp "$(dirname "$program")/sqlite3.dll" "$E2E_WORKDIR/"
    cp "$program" "$E2E_WORKDIR/Reikningar.exe"
    names=(Reikningar.exe)
else
    cp "$program" "$E2E_WORKDIR/Reikningar.bin"
    ln -s "$program" "$E2E_WORKDIR/Reikningakerfi"
    names=(Reikningar.bin Reikningakerfi)
fi
for started in "${names[@]}"; do
    echo "    $started"
    title=${started%.*}
    e2e_start_app "$E2E_WORKDIR/$started"
    sign_in_as "12345678a0"
    wait_box "$title"
    xdotool key Escape
    wait_window_gone "$title"
    wmctrl -c "Innskrá"
    wait_exit 10
    expect_eq "$E2E_STATUS" 0 "exit status of the program started as $started"
done
echo "PASS"
