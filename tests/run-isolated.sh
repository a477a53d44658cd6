#!/bin/sh
# Runs one test program with its own home, settings, data, runtime and temporary
# folders, so no test touches the user's settings or another test's files.
# Whatever the test started and left behind (an emulator, a stand-in service,
# after a crash) is ended with it, so it cannot hold the run open.
set -u
tmp=$(mktemp -d "${TMPDIR:-/tmp}/quorva-test.XXXXXX") || exit 1
# The runtime folder holds sockets (a keyring's control socket, whose path may
# be at most about 100 bytes long): in /tmp, so its path is short whatever
# TMPDIR is.
runtime=$(mktemp -d /tmp/quorva-test-run.XXXXXX) || { rm -rf "$tmp"; exit 1; }
end_leftovers() {
  # Listed first, ended after: the listing itself carries the variable too.
  leftovers=$(grep -lzx "QUORVA_TEST_TMP=$tmp" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3)
  for pid in $leftovers; do
    [ "$pid" = "$$" ] || kill -KILL "$pid" 2>/dev/null
  done
  rm -rf "$tmp" "$runtime"
}
trap end_leftovers EXIT
trap 'exit 143' INT TERM
mkdir -p "$tmp/config" "$tmp/data" "$tmp/home" "$tmp/tmp"
export HOME="$tmp/home"
export XDG_CONFIG_HOME="$tmp/config"
export XDG_DATA_HOME="$tmp/data"
export XDG_RUNTIME_DIR="$runtime"
export TMPDIR="$tmp/tmp"
export QUORVA_TEST_TMP="$tmp"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
export LANG="${LANG:-C.UTF-8}"
unset QUORVA_EXTRA_PORTS QUORVA_EXTRA_VOLUMES
rc=0
# The test runs as the process that wrote its id, so its locks can be told.
sh -c 'echo $$ >"$0"; exec "$@"' "$tmp/test.pid" "$@" || rc=$?

# A serial port's lock file names the process that holds the port. One that
# names the test after it ended is a port it never closed: such a lock keeps
# another user off the port. The test fails, naming the lock; the lock goes.
# Locks are looked for where QSerialPort makes them.
pid=$(cat "$tmp/test.pid" 2>/dev/null)
stale=""
for dir in $(for d in /var/lock /run/lock /etc/locks /var/spool/locks /var/spool/uucp /tmp /var/tmp; do
               [ -d "$d" ] && readlink -f "$d"; done | sort -u); do
  for lock in "$dir"/LCK..*; do
    [ -n "$pid" ] && [ -f "$lock" ] || continue
    [ "$(head -n 1 "$lock" 2>/dev/null)" = "$pid" ] || continue
    stale="$stale $lock"
    rm -f "$lock"
  done
done
if [ -n "$stale" ]; then
  echo "FAIL: the test ended with serial ports open; their locks outlived it:$stale"
  [ "$rc" -ne 0 ] || rc=1
fi
# With QUORVA_KEEP_FAILED set to a folder, a failed test's folders (the
# program's log among them) are copied there before they go.
if [ "$rc" -ne 0 ] && [ -n "${QUORVA_KEEP_FAILED:-}" ]; then
  kept="$QUORVA_KEEP_FAILED/$(basename "$1")-$(basename "$tmp")"
  mkdir -p "$kept" && cp -r "$tmp/data" "$tmp/tmp" "$kept/" 2>/dev/null
  echo "The test's folders are kept in $kept"
fi
exit "$rc"
