#!/usr/bin/env bash
# cmake --install of the Tool component puts the tool, its man page and its
# bash completion where man and bash-completion look for them.
# Usage: install_test.sh CMAKE BUILD_DIR MAN_PAGE_BUILT(ON|OFF)
set -euo pipefail
cmake=$1
build=$2
man_page=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

"$cmake" --install "$build" --component Tool --prefix "$prefix" >/dev/null
fail=0
check() { [[ -e $prefix/$1 ]] || { echo "install_test: $1 was not installed" >&2; fail=1; }; }
check bin/orvolyt-localdb
check share/bash-completion/completions/orvolyt-localdb
if [[ $man_page == ON ]]; then
  check share/man/man1/orvolyt-localdb.1
  grep -q '^\.TH ORVOLYT-LOCALDB "1"' "$prefix/share/man/man1/orvolyt-localdb.1" ||
    { echo "install_test: the man page has no .TH line" >&2; fail=1; }
  grep -q 'rows PROJECT COMPONENT_ID' "$prefix/share/man/man1/orvolyt-localdb.1" ||
    { echo "install_test: the man page does not list the commands" >&2; fail=1; }
  # Sections of their own, as man pages have them, and no help lines run together.
  for section in 'EXIT STATUS' ENVIRONMENT FILES EXAMPLES 'SEE ALSO'; do
    grep -q "^\.SH \"\?$section\"\?\$" "$prefix/share/man/man1/orvolyt-localdb.1" ||
      { echo "install_test: the man page has no $section section" >&2; fail=1; }
  done
  grep -q 'is below VERSION; with .*presence.*only.*, whether' "$prefix/share/man/man1/orvolyt-localdb.1" ||
    { echo "install_test: syncable's option runs into its summary in the man page" >&2; fail=1; }
fi
# The installed completion loads and completes, with the commands the
# installed tool lists; the tool runs beside the packages it depends on.
for component in Runtime HostStandIn; do
  "$cmake" --install "$build" --component "$component" --prefix "$prefix" >/dev/null
done
words=$(PATH="$prefix/bin:$PATH" bash -c 'source "$1"; COMP_WORDS=(orvolyt-localdb che); COMP_CWORD=1; _orvolyt_localdb
  echo "${#COMPREPLY[@]}:${COMPREPLY[*]}"' _ "$prefix/share/bash-completion/completions/orvolyt-localdb")
[[ $words == 1:check ]] || { echo "install_test: completion gave '$words' for 'che' (count:words)" >&2; fail=1; }
exit $fail
