#!/usr/bin/env bash
# Installs the Debian packages the build needs, when they are missing.
# As root it runs apt-get; otherwise it prints the command to run and stops.
# Usage: scripts/deps.sh [group...]   groups: base (default), qt6, clang
set -euo pipefail

groups=("$@")
[[ ${#groups[@]} -gt 0 ]] || groups=(base)

packages=()
for group in "${groups[@]}"; do
  case "$group" in
    base) packages+=(build-essential cmake pkg-config binutils qtbase5-dev libqt5sql5-sqlite
                     libsqlite3-dev libgtest-dev libgmock-dev libbenchmark-dev) ;;
    qt6) packages+=(qt6-base-dev libqt6sql6-sqlite) ;;
    clang) packages+=(clang libclang-rt-dev clang-format clang-tidy) ;;
    *) echo "deps.sh: unknown package group '$group' (known: base, qt6, clang)" >&2; exit 2 ;;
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

echo "deps.sh: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
