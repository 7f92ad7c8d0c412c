#!/usr/bin/env bash
# Compares the ABI of a built service library with the baseline of its release
# series (tests/abi/<SONAME>.abi): the exported class's members, their
# parameter and return types, the class's layout and vtable, and the host types
# it hands out. Any difference fails, an added member too. The library must be
# built with debug information (RelWithDebInfo or Debug).
# Usage: tests/abi/check-abi.sh LIBRARY            check
#        tests/abi/check-abi.sh --write LIBRARY    write the baseline, for a new major version only
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

write=false
if [[ ${1:-} == --write ]]; then write=true; shift; fi
if [[ $# -ne 1 ]]; then
  echo "usage: tests/abi/check-abi.sh [--write] path/to/libOrvoLytLocalDbService.so" >&2
  exit 2
fi
lib=$1
for tool in abidw abidiff readelf; do
  command -v "$tool" >/dev/null ||
    { echo "check-abi: '$tool' is missing (Debian: abigail-tools, binutils; bash scripts/deps.sh base installs them)" >&2; exit 2; }
done
[[ -f $lib ]] || { echo "check-abi: no library at '$lib'; build it first" >&2; exit 2; }
soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[[ -n $soname ]] || { echo "check-abi: '$lib' has no SONAME" >&2; exit 2; }
if ! readelf -S "$lib" | grep -q '\.debug_info'; then
  echo "check-abi: '$lib' has no debug information; build it as RelWithDebInfo or Debug" >&2
  exit 2
fi
baseline=$here/$soname.abi

if $write; then
  abidw --exported-interfaces-only --no-show-locs --no-corpus-path --no-comp-dir-path --no-parameter-names \
    --out-file "$baseline" "$lib"
  echo "check-abi: wrote $baseline"
  exit 0
fi

if [[ ! -f $baseline ]]; then
  echo "check-abi: no baseline for $soname in $here; a new major version writes one with --write" >&2
  exit 1
fi
report=$(mktemp)
trap 'rm -f "$report"' EXIT
status=0
abidiff --suppressions "$here/abi.suppr" --no-show-locs "$baseline" "$lib" >"$report" 2>&1 || status=$?
if [[ $status -ne 0 ]]; then
  cat "$report" >&2
  if (( status & 3 )); then
    echo "check-abi: abidiff could not compare $lib with $baseline (status $status)" >&2
  else
    echo "check-abi: the ABI of $soname differs from its release baseline (above). Undo the change," >&2
    echo "or make it in a new major version (project(VERSION) in CMakeLists.txt, so a new SONAME) with a new baseline." >&2
  fi
  exit 1
fi
echo "check-abi: $soname matches its release baseline $(basename "$baseline")"
