#!/usr/bin/python3
"""One application per user, and one conversation per workbook file, driven as a user drives them on an X
server of its own (Xvfb) with xdotool and a session bus of the run's own (dbus-daemon).

A workbook is opened from a terminal by a relative path; its AI sidebar (Ctrl+L) finds the conversation an
earlier version kept under that relative path. The window closes and the same workbook is opened through
File > Open by a path through a link to its folder: the sidebar finds the one conversation, with the half
an earlier version kept under that path merged in, in order, and no file under the old names is left.

Then a second `ZelkVedur FILE` from another folder hands its file to the running process and ends with
status 0: the file opens in a window of the first process, and no second process stays. `ZelkVedur --help`
still prints the usage in its own process.

usage: one_instance_e2e.py ZELKVEDUR. Exit status 77 (skipped) when Xvfb, xdotool or dbus-daemon is missing."""

import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import xdesktop


APP = sys.argv[1]


DISPLAY_ENV = {}


def fail(message):
    print("one_instance_e2e: " + message, file=sys.stderr)
    if DISPLAY_ENV:
        # The windows on screen, to tell a dialog that came up from a window that did not.
        ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."], env=DISPLAY_ENV, capture_output=True,
                             text=True).stdout.split()
        names = [subprocess.run(["xdotool", "getwindowname", i], env=DISPLAY_ENV, capture_output=True, text=True).stdout.strip()
                 for i in ids]
        print("one_instance_e2e: windows shown: %r" % names, file=sys.stderr)
    sys.exit(1)


def skip(message):
    print("one_instance_e2e: skipped: " + message)
    sys.exit(77)


def wait_until(test, what, timeout=20):
    deadline = time.time() + xdesktop.patience(timeout)
    while time.time() < deadline:
        answer = test()
        if answer:
            return answer
        time.sleep(0.2)
    fail(what)


def key(text):
    return hashlib.sha256(text.encode("utf-8")).hexdigest()


def conversation(folder, text):
    """The entries' texts of the conversation kept under the key of `text`, or None."""
    try:
        with open(os.path.join(folder, key(text) + ".json"), encoding="utf-8") as f:
            return [e["text"] for e in json.load(f)["entries"]]
    except (OSError, ValueError, KeyError):
        return None


def seed(folder, text, entry, date, number):
    os.makedirs(folder, mode=0o700, exist_ok=True)
    document = {"version": 1, "workbookName": "book", "updatedAt": date,
                "entries": [{"id": "6F9619FF-8B86-D011-B42D-00C04FC964F%d" % number, "role": "user",
                             "text": entry, "date": date}]}
    with open(os.path.join(folder, key(text) + ".json"), "w", encoding="utf-8") as f:
        json.dump(document, f)


def processes_of(program, bus):
    """The ids of the running processes of the program on the session bus `bus`: other tests running at the
    same time start the same program on buses of their own."""
    real = os.path.realpath(program)
    bus = bus.encode()
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            if os.path.realpath("/proc/%s/exe" % pid) != real:
                continue
            with open("/proc/%s/environ" % pid, "rb") as f:
                environment = f.read().split(b"\0")
            if b"DBUS_SESSION_BUS_ADDRESS=" + bus in environment:
                found.append(int(pid))
        except OSError:
            continue
    return found


