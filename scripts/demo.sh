#!/usr/bin/env bash
# Starts the program from the build folder $1. When no USB-to-UART watch is
# attached and the emulator is built, a watch emulator plays one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
program="$build/src/QuorvaCONNECT"
emulator="$build/tools/watch-emulator/watch-emulator"
pids=()
cleanup() { for p in "${pids[@]:-}"; do [ -n "$p" ] && kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT INT TERM

have_watch=no
for dev in /dev/ttyUSB*; do [ -e "$dev" ] && have_watch=yes; done
if [ "$have_watch" = no ] && [ -x "$emulator" ] && [ -z "${QUORVA_EXTRA_PORTS:-}" ]; then
  state=$(mktemp -d)
  dataset="$root/tools/watch-emulator/datasets/example.json"
  args=(--port-file "$state/port")
  [ -f "$dataset" ] && args+=(--dataset "$dataset")
  "$emulator" "${args[@]}" </dev/null >"$state/emulator.out" 2>"$state/emulator.err" &
  pids+=($!)
  for _ in $(seq 50); do [ -s "$state/port" ] && break; sleep 0.1; done
  export QUORVA_EXTRA_PORTS=$(cat "$state/port")
  echo "No watch attached: a watch emulator plays one on $QUORVA_EXTRA_PORTS"
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display: starting under xvfb-run"
  exec xvfb-run -a "$program"
fi
"$program"
