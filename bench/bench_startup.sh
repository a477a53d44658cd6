#!/bin/sh
# Start-up time of the program against a bare Qt widgets window (a program of
# its own that links Qt Widgets alone): from the process start until the login
# window (or the bare window) is exposed, on one
# Xvfb display, in a D-Bus session with an unlocked keyring (as on a desktop),
# with private settings. RUNS (default 10) of each, alternating; prints every
# run, the medians and their ratio (target <= 1.5).
#   BUILD=build RUNS=10 bench/bench_startup.sh
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
runs=${RUNS:-10}
cmake --build "$build" -j3 --target bench_startup bench_bare_window >/dev/null

tmp=$(mktemp -d "${TMPDIR:-/tmp}/quorva-bench.XXXXXX")
trap 'rm -rf "$tmp"' EXIT INT TERM
mkdir -p "$tmp/config" "$tmp/data" "$tmp/runtime"
chmod 700 "$tmp/runtime"
export XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" XDG_RUNTIME_DIR="$tmp/runtime"
unset QT_QPA_PLATFORM QUORVA_EXTRA_PORTS

xvfb-run -a -s "-screen 0 1024x768x24" dbus-run-session -- sh -c '
  echo -n bench | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
  python3 - "$1" "$2" "$3" <<PY
import statistics, subprocess, sys, time
commands = {"program": [sys.argv[1], "program"], "bare": [sys.argv[2]]}
runs = int(sys.argv[3])
def once(mode):
    start = time.time_ns()
    out = subprocess.run(commands[mode], capture_output=True, text=True, timeout=120).stdout.split()
    return (int(out[-1]) - start) / 1e6
# One run of each first, so both start from a warm file cache.
once("program"); once("bare")
times = {"program": [], "bare": []}
for _ in range(runs):
    for mode in ("program", "bare"):
        times[mode].append(once(mode))
for mode in ("program", "bare"):
    print("%-8s %s" % (mode, " ".join("%.0f" % t for t in times[mode])))
program, bare = statistics.median(times["program"]), statistics.median(times["bare"])
print("median ms: program %.1f  bare %.1f  ratio %.2f (target <= 1.5)" % (program, bare, program / bare))
PY
' bench "$build/bench/bench_startup" "$build/bench/bench_bare_window" "$runs"
