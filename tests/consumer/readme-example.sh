#!/usr/bin/env bash
# Builds the README's example under "From CMake" as a new user copies it (its
# cmake block as CMakeLists.txt, its C++ block as main.cpp) against an
# installed prefix, and runs the program it makes, which must start. With
# PACKAGE (OrvoLytLocalDbServiceQt6) it finds that package instead, as the
# README says for the Qt 6 build.
# Usage: tests/consumer/readme-example.sh WORK_DIR PREFIX [PACKAGE]
set -euo pipefail
cd "$(dirname "$0")/../.."

if [[ $# -lt 2 || $# -gt 3 || ! -d $2 ]]; then
  echo "usage: tests/consumer/readme-example.sh WORK_DIR PREFIX [PACKAGE]   (PREFIX: an installed prefix, e.g. build/stage-main or /usr)" >&2
  exit 2
fi
work=$1
prefix=$(cd "$2" && pwd)
fail() { echo "readme example: $*" >&2; exit 1; }

# The first block of the given language in the README's "### From CMake" section.
block() {
  awk -v lang="$1" '
    /^### / { inside = ($0 == "### From CMake") }
    inside && !done && $0 == "```" lang { copying = 1; next }
    copying && $0 == "```" { copying = 0; done = 1 }
    copying { print }' README.md
}
rm -rf "$work" && mkdir -p "$work/src"
block cmake >"$work/src/CMakeLists.txt"
block cpp >"$work/src/main.cpp"
[[ -s $work/src/CMakeLists.txt && -s $work/src/main.cpp ]] ||
  fail "README.md's section '### From CMake' has no cmake or cpp block"
if [[ $# -eq 3 ]]; then
  grep -q '^find_package(OrvoLytLocalDbService ' "$work/src/CMakeLists.txt" ||
    fail "the README's cmake block has no find_package(OrvoLytLocalDbService ...) to change to $3"
  sed -i "s/^find_package(OrvoLytLocalDbService /find_package($3 /" "$work/src/CMakeLists.txt"
fi
program=$(sed -n 's/^add_executable(\([^ )]*\).*/\1/p' "$work/src/CMakeLists.txt" | head -n1)
[[ -n $program ]] || fail "the README's cmake block makes no program (add_executable)"

if ! cmake -S "$work/src" -B "$work/build" -DCMAKE_PREFIX_PATH="$prefix" >"$work/build.log" 2>&1 ||
   ! cmake --build "$work/build" >>"$work/build.log" 2>&1; then
  cat "$work/build.log" >&2
  fail "the README's example did not build against $prefix (log above)"
fi
# An empty base folder for the stand-in: the project is not there, and the program says so.
mkdir -p "$work/data"
if ! output=$(env -u LD_LIBRARY_PATH XDG_DATA_HOME="$work/data" "$work/build/$program" 2>&1); then
  echo "$output" >&2
  fail "the README's example built, but $program did not run (above)"
fi
grep -q '^PUMP-100: ' <<<"$output" || { echo "$output" >&2; fail "$program printed no 'PUMP-100: ' line (above)"; }
echo "readme example: built against $prefix, $program started: $(grep '^PUMP-100: ' <<<"$output")"
