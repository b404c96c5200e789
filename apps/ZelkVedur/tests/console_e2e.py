#!/usr/bin/python3
"""The automation console and command scripts driven as a user drives them, on an X server of its own
(Xvfb) with keys sent by xdotool: a workbook is opened, the command palette's Automation Console opens the
studio's Console with the focus in its command line, a command is typed with Tab completing its id and run
with Return, and the saved workbook holds the two cells it wrote. Then the palette's Command Scripts shows
the Scripts section on the first example, Ctrl+Return asks for its parameter in the prompt sheet, Return
runs it: the script makes a new workbook window named as the prompt said, and its run is recorded as a
success in the store's run history.

Usage: console_e2e.py ZELKVEDUR ZELK_SHEET. Exit status 77 (skipped) when Xvfb or xdotool is missing.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import xdesktop  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from audit_e2e import Desktop, fail, private_env, start_xvfb, stop, workbook_from_csv  # noqa: E402
from window_keys_e2e import missing  # noqa: E402
from workflows_e2e import cell  # noqa: E402

SKIP = 77


def runs(scratch):
    path = os.path.join(scratch, "data", "zelk-vedur", "Automation", "Scripts", "runs.json")
    try:
        with open(path, encoding="utf-8") as f:
            record = json.load(f)
    except (OSError, ValueError):
        return []
    return record.get("runs", record) if isinstance(record, dict) else record


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    if missing_tool := missing("Xvfb", "xdotool"):
        print("skipped: %s is not installed" % missing_tool)
        return SKIP
    app_path, tool = sys.argv[1], sys.argv[2]
    scratch = tempfile.mkdtemp(prefix="zelk-console-e2e-")
    package = workbook_from_csv(tool, scratch, "x\n")

    server, display = start_xvfb()
    env = private_env(scratch, display)
    d = Desktop(env)
    app = None
    try:
        app = xdesktop.launch([app_path, package], env=env, stdout=subprocess.DEVNULL, errors=None)
        d.window("^book")
        time.sleep(1.0)

        # The palette opens the Console; showing it puts the focus into the command line.
        d.keys("ctrl+k")
        d.type("Automation Console")
        time.sleep(0.5)
        d.keys("Return")
        time.sleep(2.0)
        d.type("range.wri")
        time.sleep(0.5)
        d.keys("Tab")
        d.type("range=A1 values=[[1,2]]")
        d.keys("Return")
        time.sleep(2.0)
        d.keys("ctrl+s")
        d.wait(lambda: cell(tool, package, "B1") == "2", "the cells the console wrote", 30)
        if cell(tool, package, "A1") != "1":
            fail("A1 is %r, not 1" % cell(tool, package, "A1"))
        print("ok: the console line wrote A1:B1 of the open workbook")

        # The first example asks for the new workbook's name; Return in the sheet runs it.
        d.keys("ctrl+k")
        d.type("Command Scripts")
        time.sleep(0.5)
        d.keys("Return")
        time.sleep(2.0)
        d.keys("ctrl+Return")
        time.sleep(1.5)

        d.keys("ctrl+a")
        d.type("Console plan")
        d.keys("Return")

        d.wait(lambda: d.run("xdotool", "search", "--onlyvisible", "--name", "^Console plan").stdout.split(),
               "the workbook the script made", 30)
        recorded = d.wait(lambda: runs(scratch), "the recorded run", 30)
        if recorded[0].get("outcome") != "succeeded" or recorded[0].get("parameters", {}).get("name") != "Console plan":
            fail("the run was recorded as %r" % recorded[0])
        print("ok: the example script ran through its prompt:", recorded[0].get("message"))
        return 0
    finally:
        stop(app, server)
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