def main():
    for tool in ("Xvfb", "xdotool", "dbus-daemon"):
        if not shutil.which(tool):
            skip("%s is not installed (scripts/setup)" % tool)
    scratch = os.path.realpath(tempfile.mkdtemp(prefix="zelk-one-instance-e2e-"))
    env = dict(os.environ)
    xdesktop.private_user(scratch, env)
    bus = xdesktop.start_session_bus(env, fail)

    os.makedirs(os.path.join(scratch, "files"))
    csv = os.path.join(scratch, "files", "book.csv")
    with open(csv, "w", encoding="utf-8") as f:
        f.write("n,square\n1,1\n2,4\n")
    # A native document, which closes without asking (an imported copy asks whether to save it).
    book = os.path.join(scratch, "files", "book.zelksheet")
    subprocess.run([os.path.join(os.path.dirname(APP), "zelk-sheet"), "convert", csv, book], check=True, capture_output=True)
    os.symlink(os.path.join(scratch, "files"), os.path.join(scratch, "linked"))
    linked = os.path.join(scratch, "linked", "book.zelksheet")
    talks = os.path.join(env["XDG_DATA_HOME"], "zelk-vedur", "AI", "Conversations")
    # Two halves of one conversation, as an earlier version kept them: one under the path typed in a
    # terminal, one under the path the open dialog gave.
    seed(talks, "files/book.zelksheet", "Asked from the terminal", "2026-01-05T10:00:00Z", 1)
    seed(talks, linked, "Asked after File > Open", "2026-01-05T10:05:00Z", 2)

    server = xdesktop.start_x(env, fail)
    DISPLAY_ENV.update(env)
    first = None
    try:
        desk = xdesktop.Desktop(env, fail)
        first = xdesktop.launch([APP, "files/book.zelksheet"], cwd=scratch, env=env, stdout=subprocess.DEVNULL)
        window = desk.window("^book")
        desk.focus(window)
        desk.keys("ctrl+l")
        wait_until(lambda: conversation(talks, book) == ["Asked from the terminal"],
                   "the sidebar did not find the conversation kept under the relative path: %r"
                   % sorted(os.listdir(talks)))
        if conversation(talks, "files/book.zelksheet") is not None:
            fail("the conversation stayed under the relative path too")

        # A new window keeps the application running while the workbook's window closes.
        untitled = desk.close_keeping_the_application("^book")

        # File > Open, through the link to the folder.
        desk.focus(untitled)
        desk.keys("ctrl+o")
        desk.file_dialog("^Open$", linked)
        reopened = desk.window("^book")
        desk.focus(reopened)
        desk.keys("ctrl+l")
        wait_until(lambda: conversation(talks, book) == ["Asked from the terminal", "Asked after File > Open"],
                   "File > Open did not find the one conversation: %r" % conversation(talks, book))
        if conversation(talks, linked) is not None:
            fail("the half kept under the linked path stayed beside the merged conversation")
        # Beside each conversation lies the lock its saves take.
        kept = sorted(name for name in os.listdir(talks) if not name.endswith(".lock"))
        if kept != [key(book) + ".json"]:
            fail("the conversations folder holds %r" % sorted(os.listdir(talks)))

        # A second launch from another folder, as a file manager starts it.
        shutil.copy(book, os.path.join(scratch, "home", "other.zelksheet"))
        second = subprocess.run([APP, "other.zelksheet"], cwd=os.path.join(scratch, "home"), env=env, capture_output=True,
                                text=True, timeout=60)
        if second.returncode != 0:
            fail("the second launch ended with status %d: %s" % (second.returncode, second.stderr.strip()))
        handed = desk.window("^other")
        owner = desk.xdo("getwindowpid", handed, check=False)
        if owner != str(first.pid):
            fail("the file of the second launch opened in process %s, not in the running one (%d)" % (owner, first.pid))
        if processes_of(APP, env["DBUS_SESSION_BUS_ADDRESS"]) != [first.pid]:
            fail("more than one process runs: %r" % processes_of(APP, env["DBUS_SESSION_BUS_ADDRESS"]))
        if first.poll() is not None:
            fail("the running application ended")

        # Options that open nothing still work in the process that was asked.
        usage = subprocess.run([APP, "--help"], env=env, capture_output=True, text=True, timeout=30)
        if usage.returncode != 0 or "Usage: ZelkVedur" not in usage.stdout:
            fail("--help beside a running application printed %r (status %d)" % (usage.stdout[:80], usage.returncode))

        desk.focus(handed)
        desk.keys("ctrl+q")
        try:
            first.wait(timeout=15)
        except subprocess.TimeoutExpired:
            fail("Quit did not end the application")
        print("one_instance_e2e: one conversation for a relative, an absolute and a linked path; a second launch "
              "opened its file in the running process and ended")
    finally:
        if first and first.poll() is None:
            first.kill()
        server.terminate()
        server.wait()
        bus.terminate()
        bus.wait()
        shutil.rmtree(scratch, ignore_errors=True)


main()
