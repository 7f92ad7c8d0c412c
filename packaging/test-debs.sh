#!/usr/bin/env bash
# Builds the Debian packages from debian/ with dpkg-buildpackage, twice, in two
# copies of the source tree (build/pkg-deb-a, build/pkg-deb-b, with another
# time zone and umask), and checks that both give the same bytes; runs lintian
# on them; checks what debhelper made (-dbgsym, Multi-Arch, shlibs, symbols,
# the -doc packages); and, as root, installs them with apt-get, runs the
# autopkgtest (debian/tests/: the consumer project against /usr with CMake,
# pkg-config and qmake, and the README's example) with the null runner, runs
# the installed tool's demo, reads the installed API documentation, and purges
# them again. The Qt 6 library, development and documentation packages and
# its stand-in are installed beside the Qt 5 ones.
# Usage: packaging/test-debs.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD/build
jobs=$(nproc 2>/dev/null || echo 2)
started=$SECONDS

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

for tool in dpkg-buildpackage dh dpkg-deb dpkg-shlibdeps dpkg-gensymbols dpkg-parsechangelog lintian autopkgtest \
  readelf cmp gdb doxygen sqlite3; do
  command -v "$tool" >/dev/null ||
    fail "'$tool' is missing (bash scripts/deps.sh base qt6 release installs it)"
done

# The release's files: the Debian changelog names the project's version, which
# has its entry in CHANGELOG.md, and the licence.
version=$(sed -n 's/^project(OrvoLytLocalDbService VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[[ -n $version ]] || fail "no project(OrvoLytLocalDbService VERSION ...) in CMakeLists.txt"
grep -q "^## $version\$" CHANGELOG.md || fail "CHANGELOG.md has no entry '## $version' for this release"
grep -q "^MIT License" LICENSE || fail "LICENSE is not the MIT licence"
debversion=$(dpkg-parsechangelog -S Version)
[[ ${debversion%-*} == "$version" ]] ||
  fail "debian/changelog is at $debversion, the project at $version; add an entry with 'dch -v $version-1'"

multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)

# A copy of the working tree (tracked files and new ones not ignored), as
# dpkg-buildpackage writes the packages into the folder above the source.
copy_tree() {
  local to=$1
  rm -rf "$to" && mkdir -p "$to"
  git ls-files -z --cached --others --exclude-standard | grep -zv '^build/' |
    while IFS= read -r -d '' file; do [[ -e $file ]] && printf '%s\0' "$file"; done |
    xargs -0 cp --parents -t "$to"
}

# Two builds at once, each with half the cores; the second in another folder,
# time zone and umask, so that neither the path nor the clock nor the file
# modes can reach the packages unnoticed.
a=$root/pkg-deb-a
b=$root/pkg-deb-b
half=$(( jobs > 1 ? jobs / 2 : 1 ))
for dir in "$a" "$b"; do copy_tree "$dir/orvolytlocaldbservice-$version"; : >"$dir.log"; done
build_set() {
  local dir=$1; shift
  (cd "$dir/orvolytlocaldbservice-$version" && "$@" dpkg-buildpackage -us -uc -b -j"$half") >>"$dir.log" 2>&1
}
build_set "$a" env TZ=UTC &
pid_a=$!
(umask 0002 && build_set "$b" env TZ=Pacific/Kiritimati) &
pid_b=$!
status=0
wait "$pid_a" || status=1
if [[ $status -ne 0 ]]; then
  wait "$pid_b" || true
  tail -n 60 "$a.log" >&2
  fail "dpkg-buildpackage -us -uc -b failed in $a (output above, all of it in $a.log)"
