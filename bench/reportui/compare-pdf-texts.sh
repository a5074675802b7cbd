#!/usr/bin/env bash
# Exports a report with the renderer's text cache off and on (bench_textcache), then
# compares the text of every page of the two PDFs (pdftotext, in layout mode and in raw
# mode) and checks both files with qpdf. Prints one line per template; exits non-zero on
# the first difference. The export "off" lays every text out anew through QTextLayout,
# as the renderer did before it kept texts or laid any out directly. With AGAINST set to
# another build's bench_textcache (an earlier commit's, say), that build's export is
# compared with this one's as well; an older build knows only the postal codes, so it is
# left out for rows given as N:distinct or N:repeated (see bench_textcache.cpp).
#
#   [AGAINST=.../bench_textcache] bench/reportui/compare-pdf-texts.sh [rows[:data] [template ...]]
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

against=${AGAINST:-}
if [[ $rows == *:* && $rows != *:postal ]]; then
    against=
fi
[[ -z $against || -x $against ]] || { echo "compare-pdf-texts: $against cannot be run" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for template in "${templates[@]}"; do
    "$bench" "$rows" "$template" "$work" export-both >/dev/null 2>&1
    pdfs=("$work/uncached.pdf" "$work/cached.pdf")
    if [[ -n $against ]]; then
        mkdir -p "$work/against"
        "$against" "$rows" "$template" "$work/against" export-both >/dev/null 2>&1
        pdfs+=("$work/against/cached.pdf")
    fi
    for mode in -layout -raw; do
        pdftotext "$mode" "${pdfs[0]}" "$work/first.txt"
        pages=$(tr -cd '\f' <"$work/first.txt" | wc -c)
        for pdf in "${pdfs[@]:1}"; do
            pdftotext "$mode" "$pdf" "$work/other.txt"
            if ! cmp -s "$work/first.txt" "$work/other.txt"; then
                echo "$(basename "$template"), $rows rows: the page texts of $pdf differ ($mode)" >&2
                exit 1
            fi
        done
    done
    for pdf in "${pdfs[@]}"; do
        qpdf --check "$pdf" >/dev/null
    done
    # Beyond the text: the files themselves, uncompressed, but for what every export has
    # of its own: the date, the ID, and the order of its fonts' objects with the tags of
    # their subsets (Qt writes the fonts in the order of a hash seeded anew in every
    # process), which qpdf's numbering in traversal order and the tags' removal undo.
    same="the files are the same byte for byte but for their date, ID and font tags"
    normalised() {
        qpdf --qdf --object-streams=disable "$1" - \
            | grep -av -e '^  /ID \[' -e '^  /CreationDate (' -e '^%% Original object ID' \
            | sed -e 's|/[A-Z]\{6\}+|/+|g'
    }
    normalised "${pdfs[0]}" >"$work/first.qdf"
    for pdf in "${pdfs[@]:1}"; do
        normalised "$pdf" >"$work/other.qdf"
        cmp -s "$work/first.qdf" "$work/other.qdf" || same="the files differ beyond their date, ID and font tags"
    done
    echo "$(basename "$template"), $rows rows: $pages pages, every page's text the same with the cache and direct layout off and on${against:+ and in the export of $against}; $same; qpdf --check passes on all"
done
