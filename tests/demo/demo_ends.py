#!/usr/bin/env python3
"""The demo (scripts/demo.sh with no watch attached, headless, so on an X
server of its own) runs in a terminal of its own and is ended there: Ctrl-C
typed in the terminal, a plain kill of the script, or the terminal closing
(its hang-up). Each time nothing of the demo is left: no D-Bus daemon,
keyring, X server, emulator, stand-in service or program, no temporary
folder, no socket of the demo's bus and no lock file of the watch's port. The
program ends before its X server (it never reports the X connection broken),
and a process it started in a session of its own (as it opens a browser) goes
on: the user may still be using it.

  demo_ends.py SOURCE_DIR BUILD_DIR HOW

HOW: ctrl_c, ctrl_c_while_busy, term, hang_up, hang_up_of_its_shell,
hang_up_under_nohup, ctrl_c_with_a_watch.

The terminal runs the script itself, or (hang_up_of_its_shell) an interactive
shell in which the script is typed, as a user does; a shell passes its
hang-up on to the commands it runs, a terminal only to the one it ran. The
terminal starts it with every signal's default action, whatever this runner
has: hang_up_under_nohup runs as a loop started with nohup would, ignoring
the hang-up itself. ctrl_c_while_busy holds the program stopped for a moment
while the Ctrl-C comes, as a busy program takes its time. ctrl_c_with_a_watch
gives the script a watch (an emulator's port in QUORVA_EXTRA_PORTS), so it
starts the program for that watch rather than the demo.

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

SKIPPED = 77
# Bounds only: the demo usually starts in a few seconds and ends in one.
START_BOUND_S = 180
END_BOUND_S = 60
# How long the program is held stopped after the Ctrl-C: long enough for an X
# server that took the Ctrl-C itself to be gone.
BUSY_S = 2
# Where a serial port's lock file may be, as the test runner looks for them.
LOCK_FOLDERS = ("/var/lock", "/run/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp", "/tmp", "/var/tmp")


class Demo:
    def __init__(self, source, build, work, through_shell, watch_port=None):
        self.work = work
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                            "QUORVA_EXTRA_PORTS", "QUORVA_EXTRA_VOLUMES")}
        if watch_port:
            env["QUORVA_EXTRA_PORTS"] = watch_port
        # Every process the demo starts inherits these: its temporary folders
        # land in `work`, and the marker tells its processes from all others.
        env["TMPDIR"] = work
        env["QUORVA_DEMO_RUN"] = work
        script = os.path.join(source, "scripts", "demo.sh")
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
                    os.execve(script, [script, build], env)
            finally:
                os._exit(127)
        self.output = b""
        # Whether everything in the terminal has closed it.
        self.closed = False
        self.status = None
        # The program's process id, once it runs.
        self.program = None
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


def locks_of(pid):
    """The serial lock files that name the process."""
    found = []
    for folder in sorted({os.path.realpath(f) for f in LOCK_FOLDERS if os.path.isdir(f)}):
        for lock in glob.glob(os.path.join(folder, "LCK..*")):
            try:
                with open(lock) as f:
                    if f.readline().strip() == str(pid):
                        found.append(lock)
            except OSError:
                continue
    return found


def bus_socket(address):
    """The socket file a D-Bus address names, if any."""
    for part in address.split(";"):
        if part.startswith("unix:"):
            for key_value in part[len("unix:"):].split(","):
                key, _, value = key_value.partition("=")
                if key == "path":
                    return value
    return None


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
    with_a_watch = how == "ctrl_c_with_a_watch"
    work = tempfile.mkdtemp(prefix="demo-ends.")
    watch_folder = tempfile.mkdtemp(prefix="demo-ends-watch.")
    emulator = None
    try:
        watch_port = None
        if with_a_watch:
            emulator, watch_port = start_watch(build, watch_folder, os.environ)
            if not watch_port:
                print("FAIL: the watch emulator did not start")
                return 1
        demo = Demo(source, build, work, how == "hang_up_of_its_shell", watch_port)
        try:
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
        shutil.rmtree(work, ignore_errors=True)
        shutil.rmtree(watch_folder, ignore_errors=True)


def run(demo, how, with_a_watch, work):
    started = re.compile(r"ends the demo and removes (\S+)\.")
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
    # The demo's own bus, not the session this runner runs in.
    address = environment(program).get(b"DBUS_SESSION_BUS_ADDRESS", b"").decode()
    socket = bus_socket(address) if address != os.environ.get("DBUS_SESSION_BUS_ADDRESS") else None
    # A process the program started in a session of its own, with its
    # environment, as it opens a browser (Qt's detached start, through xdg-open).
    browser = subprocess.Popen(["sleep", "600"], env=environment(program), start_new_session=True,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        return end(demo, how, work, program, locks, displays, socket, browser)
    finally:
        browser.kill()
        browser.wait()


def end(demo, how, work, program, locks, displays, socket, browser):
    running = [(pid, name) for pid, name in demo.processes() if pid != browser.pid]
    if demo.closed:
        print(demo.text())
        print("FAIL: the demo closed its terminal before it was ended")
        return 1
    display_went_first = False
    if how in ("ctrl_c", "ctrl_c_with_a_watch"):
        os.write(demo.master, b"\x03")
    elif how == "ctrl_c_while_busy":
        if not displays:
            print("FAIL: the demo's X server was not found")
            return 1
        os.kill(program, signal.SIGSTOP)
        os.write(demo.master, b"\x03")
        demo.wait_for(lambda: not any(alive(pid) for pid in displays), BUSY_S)
        display_went_first = not all(alive(pid) for pid in displays)
        os.kill(program, signal.SIGCONT)
    elif how == "term":
        os.kill(demo.pid, signal.SIGTERM)
    elif how in ("hang_up", "hang_up_of_its_shell"):
        os.close(demo.master)
        demo.master = None
    else:
        print("FAIL: no such way to end the demo: " + how)
        return 1

    def ended():
        return demo.status is not None and all(pid == browser.pid for pid, _ in demo.processes())
    demo.wait_for(ended, END_BOUND_S)
    left = [(pid, name) for pid, name in demo.processes() if pid != browser.pid]
    files = sorted(os.listdir(work))
    failed = False
    if left:
        print("FAIL: left running: " + " ".join("%s (%d)" % (name, pid) for pid, name in left))
        failed = True
    if demo.status is None:
        print("FAIL: the script did not end")
        failed = True
    if files:
        print("FAIL: left in the temporary folder: " + " ".join(files))
        failed = True
    if display_went_first:
        print("FAIL: the X server ended while the program still ran")
        failed = True
    if "X11 connection broke" in demo.text():
        print("FAIL: the program lost its X server before it ended")
        failed = True
    left_locks = [lock for lock in locks if os.path.exists(lock)]
    if left_locks:
        print("FAIL: the port's lock file is left: " + " ".join(left_locks))
        failed = True
    if socket and os.path.exists(socket):
        print("FAIL: the socket of the demo's bus is left: " + socket)
        failed = True
    if browser.poll() is not None:
        print("FAIL: a process the program started on its own (a browser) was ended")
        failed = True
    if failed:
        print(demo.text())
        return 1
    print("PASS: after %s nothing of the demo is left (it ran: %s)"
          % (how, " ".join(sorted({name for _, name in running}))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
