#!/usr/bin/env bash
# Configures and builds into the folder given as $1 (default: build); extra
# arguments go to cmake (e.g. -DQUORVA_SANITIZE=ON). QUORVA_BUILD_TARGETS
# (space-separated) builds only those targets and what they need.
set -euo pipefail
# Ctrl-C ends the script even when it comes as a command ends: without a trap,
# bash takes a command that did not die of it to have handled it, and goes on.
trap 'trap - INT; kill -INT $$' INT
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build}
shift || true
case "$dir" in /*) ;; *) dir="$root/$dir" ;; esac
jobs=${QUORVA_JOBS:-$(nproc)}
targets=()
read -r -a targets <<<"${QUORVA_BUILD_TARGETS:-}"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="${QUORVA_BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
if [ ${#targets[@]} -gt 0 ]; then
  cmake --build "$dir" -j "$jobs" --target "${targets[@]}"
else
  cmake --build "$dir" -j "$jobs"
fi
