#!/usr/bin/env bash
# Builds the library as a subproject of a small host project (tests/subproject),
# once through add_subdirectory and once through FetchContent, and checks that
#   - the library's project looks for Qt only (no GoogleTest, Google Benchmark
#     or SQLite), and defines no test, tool, benchmark or fuzz target;
#   - it writes nothing into the host's cache that the host would not have
#     itself (no option, no build type, no install folder);
#   - the host's program links OrvoLyt::LocalDbService and runs.
# Usage: tests/subproject/run.sh   (folders build/pkg-subproject-*)
set -euo pipefail
cd "$(dirname "$0")/../.."
src=$PWD
root=$PWD/build

step() { echo "subproject: $*"; }
fail() { echo "subproject: $*" >&2; exit 1; }

# Cache entries a person sees (no INTERNAL or STATIC ones), as NAME:TYPE=VALUE,
# less the test's own and those of the host's FetchContent.
visible_cache() { grep -v -E '^(SUBPROJECT|FETCHCONTENT)_' "$1/CMakeCache.txt" | grep -E '^[A-Za-z_][A-Za-z0-9_.+-]*:(BOOL|STRING|PATH|FILEPATH|UNINITIALIZED)=' | sort; }

configure() {
  local dir=$root/pkg-subproject-$1; shift
  rm -rf "$dir"
  if ! cmake -S tests/subproject -B "$dir" -DSUBPROJECT_SOURCE_DIR="$src" "$@" \
      --trace-expand --trace-format=json-v1 --trace-redirect="$dir.trace" >"$dir.log" 2>&1; then
    cat "$dir.log" >&2
    fail "configuring $dir failed (log above, also in $dir.log)"
  fi
}

configure alone -DSUBPROJECT_MODE=none
for mode in add_subdirectory FetchContent; do
  dir=$root/pkg-subproject-$mode
  configure "$mode" -DSUBPROJECT_MODE="$mode"

  # find_package calls made by the library's own CMake files.
  found=$(grep '"cmd":"find_package"' "$dir.trace" | grep -F "\"file\":\"$src/" | grep -v -F "\"file\":\"$src/tests/subproject/" |
    sed -n 's/.*"args":\["\([^"]*\)".*/\1/p' | sort -u | tr '\n' ' ')
  [[ $found == "Qt5 " ]] || fail "$mode: the library's project looks for '$found'; as a subproject it may look for Qt5 only"

  added=$(comm -13 <(visible_cache "$root/pkg-subproject-alone") <(visible_cache "$dir"))
  [[ -z $added ]] || fail "$mode: the library's project wrote into the host's cache:"$'\n'"$added"
  grep -q '^CMAKE_BUILD_TYPE:STRING=$' "$dir/CMakeCache.txt" || fail "$mode: CMAKE_BUILD_TYPE was set in the host's cache"

  targets=$(cmake --build "$dir" --target help)
  for target in orvolyt_tests orvolyt-localdb orvolyt_bench orvolyt_id_list_fuzzer; do
    if grep -q "$target" <<<"$targets"; then fail "$mode: target $target is defined in the host's build"; fi
  done

  if ! cmake --build "$dir" -j "$(nproc 2>/dev/null || echo 2)" >>"$dir.log" 2>&1; then
    tail -n 40 "$dir.log" >&2
    fail "$mode: building the host's project failed (log: $dir.log)"
  fi
  "$dir/host-part" >/dev/null || fail "$mode: the host's program did not run"
  step "$mode: looks for Qt5 only, adds nothing to the host's cache, builds no tests, tool or benchmarks; the host's program runs"
done
