#!/usr/bin/env bash
# A new user's first run: scripts/install.sh into a temporary prefix (the bundle the build made),
# then the installed `tamberlowen` started on the display and session bus of with-secret-service.sh
# --prompter (a gnome-keyring with no default collection; gcr-prompter asks for the new keyring's
# password), against the loopback test service. The prompt is answered as a user would (keyring-prompt-driver.sh):
#   create   the password is chosen: the host screen shows a Device ID, and every item of the
#            application lies in the new default collection;
#   refuse   the prompt is dismissed: the identity-failure screen's details give the no-keyring
#            sentence, no keyring and no item exist, and the identity folder holds no file.
# Either way exactly one prompt is shown, and while it is still unanswered the window is already
# mapped and answers: it shows that it waits for the login keyring, and its tray panel (the toolbar's
# "Tamberlowen menu" on this tray-less display) opens and says the same. After a refusal the panel
# shows the window's failure, and nothing on screen says "Connecting…". The screen is read through
# the accessibility bus (the released program writes no widget tree; the panel, a popup window that
# the application's root does not list, is found by the events it sends when it opens), and grabbed
# to first-run-CASE.png in $FIRST_RUN_SCREENSHOTS when that names a folder.
#
# Usage: with-secret-service.sh --prompter first-run-e2e.sh SOURCE-DIR BUILD-DIR create|refuse
# Every wait is a bounded poll (tests/support/session-lib.sh).
set -u
source_dir=$1
build=$2
answer=$3
support="$source_dir/tests/support"
. "$support/session-lib.sh"
session_begin
[ -n "${DISPLAY:-}" ] && [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || session_fail "run through with-secret-service.sh --prompter"
case $answer in create | refuse) ;; *) session_fail "unknown case $answer" ;; esac

session_fail_details() {
  for f in install.out app.err driver.out; do echo "--- $f"; tail -n 40 "$work/$f" 2>/dev/null; done
  echo "--- on screen"
  cat "$work/screen.txt" 2>/dev/null
  echo "--- in the panel"
  cat "$work/panel.txt" 2>/dev/null
}
fail() { session_fail "$@"; }
# What the application shows, into $work/screen.txt (role TAB name TAB description).
read_screen() { "$support/atspi-tree.py" >"$work/screen.txt" 2>/dev/null; }
shows_name() { read_screen && cut -f2 "$work/screen.txt" | grep -qE -- "$1"; }
# Waits (TENTHS, plus the reads' own time) until the screen shows a name matching PATTERN; fails at
# once when the application ends meanwhile.
await_name() {  # PATTERN TENTHS WHAT
  local pattern=$1
  wait_until '! kill -0 "$app" 2>/dev/null || shows_name "$pattern"' "$2"
  kill -0 "$app" 2>/dev/null || fail "the application ended while waiting for $3"
  shows_name "$1" || fail "$3 is not shown"
}
secret_service() {  # METHOD SIGNATURE ARG...: one call on the Secret Service
  gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \
    --method "org.freedesktop.Secret.Service.$1" "${@:2}" 2>/dev/null
}
# The application's items (both lists of SearchItems: unlocked and locked paths), one a line.
our_items() {
  secret_service SearchItems "{'service': 'com.quend.tamberlowen'}" | grep -o "'/org/freedesktop/secrets/[^']*'" |
    tr -d "'"
}
default_collection() { secret_service ReadAlias default | grep -o "'/[^']*'" | tr -d "'"; }
screenshot() {
  [ -n "${FIRST_RUN_SCREENSHOTS:-}" ] || return 0
  "$build/tools/fh-grab/fh-grab" "$FIRST_RUN_SCREENSHOTS/first-run-$answer.png" >/dev/null 2>&1 ||
    echo "first-run: no screenshot" >&2
}

begin_test_service "$build"
prefix="$work/prefix"
TAMBERLOWEN_BUILD_DIR="$build" bash "$source_dir/scripts/install.sh" "$prefix" >"$work/install.out" 2>&1 ||
  fail "install.sh failed"
[ -x "$prefix/bin/tamberlowen" ] || fail "nothing installed at $prefix/bin/tamberlowen"
await_test_service
[ "$(default_collection)" = / ] || fail "the keyring already has a default collection"

bash "$support/keyring-prompt-driver.sh" "$answer" "first-run-pass-3" "$work/stop-driver" "$work/answer-prompt" \
  >"$work/driver.out" 2>&1 &
driver=$!
track_pid "$driver"
# The installed program, as the desktop entry starts it, with the accessibility bridge on so its
# screen can be read (the prompter's NO_AT_BRIDGE is for GTK only).
env -u NO_AT_BRIDGE -u GTK_A11Y QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 FH_DEBUG=1 \
  TOLVANE_API_BASE_URL="$service_api" "$prefix/bin/tamberlowen" >"$work/app.out" 2>"$work/app.err" &
app=$!
track_pid "$app"

