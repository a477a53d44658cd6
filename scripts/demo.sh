#!/usr/bin/env bash
# Starts the program from the build folder $1 (default: build).
#
# With a watch attached (on a USB-serial port: /dev/ttyUSB*, or
# QUORVA_EXTRA_PORTS set; or the disk-mode watch: a mounted FAT volume of
# 16646144 bytes) it starts the program as a user would: the user's own
# settings, work folder and keyring, the Quorva online services.
#
# Otherwise it shows the whole program working on this machine: a watch
# emulator plays a watch on a pseudo-terminal, the stand-in online service runs
# on 127.0.0.1, and the program runs in development mode pointed at it, with
# settings, work folder and keyring in a private folder (never the user's own).
# The program trusts the stand-in's test CA only through QUORVA_EXTRA_CA_FILE;
# no certificate check is turned off.
set -euo pipefail
# Ctrl-C ends the script even when it comes as a command ends: without a trap,
# bash takes a command that did not die of it to have handled it, and goes on.
trap 'trap - INT; kill -INT $$' INT
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
case "$build" in /*) ;; *) build="$PWD/$build" ;; esac
program="$build/src/QuorvaCONNECT"
# shellcheck source=scripts/demo-setup.sh
. "$root/scripts/demo-setup.sh"

headless=""
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display: the program runs on an X server of its own (Xvfb), so nothing shows on this"
  echo "screen; this only checks that it starts. Ctrl-C here ends it."
  headless=1
fi
# The web view of the social sign-in refuses to start as root with its sandbox on.
if [ "$(id -u)" -eq 0 ]; then
  echo "Running as root: the social sign-in's web view runs without its sandbox (QTWEBENGINE_DISABLE_SANDBOX=1)."
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi

# The disk-mode watch as the program finds it: a mounted FAT volume whose size
# (blocks times fragment size, taken to its low 32 bits) is 16646144 bytes.
disk_watch() {
  local target blocks frsize
  while IFS= read -r target; do
    target=$(printf '%b' "$target") # findmnt writes a blank as \x20
    read -r blocks frsize < <(stat -f -c '%b %S' "$target" 2>/dev/null) || continue
    if [ $(((blocks * frsize) & 0xFFFFFFFF)) -eq 16646144 ]; then
      echo "$target"
      return
    fi
  done < <(findmnt -rn -t vfat,msdos -o TARGET 2>/dev/null)
}

# Ctrl-C, a plain kill and the hang-up of a closed terminal (or a dropped ssh
# session) end the run alike, through the cleanup that the exit trap runs. A
# second signal must not cut that short: a closed terminal's shell passes its
# hang-up on, and the terminal sends another as that shell ends. A script
# killed outright (SIGKILL, an out-of-memory kill) runs no trap: the guard
# started first does the same cleanup once the script has gone.
ending() {
  trap '' HUP INT TERM
  exit "$1"
}
end_on_signals() {
  trap 'ending 129' HUP
  trap 'ending 130' INT
  trap 'ending 143' TERM
}

# The run's temporary folder (and the demo's runtime folder): the program
# ends first, then what the demo started, its X server last, and the folders
# go.
folder=""
finish() {
  trap '' HUP INT TERM
  demo_teardown "$folder"
  rm -rf "$folder" ${demo_runtime:+"$demo_runtime"}
}

watch=""
for dev in /dev/ttyUSB*; do [ -e "$dev" ] && watch=$dev; done
[ -n "$watch" ] || watch=$(disk_watch)
if [ -n "$watch" ] || [ -n "${QUORVA_EXTRA_PORTS:-}" ]; then
  echo "A watch is attached (${watch:-$QUORVA_EXTRA_PORTS}): starting Quorva CONNECT with your own settings,"
  echo "work folder and keyring; it talks to the Quorva online services."
  [ -n "$headless" ] || exec "$program"
  folder=$(mktemp -d "${TMPDIR:-/tmp}/quorva-display.XXXXXX")
  demo_guard "$folder"
  trap finish EXIT
  end_on_signals
  demo_display "$folder"
  # Waited for, as the demo's program below. In a session of its own, with
  # what it starts (a session bus it launches for itself where none is set):
  # the terminal's Ctrl-C and hang-up reach this script, whose trap ends the
  # program first. A bus that took the Ctrl-C itself would be gone under a
  # program inside a call to it, which then waits out the call's 25 s.
  # The hang-up of a closed terminal does not reach it either: where no trap
  # runs, the guard ends it, finding it by its mark. (A background job is no
  # process group leader, so setsid runs the program in place and $! is its
  # id.)
  QUORVA_DEMO_PROGRAM=$folder setsid "$program" &
  status=0
  wait $! || status=$?
  exit "$status"
fi

state=$(mktemp -d "${TMPDIR:-/tmp}/quorva-demo.XXXXXX")
folder=$state
# Its sockets go into a folder of their own, whose path is short whatever
# TMPDIR is.
demo_runtime_folder || { rm -rf "$state"; exit 1; }
demo_guard "$folder" "$demo_runtime"
trap finish EXIT
end_on_signals
if [ -n "$headless" ]; then demo_display "$state"; fi
demo_setup "$state" "$build"
version=$(sed -n 's/.*"number": *"\([^"]*\)".*/\1/p' "$state/packages/arda/version.json")

echo "Quorva CONNECT demo (no watch attached)"
echo "  watch emulator     $QUORVA_EXTRA_PORTS (a Tessor Arda holding a few activities)"
echo "  stand-in service   $demo_base (uploads in $state/service/data/uploads)"
echo "  sign in with       demo@quorva.test / demo1234 (or Facebook: the stand-in's page signs in its demo user)"
echo "What follows, in this order:"
echo "  1. Right after sign-in the program offers firmware $version. \"Yes\" answers \"Please synchronize"
echo "     your activity data before update your firmware.\": the watch still holds activities."
echo "     Answer either way."
echo "  2. \"Import Data\" uploads the watch's activities to the stand-in service, shows how many,"
echo "     and opens the browser on the stand-in's page of the last one (the browser warns about"
echo "     its certificate: only the program trusts the demo's CA)."
echo "  3. \"Update Firmware\" then installs firmware $version on the emulated watch and ends with \"Done\"."
echo "Closing the program (or Ctrl-C here) ends the demo and removes $state."

# Waited for rather than run in the foreground: bash runs a trap only once a
# foreground command ends, and a hang-up may reach this script alone (when the
# terminal ran it), so the demo would outlive its terminal. Temporary files
# go into the demo's folder, and with it.
TMPDIR=$state demo_with_keyring "$program" &
wait $!
