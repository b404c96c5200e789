#!/usr/bin/python3
"""Python Studio driven as a new user drives it, on a real X server (Xvfb) with keys sent by xdotool: open a
workbook, select A1:C20, open the studio with Ctrl+Alt+P, write a script that summarises the selection and
plots it, run it with Ctrl+Return, insert its table into the sheet, read it back, undo the insertion from the
studio's changes, save the workbook with its script, and open it again in a new window, where running the
script that came with the workbook first shows the consent sheet.

Usage: python_studio_e2e.py ZELKVEDUR_EXECUTABLE WORKBOOK. Exit status 77 (skipped) when Xvfb, xdotool,
xclip, or a Python with pandas and matplotlib is missing.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xdesktop  # noqa: E402
from analysis_e2e import palette  # noqa: E402
from window_keys_e2e import SKIP, Desktop, end_app, expect, fail, missing, start_xvfb, wait_for_window  # noqa: E402

SCRIPT = """import zelk
import matplotlib.pyplot as plt

df = zelk.selection().to_dataframe()
summary = df.groupby("Region", as_index=False)[["Units", "Revenue"]].sum()
zelk.show(summary, name="Totals by region")
fig, ax = plt.subplots(figsize=(5, 3))
ax.bar(summary["Region"], summary["Revenue"])
ax.set_title("Revenue by region")
print("rows:", len(df))
"""


def launch(d, exe, workbook, config):
    env = dict(d.env, QT_QPA_PLATFORM="xcb", XDG_CONFIG_HOME=config, XDG_DATA_HOME=config)
    log_path = os.path.join(config, "application.log")
    log = open(log_path, "a")
    app = xdesktop.launch([exe, "--size", "1280x900", "-ZELKOpen", workbook, "-ZELKPane", "none"], env=env,
                          stdout=log, errors=log)
    title = os.path.splitext(os.path.basename(workbook))[0]
    window = wait_for_window(d, app, title, log_path, 90)
    d.run("xdotool", "windowfocus", "--sync", window)
    time.sleep(1)
    return app


def window_named(d, name):
    return d.run("xdotool", "search", "--name", name).returncode == 0


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    if tool := missing("Xvfb", "xdotool", "xclip"):
        print("skipped: %s is not installed" % tool)
        return SKIP
    if subprocess.run(["/usr/bin/python3", "-c", "import pandas, matplotlib"], capture_output=True).returncode != 0:
        print("skipped: /usr/bin/python3 has no pandas and matplotlib")
        return SKIP
    server, display = start_xvfb()
    app = None
    folder = tempfile.mkdtemp(prefix="zelk-python-e2e-")
    config = os.path.join(folder, "config")
    os.makedirs(config)
    try:
        d = Desktop(display)
        app = launch(d, sys.argv[1], sys.argv[2], config)
        expect(d.read("A1"), "Region", "the workbook is open")

        d.go_to("A1:C20")
        d.keys("ctrl+alt+p")
        time.sleep(1.5)
        palette(d, "New Python Script")
        d.set_clipboard(SCRIPT)
        d.keys("ctrl+a", "ctrl+v")
        time.sleep(0.5)
        d.keys("ctrl+Return")
        # The run ends with the table and the plot; the table goes into the sheet at E1 as one step.
        time.sleep(8)
        palette(d, "Back to Sheet")
        d.go_to("E1")
        palette(d, "Insert Python Table into Sheet")
        palette(d, "Back to Sheet")
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and d.read("E1") != "Region":
            time.sleep(1)
        expect(d.read("E1"), "Region", "the table's header is in the sheet")
        expect(d.read("E2"), "East", "the first group is under it")
        units = d.read("F2").replace(",", "")
        if float(units) <= 0:
            fail("the summed units are not a positive number: %r" % units)
        print("ok: the summed units are written")

        palette(d, "Undo Python Changes")
        palette(d, "Back to Sheet")
        expect(d.read("E1"), "", "the studio's undo takes the table back")
        expect(d.read("A1"), "Region", "the data stays")

        # Save the workbook with its script, then open it in a new window of a new launch.
        saved = os.path.join(folder, "with-script.zelksheet")
        d.keys("ctrl+shift+s")
        time.sleep(1.5)
        d.keys("ctrl+a")
        d.type(saved)
        d.keys("Return")
        d.wait(lambda: os.path.exists(saved), "the saved workbook", 20)
        print("ok: the workbook is saved with its script")
        end_app(app)
        app = launch(d, sys.argv[1], saved, config)
        d.keys("ctrl+alt+p")
        time.sleep(1.5)
        d.keys("ctrl+Return")
        d.wait(lambda: window_named(d, "Run this Python script?"), "the consent sheet", 20)
        print("ok: a script that came with the workbook shows the consent sheet before it runs")
        return 0
    finally:
        end_app(app)
        server.terminate()
        server.wait(timeout=5)
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
