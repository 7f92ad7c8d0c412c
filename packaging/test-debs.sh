#!/usr/bin/env bash
# Builds the Debian packages of the Qt 5 and the Qt 6 build (build/pkg-deb-qt5,
# build/pkg-deb-qt6), runs lintian on them, and, as root, installs them with
# apt-get, builds and runs the consumer project against /usr, runs the
# installed tool's demo and the installed API documentation, and removes them
# again. The Qt 6 library, development and documentation packages are
# installed beside the Qt 5 ones.
# Usage: packaging/test-debs.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD/build
jobs=$(nproc 2>/dev/null || echo 2)

step() { echo "debs: $*"; }
fail() { echo "debs: $*" >&2; exit 1; }
# Runs a command with its output in a log, shown with the command on failure.
quietly() {
  local log=$1; shift
  echo "\$ $*" >>"$log"
  if ! "$@" >>"$log" 2>&1; then
    tail -n 60 "$log" >&2
    fail "this command failed (output above, all of it in $log): $*"
  fi
}

for tool in cpack dpkg-deb dpkg-shlibdeps dpkg-gensymbols dpkg-buildflags lintian file readelf objcopy doxygen sqlite3; do
  command -v "$tool" >/dev/null || fail "'$tool' is missing (bash scripts/deps.sh base release installs it)"
done

