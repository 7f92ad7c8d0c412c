#!/usr/bin/env bash
# The Windows ZIP and its debug ZIP, made with cpack in a MinGW build folder
# and used as their users would: unpacked, their files checked (binaries
# without debug sections, each one's debug file found through its
# .gnu_debuglink, every DLL a binary imports in the tool folder unless
# Windows has it, licences and API documentation present), the tool run from
# its own folder under Wine with nothing on WINEPATH, and the consumer project
# built against the unpacked prefix with the same toolchain and run. Prints
# the ZIPs' sizes, packed and unpacked.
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

objdump=$(cache_value CMAKE_OBJDUMP)
[[ -x $objdump ]] || fail "the build's CMAKE_OBJDUMP ('$objdump') is no program; MinGW's binutils have x86_64-w64-mingw32-objdump"
docs=$(cache_value ORVOLYT_BUILD_DOCS)
[[ ${docs^^} =~ ^(ON|1|TRUE|YES|Y)$ ]] ||
  fail "'$1' is configured without the API documentation, which the ZIP carries: configure it with -DORVOLYT_BUILD_DOCS=ON (scripts/windows.sh does)"
[[ -n $(cache_value ORVOLYT_WINDOWS_NOTICES_DIR) ]] ||
  fail "'$1' is configured without ORVOLYT_WINDOWS_NOTICES_DIR, the licences of the DLLs the ZIP bundles: make the folder with packaging/windows-notices.sh and configure with -DORVOLYT_WINDOWS_NOTICES_DIR=FOLDER (scripts/windows.sh does)"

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
debug_zip=${zip%.zip}-debug.zip
[[ -f $debug_zip ]] ||
  fail "cpack made no $(basename "$debug_zip") beside $(basename "$zip"): the build has no debug information to split (configure it RelWithDebInfo or Debug, as scripts/windows.sh does)"
(cd "$work" && unzip -q "$zip")
top=$work/$(basename "$zip" .zip)
[[ -d $top ]] || fail "$(basename "$zip") has no top folder $(basename "$top")"
unpacked_size=$(du -sb "$top" | cut -f1)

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
  doc/html/index.html "doc/orvolytlocaldbservice$suffix.qch" "doc/orvolytlocaldbservice$suffix.tags"
  THIRD-PARTY.md
)
for file in "${expected[@]}"; do
  [[ -f $top/$file ]] || fail "$(basename "$zip") lacks $file"
done
step "$(basename "$zip"): $(find "$top" -type f | wc -l) files, the ${#expected[@]} expected among them"