fi
wait "$pid_b" || { tail -n 60 "$b.log" >&2; fail "dpkg-buildpackage -us -uc -b failed in $b (output above, all of it in $b.log)"; }
built=("$a"/*.deb)
step "built twice with dpkg-buildpackage -us -uc -b in $(( SECONDS - started )) s: ${#built[@]} packages in $a"

# Both builds give the same bytes, so that the Multi-Arch: same packages of two
# architectures co-install and a rebuild can be checked against a release.
differ=()
for deb in "$a"/*.deb; do
  other=$b/$(basename "$deb")
  [[ -f $other ]] || fail "the second build made no $(basename "$deb")"
  cmp -s "$deb" "$other" || differ+=("$(basename "$deb")")
done
[[ $(cd "$a" && ls -- *.deb) == "$(cd "$b" && ls -- *.deb)" ]] || fail "the two builds made different sets of packages"
if [[ ${#differ[@]} -gt 0 ]]; then
  for deb in "${differ[@]}"; do
    echo "  $deb:" >&2
    rm -rf "$root/pkg-deb-diff" && mkdir -p "$root/pkg-deb-diff/a" "$root/pkg-deb-diff/b"
    dpkg-deb -R "$a/$deb" "$root/pkg-deb-diff/a"
    dpkg-deb -R "$b/$deb" "$root/pkg-deb-diff/b"
    diff -rq "$root/pkg-deb-diff/a" "$root/pkg-deb-diff/b" >&2 || true
  done
  fail "the two builds differ in ${#differ[@]} packages (above): ${differ[*]}"
fi
step "reproducible: the second build's ${#built[@]} packages are byte for byte the first's"

for deb in "$a"/*.deb; do
  [[ $deb == *-dbgsym_* ]] || echo "  $(dpkg-deb -f "$deb" Package): Depends: $(dpkg-deb -f "$deb" Depends)"
done

# No tag at any level that debian/*.lintian-overrides does not keep with its reason.
lintian --pedantic --display-info "$a"/*.deb >"$a.lintian" 2>&1 || true
if grep -E '^[EWIPX]: ' "$a.lintian" >&2; then
  fail "lintian --pedantic --display-info found the tags above; fix them, or keep one in debian/PACKAGE.lintian-overrides with its reason"
fi
if grep -v '^running with root privileges' "$a.lintian" | grep -q .; then
  cat "$a.lintian" >&2
  fail "lintian could not check the packages (above)"
fi
step "lintian --pedantic --display-info: no tag beyond those kept in debian/*.lintian-overrides"

field() { dpkg-deb -f "$a/$1_${debversion}_$2.deb" "$3"; }
# The library, its -dev, the stand-in and its -dev, and their -dbgsym, co-install across architectures.
for qt in 5 6; do
  if [[ $qt == 5 ]]; then s=""; runtime=liborvolytlocaldbservice1
  else s=-qt$qt; runtime=liborvolytlocaldbservice$s-1; fi
  for package in "$runtime" "liborvolytlocaldbservice$s-dev" "orvolyt-host-standin$s" "orvolyt-host-standin$s-dev" \
    "$runtime-dbgsym" "orvolyt-host-standin$s-dbgsym"; do
    [[ $(field "$package" "$arch" Multi-Arch) == same ]] ||
      fail "$package has Multi-Arch: $(field "$package" "$arch" Multi-Arch), not same"
  done
done

# What dh_strip makes: binaries without debug or .comment sections, and beside
# each a -dbgsym package in Section debug whose .debug files, found by build
# id, are plain files with compressed debug sections.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
binaries=0
for deb in "$a"/*_"$arch".deb; do
  [[ $deb != *-dbgsym_* ]] || continue
  package=$(dpkg-deb -f "$deb" Package)
  rm -rf "$work/pkg" "$work/dbg" && mkdir "$work/pkg" "$work/dbg"
  dpkg-deb -x "$deb" "$work/pkg"
  while IFS= read -r -d '' file; do
    head -c 4 "$file" | cmp -s - <(printf '\177ELF') || continue
    binaries=$((binaries + 1))
    if readelf -S -W "$file" | grep -q -E '\] \.(comment|debug_)'; then
      fail "$package: ${file#"$work/pkg"} keeps .comment or debug sections"
    fi
    id=$(readelf -n "$file" 2>/dev/null | sed -n 's/^ *Build ID: //p')
    dbgsym=$a/${package}-dbgsym_${debversion}_$arch.deb
    [[ -f $dbgsym ]] || fail "$package has no -dbgsym package"
    [[ -d $work/dbg/usr ]] || dpkg-deb -x "$dbgsym" "$work/dbg"
    debug=$work/dbg/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
    [[ -f $debug ]] || fail "${package}-dbgsym lacks the debug file of ${file#"$work/pkg"} (build id $id)"
    [[ $(stat -c %a "$debug") == 644 ]] || fail "${package}-dbgsym: ${debug#"$work/dbg"} has mode $(stat -c %a "$debug"), not 644"
    readelf -S -W "$debug" 2>/dev/null | grep -E '\] \.debug_info ' | grep -q -E ' [A-Z]*C[A-Z]* ' ||
      fail "${package}-dbgsym: ${debug#"$work/dbg"} has uncompressed debug sections"
  done < <(find "$work/pkg" -type f -print0)
  if [[ -f $a/${package}-dbgsym_${debversion}_$arch.deb ]]; then
    [[ $(dpkg-deb -f "$a/${package}-dbgsym_${debversion}_$arch.deb" Section) == debug ]] ||
      fail "${package}-dbgsym is not in Section debug"
  fi
done
[[ $binaries -eq 12 ]] || fail "found $binaries ELF files in the packages, expected 12: the 2 libraries, the 8 stand-in libraries and the 2 tools"
step "$binaries binaries stripped, each with its .debug file (mode 644, compressed) in a -dbgsym package"

# The stand-in's shlibs, so that dpkg-shlibdeps knows its libraries (checked
# again below on a program linked with it).
for s in "" -qt6; do
  package=orvolyt-host-standin$s
  dpkg-deb --ctrl-tarfile "$a/${package}_${debversion}_$arch.deb" | tar -x -O ./shlibs >"$work/shlibs" 2>/dev/null ||
    fail "$package has no shlibs file"
  for lib in OrvoLytTools OrvoLytCore QuorDevService QuorCommandInterface; do
    grep -q -x "lib$lib 1 $package (>= $version)" "$work/shlibs" || fail "$package's shlibs lacks lib$lib: $(cat "$work/shlibs")"
  done
done
step "orvolyt-host-standin and -qt6 carry shlibs for their four libraries"

# The symbols file of each library against the library as built: a symbol the
# library gained or lost fails, as in Debian's own builds.
for package in liborvolytlocaldbservice1 liborvolytlocaldbservice-qt6-1; do
  deb=$a/${package}_${debversion}_$arch.deb
  rm -rf "$work/sym" && mkdir -p "$work/sym/debian" "$work/sym/root"
  printf 'Source: orvolytlocaldbservice\n\nPackage: %s\nArchitecture: any\n' "$package" >"$work/sym/debian/control"
  dpkg-deb -x "$deb" "$work/sym/root"
  if ! (cd "$work/sym" && dpkg-gensymbols -c4 -v"$debversion" -p"$package" -Proot -I"$OLDPWD/debian/$package.symbols" -O/dev/null) \
      >"$a.symbols.log" 2>&1; then
    cat "$a.symbols.log" >&2
    fail "dpkg-gensymbols found $package's symbols differ from debian/$package.symbols (above); change the file with the ABI"
  fi
  dpkg-deb --ctrl-tarfile "$deb" | tar -x -O ./symbols | grep -q '^\* Build-Depends-Package: ' ||
    fail "$package's symbols file has no Build-Depends-Package"
done
step "each library's symbols are those of debian/<package>.symbols"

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
# -dev, with the files above.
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
  dpkg-deb -f "$dir/${doc_package%-doc}-dev_${debversion}_$arch.deb" Suggests | grep -q "$doc_package (= " ||
    fail "Qt $qt: ${doc_package%-doc}-dev does not suggest $doc_package"
  work=$(mktemp -d)
  dpkg-deb -x "$deb" "$work"
  check_doc_files "$qt" "$work"
  rm -rf "$work"
  step "Qt $qt: $doc_package: all, doc, Multi-Arch: foreign, suggested by -dev; HTML, $doc_name.tags, doc-base entry; $doc_name.qch has namespace $doc_namespace"
}

check_doc_package 5 "$a"
check_doc_package 6 "$a"

if [[ $(id -u) -ne 0 ]]; then
  step "SKIPPED: installing the packages needs root (CI runs as root); run 'sudo bash packaging/test-debs.sh' to check it here"
  exit 0
fi

log=$root/pkg-deb-apt.log
: >"$log"
# Every package but the Qt 6 tool, which conflicts with the Qt 5 one, and the
# -dbgsym ones, of which the Qt 5 library's serves gdb below.
debs=()
packages=()
for deb in "$a"/*.deb; do
  [[ ($deb != *-dbgsym_* || $deb == */liborvolytlocaldbservice1-dbgsym_*) && $deb != */orvolyt-localdb-qt6_* ]] || continue
  debs+=("$deb")
  packages+=("$(dpkg-deb -f "$deb" Package)")
