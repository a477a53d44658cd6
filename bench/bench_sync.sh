#!/bin/sh
# Reads generated data sets through the serial stack against the watch emulator
# paced at 115200 baud, and prints the figures of bench_sync for each size.
#   BUILD=build ACTIVITIES="5 20" POINTS=3600 THROTTLE=1 bench/bench_sync.sh
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
activities=${ACTIVITIES:-"5 20"}
points=${POINTS:-3600}
throttle=${THROTTLE:-1}

cmake --build "$build" -j3 --target bench_sync watch-emulator >/dev/null
emulator="$build/tools/watch-emulator/watch-emulator"
bench="$build/bench/bench_sync"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/quorva-bench.XXXXXX")
trap 'rm -rf "$tmp"' EXIT INT TERM
mkdir -p "$tmp/config" "$tmp/data" "$tmp/runtime"
chmod 700 "$tmp/runtime"
export XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" XDG_RUNTIME_DIR="$tmp/runtime"
export QT_QPA_PLATFORM=offscreen

extra=""
[ "$throttle" = 1 ] || extra="--no-throttle"
for n in $activities; do
    "$emulator" --generate-dataset "$tmp/set-$n.json" --activities "$n" --points "$points" >/dev/null
    echo "== $n activities x $points points (throttle=$throttle)"
    "$bench" "$emulator" "$tmp/set-$n.json" $extra
done
