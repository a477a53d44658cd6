# shellcheck shell=bash
# Sourced by scripts/demo.sh and docs/screenshots.sh: the demo's pieces.
#
#   demo_runtime_folder
#     makes the demo's runtime folder, where its sockets are (the bus's, the
#     keyring's), and sets demo_runtime to it: a private folder in /tmp, so
#     that its path is short however long TMPDIR is (a socket's path holds at
#     most about 100 bytes). Whoever makes it removes it.
#   demo_setup STATE BUILD [emulator options...]
#     makes the demo's firmware package, starts the stand-in service on a free
#     port on 127.0.0.1 and the watch emulator (the demo's TessorArda, older
#     than the package, with the example data set) in the private folder STATE,
#     writes the program's settings there (development mode, every service at
#     the stand-in) and exports the program's environment: settings and work
#     folder under STATE, demo_runtime_folder's folder as its runtime folder,
#     the emulator's terminal as the watch's port, the stand-in's CA as the one
#     extra trusted CA. Sets demo_base. A part that does not start is named, with
#     why, in one line.
#   demo_display FOLDER
#     starts an X server of its own (Xvfb, its authority file in FOLDER) for a
#     machine with no display, and exports DISPLAY and XAUTHORITY for it.
#   demo_display_end FOLDER
#     ends demo_display's X server of FOLDER, if one runs.
#   demo_teardown [FOLDER [NAME]]
#     ends the demo's program of FOLDER first (the process named NAME, by
#     default QuorvaCONNECT, that carries the mark QUORVA_DEMO_PROGRAM=FOLDER
#     in its environment), then what demo_setup started and
#     demo_with_keyring's session (its D-Bus daemon, keyring and the services
#     the bus started), and demo_display's X server last. FOLDER defaults to
#     demo_setup's STATE. Anything else the program started (a browser it
#     opened) stays. It finds them all by the marks they carry, never by a
#     file, so it can run in a process other than the one that started them,
#     also once FOLDER has gone.
#   demo_guard FOLDER [MORE_FOLDERS...]
#     starts a guard that runs demo_teardown FOLDER and removes FOLDER and
#     MORE_FOLDERS once the calling script has ended, however it ended: a
#     script killed outright (SIGKILL, an out-of-memory kill) runs no trap.
#   demo_with_keyring COMMAND...
#     runs COMMAND as the demo's program (with its mark) with a keyring of its
#     own in a private D-Bus session, so no password reaches the user's keyring
#     (plainly when the tools are missing). The bus listens in the demo's
#     runtime folder; a session that does not start is named, with why, in one
#     line.

demo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
demo_base=""
demo_state=""
demo_runtime=""
demo_stat=()

# Names a part of the demo that did not start, and why, in one line.
demo_not_started() {
  echo "$1 did not start${2:+: $2}" >&2
}

# The last line a log has: what a part that ended said last.
demo_last_line() {
  grep -v '^[[:space:]]*$' "$1" 2>/dev/null | tail -n 1 || true
}

demo_runtime_folder() {
  local made
  # Not in TMPDIR, whose path may be too long for a socket's: in /tmp, as the
  # X server's and the system's session buses' sockets are. mktemp makes it
  # private to the user.
  if ! made=$(mktemp -d /tmp/quorva-run.XXXXXX 2>&1); then
    echo "The demo's runtime folder cannot be made: ${made#mktemp: }" >&2
    return 1
  fi
  demo_runtime=$made
}

