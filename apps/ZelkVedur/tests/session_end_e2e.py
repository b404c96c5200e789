#!/usr/bin/python3
"""The end of the application's run as the desktop ends it, on an X server and a session bus of the run's
own, driven with xdotool as a user drives it.

SIGTERM (the desktop ending the session) and SIGHUP (the terminal closed) at several moments: while a
large file opens, a moment and a while after a workbook opened and was edited, with a dialog open, during a
save, and with the accessibility bus on. Every run ends, and an edited workbook is found saved with its
edit (the autosave). Then launches at moments of the previous process's end (the last window closed with
Ctrl+W, or the signal): each launch's file opens once, in one process.

The moments are picked with a pause; every wait is for a state (the process ended, the window shown, the
cell read back from the file).

Usage: session_end_e2e.py ZELKVEDUR ZELK_SHEET. Exit status 77 (skipped) when Xvfb, xdotool or dbus-daemon is
missing."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xdesktop  # noqa: E402

APP, TOOL = sys.argv[1], sys.argv[2]
# However loaded the machine: the run's own limit is a few seconds after the autosave.
END = 60


def fail(message):
    print("session_end_e2e: FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def processes_of(bus):
    """The ids of the application's processes on the session bus `bus` (other tests run the same program on
    buses of their own)."""
    real, found = os.path.realpath(APP), []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            if os.path.realpath("/proc/%s/exe" % pid) != real:
                continue
            with open("/proc/%s/environ" % pid, "rb") as f:
                if b"DBUS_SESSION_BUS_ADDRESS=" + bus.encode() in f.read().split(b"\0"):
                    found.append(int(pid))
        except OSError:
            continue
    return found


def workbook(folder, name, rows=3):
    """A native workbook of `rows` rows made with zelk-sheet from a CSV; answers its path."""
    csv = os.path.join(folder, name + ".csv")
    with open(csv, "w", encoding="utf-8") as f:
        f.write("n,square\n" + "".join("%d,%d\n" % (i, i * i) for i in range(1, rows + 1)))
    book = os.path.join(folder, name + ".zelksheet")
    subprocess.run([TOOL, "convert", csv, book], check=True, capture_output=True)
    return book


class Run:
    def __init__(self, env, desk, scratch):
        self.env, self.desk, self.scratch = env, desk, scratch

    def start(self, *arguments, env=None):
        return xdesktop.launch([APP, "--size", "1000x700", *arguments], env=env or self.env,
                               stdout=subprocess.DEVNULL)

    def edit(self, name, value):
        """Types `value` into the first cell of the window titled `name` and waits until the window shows the
        workbook as edited."""
        window = self.desk.window("^%s" % name, timeout=END)
        self.desk.focus(window)
        self.desk.xdo("key", "--clearmodifiers", "ctrl+Home")
        self.desk.xdo("type", "--delay", "20", value)
        self.desk.xdo("key", "--clearmodifiers", "Return")
        xdesktop.wait_until(lambda: self.desk.xdo("search", "--onlyvisible", "--name", r"^%s\*" % name, check=False),
                            "the window of %s to show the edit" % name, fail, END)
        return window

    def ended(self, app, what):
        """Waits until the process has ended, and no process of the application is left on the bus."""
        try:
            app.wait(timeout=END)
        except subprocess.TimeoutExpired:
            app.kill()
            fail("%s: the application still ran %d s after the signal (its windows: %r)"
                 % (what, END, self.desk.xdo("search", "--name", ".", check=False).split()))
        xdesktop.wait_until(lambda: not processes_of(self.env["DBUS_SESSION_BUS_ADDRESS"]),
                            "%s: the application's processes to end" % what, fail, END)


def signal_cases(run, folder):
    """(what, signal, the steps up to the moment, whether the file holds the edit afterwards)"""
    big = workbook(folder, "large", rows=200000)

    def while_opening(book):
        app = run.start(big)
        time.sleep(0.3)  # the moment: the file is being read
        return app, None

    def after(seconds):
        def steps(book):
            app = run.start(book)
            run.edit(os.path.splitext(os.path.basename(book))[0], "41")
            time.sleep(seconds)  # the moment
            return app, "41"
        return steps

    def with_a_dialog(book):
        app = run.start(book)
        window = run.edit(os.path.splitext(os.path.basename(book))[0], "42")
        run.desk.focus(window)
        run.desk.xdo("key", "--clearmodifiers", "ctrl+o")
        run.desk.window("^Open$", timeout=END)
        return app, "42"

    def during_a_save(book):
        app = run.start(book)
        window = run.edit(os.path.splitext(os.path.basename(book))[0], "43")
        run.desk.focus(window)
        run.desk.xdo("key", "--clearmodifiers", "ctrl+s")
        return app, "43"

    return [
        ("SIGTERM while a large file opens", signal.SIGTERM, while_opening),
        ("SIGTERM at once after an edit", signal.SIGTERM, after(0)),
        ("SIGTERM 2 s after an edit", signal.SIGTERM, after(2)),
        ("SIGHUP 2 s after an edit", signal.SIGHUP, after(2)),
        ("SIGTERM 10 s after an edit", signal.SIGTERM, after(10)),
        ("SIGTERM with the Open dialog shown", signal.SIGTERM, with_a_dialog),
        ("SIGTERM during a save", signal.SIGTERM, during_a_save),
    ]


def launch_cases(run, folder):
    """A first process with a workbook, ended at a moment (its last window closed, or a signal), and a
    launch with another file at that moment: the other file opens once."""
    cases = []
    for pause in (0, 0.05, 0.2, 0.5):
        cases.append(("a launch %.2f s after the last window's Ctrl+W" % pause, "close", pause))
    for pause in (0, 0.05, 0.2):
        cases.append(("a launch %.2f s after SIGTERM" % pause, "signal", pause))
    return cases


def main():
    for tool in ("Xvfb", "xdotool", "dbus-daemon"):
        if not shutil.which(tool):
            print("session_end_e2e: skipped: %s is not installed (scripts/setup)" % tool)
            return 77
    scratch = os.path.realpath(tempfile.mkdtemp(prefix="zelk-session-end-"))
    env = dict(os.environ)
    xdesktop.private_user(scratch, env)
    bus = xdesktop.start_session_bus(env, fail)
    server = xdesktop.start_x(env, fail)
    desk = xdesktop.Desktop(env, fail)
    run = Run(env, desk, scratch)
    folder = os.path.join(scratch, "files")
    os.makedirs(folder)
    accessibility = None
    try:
        for number, (what, sig, steps) in enumerate(signal_cases(run, folder)):
            book = workbook(folder, "book%d" % number)
            app, value = steps(book)
            app.send_signal(sig)
            run.ended(app, what)
            if value is not None and xdesktop.cell_text(TOOL, book, "A1") != value:
                fail("%s: the workbook holds %r in A1, not the edit %r (no autosave)"
                     % (what, xdesktop.cell_text(TOOL, book, "A1"), value))
            print("session_end_e2e: ok: %s" % what)

        # The same with the accessibility bus on: the toolkit's bridge talks to it while the run ends.
        launcher = "/usr/libexec/at-spi-bus-launcher"
        if os.access(launcher, os.X_OK):
            accessibility = subprocess.Popen([launcher, "--launch-immediately"], env=env, stdout=subprocess.DEVNULL,
                                             stderr=subprocess.DEVNULL)
            with_bridge = dict(env, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
            for sig in (signal.SIGTERM, signal.SIGHUP):
                what = "%s with the accessibility bus" % sig.name
                book = workbook(folder, "bridge%s" % sig.name)
                app = run.start(book, env=with_bridge)
                run.edit(os.path.splitext(os.path.basename(book))[0], "44")
                time.sleep(1)  # the moment
                app.send_signal(sig)
                run.ended(app, what)
                if xdesktop.cell_text(TOOL, book, "A1") != "44":
                    fail("%s: the workbook holds %r in A1, not the edit (no autosave)"
                         % (what, xdesktop.cell_text(TOOL, book, "A1")))
                print("session_end_e2e: ok: %s" % what)
            xdesktop.end_session([], None, None, [accessibility])
            accessibility = None

        for number, (what, how, pause) in enumerate(launch_cases(run, folder)):
            first_book = workbook(folder, "first%d" % number)
            other = workbook(folder, "other%d" % number)
            first = run.start(first_book)
            name = os.path.splitext(os.path.basename(first_book))[0]
            window = desk.window("^%s" % name, timeout=END)
            desk.focus(window)
            if how == "close":
                desk.xdo("key", "--clearmodifiers", "ctrl+w")
            else:
                first.send_signal(signal.SIGTERM)
            time.sleep(pause)  # the moment
            later = run.start(other)
            shown = os.path.splitext(os.path.basename(other))[0]
            opened = desk.window("^%s" % shown, timeout=END)
            # The file went to the first process (it had not begun to end) or the later launch opened it
            # itself; the other process ends.
            holder = int(desk.xdo("getwindowpid", opened))
            for process in (first, later):
                if process.pid != holder:
                    try:
                        process.wait(timeout=END)
                    except subprocess.TimeoutExpired:
                        fail("%s: the process that does not show the file still runs" % what)
            windows = desk.xdo("search", "--onlyvisible", "--name", "^%s" % shown, check=False).split()
            if len(windows) != 1:
                fail("%s: the file opened in %d windows" % (what, len(windows)))
            running = processes_of(env["DBUS_SESSION_BUS_ADDRESS"])
            if running != [holder]:
                fail("%s: the processes %r run, not only %d, which shows the file" % (what, running, holder))
            os.kill(holder, signal.SIGTERM)
            run.ended(later if later.pid == holder else first, what)
            print("session_end_e2e: ok: %s" % what)
        print("session_end_e2e: every run ended after its autosave, and every file launched at an end opened once")
        return 0
    finally:
        for pid in processes_of(env["DBUS_SESSION_BUS_ADDRESS"]):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        xdesktop.end_session([], server, scratch, [b for b in (accessibility, bus) if b])


if __name__ == "__main__":
    sys.exit(main())
