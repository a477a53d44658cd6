#!/bin/sh
# A whole import (daily records, then every activity, each uploaded to the
# stand-in service before the watch deletes it) through the devices controller
# and the driver of the watch's model (IDENTITY, default a TessorBrio), against
# the watch emulator paced at 115200 baud; prints the figures of bench_import
# for each data-set size.
#   BUILD=build ACTIVITIES="5 20" POINTS=3600 THROTTLE=1 IDENTITY=civa,1.02.05,BENCH01 bench/bench_import.sh
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
activities=${ACTIVITIES:-"5 20"}
points=${POINTS:-3600}
throttle=${THROTTLE:-1}
identity=${IDENTITY:-brio,1.02.05,BENCH01}

cmake --build "$build" -j3 --target bench_import watch-emulator >/dev/null
emulator="$build/tools/watch-emulator/watch-emulator"
bench="$build/bench/bench_import"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/quorva-bench.XXXXXX")
trap 'rm -rf "$tmp"' EXIT INT TERM
extra=""
[ "$throttle" = 1 ] || extra="--no-throttle"
for n in $activities; do
    "$emulator" --generate-dataset "$tmp/set-$n.json" --activities "$n" --points "$points" >/dev/null
    # Each run gets fresh settings, work folder and runtime folder.
    run="$tmp/run-$n"
    mkdir -p "$run/config" "$run/data" "$run/runtime"
    chmod 700 "$run/runtime"
    echo "== $identity: $n activities x $points points (throttle=$throttle)"
    XDG_CONFIG_HOME="$run/config" XDG_DATA_HOME="$run/data" XDG_RUNTIME_DIR="$run/runtime" \
        QT_QPA_PLATFORM=offscreen "$bench" "$tmp/set-$n.json" --identity "$identity" $extra
done