demo_setup() {
  local state=$1 build=$2
  shift 2
  local emulator="$build/tools/watch-emulator/watch-emulator"
  demo_state=$state
  if [ -z "$demo_runtime" ]; then
    echo "demo_setup: no runtime folder (demo_runtime_folder makes it)" >&2
    return 1
  fi
  mkdir -p "$state/config/Quorva" "$state/data" "$state/service"
  chmod 700 "$state"

  # A firmware package newer than the emulated watch's, made here, and the
  # emulator's options that play that older watch.
  python3 "$demo_root/tools/fake-service/make-demo-package.py" --packages "$state/packages" \
    --emulator-args "$state/emulator.args"
  local update_options
  mapfile -t update_options <"$state/emulator.args"

  # The stand-in service: a demo CA and certificate made on first use, any
  # free port. It and the emulator carry the demo's mark, by which the
  # teardown finds them.
  QUORVA_DEMO_SESSION=$state "$demo_root/tools/fake-service/run-demo.sh" "$state/service" 0 "$state/packages" \
    >"$state/service.out" 2>"$state/service.err" &
  local port="" _
  for _ in $(seq 100); do
    # Until the service's job has opened its output file, there is nothing to
    # read; under set -e a failed read would end the script without a word.
    port=$(sed -n 's/^LISTENING \([0-9]*\) .*/\1/p' "$state/service.out" 2>/dev/null | head -n1 || true)
    [ -n "$port" ] && break
    sleep 0.1
  done
  if [ -z "$port" ]; then
    demo_not_started "The stand-in service" "$(demo_last_line "$state/service.err")"
    return 1
  fi
  demo_base="https://127.0.0.1:$port"

  # The watch emulator with a few activities to import and an update to take.
  QUORVA_DEMO_SESSION=$state "$emulator" --port-file "$state/port" \
    --dataset "$demo_root/tools/watch-emulator/datasets/example.json" "${update_options[@]}" "$@" \
    </dev/null >"$state/emulator.out" 2>"$state/emulator.err" &
  for _ in $(seq 100); do [ -s "$state/port" ] && break; sleep 0.1; done
  if [ ! -s "$state/port" ]; then
    demo_not_started "The watch emulator" "$(demo_last_line "$state/emulator.err")"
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
  export XDG_RUNTIME_DIR="$demo_runtime"
  export QUORVA_EXTRA_PORTS
  QUORVA_EXTRA_PORTS=$(cat "$state/port")
  export QUORVA_EXTRA_CA_FILE="$state/service/ca.pem"
}

# The processes that carry MARK (NAME=VALUE) in their environment; the
# listing itself does not carry it.
demo_marked() {
  grep -lzxF "$1" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3 || true
}

# The demo's program of FOLDER: named NAME, carrying the mark
# QUORVA_DEMO_PROGRAM=FOLDER. A process it started carries the mark too (a
# browser it opened), but not its name.
demo_program_pids() {
  local p name
  for p in $(demo_marked "QUORVA_DEMO_PROGRAM=$1"); do
    { read -r name <"/proc/$p/comm"; } 2>/dev/null || continue
    if [ "$name" = "${2:0:15}" ]; then echo "$p"; fi
  done
}

# The demo's own processes but the program and the X server: the emulator,
# the stand-in and demo_with_keyring's session (its D-Bus daemon, keyring and
# the services the bus started), by the mark of FOLDER. The program does not
# carry it, nor what it starts: a browser it opened goes on.
demo_session_pids() {
  [ -n "$1" ] || return 0
  demo_marked "QUORVA_DEMO_SESSION=$1"
}

# Reads the fields of /proc/PID/stat after the process's name into the array
# demo_stat (its state first, its start time at 19); fails where there is no
# such process. Builtins only: the guard asks ten times a second.
demo_read_stat() {
  local line
  { read -r line <"/proc/$1/stat"; } 2>/dev/null || return 1
  read -r -a demo_stat <<<"${line##*") "}"
}

# Whether the process runs. One that has ended but was not reaped (a zombie)
# does not: where the system's first process reaps no orphans, it stays one.
demo_alive() {
  demo_read_stat "$1" || return 1
  case ${demo_stat[0]} in Z | X) return 1 ;; esac
}

# Whether the process PID that started at STARTED still runs, and not
# another one given its id since.
demo_runs() {
  demo_alive "$1" && [ "${demo_stat[19]}" = "$2" ]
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
      if [ -n "$p" ] && demo_alive "$p"; then alive=$p; fi
    done
    [ -n "$alive" ] || return 0
    sleep 0.1
  done
  for p in "$@"; do
    if [ -n "$p" ]; then kill -KILL "$p" 2>/dev/null || true; fi
  done
}

demo_teardown() {
  local folder=${1:-$demo_state} p programs pids
  [ -n "$folder" ] || return 0
  # The program first, while its display and bus are still there: it ends as
  # after its window's close, its ports closed. A teardown cut short is done
  # again by the guard.
  mapfile -t programs < <(demo_program_pids "$folder" "${2:-QuorvaCONNECT}")
  demo_end "${programs[@]}"
  # A hang-up (the terminal closed) reaches the D-Bus daemon as well, and it
  # takes it as "reload": it and the keyring would stay.
  mapfile -t pids < <(demo_session_pids "$folder")
  demo_end "${pids[@]}"
  # And what the bus started meanwhile.
  for p in $(demo_session_pids "$folder"); do kill -KILL "$p" 2>/dev/null || true; done
  demo_display_end "$folder"
}

