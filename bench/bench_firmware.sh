#!/bin/sh
# A complete firmware update through the driver road against the throttled watch
# emulator (both directions paced at 115200 8N1) and the stand-in service; prints
# one row per phase with its bound and ratio, and the whole.
# Usage: bench/bench_firmware.sh [BUILD_DIR] [--model brio|civa|arda] [--no-throttle] [--sizes 0,CHIP,ASSETS,APP]
set -eu
build=${1:-build}
[ $# -gt 0 ] && shift
cmake --build "$build" -j3 --target bench_firmware watch-emulator >/dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM
mkdir -p "$tmp/runtime" && chmod 700 "$tmp/runtime"
# Own settings and work folder, as for the tests.
XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" XDG_RUNTIME_DIR="$tmp/runtime" QT_QPA_PLATFORM=offscreen \
    "$build/bench/bench_firmware" "$@"
