#!/bin/sh
# Firmware transfer throughput against the throttled watch emulator (both directions
# paced at 115200 8N1); prints one row per phase with its lower bound and ratio.
# Usage: bench/bench_firmware.sh [BUILD_DIR] [APP_BYTES] [CHIP_BYTES]
set -eu
build=${1:-build}
cmake --build "$build" -j3 --target bench_firmware watch-emulator >/dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM
# Own settings and work folder, as for the tests.
XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" XDG_RUNTIME_DIR="$tmp/runtime" QT_QPA_PLATFORM=offscreen \
    "$build/bench/bench_firmware" "$build/tools/watch-emulator/watch-emulator" "${2:-131072}" "${3:-16384}"
