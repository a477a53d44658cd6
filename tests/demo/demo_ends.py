#!/usr/bin/env python3
"""The demo (scripts/demo.sh with no watch attached, headless, so on an X
server of its own) runs in a terminal of its own and is ended there: Ctrl-C
typed in the terminal, a plain kill of the script, the terminal closing (its
hang-up), or the script killed outright (SIGKILL, as an out-of-memory kill
ends it: no trap of its own runs) and its terminal closed after. Each time
nothing of the demo is left: no D-Bus daemon, keyring, X server, emulator,
stand-in service or program, no temporary folder, no socket of the demo's bus
and no lock file of the watch's port. The program ends before its X server
(it never reports the X connection broken) and before its D-Bus session, and
a process it started in a session of its own (as it opens a browser) goes
on: the user may still be using it.

  demo_ends.py SOURCE_DIR BUILD_DIR HOW

HOW: ctrl_c, ctrl_c_while_busy, term, hang_up, hang_up_of_its_shell,
hang_up_under_nohup, kill_and_close, kill_and_close_after_its_folder_went,
ctrl_c_with_a_watch, kill_and_close_with_a_watch,
ctrl_c_while_checking_packages, ctrl_c_while_configuring; any of them
followed by _where_tmpdir_is_long runs the script with a TMPDIR of 100
characters (a socket's path holds at most about 100 bytes).

The terminal runs the script itself, or (hang_up_of_its_shell) an interactive
shell in which the script is typed, as a user does; a shell passes its
hang-up on to the commands it runs, a terminal only to the one it ran. The
terminal starts it with every signal's default action, whatever this runner
has: hang_up_under_nohup runs as a loop started with nohup would, ignoring
the hang-up itself. ctrl_c_while_busy holds the program stopped for a moment
while the Ctrl-C comes, as a busy program takes its time (or one inside a call
to its bus, which must still be there to answer). ctrl_c_with_a_watch
gives the script a watch (an emulator's port in QUORVA_EXTRA_PORTS), so it
starts the program for that watch rather than the demo, and no session bus,
so the program launches one for itself; the program is held busy there too.
kill_and_close_with_a_watch kills that script outright: its program runs in a
session of its own, which no hang-up reaches. After a kill, what the demo
started must be gone within KILLED_BOUND_S. kill_and_close_after_its_folder_went
removes the demo's folder and its runtime folder first, as a cleaner of
temporary folders might: what is left must still be found and ended. The
demo's runtime folder (where its bus has its socket) must be gone as well.

The ctrl_c_while_* rows start scripts/run.sh and type Ctrl-C while it runs
one command of its start (dpkg-query, cmake), played by a stand-in
that takes the Ctrl-C as its own end and exits normally, as a command that has
just finished does: the script must end then and there, and start nothing
more. The stand-ins also play the commands around it, so no package is
installed and nothing is built.

A lock file of the watch's port that is there after the end fails the test
only where it names a process of the demo: pseudo-terminal numbers are given
again at once, and a test running beside this one may lock the same name.

Exits 77 (skipped) where the demo cannot run here: a tool missing (outside
CI) or a watch attached, when the script starts the program for it instead.
"""

import glob
import os
import pty
import re
import select
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIPPED = 77
# Bounds only: the demo usually starts in a few seconds and ends in one.
START_BOUND_S = 180
END_BOUND_S = 60
# After the script is killed outright, what it started ends as after a
# Ctrl-C, the program given its time: a few seconds, also on a busy machine.
KILLED_BOUND_S = 15
# How long the program is held stopped after the Ctrl-C: long enough for an X
# server that took the Ctrl-C itself to be gone.
BUSY_S = 2
# A row's name ending so runs the demo with a TMPDIR of this length.
LONG_TMPDIR = "_where_tmpdir_is_long"
TMPDIR_LENGTH = 100
# Where a serial port's lock file may be, as the test runner looks for them.
LOCK_FOLDERS = ("/var/lock", "/run/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp", "/tmp", "/var/tmp")


