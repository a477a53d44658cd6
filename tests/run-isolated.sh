#!/bin/sh
# Runs one test program with its own home, settings, data, runtime and temporary
# folders, so no test touches the user's settings or another test's files.
# Whatever the test started and left behind (an emulator, a stand-in service,
# after a crash) is ended with it, so it cannot hold the run open.
set -u
tmp=$(mktemp -d "${TMPDIR:-/tmp}/quorva-test.XXXXXX") || exit 1
end_leftovers() {
  # Listed first, ended after: the listing itself carries the variable too.
  leftovers=$(grep -lzx "QUORVA_TEST_TMP=$tmp" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3)
  for pid in $leftovers; do
    [ "$pid" = "$$" ] || kill -KILL "$pid" 2>/dev/null
  done
  rm -rf "$tmp"
}
trap end_leftovers EXIT
trap 'exit 143' INT TERM
mkdir -p "$tmp/config" "$tmp/data" "$tmp/runtime" "$tmp/home" "$tmp/tmp"
chmod 700 "$tmp/runtime"
export HOME="$tmp/home"
export XDG_CONFIG_HOME="$tmp/config"
export XDG_DATA_HOME="$tmp/data"
export XDG_RUNTIME_DIR="$tmp/runtime"
export TMPDIR="$tmp/tmp"
export QUORVA_TEST_TMP="$tmp"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
export LANG="${LANG:-C.UTF-8}"
unset QUORVA_EXTRA_PORTS QUORVA_EXTRA_VOLUMES
"$@"
