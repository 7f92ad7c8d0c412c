#!/usr/bin/env bash
# The Windows ZIP, made with cpack in a MinGW build folder and used as its
# users would: unpacked, its files checked, the tool run from its own folder
# under Wine with nothing on WINEPATH, and the consumer project built against
# the unpacked prefix with the same toolchain and run.
# Usage: packaging/test-windows-zip.sh BUILD_DIR
# Needs what scripts/windows.sh sets up: the MinGW build folder, Wine's
# environment (WINEPREFIX and the rest) and WINEPATH for the consumer's Qt.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ $# -ne 1 || ! -f $1/CMakeCache.txt ]]; then
  echo "usage: packaging/test-windows-zip.sh BUILD_DIR   (a configured MinGW build folder; scripts/windows.sh makes build/windows and build/windows-qt6)" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
grep -qs 'CMAKE_SYSTEM_NAME "Windows"' "$build"/CMakeFiles/*/CMakeSystem.cmake ||
  { echo "test-windows-zip: '$1' is no Windows build" >&2; exit 2; }

step() { echo "windows zip: $*"; }
fail() { echo "windows zip: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The Qt 6 build's files carry "-qt6" (CMake packages "Qt6"), its ZIP's name too.
qt=$(cache_value ORVOLYT_QT_MAJOR)
[[ $qt == 5 || $qt == 6 ]] || fail "'$1' names no Qt major version (ORVOLYT_QT_MAJOR is '$qt')"
suffix="" package_suffix="" include_root=include
if [[ $qt != 5 ]]; then
  suffix=-qt$qt package_suffix=Qt$qt include_root=include/OrvoLytLocalDbService$suffix
fi

rm -f "$build"/OrvoLytLocalDbService*-win64-mingw*.zip
(cd "$build" && cpack -G ZIP >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack -G ZIP failed (above)"; }
zip=$(compgen -G "$build/OrvoLytLocalDbService-*-win64-mingw$suffix.zip" | head -n1)
[[ -f $zip ]] || fail "cpack made no OrvoLytLocalDbService-*-win64-mingw$suffix.zip in $build"
(cd "$work" && unzip -q "$zip")
top=$work/$(basename "$zip" .zip)
[[ -d $top ]] || fail "$(basename "$zip") has no top folder $(basename "$top")"

# What a host team and a support engineer look for.
library=libOrvoLytLocalDbService$suffix.dll
expected=(
  "bin/$library" "lib/$library.a"
  "$include_root/OrvoLytLocalDbService/OrvoLocalDbService.h"
  "$include_root/OrvoLytLocalDbService/OrvoLytLocalDbServiceVersion.h"
  "$include_root/OrvoLytHost/OrvoLytCore/IProjectComponent.h"
  "lib/cmake/OrvoLytLocalDbService$package_suffix/OrvoLytLocalDbService${package_suffix}Config.cmake"
  "lib/cmake/OrvoLytHost$package_suffix/OrvoLytHost${package_suffix}Config.cmake"
  "lib/pkgconfig/orvolytlocaldbservice$suffix.pc" "lib/qmake/orvolytlocaldbservice$suffix.pri" LICENSE
  orvolyt-localdb/orvolyt-localdb.exe "orvolyt-localdb/$library" "orvolyt-localdb/Qt${qt}Core.dll"
  "orvolyt-localdb/Qt${qt}Sql.dll" orvolyt-localdb/sqldrivers/qsqlite.dll orvolyt-localdb/sqlite3.dll
)
for file in "${expected[@]}"; do
  [[ -f $top/$file ]] || fail "$(basename "$zip") lacks $file"
done
step "$(basename "$zip"): $(find "$top" -type f | wc -l) files, the ${#expected[@]} expected among them"

# The tool from its folder alone: every DLL it needs is there.
tool=$top/orvolyt-localdb/orvolyt-localdb.exe
version=$(env -u WINEPATH wine "$tool" --version 2>&1 | tr -d '\r') || fail "the unpacked tool does not start: $version"
[[ $version == *"library: OrvoLytLocalDbService"*"/orvolyt-localdb/$library"* && $version == *"Qt: $qt."* ]] ||
  fail "the unpacked tool does not name the library beside it: $version"
demo=$(winepath -w "$work/demo")
env -u WINEPATH wine "$tool" demo "$demo" >"$work/demo.log" 2>&1 || { tr -d '\r' <"$work/demo.log" >&2; fail "the unpacked tool's demo failed (above)"; }
step "the tool runs from its folder with nothing on WINEPATH: --version and demo"

# A host team's build against the unpacked prefix.
qt_prefix=$(dirname "$(dirname "$(dirname "$(cache_value "Qt${qt}_DIR")")")")
consumer=$work/consumer
if ! cmake -S tests/consumer -B "$consumer" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
       -DCMAKE_TOOLCHAIN_FILE="$(cache_value CMAKE_TOOLCHAIN_FILE)" -DCMAKE_PREFIX_PATH="$top;$qt_prefix" \
       -DCONSUMER_PACKAGE="OrvoLytLocalDbService$package_suffix" \
       >"$work/consumer.log" 2>&1 || ! cmake --build "$consumer" >>"$work/consumer.log" 2>&1; then
  cat "$work/consumer.log" >&2
  fail "building the consumer against the unpacked ZIP failed (above)"
fi
WINEPATH="$top/bin;${WINEPATH:-}" wine "$consumer/orvolyt-consumer.exe" 2>&1 | tr -d '\r' || fail "the consumer built against the ZIP failed"
