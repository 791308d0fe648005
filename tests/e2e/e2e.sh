#!/usr/bin/env bash
# The whole program as a person meets it: installed with `cmake --install`
# into a temporary prefix, started from that prefix under a virtual display
# with a window manager, and driven with real key presses (xdotool). What a
# person would see is checked from the window titles, the program's screen
# report (app/screen_report.h) and the dictionary's rows; a screenshot of
# every step goes to the artifact folder.
#
#   e2e.sh CMAKE BUILD_DIR SOURCE_DIR ARTIFACT_DIR [--update]
#
# Exits 77 (skipped) without Xvfb, openbox or xdotool. The steps on the menu
# bar (Help > About, File > Exit and the exit screen) run when the main
# window reports a menu bar with those entries; without one the program is
# closed with its Exit button. File > Update with the sample update file
# runs with --update, given where the build holds the import.
set -uo pipefail

cmake=$1 build=$(cd "$2" && pwd) source=$(cd "$3" && pwd) artifacts=$4 with_update=no
[ "${5:-}" = --update ] && with_update=yes

for tool in Xvfb openbox xdotool; do
  if ! command -v "$tool" >/dev/null; then
    echo "e2e: $tool is not installed; skipped"
    exit 77
  fi
done
have_screenshots=yes
command -v import >/dev/null || have_screenshots=no

rm -rf "$artifacts"
mkdir -p "$artifacts"
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

step_number=0
report=$artifacts/screen-report.txt
fail() {
  echo "e2e: FAILED: $*" >&2
  shot "failure"
  echo "--- screen report" >&2
  tail -20 "$report" >&2 2>/dev/null
  echo "--- program output" >&2
  tail -20 "$artifacts/program.log" >&2 2>/dev/null
  exit 1
}
note() { echo "e2e: $*"; }
shot() {  # shot NAME: the whole screen, numbered in step order
  step_number=$((step_number + 1))
  [ "$have_screenshots" = yes ] && [ -n "${DISPLAY:-}" ] &&
    import -display "$DISPLAY" -window root "$artifacts/$(printf %02d "$step_number")-$1.png" 2>/dev/null
  return 0
}
# wait_until SECONDS WHAT COMMAND...: polls COMMAND until it succeeds.
wait_until() {
  local seconds=$1 what=$2
  shift 2
  local tries=$((seconds * 5))
  while ! "$@" >/dev/null 2>&1; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || fail "waited ${seconds}s for $what"
    sleep 0.2
  done
}

# --- Install into a temporary prefix, as a user would into ~/.local.
prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >"$artifacts/install.log" 2>&1 || fail "cmake --install (see install.log)"
program_folder=$prefix/lib/verdalune
for file in bin/verdalune bin/verdalune-dict lib/verdalune/VerdaluneApp lib/verdalune/aroma.dll \
  share/applications/com.hollowmere.Verdalune.desktop share/metainfo/com.hollowmere.Verdalune.metainfo.xml \
  share/icons/hicolor/scalable/apps/com.hollowmere.Verdalune.svg \
  share/icons/hicolor/48x48/apps/com.hollowmere.Verdalune.png share/man/man1/verdalune-dict.1.gz; do
  [ -e "$prefix/$file" ] || fail "not installed: $file"
done
[ "$(readlink -f "$prefix/bin/verdalune")" = "$(readlink -f "$program_folder/VerdaluneApp")" ] ||
  fail "bin/verdalune does not lead to the program folder"
grep -qx "Exec=$prefix/bin/verdalune" "$prefix/share/applications/com.hollowmere.Verdalune.desktop" ||
  fail "the desktop entry does not start the installed launcher"
dict=$prefix/bin/verdalune-dict
rows() { "$dict" info "$program_folder/aroma.dll" | sed -n 's/^  aromatherapy: \([0-9]*\) rows\?$/\1/p'; }
rows_before=$(rows)
[ -n "$rows_before" ] || fail "the installed dictionary cannot be read"
note "installed into a temporary prefix; the dictionary holds $rows_before terms"

# --- A private session: home, settings, runtime folder.
export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# No desktop's platform theme: the file dialog is Qt's own.
unset XDG_CONFIG_HOME QT_QPA_PLATFORM QT_QPA_PLATFORMTHEME XDG_CURRENT_DESKTOP DESKTOP_SESSION WAYLAND_DISPLAY DISPLAY
# No session bus either, as under sudo or ssh.
unset DBUS_SESSION_BUS_ADDRESS
# The launcher as a user starts it: as root too, the program itself switches
# the web engine's sandbox off.
unset QTWEBENGINE_CHROMIUM_FLAGS

