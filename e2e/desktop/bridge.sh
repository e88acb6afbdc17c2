# Sourced by e2e/desktop/session.sh while its demo service runs. The page's channel to the
# program, through the real window on a private session bus:
# - "Export CSV" in the decision log opens the save dialog, driven with real keys, and the
#   saved file reads back as CSV with the log's columns and rows;
# - with the window in the background, the kill switch engaging elsewhere raises a desktop
#   notification, recorded by a stand-in notification service, and clicking it brings the
#   window back on Settings.
# SELMORA_DESKTOP_SHOTS also keeps the save dialog, the recorded notification and the file's
# first lines as pictures.

bridge_checks() {
  local bus_pid notifier_pid
  # GTK's GL renderer draws the save dialog black under Xvfb, which has no GPU.
  export GSK_RENDERER=cairo
  # A socket file, not an abstract socket: the web view's sandbox reaches the bus through it.
  dbus-daemon --session --nofork --address="unix:path=$work/bus" --print-address=1 \
    >"$work/bus.address" 2>"$work/bus.log" &
  bus_pid=$!
  pids+=($bus_pid)
  if ! wait_line "$work/bus.address" 'unix:'; then
    fail "a private session bus starts" "$(cat "$work/bus.log")"
    return
  fi
  export DBUS_SESSION_BUS_ADDRESS
  DBUS_SESSION_BUS_ADDRESS=$(head -1 "$work/bus.address")
  : >"$work/notifications.jsonl"
  /usr/bin/python3 e2e/desktop/notification_service.py "$work/notifications.jsonl" >"$work/notifier.log" 2>&1 &
  notifier_pid=$!
  pids+=($notifier_pid)
  if ! wait_line "$work/notifier.log" '^ready'; then
    fail "the stand-in notification service starts" "$(tail -3 "$work/notifier.log")"
  elif ! start_program || ! wait_for "$heading" "Welcome back" || ! sign_in; then
    fail "signing in for the export and notification checks" "$(tail -5 "$work/session.log")"
  else
    export_check
    notification_check "$notifier_pid"
  fi
  stop_program
  kill "$notifier_pid" "$bus_pid" 2>/dev/null
  wait "$notifier_pid" "$bus_pid" 2>/dev/null
  unset DBUS_SESSION_BUS_ADDRESS GSK_RENDERER
}

button_shown='(text) => String([...document.querySelectorAll("button")].some((b) => b.getClientRects().length > 0 && b.textContent.trim() === text))'

