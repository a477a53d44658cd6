#!/usr/bin/env bash
# The fuzz stage of CI: builds every target with clang and runs each for a few
# seconds on its seed corpus (QUORVA_FUZZ_SECONDS, default 6). Any finding fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORVA_FUZZ_BUILD:-$root/build-fuzz}
seconds=${QUORVA_FUZZ_SECONDS:-6}
cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang >/dev/null
cmake --build "$build" -j "${QUORVA_JOBS:-$(nproc)}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$root/fuzz/make-corpus.py" "$work/seeds" >/dev/null
jobs=${QUORVA_JOBS:-$(nproc)}
# One target a core at a time; each writes its status file when it ends.
run_target() {
  local exe=$1 target
  target=$(basename "$exe")
  mkdir -p "$work/$target"
  if ASAN_OPTIONS=detect_leaks=0 "$exe" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
       -artifact_prefix="$work/$target/" "$work/$target" "$work/seeds/$target" >"$work/$target.log" 2>&1; then
    echo ok >"$work/$target.status"
  else
    echo failed >"$work/$target.status"
  fi
}
targets=()
for exe in "$build"/fuzz_*; do
  [ -x "$exe" ] && [ -f "$exe" ] && targets+=("$exe")
done
running=0
for exe in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_target "$exe" &
  running=$((running + 1))
done
wait
failed=0
passed=0
for exe in "${targets[@]}"; do
  target=$(basename "$exe")
  if [ "$(cat "$work/$target.status" 2>/dev/null)" = ok ]; then
    echo "fuzz $target: ok ($(grep -c '' "$work/$target.log") log lines)"
    passed=$((passed + 1))
  else
    echo "fuzz $target: FAILED"
    tail -n 40 "$work/$target.log"
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