# The release's files: its changelog entry and the licence.
version=$(sed -n 's/^project(OrvoLytLocalDbService VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[[ -n $version ]] || fail "no project(OrvoLytLocalDbService VERSION ...) in CMakeLists.txt"
grep -q "^## $version\$" CHANGELOG.md || fail "CHANGELOG.md has no entry '## $version' for this release"
grep -q "^MIT License" LICENSE || fail "LICENSE is not the MIT licence"

# Builds one Qt's packages; prints nothing but a summary.
build_debs() {
  local qt=$1 dir=$root/pkg-deb-qt$1
  local log=$dir.log
  rm -rf "$dir" && mkdir -p "$dir" && : >"$log"
  local preset=deb
  [[ $qt == 5 ]] || preset=deb-qt$qt
  # The README's preset, in a folder of this script's own.
  quietly "$log" cmake --preset "$preset" -B "$dir"
  quietly "$log" cmake --build "$dir" -j "$jobs"
  (cd "$dir" && quietly "$log" cpack -G DEB)
  step "Qt $qt: $(cd "$dir" && ls -- *.deb | tr '\n' ' ')"
  for deb in "$dir"/*.deb; do
    echo "  $(dpkg-deb -f "$deb" Package): Depends: $(dpkg-deb -f "$deb" Depends)"
  done
  # Errors fail, and so does any warning that packaging/lintian/ does not keep with a reason.
  if ! lintian --fail-on error,warning "$dir"/*.deb >"$dir.lintian" 2>&1; then
    grep -v '^running with root privileges' "$dir.lintian" >&2
    fail "Qt $qt: lintian found errors or warnings (above); fix them, or keep a warning in packaging/lintian/ with its reason"
  fi
  step "Qt $qt: lintian: no errors, no warnings beyond those kept in packaging/lintian/"
  # Debian's standard beyond errors and warnings: no hardening or symbols tag
  # at any level, the library and -dev co-installable across architectures.
  lintian --pedantic --display-info "$dir"/*.deb "$dir"/*.ddeb >"$dir.lintian-all" 2>&1 || true
  if grep -E ': (hardening-|[a-z-]*symbols)' "$dir.lintian-all" >&2; then
    fail "Qt $qt: lintian --pedantic --display-info names a hardening or symbols tag (above)"
  fi
  local ma
  for deb in "$dir"/liborvolytlocaldbservice*.deb "$dir"/liborvolytlocaldbservice*.ddeb; do
    [[ $deb != *-doc_*_all.deb ]] || continue # Multi-Arch: foreign, checked with the rest of it
    ma=$(dpkg-deb -f "$deb" Multi-Arch)
    [[ $ma == same ]] || fail "Qt $qt: $(basename "$deb") has Multi-Arch: ${ma:-(none)}, not same"
  done
  for deb in "$dir"/*.ddeb; do
    [[ $(dpkg-deb -f "$deb" Section) == debug ]] || fail "Qt $qt: $(basename "$deb") is no debug-symbols package"
  done
  step "Qt $qt: $(cd "$dir" && echo *.ddeb); Multi-Arch: same on the library and -dev; no hardening or symbols tag"
  check_symbols "$qt" "$dir"
  check_doc_package "$qt" "$dir"
}

# The names the API documentation has in one Qt's build.
doc_names() {
  local qt=$1 suffix=""
  [[ $qt == 5 ]] || suffix=-qt$qt
  doc_package=liborvolytlocaldbservice$suffix-doc
  doc_name=orvolytlocaldbservice$suffix
  doc_namespace=com.example.orvolyt.localdbservice$suffix.${version//./}
}

# A Qt help file as Qt Assistant and Qt Creator read it: an SQLite database
# (the format qhelpgenerator writes) with this release's namespace, the pages
# and the class's members in its keyword index.
check_qch() {
  local qch=$1 namespace=$2 found pages
  [[ -s $qch ]] || fail "$qch is missing or empty"
  [[ $(head -c 15 "$qch") == "SQLite format 3" ]] || fail "$qch is no SQLite file, so no Qt help file"
  found=$(sqlite3 -readonly "$qch" 'SELECT Name FROM NamespaceTable') ||
    fail "$qch cannot be read as a Qt help file (no NamespaceTable)"
  [[ $found == "$namespace" ]] || fail "$qch has the namespace '$found', not '$namespace'"
  pages=$(sqlite3 -readonly "$qch" 'SELECT Name FROM FileNameTable')
  for page in index.html classorvolyt_1_1OrvoLocalDbService.html; do
    grep -q -x -F "$page" <<<"$pages" || fail "$qch holds no $page"
  done
  [[ $(sqlite3 -readonly "$qch" 'SELECT count(*) FROM FileDataTable') == $(wc -l <<<"$pages") ]] ||
    fail "$qch names pages it holds no data for"
  for keyword in Get GetComponentOfMaxVersion GetComponentsMaxVersion IsComponentSyncable GetLastSyncTimeStamp \
    SyncComponent SyncComponents; do
    [[ $(sqlite3 -readonly "$qch" "SELECT count(*) FROM IndexTable
        WHERE Identifier LIKE 'orvolyt::OrvoLocalDbService::${keyword}\\_%' ESCAPE '\\'") -eq 1 ]] ||
      fail "$qch has no keyword orvolyt::OrvoLocalDbService::$keyword"
  done
}

# The API documentation's files under ROOT (a package unpacked, or /): the
# HTML with the main page and the class page, the tag file naming the class,
# the .qch in Qt's documentation folder and the doc-base entry.
check_doc_files() {
  local qt=$1 root=$2 docdir qchdir
  doc_names "$qt"
  docdir=$root/usr/share/doc/$doc_package
  qchdir=$root/usr/share/qt$qt/doc
  for file in html/index.html html/classorvolyt_1_1OrvoLocalDbService.html "$doc_name.tags" copyright; do
    [[ -s $docdir/$file ]] || fail "Qt $qt: $docdir/$file is missing"
  done
  grep -q 'Getting the service' "$docdir/html/index.html" || fail "Qt $qt: $docdir/html/index.html is not the main page"
  grep -q '<name>orvolyt::OrvoLocalDbService</name>' "$docdir/$doc_name.tags" ||
    fail "Qt $qt: the tag file $docdir/$doc_name.tags does not name the class"
  if grep -q -E '<path>/|/build/|/work/' "$docdir/$doc_name.tags"; then
    fail "Qt $qt: the tag file $docdir/$doc_name.tags names a build folder"
  fi
  check_qch "$qchdir/$doc_name.qch" "$doc_namespace"
  grep -q -x "Index: /usr/share/doc/$doc_package/html/index.html" "$root/usr/share/doc-base/$doc_package" ||
    fail "Qt $qt: $root/usr/share/doc-base/$doc_package does not register the HTML with doc-base"
}

# The -doc package: one for every architecture, in Section doc, suggested by
# -dev, with the files above and no lintian tag at any level.
check_doc_package() {
  local qt=$1 dir=$2 deb field want work
  doc_names "$qt"
  deb=$(echo "$dir/${doc_package}_"*_all.deb)
  [[ -f $deb ]] || fail "Qt $qt: no ${doc_package}_*_all.deb was built"
  for field in Architecture:all Section:doc Multi-Arch:foreign; do
    want=${field#*:}
    field=${field%%:*}
    [[ $(dpkg-deb -f "$deb" "$field") == "$want" ]] ||
      fail "Qt $qt: $doc_package has $field: $(dpkg-deb -f "$deb" "$field"), not $want"
  done
  dpkg-deb -f "$dir"/liborvolyt*-dev_*.deb Suggests | grep -q "$doc_package (= " ||
    fail "Qt $qt: the -dev package does not suggest $doc_package"
  if grep -E "^.: $doc_package( |:)" "$dir.lintian-all" >&2; then
    fail "Qt $qt: lintian --pedantic --display-info names a tag of $doc_package (above)"
  fi
  work=$(mktemp -d)
  dpkg-deb -x "$deb" "$work"
  check_doc_files "$qt" "$work"
  rm -rf "$work"
  step "Qt $qt: $doc_package: all, doc, Multi-Arch: foreign, suggested by -dev; HTML, $doc_name.tags, doc-base entry; $doc_name.qch has namespace $doc_namespace; no lintian tag"
}

# The checked-in symbols file (packaging/symbols.in) against the library as
# built: a symbol the library gained or lost fails, as in Debian's own builds.
check_symbols() {
  local qt=$1 dir=$2 work deb package
  for deb in "$dir"/liborvolytlocaldbservice*.deb; do
    [[ $(dpkg-deb -f "$deb" Section) == libs ]] && break
  done
  package=$(dpkg-deb -f "$deb" Package)
  work=$(mktemp -d)
  mkdir -p "$work/debian" "$work/root"
  printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$(dpkg-deb -f "$deb" Source)" "$package" >"$work/debian/control"
  dpkg-deb -x "$deb" "$work/root"
  dpkg-deb --ctrl-tarfile "$deb" | tar -x -C "$work" ./symbols
  if ! (cd "$work" && dpkg-gensymbols -c4 -v"$(dpkg-deb -f "$deb" Version)" -p"$package" -Proot -Isymbols -O/dev/null >"$dir.symbols.log" 2>&1); then
    cat "$dir.symbols.log" >&2
    rm -rf "$work"
    fail "Qt $qt: dpkg-gensymbols found the library's symbols differ from packaging/symbols.in, or could not compare them (above); change the file with the ABI"
  fi
  rm -rf "$work"
  step "Qt $qt: $package's symbols are those of packaging/symbols.in"
}

build_debs 5
build_debs 6

if [[ $(id -u) -ne 0 ]]; then
  step "SKIPPED: installing the packages needs root (CI runs as root); run 'sudo bash packaging/test-debs.sh' to check it here"
  exit 0
fi

qt5=$root/pkg-deb-qt5
qt6=$root/pkg-deb-qt6
log=$root/pkg-deb-apt.log
: >"$log"
packages=()
for deb in "$qt5"/*.deb "$qt6"/liborvolytlocaldbservice*.deb "$qt6"/orvolyt-host-standin*.deb; do
  packages+=("$(dpkg-deb -f "$deb" Package)")
done
remove() { quietly "$log" apt-get purge -y "${packages[@]}"; }
export DEBIAN_FRONTEND=noninteractive
quietly "$log" apt-get install -y "$qt5"/*.deb "$qt6"/liborvolytlocaldbservice*.deb "$qt6"/orvolyt-host-standin*.deb
trap 'apt-get purge -y "${packages[@]}" >>"$log" 2>&1 || true' EXIT
step "installed with apt-get: ${packages[*]}"

multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=/usr/lib/$multiarch
for lib in "$libdir/libOrvoLytLocalDbService.so.1" "$libdir/libOrvoLytLocalDbService-qt6.so.1"; do
  [[ -e $lib ]] || fail "$lib is not installed"
  if readelf -d "$lib" | grep -q -E 'RUNPATH|RPATH'; then fail "$lib has a RUNPATH"; fi
  ldconfig -p | grep -q -F "$(basename "$lib")" || fail "$(basename "$lib") is not in the loader's cache"
done
if ldconfig -p | grep -q libOrvoLytCore; then fail "the stand-in's libraries are in the loader's cache"; fi
step "libraries in $libdir without RUNPATH, in the loader's cache; the stand-in only in its private folders"

# The consumer against /usr, once per Qt; the stand-in's folder stands in for the
# host's process, which has its own libraries loaded.
for qt in 5 6; do
  if [[ $qt == 5 ]]; then package=OrvoLytLocalDbService; standin=$libdir/orvolyt-localdb
  else package=OrvoLytLocalDbServiceQt6; standin=$libdir/orvolyt-localdb-qt6; fi
  dir=$root/pkg-deb-consumer-qt$qt
  rm -rf "$dir"
  quietly "$log" cmake -S tests/consumer -B "$dir" -DCONSUMER_PACKAGE="$package"
  quietly "$log" cmake --build "$dir"
  grep -q "${package}_DIR:PATH=$libdir/cmake/$package" "$dir/CMakeCache.txt" ||
    fail "the Qt $qt consumer did not use the package in $libdir/cmake/$package"
  # It links OrvoLyt::HostStandIn and starts as it is; the host's process would provide the libraries.
  env -u LD_LIBRARY_PATH "$dir/orvolyt-consumer"
  readelf -d "$dir/orvolyt-consumer" | grep -q "$standin" || fail "the Qt $qt consumer has no RUNPATH to $standin"
done

# A program linked against the library depends on its package with the version it was built against.
shlibs=$(mktemp -d)
mkdir "$shlibs/debian" && : >"$shlibs/debian/control"
depends=$(cd "$shlibs" && dpkg-shlibdeps -O --ignore-missing-info -l"$libdir/orvolyt-localdb" "$root/pkg-deb-consumer-qt5/orvolyt-consumer" 2>>"$log")
rm -rf "$shlibs"
grep -q "liborvolytlocaldbservice1 (>= 1.0.0)" <<<"$depends" || fail "a dependant gets no versioned dependency: $depends"
step "a dependant's dpkg-shlibdeps gives: ${depends#shlibs:Depends=}"

demo=$(mktemp -d)
rmdir "$demo"
if ! orvolyt-localdb demo "$demo" >"$root/pkg-deb-demo.log" 2>&1; then
  cat "$root/pkg-deb-demo.log" >&2
  fail "the installed tool's demo failed (above)"
fi
rm -rf "$demo"
step "installed tool: $(command -v orvolyt-localdb), $(orvolyt-localdb --version | head -n1); its demo ran as expected"

# The API documentation where Qt Creator looks for help files: each Qt's
# QT_INSTALL_DOCS, as its qmake says.
for qt in 5 6; do
  check_doc_files "$qt" ""
  qtdocs=$("/usr/lib/qt$qt/bin/qmake" -query QT_INSTALL_DOCS)
  [[ -s $qtdocs/$doc_name.qch ]] || fail "Qt $qt: $doc_name.qch is not in QT_INSTALL_DOCS ($qtdocs)"
  step "installed API documentation, Qt $qt: /usr/share/doc/$doc_package/html/index.html, $doc_name.tags, $qtdocs/$doc_name.qch"
done

remove
trap - EXIT
for path in /usr/bin/orvolyt-localdb "$libdir/libOrvoLytLocalDbService.so.1" "$libdir/orvolyt-localdb" \
  /usr/share/doc/liborvolytlocaldbservice-doc /usr/share/qt5/doc/orvolytlocaldbservice.qch \
  /usr/share/qt6/doc/orvolytlocaldbservice-qt6.qch; do
  [[ ! -e $path ]] || fail "$path is still there after removal"
done
if ldconfig -p | grep -q libOrvoLytLocalDbService; then fail "the library is still in the loader's cache after removal"; fi
step "removed with apt-get purge; nothing left behind"