# The guard runs in a session of its own, with no terminal: no Ctrl-C or
# hang-up of the script's terminal reaches it, nor a kill of the script's
# process group (kill -9 %1). It waits for the script's process to end (a
# zombie has ended; the script's start time tells it from a process given
# its id again), then does the teardown, which finds nothing left where the
# script's own exit trap did it, and finds what is left by its marks where
# the folder has gone meanwhile. The kernel's parent-death signal would
# reach only a process the script started itself, and remove no folder.
demo_guard() {
  local started
  demo_read_stat $$
  started=${demo_stat[19]}
  # shellcheck disable=SC2016 # expanded by the guard's shell
  setsid "$BASH" -c '. "$0"; demo_guard_run "$@"' "$demo_root/scripts/demo-setup.sh" $$ "$started" "$@" \
    </dev/null >/dev/null 2>&1 &
}

demo_guard_run() {
  local script=$1 started=$2 folder=$3 pause
  shift 2
  # A pipe that never has anything to read: a read with a timeout on it waits
  # without starting a process each time, as sleep would.
  exec {pause}<> <(:)
  while demo_runs "$script" "$started"; do read -r -t 0.1 -u "$pause" || true; done
  demo_teardown "$folder"
  rm -rf "$@"
}

demo_display() {
  local folder=$1 cookie number="" server _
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
  # the teardown ends last, finding it by its mark. (A background job of this
  # script is no process group leader, so setsid runs Xvfb in place and $! is
  # its id.)
  QUORVA_DEMO_DISPLAY=$folder setsid Xvfb -displayfd 3 -auth "$folder/Xauthority" -nolisten tcp \
    -screen 0 1280x1024x24 3>"$folder/display" </dev/null >"$folder/xvfb.log" 2>&1 &
  server=$!
  for _ in $(seq 300); do
    # As for the service's port above: the file may not be there yet.
    number=$(head -n 1 "$folder/display" 2>/dev/null || true)
    [ -n "$number" ] && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$number" ]; then
    demo_not_started "The X server (Xvfb)" "$(demo_last_line "$folder/xvfb.log")"
    return 1
  fi
  xauth -q -f "$folder/Xauthority" add ":$number" . "$cookie"
  export DISPLAY=":$number" XAUTHORITY="$folder/Xauthority"
}

demo_display_end() {
  local server
  [ -n "$1" ] || return 0
  mapfile -t server < <(demo_marked "QUORVA_DEMO_DISPLAY=$1")
  demo_end "${server[@]}"
}

demo_with_keyring() {
  # The command runs as the demo's program, without the session's mark, and so
  # does whatever it starts. That it started tells a session that did not.
  # shellcheck disable=SC2016 # expanded by the shell that runs it
  local run=': >"$QUORVA_DEMO_SESSION/session-started"
             exec env -u QUORVA_DEMO_SESSION QUORVA_DEMO_PROGRAM="$QUORVA_DEMO_SESSION" "$@"'
  if command -v dbus-run-session >/dev/null && command -v gnome-keyring-daemon >/dev/null; then
    # The bus listens in the demo's runtime folder rather than in /tmp itself,
    # where a daemon ended by a signal would leave its socket.
    # shellcheck disable=SC2016 # expanded by the daemon's shell
    printf '%s\n' '#!/bin/sh' \
      'exec dbus-daemon --address="unix:path=$XDG_RUNTIME_DIR/bus" "$@"' >"$demo_state/bus-daemon"
    chmod +x "$demo_state/bus-daemon"
    # The terminal's Ctrl-C is for the program, which takes it as its end, and
    # for the script, whose teardown ends the bus and the keyring after the
    # program: they ignore it. Gone first, the bus would hold a program that is
    # inside a call to it (Qt's accessibility asks it once, as the first window
    # is made) for the call's 25 s, and a kill then leaves the port's lock.
    # What the session and its bus say goes to a file, the program's own
    # output to the terminal (on descriptor 3 through the session).
    local status=0
    (
      trap '' INT
      QUORVA_DEMO_SESSION=$demo_state exec dbus-run-session --dbus-daemon="$demo_state/bus-daemon" -- \
        sh -c 'echo -n quorva-demo | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 3>&-
               exec 2>&3 3>&-
               '"$run" demo "$@" 3>&2 2>"$demo_state/session.log"
    ) || status=$?
    if [ ! -e "$demo_state/session-started" ]; then
      # The first thing the bus said (but its warning that it cannot raise its
      # file limit), without its name and process id.
      demo_not_started "The demo's D-Bus session" \
        "$(grep -v 'fd limit' "$demo_state/session.log" | head -n 1 | sed 's/^[^:]*: //')"
    fi
    return $status
  else
    QUORVA_DEMO_SESSION=$demo_state sh -c "$run" demo "$@"
  fi
}
