#!/usr/bin/env python3
"""The demo (scripts/demo.sh with no watch attached, headless, so under
xvfb-run) runs in a terminal of its own and is ended there: Ctrl-C typed in
the terminal, a plain kill of the script, or the terminal closing (its
hang-up). Each time nothing of the demo is left: no D-Bus daemon, keyring,
X server, emulator, stand-in service or program, and no temporary folder.

  demo_ends.py SOURCE_DIR BUILD_DIR HOW

HOW: ctrl_c, term, hang_up, hang_up_of_its_shell, hang_up_under_nohup.

The terminal runs the script itself, or (hang_up_of_its_shell) an interactive
shell in which the script is typed, as a user does; a shell passes its
hang-up on to the commands it runs, a terminal only to the one it ran. The
terminal starts it with every signal's default action, whatever this runner
has: hang_up_under_nohup runs as a loop started with nohup would, ignoring
the hang-up itself.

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
import sys
import tempfile

SKIPPED = 77
# Bounds only: the demo usually starts in a few seconds and ends in one.
START_BOUND_S = 180
END_BOUND_S = 60


class Demo:
    def __init__(self, source, build, work, through_shell):
        self.work = work
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                            "QUORVA_EXTRA_PORTS", "QUORVA_EXTRA_VOLUMES")}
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
        self.status = None
        if through_shell:
            os.write(self.master, (shlex.quote(script) + " " + shlex.quote(build) + "\n").encode())

    def read(self, wait_s):
        """Takes what the terminal shows (so the demo never blocks on a full terminal)."""
        if self.master is None:
            select.select([], [], [], wait_s)
            self.reap()
            return
        ready, _, _ = select.select([self.master], [], [], wait_s)
        if ready:
            try:
                self.output += os.read(self.master, 65536)
            except OSError:  # the script and all its children closed the terminal
                pass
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


def main():
    source, build, how = sys.argv[1:4]
    missing = [tool for tool in ("xvfb-run", "dbus-run-session", "gnome-keyring-daemon")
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
    work = tempfile.mkdtemp(prefix="demo-ends.")
    demo = Demo(source, build, work, how == "hang_up_of_its_shell")
    try:
        started = re.compile(r"ends the demo and removes (\S+)\.")
        demo.wait_for(lambda: started.search(demo.text()) or "A watch is attached" in demo.text()
                      or demo.status is not None, START_BOUND_S)
        if "A watch is attached" in demo.text():
            print("SKIP: a watch is attached, so the script starts the program for it, not the demo")
            os.kill(demo.pid, signal.SIGTERM)
            return SKIPPED
        match = started.search(demo.text())
        if not match:
            print(demo.text())
            print("FAIL: the demo did not start")
            return 1
        state = match.group(1)
        # The program is running with its signal handlers in place once it logs the extra CA.
        log = os.path.join(state, "data", "QuorvaCONNECT", "LogFile.txt")
        if not demo.wait_for(lambda: log_says(log, "QUORVA_EXTRA_CA_FILE"), START_BOUND_S):
            print(demo.text())
            print("FAIL: the program did not start")
            return 1
        running = demo.processes()

        if how == "ctrl_c":
            os.write(demo.master, b"\x03")
        elif how == "term":
            os.kill(demo.pid, signal.SIGTERM)
        elif how in ("hang_up", "hang_up_of_its_shell"):
            os.close(demo.master)
            demo.master = None
        else:
            print("FAIL: no such way to end the demo: " + how)
            return 1

        demo.wait_for(lambda: not demo.processes() and demo.status is not None, END_BOUND_S)
        left = demo.processes()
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
        if failed:
            print(demo.text())
            return 1
        print("PASS: after %s nothing of the demo is left (it ran: %s)"
              % (how, " ".join(sorted({name for _, name in running}))))
        return 0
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
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