class Demo:
    def __init__(self, source, build, work, through_shell, watch_port=None, run_script=False, path_first=None):
        self.work = work
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                            "QUORVA_EXTRA_PORTS", "QUORVA_EXTRA_VOLUMES")}
        if watch_port:
            env["QUORVA_EXTRA_PORTS"] = watch_port
            # As a login with no session bus (ssh, say): the program launches one for itself.
            env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        # Every process the demo starts inherits these: its temporary folders
        # land in `work`, and the marker tells its processes from all others.
        env["TMPDIR"] = work
        env["QUORVA_DEMO_RUN"] = work
        if path_first:
            env["PATH"] = path_first + os.pathsep + env.get("PATH", "")
        script = os.path.join(source, "scripts", "run.sh" if run_script else "demo.sh")
        arguments = [script] if run_script else [script, build]
        self.pid, self.master = pty.fork()
        if self.pid == 0:
            try:
                # As a terminal starts what it runs: an ignored signal would
                # stay ignored across exec, and a script cannot trap it.
                for number in (signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGTERM, signal.SIGPIPE):
                    signal.signal(number, signal.SIG_DFL)
                signal.pthread_sigmask(signal.SIG_SETMASK, [])
                if through_shell:
                    os.execve("/bin/bash", ["bash", "--norc", "--noprofile", "-i"], env)
                else:
                    os.execve(script, arguments, env)
            finally:
                os._exit(127)
        self.output = b""
        # Whether everything in the terminal has closed it.
        self.closed = False
        self.status = None
        # The program's process id, once it runs, and its log, held open so
        # a failure can still show it once the demo's folder has gone.
        self.program = None
        self.log = None
        # Every process of the demo seen so far: process id to name.
        self.seen = {}
        if through_shell:
            os.write(self.master, (shlex.quote(script) + " " + shlex.quote(build) + "\n").encode())

    def read(self, wait_s):
        """Takes what the terminal shows (so the demo never blocks on a full terminal)."""
        if self.master is None or self.closed:
            select.select([], [], [], wait_s)
            self.reap()
            return
        ready, _, _ = select.select([self.master], [], [], wait_s)
        if ready:
            try:
                self.output += os.read(self.master, 65536)
            except OSError:
                # The script and all its children closed the terminal. From
                # now on it stays readable, so it is no longer waited on: a
                # wait would end at once, before the script's exit (a moment
                # later) can be reaped. It stays open: closing it would hang
                # up what is left of the demo, hiding it.
                self.closed = True
        self.reap()

    def reap(self):
        if self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = status

    def text(self):
        return self.output.decode("utf-8", "replace")

    def processes(self):
        """(pid, name) of every process that still carries the demo's marker."""
        marker = ("QUORVA_DEMO_RUN=" + self.work).encode()
        found = []
        for path in glob.glob("/proc/[0-9]*/environ"):
            try:
                with open(path, "rb") as f:
                    if marker not in f.read().split(b"\0"):
                        continue
                with open(path.replace("environ", "comm")) as f:
                    found.append((int(path.split("/")[2]), f.read().strip()))
            except OSError:
                continue
        self.seen.update(found)
        return found

    def wait_for(self, condition, bound_s):
        for _ in range(int(bound_s * 10)):
            if condition():
                return True
            self.read(0.1)
        return condition()


def log_says(path, text):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return text in f.read()
    except OSError:
        return False


