#!/usr/bin/env bash
# Installs what is missing, builds the command-line tool and runs its demo:
# a sample base folder in a fresh temporary folder, with every command run on it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh base
cmake -S . -B build/main -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/main -j "$(nproc 2>/dev/null || echo 2)" --target orvolyt-localdb
build/main/tools/orvolyt-localdb/orvolyt-localdb demo "$@"
