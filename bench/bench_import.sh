#!/bin/sh
# A whole import (daily records, then every activity, each uploaded to the
# stand-in service before the watch deletes it) through the devices controller
# and the driver of the watch's model (IDENTITY, default a TessorBrio), against
# the watch emulator paced at 115200 baud; prints the figures of bench_import
# for each data-set size, and fails when the sync's memory grows by more than
# LEAK_KB from one activity to the next (the median step).
#   BUILD=build ACTIVITIES="5 20" POINTS=3600 THROTTLE=1 IDENTITY=civa,1.02.05,BENCH01 LEAK_KB=100 bench/bench_import.sh
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
activities=${ACTIVITIES:-"5 20"}
points=${POINTS:-3600}
throttle=${THROTTLE:-1}
identity=${IDENTITY:-brio,1.02.05,BENCH01}
# A quarter of a 0.4 MB leak per activity; without a leak the median step stays
# within a few tens of KiB.
leak_kb=${LEAK_KB:-100}

cmake --build "$build" -j3 --target bench_import watch-emulator >/dev/null
emulator="$build/tools/watch-emulator/watch-emulator"
bench="$build/bench/bench_import"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/quorva-bench.XXXXXX")
trap 'rm -rf "$tmp"' EXIT INT TERM
extra=""
[ "$throttle" = 1 ] || extra="--no-throttle"
: >"$tmp/kept"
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
    sed -n "s/.*kept_kb_per_activity=\([0-9-]*\).*/$n \1/p" "$run/out" >>"$tmp/kept"
done
# A leak adds to every activity: the median step must stay below the limit in every run.
awk -v limit="$leak_kb" '
    { printf "memory: %d activities, %+d KiB kept per activity (median; limit %d)\n", $1, $2, limit; if ($2 > limit) bad = 1 }
    END { if (bad) { print "memory: the sync keeps memory per activity"; exit 1 } }' "$tmp/kept"
