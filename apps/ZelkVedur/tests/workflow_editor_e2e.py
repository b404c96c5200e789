#!/usr/bin/python3
"""The compact workflow editor driven as a user drives it, on an X server of its own (Xvfb) with xdotool: a
workbook window of 1280 by 860 pixels opens Tools > Automation (Ctrl+Alt+U), whose Workflows section is then
too narrow for the library list, so the workflows are switched from the menu in front of the name. The
user's library holds two workflows: "Broken totals", whose Set cell step names no cell, and "Good totals".
Switching to each shows its error count (in the danger colour on the Validate button) or none; from the
Run tab, Validate brings back the Editor tab with the broken card marked, the notice of the problems and the
count on the button. With ZELK_E2E_SHOTS set to a folder, the validated window is saved there.

What the window shows is read from the screen's pixels: the danger colour where the count, the notice and
the marked card are drawn. The points are those of that window at the pinned fonts.

Usage: workflow_editor_e2e.py ZELKVEDUR ZELK_SHEET. Exit status 77 (skipped) when Xvfb, xdotool or Pillow
is missing.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xdesktop  # noqa: E402
from audit_e2e import workbook_from_csv  # noqa: E402

SKIP = 77
DANGER = (0xC6, 0x26, 0x33)

# Points of the window (1280 x 860, pinned fonts): the workflow menu's button, the Run tab, the Validate
# button, and the boxes of the top bar's right end, of the notice bar's text under it and of the flow canvas
# below the notice.
MENU_BUTTON = (253, 228)
RUN_TAB = (668, 228)
VALIDATE = (875, 228)
VALIDATE_BOX = (820, 210, 925, 242)
NOTICE_BOX = (232, 252, 715, 282)
CANVAS_BOX = (230, 295, 715, 800)


def fail(message):
    print("FAIL: workflow editor under Xvfb: " + message, file=sys.stderr)
    sys.exit(1)


def write_library(data_home):
    """The user's library: one workflow whose step names no cell, one that is valid."""
    folder = os.path.join(data_home, "zelk-vedur", "Workflows")
    os.makedirs(folder, exist_ok=True)
    for name, cell in (("Broken totals", "not a cell"), ("Good totals", "B2")):
        wid = str(uuid.uuid4()).upper()
        doc = {"id": wid, "name": name, "summary": "", "parameters": [], "onError": "stop", "schemaVersion": 1,
               "steps": [{"id": str(uuid.uuid4()).upper(), "kind": "setCell", "settings": {"cell": cell, "input": "x"}}]}
        with open(os.path.join(folder, wid + ".zelkflow"), "w", encoding="utf-8") as f:
            json.dump(doc, f)


class Screen:
    def __init__(self, env, window):
        self.env = env
        self.window = window

    def grab(self):
        from PIL import ImageGrab
        return ImageGrab.grab(xdisplay=self.env["DISPLAY"])

    def danger(self, box, image=None):
        """How many pixels of the box (window points; the window stands at the screen's corner) are drawn in
        the danger colour, anti-aliased edges included."""
        image = image or self.grab()
        n = 0
        for x in range(box[0], box[2]):
            for y in range(box[1], box[3]):
                r, g, b = image.getpixel((x, y))[:3]
                if abs(r - DANGER[0]) < 40 and abs(g - DANGER[1]) < 40 and abs(b - DANGER[2]) < 40:
                    n += 1
        return n


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    for tool in ("Xvfb", "xdotool"):
        if not shutil.which(tool):
            print("skipped: %s is not installed" % tool)
            return SKIP
    try:
        from PIL import ImageGrab  # noqa: F401
    except ImportError:
        print("skipped: Pillow is not installed")
        return SKIP
    app_path, tool = sys.argv[1], sys.argv[2]
    scratch = tempfile.mkdtemp(prefix="zelk-workflow-editor-e2e-")
    env = dict(os.environ, QT_QPA_PLATFORM="xcb")
    for var, sub in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_STATE_HOME", "state"),
                     ("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache")):
        os.makedirs(os.path.join(scratch, sub), exist_ok=True)
        env[var] = os.path.join(scratch, sub)
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    write_library(env["XDG_DATA_HOME"])
    package = workbook_from_csv(tool, scratch, "Item,Amount\nA,10\n")

    server = xdesktop.start_x(env, fail, first=400)
    d = xdesktop.Desktop(env, fail)
    app = None
    try:
        app = xdesktop.launch([app_path, package], env=env, stdout=subprocess.DEVNULL, errors=None)
        window = d.window("^book")
        time.sleep(1.5)
        d.xdo("windowsize", window, "1280", "860")
        d.xdo("windowmove", window, "0", "0")
        time.sleep(1.0)
        d.focus(window)
        d.keys("ctrl+alt+u")
        time.sleep(2.5)
        screen = Screen(env, window)

        def click(point):
            d.xdo("mousemove", "--window", window, str(point[0]), str(point[1]))
            d.xdo("click", "1")
            time.sleep(0.8)

        def pick(downs):
            """The workflow menu from its button; the item `downs` steps down its list (the library's
            workflows come first, by name)."""
            click(MENU_BUTTON)
            d.keys(*(["Down"] * downs), "Return")
            time.sleep(1.0)

        # The library's first workflow is shown, and it has an error: the count on the Validate button.
        if screen.danger(VALIDATE_BOX) == 0:
            fail("the broken workflow shows no error count")
        pick(2)
        if screen.danger(VALIDATE_BOX) != 0:
            fail("after switching to the good workflow the count stays")
        print("ok: the compact menu switched to the good workflow, which counts no error")
        pick(1)
        if screen.danger(VALIDATE_BOX) == 0:
            fail("after switching back the broken workflow shows no error count")
        print("ok: the compact menu switched back to the broken workflow")

        # From the Run tab, Validate goes back to the editor: the card marked, the notice, the count.
        click(RUN_TAB)
        run_tab = screen.grab()
        if screen.danger(CANVAS_BOX, run_tab) != 0:
            fail("the Run tab shows the editor's marked card")
        click(VALIDATE)
        shown = screen.grab()
        if os.environ.get("ZELK_E2E_SHOTS"):
            shown.crop((0, 0, 1280, 860)).save(os.path.join(os.environ["ZELK_E2E_SHOTS"], "workflow-validated.png"))
        if screen.danger(CANVAS_BOX, shown) == 0:
            fail("Validate did not bring back the editor with the marked card")
        if screen.danger(NOTICE_BOX, shown) == 0:
            fail("Validate shows no notice of the problems")
        if screen.danger(VALIDATE_BOX, shown) == 0:
            fail("Validate shows no error count")
        print("ok: Validate shows the editor with the marked card, the notice and the count")
        return 0
    finally:
        xdesktop.end_session([app], server, scratch)


if __name__ == "__main__":
    sys.exit(main())
