#!/usr/bin/env bash
# Viewing the invoice report as a person does: "Skoða Reikning", "Skoða skýrslu", the
# maximized preview, paging, zoom, find, saving a prepared report and opening it again,
# exporting a PDF, Escape, "Loka" and "Hætta"; no template, a template naming something
# unknown, and a row that fails to load; then a large report with its progress window.
set -uo pipefail
source "$(dirname "$0")/lib.sh" "$@"
e2e_start_display
e2e_workdir
preview_title="Preview - Skyndi reikningur"

# Waits until the preview has the focus again after a file dialog closed. Under Wine the
# window that opened a native file dialog is not activated again when it closes, as it is
# on Windows: there the test activates it, as a user would by clicking it.
back_to_preview() {
    if e2e_windows; then
        activate_window "$preview_title"
    else
        wait_active "$preview_title"
    fi
}

is_maximized() {
    xprop -id "$1" _NET_WM_STATE | grep -q "_NET_WM_STATE_MAXIMIZED_VERT.*_NET_WM_STATE_MAXIMIZED_HORZ\|_NET_WM_STATE_MAXIMIZED_HORZ.*_NET_WM_STATE_MAXIMIZED_VERT"
}

e2e_start_app "$program"
sign_in_and_open_invoice_view
echo "[${SECONDS}s] --- the invoice view window: its size, centred on the desktop"
eval "$(xdotool getwindowgeometry --shell "$view")"
expect_eq "$WIDTH x $HEIGHT" "579 x 178" "the invoice view's client size"
sleep 0.3
screenshot invoice-view

echo "[${SECONDS}s] --- Skoða skýrslu opens the preview, maximized, with the report's title"
click_in "$view" $((16 + 48)) $((8 + 12))
preview=$(wait_window "$preview_title" 20)
wait_active "$preview_title"
is_maximized "$preview" || fail "the preview is not maximized"
sleep 0.5
screenshot preview-100

echo "[${SECONDS}s] --- paging with the keyboard, and zoom to whole page"
xdotool key Next Next
sleep 0.3
screenshot preview-page-down
click_in "$preview" 50 20
sleep 0.3
xdotool key End Up Return
sleep 0.5
screenshot preview-whole-page
xdotool key End
sleep 0.3
screenshot preview-last-page
xdotool key Home

echo "[${SECONDS}s] --- find: Ctrl+F, a word in Icelandic, without regard to case"
xdotool key ctrl+f
wait_window "Find text" >/dev/null
wait_active "Find text"
if e2e_windows; then
    # Wine reads the keyboard map once, when it starts, so the letters that xdotool maps to
    # spare keys on the fly (í, ö, ð) never reach a Windows program: type an unaccented
    # part of the same name, in capitals, which still shows the search ignoring case.
    xdotool type --delay 40 "SAFJ"
else
    xdotool type --delay 40 "ísafjörður"
fi
sleep 0.3
screenshot find-dialog
xdotool key Return
wait_window_gone "Find text"
sleep 0.5
screenshot find-result
xdotool key F3
sleep 0.3

echo "[${SECONDS}s] --- save as a prepared report (the extension is made .frp), open it again"
answer_file_dialog "Save prepared report" "$(native_path "$E2E_WORKDIR/saved")" &
dialog=$!
xdotool key ctrl+s
wait "$dialog" || exit 1
back_to_preview
wait_file_written "$E2E_WORKDIR/saved.frp"
# The database changes nothing in a prepared report once it is saved.
answer_file_dialog "Open prepared report" "$(native_path "$E2E_WORKDIR/saved.frp")" &
dialog=$!
xdotool key ctrl+o
wait "$dialog" || exit 1
back_to_preview

echo "[${SECONDS}s] --- export PDF: five A4 pages that look like the preview"
answer_file_dialog "Export PDF" "$(native_path "$E2E_WORKDIR/report.pdf")" &
dialog=$!
xdotool key ctrl+e
wait "$dialog" || exit 1
back_to_preview
wait_file_written "$E2E_WORKDIR/report.pdf" pdfinfo
pages=$(pdfinfo "$E2E_WORKDIR/report.pdf" | sed -n 's/^Pages: *//p')
expect_eq "$pages" 5 "pages in the PDF"
pdfinfo "$E2E_WORKDIR/report.pdf" | grep -q "(A4)" || fail "the PDF's pages are not A4"
pdftoppm -r 60 -png "$E2E_WORKDIR/report.pdf" "$E2E_ARTIFACTS/report-pdf"
cp "$E2E_WORKDIR/report.pdf" "$E2E_ARTIFACTS/report.pdf"
pdftotext -layout "$E2E_WORKDIR/report.pdf" "$E2E_ARTIFACTS/report.txt"
grep -Eq "400 +Ísafjörður" "$E2E_ARTIFACTS/report.txt" || fail "the PDF's text lacks the rows"
# Every row of db comes out of the PDF as it is stored, letter for letter: no ligature
# glyph stands for "fi" or "fl" ("Keflavíkurflugvöllur", never "Keﬂavíkurﬂugvöllur").
sqlite3 db "select pcode || ' ' || name from postalcode" | sort > "$E2E_WORKDIR/rows.txt"
sed -E 's/^ +//; s/ +/ /g' "$E2E_ARTIFACTS/report.txt" | sort -u > "$E2E_WORKDIR/pdf-lines.txt"
missing=$(comm -23 "$E2E_WORKDIR/rows.txt" "$E2E_WORKDIR/pdf-lines.txt")
[ -z "$missing" ] || fail "rows not in the PDF's text as stored: $(echo "$missing" | head -5 | tr '\n' ';')"
# The title, the column heads and the count line are bold on the preview: a bold face
# must be embedded for them. Its name says so ("DejaVuSans-Bold"), or, where Qt names
# embedded faces by family, style and weight as it does on Windows, its weight does
# ("Arial-0-700").
pdffonts "$E2E_WORKDIR/report.pdf" > "$E2E_ARTIFACTS/report-fonts.txt"
awk 'NR > 2 && $1 ~ /Bold|-[6-9]00$/ { found = 1 } END { exit !found }' "$E2E_ARTIFACTS/report-fonts.txt" \
    || fail "no bold face embedded in the PDF: $(sed 1,2d "$E2E_ARTIFACTS/report-fonts.txt" | cut -d' ' -f1 | tr '\n' ' ')"

