#!/usr/bin/env bash
# The Windows installer as a user meets it, under Wine in a prefix of its own: it installs
# silently, the Start-menu shortcut starts the installed program in the folder that holds
# the example data and "Innskrá" shows, a sqlite3.dll put in that folder is not loaded, and
# the uninstaller takes away every file it put there, the shortcut and its registry entry. The installed program finds every DLL and
# plugin in its own folder: nothing of the build's is on Wine's search path here.
set -uo pipefail
source "$(dirname "$0")/lib.sh" "$@"

setup=$(ls "$build"/TolvikVerovidevi-*-setup.exe 2>/dev/null | head -n 1)
zip=$(ls "$build"/TolvikVerovidevi-*-win64.zip 2>/dev/null | head -n 1)
[ -f "$setup" ] && [ -f "$zip" ] || fail "no installer or zip in $build: build the windows_packages target"

e2e_start_display
E2E_WORKDIR=$(mktemp -d)
export TOLVIK_WINEPREFIX="$E2E_WORKDIR/prefix"
source "$source_root/tests/windows/wine-env.sh" "$TOLVIK_WINEPREFIX" ""
instdir="$WINEPREFIX/drive_c/Program Files/Tolvik Verovidevi"
shortcut='C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Tolvik Verovidevi.lnk'
shortcut_file="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Tolvik Verovidevi.lnk"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\TolvikVerovidevi'

echo "--- the setup installs silently: the zip's files, the uninstaller, the shortcut"
wine_captured "$setup" /S || fail "the setup failed"
wineserver -w
# The zip holds the same files under one folder; every one of them is installed.
expected=$(unzip -Z1 "$zip" | grep -v '/$' | sed 's|^[^/]*/||' | LC_ALL=C sort)
installed=$(cd "$instdir" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
expect_eq "$installed" "$(printf '%s\nuninstall.exe' "$expected" | LC_ALL=C sort)" "installed files"
[ -f "$shortcut_file" ] || fail "no Start-menu shortcut"
wine_captured reg query "$uninstall_key" /v DisplayName >/dev/null 2>&1 || fail "no entry in Apps & features"
echo "DLLs shipped: $(cd "$instdir" && find . -name '*.dll' | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')"

echo "--- the shortcut starts the installed program where the example data is"
wine_captured start /wait "$shortcut" &
E2E_APP_PID=$!
wait_window "Innskrá" 30 >/dev/null
sleep 0.5
screenshot installed-program-windows
wmctrl -c "Innskrá"
wait_exit 20
expect_eq "$E2E_STATUS" 0 "exit status of the installed program"
wineserver -w

echo "--- a sqlite3.dll in the working folder is never loaded: without its own, the program says so"
mv "$instdir/sqlite3.dll" "$E2E_WORKDIR/sqlite3.dll"
cp "$E2E_WORKDIR/sqlite3.dll" "$instdir/example/sqlite3.dll"
# Started directly in that folder, not through the shortcut, for its exit status: Wine's
# start command does not pass it on.
(cd "$instdir/example" && wine_captured ../TolvikUppkast.exe) &
E2E_APP_PID=$!
wait_window "TolvikUppkast" 30 >/dev/null
expect_eq "$(visible_windows)" "TolvikUppkast" "windows visible without the engine"
sleep 0.5
screenshot engine-missing-windows
xdotool key Return
wait_exit 20
expect_eq "$E2E_STATUS" 217 "exit status after OK"
wineserver -w
rm "$instdir/example/sqlite3.dll"
mv "$E2E_WORKDIR/sqlite3.dll" "$instdir/sqlite3.dll"

echo "--- the uninstaller takes away all it installed"
wine_captured "$instdir/uninstall.exe" /S || fail "the uninstaller failed"
# It runs from a copy of itself in the temporary folder, so that it can delete itself.
wineserver -w
[ -e "$instdir" ] && fail "left behind: $(cd "$instdir" && find . | tr '\n' ' ')"
[ -e "$shortcut_file" ] && fail "the shortcut is still there"
wine_captured reg query "$uninstall_key" >/dev/null 2>&1 && fail "the uninstall entry is still there"
echo "PASS"