done
export DEBIAN_FRONTEND=noninteractive
trap 'rm -rf "$work"; apt-get purge -y "${packages[@]}" >>"$log" 2>&1 || true' EXIT
quietly "$log" apt-get -o DPkg::Lock::Timeout=600 install -y "${debs[@]}"
step "installed with apt-get: ${packages[*]}"

libdir=/usr/lib/$multiarch
for lib in "$libdir/libOrvoLytLocalDbService.so.1" "$libdir/libOrvoLytLocalDbService-qt6.so.1"; do
  [[ -e $lib ]] || fail "$lib is not installed"
  if readelf -d "$lib" | grep -q -E 'RUNPATH|RPATH'; then fail "$lib has a RUNPATH"; fi
  ldconfig -p | grep -q -F "$(basename "$lib")" || fail "$(basename "$lib") is not in the loader's cache"
done
if ldconfig -p | grep -q libOrvoLytCore; then fail "the stand-in's libraries are in the loader's cache"; fi
step "libraries in $libdir without RUNPATH, in the loader's cache; the stand-in only in its private folders"

# gdb finds the library's debug information through its -dbgsym package: a
# member's source file and line.
where=$(gdb -batch -ex 'info line orvolyt::OrvoLocalDbService::Get' "$libdir/libOrvoLytLocalDbService.so.1" 2>&1)
grep -q '^Line [0-9]* of "\./Component/Svc/OrvoLytLocalDbService/OrvoLocalDbService.cpp"' <<<"$where" ||
  fail "gdb finds no source line of OrvoLocalDbService::Get with liborvolytlocaldbservice1-dbgsym installed: $where"
