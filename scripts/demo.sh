#!/usr/bin/env bash
# Installs what is missing, builds the command-line tool and runs its demo:
# a sample base folder in a fresh temporary folder, with every command run on it.
# The build's output goes to build/main/demo-build.log, shown only if it fails.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh base
build=build/main
tool=$build/tools/orvolyt-localdb/orvolyt-localdb
log=$build/demo-build.log
mkdir -p "$build"
echo "demo.sh: building orvolyt-localdb in $build (output in $log)"
if ! { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
       cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target orvolyt-localdb; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "demo.sh: the build failed (output above, also in $log)" >&2
  exit 1
fi
echo "demo.sh: the tool is $PWD/$tool ($("$tool" --version | head -n1)); running its demo"
echo
"$tool" demo "$@"
