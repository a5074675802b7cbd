#!/usr/bin/env bash
# Start-up as the database and template decide it: a broken or missing "db" stops the
# start-up with the error box before any window (217 after OK, 0 after Cancel), a broken
# template is shown and the program goes on, and a running program keeps "db" as it was
# while holding off other writers.
set -uo pipefail
source "$(dirname "$0")/lib.sh" "$@"
e2e_start_display
e2e_workdir
title=$program_title

echo "--- a file \"db\" that is no database: the error box alone, then 217 after Return"
mv db good.db
echo "this is not a database" > db
e2e_start_app "$program"
wait_box "$title" 20
expect_eq "$(visible_windows)" "$title" "windows visible at a failed start-up"
sleep 0.3
screenshot startup-error-box
xdotool key Return
wait_exit 10
expect_eq "$E2E_STATUS" 217 "exit status after OK"

echo "--- the same, 0 after Escape"
e2e_start_app "$program"
wait_box "$title" 20
xdotool key Escape
wait_exit 10
expect_eq "$E2E_STATUS" 0 "exit status after Cancel"

echo "--- no \"db\": the error box, and no file is left behind"
rm db
e2e_start_app "$program"
wait_box "$title" 20
xdotool key Return
wait_exit 10
expect_eq "$E2E_STATUS" 217 "exit status without db"
[ -e db ] && fail "a missing db was created"
mv good.db db

echo "--- a broken template: the error box during start-up; after OK the sign-in window"
cp reikningur.lrf good.lrf
printf '<report format="25"><page>' > reikningur.lrf
e2e_start_app "$program"
wait_box "$title" 20
expect_eq "$(visible_windows)" "$title" "windows visible while the template error is shown"
xdotool key Return
wait_window "Innskrá" 10 >/dev/null
wmctrl -c "Innskrá"
wait_exit 10
expect_eq "$E2E_STATUS" 0 "exit status after going on"
mv good.lrf reikningur.lrf

echo "--- while the program runs, no other process can commit to db; the file stays as it was"
before=$(stat -c '%Y %s' db; md5sum < db)
e2e_start_app "$program"
wait_window "Innskrá" 20 >/dev/null
if answer=$(e2e_sqlite3 db "insert into postalcode values ('999', 'Hvergi')" 2>&1); then
    fail "another process could write to db while the program ran"
fi
case "$answer" in *"database is locked"*) ;; *) fail "unexpected answer from sqlite3: $answer" ;; esac
wmctrl -c "Innskrá"
wait_exit 10
expect_eq "$E2E_STATUS" 0 "exit status"
expect_eq "$(stat -c '%Y %s' db; md5sum < db)" "$before" "db after a run"
sqlite3 db "insert into postalcode values ('999', 'Hvergi')" || fail "db still locked after the program ended"
echo "PASS"
