#!/usr/bin/env bash
# compare-platforms.sh LINUX_TEXT WINDOWS_TEXT: the example's report as the Linux build and
# the Windows build export it (the pdftotext -layout of each PDF, which e2e_report leaves in
# its build's e2e-artifacts/report.txt) has the same pages, with the same lines on each
# page in the same order. Spacing is left aside: the two platforms' PDFs may place words
# a hair apart, and pdftotext pads columns accordingly.
set -uo pipefail
linux=$1 windows=$2
for file in "$linux" "$windows"; do
    [ -s "$file" ] || { echo "FAIL: no exported text at $file (run e2e_report in both builds)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Writes each page of a text as PREFIX-N, its lines with their spacing made single spaces
# and empty lines left out; prints the number of pages.
split_pages() {
    awk -v prefix="$2" '
        BEGIN { page = 1 }
        {
            n = split($0, parts, "\f")
            for (i = 1; i <= n; i++) {
                if (i > 1) page++
                line = parts[i]
                gsub(/[ \t]+/, " ", line); sub(/^ /, "", line); sub(/ $/, "", line)
                if (line != "") print line > (prefix "-" page)
            }
        }
        END { print page }' "$1"
}
linux_pages=$(split_pages "$linux" "$work/linux")
windows_pages=$(split_pages "$windows" "$work/windows")
status=0
for page in $(seq "$(( linux_pages > windows_pages ? linux_pages : windows_pages ))"); do
    touch "$work/linux-$page" "$work/windows-$page"
    lines=$(wc -l <"$work/linux-$page")
    [ "$lines" -eq 0 ] && [ ! -s "$work/windows-$page" ] && continue
    if diff -u --label "Linux, page $page" --label "Windows, page $page" \
            "$work/linux-$page" "$work/windows-$page"; then
        echo "page $page: the same $lines lines ($(head -c 60 "$work/linux-$page" | head -n 1) …)"
    else
        status=1
    fi
done
[ "$status" -eq 0 ] && echo "PASS" || echo "FAIL: the platforms' exported pages differ" >&2
exit $status
