#!/usr/bin/env bash
# Installs a built tree into fresh prefixes and builds and runs the consumer
# project against each:
#   build/stage-NAME          the whole install (library, tool, stand-in)
#   build/stage-NAME-nohost   the Runtime and Development components alone,
#   build/stage-NAME-host     with the stand-in apart, linked as a host's own libraries
# and checks that the package refuses a consumer of the other Qt.
# Usage: tests/consumer/run.sh BUILD_DIR NAME
set -euo pipefail
cd "$(dirname "$0")/../.."

if [[ $# -ne 2 ]]; then
  echo "usage: tests/consumer/run.sh BUILD_DIR NAME   (e.g. tests/consumer/run.sh build/main main)" >&2
  exit 2
fi
build=$1
name=$2
if [[ ! -f $build/CMakeCache.txt ]]; then
  echo "consumer: '$build' is not a configured build folder; build it first (scripts/test.sh does)" >&2
  exit 2
fi
if [[ ! $name =~ ^[A-Za-z0-9_-]+$ ]]; then
  echo "consumer: NAME may hold only letters, digits, '-' and '_', got '$name'" >&2
  exit 2
fi

root=$PWD/build
qt=$(sed -n 's/^ORVOLYT_QT_MAJOR:[A-Z]*=//p' "$build/CMakeCache.txt")
if [[ $qt == 5 ]]; then package=OrvoLytLocalDbService; other=6; else package=OrvoLytLocalDbServiceQt$qt; other=5; fi
full=$root/stage-$name
nohost=$root/stage-$name-nohost
host=$root/stage-$name-host
rm -rf "$full" "$nohost" "$host" "$root/consumer-$name" "$root/consumer-$name-nohost" "$root/consumer-$name-otherqt"

step() { echo "consumer ($name): $*"; }
fail() { echo "consumer ($name): $*" >&2; exit 1; }

# Builds the consumer in build/consumer-SUFFIX with the given options; the log
# is shown only when something fails.
build_consumer() {
  local dir=$root/consumer-$1; shift
  if ! cmake -S tests/consumer -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCONSUMER_PACKAGE="$package" "$@" >"$dir.log" 2>&1 ||
     ! cmake --build "$dir" >>"$dir.log" 2>&1; then
    cat "$dir.log" >&2
    fail "building the consumer failed (log above, also in $dir.log)"
  fi
}

# The stand-in's libraries, in their private folder under PREFIX.
standin_dir() { dirname "$(compgen -G "$1/lib*/orvolyt-localdb*/libOrvoLytCore.so" | head -n1)"; }

step "whole install into $full"
cmake --install "$build" --prefix "$full" >/dev/null
[[ -z $(compgen -G "$full/lib*/libOrvoLytCore.so*") ]] || fail "the stand-in's libraries are beside the library, not in their private folder"
build_consumer "$name" -DCMAKE_PREFIX_PATH="$full"
# The library has no RUNPATH: in the host's process the host's libraries are
# loaded already. A program outside the host links OrvoLyt::HostStandIn and
# starts without help.
env -u LD_LIBRARY_PATH "$root/consumer-$name/orvolyt-consumer"
if [[ -e $build/tools/orvolyt-localdb/orvolyt-localdb ]]; then
  [[ -x $full/bin/orvolyt-localdb ]] || fail "the tool was built but not installed into $full/bin"
  version=$("$full/bin/orvolyt-localdb" --version | head -n1) || fail "the installed tool does not run"
  step "installed tool: $version"
fi

# The README's CMake example, as a new user copies it.
# For Qt 6 with the package's Qt 6 name, as the README says.
example=(bash tests/consumer/readme-example.sh "$root/consumer-$name-readme" "$full")
[[ $qt == 5 ]] || example+=("$package")
"${example[@]}" | sed "s/^/consumer ($name): /"

# Hosts that build without CMake: pkg-config and qmake, against the same prefix
# (outside the loader's path, so each names the library's folder as for any
# library installed there; the stand-in's folder comes from its own files).
suffix=""
[[ $qt == 5 ]] || suffix=-qt$qt
pcdir=$(dirname "$(compgen -G "$full/lib*/pkgconfig/orvolytlocaldbservice$suffix.pc" | head -n1)")
moduledir=$(dirname "$(compgen -G "$full/lib*/qt$qt/mkspecs/modules/qt_lib_orvolytlocaldbservice.pri" | head -n1)")
[[ -d $pcdir ]] || fail "no orvolytlocaldbservice$suffix.pc under $full"
[[ -d $moduledir ]] || fail "no qt$qt/mkspecs/modules/qt_lib_orvolytlocaldbservice.pri under $full"
# Written when installing: the prefix the files were installed under.
for pc in "orvolytlocaldbservice$suffix" "orvolyt-host-standin$suffix"; do
  found=$(PKG_CONFIG_PATH=$pcdir pkg-config --variable=prefix "$pc")
  [[ $found == "$full" ]] || fail "$pc.pc has prefix=$found, not the install prefix $full"
done
dir=$root/consumer-$name-pkgconfig
mkdir -p "$dir"
pcs=("orvolytlocaldbservice$suffix" "orvolyt-host-standin$suffix" "Qt${qt}Sql")
flags=$(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs "${pcs[@]}")
# Every linker mode the files switch is switched back (--push-state ... --pop-state).
depth=0
for word in ${flags//,/ }; do
  case $word in
    --push-state) depth=$((depth + 1)) ;;
    --pop-state) depth=$((depth - 1)) ;;
    --as-needed|--no-as-needed) [[ $depth -gt 0 ]] || fail "pkg-config ${pcs[*]} leaves $word switched on: $flags" ;;
  esac