# Without a display: one line on standard error and a failure status.
"$prefix/bin/verdalune" >"$work/out" 2>"$work/err" && fail "started without a display"
[ "$(wc -l <"$work/err")" -eq 1 ] && [ ! -s "$work/out" ] || fail "without a display it said: $(cat "$work/err")"
note "without a display: $(cat "$work/err")"

# --- The display and the window manager.
# Its own display: numbered from a number of this run's own, away from the
# low numbers other sessions on the machine may take without asking (a
# display shared with them would take this run's windows, or its keys). A
# number already held makes Xvfb end at once, and the next one is tried;
# Xvfb writes the number out once it takes connections.
display_number=""
first_number=$((100 + $$ % 800))
for number in $(seq "$first_number" $((first_number + 20))); do
  : >"$work/display-number"
  exec 3>"$work/display-number"
  Xvfb ":$number" -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$artifacts/xvfb.log" 2>&1 &
  xvfb=$!
  exec 3>&-
  for _ in $(seq 100); do
    [ -s "$work/display-number" ] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
  done
  if [ -s "$work/display-number" ]; then
    pids+=($xvfb)
    display_number=$number
    break
  fi
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
done
[ -n "$display_number" ] || fail "no virtual display could be started (see xvfb.log)"
export DISPLAY=:$display_number
openbox >"$artifacts/openbox.log" 2>&1 &
pids+=($!)
wait_until 10 "the window manager" xprop -root _NET_SUPPORTING_WM_CHECK

# --- Start the installed program.
: >"$report"
# The processes it starts inherit the mark, which finds any of them left
# running after it.
mark_of_run="e2e-$$-$RANDOM"
VERDALUNE_TEST_MARK=$mark_of_run VERDALUNE_SCREEN_REPORT=$report "$prefix/bin/verdalune" \
  >"$artifacts/program.log" 2>&1 &
program=$!
pids+=($program)

main_window_title='Verdalune v1.80'
visible_windows() { xdotool search --onlyvisible --name "^${1//./\\.}\$" 2>/dev/null; }
count_windows() { visible_windows "$1" | wc -l; }
reported() { grep -qF -- "$1" "$report"; }
mark=0  # the report's line count when the current step began
last_keywords() { since "$mark" | grep '^keywords ' | tail -1; }
key() { xdotool key --clearmodifiers --delay 80 "$@"; sleep 0.3; }
type_text() { xdotool type --clearmodifiers --delay 40 "$1"; sleep 0.3; }
# Each item of the last reported list matches the extended regular expression.
items_all_match() {
  local line count
  line=$(last_keywords)
  count=$(sed -n 's/^keywords \([0-9]*\):.*/\1/p' <<<"$line")
  [ "${count:-0}" -gt 0 ] || return 1
  sed 's/^keywords [0-9]*: //' <<<"$line" | tr '|' '\n' | sed 's/^ //; s/ $//' | grep -qviE "$1" && return 1
  return 0
}
since() { tail -n +"$(($1 + 1))" "$report"; }
lines() { wc -l <"$report"; }
# Conditions for wait_until, read afresh on every try.
last_reported() { tail -1 "$report" | grep -qx -- "$1"; }
reported_since() { since "$1" | grep -qx -- "$2"; }
found_since() { since "$1" | grep -q -- "$2"; }
# choose MENU-KEY MENU-NAME ENTRY-KEY: opens a menu of the main window by its
# access key, waits for it to show, then picks an entry; `mark` is left at
# the report's end as the entry was chosen.
choose() {
  xdotool windowactivate --sync "$main_window" 2>/dev/null
  mark=$(lines)
  key "alt+$1"
  wait_until 5 "the menu $2" reported_since "$mark" "popup $2"
  mark=$(lines)
  key "$3"
}
windows_at_least() { [ "$(count_windows "$main_window_title")" -ge "$1" ]; }
windows_exactly() { [ "$(count_windows "$main_window_title")" -eq "$1" ]; }

wait_until 60 "the main window" visible_windows "$main_window_title"
wait_until 30 "the keyword list" grep -qE '^keywords [1-9]' "$report"
main_window=$(visible_windows "$main_window_title" | head -1)
reported "window $main_window_title [MDI]" || fail "the main window did not report itself"
# The window manager matches the window to the desktop entry by its class.
wm_class=$(sed -n 's/^StartupWMClass=//p' "$prefix/share/applications/com.hollowmere.Verdalune.desktop")
xdotool search --onlyvisible --class "^$wm_class\$" | grep -qx "$main_window" ||
  fail "the main window's class is not the desktop entry's $wm_class"
shot "started"
note "started: '$main_window_title' shows $(last_keywords | cut -d: -f1)"

# The web engine's start-up report and Chromium's log stay out of the terminal.
if grep -qE 'Init Parameters|GL Type|:ERROR:' "$artifacts/program.log"; then
  fail "the web engine's report reached the terminal"