identity_folder="$XDG_DATA_HOME/FarHand"
prompt_open() { [ -n "$(xdotool search --onlyvisible --classname gcr-prompter 2>/dev/null | head -n 1)" ]; }
# The panel opens and closes from the toolbar's button; `panel` names its window ("BUS PATH") while
# it is open, and panel_shows reads that window alone (once) into $work/panel.txt and answers whether
# it shows a name matching each PATTERN.
panel=""
open_panel() {
  panel=$("$support/atspi-tree.py" --press "Tamberlowen menu" --opens) || fail "the toolbar's panel button opened no panel"
}
close_panel() {
  "$support/atspi-tree.py" --press "Tamberlowen menu" || fail "the panel cannot be closed"
  panel=""
}
# shellcheck disable=SC2086 # "BUS PATH": two arguments
panel_shows() {  # PATTERN...
  "$support/atspi-tree.py" --window $panel >"$work/panel.txt" 2>/dev/null || return 1
  local pattern
  for pattern in "$@"; do cut -f2 "$work/panel.txt" | grep -qE -- "$pattern" || return 1; done
}

# While the prompt waits for its answer, the application is not frozen: its window is mapped and
# shows that it waits for the keyring, and its panel opens and says the same.
wait_until 'prompt_open' 300 || fail "the keyring's prompt never showed"
await_name '^Waiting for the login keyring…$' 200 "the waiting sentence while the prompt is open"
[ -n "$(xdotool search --onlyvisible --name '^Tamberlowen$' 2>/dev/null)" ] || fail "the window is not mapped"
open_panel
wait_until 'panel_shows "^Quit Tamberlowen$" "^Waiting for the login keyring…$"' 50 ||
  fail "the panel does not say it waits for the keyring while the prompt is open"
close_panel
prompt_open || fail "the prompt was answered before the window was checked"
touch "$work/answer-prompt"
if [ "$answer" = create ]; then
  # The Device ID: "255 236 936" as the accessible name of the code display's value.
  await_name '^[0-9]{3} [0-9]{3} [0-9]{3}$' 300 "the host screen's Device ID"
  shows_name '^This computer$' || fail "the host screen's title is not shown"
  screenshot
  collection=$(default_collection)
  [ -n "$collection" ] && [ "$collection" != / ] || fail "no default collection was created"
  items=$(our_items)
  [ -n "$items" ] || fail "no item of the application in the keyring"
  while IFS= read -r item; do
    case $item in "$collection"/*) ;; *) fail "item $item is not in the new default collection $collection" ;; esac
  done <<<"$items"
  # The identity's file (where the refused case finds none) lies in the folder checked below.
  [ -n "$(find "$identity_folder" -type f 2>/dev/null)" ] || fail "no identity file in $identity_folder"
else
  await_name '^This computer cannot be shared right now$' 300 "the identity-failure screen"
  "$support/atspi-tree.py" --press "Show details" || fail "the details cannot be opened"
  sentence="The login keyring could not hold this computer's secrets (there is no default keyring, and creating one"
  sentence+=" was declined or could not be asked for). "
  wait_until 'read_screen && grep -qF -- "$sentence" "$work/screen.txt"' 100 ||
    fail "the details do not give the no-keyring sentence"
  grep -F -- "$sentence" "$work/screen.txt" | grep -q 'Quit Tamberlowen and open it again\.' ||
    fail "the no-keyring sentence does not end saying to quit and open again"
  screenshot
  # The panel says what the window says, and nothing on screen or in the panel says it is connecting.
  open_panel
  wait_until 'panel_shows "^Quit Tamberlowen$" "^This computer cannot be shared right now$"' 50 ||
    fail "the panel does not show the window's failure"
  grep -qP '\tOffline(\t|$)' "$work/panel.txt" || fail "the panel's status is not Offline"
  if grep -q 'Connecting…' "$work/panel.txt"; then fail "the panel says Connecting… after the refusal"; fi
  close_panel
  read_screen
  if grep -q 'Connecting…' "$work/screen.txt"; then fail "the screen says Connecting… after the refusal"; fi
  [ "$(default_collection)" = / ] || fail "a default collection exists after the prompt was refused"
  [ -z "$(our_items)" ] || fail "items were written after the prompt was refused"
  if [ -d "$identity_folder" ] && [ -n "$(find "$identity_folder" -type f)" ]; then
    fail "files were written to the identity folder: $(find "$identity_folder" -type f)"
  fi
fi
if grep -q 'OSStatus' "$work/screen.txt"; then fail "the screen names an OSStatus"; fi

touch "$work/stop-driver"
wait_until '! kill -0 "$driver" 2>/dev/null' 100 || fail "the prompt driver did not stop"
[ "$(tail -n 1 "$work/driver.out")" = 1 ] || fail "prompts shown: $(tail -n 1 "$work/driver.out") (one expected)"
kill -0 "$app" 2>/dev/null || fail "the application ended"
echo "first run ($answer): passed"
