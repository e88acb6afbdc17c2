# Sourced by scripts/test-desktop (which owns the display, the pass/fail counters and the
# window helpers). A seeded user signs in through the real window against the demo service,
# with real key presses and clicks; the page is only watched, through the instrumented
# build's command channel. A restart then starts signed out (session storage) with the
# chosen theme kept (local storage).
#
# Needs: $build, $work, $probe, pass, fail, find_window, close_window, wait_exit, wait_line, pids.
# SELMORA_DESKTOP_SHOTS=<folder> keeps screenshots of the sign-in screen, Home in both
# themes and the step-up dialog.

service="$build/demo-service/selmora-demo-service"
shots=${SELMORA_DESKTOP_SHOTS:-}
[ -n "$shots" ] && mkdir -p "$shots"

# The page talks to the service address the build was configured with.
. scripts/service.sh
service_url=$(build_service_url "$build")
service_port=$(loopback_port "$service_url") || service_port=""

session_checks() {
  if [ ! -x "$service" ]; then
    echo "skip - signing in through the window: the demo service is not built"
    return
  fi
  if [ -z "$service_port" ]; then
    fail "signing in through the window" "the build talks to '${service_url:-?}', not a loopback demo service address"
    return
  fi
  if port_answers "$service_port"; then
    fail "signing in through the window" "port $service_port is taken; the page is built to talk to the demo service there. Stop whatever listens on it."
    return
  fi
  "$service" --port "$service_port" --seed 1 >"$work/service.log" 2>&1 &
  local service_pid=$!
  pids+=($service_pid)
  if ! wait_port "$service_port" "$service_pid"; then
    fail "the demo service starts on port $service_port" "$(tail -3 "$work/service.log")"
    return
  fi

  first_run
  document_window_run
  second_run
  . e2e/desktop/bridge.sh
  bridge_checks

  kill "$service_pid" 2>/dev/null
  wait "$service_pid" 2>/dev/null
}

# ── Talking to one running instrumented program ─────────────────────────────────
# start_program: opens the program with its command channel on a FIFO held open by fd 7.
start_program() {
  rm -f "$work/commands"
  mkfifo "$work/commands"
  : >"$work/session.log"
  SELMORA_TEST_COMMANDS=stdin "$probe" <"$work/commands" >"$work/session.log" 2>&1 &
  program_pid=$!
  pids+=($program_pid)
  exec 7>"$work/commands"
  window=""
  window=$(find_window "$program_pid") || return 1
  wait_line "$work/session.log" 'selmora-test: load-finished' || return 1
  # Centre of the first visible element matching a selector whose text is the given text
  # (any text when empty), scrolled into view as a user would, in window pixels, or "none".
  ask "globalThis.selmoraProbe = { at(selector, text) { const e = [...document.querySelectorAll(selector)].find((n) => n.getClientRects().length > 0 && (!text || n.textContent.trim() === text)); if (!e) return 'none'; e.scrollIntoView({ block: 'center' }); const r = e.getBoundingClientRect(); return Math.round(r.x + r.width / 2) + ' ' + Math.round(r.y + r.height / 2); } }, 'ready'" >/dev/null
}

stop_program() {
  [ -n "$window" ] && close_window "$window"
  exec 7>&-
  wait_exit "$program_pid" >/dev/null 2>&1 || kill "$program_pid" 2>/dev/null
}

# ask <script> → prints the page's answer (one line). Callers wait for each answer, so the
# answer to this script is the next answer line (counted afresh: ask often runs in a subshell).
ask() {
  local asked
  asked=$(($(grep -c '^selmora-test: answer ' "$work/session.log") + 1))
  printf '%s\n' "$1" >&7
  for _ in $(seq 1 100); do
    if [ "$(grep -c '^selmora-test: answer ' "$work/session.log")" -ge "$asked" ]; then
      grep '^selmora-test: answer ' "$work/session.log" | sed -n "${asked}p" | sed 's/^selmora-test: answer //'
      return 0
    fi
    sleep 0.1
  done
  echo "(no answer)"
  return 1
}

# wait_for <script> <expected> → true once the page answers the expected text (≤ 20 s).
wait_for() {
  for _ in $(seq 1 40); do
    [ "$(ask "$1")" = "$2" ] && return 0
    kill -0 "$program_pid" 2>/dev/null || return 1
    sleep 0.5
  done
  return 1
}

