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
#   demo_display FOLDER
#     starts an X server of its own (Xvfb, its authority file in FOLDER) for a
#     machine with no display, and exports DISPLAY and XAUTHORITY for it.
#   demo_display_end
#     ends that X server, if one runs.
#   demo_teardown
#     ends the program that demo_with_keyring runs first, then what
#     demo_setup started and demo_with_keyring's session (its D-Bus daemon,
#     keyring and the services the bus started), and demo_display's X server
#     last. Anything else the program started (a browser it opened) stays.
#   demo_with_keyring COMMAND...
#     runs COMMAND with a keyring of its own in a private D-Bus session, so no
#     password reaches the user's keyring (plainly when the tools are missing).
#     The bus listens in the demo's folder, and goes with it.

demo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
demo_pids=()
demo_base=""
demo_state=""
demo_display_pid=""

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
    # Until the service's job has opened its output file, there is nothing to
    # read; under set -e a failed read would end the script without a word.
    port=$(sed -n 's/^LISTENING \([0-9]*\) .*/\1/p' "$state/service.out" 2>/dev/null | head -n1 || true)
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

# The processes of demo_with_keyring's session (its D-Bus daemon, keyring and
# the services the bus started), by the mark they carry in their environment;
# the listing itself does not carry it. The program does not, nor what it
# starts: a browser it opened goes on.
demo_session_pids() {
  [ -n "$demo_state" ] || return 0
  grep -lzxF "QUORVA_DEMO_SESSION=$demo_state" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3 || true
}

# Sends SIGTERM to each process id given and waits for them to go (their
# folder is removed after: the program may still be writing its log); what
# is still there after ten seconds is killed.
demo_end() {
  local p alive _
  for p in "$@"; do
    if [ -n "$p" ]; then kill "$p" 2>/dev/null || true; fi
  done
  for _ in $(seq 100); do
    alive=""
    for p in "$@"; do
      if [ -n "$p" ] && kill -0 "$p" 2>/dev/null; then alive=$p; fi
    done
    [ -n "$alive" ] || return 0
    sleep 0.1
  done
  for p in "$@"; do
    if [ -n "$p" ]; then kill -KILL "$p" 2>/dev/null || true; fi
  done
}

demo_teardown() {
  local p program="" pids=("${demo_pids[@]:-}")
  demo_pids=()
  # The program first, while its display and bus are still there: it ends as
  # after its window's close, its ports closed. Its id is checked against the
  # runtime folder it carries, in case it has ended and the id been reused.
  if [ -n "$demo_state" ] && [ -s "$demo_state/program.pid" ]; then
    program=$(cat "$demo_state/program.pid")
    rm -f "$demo_state/program.pid"
    if grep -qzxF "XDG_RUNTIME_DIR=$demo_state/runtime" "/proc/$program/environ" 2>/dev/null; then
      demo_end "$program"
    fi
  fi
  # A hang-up (the terminal closed) reaches the D-Bus daemon as well, and it
  # takes it as "reload": it and the keyring would stay.
  mapfile -t -O ${#pids[@]} pids < <(demo_session_pids)
  demo_end "${pids[@]}"
  # And what the bus started meanwhile.
  for p in $(demo_session_pids); do kill -KILL "$p" 2>/dev/null || true; done
  demo_display_end
}

demo_display() {
  local folder=$1 cookie number="" _
  if ! command -v Xvfb >/dev/null || ! command -v xauth >/dev/null; then
    echo "No display, and no Xvfb and xauth to make one (scripts/deps.sh installs them)." >&2
    return 1
  fi
  # As xvfb-run does: only a client that shows the cookie may connect. The
  # server takes every cookie in its file, whatever display an entry names;
  # the program looks for the entry of its display, added once that is known.
  cookie=$(mcookie)
  : >"$folder/Xauthority"
  xauth -q -f "$folder/Xauthority" add :0 . "$cookie"
  # In a session of its own, so the terminal's Ctrl-C and hang-up reach the
  # program and not its display: the program ends before its X server, which
  # the teardown ends last. (A background job of this script is no process
  # group leader, so setsid runs Xvfb in place and $! is its id.)
  setsid Xvfb -displayfd 3 -auth "$folder/Xauthority" -nolisten tcp -screen 0 1280x1024x24 \
    3>"$folder/display" </dev/null >"$folder/xvfb.log" 2>&1 &
  demo_display_pid=$!
  for _ in $(seq 300); do
    # As for the service's port above: the file may not be there yet.
    number=$(head -n 1 "$folder/display" 2>/dev/null || true)
    [ -n "$number" ] && break
    kill -0 "$demo_display_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$number" ]; then
    echo "The X server (Xvfb) did not start:" >&2
    cat "$folder/xvfb.log" >&2
    return 1
  fi
  xauth -q -f "$folder/Xauthority" add ":$number" . "$cookie"
  export DISPLAY=":$number" XAUTHORITY="$folder/Xauthority"
}

demo_display_end() {
  local p=$demo_display_pid _
  demo_display_pid=""
  [ -n "$p" ] || return 0
  kill "$p" 2>/dev/null || true
  for _ in $(seq 100); do
    kill -0 "$p" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL "$p" 2>/dev/null || true
}

demo_with_keyring() {
  # The command's process id, for the teardown; the command runs without the
  # session's mark, and so does whatever it starts.
  # shellcheck disable=SC2016 # expanded by the shell that runs it
  local run='echo $$ >"$QUORVA_DEMO_SESSION/program.pid"
             exec env -u QUORVA_DEMO_SESSION "$@"'
  if command -v dbus-run-session >/dev/null && command -v gnome-keyring-daemon >/dev/null; then
    # The bus listens in the demo's runtime folder rather than in /tmp, where a
    # daemon ended by a signal would leave its socket.
    # shellcheck disable=SC2016 # expanded by the daemon's shell
    printf '%s\n' '#!/bin/sh' \
      'exec dbus-daemon --address="unix:path=$QUORVA_DEMO_SESSION/runtime/bus" "$@"' >"$demo_state/bus-daemon"
    chmod +x "$demo_state/bus-daemon"
    # The terminal's Ctrl-C is for the program, which takes it as its end, and
    # for the script, whose teardown ends the bus and the keyring after the
    # program: they ignore it. Gone first, the bus would hold a program that is
    # inside a call to it (Qt's accessibility asks it once, as the first window
    # is made) for the call's 25 s, and a kill then leaves the port's lock.
    (
      trap '' INT
      QUORVA_DEMO_SESSION=$demo_state exec dbus-run-session --dbus-daemon="$demo_state/bus-daemon" -- \
        sh -c 'echo -n quorva-demo | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
               '"$run" demo "$@"
    )
  else
    QUORVA_DEMO_SESSION=$demo_state sh -c "$run" demo "$@"
  fi
}
