#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, in build/fuzz) and runs each one for a
# bounded time from its committed seed corpus; any finding fails the run.
# Usage: scripts/fuzz.sh [seconds-per-target]   default 60
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
case "$seconds" in
  -h|--help) sed -n '2,4p' "$0" | sed 's/^# //'; exit 0 ;;
esac
if ! [[ $seconds =~ ^[0-9]+$ ]] || (( seconds < 1 )); then
  echo "fuzz.sh: '$seconds' is not a number of seconds; give a whole number of at least 1, e.g. scripts/fuzz.sh 60" >&2
  exit 2
fi

bash scripts/deps.sh base clang
jobs=$(nproc 2>/dev/null || echo 2)
build=build/fuzz

echo "== fuzz (${seconds}s per target)"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DORVOLYT_FUZZ=ON -DORVOLYT_BUILD_TESTS=OFF -DORVOLYT_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j "$jobs"

# New inputs go to a work folder in the build tree; the committed seeds stay as they are.
for target in id_list time_stamp read_paths; do
  work=$build/work/$target
  artifacts=$build/artifacts/$target/
  mkdir -p "$work" "$artifacts"
  log=$build/$target.log
  if ! "$build/fuzz/orvolyt_${target}_fuzzer" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$artifacts" "$work" "fuzz/corpus/$target" >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "fuzz.sh: $target found a fault; the input that shows it is in $artifacts" >&2
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "fuzz $target: ${runs:-?} executions in ${seconds}s, no finding (log: $log)"
done
