#!/usr/bin/env bash
# The resources compiled into TolvikUppkast.exe, read back from the file with wrestool:
# the icon group MAINICON with six images, largest first (256 px stored as PNG with the
# width and height 0 that mean 256, then 128 to 16 px as 32-bit bitmaps, resource ids 1
# to 6), and the manifest as resource 1 (themed common controls 6.0.0.0, asInvoker, no UI
# access, an identity that names neither the program nor its maker).
set -uo pipefail
exe=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The bytes of a resource as unsigned decimals, one per word.
bytes() { wrestool -x "$@" "$exe" | od -An -tu1 -v | tr -s ' \n' '\n' | sed '/^$/d'; }
u16() { echo $(( ${b[$1]} + 256 * ${b[$1 + 1]} )); }
u32() { echo $(( ${b[$1]} + 256 * ${b[$1 + 1]} + 65536 * ${b[$1 + 2]} + 16777216 * ${b[$1 + 3]} )); }

echo "--- the icon group MAINICON"
mapfile -t b < <(bytes --raw --type=14 --name=MAINICON)
[ ${#b[@]} -gt 6 ] || fail "no icon group MAINICON"
[ "$(u16 2)" -eq 1 ] || fail "MAINICON is not an icon group"
[ "$(u16 4)" -eq 6 ] || fail "MAINICON has $(u16 4) images, not 6"
sizes=(256 128 64 48 32 16)
for i in 0 1 2 3 4 5; do
    e=$((6 + 14 * i))
    size=${sizes[$i]}
    stored=$(( size % 256 ))    # 256 is stored as 0
    [ "${b[$e]}" -eq "$stored" ] && [ "${b[$e + 1]}" -eq "$stored" ] \
        || fail "image $((i + 1)) is ${b[$e]}x${b[$e + 1]}, not $size px"
    [ "$(u16 $((e + 4)))" -eq 1 ] && [ "$(u16 $((e + 6)))" -eq 32 ] \
        || fail "image $((i + 1)) is not 1 plane of 32 bits per pixel"
    id=$(u16 $((e + 12)))
    [ "$id" -eq $((i + 1)) ] || fail "image $((i + 1)) has the resource id $id"
    mapfile -t image < <(wrestool -x --raw --type=3 --name="$id" "$exe" | head -c 40 | od -An -tu1 -v | tr -s ' \n' '\n' | sed '/^$/d')
    if [ "$size" -eq 256 ]; then
        [ "${image[*]:0:4}" = "137 80 78 71" ] || fail "the 256 px image is not a PNG"
    else
        # A BITMAPINFOHEADER: its size 40, then the bit count at offset 14.
        [ "${image[0]}" -eq 40 ] && [ "${image[14]}" -eq 32 ] \
            || fail "the $size px image is not a 32-bit bitmap"
    fi
    echo "$size px: id $id, $( [ "$size" -eq 256 ] && echo PNG || echo 32-bit bitmap)"
done

echo "--- the manifest, resource 1"
wrestool -x --raw --type=24 --name=1 "$exe" > "$work/manifest.xml"
[ -s "$work/manifest.xml" ] || fail "no manifest with id 1"
manifest=$(tr -s ' \n\r\t' ' ' < "$work/manifest.xml")
for needed in 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' \
              'level="asInvoker"' 'uiAccess="false"'; do
    case "$manifest" in *"$needed"*) ;; *) fail "the manifest lacks $needed" ;; esac
done
identity=$(grep -o '<assemblyIdentity[^>]*>' "$work/manifest.xml" | head -n 1)
case "$identity" in *[Tt]olvik*) fail "the manifest's identity names the program: $identity" ;; esac
echo "identity: $identity"
echo "PASS"