fi
if [ "$(id -u)" -eq 0 ]; then
  grep -qx 'verdalune: running as root, so the web engine runs without its sandbox (--no-sandbox)' \
    "$artifacts/program.log" || fail "as root the program did not say that the web engine runs without its sandbox"
  note "as root: $(head -1 "$artifacts/program.log")"
fi

# --- Exact Search: type a term, press Enter. The search box has the focus
# from the start.
xdotool windowactivate --sync "$main_window" 2>/dev/null
type_text "lav"
wait_until 5 "what was typed after start-up to reach the search box" reported "search lav"
mark=$(lines)
key Return
wait_until 10 "the terms starting with 'lav'" items_all_match '^lav'
shot "exact-search"
note "Exact Search for 'lav': $(last_keywords)"

# --- Pick a result and press Display.
xdotool windowactivate --sync "$main_window" 2>/dev/null
key alt+w Tab Tab
wait_until 5 "Tab to reach the keyword list from the search box" last_reported "focus lstKeys"
key Down Up  # the first item, selected as the arrows move over it
first_item=$(last_keywords | sed 's/^keywords [0-9]*: //; s/ | .*//')
# Alt+D is Donate's as well as Display's: Tab on to the button and press it.
key Tab
wait_until 5 "Tab to reach Display from the list" last_reported "focus cmdDisplay"
mark=$(lines)
key space
wait_until 10 "Display to take the picked term '$first_item'" grep -qxF "search $first_item" "$report"
since "$mark" | grep -q '^message ' && fail "Display showed a message: $(since "$mark" | grep '^message ')"
sleep 1
shot "display"
note "picked and displayed '$first_item'"

# --- Tab walks the main window's own controls in their order on screen and
# comes round to where it began, passing over the child window; F6 goes into
# the child window in front and back to where the focus was.
xdotool windowactivate --sync "$main_window" 2>/dev/null
key alt+w
wait_until 5 "the search box to take the focus (Alt+W)" last_reported "focus txtKey"
expected="cmdSearch lstKeys cmdDisplay lblFullBrand cmdExit Back Forward Stop Refresh Home Search Label61 Label4"
expected="$expected cmdDonate optExact txtKey"
mark=$(lines)
for _ in $expected; do key Tab; done
wait_until 5 "Tab to come round to the search box" reported_since "$mark" "focus txtKey"
walked=$(since "$mark" | sed -n 's/^focus //p' | tr '\n' ' ' | sed 's/ $//')
[ "$walked" = "$expected" ] || fail "Tab walked: $walked (not $expected)"
note "Tab walked the main window: $walked"
mark=$(lines)
key F6
sleep 0.5
own='cmdSearch|lstKeys|cmdDisplay|lblFullBrand|cmdExit|Back|Forward|Stop|Refresh|Home|Search|Label61|Label4'
since "$mark" | grep -qxE "focus ($own|cmdDonate|opt[A-Za-z]*|txtKey)" &&
  fail "F6 stayed in the main window's own controls: $(since "$mark" | tr '\n' ' ')"
shot "f6-child-window"
key F6
wait_until 5 "F6 to come back to the search box" reported_since "$mark" "focus txtKey"
note "F6 went into the display window and back to the search box"

# --- Use WildCard: the option, then a search for a part of the terms.
xdotool windowactivate --sync "$main_window" 2>/dev/null
key alt+w shift+Tab
wait_until 5 "Shift+Tab to reach the search options" last_reported "focus opt[A-Za-z]*"
# The arrows walk the options, checking each one reached: one step at a
# time, each seen through before the next, until Use WildCard is reached.
option=$(tail -1 "$report" | sed 's/^focus //')
for _ in 1 2 3; do
  [ "$option" = optWildCard ] && break
  mark=$(lines)
  key Up
  wait_until 5 "Up to move on from $option" found_since "$mark" '^focus opt'
  option=$(since "$mark" | grep '^focus opt' | tail -1 | sed 's/^focus //')
done
[ "$option" = optWildCard ] || fail "the arrows did not reach Use WildCard (at $option)"
key alt+w
wait_until 5 "the search box to take the focus (Alt+W)" last_reported "focus txtKey"
key ctrl+a
type_text "oil"
wait_until 5 "the search box to hold 'oil'" last_reported "search oil"
mark=$(lines)
key Return
some_inside() { items_all_match 'oil' && ! items_all_match '^oil'; }
wait_until 10 "the terms holding 'oil' anywhere" some_inside
shot "wildcard-search"
note "Use WildCard for 'oil': $(last_keywords | cut -d: -f1)"

