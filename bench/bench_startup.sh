#!/bin/sh
# Start-up time of the program against bare Qt widgets windows (programs of
# their own): from the process start until the login window (or the bare
# window) is exposed, on one Xvfb display, in a D-Bus session with an unlocked
# keyring (as on a desktop), with private settings. RUNS (default 20) of each,
# in turn; prints every run, the medians side by side, the split and the ratio
# program / bare (target <= 1.5).
#   bare     a window in a program that links Qt Widgets alone
#   shared   the same with OpenGL contexts shared between windows
#   web      the same also linking the web engine
#   program  the real start-up (quorvaMain) until the login window shows
# OTHER=path/to/bench_startup adds a column for another build of the program
# (e.g. one from before a change), run in turn with the rest.
#   BUILD=build RUNS=20 bench/bench_startup.sh
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
runs=${RUNS:-20}
other=${OTHER:-}
cmake --build "$build" -j3 --target bench_startup bench_bare_window bench_bare_window_shared bench_bare_window_web \
  >/dev/null

tmp=$(mktemp -d "${TMPDIR:-/tmp}/quorva-bench.XXXXXX")
# The runtime folder is in memory, as a desktop session's (/run/user/UID) is: the
# single-instance lock written there is flushed to disk otherwise.
runtime=$(mktemp -d /dev/shm/quorva-bench.XXXXXX 2>/dev/null || echo "$tmp/runtime")
trap 'rm -rf "$tmp" "$runtime"' EXIT INT TERM
mkdir -p "$tmp/config" "$tmp/data" "$runtime"
chmod 700 "$runtime"
export XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" XDG_RUNTIME_DIR="$runtime"
unset QT_QPA_PLATFORM QUORVA_EXTRA_PORTS

xvfb-run -a -s "-screen 0 1024x768x24" dbus-run-session -- sh -c '
  echo -n bench | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
  python3 - "$@" <<PY
import statistics, subprocess, sys, time
build, runs, other = sys.argv[1], int(sys.argv[2]), sys.argv[3]
commands = {
    "bare": [build + "/bench/bench_bare_window"],
    "shared": [build + "/bench/bench_bare_window_shared"],
    "web": [build + "/bench/bench_bare_window_web"],
    "program": [build + "/bench/bench_startup", "program"],
}
if other:
    commands["other"] = [other, "program"]
def once(mode):
    # When a program ends, the X server, the bus and the keyring go on with it
    # for a while; the next one starts once that is over, as on a desktop.
    time.sleep(0.2)
    start = time.time_ns()
    out = subprocess.run(commands[mode], capture_output=True, text=True, timeout=120).stdout.split()
    return (int(out[-1]) - start) / 1e6
# One run of each first, so all start from a warm file cache.
for mode in commands:
    once(mode)
times = {mode: [] for mode in commands}
for _ in range(runs):
    for mode in commands:
        times[mode].append(once(mode))
for mode in commands:
    print("%-8s %s" % (mode, " ".join("%.0f" % t for t in times[mode])))
m = {mode: statistics.median(times[mode]) for mode in commands}
print("median ms: " + "  ".join("%s %.1f" % (mode, m[mode]) for mode in commands))
print("split ms: shared contexts %+.1f, web engine libraries %+.1f, program beyond the shared-context window %+.1f"
      % (m["shared"] - m["bare"], m["web"] - m["shared"], m["program"] - m["shared"]))
print("ratio program / bare %.2f (target <= 1.5)" % (m["program"] / m["bare"]))
if other:
    print("ratio other / bare %.2f" % (m["other"] / m["bare"]))
PY
' bench "$build" "$runs" "$other"
