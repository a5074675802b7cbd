#!/usr/bin/env bash
# Viewing the invoice report as a person does: "Skoða Reikning", "Skoða skýrslu", the
# maximized preview, paging (Enter in the page box gives the keys back to the pages),
# zoom, find, saving a prepared report (and the question before a file is replaced)
# and opening it again, exporting a PDF, Escape, "Loka" and "Hætta"; no template, a
# template naming something unknown, and a row that fails to load; then a large report:
# Cancel in its progress window, a preview that says it was cut short, and a long
# export cancelled, the file it would have replaced left as it was.
#
# Every step reads back what a person would see: the page number in the page box, the
# status text, the pages of a reopened report, the files written.
set -uo pipefail
source "$(dirname "$0")/lib.sh" "$@"
e2e_start_display
e2e_workdir
preview_title="Preview - Skyndi reikningur"

# Waits until the window titled $1 has the focus again after a dialog or box over it
# closed. Under Wine the window that opened a native file dialog or a box is not always
# activated again when it closes, as it is on Windows: there the test activates it, as a
# user would by clicking it.
back_to() {
    if e2e_windows; then
        activate_window "$1"
    else
        wait_active "$1"
    fi
}
back_to_preview() {
    back_to "$preview_title"
}

is_maximized() {
    xprop -id "$1" _NET_WM_STATE | grep -q "_NET_WM_STATE_MAXIMIZED_VERT.*_NET_WM_STATE_MAXIMIZED_HORZ\|_NET_WM_STATE_MAXIMIZED_HORZ.*_NET_WM_STATE_MAXIMIZED_VERT"
}

# Waits until the preview's status text is exactly $1.
wait_preview_status() {
    local want=$1 got="" until=$((SECONDS + 10))
    while [ "$SECONDS" -lt "$until" ]; do
        got=$(preview_status) || exit 1
        [ "$got" = "$want" ] && return 0
        sleep 0.2
    done
    fail "the preview's status says \"$got\", not \"$want\""
}

# Types a page number into the page box (Ctrl+G) and presses Enter.
go_to_page() {
    xdotool key ctrl+g
    xdotool type --delay 40 "$1"
    xdotool key Return
}

# The number of pages of the report in the preview: End, the page box, Home.
preview_page_count() {
    xdotool key End
    preview_page
    xdotool key Home
}

# A visible window titled $1 other than the window $2; prints its id once there is one.
another_window() {
    local title=$1 other=$2 id
    wait_until "another window \"$title\"" \
        'id=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | grep -vx "$other" | head -n 1); [ -n "$id" ]' >&2
    echo "$id"
}

# Types a path into the file dialog titled $1, accepts it, and answers the question that
# follows, "NAME already exists. Do you want to replace it?", titled as the dialog is:
# $3 is yes or no. After No the dialog comes back, and is closed (Escape). To be run in
# the background while the key that opens the dialog is pressed.
answer_file_dialog_and_question() {
    local title=$1 path=$2 answer=$3 dialog box
    dialog=$(wait_window "$title")
    wait_active "$title"
    type_into_field "$path"
    xdotool key Return
    box=$(another_window "$title" "$dialog")
    activate_window_id "$box" "the question"
    screenshot "question-$answer"
    if [ "$answer" = yes ]; then
        xdotool key alt+y
        wait_window_gone "$title"
        return 0
    fi
    xdotool key Escape
    dialog=$(another_window "$title" "$box")
    activate_window_id "$dialog" "the file dialog, back,"
    xdotool key Escape
    wait_window_gone "$title"
}

# Puts a file in place that a command must not replace; `unchanged` checks it after.
old_file() {
    printf 'an older file, %s\n' "$1" > "$1"
    cp "$1" "$1.before"
}
unchanged() {
    cmp -s "$1" "$1.before" || fail "$1 was replaced ($2)"
}

e2e_start_app "$program"
sign_in_and_open_invoice_view
echo "[${SECONDS}s] --- the invoice view window: its size, centred on the desktop"
eval "$(xdotool getwindowgeometry --shell "$view")"
expect_eq "$WIDTH x $HEIGHT" "579 x 178" "the invoice view's client size"

echo "[${SECONDS}s] --- Skoða skýrslu opens the preview, maximized, with the report's title, on page 1"
click_button "$view" uskodareikning Button2
preview=$(wait_window "$preview_title" 20)
wait_active "$preview_title"
is_maximized "$preview" || fail "the preview is not maximized"
wait_preview_page 1
expect_eq "$(preview_page_count)" 5 "pages of the report"
screenshot preview-100

