#!/usr/bin/env bash
# What Export PDF of a large report costs as the user meets it: the real program on a
# virtual display, the example's postal codes repeated to ROWS rows (1,000,000 by
# default), the report prepared, then Export PDF from the file dialog's Enter until the
# file is complete (pdfinfo reads it). Prints the seconds, and the pages.
#
#   bench/reportui/time-export.sh PROGRAM [ROWS]
#
# Run it for two builds in turn (the release build of each), on a machine at rest.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
program=$(realpath "$1")
rows=${2:-1000000}
source "$root/tests/e2e/lib.sh" "$program" "$root" "$root/build"
e2e_start_display
e2e_workdir
repeats=$(( (rows + 194) / 195 ))
sqlite3 db "create table many as select * from postalcode; delete from postalcode;
            with recursive n(i) as (select 1 union all select i + 1 from n where i < $repeats)
            insert into postalcode select many.pcode, many.name from many, n limit $rows;"
preview_title="Preview - Skyndi reikningur"
e2e_start_app "$program"
sign_in_and_open_invoice_view
click_button "$view" uskodareikning Button2
wait_window "$preview_title" 300 >/dev/null
wait_active "$preview_title"
xdotool key ctrl+e
wait_window "Export PDF" >/dev/null
wait_active "Export PDF"
type_into_field "$E2E_WORKDIR/long.pdf"
start=$(date +%s.%N)
xdotool key Return
for _ in $(seq 6000); do
    pdfinfo "$E2E_WORKDIR/long.pdf" >/dev/null 2>&1 && break
    sleep 0.05
done
end=$(date +%s.%N)
pages=$(pdfinfo "$E2E_WORKDIR/long.pdf" | sed -n 's/^Pages: *//p')
echo "export of $rows rows ($pages pages): $(echo "$end - $start" | bc) s"
