#!/usr/bin/python3
"""One application per user whatever options its launches carry, driven on an X server of its own (Xvfb)
and a session bus of the run's own (dbus-daemon).

For each case a first `ZelkVedur` opens a workbook and a second `ZelkVedur FILE` starts from another folder:
it ends with status 0, its file opens in a window of the first process and no second process stays. An
option that only applies when the application starts (-ZELKModelHub) is named on the second launch's
terminal; one the first launch had does not stop it from answering later launches.

usage: one_instance_options_e2e.py ZELKVEDUR. Exit status 77 (skipped) when Xvfb, xdotool or dbus-daemon is
missing."""

import os
import shutil
import subprocess
import sys
import tempfile

import xdesktop


APP = sys.argv[1]
HUB = ["-ZELKModelHub", "https://hub.example.org"]
LEFT_OUT = "-ZELKModelHub applies only to a Zelk Vedur that starts with it"

# (what the case shows, the first launch's options, the second launch's options, whether the second's
# terminal names the option it left out)
CASES = [
    ("the second launch chooses a model hub", [], HUB, True),
    ("the first launch chose a model hub", HUB, [], False),
    ("both launches choose one", HUB, HUB + ["-ZELKSelect", "B2"], True),
]


def fail(message):
    print("one_instance_options_e2e: " + message, file=sys.stderr)
    sys.exit(1)


def skip(message):
    print("one_instance_options_e2e: skipped: " + message)
    sys.exit(77)


def processes_of(program, bus):
    """The ids of the running processes of the program on the session bus `bus`."""
    real = os.path.realpath(program)
    found = []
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


def run_case(number, case, scratch, env, desk):
    what, first_options, second_options, told = case
    folder = os.path.join(scratch, "case%d" % number)
    os.makedirs(os.path.join(folder, "elsewhere"))
    book = os.path.join(folder, "first%d.zelksheet" % number)
    other = os.path.join(folder, "elsewhere", "second%d.zelksheet" % number)
    for path in (book, other):
        shutil.copy(os.path.join(scratch, "book.zelksheet"), path)
    bus = env["DBUS_SESSION_BUS_ADDRESS"]
    first = xdesktop.launch([APP] + first_options + [book], cwd=folder, env=env, stdout=subprocess.DEVNULL, errors=None)
    try:
        desk.window("^first%d" % number, timeout=40)
        try:
            second = subprocess.run([APP] + second_options + [os.path.basename(other)], cwd=os.path.dirname(other),
                                    env=env, capture_output=True, text=True, timeout=60)
        except subprocess.TimeoutExpired:
            fail("%s: the second launch did not end: it stayed a process of its own" % what)
        if second.returncode != 0:
            fail("%s: the second launch ended with status %d: %s" % (what, second.returncode, second.stderr.strip()))
        if "did not take the files" in second.stderr or "system automation stays off" in second.stderr:
            fail("%s: the second launch ran on its own: %s" % (what, second.stderr.strip()))
        if (LEFT_OUT in second.stderr) != told:
            fail("%s: the second launch's terminal said %r" % (what, second.stderr.strip()))
        handed = desk.window("^second%d" % number, timeout=40)
        owner = desk.xdo("getwindowpid", handed, check=False)
        if owner != str(first.pid):
            fail("%s: the file opened in process %s, not in the running one (%d)" % (what, owner, first.pid))
        if processes_of(APP, bus) != [first.pid]:
            fail("%s: more than one process runs: %r" % (what, processes_of(APP, bus)))
        desk.focus(handed)
        desk.keys("ctrl+q")
        try:
            first.wait(timeout=20)
        except subprocess.TimeoutExpired:
            fail("%s: Quit did not end the application" % what)
    finally:
        if first.poll() is None:
            first.kill()
            first.wait()


def main():
    for tool in ("Xvfb", "xdotool", "dbus-daemon"):
        if not shutil.which(tool):
            skip("%s is not installed (scripts/setup)" % tool)
    scratch = os.path.realpath(tempfile.mkdtemp(prefix="zelk-one-instance-options-"))
    env = dict(os.environ)
    xdesktop.private_user(scratch, env)
    bus = xdesktop.start_session_bus(env, fail)
    csv = os.path.join(scratch, "book.csv")
    with open(csv, "w", encoding="utf-8") as f:
        f.write("n,square\n1,1\n2,4\n")
    # A native document, which closes without asking.
    subprocess.run([os.path.join(os.path.dirname(APP), "zelk-sheet"), "convert", csv, os.path.join(scratch, "book.zelksheet")],
                   check=True, capture_output=True)
    server = xdesktop.start_x(env, fail)
    try:
        desk = xdesktop.Desktop(env, fail)
        for number, case in enumerate(CASES):
            run_case(number, case, scratch, env, desk)
        print("one_instance_options_e2e: %d cases: each second launch opened its file in the running process" % len(CASES))
    finally:
        server.terminate()
        server.wait()
        bus.terminate()
        bus.wait()
        shutil.rmtree(scratch, ignore_errors=True)


main()
