#!/usr/bin/python3
"""Two windows of the built application on one workbook, as a user gets them without a session bus (each
program runs on its own): both are opened before either saves, a question is asked in the sidebar of each
in turn (Ask Zelk AI…, Ctrl+Return) and answered by the local model installed in DATA_HOME; the
conversation saved with the workbook then holds both questions, each once.

Usage: ai_two_windows_e2e.py ZELKVEDUR ZELK_SHEET DATA_HOME. Exit status 77 (skipped) when Xvfb or xdotool
is missing.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ai_sidebar_e2e import saved_answers  # noqa: E402
import xdesktop  # noqa: E402
from xdesktop import private_folders  # noqa: E402
from window_keys_e2e import SKIP, Desktop, end_app, fail, missing, start_xvfb  # noqa: E402


def saved(data_home, role):
    """The entries of one role of every conversation saved under the data folder."""
    return saved_answers(data_home, role)


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    absent = missing("Xvfb", "xdotool")
    if absent:
        print("skipped: %s is not installed" % absent)
        return SKIP
    app_path, tool, data_home = sys.argv[1:4]
    scratch = tempfile.mkdtemp(prefix="zelk-ai-two-windows-e2e-")
    csv = os.path.join(scratch, "book.csv")
    with open(csv, "w", encoding="utf-8") as f:
        f.write("n,square\n1,\n2,\n3,\n4,\n")
    package = os.path.join(scratch, "book.zelksheet")
    subprocess.run([tool, "convert", csv, package], check=True, capture_output=True)

    server, display = start_xvfb()
    apps = []
    try:
        d = Desktop(display)
        env = dict(d.env, QT_QPA_PLATFORM="xcb", XDG_DATA_HOME=data_home)
        private_folders(scratch, env, keep=("XDG_DATA_HOME",))

        def window_of(app):
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline:
                if app.poll() is not None:
                    fail("a window's program ended with status %d" % app.returncode)
                found = d.run("xdotool", "search", "--onlyvisible", "--pid", str(app.pid), "--name", "^book").stdout.split()
                if found:
                    return found[-1].decode()
                time.sleep(0.2)
            fail("the window of program %d did not show" % app.pid)

        def ask(app, question, answers):
            window = window_of(app)
            d.run("xdotool", "windowactivate", "--sync", window)
            d.run("xdotool", "windowfocus", "--sync", window)
            time.sleep(0.8)
            d.keys("ctrl+l")  # Ask Zelk AI…: the sidebar shows with the composer focused
            time.sleep(1.5)
            d.type(question)
            d.keys("ctrl+Return")
            deadline = time.monotonic() + 240
            while len(saved(data_home, "assistant")) < answers:
                if time.monotonic() > deadline:
                    fail("the answer to %r was not saved" % question)
                time.sleep(0.5)

        for _ in range(2):
            apps.append(xdesktop.launch([app_path, "--size", "1100x800", package], env=env, stdout=subprocess.DEVNULL, errors=None))
            window_of(apps[-1])
        time.sleep(2)
        if any(a.poll() is not None for a in apps):
            fail("both windows should run without a session bus")
        print("ok: two programs show the workbook")
        ask(apps[0], "First question from window one", 1)
        ask(apps[1], "Second question from window two", 2)
        questions = sorted(e.get("text") for e in saved(data_home, "user"))
        if questions != ["First question from window one", "Second question from window two"]:
            fail("the saved conversation holds the questions %s" % questions)
        print("ok: the conversation saved with the workbook keeps the questions of both windows")
        return 0
    finally:
        for app in apps:
            end_app(app)
        server.terminate()
        server.wait(timeout=5)
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
