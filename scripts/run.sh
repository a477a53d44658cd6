#!/usr/bin/env bash
# Builds and starts Quorva CONNECT. With no watch attached it starts a watch
# emulator and the stand-in online service on this machine, so the program has
# something to talk to (scripts/demo.sh says how it decides).
set -euo pipefail
# Ctrl-C ends the script even when it comes as a command ends: without a trap,
# bash takes a command that did not die of it to have handled it, and goes on.
trap 'trap - INT; kill -INT $$' INT
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
# Only the program and the demo's watch emulator (the stand-in service is a
# Python script): about a quarter of the whole build, which also makes every
# test, benchmark and picture tool. The flags are those of scripts/test.sh's
# normal build, so a later test run reuses what this one compiled.
echo "Building the program and the watch emulator into $root/build ..."
QUORVA_BUILD_TARGETS="QuorvaCONNECT watch-emulator" "$root/scripts/build.sh" build \
  -DQUORVA_WERROR=ON -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG"
exec "$root/scripts/demo.sh" "$root/build"
