#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
# Usage: scripts/test.sh [--quick]   --quick: only the main build and its tests
set -euo pipefail
cd "$(dirname "$0")/.."

quick=false
for arg in "$@"; do
  case "$arg" in
    --quick) quick=true ;;
    -h|--help) sed -n '2,3p' "$0" | sed 's/^# //'; exit 0 ;;
    *) echo "test.sh: unknown option '$arg' (known: --quick)" >&2; exit 2 ;;
  esac
done

jobs=$(nproc 2>/dev/null || echo 2)

# Each stage's wall time, printed at the end (also when a stage fails), so
# that every log shows where the time goes.
stage_names=()
stage_seconds=()
stage_started=$SECONDS
run_started=$SECONDS
stage() {
  end_stage
  echo "== $1"
  stage_names+=("$1")
  stage_started=$SECONDS
}
end_stage() {
  if ((${#stage_names[@]} > ${#stage_seconds[@]})); then
    stage_seconds+=($((SECONDS - stage_started)))
  fi
}
print_times() {
  end_stage
  echo "== stage times"
  local i
  for i in "${!stage_seconds[@]}"; do
    printf '%6d s  %s\n' "${stage_seconds[$i]}" "${stage_names[$i]}"
  done
  printf '%6d s  total\n' $((SECONDS - run_started))
}
trap print_times EXIT

# Builds in build/<name> with the given CMake options and runs its tests.
run_suite() {
  local name=$1; shift
  cmake -S . -B "build/$name" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "build/$name" -j "$jobs"
  ctest --test-dir "build/$name" -j "$jobs" --output-on-failure --timeout 600
}

# The same build's tests again with reads forced through the Qt row source
# (QSqlQuery), the one the library takes where SQLite's own functions cannot be had.
run_qt_rows() {
  local name=$1
  stage "$name, Qt row source"
  ORVOLYT_LOCALDB_READER=qt ctest --test-dir "build/$name" -j "$jobs" --output-on-failure --timeout 600
}

stage "packages (base)"
bash scripts/deps.sh base
stage "main"
run_suite main
$quick && exit 0
run_qt_rows main

# Reliability: the whole suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer (stopping at the first error), then every fuzz
# target for a bounded time (ORVOLYT_FUZZ_SECONDS, default 60).
stage "packages (clang)"
bash scripts/deps.sh clang
stage "asan"
(
  export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  run_suite asan -DORVOLYT_SANITIZE=ON -DORVOLYT_BUILD_BENCHMARKS=OFF
)
stage "fuzz"
bash scripts/fuzz.sh "${ORVOLYT_FUZZ_SECONDS:-60}"

# Packaging and tooling: the whole suite again on Qt 6; each build installed
# into fresh prefixes with the consumer project built against them; the
# format check over every tracked C++ file; clang-tidy on the library and tool.
stage "packages (qt6)"
bash scripts/deps.sh qt6 clang
stage "qt6"
run_suite qt6 -DORVOLYT_QT_MAJOR=6
run_qt_rows qt6
stage "install + consumer"
bash tests/consumer/run.sh build/main main
bash tests/consumer/run.sh build/qt6 qt6

# Release: the exported class's ABI against the release baseline, the project
# as a subproject of a host's build, the API documentation (warnings fail),
# and the Debian packages (built, linted, installed, used and removed).
stage "packages (release)"
bash scripts/deps.sh release
stage "ABI"
bash tests/abi/check-abi.sh build/main/Component/Svc/OrvoLytLocalDbService/libOrvoLytLocalDbService.so
bash tests/abi/check-abi.sh build/qt6/Component/Svc/OrvoLytLocalDbService/libOrvoLytLocalDbService-qt6.so
stage "subproject"
bash tests/subproject/run.sh
stage "API documentation"
cmake -S . -B build/pkg-docs -DORVOLYT_BUILD_DOCS=ON -DORVOLYT_DOCS_WARNINGS_AS_ERRORS=ON \
  -DORVOLYT_BUILD_TESTS=OFF -DORVOLYT_BUILD_TOOL=OFF -DORVOLYT_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build/pkg-docs --target docs
stage "Debian packages"
bash packaging/test-debs.sh
# Windows: the same sources cross-built with MinGW-w64 and every suite run
# under Wine on both read paths, then the ZIP made and used; Qt and SQLite for
# MinGW are built from Debian's sources once into a cache outside the clone.
stage "Windows (MinGW-w64, Wine)"
bash scripts/windows.sh
stage "format"
bash scripts/check-format.sh
stage "clang-tidy"
bash scripts/check-tidy.sh build/main

# Benchmarks: built in Release and each run once, briefly, on small fixtures,
# so that they keep building and running. Their figures are not judged here.
stage "benchmarks (smoke run)"
bash benchmarks/run --small --repetitions 1 --min-time 0.001 --build-dir build/bench-smoke

end_stage
echo "== all suites passed"
