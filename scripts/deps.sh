#!/usr/bin/env bash
# Installs the Debian packages the build needs, when they are missing.
# As root it runs apt-get, its output kept in build/deps.log and shown only when
# a command fails; otherwise it prints the command to run and stops.
# Usage: scripts/deps.sh [group...]   groups: base (default), qt6, clang, release, windows
set -euo pipefail
log=$(cd "$(dirname "$0")/.." && pwd)/build/deps.log

groups=("$@")
[[ ${#groups[@]} -gt 0 ]] || groups=(base)

packages=()
for group in "${groups[@]}"; do
  case "$group" in
    base) packages+=(build-essential cmake ninja-build pkg-config binutils qtbase5-dev libqt5sql5-sqlite
                     libsqlite3-dev libgtest-dev libgmock-dev libbenchmark-dev help2man bash-completion tmux) ;;
    qt6) packages+=(qt6-base-dev libqt6sql6-sqlite) ;;
    clang) packages+=(clang libclang-rt-dev clang-format clang-tidy) ;;
    # Debian packages (debhelper, dpkg-dev, lintian, autopkgtest, gdb for the -dbgsym), the ABI check, the API docs
    # (doxygen, qhelpgenerator for the Qt help file, sqlite3 to look into it).
    release) packages+=(debhelper dpkg-dev lintian autopkgtest gdb abigail-tools doxygen qhelpgenerator-qt5 sqlite3) ;;
    # The Windows build under Wine: MinGW-w64, Wine, and what builds SQLite and Qt from
    # Debian's sources (dpkg-dev unpacks them, tclsh makes SQLite's amalgamation); for
    # its ZIP the API docs and the licences of Qt 5 and SQLite (their copyright files).
    windows) packages+=(mingw-w64 wine wine64 tcl dpkg-dev googletest cmake ninja-build make perl python3
                        doxygen qhelpgenerator-qt5 libqt5core5a libsqlite3-0) ;;
    *) echo "deps.sh: unknown package group '$group' (known: base, qt6, clang, release, windows)" >&2; exit 2 ;;
  esac
done

if ! command -v dpkg-query >/dev/null; then
  echo "deps.sh: this is not a Debian system; install the equivalents of: ${packages[*]}" >&2
  exit 1
fi

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ $status == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
  echo "deps.sh: missing Debian packages: ${missing[*]}" >&2
  echo "Install them, then run this again:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi

mkdir -p "$(dirname "$log")"
: >"$log"
# Runs one command with its output in the log; on failure shows the log and the command.
quietly() {
  echo "\$ $*" >>"$log"
  if ! "$@" >>"$log" 2>&1; then
    cat "$log" >&2
    echo "deps.sh: this command failed (its output above, also in $log):" >&2
    echo "  $*" >&2
    exit 1
  fi
}

echo "deps.sh: installing ${missing[*]} (output in $log)"
export DEBIAN_FRONTEND=noninteractive
# Another apt-get or dpkg (a fresh machine's first updates) may hold apt's locks
# for minutes. install waits for dpkg's lock (DPkg::Lock::Timeout); update does
# not wait for the package lists' lock, so it is asked again, for ten minutes.
for ((try = 1; ; try++)); do
  mark=$(wc -l <"$log")
  echo "\$ apt-get update" >>"$log"
  apt-get -o DPkg::Lock::Timeout=600 update >>"$log" 2>&1 && break
  if ((try < 60)) && tail -n +"$((mark + 1))" "$log" | grep -q 'Could not get lock'; then
    [[ $try -gt 1 ]] || echo "deps.sh: another apt-get holds the package lists' lock; waiting for it"
    sleep 10
    continue
  fi
  cat "$log" >&2
  echo "deps.sh: this command failed (its output above, also in $log):" >&2
  echo "  apt-get update" >&2
  exit 1
done
quietly apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}"
echo "deps.sh: installed ${#missing[@]} packages"
