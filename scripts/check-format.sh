#!/usr/bin/env bash
# Fails when a tracked C++ file (*.cpp, *.h) differs from what clang-format
# makes of it with the repository's .clang-format, and names the files.
# Usage: scripts/check-format.sh
set -euo pipefail
cd "$(dirname "$0")/.."

for tool in git clang-format; do
  command -v "$tool" >/dev/null || { echo "check-format: '$tool' is missing (bash scripts/deps.sh clang installs clang-format)" >&2; exit 2; }
done
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "check-format: $(pwd) is not a git checkout; the check runs over the files git tracks" >&2
  exit 2
fi

mapfile -t files < <(git ls-files '*.cpp' '*.h')
unformatted=()
for file in "${files[@]}"; do
  [[ -f $file ]] || continue # deleted in the work tree, not yet committed
  clang-format --dry-run -Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
done

if [[ ${#unformatted[@]} -gt 0 ]]; then
  echo "check-format: ${#unformatted[@]} of ${#files[@]} files are not formatted with .clang-format:" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  echo "Format them with: clang-format -i ${unformatted[*]}" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files formatted ($(clang-format --version | head -n1))"