done
[[ $depth -eq 0 ]] || fail "pkg-config ${pcs[*]} gives unbalanced --push-state/--pop-state: $flags"
# shellcheck disable=SC2086 # pkg-config's flags are words
if ! c++ -std=c++17 -fPIC -Wall -Wextra -Werror -o "$dir/orvolyt-consumer" tests/consumer/main.cpp \
    -DCONSUMER_PACKAGE_VERSION="\"$(PKG_CONFIG_PATH=$pcdir pkg-config --modversion "${pcs[0]}")\"" \
    $flags -Wl,-rpath,"$(PKG_CONFIG_PATH=$pcdir pkg-config --variable=libdir "${pcs[0]}")" >"$dir.log" 2>&1; then
  cat "$dir.log" >&2
  fail "building the consumer with pkg-config failed (log above)"
fi
env -u LD_LIBRARY_PATH "$dir/orvolyt-consumer"
step "pkg-config consumer (${pcs[*]}) built and started"
# qmake reads modules from its Qt's mkspecs/modules and from QMAKEMODULES.
qmake=qmake
[[ $qt == 5 ]] || qmake=qmake$qt
dir=$root/consumer-$name-qmake
rm -rf "$dir" && mkdir -p "$dir"
if ! (cd "$dir" && QMAKEMODULES=$moduledir "$qmake" "$OLDPWD/tests/consumer/qmake/consumer.pro" &&
      make -j4) >"$dir.log" 2>&1; then
  cat "$dir.log" >&2
  fail "building the consumer with qmake failed (log above, also in $dir.log)"
fi
env -u LD_LIBRARY_PATH "$dir/orvolyt-consumer"
step "qmake consumer (QT += orvolytlocaldbservice orvolythoststandin, modules in $moduledir) built and started"