echo "[${SECONDS}s] --- Escape closes the preview, Loka the invoice view, Hætta the program"
xdotool key Escape
wait_window_gone "$preview_title"
wait_active "Skoða reikning"
click_in "$view" $((16 + 48)) $((40 + 12))
wait_window_gone "Skoða reikning"
expect_eq "$(visible_windows)" "Tolvik Verovidevi" "windows after Loka"
click_in "$main" $((712 + 37)) $((56 + 15))
wait_exit 10
expect_eq "$E2E_STATUS" 0 "exit status"

echo "[${SECONDS}s] --- no template: no message at start-up, and no preview"
mv reikningur.lrf away.lrf
e2e_start_app "$program"
sign_in_and_open_invoice_view
expect_eq "$(visible_windows)" "$(printf 'Skoða reikning\nTolvik Verovidevi')" "windows without a template"
click_in "$view" $((16 + 48)) $((8 + 12))
sleep 2
expect_eq "$(visible_windows)" "$(printf 'Skoða reikning\nTolvik Verovidevi')" "windows after Skoða skýrslu without a template"

echo "[${SECONDS}s] --- a template naming something unknown: the calculation error box, no preview"
sed 's/\[name\]/[nafn]/' away.lrf > reikningur.lrf
wmctrl -c "Skoða reikning"
wait_window_gone "Skoða reikning"
wmctrl -c "Tolvik Verovidevi"
wait_exit 10
e2e_start_app "$program"
sign_in_and_open_invoice_view
click_in "$view" $((16 + 48)) $((8 + 12))
wait_window "$program_title" 20 >/dev/null
sleep 0.3
screenshot calculation-error
xdotool key Return
wait_window_gone "$program_title"
sleep 1
expect_eq "$(visible_windows)" "$(printf 'Skoða reikning\nTolvik Verovidevi')" "windows after the calculation error"
wmctrl -c "Skoða reikning"
wait_window_gone "Skoða reikning"
wmctrl -c "Tolvik Verovidevi"
wait_exit 10
expect_eq "$E2E_STATUS" 0 "exit status after the calculation error"
mv away.lrf reikningur.lrf

echo "[${SECONDS}s] --- a row that fails to load: the error box on every Skoða skýrslu, never a shorter preview"
cp db good.db
# The name of the 26th row overflows as it is read; the rows before it read well.
sqlite3 db "alter table postalcode rename to places;
            create view postalcode as select pcode,
                name || substr('', abs(case when rowid = 26 then -9223372036854775807 - 1 else 0 end))
                    as name
            from places;"
e2e_start_app "$program"
sign_in_and_open_invoice_view
for pass in first second; do
    click_in "$view" $((16 + 48)) $((8 + 12))
    wait_window "$program_title" 20 >/dev/null
    sleep 0.3
    screenshot "row-failure-$pass-pass"
    xdotool key Return
    wait_window_gone "$program_title"
    sleep 1
    expect_eq "$(visible_windows)" "$(printf 'Skoða reikning\nTolvik Verovidevi')" \
        "windows after the $pass pass over a failing row"
done
wmctrl -c "Skoða reikning"
wait_window_gone "Skoða reikning"
wmctrl -c "Tolvik Verovidevi"
wait_exit 10
expect_eq "$E2E_STATUS" 0 "exit status after the failing row"
mv good.db db

# (The report is prepared in a second or two here, so Cancel may come after the last page;
# that Cancel keeps the pages made so far is shown by the window tests.)
echo "[${SECONDS}s] --- a large report: the progress window, then Cancel leads to the preview"
sqlite3 db "create table many as select * from postalcode;
            with recursive n(i) as (select 1 union all select i + 1 from n where i < 6000)
            insert into postalcode select many.pcode, many.name from many, n;"
e2e_start_app "$program"
sign_in_and_open_invoice_view
click_in "$view" $((16 + 48)) $((8 + 12))
wait_window "Report preparing - Skyndi reikningur" 20 >/dev/null
wait_active "Report preparing - Skyndi reikningur"
screenshot progress-window
xdotool key Return    # "Cancel", the progress window's only button, has the focus
preview=$(wait_window "$preview_title" 60)
sleep 0.5
screenshot preview-after-cancel
xdotool key Escape
wait_window_gone "$preview_title"
wmctrl -c "Skoða reikning"
wait_window_gone "Skoða reikning"
wmctrl -c "Tolvik Verovidevi"
wait_exit 20
expect_eq "$E2E_STATUS" 0 "exit status after the large report"
echo "PASS"
