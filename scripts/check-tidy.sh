#!/usr/bin/env bash
# Runs clang-tidy (checks in .clang-tidy) over the library and tool sources
# against a build folder's compile database; any finding fails.
# Usage: scripts/check-tidy.sh [BUILD_DIR]   default build/main
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/main}
command -v clang-tidy >/dev/null || { echo "check-tidy: 'clang-tidy' is missing (bash scripts/deps.sh clang installs it)" >&2; exit 2; }
if [[ ! -f $build/compile_commands.json ]]; then
  echo "check-tidy: no $build/compile_commands.json; configure that build first (scripts/test.sh builds build/main)" >&2
  exit 2
fi

candidates=(Component/Svc/OrvoLytLocalDbService/*.cpp)
[[ -d tools/orvolyt-localdb ]] && candidates+=(tools/orvolyt-localdb/*.cpp)
# Only what this build compiles: each platform's own files (SqliteApiWindows.cpp
# and the like) are checked against a build for that platform.
sources=()
for source in "${candidates[@]}"; do
  grep -qF "\"file\": \"$PWD/$source\"" "$build/compile_commands.json" && sources+=("$source")
done
jobs=$(nproc 2>/dev/null || echo 2)

log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! printf '%s\0' "${sources[@]}" | xargs -0 -P "$jobs" -n 1 clang-tidy -p "$build" --quiet >"$log" 2>&1; then
  grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' "$log" >&2 || true
  echo "check-tidy: findings above; fix them, or argue a check off in .clang-tidy" >&2
  exit 1
fi
echo "check-tidy: ${#sources[@]} files clean ($(clang-tidy --version | grep -m1 -o 'version [0-9.]*'))"
