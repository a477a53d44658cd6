#!/bin/sh
# An import repeated RUNS times (default 50) against the watch emulator, each
# with one fault drawn by a seeded generator (SEED, default 13: the same seed
# draws the same faults again); prints resident memory and open file
# descriptors after every run, and their growth after the first ten.
#   BUILD=build RUNS=50 SEED=13 bench/bench_import_faults.sh
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
runs=${RUNS:-50}
seed=${SEED:-13}

cmake --build "$build" -j3 --target bench_import_faults watch-emulator fake-service >/dev/null
# Fresh settings, work folder and runtime folder, as for a test.
exec "$root/tests/run-isolated.sh" "$build/bench/bench_import_faults" --runs "$runs" --seed "$seed"