# click <selector> [text]: a real pointer click on the element, where the user sees it.
click() {
  local at
  at=$(ask "selmoraProbe.at($(json "$1"), $(json "${2:-}"))")
  [ "$at" != "none" ] && [ -n "$at" ] || { echo "no visible $1 '${2:-}' to click" >&2; return 1; }
  # The web view fills the window below any title bar the toolkit draws itself.
  local inner offset
  inner=$(ask "window.innerHeight")
  offset=$(($(size_of "$window" | cut -dx -f2) - inner))
  xdotool mousemove --window "$window" "${at% *}" "$((${at#* } + offset))" click 1
}

json() { python3 -c 'import json,sys;print(json.dumps(sys.argv[1]))' "$1"; }

shot() { [ -n "$shots" ] && import -window root "$shots/$1.png" 2>/dev/null; return 0; }

signed_in='String(document.querySelector(".shell") !== null)'
heading='String(document.querySelector("main h1")?.textContent ?? "")'

# Signs the seeded pro user in by typing into the window; true once the frame shows.
sign_in() {
  xdotool windowactivate --sync "$window" >/dev/null 2>&1
  click 'input[type=email]'
  xdotool type --delay 20 'pro@demo.selmora.test'
  click 'input[type=password]'
  xdotool type --delay 20 'pro-demo-password'
  xdotool key Return
  wait_for "$signed_in" "true"
}

first_run() {
  if ! start_program; then
    fail "the development build opens against the demo service" "$(tail -5 "$work/session.log")"
    stop_program
    return
  fi
  if wait_for "$heading" "Welcome back"; then
    pass "shows the sign-in screen drawn from the embedded page"
  else
    fail "shows the sign-in screen drawn from the embedded page" "heading '$(ask "$heading")'"
    stop_program
    return
  fi
  shot sign-in

  if sign_in; then
    pass "a seeded user signs in by typing into the window"
  else
    fail "a seeded user signs in by typing into the window" "$(ask 'document.querySelector("[role=alert], .alert")?.textContent ?? "no message"')"
    stop_program
    return
  fi
  wait_for 'String(document.querySelector(".strip") !== null)' true
  shot home-dark

  click 'button' 'Switch to light'
  if wait_for 'document.documentElement.dataset.theme + " " + localStorage.getItem("corv_theme")' "light light"; then
    pass "the theme button switches to light and remembers it"
  else
    fail "the theme button switches to light and remembers it" "$(ask 'document.documentElement.dataset.theme + " " + localStorage.getItem("corv_theme")')"
  fi
  shot home-light

  # Twice more without moving the pointer, as a user clicking twice does: the longer caption
  # must not push "Sign out" under the pointer.
  local theme_state='[String(document.querySelector(".shell") !== null), document.documentElement.dataset.theme].join(" ")'
  xdotool click 1
  local back_to_dark=false
  wait_for "$theme_state" "true dark" && back_to_dark=true
  xdotool click 1
  if $back_to_dark && wait_for "$theme_state" "true light"; then
    pass "clicking the theme button twice where it stands switches twice and stays signed in"
  else
    fail "clicking the theme button twice where it stands switches twice and stays signed in" "signed in, theme: $(ask "$theme_state")"
  fi

  # A protected setting: the service demands re-confirmation in the window's own dialog.
  click 'button.nav' 'Settings'
  wait_for 'String([...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "Save limits"))' true
  click 'button' 'Save limits'
  local dialog='String(document.querySelector("[role=dialog] h2")?.textContent ?? "")'
  if wait_for "$dialog" "Confirm it's you"; then
    pass "\"Save limits\" opens the step-up dialog"
  else
    fail "\"Save limits\" opens the step-up dialog" "dialog '$(ask "$dialog")'"
  fi
  shot step-up
  click '[role=dialog] button' 'Cancel'
  if wait_for "$dialog" ""; then
    pass "Cancel closes the step-up dialog"
  else
    fail "Cancel closes the step-up dialog" "dialog '$(ask "$dialog")'"
  fi

  smallest_window_sign_out
  stop_program
}