export_check() {
  local folder="$work/exports" dialog=""
  mkdir -p "$folder"
  click 'button.nav' 'My bot'
  wait_for "($button_shown)('Decision log')" true
  click '[role=tab]' 'Decision log'
  if ! wait_for "($button_shown)('Export CSV')" true; then
    fail "the decision log offers \"Export CSV\"" "$(ask 'document.querySelector("main")?.innerText.slice(0, 200) ?? ""')"
    return
  fi
  local shown first
  shown=$(ask 'String(document.querySelectorAll("tbody tr.click").length)')
  first=$(ask 'document.querySelector("tbody tr.click td:nth-child(2)")?.textContent ?? ""')
  click 'button' 'Export CSV'
  dialog=$(first_window_titled "$program_pid" "Export CSV")
  if [ -z "$dialog" ]; then
    fail "\"Export CSV\" opens the save dialog" "no window titled \"Export CSV\""
    return
  fi
  pass "\"Export CSV\" opens the save dialog"
  xdotool windowactivate --sync "$dialog" >/dev/null 2>&1
  sleep 1
  # The name field has the focus, holding the suggested name; a full path there saves there.
  xdotool key ctrl+a
  xdotool type --delay 10 "$folder/decision-log.csv"
  sleep 0.5
  shot save-dialog
  xdotool key Return
  local said='document.querySelector(".alert.ok")?.textContent ?? ""'
  if ! wait_for "$said" "Saved decision-log.csv."; then
    fail "the page says where the export went" "message '$(ask "$said")'"
    return
  fi
  local verdict
  verdict=$(/usr/bin/python3 - "$folder/decision-log.csv" "$shown" "$first" <<'PY'
import csv, sys
path, shown, first = sys.argv[1], int(sys.argv[2]), sys.argv[3]
raw = open(path, "rb").read()
problems = []
if raw.startswith(b"\xef\xbb\xbf"):
    problems.append("starts with a byte-order mark")
if raw.count(b"\r\n") < shown + 1:
    problems.append("lines do not end with CRLF")
rows = list(csv.reader(open(path, encoding="utf-8", newline=""), strict=True))
if rows[0] != ["Time", "Symbol", "Action", "Proposal", "Risk engine", "Order", "Mode"]:
    problems.append(f"header {rows[0]}")
if len(rows) - 1 != shown:
    problems.append(f"{len(rows) - 1} rows, the log shows {shown}")
elif rows[1][1] != first:
    problems.append(f"first symbol {rows[1][1]!r}, the log shows {first!r}")
print("; ".join(problems) or "ok")
PY
)
  if [ "$verdict" = "ok" ]; then
    pass "the exported decision log reads back as CSV: the log's columns and its $shown rows"
    # Its first lines in the log, to see what a spreadsheet would get.
    head -n 3 "$folder/decision-log.csv" | sed 's/^/#   /'
  else
    fail "the exported decision log reads back as CSV" "$verdict"
  fi
  if [ -n "$shots" ]; then
    convert -background white -fill black -font DejaVu-Sans-Mono -pointsize 13 \
      label:"$(head -6 "$folder/decision-log.csv" | tr -d '\r')" -bordercolor white -border 12 \
      "$shots/export-first-lines.png" 2>/dev/null
  fi
}

notification_check() {
  local notifier=$1
  # The window goes to the background; the kill switch is engaged from another sign-in of
  # the same account, as from a second device.
  xdotool windowminimize "$window" >/dev/null 2>&1
  local base="http://127.0.0.1:$service_port/api/v1" token
  token=$(curl -s -X POST -H 'Content-Type: application/json' \
    -d '{"email":"pro@demo.selmora.test","password":"pro-demo-password"}' "$base/auth/login" |
    /usr/bin/python3 -c 'import json,sys; print(json.load(sys.stdin).get("access_token", ""))')
  curl -s -o /dev/null -X POST -H "Authorization: Bearer $token" "$base/risk/kill-switch"
  # The page reads the bot's state every 30 s.
  local line=""
  for _ in $(seq 1 900); do
    line=$(grep '"summary": "Trading stopped"' "$work/notifications.jsonl" | head -1)
    [ -n "$line" ] && break
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$line" ]; then
    fail "the kill switch engaging raises a desktop notification" "recorded: $(cat "$work/notifications.jsonl")"
    return
  fi
  local body
  body=$(/usr/bin/python3 -c 'import json,sys; n=json.loads(sys.argv[1]); print(n["app_name"], "|", n["body"], "|", " ".join(n["actions"]))' "$line")
  if [ "$body" = "Selmora Trading Bot | The kill switch is on: no new buy orders go out. | default " ]; then
    pass "the kill switch engaging raises a desktop notification while the window is in the background"
  else
    fail "the kill switch engaging raises a desktop notification" "sender | body | actions: $body"
  fi
  if [ -n "$shots" ]; then
    convert -background '#1f2430' -fill '#e6ebf5' -font DejaVu-Sans -pointsize 15 -size 420x \
      caption:"$(/usr/bin/python3 -c 'import json,sys; n=json.loads(sys.argv[1]); print(n["app_name"] + "\n\n" + n["summary"] + "\n" + n["body"])' "$line")" \
      -bordercolor '#1f2430' -border 16 "$shots/notification.png" 2>/dev/null
  fi
  kill -USR1 "$notifier"
  if wait_for "$heading" "Settings" && xdotool search --onlyvisible --pid "$program_pid" --name '^Selmora Trading Bot$' >/dev/null 2>&1; then
    pass "clicking the notification brings the window back on Settings"
  else
    fail "clicking the notification brings the window back on Settings" "heading '$(ask "$heading")'"
  fi
  shot after-notification-click
}