step "gdb with liborvolytlocaldbservice1-dbgsym: $(head -n1 <<<"$where" | sed 's/ starts at.*//')"

# The autopkgtest (debian/tests/) against the installed packages, with
# autopkgtest's null runner: the consumer built with CMake, pkg-config and qmake
# for each Qt, and the README's CMake example, each program run.
tests=$root/pkg-deb-autopkgtest
rm -rf "$tests"
if ! autopkgtest --output-dir "$tests" "$a/orvolytlocaldbservice-$version/" -- null >"$tests.log" 2>&1; then
  tail -n 40 "$tests.log" >&2
  fail "the autopkgtest failed (above; all of it in $tests.log, the test's own output in $tests/)"
fi
grep -q '^consumer *PASS' "$tests/summary" || { cat "$tests/summary" >&2; fail "the autopkgtest did not pass: $(cat "$tests/summary")"; }
grep -E '^(consumer|readme example): ' "$tests/consumer-stdout" | sed 's/^/  /'
step "autopkgtest (null runner): $(cat "$tests/summary")"

# A program linked against the library and the stand-in gets versioned
# dependencies on both packages from dpkg-shlibdeps, with nothing to help it.
shlibs=$work/shlibdeps
mkdir -p "$shlibs/debian" && : >"$shlibs/debian/control"
program=$tests/artifacts/orvolyt-consumer-qt5
[[ -x $program ]] || fail "the autopkgtest left no $program"
depends=$(cd "$shlibs" && dpkg-shlibdeps -O "$program" 2>>"$log") ||
  { tail -n 20 "$log" >&2; fail "dpkg-shlibdeps failed on a program linked with the library and the stand-in (above)"; }
for want in "liborvolytlocaldbservice1 (>= $version)" "orvolyt-host-standin (>= $version)"; do
  grep -q -F "$want" <<<"$depends" || fail "a dependant's dpkg-shlibdeps gives no '$want': $depends"
done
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

quietly "$log" apt-get -o DPkg::Lock::Timeout=600 purge -y "${packages[@]}"
trap 'rm -rf "$work"' EXIT
for path in /usr/bin/orvolyt-localdb "$libdir/libOrvoLytLocalDbService.so.1" "$libdir/orvolyt-localdb" \
  "$libdir/qt5/mkspecs/modules/qt_lib_orvolytlocaldbservice.pri" "$libdir/qt6/mkspecs/modules/qt_lib_orvolythoststandin.pri" \
  "$libdir/pkgconfig/orvolytlocaldbservice.pc" /usr/share/doc/liborvolytlocaldbservice-doc \
  /usr/share/qt5/doc/orvolytlocaldbservice.qch /usr/share/qt6/doc/orvolytlocaldbservice-qt6.qch; do
  [[ ! -e $path ]] || fail "$path is still there after removal"
done
if ldconfig -p | grep -q libOrvoLytLocalDbService; then fail "the library is still in the loader's cache after removal"; fi
step "removed with apt-get purge; nothing left behind"
step "done in $(( SECONDS - started )) s"