menus=$(grep '^menus ' "$report" | tail -1)
has_menus=no
[[ "$menus" == *"&File: &Update, E&xit"* && "$menus" == *"&About Software"* ]] && has_menus=yes
if [ "$with_update" = yes ]; then
  [[ "$menus" == *"&File: &Update"* ]] || fail "no File > Update in the menu bar: $menus"
  # --- File > Update with the sample update file.
  sample=$build/app/update-sample.mdb
  grep -o 'https\?://[^,"]*' "$source/data/dictionary/aroma.csv" | sort -u >"$work/links-before"
  grep -o 'https\?://[^,"]*' "$source/data/dictionary/update-sample.csv" | sort -u >"$work/links-update"
  new_terms=$(comm -13 "$work/links-before" "$work/links-update" | wc -l)
  choose f mnuFile u
  wait_until 10 "the file dialog" found_since "$mark" '^window .*\[QFileDialog\]'
  wait_until 10 "the file dialog's name box to take the focus" reported_since "$mark" "focus fileNameEdit"
  type_text "$sample"
  shot "update-file-dialog"
  key Return
  # A completion list may have taken the first Enter: the dialog then stays
  # on screen, and only then is Enter pressed again.
  dialog_open() { [ "$(count_windows Open)" -gt 0 ]; }
  for _ in $(seq 25); do
    since "$mark" | grep -qE '^window .*\[frmPB\]|^message ' && break
    dialog_open || break
    sleep 0.2
  done
  if ! since "$mark" | grep -qE '^window .*\[frmPB\]|^message ' && dialog_open; then key Return; fi
  wait_until 20 "the import to end with its message" found_since "$mark" '^message '
  message=$(since "$mark" | grep '^message ' | tail -1)
  shot "update-done"
  [ "$message" = "message Verdalune: Verdalune Successfully Updated / Please restart dictionary " ] ||
    fail "the import said: $message"
  key Return
  rows_after=$(rows)
  [ "$rows_after" -eq $((rows_before + new_terms)) ] ||
    fail "the dictionary holds $rows_after terms after the import, not $rows_before + $new_terms"
  note "File > Update: $new_terms new terms, the dictionary holds $rows_after"
else
  note "File > Update is not built in: skipped"
fi

if [ "$has_menus" = yes ]; then
  # --- Help > About, closed with Enter.
  choose h mnuHelp a
  wait_until 10 "the About window" found_since "$mark" "^window $main_window_title \[frmAbout\]"
  wait_until 10 "the About window on screen" windows_at_least 2
  wait_until 10 "the About window's OK to take the focus" reported_since "$mark" "focus cmdOK"
  shot "about"
  key Return
  wait_until 10 "the About window to close" windows_exactly 1
  note "Help > About opened and closed"

  # --- File > Exit, then the exit screen.
  choose f mnuFile x
else
  note "no menu bar with File > Update and Help > About: those steps are skipped"
  xdotool windowactivate --sync "$main_window" 2>/dev/null
  mark=$(lines)
  key alt+x
fi

# Whatever shows once the main window is gone (the exit screen) is closed
# with its own Exit button; then the process ends.
ended() { ! kill -0 "$program" 2>/dev/null; }
shown=""
for try in $(seq 100); do
  ended && break
  if [ -z "$shown" ] && since "$mark" | grep -q '^window '; then
    sleep 0.5
    shot "exit-screen"
    shown=$(since "$mark" | grep '^window ' | tail -1)
    note "closing $shown"
    if [ "$has_menus" = yes ]; then
      [ "$shown" = "window $main_window_title [frmNagScreen2]" ] || fail "after File > Exit came $shown"
    fi
    first_close=$try
  fi
  # Its Exit button, pressed again now and then should a key press be lost.
  if [ -n "$shown" ] && [ $(((try - first_close) % 10)) -eq 0 ]; then
    xdotool windowactivate --sync "$(visible_windows "$main_window_title" | head -1)" 2>/dev/null
    key alt+x
  fi
  sleep 0.2
done
wait_until 15 "the program to end" ended
if [ "$has_menus" = yes ]; then
  grep -q "^window $main_window_title \[frmNagScreen2\]" "$report" || fail "no exit screen was shown"
fi
wait "$program"
status=$?
[ "$status" -eq 0 ] || fail "the program ended with status $status"
left_running() {
  local environ
  for environ in /proc/[0-9]*/environ; do
    grep -qzx "VERDALUNE_TEST_MARK=$mark_of_run" "$environ" 2>/dev/null &&
      tr '\0' ' ' <"${environ%/environ}/cmdline" && echo
  done
}
for _ in $(seq 50); do
  [ -z "$(left_running)" ] && break
  sleep 0.2
done
[ -z "$(left_running)" ] || fail "left running after the program ended: $(left_running)"
shot "ended"
note "the program ended with status 0; screenshots in $artifacts"
