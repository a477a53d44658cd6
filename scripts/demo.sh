#!/usr/bin/env bash
# Starts the program from the build folder $1 (default: build).
#
# With no watch attached it shows the whole program working on this machine:
# a watch emulator plays a watch on a pseudo-terminal, the stand-in online
# service runs on 127.0.0.1, and the program runs in development mode pointed
# at it, with settings, work folder and keyring in a private folder (never the
# user's own). The program trusts the stand-in's test CA only through
# QUORVA_EXTRA_CA_FILE; no certificate check is turned off.
#
# With a USB watch attached it starts the program as a user would.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
case "$build" in /*) ;; *) build="$PWD/$build" ;; esac
program="$build/src/QuorvaCONNECT"
emulator="$build/tools/watch-emulator/watch-emulator"

display_wrapper=()
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display: the program runs under xvfb-run (nothing is shown on this screen)."
  display_wrapper=(xvfb-run -a)
fi
# The web view of the social sign-in refuses to start as root with its sandbox on.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi

have_watch=no
for dev in /dev/ttyUSB*; do [ -e "$dev" ] && have_watch=yes; done
if [ "$have_watch" = yes ] || [ -n "${QUORVA_EXTRA_PORTS:-}" ]; then
  exec "${display_wrapper[@]}" "$program"
fi

state=$(mktemp -d "${TMPDIR:-/tmp}/quorva-demo.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]:-}"; do [ -n "$p" ] && kill "$p" 2>/dev/null || true; done
  rm -rf "$state"
}
trap cleanup EXIT INT TERM
mkdir -p "$state/config/Quorva" "$state/data" "$state/runtime" "$state/service"
chmod 700 "$state" "$state/runtime"

# A firmware package newer than the emulated watch's, made here, and the
# emulator's options that play that older watch.
python3 "$root/tools/fake-service/make-demo-package.py" --packages "$state/packages" \
  --emulator-args "$state/emulator.args"
mapfile -t update_options <"$state/emulator.args"

# The stand-in service: a demo CA and certificate made on first use, any free port.
"$root/tools/fake-service/run-demo.sh" "$state/service" 0 "$state/packages" \
  >"$state/service.out" 2>"$state/service.err" &
pids+=($!)
port=""
for _ in $(seq 100); do
  port=$(sed -n 's/^LISTENING \([0-9]*\) .*/\1/p' "$state/service.out" 2>/dev/null | head -n1)
  [ -n "$port" ] && break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "The stand-in service did not start:" >&2
  cat "$state/service.err" >&2
  exit 1
fi
base="https://127.0.0.1:$port"

# The watch emulator with a few activities to import and an update to take.
"$emulator" --port-file "$state/port" --dataset "$root/tools/watch-emulator/datasets/example.json" \
  "${update_options[@]}" \
  </dev/null >"$state/emulator.out" 2>"$state/emulator.err" &
pids+=($!)
for _ in $(seq 100); do [ -s "$state/port" ] && break; sleep 0.1; done
if [ ! -s "$state/port" ]; then
  echo "The watch emulator did not start:" >&2
  cat "$state/emulator.err" >&2
  exit 1
fi

cat >"$state/config/Quorva/CONNECT.conf" <<EOF
[General]
QuorvaDevelopmentEnable=True
serverQuorvanet=$base
serverRun=$base
serverZARVO=$base
serverResource=$base
EOF

export XDG_CONFIG_HOME="$state/config"
export XDG_DATA_HOME="$state/data"
export XDG_RUNTIME_DIR="$state/runtime"
export QUORVA_EXTRA_PORTS
QUORVA_EXTRA_PORTS=$(cat "$state/port")
export QUORVA_EXTRA_CA_FILE="$state/service/ca.pem"

echo "Quorva CONNECT demo"
echo "  watch emulator on  $QUORVA_EXTRA_PORTS"
echo "  stand-in service   $base (uploads in $state/service/data/uploads)"
echo "  sign in with       demo@quorva.test / demo1234"
echo "  firmware update    import first, then the firmware update button installs the demo package"
echo "  (or Facebook: the stand-in's page signs in its demo user)"
echo "Closing the program ends the demo and removes $state."

# A keyring of its own (under the private data folder), so the demo password
# never reaches the user's keyring.
if command -v dbus-run-session >/dev/null && command -v gnome-keyring-daemon >/dev/null; then
  dbus-run-session -- sh -c 'echo -n quorva-demo | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
                             exec "$@"' demo "${display_wrapper[@]}" "$program"
else
  "${display_wrapper[@]}" "$program"
fi