def alive(pid):
    """Whether the process runs (a zombie has ended)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


def environment(pid):
    """The environment a process runs with, as bytes."""
    try:
        with open("/proc/%d/environ" % pid, "rb") as f:
            entries = f.read().split(b"\0")
    except OSError:
        return {}
    return dict(entry.split(b"=", 1) for entry in entries if b"=" in entry)


def lock_owner(lock, attempts=1):
    """The process id a lock file names; None where there is no such file, 0
    where it names none (it is being written, or is not a lock of ours)."""
    for attempt in range(attempts):
        try:
            with open(lock) as f:
                first = f.readline().strip()
        except FileNotFoundError:
            return None
        except OSError:
            first = ""
        if first.isdigit():
            return int(first)
        # A lock is written after it is made: look again a moment later.
        if attempt + 1 < attempts:
            select.select([], [], [], 0.05)
    return 0


def locks_of(pid):
    """The serial lock files that name the process."""
    found = []
    for folder in sorted({os.path.realpath(f) for f in LOCK_FOLDERS if os.path.isdir(f)}):
        for lock in glob.glob(os.path.join(folder, "LCK..*")):
            if lock_owner(lock) == pid:
                found.append(lock)
    return found


def describe_process(pid):
    """Who a process is, for a line of the test's output."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            command = f.read().replace(b"\0", b" ").decode("utf-8", "replace").strip()
    except OSError:
        return "process %d, which has ended" % pid
    runner = environment(pid).get(b"QUORVA_TEST_TMP", b"").decode("utf-8", "replace")
    return "process %d (%s%s)" % (pid, command[:160], ", of the test in " + runner if runner else "")


def bus_socket(address):
    """The socket file a D-Bus address names, if any."""
    for part in address.split(";"):
        if part.startswith("unix:"):
            for key_value in part[len("unix:"):].split(","):
                key, _, value = key_value.partition("=")
                if key == "path":
                    return value
    return None


# The start's rows: the command the Ctrl-C comes during.
START_STAGES = {
    "ctrl_c_while_checking_packages": "dpkg-query",
    "ctrl_c_while_configuring": "cmake",
}

# Plays the commands of scripts/run.sh's start. The one named in FAKE_STAGE
# waits until Ctrl-C and then exits normally, as a command that takes the
# Ctrl-C as its own end (or had just finished) does; the others answer at
# once: every package installed, the build done, no disk-mode watch. apt-get
# and sudo are refused: nothing is ever installed.
FAKE_COMMAND = """#!/bin/sh
name=$(basename "$0")
echo "$name $*" >>"$FAKE_DIR/calls"
if [ "$name" = "$FAKE_STAGE" ]; then
  trap 'exit 0' INT
  : >"$FAKE_DIR/waiting"
  while :; do sleep 0.05; done
fi
case "$name" in
  dpkg-query) printf 'install ok installed' ;;
  cmake|findmnt) ;;
  *) exit 1 ;;
esac
"""


def make_fakes(folder, stage):
    """The stand-ins, in a folder to put first on the PATH; its calls file lists their calls."""
    bin_folder = os.path.join(folder, "bin")
    os.mkdir(bin_folder)
    for name in ("dpkg-query", "cmake", "findmnt", "apt-get", "sudo"):
        path = os.path.join(bin_folder, name)
        with open(path, "w") as f:
            f.write(FAKE_COMMAND)
        os.chmod(path, 0o755)
    os.environ["FAKE_DIR"] = folder
    os.environ["FAKE_STAGE"] = stage
    return bin_folder


def calls(folder):
    try:
        with open(os.path.join(folder, "calls")) as f:
            return f.read().splitlines()
    except OSError:
        return []


def left_behind(demo, work, keep=None):
    """Prints what an ended demo left: a running process (but `keep`), the
    script itself, a file in its temporary folder. Whether it left any."""
    failed = False
    left = [(pid, name) for pid, name in demo.processes() if pid != keep]
    if left:
        print("FAIL: left running: " + " ".join("%s (%d)" % (name, pid) for pid, name in left))
        failed = True
    if demo.status is None:
        print("FAIL: the script did not end")
        failed = True
    files = sorted(os.listdir(work))
    if files:
        print("FAIL: left in the temporary folder: " + " ".join(files))
        failed = True
    return failed


