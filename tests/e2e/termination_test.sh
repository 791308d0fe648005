#!/usr/bin/env bash
# A desktop program ends when the session asks it to: SIGTERM (a logout,
# `kill`) and SIGHUP end the program with status 0, its single-instance lock
# given up, no window left waiting for a click, and nothing said. On a real
# display (Xvfb, where installed) started where no session bus runs, nothing
# the program started is left running after it.
#
#   termination_test.sh PROGRAM
set -uo pipefail

program=$1
work=$(mktemp -d)
running=""
xvfb=""
cleanup() {
  [ -n "$running" ] && kill -KILL "$running" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "termination: FAILED: $*" >&2
  echo "--- program output" >&2
  tail -20 "$work/out" >&2 2>/dev/null
  exit 1
}

export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=offscreen VERDALUNE_REPORT_READY=1
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# wait_for SECONDS COMMAND...: polls COMMAND until it succeeds; false after.
wait_for() {
  local tries=$(($1 * 10))
  shift
  until "$@"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.1
  done
}
ended() { ! kill -0 "$running" 2>/dev/null; }
ready() { grep -q '^ready ' "$work/out"; }
lock_held() { compgen -G "$XDG_RUNTIME_DIR/*.lock" >/dev/null; }
# What the program printed beyond its ready line and, as root, its note on
# the web engine's sandbox: nothing, as a rule. On the offscreen platform,
# which has no OpenGL, the web engine and the platform add their notes.
said() {
  grep -vE '^ready |: running as root, so the web engine runs without its sandbox' "$work/out" |
    { [ "$QT_QPA_PLATFORM" = offscreen ] &&
      grep -vE '^$|propagateSizeHints|WebEngineContext used before|No suitable graphics backend' || cat; }
}

for signal in TERM HUP; do
  : >"$work/out"
  "$program" >"$work/out" 2>&1 &
  running=$!
  wait_for 120 ready || fail "the program did not report ready"
  lock_held || fail "no single-instance lock while the program runs"
  kill -s "$signal" "$running"
  wait_for 30 ended || fail "SIG$signal did not end the program"
  wait "$running"
  status=$?
  running=""
  [ "$status" -eq 0 ] || fail "after SIG$signal the program ended with status $status"
  lock_held && fail "after SIG$signal the single-instance lock was left behind"
  [ -z "$(said)" ] || fail "ended by SIG$signal, the program said: $(said)"
  echo "termination: SIG$signal ended the program with status 0"
done

# --- A real display and no session bus. The processes the program starts
# inherit its environment, so a mark put there finds every one of them, also
# those that left its process tree (a daemon forks away).
if ! command -v Xvfb >/dev/null; then
  echo "termination: Xvfb is not installed; the run on a real display is skipped"
  exit 0
fi
display_number=""
first_number=$((100 + $$ % 800))
for number in $(seq "$first_number" $((first_number + 20))); do
  : >"$work/display-number"
  exec 3>"$work/display-number"
  Xvfb ":$number" -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  exec 3>&-
  wait_for 10 test -s "$work/display-number" -o ! -e "/proc/$xvfb"
  if [ -s "$work/display-number" ]; then
    display_number=$number
    break
  fi
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  xvfb=""
done
[ -n "$display_number" ] || fail "no virtual display could be started"

mark="termination-$$-$RANDOM"
# The processes (other than this script's) whose environment holds the mark.
marked() {
  local environ pid
  for environ in /proc/[0-9]*/environ; do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    [ "$pid" = $$ ] && continue
    grep -qzx "VERDALUNE_TEST_MARK=$mark" "$environ" 2>/dev/null && echo "$pid"
  done
}
none_marked() { [ -z "$(marked)" ]; }
: >"$work/out"
export QT_QPA_PLATFORM=xcb DISPLAY=":$display_number"
env -u DBUS_SESSION_BUS_ADDRESS -u WAYLAND_DISPLAY VERDALUNE_TEST_MARK="$mark" "$program" >"$work/out" 2>&1 &
running=$!
wait_for 120 ready || fail "on the virtual display the program did not report ready"
sleep 1
kill -s TERM "$running"
wait_for 30 ended || fail "on the virtual display SIGTERM did not end the program"
wait "$running"
status=$?
running=""
[ "$status" -eq 0 ] || fail "on the virtual display the program ended with status $status"
[ -z "$(said)" ] || fail "on the virtual display, ended by SIGTERM, the program said: $(said)"
if ! wait_for 10 none_marked; then
  left=$(marked)
  for pid in $left; do
    echo "left running: $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)" >&2
  done
  kill $left 2>/dev/null
  fail "processes the program started outlived it"
fi
echo "termination: on a virtual display without a session bus, nothing the program started outlived it"
exit 0
