#!/usr/bin/env bash
# Runs a Windows build (cmake/mingw-w64.cmake) under Wine: the engine tests,
# then verdalune-dict round trip by round trip (create, append, export,
# check, set-password) on a file whose name is not ASCII. With a native build
# too, its tool reads the file the Windows one wrote and must export the
# same bytes.
#   bash tests/windows/run.sh BUILD_WINDOWS [BUILD_NATIVE]
set -uo pipefail

win=$(realpath "$1")
native=${2:+$(realpath "$2")}
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
if [ ! -x "$wine" ]; then
  echo "run.sh: Wine (Debian's wine64) is not installed" >&2
  exit 1
fi

# A Wine prefix of the build's own; no prompts for the .NET and HTML
# runtimes no test needs, and no display for any window.
unset DISPLAY WAYLAND_DISPLAY
export WINEPREFIX="$win/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
work=$(mktemp -d)
# Wine's server stays between the programs (each then starts at once) and is
# ended with the prefix's programs at the end.
"$wineserver" -p 30
trap '"$wineserver" -k 2>/dev/null; rm -rf "$work"' EXIT

passed=0
failed=0
check() {  # check WHAT COMMAND...: a step of the round trip
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    echo "FAILED: $what"
    failed=$((failed + 1))
  fi
}

echo "-- engine tests"
check "engine tests" "$wine" "$win/tests/engine_tests.exe" --gtest_brief=1

echo "-- verdalune-dict round trip"
tool() { "$wine" "$win/tools/verdalune-dict.exe" "$@"; }
cd "$work" || exit 1
name='Aromathérapie-日本.mdb'
printf 'Key,Link,Names\r\nVetiver,https://en.wikipedia.org/wiki/Vetiver,astro\r\n"Rose, damask","https://x.example/""q""",\r\n' >terms.csv
printf 'Key,Link\nLavender,https://en.wikipedia.org/wiki/Lavender\nNéroli,""\n' >more.csv
# What export must print: CRLF line ends, quotes where needed, a quoted empty
# text and an empty Null.
printf '%s\r\n' 'Key,Link,Names' 'Vetiver,https://en.wikipedia.org/wiki/Vetiver,astro' \
  '"Rose, damask","https://x.example/""q""",' 'Lavender,https://en.wikipedia.org/wiki/Lavender,' \
  'Néroli,"",' >expected.csv

check "create" test "$(tool create "$name" terms.csv)" = "2 terms written"
check "append from standard input" test "$(tool append "$name" aromatherapy <more.csv)" = "2 rows appended"
check "export" sh -c "\"$wine\" \"$win/tools/verdalune-dict.exe\" export '$name' aromatherapy >exported.csv"
check "export's bytes" cmp exported.csv expected.csv
check "check" test "$(tool check "$name")" = "no problems found"
check "set-password" test "$(printf 'Neroli-21\r\n' | tool set-password "$name")" = "password set"
check "the new password opens it" sh -c "\"$wine\" \"$win/tools/verdalune-dict.exe\" --password Neroli-21 info '$name' | grep -qx 'Password set: yes'"
check "the old one does not" test "$(tool --password '' info "$name" 2>&1 >/dev/null)" = \
  "verdalune-dict: wrong password: the database password does not match"
check "no journal left" test ! -e "$name-journal"

# Standard input passes bytes as they are: a line end inside a quoted field
# and a Ctrl-Z byte come back from export unchanged.
printf 'Key,Link,Names\r\n"Two\r\nlines",https://a.example/\032,\r\nAfter,https://b.example/,\r\n' >bytes.csv
check "create from standard input" test "$(tool create bytes.mdb - <bytes.csv)" = "2 terms written"
check "export's bytes as they went in" sh -c "\"$wine\" \"$win/tools/verdalune-dict.exe\" export bytes.mdb aromatherapy | cmp - bytes.csv"
# The CSV and password files by names outside the ANSI code page.
cp bytes.csv 'termes-薰衣草.csv'
printf 'Lavande-7\r\n' >'mot-de-passe-薰衣草.txt'
check "a CSV file's name" test "$(tool --password-file 'mot-de-passe-薰衣草.txt' create 'sous-mot-de-passe.mdb' 'termes-薰衣草.csv')" = \
  "2 terms written"
check "a password file's name" sh -c "\"$wine\" \"$win/tools/verdalune-dict.exe\" --password Lavande-7 info sous-mot-de-passe.mdb | grep -qx 'Password set: yes'"
# NUL is a character device but no console: the new password is read from
# it (an empty line), without a prompt.
tool create no-console.mdb terms.csv >/dev/null
check "no prompt for input from NUL" test "$("$wine" cmd /c "Z:$win/tools/verdalune-dict.exe set-password no-console.mdb < NUL" 2>&1)" = \
  "password removed"
if [ -n "$native" ]; then
  check "the native tool reads it alike" sh -c \
    "\"$native/tools/verdalune-dict\" --password Neroli-21 export '$name' aromatherapy | cmp - expected.csv"
fi

echo "windows: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
