#!/usr/bin/env bash
# Printing through a real print queue, as a person does: with a CUPS daemon of the test's
# own and a PDF queue (printer-driver-cups-pdf), Print is enabled, Ctrl+P opens the print
# dialog on the queue, and the pages chosen there reach the queue's PDF, each as many
# times as asked ("Pages: 2-3", a list "1,3", a range in two copies, "from 4 to 5");
# once the queue is gone, Print is disabled again.
#
# The daemon runs from a folder of its own (configuration, spool, logs, a local socket),
# so it neither needs nor disturbs a CUPS of the system; the program and the CUPS
# commands find it through CUPS_SERVER.
set -uo pipefail
source "$(dirname "$0")/lib.sh" "$@"
if [ "$(id -u)" -ne 0 ]; then
    # cupsd runs a backend that is readable by root only (cups-pdf's) as root, and only
    # when it runs as root itself; and the backend reads its settings from /etc/cups.
    echo "SKIP: printing through CUPS needs root"
    exit 77
fi
e2e_start_display
e2e_workdir
preview_title="Preview - Skyndi reikningur"
queue=TolvikPDF

# Starts cupsd in a folder of its own; exports CUPS_SERVER, the socket it listens on.
cups_start() {
    cups=$(mktemp -d)
    e2e_on_exit "cp -r '$cups/log' '$E2E_ARTIFACTS/cups-log' 2>/dev/null; rm -rf '$cups'"
    # Its filters run as the user lp, which must reach the spool inside.
    chmod 755 "$cups"
    mkdir -p "$cups/etc" "$cups/spool/tmp" "$cups/cache" "$cups/state" "$cups/log" \
             "$cups/out" "$cups/cups-pdf-spool"
    cat > "$cups/cups-files.conf" <<EOF
ServerRoot $cups/etc
RequestRoot $cups/spool
TempDir $cups/spool/tmp
CacheDir $cups/cache
StateDir $cups/state
AccessLog $cups/log/access_log
ErrorLog $cups/log/error_log
PageLog $cups/log/page_log
SystemGroup root
FileDevice No
EOF
    # Only this test talks to it, over its own socket: no port, no browsing, and no
    # authentication for adding and removing queues.
    cat > "$cups/cupsd.conf" <<EOF
LogLevel info
Listen $cups/cups.sock
Browsing No
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
    Allow all
  </Limit>
</Policy>
EOF
    cupsd -f -c "$cups/cupsd.conf" -s "$cups/cups-files.conf" >"$cups/log/cupsd.out" 2>&1 &
    e2e_track_pid $!
    export CUPS_SERVER="$cups/cups.sock"
    local i
    for i in $(seq 100); do
        lpstat -r 2>/dev/null | grep -q "is running" && return 0
        sleep 0.1
    done
    fail "cupsd did not start: $(cat "$cups/log/cupsd.out" "$cups/log/error_log" 2>/dev/null)"
}

# Adds the PDF queue $queue, writing into $cups/out. cups-pdf reads a queue's settings
# from /etc/cups/cups-pdf-NAME.conf, NAME being its device's path; a name of this run's
# own keeps them apart from any other.
cups_add_pdf_queue() {
    local name="tolvik-e2e-$$"
    local settings="/etc/cups/cups-pdf-$name.conf"
    e2e_on_exit "rm -f '$settings'"
    cat > "$settings" <<EOF
Out $cups/out
AnonDirName $cups/out
Spool $cups/cups-pdf-spool
Log $cups/log
Grp root
EOF
    lpadmin -p "$queue" -E -v "cups-pdf:/$name" -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd \
        2>&1 | grep -v "deprecated" >&2
    lpstat -p "$queue" >/dev/null 2>&1 || fail "the queue $queue was not added"
}

# Waits until the queue has printed everything sent to it; prints the PDF it made.
wait_printed() {
    local i
    for i in $(seq 600); do
        if [ -z "$(lpstat -o "$queue" 2>/dev/null)" ] && ls "$cups"/out/*.pdf >/dev/null 2>&1; then
            ls "$cups"/out/*.pdf
            return 0
        fi
        sleep 0.1
    done
    fail "nothing came out of the queue (jobs: $(lpstat -o 2>&1); log: $(tail -5 "$cups/log/error_log"))"
}

# The page of the report (1 to 5, as exported to report.pdf) that the page image $1
# looks most like. The queue's PDF went through PostScript, which leaves its text
# unreadable to pdftotext, so the pages are compared as pictures.
closest_report_page() {
    local page best=0 best_error=""
    for page in 1 2 3 4 5; do
        local error
        error=$(compare -metric RMSE "$1" "$E2E_WORKDIR/report-$page.png" null: 2>&1 | sed 's/ .*//')
        if [ -z "$best_error" ] || awk "BEGIN { exit !($error < $best_error) }"; then
            best=$page best_error=$error
        fi
    done
    echo "$best"
}

open_preview() {
    e2e_start_app "$program"
    sign_in_and_open_invoice_view
    click_button "$view" uskodareikning Button2
    preview=$(wait_window "$preview_title" "${1:-20}")
    wait_active "$preview_title"
    wait_preview_page 1
}
echo "[${SECONDS}s] --- a CUPS daemon of the test's own, with a PDF queue"
cups_start
cups_add_pdf_queue

echo "[${SECONDS}s] --- the report's pages as exported, to tell printed pages apart"
open_preview
screenshot preview-with-printer
answer_file_dialog "Export PDF" "$E2E_WORKDIR/report.pdf" &
dialog=$!
xdotool key ctrl+e
wait "$dialog" || exit 1
wait_file_written "$E2E_WORKDIR/report.pdf" pdfinfo
pdftoppm -r 30 -gray -png "$E2E_WORKDIR/report.pdf" "$E2E_WORKDIR/report" 2>/dev/null
[ -f "$E2E_WORKDIR/report-5.png" ] || fail "the exported report does not have five pages"

