#!/usr/bin/python3
"""The AI sidebar driven as a user drives it, through the built application on an X server of its own
(Xvfb) with keys sent by xdotool: a small workbook is opened, Ask Zelk AI… (Ctrl+L) shows the sidebar with
the composer focused, a question is typed and sent with Ctrl+Return, and the local model (the tiny test
model installed in DATA_HOME and chosen as the default) answers through the model helper, which the
application starts as a child process. The answer is read back from the conversation the window saves
with its workbook, and the workbook is unchanged.

With --csv the CSV file itself is opened (the conversation is then kept by that file) and the question is
asked on a selection of 120 cells with text; with --run the
question is expected to start an agent run, which must finish and leave its report in the conversation;
with --too-small it starts an agent run whose opening the model's window cannot hold, which must end as
failed, its report in the conversation, and leave the workbook as it was.

Usage: ai_sidebar_e2e.py ZELKVEDUR ZELK_SHEET DATA_HOME [--csv] [--run | --too-small]. Exit status 77 (skipped) when
Xvfb, xdotool or xclip is missing.
"""

import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xdesktop  # noqa: E402
from xdesktop import private_folders  # noqa: E402
from window_keys_e2e import SKIP, Desktop, end_app, expect, fail, missing, start_xvfb  # noqa: E402


def saved_answers(data_home, role="assistant"):
    """The entries of one role of every conversation saved under the data folder."""
    answers = []
    for path in glob.glob(os.path.join(data_home, "zelk-vedur", "AI", "Conversations", "*.json")):
        try:
            with open(path, encoding="utf-8") as f:
                document = json.load(f)
        except (OSError, ValueError):
            continue  # being written
        entries = document.get("entries", []) if isinstance(document, dict) else document
        answers += [e for e in entries if isinstance(e, dict) and e.get("role") == role]
    return answers


def main():
    if len(sys.argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    absent = missing("Xvfb", "xdotool", "xclip")
    if absent:
        print("skipped: %s is not installed" % absent)
        return SKIP
    app_path, tool, data_home = sys.argv[1:4]
    open_csv, expect_run, too_small = "--csv" in sys.argv[4:], "--run" in sys.argv[4:], "--too-small" in sys.argv[4:]
    scratch = tempfile.mkdtemp(prefix="zelk-ai-sidebar-e2e-")
    csv = os.path.join(scratch, "book.csv")
    with open(csv, "w", encoding="utf-8") as f:
        if open_csv:
            # A selection of 120 cells with text, more than a 2,048-token model holds beside its answer at
            # a token a character: the question must still fit.
            f.write("n,square,note\n")
            f.write("".join("%d,,Invoice %d of the north office for the spring quarter paid in full by bank transfer on its due date\n" % (i, 1000 + i) for i in range(1, 41)))
        else:
            f.write("n,square\n1,\n2,\n3,\n4,\n")
    package = os.path.join(scratch, "book.zelksheet")
    subprocess.run([tool, "convert", csv, package], check=True, capture_output=True)
    if open_csv:
        package = csv

    server, display = start_xvfb()
    app = None
    try:
        d = Desktop(display)
        env = dict(d.env, QT_QPA_PLATFORM="xcb", XDG_DATA_HOME=data_home)
        private_folders(scratch, env, keep=("XDG_DATA_HOME",))
        app = xdesktop.launch([app_path, "--size", "1280x900", package], env=env, stdout=subprocess.DEVNULL, errors=None)
        found = d.wait(lambda: d.run("xdotool", "search", "--onlyvisible", "--name", "^book").stdout.split(),
                       "the window", 60)
        window = found[-1].decode()
        d.run("xdotool", "windowactivate", "--sync", window)
        d.run("xdotool", "windowfocus", "--sync", window)
        time.sleep(0.5)
        expect(d.read("A3"), "2", "the workbook is open")

        d.go_to("A1:C41" if open_csv else "A2:A5")
        d.keys("ctrl+l")  # Ask Zelk AI…: the sidebar shows with the composer focused
        time.sleep(1.5)
        d.type("What does SUM do?")
        d.keys("ctrl+Return")
        if not too_small:
            # (A request that cannot fit the model's window is refused before the model is loaded.)
            d.wait(lambda: subprocess.run(["pgrep", "-P", str(app.pid), "zelk-mlx-runne"], capture_output=True).returncode == 0,
                   "the model helper to start", 60)
            print("ok: the local model's helper was started to answer")
        if expect_run:
            reports = d.wait(lambda: saved_answers(data_home, "report"), "the agent run's report to be saved", 120)
            status = reports[-1].get("status") or ""
            if status != "completed":
                said = [e.get("text") for e in saved_answers(data_home, "assistant")]
                fail("the agent run did not finish: %s (%s; %s)" % (status, reports[-1].get("text"), said))
            print("ok: the agent run on the local model finished (%s)" % status)
        elif too_small:
            reports = d.wait(lambda: saved_answers(data_home, "report"), "the agent run's report to be saved", 120)
            status = reports[-1].get("status") or ""
            if status != "failed":
                fail("the agent run on the small model ended %r, not failed (%s)" % (status, reports[-1].get("text")))
            print("ok: the agent run on the small local model ended failed, its opening too large for the window")
        else:
            # A tiny test model may talk until the answer's cap (1,024 tokens, a minute and more on a busy
            # machine) before the answer is complete and saved.
            answers = d.wait(lambda: saved_answers(data_home), "the answer to be saved with the conversation", 180)
            if not answers[-1].get("text"):
                fail("the saved answer has no text: %s" % answers[-1])
            print("ok: the local model answered, and the conversation was saved with the workbook")
        if app.poll() is not None:
            fail("the application ended while the local model answered")
        d.keys("Escape")
        time.sleep(0.3)
        d.run("xdotool", "windowfocus", "--sync", window)
        expect(d.read("B2"), "", "the workbook is unchanged")

        d.keys("ctrl+q")
        time.sleep(0.5)
        d.keys("alt+d")  # "Don't Save", should the window ask
        try:
            app.wait(timeout=10)
        except subprocess.TimeoutExpired:
            if not open_csv:
                fail("the application did not quit")
            # Quitting a window on a CSV file asks more than "Don't Save" answers; that question is not
            # this script's subject, so the application is ended.
            print("note: the window on the CSV file did not quit with Ctrl+Q and Don't Save")
            end_app(app)
        app = None
        return 0
    finally:
        end_app(app)
        server.terminate()
        server.wait(timeout=5)
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