def interrupt_start(demo, folder, stage, work):
    """Ctrl-C while the start runs `stage`: the script ends at once, by the Ctrl-C."""
    waiting = os.path.join(folder, "waiting")
    if not demo.wait_for(lambda: os.path.exists(waiting), START_BOUND_S):
        print(demo.text())
        print("FAIL: the script did not reach " + stage + "; it ran: " + "; ".join(calls(folder)))
        return 1
    before = calls(folder)
    os.write(demo.master, b"\x03")
    demo.wait_for(lambda: demo.status is not None or len(calls(folder)) > len(before), END_BOUND_S)
    # Whatever the script would still start shows within a moment.
    demo.wait_for(lambda: len(calls(folder)) > len(before), 1)
    after = calls(folder)[len(before):]
    failed = False
    if after:
        print("FAIL: the script went on after the Ctrl-C: " + "; ".join(after))
        failed = True
    if demo.status is not None and not (
            (os.WIFSIGNALED(demo.status) and os.WTERMSIG(demo.status) == signal.SIGINT)
            or (os.WIFEXITED(demo.status) and os.WEXITSTATUS(demo.status) == 130)):
        print("FAIL: the script did not end as interrupted (wait status %d)" % demo.status)
        failed = True
    if left_behind(demo, work):
        failed = True
    if failed:
        print(demo.text())
        return 1
    print("PASS: Ctrl-C during %s ended the script (%d commands ran, the last: %s)"
          % (stage, len(before), before[-1] if before else "none"))
    return 0