window_height() {
    xdotool getwindowgeometry --shell "$1" | sed -n 's/^HEIGHT=//p'
}

# Prints through the print dialog, driven with the keyboard as a person would: $1 is
# "pages LIST" (the "Pages" box, such as 2-3 or 1,3) or "from A B" ("Pages from A to B"),
# $2 the copies. Waits for what the queue makes of it and prints the report's pages in
# it, in order, one line.
print_job() {
    local how=$1 copies=$2 name=$3
    rm -f "$cups"/out/*.pdf
    xdotool key ctrl+p
    dialog=$(wait_window "Print" 10)
    wait_active "Print"
    # The dialog opens on the printer's name; its options are behind "Options >>". Four
    # Tabs from the name reach "Print all"; the page choices follow it, Down by Down:
    # "Pages from" (its two boxes next), then "Pages" (its box next).
    local collapsed
    collapsed=$(window_height "$dialog")
    xdotool key alt+o
    wait_until "the print dialog's options are shown" '[ "$(window_height "$dialog")" != "$collapsed" ]'
    xdotool key Tab Tab Tab Tab
    case $how in
        pages\ *)
            xdotool key Down Down Tab
            type_into_field "${how#pages }"
            ;;
        from\ *)
            set -- ${how#from }
            xdotool key Down Tab
            type_into_field "$1"
            xdotool key Tab
            type_into_field "$2"
            ;;
    esac
    # On past "Page Set" to "Copies".
    xdotool key Tab Tab
    type_into_field "$copies"
    import -window "$dialog" "$E2E_ARTIFACTS/print-dialog-$name.png"
    xdotool key Return
    wait_window_gone "Print"
    wait_active "$preview_title"
    local printed
    printed=$(wait_printed)
    cp "$printed" "$E2E_ARTIFACTS/printed-$name.pdf"
    # The queue's PDF is named after the job, and the job after the report.
    case "$(basename "$printed")" in
        *Skyndi_reikningur*) ;;
        *) fail "the print job is not named after the report: $(basename "$printed")" ;;
    esac
    pdfinfo "$printed" | grep -q "(A4)" || fail "the printed pages are not A4"
    rm -f "$E2E_WORKDIR"/printed-*.png
    pdftoppm -r 30 -gray -png "$printed" "$E2E_WORKDIR/printed" 2>/dev/null
    local pages="" image
    for image in $(ls "$E2E_WORKDIR"/printed-*.png | sort -V); do
        pages="$pages $(closest_report_page "$image")"
    done
    echo "${pages# }"
}

echo "[${SECONDS}s] --- Ctrl+P, Pages: 2-3: pages 2 and 3, once each (the spooler chose no pages again)"
expect_eq "$(print_job "pages 2-3" 1 range)" "2 3" "the report's pages in the queue's PDF"
echo "[${SECONDS}s] --- Pages: 1,3: a list, not what lies between its ends"
expect_eq "$(print_job "pages 1,3" 1 list)" "1 3" "the report's pages in the queue's PDF"
echo "[${SECONDS}s] --- Pages: 2-3 in two copies, collated"
expect_eq "$(print_job "pages 2-3" 2 range-copies)" "2 3 2 3" "the report's pages in the queue's PDF"
echo "[${SECONDS}s] --- Pages from 4 to 5"
expect_eq "$(print_job "from 4 5" 1 from-to)" "4 5" "the report's pages in the queue's PDF"
close_program

echo "[${SECONDS}s] --- a long print, cancelled in its progress window: no job reaches the queue"
cp db small.db
sqlite3 db "create table many as select * from postalcode;
            with recursive n(i) as (select 1 union all select i + 1 from n where i < 2000)
            insert into postalcode select many.pcode, many.name from many, n;"
open_preview 120
completed_jobs() { lpstat -W completed -o "$queue" 2>/dev/null | wc -l; }
jobs_before=$(completed_jobs)
xdotool key ctrl+p
wait_window "Print" 10 >/dev/null
wait_active "Print"
xdotool key Return    # all pages, one copy
wait_window "Printing - Skyndi reikningur" 20 >/dev/null
wait_active "Printing - Skyndi reikningur"
screenshot printing-progress
xdotool key Escape    # as Cancel does
wait_window_gone "Printing - Skyndi reikningur" 60
wait_active "$preview_title"
# The queue prints its jobs in turn: once a job sent after the cancelled one is done,
# anything the cancelled one had sent would be done too.
expect_eq "$(print_job "pages 1,3" 1 after-cancel)" "1 3" "the report's pages printed after the cancelled job"
expect_eq "$(completed_jobs)" "$((jobs_before + 1))" "jobs the queue completed since the cancelled one began"
close_program
mv small.db db

echo "[${SECONDS}s] --- no queue: Print is disabled, Ctrl+P opens nothing"
lpadmin -x "$queue"
lpstat -p "$queue" >/dev/null 2>&1 && fail "the queue $queue is still there"
open_preview
screenshot preview-without-printer
# Ctrl+F right after it is the sign that Ctrl+P has been dealt with: keys are handled in
# the order typed, and a print dialog, had one opened, would have taken the Ctrl+F.
xdotool key ctrl+p ctrl+f
wait_window "Find text" >/dev/null
expect_eq "$(visible_windows)" "$(printf 'Find text\n%s\nSkoða reikning\nTolvik Verovidevi' "$preview_title")" \
    "windows after Ctrl+P without a printer, then Ctrl+F"
xdotool key Escape
wait_window_gone "Find text"
wait_active "$preview_title"
close_program
echo "PASS"
