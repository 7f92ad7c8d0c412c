#!/usr/bin/env bash
# Writes the folder that the Windows ZIP carries at its top for the DLLs it
# bundles (CMake's ORVOLYT_WINDOWS_NOTICES_DIR): THIRD-PARTY.md, naming each
# component, its version, licence and the Debian source package it comes
# from, and licenses/ with the licence texts, taken from this machine's
# Debian packages (/usr/share/common-licenses, /usr/share/doc/*/copyright).
# Usage: packaging/windows-notices.sh OUT_DIR QT_MAJOR QT_SOURCE_VERSION SQLITE_SOURCE_VERSION
#   QT_SOURCE_VERSION, SQLITE_SOURCE_VERSION: the versions of Debian's source
#   packages (qtbase-opensource-src or qt6-base, sqlite3) the MinGW Qt and
#   sqlite3.dll were built from, as scripts/windows.sh builds them.
# The MinGW runtime DLLs are found with the compiler and looked up with dpkg.
set -euo pipefail

usage="usage: packaging/windows-notices.sh OUT_DIR QT_MAJOR QT_SOURCE_VERSION SQLITE_SOURCE_VERSION
  e.g. packaging/windows-notices.sh build/windows-qt6/notices 6 6.4.2+dfsg-10 3.40.1-2+deb12u2"
fail() { echo "windows-notices: $*" >&2; exit 1; }
[[ $# -eq 4 ]] || { echo "$usage" >&2; exit 2; }
out=$1 qt=$2 qt_source_version=$3 sqlite_source_version=$4
case $qt in
  5) qt_source=qtbase-opensource-src qt_binary=libqt5core5a ;;
  6) qt_source=qt6-base qt_binary=libqt6core6 ;;
  *) echo "windows-notices: QT_MAJOR is 5 or 6, not '$qt'" >&2; echo "$usage" >&2; exit 2 ;;
esac
triplet=x86_64-w64-mingw32
compiler=$triplet-g++-posix
command -v "$compiler" >/dev/null || fail "$compiler is missing (bash scripts/deps.sh windows installs it)"

