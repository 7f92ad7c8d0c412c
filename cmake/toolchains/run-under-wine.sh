#!/usr/bin/env bash
# Runs a Windows program under Wine for CTest and gtest_discover_tests: the
# toolchain file's CMAKE_CROSSCOMPILING_EMULATOR.
# Usage: run-under-wine.sh WINE PROGRAM [ARGUMENT...]
#
# Wine, starting many programs at once, now and then fails to start one
# before any of its code runs: the program prints nothing, at most a line of
# Wine's own ("wine: ...") on stderr. Such a start is made again, up to four
# times, with a note on stderr. A program that printed anything on stdout
# has run, and a crash Wine reports has happened: those are never run again.
set -uo pipefail

if [[ $# -lt 2 ]]; then
  echo "usage: run-under-wine.sh WINE PROGRAM [ARGUMENT...]   (e.g. run-under-wine.sh wine build/windows/tests/x.exe)" >&2
  exit 2
fi
wine=$1
shift

out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

for attempt in 1 2 3 4 5; do
  # Both streams pass on as they come and are kept; with pipefail the status is Wine's.
  { "$wine" "$@" 2>&1 1>&3 3>&- | tee "$err" >&2; } 3>&1 | tee "$out"
  status=$?
  if ((status == 0)) || [[ -s $out ]] || grep -qv '^wine: ' "$err" || grep -q 'Unhandled' "$err" || ((attempt == 5)); then
    exit "$status"
  fi
  echo "run-under-wine.sh: Wine did not start $1 (exit status $status, nothing of the program's own printed);" \
    "starting it again (attempt $((attempt + 1)) of 5)" >&2
  sleep 0.5
done
