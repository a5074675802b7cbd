#!/usr/bin/env bash
# The Debian package as a user meets it: it installs, the installed program starts from
# the folder its desktop entry names and shows "Innskrá", and removing the package takes
# away everything it installed. Needs root (it installs into this machine); skipped
# otherwise, or when the package is installed already (it belongs to someone else then).
set -uo pipefail
source "$(dirname "$0")/lib.sh" "$@"
package=tolvik-verovidevi

[ "$(id -u)" -eq 0 ] || { echo "SKIP: installing a package needs root"; exit 77; }
if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    echo "SKIP: $package is installed already"; exit 77
fi

# The package installs under the prefix the build was configured with (the presets: /usr).
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")

echo "--- cpack makes the package"
out=$(mktemp -d)
(cd "$build" && cpack -G DEB -B "$out" >/dev/null) || fail "cpack failed"
deb=$(ls "$out"/${package}_*.deb) || fail "no .deb made"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for needed in libsqlite3-0 libqt6gui6 libqt6widgets6 libqt6core6; do
    case "$depends" in *"$needed"*) ;; *) fail "the package does not depend on $needed" ;; esac
done

echo "--- it installs"
e2e_on_exit 'dpkg -r "$package" >/dev/null 2>&1'
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null 2>&1 \
    || dpkg -i "$deb" >/dev/null || fail "the package did not install"
installed=$(dpkg -L "$package" | sort)
for file in "$prefix/bin/TolvikUppkast" "$prefix/share/applications/$package.desktop" \
            "$prefix/share/icons/hicolor/256x256/apps/$package.png" "$prefix/share/$package/example/db" \
            "$prefix/share/$package/example/reikningur.lrf"; do
    [ -f "$file" ] || fail "$file is not installed"
done
desktop=$prefix/share/applications/$package.desktop
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$desktop" || fail "bad desktop entry"; fi
workdir=$(sed -n 's/^Path=//p' "$desktop")
expect_eq "$workdir" "$prefix/share/$package/example" "the desktop entry's working directory"

echo "--- the installed program starts there and shows the sign-in window"
e2e_start_display
cd "$workdir"
e2e_start_app "$prefix/bin/TolvikUppkast"
wait_window "Innskrá" 20 >/dev/null
screenshot installed-program
wmctrl -c "Innskrá"
wait_exit 10
expect_eq "$E2E_STATUS" 0 "exit status of the installed program"
cd /

echo "--- removing it takes away everything it installed"
dpkg -r "$package" >/dev/null || fail "the package did not uninstall"
while read -r path; do
    [ -f "$path" ] && fail "$path is still there after removal"
done <<< "$installed"
echo "PASS"