echo "[${SECONDS}s] --- un-maximized, the preview takes two thirds of the screen, centred"
wmctrl -r "$preview_title" -b remove,maximized_vert,maximized_horz
wait_until "the preview is un-maximized" '! is_maximized "$preview"'
wait_until "the preview has its normal size" \
    'eval "$(xdotool getwindowgeometry --shell "$preview")"; [ "$WIDTH" -ge 800 ] && [ "$WIDTH" -le 880 ]'
eval "$(xdotool getwindowgeometry --shell "$preview")"
# 1280 × 1024 less the window manager's frame: about 853 × 682, centred.
[ "$HEIGHT" -ge 600 ] && [ "$HEIGHT" -le 690 ] || fail "the un-maximized preview is $WIDTH x $HEIGHT"
[ $((X + WIDTH / 2)) -ge 600 ] && [ $((X + WIDTH / 2)) -le 680 ] || fail "the un-maximized preview is not centred (x $X)"
screenshot preview-normal-size
wmctrl -r "$preview_title" -b add,maximized_vert,maximized_horz
wait_until "the preview is maximized again" 'is_maximized "$preview"'
activate_window "$preview_title"

echo "[${SECONDS}s] --- a page number typed and Enter, then PgDn pages on from it"
go_to_page 3
wait_preview_page 3
# A page is taller than the view: one screenful down is still page 3 or on page 4,
# never page 1, where PgDn took the page box.
xdotool key Next
page=$(preview_page) || exit 1
[ "$page" = 3 ] || [ "$page" = 4 ] || fail "PgDn after a typed page number went to page $page"
xdotool key End
wait_preview_page 5
xdotool key Home
wait_preview_page 1

echo "[${SECONDS}s] --- zoom in and out with the keys, about the middle of the view"
xdotool key ctrl+plus ctrl+plus
screenshot preview-zoomed-in
xdotool key ctrl+minus ctrl+minus ctrl+minus
screenshot preview-zoomed-out
wait_preview_page 1

echo "[${SECONDS}s] --- find: Ctrl+F, a word in Icelandic, without regard to case; F3 to the next"
xdotool key ctrl+f
wait_window "Find text" >/dev/null
wait_active "Find text"
if e2e_windows; then
    # Wine reads the keyboard map once, when it starts, so the letters that xdotool maps to
    # spare keys on the fly (í, ö, ð) never reach a Windows program: type an unaccented
    # part of the same name, in capitals, which still shows the search ignoring case.
    needle="SAFJ"
else
    needle="ísafjörður"
fi
# Read back before Enter: on a busy machine xdotool can drop a letter it has to map.
type_into_field "$needle"
screenshot find-dialog
xdotool key Return
wait_window_gone "Find text"
wait_active "$preview_title"
found_page=$(preview_page) || exit 1
[ "$found_page" -ge 1 ] && [ "$found_page" -le 5 ] || fail "find went to page \"$found_page\""
screenshot find-result
# Two rows are named Ísafjörður (400 and 401): F3 finds the second, then says there is no more.
xdotool key F3 F3
wait_preview_status "No more “$needle” after this."
xdotool key shift+F3
wait_preview_page "$found_page"

echo "[${SECONDS}s] --- save as a prepared report (the extension is made .frp), open it again"
answer_file_dialog "Save prepared report" "$(native_path "$E2E_WORKDIR/saved")" &
dialog=$!
xdotool key ctrl+s
wait "$dialog" || exit 1
back_to_preview
wait_preview_status "Saved “saved.frp”."
wait_file_written "$E2E_WORKDIR/saved.frp"
cp saved.frp saved.frp.before

echo "[${SECONDS}s] --- saving as \"saved\" again: asked about saved.frp; No goes back to the dialog"
answer_file_dialog_and_question "Save prepared report" "$(native_path "$E2E_WORKDIR/saved")" no &
dialog=$!
xdotool key ctrl+s
wait "$dialog" || exit 1
back_to_preview
unchanged saved.frp "No was answered"