# At the smallest window the sidebar foot stays on screen without scrolling anything, and
# "Sign out" there signs out.
smallest_window_sign_out() {
  xdotool windowsize --sync "$window" 900 600 >/dev/null 2>&1 || xdotool windowsize "$window" 900 600
  sleep 1
  # Where "Sign out" is, unscrolled, if all of it is inside the view; else "off screen".
  local where='(() => { const b = [...document.querySelectorAll(".aside button")].find((n) => n.textContent.trim() === "Sign out"); if (!b) return "none"; const r = b.getBoundingClientRect(); const inside = r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight && r.right <= innerWidth; return inside ? Math.round(r.x + r.width / 2) + " " + Math.round(r.y + r.height / 2) : "off screen " + Math.round(r.top) + "-" + Math.round(r.bottom) + " of " + innerHeight; })()'
  local at size
  size=$(size_of "$window")
  at=$(ask "$where")
  shot sidebar-900x600
  if [ "$size" != "900x600" ] || [ "$at" = "none" ] || [[ "$at" == off* ]]; then
    fail "at 900x600 \"Sign out\" is on screen" "window $size, Sign out: $at"
    return
  fi
  local inner offset
  inner=$(ask "window.innerHeight")
  offset=$(($(size_of "$window" | cut -dx -f2) - inner))
  xdotool mousemove --window "$window" "${at% *}" "$((${at#* } + offset))" click 1
  if wait_for "$heading" "Welcome back"; then
    pass "at 900x600 \"Sign out\" is on screen and signs out"
  else
    fail "at 900x600 \"Sign out\" is on screen and signs out" "heading '$(ask "$heading")'"
  fi
}

# Windows of a process whose title is exactly the given text (xdotool's own --name
# pattern also matched other windows of the process here).
windows_titled() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$1" --name . 2>/dev/null); do
    [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "$2" ] && echo "$w"
  done
}
# The first window of the program titled exactly so, once it appears (about 20 s at most).
first_window_titled() { # pid title
  local w
  for _ in $(seq 1 100); do
    w=$(windows_titled "$1" "$2" | head -1)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.2
  done
  return 1
}

# A legal page opens in a document window of its own; its link back to the application
# must bring the main window forward, never start a second copy of the application there.
document_window_run() {
  if ! start_program || ! wait_for "$heading" "Welcome back"; then
    fail "a document window's link to the application" "the sign-in screen did not show"
    stop_program
    return
  fi
  xdotool windowactivate --sync "$window" >/dev/null 2>&1
  click 'button' 'New here? Create an account'
  wait_for 'String(document.querySelector("a[href=\"/legal/terms.html\"]") !== null)' true
  click 'a[href="/legal/terms.html"]'
  local terms
  terms=$(first_window_titled "$program_pid" "Terms of Use")
  if [ -z "$terms" ]; then
    fail "the terms open in a document window" "no window titled \"Terms of Use\""
    stop_program
    return
  fi
  pass "the terms open in a document window"
  # The skip link, then the brand link, as a keyboard user reaches it.
  xdotool windowactivate --sync "$terms" >/dev/null 2>&1
  xdotool windowfocus --sync "$terms" >/dev/null 2>&1
  sleep 0.5
  xdotool key Tab
  sleep 0.3
  xdotool key Tab
  sleep 0.3
  xdotool key Return
  sleep 2
  local copies title
  copies=$(windows_titled "$program_pid" "Selmora Trading Bot" | wc -l)
  title=$(xdotool getwindowname "$terms" 2>/dev/null)
  if [ "$copies" = "1" ] && [ "$title" = "Terms of Use" ] && [ "$(xdotool getactivewindow)" = "$window" ]; then
    pass "the brand link of a document window brings the main window forward"
  else
    fail "the brand link of a document window brings the main window forward" \
      "$copies application windows, document window titled '$title'"
  fi
  xdotool windowclose "$terms" 2>/dev/null || true
  stop_program
}

second_run() {
  if ! start_program; then
    fail "restarts" "$(tail -5 "$work/session.log")"
    stop_program
    return
  fi
  # Give a kept session every chance to show the frame before judging.
  wait_for "$heading" "Welcome back"
  sleep 1
  local state
  state=$(ask '[String(document.querySelector(".shell") !== null), document.querySelector("main h1")?.textContent, String(sessionStorage.getItem("corv_rt"))].join("|")')
  if [ "$state" = "false|Welcome back|null" ]; then
    pass "after a restart the user is signed out"
  else
    fail "after a restart the user is signed out" "frame|heading|refresh token = $state"
  fi
  local theme
  theme=$(ask 'document.documentElement.dataset.theme')
  [ "$theme" = "light" ] && pass "after a restart the chosen theme is kept" \
    || fail "after a restart the chosen theme is kept" "theme '$theme'"
  shot sign-in-light
  stop_program
}

session_checks
