#!/usr/bin/env bash
# Exports a report with the renderer's text cache off and on (bench_textcache), then
# compares the text of every page of the two PDFs (pdftotext, in layout mode and in raw
# mode) and checks both files with qpdf. Prints one line per template; exits non-zero on
# the first difference.
#
#   bench/reportui/compare-pdf-texts.sh [rows [template ...]]
#       (default 100000 rows, the example and the grouped template)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
bench=$repo/build-release/bench/reportui/bench_textcache
rows=${1:-100000}
shift || true
templates=("$@")
if [[ ${#templates[@]} -eq 0 ]]; then
    templates=("$repo/example/reikningur.lrf" "$repo/bench/report/grouped.lrf")
fi
for tool in pdftotext qpdf; do
    command -v "$tool" >/dev/null || { echo "compare-pdf-texts: $tool is needed" >&2; exit 1; }
done
[[ -x $bench ]] || { echo "compare-pdf-texts: build bench_textcache with the release preset first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for template in "${templates[@]}"; do
    "$bench" "$rows" "$template" "$work" export-both >/dev/null 2>&1
    for mode in -layout -raw; do
        pdftotext "$mode" "$work/uncached.pdf" "$work/uncached.txt"
        pdftotext "$mode" "$work/cached.pdf" "$work/cached.txt"
        pages=$(tr -cd '\f' <"$work/uncached.txt" | wc -c)
        if ! cmp -s "$work/uncached.txt" "$work/cached.txt"; then
            echo "$(basename "$template"), $rows rows: the page texts differ ($mode)" >&2
            exit 1
        fi
    done
    qpdf --check "$work/uncached.pdf" >/dev/null
    qpdf --check "$work/cached.pdf" >/dev/null
    echo "$(basename "$template"), $rows rows: $pages pages, every page's text the same with the cache off and on; qpdf --check passes on both"
done
