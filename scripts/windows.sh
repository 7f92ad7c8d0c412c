#!/usr/bin/env bash
# The Windows build, made and tested on Linux: MinGW-w64 compiles, Wine runs.
# Installs what is missing; builds SQLite (sqlite3.dll), a MinGW Qt 5 and a
# MinGW Qt 6 (Core, Sql, the SQLite driver) and GoogleTest from Debian's
# sources once into a cache outside the clone; builds the project on each Qt
# (build/windows, build/windows-qt6), runs its tests under Wine (Qt 6 on both
# read paths, Qt 5 on the native one), makes and uses each ZIP, and builds a
# host team's way once. Prints the time of each stage.
# Usage: scripts/windows.sh [--jobs N]   (default: the cores, at most 4)
# Cache: $ORVOLYT_WINDOWS_CACHE, by default ${XDG_CACHE_HOME:-~/.cache}/orvolyt-windows
set -euo pipefail
# The whole script is read before it runs, so that editing it cannot disturb a run.
main() {
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

jobs=$(nproc 2>/dev/null || echo 2)
((jobs > 4)) && jobs=4
while [[ $# -gt 0 ]]; do
  case "$1" in
    --jobs) jobs=${2:?--jobs needs a number}; shift 2 ;;
    --jobs=*) jobs=${1#--jobs=}; shift ;;
    -h|--help) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "windows.sh: unknown option '$1' (known: --jobs N)" >&2; exit 2 ;;
  esac
done
if ! [[ $jobs =~ ^[0-9]+$ ]] || ((jobs < 1)); then
  echo "windows.sh: --jobs needs a whole number of at least 1, got '$jobs' (e.g. --jobs 2)" >&2
  exit 2
fi

triplet=x86_64-w64-mingw32
log=$root/build/windows.log
mkdir -p "$root/build"
: >"$log"

# Runs one command with its output in the log; on failure shows the log's end and the command.
quietly() {
  echo "\$ $*" >>"$log"
  if ! "$@" >>"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "windows.sh: this command failed (its output above, the whole log in $log):" >&2
    echo "  $*" >&2
    exit 1
  fi
}

started=$SECONDS
stage_start=$SECONDS
stage() {
  echo "== $1"
  stage_start=$SECONDS
}
stage_done() {
  echo "   $((SECONDS - stage_start)) s"
}

# --- packages ---------------------------------------------------------------
stage "packages"
# qt6: Debian's own Qt 6, whose host tools (moc, the CMake packages) Qt 6's cross build uses.
bash scripts/deps.sh windows qt6
stage_done

# --- Debian's source packages ----------------------------------------------
# `apt-get source` needs deb-src entries. Where there are none for this
# release, they are added with the URIs, suites and components of its deb
# entries (one-line lists and deb822 .sources files alike), in a file of ours.
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
have_sources() { [[ -n $(apt-cache showsrc --only-source sqlite3 2>/dev/null) ]]; }
add_deb_src() {
  local out=/etc/apt/sources.list.d/orvolyt-windows-deb-src.sources
  local files=()
  [[ -f /etc/apt/sources.list ]] && files+=(/etc/apt/sources.list)
  for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [[ -f $f && $f != "$out" ]] && files+=("$f")
  done
  # deb822 paragraphs and one-line entries of type deb for this release's suites.
  local f
  for f in "${files[@]}"; do
    awk -v codename="$codename" -v deb822="$([[ $f == *.sources ]] && echo 1 || echo 0)" '
    function flush() {
      if (types ~ /(^| )deb( |$)/ && suites ~ ("(^| )" codename "([- ]|$)") && enabled != "no") {
        print "Types: deb-src"; print "URIs: " uris; print "Suites: " suites; print "Components: " comps
        if (signed != "") print "Signed-By: " signed
        print ""
      }
      types = uris = suites = comps = signed = enabled = ""
    }
    deb822 {
      if ($0 ~ /^[ \t]*$/) { flush(); next }
      if ($0 ~ /^#/) next
      key = tolower($1); sub(/:$/, "", key); value = $0; sub(/^[^:]*:[ \t]*/, "", value)
      if (key == "types") types = value; else if (key == "uris") uris = value
      else if (key == "suites") suites = value; else if (key == "components") comps = value
      else if (key == "signed-by") signed = value; else if (key == "enabled") enabled = tolower(value)
      next
    }
    END { if (deb822) flush() }
    /^[ \t]*deb[ \t]/ {
      line = $0; sub(/^[ \t]*deb[ \t]+/, "", line)
      options = ""
      if (line ~ /^\[/) { options = substr(line, 2, index(line, "]") - 2); line = substr(line, index(line, "]") + 1) }
      n = split(line, f, /[ \t]+/); start = (f[1] == "") ? 2 : 1
      if (f[start + 1] !~ ("^" codename "(-|$)")) next
      comps = ""; for (i = start + 2; i <= n; i++) comps = comps (comps == "" ? "" : " ") f[i]
      signed = ""; if (match(options, /signed-by=[^ ]+/)) signed = substr(options, RSTART + 10, RLENGTH - 10)
      types = "deb"; uris = f[start]; suites = f[start + 1]; flush()
    }' "$f"
  done >"$out.new"
  if [[ ! -s $out.new ]]; then
    rm -f "$out.new"
    echo "windows.sh: no deb entry for '$codename' to copy as deb-src; add one and run this again" >&2
    exit 1
  fi
  mv "$out.new" "$out"
  echo "   added $out"
  quietly apt-get -o DPkg::Lock::Timeout=900 update
}
stage "source package entries"
if ! have_sources; then
  if [[ $(id -u) -ne 0 ]]; then
    echo "windows.sh: apt has no deb-src entries, which 'apt-get source' needs." >&2
    echo "Add deb-src lines with the URIs and suites of your deb lines, run 'sudo apt-get update', then this again." >&2
    exit 1
  fi
  add_deb_src
fi
stage_done

# The version apt-get source would fetch: that of the .dsc it names.
source_version() {
  apt-get source --print-uris "$1" 2>/dev/null | sed -n "s/^'[^']*\/$1_\([^']*\)\.dsc'.*/\1/p" | head -n 1 |
    sed 's/%2[bB]/+/g; s/%7[eE]/~/g'
}
sqlite_version=$(source_version sqlite3)
qt_version=$(source_version qtbase-opensource-src)
qt6_version=$(source_version qt6-base)
qt6_host_version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
gcc_version=$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)
gtest_version=$(dpkg-query -W -f='${Version}' googletest)
[[ -n $sqlite_version && -n $qt_version && -n $qt6_version ]] ||
  { echo "windows.sh: apt-get source finds no sqlite3, qtbase-opensource-src or qt6-base" >&2; exit 1; }
# Qt 6's cross build runs the host's Qt 6 tools, which must be of the same Qt.
upstream() { sed 's/^[0-9]*://; s/[+~-].*//' <<<"$1"; }
if [[ $(upstream "$qt6_version") != $(upstream "$qt6_host_version") ]]; then
  echo "windows.sh: Debian's qt6-base source is $qt6_version but the installed host Qt 6 (qt6-base-dev) is" >&2
  echo "$qt6_host_version; Qt 6's cross build needs both of one Qt: upgrade both (apt-get update, then" >&2
  echo "apt-get install qt6-base-dev) and run this again." >&2
  exit 1
fi
# The recipe's own number goes into the key too: raise it when a build step below changes.
key="r1-sqlite3_${sqlite_version}-qtbase_${qt_version}-gcc_${gcc_version}-gtest_${gtest_version}"
key=${key//[^A-Za-z0-9._+-]/_}
cache_root=${ORVOLYT_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orvolyt-windows}
cache=$cache_root/$key
mkdir -p "$cache"
echo "   cache: $cache"
# One run at a time builds into a cache folder.
exec 9>"$cache/.lock"
flock 9

# A folder of links that names the posix-thread compilers with the plain
# triplet names, for builds (Qt's) that take a prefix rather than a compiler.
tools=$cache/toolchain-bin
if [[ ! -x $tools/$triplet-g++ ]]; then
  mkdir -p "$tools"
  for tool in /usr/bin/$triplet-*; do
    ln -sf "$tool" "$tools/$(basename "$tool")"
  done
  for tool in gcc g++ c++ cpp; do
    ln -sf "/usr/bin/$triplet-$tool-posix" "$tools/$triplet-$tool"
  done
fi
export PATH="$tools:$PATH"
toolchain=$root/cmake/toolchains/$triplet.cmake

work=$cache/work
sqlite=$cache/sqlite
qt=$cache/qt5
# Qt 6 is keyed by its own versions inside the folder of the others it builds on.
qt6_key="r1-qt6-base_${qt6_version}-host_${qt6_host_version}"
qt6=$cache/${qt6_key//[^A-Za-z0-9._+-]/_}
gtest=$cache/googletest

# Each part of the cache: built by the function given into FOLDER, with
# SCRATCH for its sources and build, unless FOLDER is marked complete. A part
# interrupted before its mark is built again from nothing.
cached_part() {
  local title=$1 folder=$2 scratch=$3 build=$4
  stage "$title"
  if [[ -f $folder/.complete ]]; then
    echo "   cached"
  else
    rm -rf "$folder" "$scratch"
    "$build"
    rm -rf "$scratch"
    touch "$folder/.complete"
  fi
  stage_done
}

# --- SQLite -----------------------------------------------------------------
build_sqlite() {
  mkdir -p "$work/sqlite" "$sqlite/bin" "$sqlite/lib" "$sqlite/include"
  (cd "$work/sqlite" && quietly apt-get source --download-only -q sqlite3 && quietly dpkg-source -x ./*.dsc src)
  # Debian's compile-time options, from its rules, so that the DLL behaves as
  # libsqlite3 does on Linux (column metadata included).
  defines=$(grep -o -- '-DSQLITE_[A-Z0-9_]*\(=[^ "\\]*\)\{0,1\}' "$work/sqlite/src/debian/rules" | sort -u | tr '\n' ' ')
  [[ $defines == *SQLITE_ENABLE_COLUMN_METADATA* ]] || { echo "windows.sh: Debian's SQLite options not found in debian/rules" >&2; exit 1; }
  echo "$defines" >"$sqlite/options.txt"
  mkdir -p "$work/sqlite/amalgamation"
  (cd "$work/sqlite/amalgamation" && quietly ../src/configure --disable-tcl && quietly make -j "$jobs" sqlite3.c)
  # shellcheck disable=SC2086
  quietly "$triplet-gcc" -O2 -shared -DSQLITE_API='__declspec(dllexport)' $defines \
    "$work/sqlite/amalgamation/sqlite3.c" -o "$sqlite/bin/sqlite3.dll" \
    -Wl,--out-implib,"$sqlite/lib/libsqlite3.dll.a"
  cp "$work/sqlite/amalgamation/sqlite3.h" "$work/sqlite/amalgamation/sqlite3ext.h" "$sqlite/include/"
}
cached_part "sqlite3.dll (SQLite $sqlite_version)" "$sqlite" "$work/sqlite" build_sqlite

# --- Qt ---------------------------------------------------------------------
build_qt5() {
  mkdir -p "$work/qt"
  (cd "$work/qt" && quietly apt-get source --download-only -q qtbase-opensource-src && quietly dpkg-source -x ./*.dsc src)
  mkdir -p "$work/qt/build"
  # Debian's source has no bundled SQLite (+dfsg): the driver links the DLL built above.
  # MAKEFLAGS reaches the qmake build that configure starts.
  (cd "$work/qt/build" && MAKEFLAGS=-j$jobs quietly ../src/configure -prefix "$qt" \
    -opensource -confirm-license -release -shared \
    -platform linux-g++ -xplatform win32-g++ -device-option CROSS_COMPILE="$tools/$triplet-" \
    -no-gui -no-widgets -no-opengl -no-dbus -no-icu -no-openssl -no-pkg-config \
    -qt-zlib -qt-pcre -nomake examples -nomake tests \
    -sql-sqlite -system-sqlite -no-sql-db2 -no-sql-ibase -no-sql-mysql -no-sql-oci -no-sql-odbc \
    -no-sql-psql -no-sql-sqlite2 -no-sql-tds \
    -I "$sqlite/include" -L "$sqlite/lib")
  # Only what the project needs; a top-level install would build everything.
  # rcc is unused but Qt's CMake package will not load without it.
  quietly make -C "$work/qt/build" sub-src-qmake_all
  quietly make -C "$work/qt/build/src" -j "$jobs" sub-moc sub-rcc sub-corelib sub-sql sub-winmain
  quietly make -C "$work/qt/build/src/plugins/sqldrivers" -j "$jobs"
  for module in moc rcc corelib sql winmain; do
    quietly make -C "$work/qt/build/src" "sub-$module-install_subtargets"
  done
  quietly make -C "$work/qt/build/src/plugins/sqldrivers" install
  quietly make -C "$work/qt/build" install_mkspecs sub-qmake-qmake-aux-pro-install_subtargets
}
cached_part "Qt $qt_version for MinGW (moc, rcc, Core, Sql, the SQLite driver)" "$qt" "$work/qt" build_qt5

build_qt6() {
  mkdir -p "$work/qt6"
  (cd "$work/qt6" && quietly apt-get source --download-only -q qt6-base && quietly dpkg-source -x ./*.dsc src)
  multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
  # CMake itself rather than Qt's configure wrapper. The host's Qt 6 gives
  # moc and the CMake parts of Qt's build (QT_HOST_PATH and its CMake folder).
  # Debian's source has no bundled SQLite (+dfsg): the driver links the DLL
  # built above. The whole of QtCore is built, as Qt's own packages have it.
  quietly cmake -S "$work/qt6/src" -B "$work/qt6/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$qt6" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$multiarch/cmake" \
    -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DFEATURE_gui=OFF -DFEATURE_widgets=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_testlib=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_printsupport=OFF -DFEATURE_androiddeployqt=OFF \
    -DFEATURE_pkg_config=OFF -DFEATURE_icu=OFF -DFEATURE_zstd=OFF -DFEATURE_glib=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF \
    -DFEATURE_sql=ON -DFEATURE_sql_sqlite=ON -DFEATURE_system_sqlite=ON \
    -DFEATURE_sql_odbc=OFF -DFEATURE_sql_mysql=OFF -DFEATURE_sql_psql=OFF -DFEATURE_sql_db2=OFF \
    -DFEATURE_sql_ibase=OFF -DFEATURE_sql_oci=OFF \
    -DSQLite3_INCLUDE_DIR="$sqlite/include" -DSQLite3_LIBRARY="$sqlite/lib/libsqlite3.dll.a" \
    -DCMAKE_PREFIX_PATH="$sqlite"
  # Only what the project needs; the install takes what was built.
  quietly cmake --build "$work/qt6/build" -j "$jobs" --target Core Sql QSQLiteDriverPlugin EntryPointImplementation
  quietly cmake --install "$work/qt6/build"
  [[ -f $qt6/bin/Qt6Core.dll && -f $qt6/bin/Qt6Sql.dll && -f $qt6/plugins/sqldrivers/qsqlite.dll ]] ||
    { echo "windows.sh: Qt 6's build installed no Qt6Core.dll, Qt6Sql.dll or qsqlite.dll into $qt6" >&2; exit 1; }
}
cached_part "Qt $qt6_version for MinGW (Core, Sql, the SQLite driver; the host's Qt 6 tools)" "$qt6" "$work/qt6" build_qt6

# --- GoogleTest -------------------------------------------------------------
build_gtest() {
  quietly cmake -S /usr/src/googletest -B "$work/googletest" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$gtest" -DBUILD_GMOCK=ON
  quietly cmake --build "$work/googletest" -j "$jobs"
  quietly cmake --install "$work/googletest"
}
cached_part "GoogleTest $gtest_version for MinGW" "$gtest" "$work/googletest" build_gtest
rmdir "$work" 2>/dev/null || true

# --- Wine -------------------------------------------------------------------
# A prefix of our own, made once and set to Windows 10 (Qt 6's oldest; a new
# prefix says Windows 7); Wine neither fetches Mono or Gecko nor writes menu
# entries. WINEPATH lets it find the DLLs, as PATH would on Windows.
runtime=$(dirname "$("$triplet-g++" -print-libgcc-file-name)")
export WINEPREFIX=$cache_root/wineprefix
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEDEBUG=-all
export WINEARCH=win64
# The DLLs a build's programs need: its Qt's, SQLite's, GoogleTest's, MinGW's and its own.
wine_path() {
  local qt_prefix=$1 build_dir=$2
  echo "$qt_prefix/bin;$sqlite/bin;$gtest/bin;$runtime;/usr/$triplet/lib;$build_dir/host;$build_dir/Component/Svc/OrvoLytLocalDbService"
}
stage "Wine prefix (Windows 10)"
if [[ -f $WINEPREFIX/system.reg ]]; then
  echo "   cached"
else
  quietly wineboot --init
fi
# One Wine server for the whole run rather than one per test program.
# Its services start with the first program and would inherit that
# program's output pipes, which gtest_discover_tests then waits on to the
# timeout: they are started here, writing into the log. A server left by
# an earlier run (the cache lock above keeps runs apart) is ended first:
# waiting for a persistent one would never end.
wineserver --kill >/dev/null 2>&1 || true
quietly wineserver --wait
quietly wineserver --persistent
quietly winecfg -v win10
quietly wine cmd.exe /c exit
# The desktop process (explorer.exe), which the Qt 6 build's programs start, likewise:
# started by a test, it would hold that test's output open for as long as
# any other program runs. Started here it stays until the server ends.
wine explorer.exe /desktop >>"$log" 2>&1 9>&- &
trap 'wineserver --kill >/dev/null 2>&1 || true' EXIT
windows=$(wine cmd.exe /c ver 2>/dev/null | tr -d '\r' | sed -n 's/.*Windows \([0-9][0-9.]*\).*/\1/p')
if [[ $windows != 10.* ]]; then
  echo "windows.sh: the Wine prefix $WINEPREFIX says Windows '$windows' after 'winecfg -v win10';" >&2
  echo "remove the prefix (it is made again) and run this again." >&2
  exit 1
fi
echo "   Windows $windows"
# Wine hands the Linux environment to Windows programs; the Qt row source's runs rely on it.
passed=$(ORVOLYT_LOCALDB_READER=qt wine cmd.exe /c echo %ORVOLYT_LOCALDB_READER% 2>/dev/null | tr -d '\r')
if [[ $passed != qt ]]; then
  echo "windows.sh: ORVOLYT_LOCALDB_READER does not reach programs under Wine (they see '$passed')" >&2
  exit 1
fi
stage_done

# --- the project ------------------------------------------------------------
# Built on each Qt with the project's toolchain file; the tool reads the
# project's files through SQLite's own API: it links the DLL built above.
# Qt 6, what Windows hosts run first, is tested on both read paths; Qt 5 on
# the native one, the Qt row source being the same code on either Qt (Linux
# runs it on both). Each build's ZIP is made, unpacked and used.
# A build folder configured on another Qt (an older cache folder, say) keeps
# that Qt in its cache whatever CMAKE_PREFIX_PATH says: it is configured afresh.
# The version of Debian's source package that the MinGW Qt of a major version was built from.
qt_source_version() {
  if [[ $1 == 5 ]]; then echo "$qt_version"; else echo "$qt6_version"; fi
}
forget_other_qt() {
  local major=$1 qt_prefix=$2 build_dir=$3 cached
  cached=$(sed -n "s/^Qt${major}_DIR:[A-Z]*=//p" "$build_dir/CMakeCache.txt" 2>/dev/null || true)
  if [[ -n $cached && $cached != "$qt_prefix"/* ]]; then
    echo "   $(basename "$build_dir") was configured on $cached: configured afresh"
    rm -rf "$build_dir/CMakeCache.txt" "$build_dir/CMakeFiles"
  fi
}
project_on_qt() {
  local major=$1 qt_prefix=$2 build_dir=$3 paths=$4
  export WINEPATH
  WINEPATH=$(wine_path "$qt_prefix" "$build_dir")
  stage "Qt $major: configure ($(basename "$build_dir"))"
  forget_other_qt "$major" "$qt_prefix" "$build_dir"
  # The ZIP carries the API documentation and the licences of what it bundles.
  quietly bash packaging/windows-notices.sh "$build_dir/notices" "$major" "$(qt_source_version "$major")" "$sqlite_version"
  quietly cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_PREFIX_PATH="$qt_prefix;$sqlite;$gtest" \
    -DSQLite3_INCLUDE_DIR="$sqlite/include" -DSQLite3_LIBRARY="$sqlite/lib/libsqlite3.dll.a" \
    -DORVOLYT_QT_MAJOR="$major" -DORVOLYT_BUILD_TOOL=ON -DORVOLYT_BUILD_BENCHMARKS=OFF \
    -DORVOLYT_BUILD_DOCS=ON -DORVOLYT_WINDOWS_NOTICES_DIR="$build_dir/notices"
  stage_done

  stage "Qt $major: build"
  cmake --build "$build_dir" -j "$jobs"
  stage_done

  stage "Qt $major: tests under Wine"
  ctest --test-dir "$build_dir" -j "$test_jobs" --output-on-failure --timeout 600
  stage_done

  if [[ $paths == both ]]; then
    stage "Qt $major: tests under Wine, Qt row source"
    ORVOLYT_LOCALDB_READER=qt ctest --test-dir "$build_dir" -j "$test_jobs" --output-on-failure --timeout 600
    stage_done
  fi

  stage "Qt $major: the ZIP (cpack), unpacked and used"
  bash packaging/test-windows-zip.sh "$build_dir"
  stage_done
}
# Test programs mostly wait (on Wine's starts, on locks and time-outs), so
# twice as many run at once as there are compile jobs; more than 4 make
# Wine's refusals to start a program frequent.
test_jobs=$((2 * jobs))
((test_jobs > 4)) && test_jobs=4
project_on_qt 6 "$qt6" "$root/build/windows-qt6" both
project_on_qt 5 "$qt" "$root/build/windows" native

# A host team's own build, once, on Qt 6: a plain toolchain file (compilers
# and the MinGW sysroot, none of our search rules), Qt and SQLite on
# CMAKE_PREFIX_PATH; the library, the stand-in and the tool built and
# installed, the consumer project built against the install the same way and
# run. The suites themselves ran above, on the project's toolchain file.
stage "a host team's toolchain file (build/windows-host)"
host_build=$root/build/windows-host
host_stage=$host_build/stage
rm -rf "$host_stage" "$host_build/consumer"
mkdir -p "$host_build"
cat >"$host_build/toolchain.cmake" <<TOOLCHAIN
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $triplet-gcc-posix)
set(CMAKE_CXX_COMPILER $triplet-g++-posix)
set(CMAKE_RC_COMPILER $triplet-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$triplet)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
TOOLCHAIN
forget_other_qt 6 "$qt6" "$host_build"
quietly bash packaging/windows-notices.sh "$host_build/notices" 6 "$qt6_version" "$sqlite_version"
quietly cmake -S . -B "$host_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$host_build/toolchain.cmake" -DCMAKE_PREFIX_PATH="$qt6;$sqlite" \
  -DORVOLYT_QT_MAJOR=6 -DORVOLYT_BUILD_TESTS=OFF -DORVOLYT_BUILD_BENCHMARKS=OFF -DORVOLYT_BUILD_TOOL=ON \
  -DORVOLYT_WINDOWS_NOTICES_DIR="$host_build/notices"
quietly cmake --build "$host_build" -j "$jobs"
quietly cmake --install "$host_build" --prefix "$host_stage"
quietly cmake -S tests/consumer -B "$host_build/consumer" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$host_build/toolchain.cmake" -DCMAKE_PREFIX_PATH="$host_stage;$qt6" \
  -DCONSUMER_PACKAGE=OrvoLytLocalDbServiceQt6
quietly cmake --build "$host_build/consumer"
(
  export WINEPATH="$host_stage/bin;$qt6/bin;$sqlite/bin;$runtime;/usr/$triplet/lib"
  wine "$host_build/consumer/orvolyt-consumer.exe" 2>&1 | tr -d '\r' | sed 's/^/   /'
  [[ ${PIPESTATUS[0]} -eq 0 ]] || { echo "windows.sh: the consumer built the host team's way failed (above)" >&2; exit 1; }
)
stage_done

echo "== Windows build and tests passed in $((SECONDS - started)) s"
}

# On the line that runs it, so that nothing after it is read from a file edited meanwhile.
main "$@"; exit
