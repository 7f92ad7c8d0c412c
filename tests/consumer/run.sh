#!/usr/bin/env bash
# Installs a built tree into fresh prefixes and builds and runs the consumer
# project against each:
#   build/stage-NAME          the whole install (library, tool, stand-in)
#   build/stage-NAME-nohost   the Runtime and Development components alone,
#   build/stage-NAME-host     with the stand-in apart, linked as a host's own libraries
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
full=$root/stage-$name
nohost=$root/stage-$name-nohost
host=$root/stage-$name-host
rm -rf "$full" "$nohost" "$host" "$root/consumer-$name" "$root/consumer-$name-nohost"

step() { echo "consumer ($name): $*"; }
fail() { echo "consumer ($name): $*" >&2; exit 1; }

# Builds the consumer in build/consumer-SUFFIX with the given options; the log
# is shown only when something fails.
build_consumer() {
  local dir=$root/consumer-$1; shift
  if ! cmake -S tests/consumer -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >"$dir.log" 2>&1 ||
     ! cmake --build "$dir" >>"$dir.log" 2>&1; then
    cat "$dir.log" >&2
    fail "building the consumer failed (log above, also in $dir.log)"
  fi
}

step "whole install into $full"
cmake --install "$build" --prefix "$full" >/dev/null
build_consumer "$name" -DCMAKE_PREFIX_PATH="$full"
"$root/consumer-$name/orvolyt-consumer"
if [[ -e $build/tools/orvolyt-localdb/orvolyt-localdb ]]; then
  [[ -x $full/bin/orvolyt-localdb ]] || fail "the tool was built but not installed into $full/bin"
  step "installed tool: $("$full/bin/orvolyt-localdb" --version)"
fi

step "library without the stand-in into $nohost, stand-in into $host"
cmake --install "$build" --prefix "$nohost" --component Runtime >/dev/null
cmake --install "$build" --prefix "$nohost" --component Development >/dev/null
cmake --install "$build" --prefix "$host" --component HostStandIn >/dev/null
if compgen -G "$nohost/lib*/*OrvoLytTools*" >/dev/null || [[ -e $nohost/include/OrvoLytHost/OrvoLytTools ]]; then
  fail "the Runtime and Development components hold parts of the stand-in"
fi

# Without the host's targets the package must refuse, saying what is missing.
dir=$root/consumer-$name-nohost
if cmake -S tests/consumer -B "$dir" -DCMAKE_PREFIX_PATH="$nohost" >"$dir.log" 2>&1; then
  fail "find_package succeeded without the host's libraries"
fi
grep -q "these targets are missing" "$dir.log" || { cat "$dir.log" >&2; fail "no clear message without the host's libraries"; }
rm -rf "$dir"

libdir=$(dirname "$(compgen -G "$host/lib*/libOrvoLytCore.so" | head -n1)")
build_consumer "$name-nohost" -DCMAKE_PREFIX_PATH="$nohost" \
  -DCONSUMER_HOST_LIBRARY_DIR="$libdir" -DCONSUMER_HOST_INCLUDE_DIR="$host/include/OrvoLytHost"
# The host's process finds its own libraries; here the loader path stands in for that.
LD_LIBRARY_PATH=$libdir "$root/consumer-$name-nohost/orvolyt-consumer"