def start_watch(build, folder, env):
    """The watch emulator on a pseudo-terminal, as a watch the user attached."""
    port_file = os.path.join(folder, "port")
    emulator = subprocess.Popen(
        [os.path.join(build, "tools", "watch-emulator", "watch-emulator"), "--port-file", port_file],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    for _ in range(100 * 10):
        try:
            with open(port_file) as f:
                port = f.read().strip()
            if port:
                return emulator, port
        except OSError:
            pass
        if emulator.poll() is not None:
            break
        select.select([], [], [], 0.1)
    return emulator, None


def main():
    source, build, how = sys.argv[1:4]
    missing = [tool for tool in ("Xvfb", "xauth", "dbus-run-session", "gnome-keyring-daemon")
               if shutil.which(tool) is None]
    if missing:
        why = "needs " + ", ".join(missing) + " (scripts/deps.sh installs them)"
        if os.environ.get("CI"):
            print("FAIL: " + why)
            return 1
        print("SKIP: " + why)
        return SKIPPED

    if how == "hang_up_under_nohup":
        signal.signal(signal.SIGHUP, signal.SIG_IGN)
        how = "hang_up"
    long_tmpdir = how.endswith(LONG_TMPDIR)
    if long_tmpdir:
        how = how[:-len(LONG_TMPDIR)]
    with_a_watch = how.endswith("_with_a_watch")
    base = tempfile.mkdtemp(prefix="demo-ends.")
    work = base
    if long_tmpdir:
        # The demo's TMPDIR, 100 characters long.
        work = os.path.join(base, "t" * max(1, TMPDIR_LENGTH - len(base) - 1))
        os.mkdir(work)
    watch_folder = tempfile.mkdtemp(prefix="demo-ends-watch.")
    emulator = None
    try:
        watch_port = None
        if with_a_watch:
            emulator, watch_port = start_watch(build, watch_folder, os.environ)
            if not watch_port:
                print("FAIL: the watch emulator did not start")
                return 1
        stage = START_STAGES.get(how)
        fakes = make_fakes(watch_folder, stage) if stage else None
        demo = Demo(source, build, work, how == "hang_up_of_its_shell", watch_port,
                    run_script=stage is not None, path_first=fakes)
        try:
            if stage:
                return interrupt_start(demo, watch_folder, stage, work)
            return run(demo, how, with_a_watch, work)
        finally:
            # Whatever a failed run left goes, by its own process ids.
            for pid, _ in demo.processes():
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
            if demo.master is not None:
                os.close(demo.master)
            if demo.status is None:
                try:
                    os.kill(demo.pid, signal.SIGKILL)
                    os.waitpid(demo.pid, 0)
                except OSError:
                    pass
            # A lock that a failed run left names a process that has gone.
            if demo.program:
                for lock in locks_of(demo.program):
                    os.remove(lock)
    finally:
        if emulator:
            emulator.kill()
            emulator.wait()
        shutil.rmtree(base, ignore_errors=True)
        shutil.rmtree(watch_folder, ignore_errors=True)


def run(demo, how, with_a_watch, work):
    started = re.compile(r"ends the demo and removes (\S+)\.")
    # The demo's folders, which must be gone after it: its own and its runtime folder.
    folders = []
    demo.wait_for(lambda: started.search(demo.text()) or "A watch is attached" in demo.text()
                  or demo.status is not None, START_BOUND_S)
    if "A watch is attached" in demo.text() and not with_a_watch:
        print("SKIP: a watch is attached, so the script starts the program for it, not the demo")
        os.kill(demo.pid, signal.SIGTERM)
        return SKIPPED
    if with_a_watch:
        if "A watch is attached" not in demo.text():
            print(demo.text())
            print("FAIL: the script did not take the watch as attached")
            return 1
    else:
        match = started.search(demo.text())
        if not match:
            print(demo.text())
            print("FAIL: the demo did not start")
            return 1
        # The program is running with its signal handlers in place once it logs the extra CA.
        log = os.path.join(match.group(1), "data", "QuorvaCONNECT", "LogFile.txt")
        if not demo.wait_for(lambda: log_says(log, "QUORVA_EXTRA_CA_FILE"), START_BOUND_S):
            print(demo.text())
            print("FAIL: the program did not start")
            return 1
        demo.log = open(log, "rb")
        folders.append(match.group(1))

    # The program holds the watch's port: its lock file names it.
    def holds_port():
        programs = [pid for pid, name in demo.processes() if name == "QuorvaCONNECT"]
        demo.program = programs[0] if len(programs) == 1 else None
        return demo.program is not None and locks_of(demo.program)
    if not demo.wait_for(holds_port, START_BOUND_S):
        print(demo.text())
        print("FAIL: the program did not take the watch's port")
        return 1
    program = demo.program
    locks = locks_of(program)
    displays = [pid for pid, name in demo.processes() if name == "Xvfb"]
    # What the program talks to besides: its session bus and keyring (not
    # the helpers that start them, such as dbus-launch, which end on their own).
    session = [(pid, name) for pid, name in demo.processes() if name in ("dbus-daemon", "gnome-keyring-d")]
    # The demo's own bus, not the session this runner runs in.
    address = environment(program).get(b"DBUS_SESSION_BUS_ADDRESS", b"").decode()
    socket = bus_socket(address) if address != os.environ.get("DBUS_SESSION_BUS_ADDRESS") else None
    if not with_a_watch:
        folders.append(environment(program).get(b"XDG_RUNTIME_DIR", b"").decode())
    # A process the program started in a session of its own, with its
    # environment, as it opens a browser (Qt's detached start, through xdg-open).
    browser = subprocess.Popen(["sleep", "600"], env=environment(program), start_new_session=True,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        return end(demo, how, work, folders, program, locks, displays, session, socket, browser)
    finally:
        browser.kill()
        browser.wait()


def end(demo, how, work, folders, program, locks, displays, session, socket, browser):
    running = [(pid, name) for pid, name in demo.processes() if pid != browser.pid]
    if demo.closed:
        print(demo.text())
        print("FAIL: the demo closed its terminal before it was ended")
        return 1
    display_went_first = False
    session_went_first = []
    asked = time.monotonic()
    bound_s = END_BOUND_S
    if how == "ctrl_c":
        os.write(demo.master, b"\x03")
    elif how in ("ctrl_c_while_busy", "ctrl_c_with_a_watch"):
        if not displays:
            print("FAIL: the demo's X server was not found")
            return 1
        if not session and os.environ.get("CI"):
            print("FAIL: the demo's D-Bus session was not found")
            return 1
        os.kill(program, signal.SIGSTOP)
        os.write(demo.master, b"\x03")
        # Whatever the program waits on must be there until it has ended: a
        # program inside a call to a bus that went waits out the call.
        helpers = displays + [pid for pid, _ in session]
        demo.wait_for(lambda: not all(alive(pid) for pid in helpers), BUSY_S)
        display_went_first = not all(alive(pid) for pid in displays)
        session_went_first = [name for pid, name in session if not alive(pid)]
        os.kill(program, signal.SIGCONT)
    elif how == "term":
        os.kill(demo.pid, signal.SIGTERM)
    elif how in ("hang_up", "hang_up_of_its_shell"):
        os.close(demo.master)
        demo.master = None
    elif how in ("kill_and_close", "kill_and_close_with_a_watch", "kill_and_close_after_its_folder_went"):
        if how.endswith("_after_its_folder_went"):
            for folder in folders:
                shutil.rmtree(folder, ignore_errors=True)
        os.kill(demo.pid, signal.SIGKILL)
        os.close(demo.master)
        demo.master = None
        bound_s = KILLED_BOUND_S
    else:
        print("FAIL: no such way to end the demo: " + how)
        return 1

    # The moment the program is seen ended, its lock must be gone: before the
    # emulator ends too, the port's name cannot have been given again.
    leaked = []
    program_ended = [None]

    def ended():
        if program_ended[0] is None and not alive(program):
            program_ended[0] = time.monotonic() - asked
            leaked.extend(locks_of(program))
        return demo.status is not None and all(pid == browser.pid for pid, _ in demo.processes())
    demo.wait_for(ended, bound_s)
    took_s = time.monotonic() - asked
    failed = left_behind(demo, work, keep=browser.pid)
    if display_went_first:
        print("FAIL: the X server ended while the program still ran")
        failed = True
    if session_went_first:
        print("FAIL: the D-Bus session ended while the program still ran: " + " ".join(session_went_first))
        failed = True
    if "X11 connection broke" in demo.text():
        print("FAIL: the program lost its X server before it ended")
        failed = True
    if leaked:
        print("FAIL: the program ended %.1f s after it was asked to, and its lock file still named it: %s"
              % (program_ended[0], " ".join(leaked)))
        failed = True
    for lock in locks:
        owner = lock_owner(lock, attempts=5)
        if owner is None:
            continue
        if owner in demo.seen:
            print("FAIL: the port's lock file is left: %s, naming the demo's %s (process %d)"
                  % (lock, demo.seen[owner], owner))
            failed = True
        else:
            # The port's pseudo-terminal number was given again, and its new
            # holder locked it under the same name.
            print("NOTE: %s is there again, naming %s, not a process of the demo"
                  % (lock, describe_process(owner) if owner else "no process"))
    if socket and os.path.exists(socket):
        print("FAIL: the socket of the demo's bus is left: " + socket)
        failed = True
    for folder in folders:
        if folder and os.path.exists(folder):
            print("FAIL: the demo's folder is left: " + folder)
            failed = True
    if browser.poll() is not None:
        print("FAIL: a process the program started on its own (a browser) was ended")
        failed = True
    if failed:
        print(demo.text())
        if demo.log:
            demo.log.seek(0)
            print("The program's log ends:\n" + "\n".join(
                demo.log.read().decode("utf-8", "replace").splitlines()[-40:]))
        return 1
    print("PASS: after %s nothing of the demo is left %.1f s later (it ran: %s)"
          % (how, took_s, " ".join(sorted({name for _, name in running}))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