# Typed as "saved.FRP". Wine's file dialog makes that "saved.FRP.frp" itself (the
# Windows dialog adds its filter's extension), so there the name is typed without one;
# its dialog then asks about saved.frp itself, in the same words.
if e2e_windows; then typed=saved; else typed=saved.FRP; fi
echo "[${SECONDS}s] --- saving as \"$typed\": asked about saved.frp; Yes replaces it"
go_to_page 2
wait_preview_page 2
answer_file_dialog_and_question "Save prepared report" "$(native_path "$E2E_WORKDIR/$typed")" yes &
dialog=$!
xdotool key ctrl+s
wait "$dialog" || exit 1
back_to_preview
wait_preview_status "Saved “saved.frp”."
[ "$(ls | grep -ci '^saved\.frp$')" = 1 ] || fail "another file was written beside saved.frp: $(ls | tr '\n' ' ')"
# The file was written again (QSaveFile puts a new file in its place).
wait_until "saved.frp is written again" '[ saved.frp -nt saved.frp.before ] || ! cmp -s saved.frp saved.frp.before'

# The database changes nothing in a prepared report once it is saved.
answer_file_dialog "Open prepared report" "$(native_path "$E2E_WORKDIR/saved.frp")" &
dialog=$!
xdotool key ctrl+o
wait "$dialog" || exit 1
back_to_preview
wait_preview_page 1
expect_eq "$(preview_page_count)" 5 "pages of the reopened report"

echo "[${SECONDS}s] --- export PDF: five A4 pages that look like the preview"
answer_file_dialog "Export PDF" "$(native_path "$E2E_WORKDIR/report.pdf")" &
dialog=$!
xdotool key ctrl+e
wait "$dialog" || exit 1
back_to_preview
wait_preview_status "Exported “report.pdf”."
wait_file_written "$E2E_WORKDIR/report.pdf" pdfinfo
pages=$(pdfinfo "$E2E_WORKDIR/report.pdf" | sed -n 's/^Pages: *//p')
expect_eq "$pages" 5 "pages in the PDF"
pdfinfo "$E2E_WORKDIR/report.pdf" | grep -q "(A4)" || fail "the PDF's pages are not A4"
pdftoppm -r 60 -png "$E2E_WORKDIR/report.pdf" "$E2E_ARTIFACTS/report-pdf"
cp "$E2E_WORKDIR/report.pdf" "$E2E_ARTIFACTS/report.pdf"
pdftotext -layout "$E2E_WORKDIR/report.pdf" "$E2E_ARTIFACTS/report.txt"
grep -Eq "400 +Ísafjörður" "$E2E_ARTIFACTS/report.txt" || fail "the PDF's text lacks the rows"
# Find went to the page that shows the word.
pdftotext -f "$found_page" -l "$found_page" "$E2E_WORKDIR/report.pdf" - | grep -q "Ísafjörður" \
    || fail "find went to page $found_page, which does not show Ísafjörður"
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

echo "[${SECONDS}s] --- exporting as \"report\" again: asked about report.pdf; No goes back to the dialog"
cp report.pdf report.pdf.before
answer_file_dialog_and_question "Export PDF" "$(native_path "$E2E_WORKDIR/report")" no &
dialog=$!
xdotool key ctrl+e
wait "$dialog" || exit 1
back_to_preview
unchanged report.pdf "No was answered"

echo "[${SECONDS}s] --- Escape closes the preview, Loka the invoice view, Hætta the program"
xdotool key Escape
wait_window_gone "$preview_title"
wait_active "Skoða reikning"
click_button "$view" uskodareikning Button1
wait_window_gone "Skoða reikning"
expect_eq "$(visible_windows)" "Tolvik Verovidevi" "windows after Loka"
click_button "$main" utolvikmain btnExit
wait_exit 10
expect_eq "$E2E_STATUS" 0 "exit status"

# Whether a click on "Skoða skýrslu" opened a window: "Loka" clicked after it is handled
# after it, and closes the invoice view only if no modal window (a preview, a box) opened.
expect_no_window_after_report() {
    click_button "$view" uskodareikning Button2
    click_button "$view" uskodareikning Button1
    wait_window_gone "Skoða reikning" 20
    expect_eq "$(visible_windows)" "Tolvik Verovidevi" "$1"
}

echo "[${SECONDS}s] --- no template: no message at start-up, and no preview"
mv reikningur.lrf away.lrf
e2e_start_app "$program"
sign_in_and_open_invoice_view
expect_eq "$(visible_windows)" "$(printf 'Skoða reikning\nTolvik Verovidevi')" "windows without a template"
expect_no_window_after_report "windows after Skoða skýrslu without a template"
close_program

