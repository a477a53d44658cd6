#!/bin/sh
# A whole import (daily records, then every activity, each uploaded to the
# stand-in service before the watch deletes it) through the devices controller
# and the driver of the watch's model (IDENTITY, default a TessorBrio), against
# the watch emulator paced at 115200 baud; prints the figures of bench_import
# for each data-set size, then how the sync's memory grows with the number of
# activities, and fails when it grows by more than LEAK_KB per activity.
#   BUILD=build ACTIVITIES="5 20" POINTS=3600 THROTTLE=1 IDENTITY=civa,1.02.05,BENCH01 LEAK_KB=200 bench/bench_import.sh
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
activities=${ACTIVITIES:-"5 20"}
points=${POINTS:-3600}
throttle=${THROTTLE:-1}
identity=${IDENTITY:-brio,1.02.05,BENCH01}
# Half of a 0.4 MB leak per activity (about what one 3600-point activity's upload
# holds), and about twice the spread between runs without one.
leak_kb=${LEAK_KB:-200}

cmake --build "$build" -j3 --target bench_import watch-emulator >/dev/null
emulator="$build/tools/watch-emulator/watch-emulator"
bench="$build/bench/bench_import"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/quorva-bench.XXXXXX")
trap 'rm -rf "$tmp"' EXIT INT TERM
extra=""
[ "$throttle" = 1 ] || extra="--no-throttle"
: >"$tmp/growth"
for n in $activities; do
    "$emulator" --generate-dataset "$tmp/set-$n.json" --activities "$n" --points "$points" >/dev/null
    # Each run gets fresh settings, work folder and runtime folder.
    run="$tmp/run-$n"
    mkdir -p "$run/config" "$run/data" "$run/runtime"
    chmod 700 "$run/runtime"
    echo "== $identity: $n activities x $points points (throttle=$throttle)"
    status=0
    XDG_CONFIG_HOME="$run/config" XDG_DATA_HOME="$run/data" XDG_RUNTIME_DIR="$run/runtime" \
        QT_QPA_PLATFORM=offscreen "$bench" "$tmp/set-$n.json" --identity "$identity" $extra >"$run/out" || status=$?
    cat "$run/out"
    [ "$status" = 0 ] || exit "$status"
    sed -n "s/.*peak_growth_kb=\([0-9-]*\).*/$n \1/p" "$run/out" >>"$tmp/growth"
done
# What the sync holds beyond one activity in flight does not depend on how many
# there were: the peak's growth above the resident size at the start must stay
# level from the fewest activities to the most.
sort -n "$tmp/growth" | awk -v limit="$leak_kb" '
    NR == 1 { n0 = $1; g0 = $2 } { n1 = $1; g1 = $2 }
    END {
        if (NR < 2 || n1 == n0) exit 0
        slope = (g1 - g0) / (n1 - n0)
        printf "memory: the peak rose %d KiB above the start with %d activities, %d KiB with %d: %+.0f KiB per activity (limit %d)\n", g0, n0, g1, n1, slope, limit
        if (slope > limit) { print "memory: the sync keeps memory per activity"; exit 1 }
    }'
