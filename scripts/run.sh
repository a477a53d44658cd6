#!/usr/bin/env bash
# Builds and starts Quorva CONNECT. With no watch attached it starts a watch
# emulator and the stand-in online service on this machine, so the program has
# something to talk to.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build.sh" build
exec "$root/scripts/demo.sh" "$root/build"
