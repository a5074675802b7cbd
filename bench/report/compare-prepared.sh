#!/usr/bin/env bash
# Prepares templates over databases with this build and with another source tree's
# release build (its libraries and headers), saves each prepared report as a .frp, and
# compares the files byte for byte: a change to preparation that must not change what
# it prepares shows here. Prints one line per template and database; exits non-zero
# when any pair differs.
#
#   bench/report/compare-prepared.sh OTHER_SOURCE_TREE [template ...]
#       OTHER_SOURCE_TREE holds build-release/ (e.g. a checkout of the commit before)
#       default templates: the two examples, grouped.lrf and the unit tests' valid templates
#       databases: example/db and a generated one of 5,000 rows (codes 100-999 repeating,
#       an amount column for the templates that total one)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
other=${1:?usage: compare-prepared.sh OTHER_SOURCE_TREE [template ...]}
other=$(cd "$other" && pwd)
shift
templates=("$@")
if [[ ${#templates[@]} -eq 0 ]]; then
    templates=("$repo/example/reikningur.lrf" "$repo/example/postnumer-svaedi.lrf" "$repo/bench/report/grouped.lrf"
               "$repo"/tests/unit/report/templates/valid/*.lrf)
fi
mine=$repo/build-release/bench/report/save_prepared
[[ -x $mine ]] || { echo "compare-prepared: build save_prepared with the release preset first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The same tool built against the other tree: its own headers and static libraries.
lib=$other/build-release/src
g++ -std=c++20 -O1 -fPIC -I"$other/src" $(pkg-config --cflags Qt6Gui) -o "$work/save_prepared_other" \
    "$repo/bench/report/save_prepared.cpp" \
    "$lib/app/libtolvik_invoiceview.a" "$lib/data/libtolvik_data.a" "$lib/report/libtolvik_report.a" \
    "$lib/base/libtolvik_base.a" $(pkg-config --libs Qt6Gui) -ldl

"$repo/scripts/make-example-db" "$work"
mv "$work/db" "$work/example.db"
sqlite3 "$work/generated.db" "CREATE TABLE postalcode (pcode VARCHAR, name VARCHAR, amount REAL);
    INSERT INTO postalcode WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n LIMIT 5000)
    SELECT 100 + i % 900, 'Þórshöfn á Langanesi ' || i, (i % 97) * 1.25 FROM n;"

differ=0
for db in "$work/example.db" "$work/generated.db"; do
    for template in "${templates[@]}"; do
        name="$(basename "$template" .lrf) over $(basename "$db")"
        rc_mine=0 rc_other=0
        (cd "$(dirname "$template")" && "$mine" "$db" "$template" "$work/mine.frp") >/dev/null 2>&1 || rc_mine=$?
        (cd "$(dirname "$template")" && "$work/save_prepared_other" "$db" "$template" "$work/other.frp") >/dev/null 2>&1 || rc_other=$?
        if [[ $rc_mine -ne 0 || $rc_other -ne 0 ]]; then
            if [[ $rc_mine -eq $rc_other ]]; then
                echo "$name: not prepared by either (exit $rc_mine)"
            else
                echo "$name: DIFFERENT outcome (exit $rc_mine here, $rc_other there)"
                differ=1
            fi
            continue
        fi
        if cmp -s "$work/mine.frp" "$work/other.frp"; then
            echo "$name: identical ($(stat -c %s "$work/mine.frp") bytes)"
        else
            # A file that differs from one run to the next of the same build (a picture's
            # encoding) cannot be compared this way.
            (cd "$(dirname "$template")" && "$mine" "$db" "$template" "$work/again.frp") >/dev/null 2>&1 || true
            if ! cmp -s "$work/mine.frp" "$work/again.frp"; then
                echo "$name: differs from run to run of the same build, not compared"
            else
                echo "$name: DIFFERENT"
                differ=1
            fi
        fi
        rm -f "$work/mine.frp" "$work/other.frp"
    done
done
exit $differ
