#!/usr/bin/env bash
# Runs the whole fault matrix (CI runs a subset of it in tests/e2e/tst_fault_matrix)
# and prints its table: every fault of the watch emulator at every step of
# identify, import, firmware update and band update, with the outcome of each.
#   scripts/fault-matrix.sh [BUILD_DIR]      default: build (built when missing)
# QUORVA_FAULT_MATRIX_WORKERS sets the worker processes (default 4),
# QUORVA_FAULT_MATRIX_ONLY=TEXT runs the cells whose name holds TEXT,
# QUORVA_FAULT_MATRIX_DETAILS=1 lists every cell with what it saw.
# The whole matrix takes about 4 minutes with 4 workers; the test gives QtTest's
# function watchdog (QTEST_FUNCTION_TIMEOUT) its own deadline, so it runs to its table.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# A folder given is taken from where the script is called; the default is the clone's build folder.
if [ $# -ge 1 ]; then
  case "$1" in /*) dir=$1 ;; *) dir="$PWD/$1" ;; esac
else
  dir="$root/build"
fi
if [ ! -x "$dir/tests/tst_fault_matrix" ]; then
  "$root/scripts/build.sh" "$dir"
fi
export QUORVA_FAULT_MATRIX=${QUORVA_FAULT_MATRIX:-full}
exec "$root/tests/run-isolated.sh" "$dir/tests/tst_fault_matrix" matrix