echo "[${SECONDS}s] --- a template naming something unknown: the calculation error box, no preview"
sed 's/\[name\]/[nafn]/' away.lrf > reikningur.lrf
e2e_start_app "$program"
sign_in_and_open_invoice_view
click_button "$view" uskodareikning Button2
wait_window "$program_title" 20 >/dev/null
screenshot calculation-error
xdotool key Return
wait_window_gone "$program_title"
back_to "Skoða reikning"
expect_eq "$(visible_windows)" "$(printf 'Skoða reikning\nTolvik Verovidevi')" "windows after the calculation error"
close_program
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
    click_button "$view" uskodareikning Button2
    wait_window "$program_title" 20 >/dev/null
    screenshot "row-failure-$pass-pass"
    xdotool key Return
    wait_window_gone "$program_title"
    back_to "Skoða reikning"
    expect_eq "$(visible_windows)" "$(printf 'Skoða reikning\nTolvik Verovidevi')" \
        "windows after the $pass pass over a failing row"
done
close_program
mv good.db db

echo "[${SECONDS}s] --- a large report: Cancel in the progress window, and the preview says it was cut short"
cp db good.db
# 6000 times the places, each row costing a scan of them all: a preparation that takes
# many seconds on any machine, so the Escape always comes before its end.
sqlite3 db "alter table postalcode rename to places;
            create table counts as
                with recursive n(i) as (select 1 union all select i + 1 from n where i < 6000) select i from n;
            create view postalcode as select places.pcode,
                places.name || substr('', (select count(*) from places other where other.pcode <> places.pcode))
                    as name
            from counts, places;"
e2e_start_app "$program"
sign_in_and_open_invoice_view
click_button "$view" uskodareikning Button2
wait_window "Report preparing - Skyndi reikningur" 20 >/dev/null
wait_active "Report preparing - Skyndi reikningur"
screenshot progress-window
xdotool key Escape    # as Cancel does
preview=$(wait_window "$preview_title" 60)
wait_active "$preview_title"
wait_preview_page 1
cut_pages=$(preview_page_count) || exit 1
echo "    cut short at page $cut_pages"
screenshot preview-after-cancel
answer_file_dialog "Save prepared report" "$(native_path "$E2E_WORKDIR/cut")" &
dialog=$!
xdotool key ctrl+s
wait "$dialog" || exit 1
back_to_preview
wait_preview_status "Saved “cut.frp”."
close_program
mv good.db db

echo "[${SECONDS}s] --- the same rows prepared to their end (about 26,600 pages); a long export cancelled"
sqlite3 db "create table many as select * from postalcode;
            with recursive n(i) as (select 1 union all select i + 1 from n where i < 6000)
            insert into postalcode select many.pcode, many.name from many, n;"
old_file long.pdf
e2e_start_app "$program"
sign_in_and_open_invoice_view
click_button "$view" uskodareikning Button2
preview=$(wait_window "$preview_title" 120)
wait_active "$preview_title"
wait_preview_page 1
all_pages=$(preview_page_count) || exit 1
[ "$cut_pages" -lt "$all_pages" ] || fail "the cancelled report has $cut_pages pages of $all_pages"
answer_file_dialog_and_question "Export PDF" "$(native_path "$E2E_WORKDIR/long")" yes &
dialog=$!
xdotool key ctrl+e
wait "$dialog" || exit 1
wait_window "Exporting PDF - Skyndi reikningur" 20 >/dev/null
wait_active "Exporting PDF - Skyndi reikningur"
screenshot export-progress
xdotool key Escape    # as Cancel does
wait_window_gone "Exporting PDF - Skyndi reikningur" 30
back_to_preview
wait_preview_status "Export cancelled: “long.pdf” was not written."
unchanged long.pdf "the export was cancelled"
expect_eq "$(ls "$E2E_WORKDIR" | grep -c '^long')" 2 "files named long… (long.pdf and its copy, no half-written one)"

echo "[${SECONDS}s] --- the saved cut-short report, opened again, still says so"
answer_file_dialog "Open prepared report" "$(native_path "$E2E_WORKDIR/cut.frp")" &
dialog=$!
xdotool key ctrl+o
wait "$dialog" || exit 1
back_to_preview
wait_preview_page 1
expect_eq "$(preview_page_count)" "$cut_pages" "pages of the reopened cut-short report"
screenshot reopened-cut-short
close_program
echo "PASS"
