#!/usr/bin/env bash
# Readers beside writers: READERS loops of `export` and WRITERS loops of an
# `append` of one row, all on one dictionary, for SECONDS. Prints how many
# exports and appends ran and how many failed (the goal: no export fails,
# and every append either adds its row or says "busy"), each distinct
# failure message, and what `check` says at the end.
#
#   bench/concurrent_readers.sh [TOOL] [SECONDS] [READERS] [WRITERS]
#
# TOOL defaults to tools/verdalune-dict of the build directory it runs in
# (or build/ below it); SECONDS to 120.
set -u

tool=${1:-}
if [[ -z $tool ]]; then
  tool=tools/verdalune-dict
  [[ -x $tool ]] || tool=build/tools/verdalune-dict
fi
seconds=${2:-120}
readers=${3:-4}
writers=${4:-2}
tool=$(realpath "$tool")

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
db=$dir/dictionary.mdb

{
  echo "Key,Link"
  for i in $(seq 1 2000); do echo "term $i,https://example.com/$i"; done
} > "$dir/start.csv"
"$tool" create "$db" "$dir/start.csv" > /dev/null || exit 1

end=$((SECONDS + seconds))

reader() {
  local n=0 failed=0
  while ((SECONDS < end)); do
    if ! "$tool" export "$db" aromatherapy > /dev/null 2> "$dir/err.r$1"; then
      failed=$((failed + 1))
      cat "$dir/err.r$1" >> "$dir/failures.readers"
    fi
    n=$((n + 1))
  done
  echo "$n $failed" > "$dir/count.r$1"
}

writer() {
  local n=0 failed=0 added=0
  while ((SECONDS < end)); do
    if printf 'Key,Link\nwriter %s row %s,https://example.com/w\n' "$1" "$n" |
      "$tool" append "$db" aromatherapy > /dev/null 2> "$dir/err.w$1"; then
      added=$((added + 1))
    else
      failed=$((failed + 1))
      cat "$dir/err.w$1" >> "$dir/failures.writers"
    fi
    n=$((n + 1))
  done
  echo "$n $failed $added" > "$dir/count.w$1"
}

for ((i = 0; i < readers; i++)); do reader "$i" & done
for ((i = 0; i < writers; i++)); do writer "$i" & done
wait

sum() { awk -v col="$1" '{ s += $col } END { print s + 0 }' "${@:2}"; }
exports=$(sum 1 "$dir"/count.r*)
export_failures=$(sum 2 "$dir"/count.r*)
appends=$(sum 1 "$dir"/count.w*)
append_failures=$(sum 2 "$dir"/count.w*)
added=$(sum 3 "$dir"/count.w*)
rows=$("$tool" export "$db" aromatherapy | tail -n +2 | wc -l)

echo "$readers readers, $writers writers, $seconds s"
echo "exports: $exports, failed: $export_failures (goal: 0)"
echo "appends: $appends, failed: $append_failures"
for side in readers writers; do
  if [[ -s $dir/failures.$side ]]; then
    echo "failures of the $side:"
    sort "$dir/failures.$side" | uniq -c | sort -rn | head -20
  fi
done
echo "rows: $rows (expected $((2000 + added)))"
"$tool" check "$db" > "$dir/check" 2>&1
echo "check: exit $? $(head -c 300 "$dir/check")"
