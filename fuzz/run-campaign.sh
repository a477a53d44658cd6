#!/usr/bin/env bash
# Runs one fuzz target for a long campaign: fuzz/run-campaign.sh TARGET SECONDS
# Builds the targets (build-fuzz, clang) when needed, seeds the corpus from
# make-corpus.py, and keeps what the run learns in fuzz-work/<target>/corpus.
# Findings land in fuzz-work/<target>/ as crash-*, timeout-* or leak-* files;
# replay one with: build-fuzz/<target> fuzz-work/<target>/crash-...
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
target=${1:?usage: run-campaign.sh TARGET SECONDS}
seconds=${2:?usage: run-campaign.sh TARGET SECONDS}
build=${QUORVA_FUZZ_BUILD:-$root/build-fuzz}
work=${QUORVA_FUZZ_WORK:-$root/fuzz-work}/$target

if [ ! -x "$build/$target" ]; then
  cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang >/dev/null
  cmake --build "$build" -j "${QUORVA_JOBS:-2}" --target "$target"
fi
mkdir -p "$work/corpus" "$work/seeds"
python3 "$root/fuzz/make-corpus.py" "$work/seeds.all" >/dev/null
cp -n "$work/seeds.all/$target/"* "$work/seeds/" 2>/dev/null || true
rm -rf "$work/seeds.all"
# Leaks are not findings here: Qt keeps allocations for the life of the process.
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0} \
  "$build/$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
  -artifact_prefix="$work/" "$work/corpus" "$work/seeds"
