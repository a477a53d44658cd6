# shellcheck shell=bash
# Sourced by scripts/demo.sh and docs/screenshots.sh: the demo's pieces.
#
#   demo_setup STATE BUILD [emulator options...]
#     makes the demo's firmware package, starts the stand-in service on a free
#     port on 127.0.0.1 and the watch emulator (the demo's TessorArda, older
#     than the package, with the example data set) in the private folder STATE,
#     writes the program's settings there (development mode, every service at
#     the stand-in) and exports the program's environment: settings, work folder
#     and runtime folder under STATE, the emulator's terminal as the watch's
#     port, the stand-in's CA as the one extra trusted CA. Sets demo_base.
#   demo_teardown
#     ends what demo_setup started, and whatever still runs with the
#     environment it exported (demo_with_keyring's D-Bus daemon and keyring,
#     an X server, the program).
#   demo_with_keyring COMMAND...
#     runs COMMAND with a keyring of its own in a private D-Bus session, so no
#     password reaches the user's keyring (plainly when the tools are missing).

demo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
demo_pids=()
demo_base=""
demo_state=""

demo_setup() {
  local state=$1 build=$2
  shift 2
  local emulator="$build/tools/watch-emulator/watch-emulator"
  demo_state=$state
  mkdir -p "$state/config/Quorva" "$state/data" "$state/runtime" "$state/service"
  chmod 700 "$state" "$state/runtime"

  # A firmware package newer than the emulated watch's, made here, and the
  # emulator's options that play that older watch.
  python3 "$demo_root/tools/fake-service/make-demo-package.py" --packages "$state/packages" \
    --emulator-args "$state/emulator.args"
  local update_options
  mapfile -t update_options <"$state/emulator.args"

  # The stand-in service: a demo CA and certificate made on first use, any free port.
  "$demo_root/tools/fake-service/run-demo.sh" "$state/service" 0 "$state/packages" \
    >"$state/service.out" 2>"$state/service.err" &
  demo_pids+=($!)
  local port="" _
  for _ in $(seq 100); do
    port=$(sed -n 's/^LISTENING \([0-9]*\) .*/\1/p' "$state/service.out" 2>/dev/null | head -n1)
    [ -n "$port" ] && break
    sleep 0.1
  done
  if [ -z "$port" ]; then
    echo "The stand-in service did not start:" >&2
    cat "$state/service.err" >&2
    return 1
  fi
  demo_base="https://127.0.0.1:$port"

  # The watch emulator with a few activities to import and an update to take.
  "$emulator" --port-file "$state/port" --dataset "$demo_root/tools/watch-emulator/datasets/example.json" \
    "${update_options[@]}" "$@" \
    </dev/null >"$state/emulator.out" 2>"$state/emulator.err" &
  demo_pids+=($!)
  for _ in $(seq 100); do [ -s "$state/port" ] && break; sleep 0.1; done
  if [ ! -s "$state/port" ]; then
    echo "The watch emulator did not start:" >&2
    cat "$state/emulator.err" >&2
    return 1
  fi

  cat >"$state/config/Quorva/CONNECT.conf" <<EOF
[General]
QuorvaDevelopmentEnable=True
serverQuorvanet=$demo_base
serverRun=$demo_base
serverZARVO=$demo_base
serverResource=$demo_base
EOF

  export XDG_CONFIG_HOME="$state/config"
  export XDG_DATA_HOME="$state/data"
  export XDG_RUNTIME_DIR="$state/runtime"
  export QUORVA_EXTRA_PORTS
  QUORVA_EXTRA_PORTS=$(cat "$state/port")
  export QUORVA_EXTRA_CA_FILE="$state/service/ca.pem"
}

# The processes of the demo's session (its D-Bus daemon and keyring, an X
# server, the program), by the runtime folder they carry in their environment;
# the listing itself must not carry it, or it would list itself.
demo_session_pids() {
  [ -n "$demo_state" ] || return 0
  (unset XDG_RUNTIME_DIR
   grep -lzxF "XDG_RUNTIME_DIR=$demo_state/runtime" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3) || true
}

demo_teardown() {
  local p alive _ pids=("${demo_pids[@]:-}")
  demo_pids=()
  # A hang-up (the terminal closed) reaches the D-Bus daemon and Xvfb as well,
  # and they take it as "reload" and "reset": they and the keyring would stay.
  mapfile -t -O ${#pids[@]} pids < <(demo_session_pids)
  for p in "${pids[@]}"; do
    if [ -n "$p" ]; then kill "$p" 2>/dev/null || true; fi
  done
  # Gone before their folder is removed: the program may still be writing its log.
  for _ in $(seq 100); do
    alive=""
    for p in "${pids[@]}"; do
      if [ -n "$p" ] && kill -0 "$p" 2>/dev/null; then alive=$p; fi
    done
    [ -n "$alive" ] || return 0
    sleep 0.1
  done
  for p in $(demo_session_pids); do kill -KILL "$p" 2>/dev/null || true; done
}

demo_with_keyring() {
  if command -v dbus-run-session >/dev/null && command -v gnome-keyring-daemon >/dev/null; then
    dbus-run-session -- sh -c 'echo -n quorva-demo | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
                               exec "$@"' demo "$@"
  else
    "$@"
  fi
}