# The API documentation is this version's reference, not an empty shell.
grep -q "OrvoLocalDbService" "$top/doc/html/index.html" || fail "doc/html/index.html does not name OrvoLocalDbService"
grep -q "GetComponentOfMaxVersion" "$top"/doc/html/*.html || fail "doc/html/ documents no GetComponentOfMaxVersion"

# Licences: each text, recognised by its own words, and each bundled DLL
# named in THIRD-PARTY.md with licence files that are there.
licence_texts=(
  "licenses/LGPL-3.0.txt:GNU LESSER GENERAL PUBLIC LICENSE"
  "licenses/GPL-3.0.txt:GNU GENERAL PUBLIC LICENSE"
  "licenses/GCC-exception-3.1.txt:GCC RUNTIME LIBRARY EXCEPTION"
  "licenses/sqlite3.copyright:public-domain"
  "licenses/mingw-w64.copyright:mingw-w64-libraries/winpthreads"
  "licenses/$( ((qt == 5)) && echo qtbase-opensource-src || echo qt6-base).copyright:src/3rdparty/pcre2"
)
for entry in "${licence_texts[@]}"; do
  file=${entry%%:*} words=${entry#*:}
  [[ -f $top/$file ]] || fail "$(basename "$zip") lacks the licence text $file"
  grep -qF "$words" "$top/$file" || fail "$file does not read '$words': not the text it is named for"
done
mapfile -t named_files < <(grep -o 'licenses/[A-Za-z0-9._+-]*' "$top/THIRD-PARTY.md" | sort -u)
for file in "${named_files[@]}"; do
  [[ -f $top/$file ]] || fail "THIRD-PARTY.md names $file, which the ZIP lacks"
done
ours=" $library libOrvoLytCore.dll libOrvoLytTools.dll libQuorDevService.dll libQuorCommandInterface.dll orvolyt-localdb.exe "
while IFS= read -r dll; do
  name=${dll#"$top/orvolyt-localdb/"}
  [[ $ours == *" $name "* ]] && continue
  grep -qF "\`$name\`" "$top/THIRD-PARTY.md" || fail "THIRD-PARTY.md does not name $name, which the tool folder bundles"
done < <(find "$top/orvolyt-localdb" -type f -iname '*.dll')
step "licences: ${#licence_texts[@]} texts, THIRD-PARTY.md names every bundled DLL and ${#named_files[@]} licence files, all present"

# Binaries: no debug sections; the debug files in the debug ZIP.
mapfile -t binaries < <(cd "$top" && find . -type f \( -iname '*.dll' -o -iname '*.exe' \) | sed 's|^\./||' | sort)
for binary in "${binaries[@]}"; do
  if "$objdump" -h "$top/$binary" | grep -q ' \.debug_'; then
    fail "$binary has debug sections ($objdump -h): it should have been stripped into $binary.debug"
  fi
done
[[ -z $(find "$top" -name '*.debug') ]] || fail "$(basename "$zip") holds .debug files, which belong in $(basename "$debug_zip")"

# The tool folder's DLLs: every DLL that a shipped binary imports is in the
# tool folder, unless it is one of Windows' own.
system_dlls=$(grep -v '^#' cmake/windows-system-dlls.txt)
is_system_dll() {
  local name=$1 pattern
  while IFS= read -r pattern; do
    # shellcheck disable=SC2053 # the list's lines are patterns
    [[ -n $pattern && $name == $pattern ]] && return 0
  done <<<"$system_dlls"
  return 1
}
# Prints "BINARY imports DLL" for each import of the binaries (under ROOT) not in FOLDER.
missing_imports() {
  local root=$1 folder=$2 binary import name
  shift 2
  declare -A present=()
  for name in "$folder"/*; do
    [[ -f $name ]] && present[$(basename "${name,,}")]=1
  done
  for binary in "$@"; do
    while IFS= read -r import; do
      name=${import,,}
      is_system_dll "$name" || [[ -n ${present[$name]:-} ]] || echo "$binary imports $import"
    done < <("$objdump" -p "$root/$binary" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr -d '\r')
  done
}
missing=$(missing_imports "$top" "$top/orvolyt-localdb" "${binaries[@]}")
[[ -z $missing ]] || fail "the tool folder lacks DLLs that the shipped binaries import:"$'\n'"$missing"
# The same check on a copy of the tool folder without sqlite3.dll must name it:
# the check itself can fail.
cp -r "$top/orvolyt-localdb" "$work/without-sqlite"
rm "$work/without-sqlite/sqlite3.dll"
[[ $(missing_imports "$top" "$work/without-sqlite" orvolyt-localdb/orvolyt-localdb.exe) == *"imports sqlite3.dll"* ]] ||
  fail "the import check did not notice a tool folder without sqlite3.dll"
# The install step that gathers the folder stops, naming the DLL, when a DLL
# is found nowhere (a Qt that needs one more, say): here the tool alone, with
# the copy above as the only folder searched.
mkdir -p "$work/closure/orvolyt-localdb"
cp "$top/orvolyt-localdb/orvolyt-localdb.exe" "$work/closure/orvolyt-localdb/"
cat >"$work/closure.cmake" <<CLOSURE
set(CMAKE_INSTALL_PREFIX [[$work/closure]])
set(CMAKE_INSTALL_MANIFEST_FILES [[$work/closure/orvolyt-localdb/orvolyt-localdb.exe]])
set(ORVOLYT_OBJDUMP [[$objdump]])
set(ORVOLYT_OBJCOPY [[$(cache_value CMAKE_OBJCOPY)]])
set(ORVOLYT_SYSTEM_DLLS_FILE [[$PWD/cmake/windows-system-dlls.txt]])
set(ORVOLYT_DLL_DIRECTORIES [[$work/without-sqlite]])
include([[$PWD/cmake/OrvoLytWindowsRuntime.cmake]])
orvolyt_windows_tool_closure(orvolyt-localdb)
CLOSURE
if cmake -P "$work/closure.cmake" >"$work/closure.log" 2>&1; then
  fail "gathering the tool folder's DLLs without SQLite's folder succeeded; it should stop, naming sqlite3.dll"
fi
grep -q 'sqlite3.dll (imported by orvolyt-localdb.exe)' "$work/closure.log" ||
  { cat "$work/closure.log" >&2; fail "gathering the tool folder's DLLs without SQLite's folder failed without naming sqlite3.dll (above)"; }
[[ -f $work/closure/orvolyt-localdb/$library ]] || fail "gathering the tool folder's DLLs copied no $library beside the tool"
step "${#binaries[@]} binaries without debug sections; every DLL they import is in orvolyt-localdb/ or Windows' own; a DLL found nowhere stops the install"

# The debug ZIP unpacked over the ZIP: each binary's .gnu_debuglink leads to
# its debug file, whose CRC objdump checks. Ours always have one.
(cd "$work" && unzip -qo "$debug_zip")
linked=0
for binary in "${binaries[@]}"; do
  links=$("$objdump" --dwarf=links "$top/$binary" 2>&1)
  if [[ $links != *"Separate debug info file:"* ]]; then
    [[ $ours == *" $(basename "$binary") "* ]] && fail "$binary has no .gnu_debuglink"
    continue
  fi
  [[ $links == *"Found separate debug info file"* ]] ||
    fail "$binary's debug file is not found beside it once $(basename "$debug_zip") is unpacked:"$'\n'"$links"
  linked=$((linked + 1))
done
step "$linked binaries' debug files found through their .gnu_debuglink in $(basename "$debug_zip")"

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
step "sizes: $(basename "$zip") $(stat -c %s "$zip") bytes, unpacked $unpacked_size bytes; $(basename "$debug_zip") $(stat -c %s "$debug_zip") bytes, unpacked $(($(du -sb "$top" | cut -f1) - unpacked_size)) bytes"