step "library without the stand-in into $nohost, stand-in into $host"
cmake --install "$build" --prefix "$nohost" --component Runtime >/dev/null
cmake --install "$build" --prefix "$nohost" --component Development >/dev/null
cmake --install "$build" --prefix "$host" --component HostStandIn >/dev/null
cmake --install "$build" --prefix "$host" --component HostStandInDevelopment >/dev/null
# Each component becomes a Debian package: no file may be in two of them.
manifests=("$build"/install_manifest_{Runtime,Development,HostStandIn,HostStandInDevelopment}.txt)
for manifest in "${manifests[@]}"; do [[ -s $manifest ]] || fail "no install manifest $manifest"; done
shared=$(cat "${manifests[@]}" | sed -e "s|^$nohost/||" -e "s|^$host/||" | sort | uniq -d)
[[ -z $shared ]] || fail "files installed by two components: $shared"
if compgen -G "$nohost/lib*/*OrvoLytTools*" >/dev/null || [[ -e $nohost/include/OrvoLytHost/OrvoLytTools ]]; then
  fail "the Runtime and Development components hold parts of the stand-in"
fi

# Without the host's targets the package must refuse, saying what is missing.
# A stand-in installed on the system (the Debian packages) is kept out of
# reach, so that the check judges this tree whatever the machine has.
dir=$root/consumer-$name-nohost
host_package=OrvoLytHost
[[ $qt == 5 ]] || host_package=OrvoLytHostQt$qt
if cmake -S tests/consumer -B "$dir" -DCONSUMER_PACKAGE="$package" -DCMAKE_PREFIX_PATH="$nohost" \
    "-DCMAKE_DISABLE_FIND_PACKAGE_$host_package=ON" >"$dir.log" 2>&1; then
  fail "find_package succeeded without the host's libraries"
fi
grep -q "these targets are missing" "$dir.log" || { cat "$dir.log" >&2; fail "no clear message without the host's libraries"; }
rm -rf "$dir"

libdir=$(standin_dir "$host")
# The host declarations the public header needs come with Development.
header=$(find "$nohost/include" -path '*/OrvoLytHost/OrvoLytCore/IProjectComponent.h' | head -n1)
[[ -n $header ]] || fail "Development installed no OrvoLytCore/IProjectComponent.h"
build_consumer "$name-nohost" -DCMAKE_PREFIX_PATH="$nohost" \
  -DCONSUMER_HOST_LIBRARY_DIR="$libdir" -DCONSUMER_HOST_INCLUDE_DIR="${header%/OrvoLytCore/IProjectComponent.h}"
# The host's process finds its own libraries; here the loader path stands in for that.
LD_LIBRARY_PATH=$libdir "$root/consumer-$name-nohost/orvolyt-consumer"

# A consumer of the other Qt is refused with a message naming both and the way out.
dir=$root/consumer-$name-otherqt
for when in before after; do
  if cmake -S tests/consumer -B "$dir" -DCONSUMER_PACKAGE="$package" -DCMAKE_PREFIX_PATH="$full" \
      -DCONSUMER_OTHER_QT="$other" -DCONSUMER_OTHER_QT_WHEN="$when" >"$dir.log" 2>&1; then
    fail "the Qt $qt package accepted a consumer that finds Qt $other $when it (log: $dir.log)"
  fi
  if grep -q "Could not find a package configuration file provided by \"Qt$other\"" "$dir.log"; then
    step "Qt $other is not installed: the refusal of a Qt $other consumer is not checked"
    break
  fi
  [[ ! -e $dir/Makefile ]] || fail "a build tree was generated for a consumer that mixes Qt $qt and Qt $other"
  # Qt 6 found after Qt 5 stops in Qt 6's own configuration (Qt 5 made the
  # versionless targets already); every other order meets the package's message.
  # CMake wraps messages, so the log is read as one line.
  if ! tr -s ' \n' '  ' <"$dir.log" | grep -q "uses Qt $qt, and this project uses Qt $other"; then
    if [[ $when == after && $other == 6 ]] && grep -q "Some (but not all) targets in this export set were already defined" "$dir.log"; then
      step "Qt $other found after the package: Qt $other's own configuration refuses"
    else
      cat "$dir.log" >&2
      fail "no clear message for a Qt $other consumer that finds Qt $other $when the package"
    fi
  else
    step "Qt $other found $when the package: refused with the package's message"
  fi
  rm -rf "$dir" "$dir.log"
done
