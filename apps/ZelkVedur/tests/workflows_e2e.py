#!/usr/bin/python3
"""The workflow editor driven as a user drives it, on an X server of its own (Xvfb) with keys sent by
xdotool: a workbook is opened, the command palette makes a new workflow (which opens the automation
studio's Workflows section), the add-step menu adds a Set cell step, the inspector's fields are filled
from the keyboard, Ctrl+R runs the workflow on the open workbook, and Ctrl+S saves it. The saved
workbook then holds the cell the run wrote and the workflow as it was built, and opening and saving it
again leaves the workflow unchanged.

Usage: workflows_e2e.py ZELKVEDUR ZELK_SHEET. Exit status 77 (skipped) when Xvfb or xdotool is missing.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile
import xdesktop  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from audit_e2e import Desktop, fail, private_env, start_xvfb, stop, workbook_from_csv  # noqa: E402

SKIP = 77


def workflows(package):
    """The workflows stored in a saved workbook file: name and steps of each."""
    found = []
    with zipfile.ZipFile(package) as z:
        record = json.loads(z.read("workbook.json").decode("utf-8"))
        for a in record.get("attachments", []):
            if a.get("name", "").startswith("workflows/"):
                found.append(json.loads(z.read(a["path"]).decode("utf-8")))
    return found


def cell(tool, package, ref):
    result = subprocess.run([tool, "eval", package, ref], capture_output=True, timeout=30)
    return result.stdout.decode().strip()


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    for tool in ("Xvfb", "xdotool"):
        if not shutil.which(tool):
            print("skipped: %s is not installed" % tool)
            return SKIP
    app_path, tool = sys.argv[1], sys.argv[2]
    scratch = tempfile.mkdtemp(prefix="zelk-workflows-e2e-")
    package = workbook_from_csv(tool, scratch, "Item,Amount\nA,10\n")

    server, display = start_xvfb()
    env = private_env(scratch, display)
    d = Desktop(env)
    app = None
    try:
        app = xdesktop.launch([app_path, package], env=env, stdout=subprocess.DEVNULL, errors=None)
        d.window("^book")
        time.sleep(1.0)

        # The palette's New Workflow makes an empty workflow in the workbook and shows the editor.
        d.keys("ctrl+k")
        d.type("New Workflow")
        time.sleep(0.5)
        d.keys("Return")
        time.sleep(2.0)

        # The add-step menu from the keyboard (Insert on the canvas): Set cell is the ninth kind (after four inputs and four data
        # steps). The new step's first field (the sheet) takes the focus; Tab goes past its "Insert a
        # parameter" menu to the cell, then past the cell's menu and "Use selection" to the value.
        d.keys("Insert")
        time.sleep(0.8)
        d.keys(*(["Down"] * 9), "Return")
        time.sleep(1.0)
        d.keys("Tab", "Tab")
        d.type("C3")
        d.keys("Tab", "Tab", "Tab")
        d.type("made by a workflow")
        d.keys("Return")
        time.sleep(1.0)

        # Run on the open workbook (a new workflow is approved, so no question comes), then save.
        d.keys("ctrl+r")
        time.sleep(3.0)
        d.keys("ctrl+s")
        d.wait(lambda: workflows(package) and cell(tool, package, "C3") == "made by a workflow", "the saved run", 30)
        saved = workflows(package)
        if len(saved) != 1:
            fail("expected one stored workflow, found %d" % len(saved))
        steps = saved[0]["steps"]
        if len(steps) != 1 or steps[0]["kind"] != "setCell" or steps[0]["settings"].get("cell") != "C3":
            fail("the stored workflow is not the one built: %r" % steps)
        print("ok: the run wrote C3 and the workbook keeps the workflow", repr(saved[0]["name"]))

        # The saved file opens with the same workflow, unchanged.
        d.keys("ctrl+q")
        app.wait(timeout=20)
        app = xdesktop.launch([app_path, package], env=env, stdout=subprocess.DEVNULL, errors=None)
        d.window("^book")
        time.sleep(1.5)
        d.keys("ctrl+s")
        time.sleep(1.0)
        if workflows(package) != saved:
            fail("the workflow changed when the workbook was opened again")
        print("ok: reopened, the workflow is unchanged")
        return 0
    finally:
        stop(app, server)


if __name__ == "__main__":
    sys.exit(main())
