#!/usr/bin/env bash
# Builds and runs every test: a normal build, then a build with AddressSanitizer
# and UndefinedBehaviorSanitizer. Unit tests run first, then end-to-end tests.
# The tests run inside a private D-Bus session with an unlocked keyring, so the
# secret store is the real Secret Service.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"

jobs=${QUORVA_JOBS:-$(nproc)}
# The tests mostly wait on timers, the emulator's line speed and the service,
# so more of them run at once than there are cores.
test_jobs=${QUORVA_TEST_JOBS:-$((jobs * 3))}
run_tests() {
  local dir=$1
  # A fresh keyring folder each run: the unlock password creates its login collection.
  local keyring_home
  keyring_home=$(mktemp -d)
  local rc=0
  XDG_DATA_HOME="$keyring_home" dbus-run-session -- sh -c '
    echo -n quorva-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
    ctest --test-dir "$1" -L unit -j "$2" --output-on-failure --timeout 300 &&
    ctest --test-dir "$1" -L e2e -j "$2" --output-on-failure --timeout 600
  ' run-tests "$dir" "$test_jobs" || rc=$?
  rm -rf "$keyring_home"
  return $rc
}

echo "== normal build"
# No debug information in this build: the tests need none, and it saves build time
# (the sanitizer build keeps it for its reports).
"$root/scripts/build.sh" build -DQUORVA_WERROR=ON -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG"
run_tests "$root/build"

echo "== sanitizer build"
# The benchmarks and picture tools are built and checked once, above. Line
# tables are all the sanitizer reports need, and a quarter of the build time
# goes with the rest of the debug information.
QUORVA_BUILD_TYPE=Debug "$root/scripts/build.sh" build-asan -DQUORVA_SANITIZE=ON -DQUORVA_WERROR=ON -DQUORVA_BUILD_EXTRAS=OFF \
  -DCMAKE_CXX_FLAGS_DEBUG=-g1
# Leak reports are off: Qt and its plugins keep process-lifetime allocations.
# Any use after free, overflow or undefined behaviour still fails the test.
# Freed memory waits in a quarantine of 32 MB instead of 256: the sanitizer
# empties a tenth of it at once in whichever call frees, and on a busy machine
# 25 MB took 2 to 10 s, during which the test's program, its serial line and
# its timers stood still and a watch's 2-s answer wait ran out.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:strict_string_checks=1:quarantine_size_mb=32
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_tests "$root/build-asan"

echo "== fuzz targets"
# clang and libFuzzer, each target a few seconds on its seed corpus.
QUORVA_JOBS=$jobs "$root/fuzz/run-ci.sh"