# upstream 1:6.4.2+dfsg-10 -> 6.4.2
upstream() { sed 's/^[0-9]*://; s/[+~-].*//' <<<"$1"; }
installed_version() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null || true; }
# The copyright file of an installed binary package built from the source
# package and version given, so that it is that source's.
copyright_of() {
  local binary=$1 source=$2 version=$3 installed
  installed=$(installed_version "$binary")
  [[ $installed == "$version" ]] ||
    fail "the licences of $source $version are read from the installed $binary of the same version, which is '${installed:-not installed}'; install $binary=$version (apt-get install $binary=$version)"
  [[ -f /usr/share/doc/$binary/copyright ]] || fail "$binary has no /usr/share/doc/$binary/copyright"
  echo "/usr/share/doc/$binary/copyright"
}
# The Debian package that holds a MinGW runtime DLL, and its source.
runtime_package() {
  local path package
  path=$("$compiler" -print-file-name="$1")
  [[ $path == /* && -f $path ]] || fail "$compiler finds no $1"
  package=$(dpkg-query -S "$(realpath "$path")" 2>/dev/null | sed -n '1s/:.*//p')
  [[ -n $package ]] || fail "no Debian package holds $path (dpkg-query -S)"
  echo "$package"
}
source_of() { dpkg-query -W -f='${source:Package} ${source:Version}' "$1"; }

qt_copyright=$(copyright_of "$qt_binary" "$qt_source" "$qt_source_version")
sqlite_copyright=$(copyright_of libsqlite3-0 sqlite3 "$sqlite_source_version")
gcc_package=$(runtime_package libstdc++-6.dll)
[[ $(runtime_package libgcc_s_seh-1.dll) == "$gcc_package" ]] || fail "libstdc++-6.dll and libgcc_s_seh-1.dll come from different packages"
pthread_package=$(runtime_package libwinpthread-1.dll)
read -r gcc_source gcc_source_version <<<"$(source_of "$gcc_package")"
read -r pthread_source pthread_source_version <<<"$(source_of "$pthread_package")"
gcc_version=$(upstream "$(installed_version "$gcc_package")")
pthread_version=$(upstream "$pthread_source_version")

rm -rf "$out"
mkdir -p "$out/licenses"
cp /usr/share/common-licenses/LGPL-3 "$out/licenses/LGPL-3.0.txt"
cp /usr/share/common-licenses/GPL-3 "$out/licenses/GPL-3.0.txt"
cp "$qt_copyright" "$out/licenses/$qt_source.copyright"
cp "$sqlite_copyright" "$out/licenses/sqlite3.copyright"
cp "/usr/share/doc/$gcc_package/copyright" "$out/licenses/$gcc_source.copyright"
cp "/usr/share/doc/$pthread_package/copyright" "$out/licenses/$pthread_source.copyright"
# The exception's own text, from GCC's copyright file, where it sits between
# its title and its last sentence.
awk '/^GCC RUNTIME LIBRARY EXCEPTION$/ { on = 1 } on { print } on && /requirements of the license of GCC\.$/ { exit }' \
  "/usr/share/doc/$gcc_package/copyright" >"$out/licenses/GCC-exception-3.1.txt"
grep -q 'No Weakening of GCC Copyleft' "$out/licenses/GCC-exception-3.1.txt" ||
  fail "the GCC Runtime Library Exception's text was not found in /usr/share/doc/$gcc_package/copyright"

cat >"$out/THIRD-PARTY.md" <<EOF
# Third-party components

Beside the project's own DLLs, the ZIP bundles the DLLs below in \`orvolyt-localdb/\`, so
that the tool runs from that folder; a host's process needs the same ones (or its own
builds of them). The project itself is under the MIT licence in \`LICENSE\`.

| component | DLLs | version | licence | Debian source package | licence files |
|---|---|---|---|---|---|
| Qt: Qt Core, Qt Sql and the SQLite driver, with the parts Qt bundles in them (zlib, PCRE2 and the others its copyright file lists) | \`Qt${qt}Core.dll\`, \`Qt${qt}Sql.dll\`, \`sqldrivers/qsqlite.dll\` | $(upstream "$qt_source_version") | LGPL-3.0 (the bundled parts: their own, listed in the copyright file) | \`$qt_source\` $qt_source_version | \`licenses/LGPL-3.0.txt\`, \`licenses/GPL-3.0.txt\`, \`licenses/$qt_source.copyright\` |
| SQLite | \`sqlite3.dll\` | $(upstream "$sqlite_source_version") | public domain | \`sqlite3\` $sqlite_source_version | \`licenses/sqlite3.copyright\` |
| GCC's runtime libraries, libstdc++ and libgcc | \`libstdc++-6.dll\`, \`libgcc_s_seh-1.dll\` | $gcc_version | GPL-3.0 with the GCC Runtime Library Exception 3.1 | \`$gcc_source\` $gcc_source_version (binary package \`$gcc_package\` $(installed_version "$gcc_package")) | \`licenses/GPL-3.0.txt\`, \`licenses/GCC-exception-3.1.txt\`, \`licenses/$gcc_source.copyright\` |
| MinGW-w64's winpthreads | \`libwinpthread-1.dll\` | $pthread_version | MIT (expat), with BSD-3-Clause and public-domain files, as its copyright file's \`mingw-w64-libraries/winpthreads\` entries say | \`$pthread_source\` $pthread_source_version | \`licenses/$pthread_source.copyright\` |

Each \`*.copyright\` file is Debian's copyright file of that package: it names the
licence of every part of the source, with the texts of those that Debian keeps apart in
\`/usr/share/common-licenses\` (\`LGPL-3\`, \`GPL-3\`) given here as \`LGPL-3.0.txt\` and
\`GPL-3.0.txt\`.

**Source.** \`apt-get source PACKAGE=VERSION\` on Debian fetches each source package
above, as does <https://snapshot.debian.org/package/PACKAGE/VERSION/>. Qt and SQLite were
built from it, with Debian's patches and nothing else changed, by this project's
\`scripts/windows.sh\`, which gives the configure options; a Qt or SQLite DLL of the same
version built otherwise can replace the one bundled. The MinGW runtime DLLs are those of the
Debian binary packages named, as installed.
EOF
echo "windows-notices: $out/THIRD-PARTY.md and $(find "$out/licenses" -type f | wc -l) licence files"
