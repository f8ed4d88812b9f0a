#!/usr/bin/env bash
# Runs a Windows program under Wine for CTest: the cross build's emulator. Under a parallel
# load Wine now and then loses a program's start: wine ends at once, nonzero, before the
# program has printed anything (a test program prints its first line as it starts). Such a
# start is made once more. A program that printed anything before it failed is not run again,
# so a failing test still fails.
set -u
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
for attempt in 1 2; do
  wine "$@" >"$out" 2>"$err"
  status=$?
  if [ "$status" -eq 0 ] || [ -s "$out" ] || [ "$attempt" -eq 2 ]; then break; fi
  echo "wine-run: wine ended at once with status $status and no output; starting it again" >&2
  cat "$err" >&2
done
cat "$out"
cat "$err" >&2
exit "$status"
