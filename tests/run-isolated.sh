#!/bin/sh
# Runs one test program with its own settings, data and runtime folders, so no
# test touches the user's settings or another test's files.
set -u
tmp=$(mktemp -d "${TMPDIR:-/tmp}/quorva-test.XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT INT TERM
mkdir -p "$tmp/config" "$tmp/data" "$tmp/runtime" "$tmp/home"
chmod 700 "$tmp/runtime"
export XDG_CONFIG_HOME="$tmp/config"
export XDG_DATA_HOME="$tmp/data"
export XDG_RUNTIME_DIR="$tmp/runtime"
export QUORVA_TEST_TMP="$tmp"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
export LANG="${LANG:-C.UTF-8}"
unset QUORVA_EXTRA_PORTS QUORVA_EXTRA_VOLUMES
"$@"
