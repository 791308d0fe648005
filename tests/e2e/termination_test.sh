#!/usr/bin/env bash
# A desktop program ends when the session asks it to: SIGTERM (a logout,
# `kill`) and SIGHUP end the program with status 0, its single-instance lock
# given up, and no window left waiting for a click.
#
#   termination_test.sh PROGRAM
set -uo pipefail

program=$1
work=$(mktemp -d)
running=""
cleanup() {
  [ -n "$running" ] && kill -KILL "$running" 2>/dev/null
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
  echo "termination: SIG$signal ended the program with status 0"
done
exit 0
