#!/usr/bin/python3
"""The Statistics Studio's form after the window shows a sheet of another feature, driven as a user drives
it on a real X server (Xvfb) with keys sent by xdotool and presses on the accessibility bus: a Descriptive
Summary of a block picked in the grid, then a pivot table of the block put on a new sheet, which the window
shows; the Descriptive Summary run again from the form as it was left still reads the block on its own sheet,
not the pivot table.

Usage: analysis_new_sheets_e2e.py ZELKVEDUR_EXECUTABLE. Exit status 77 (skipped) when Xvfb, xdotool or
xclip is missing, or the accessibility bus cannot be had (dbus-run-session, at-spi2-core, python3-dbus).
"""

import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_keys_e2e import (SKIP, Desktop, accessible_element, accessible_press, end_app, expect,  # noqa: E402
                             fail, missing, start_accessibility_bus, wait_for_window)
import xdesktop  # noqa: E402
from xdesktop import poll, start_xvfb_display  # noqa: E402

WAIT = 30.0  # seconds for a pane, a run or a sheet to come, however loaded the machine


def named(role, name):
    """A test for accessible_element: the shown element of that role and name."""
    return lambda r, n, _: r == role and n == name


def palette(d, text):
    """Runs a command by its title from the command palette."""
    d.palette(text, pause=0.4, settle=0.6)


def read_until(d, reference, wanted, step):
    """Reads a cell until it shows the wanted text (a run or a write may still be under way)."""
    got = []
    if not poll(lambda: got.append(d.read(reference)) or got[-1] == wanted, WAIT, 0.5):
        fail("%s: %s reads %r, wanted %r" % (step, reference, got[-1] if got else None, wanted))
    print("ok: " + step)


def summary(d, window, report):
    """Runs the Descriptive Summary on its form; with `report`, writes the report on a new sheet and shows it."""
    palette(d, "Descriptive Summary")
    d.keys("ctrl+Return")
    accessible_element(named("push button", "Write Report to Sheet"), "the summary's result", WAIT)
    if report:
        palette(d, "Write Report to Sheet")
    accessible_press(accessible_element(named("push button", "Back to Sheet"), "Back to Sheet", WAIT))
    d.run("xdotool", "windowfocus", "--sync", window)


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    if tool := missing("Xvfb", "xdotool", "xclip"):
        print("skipped: %s is not installed" % tool)
        return SKIP
    accessibility = start_accessibility_bus()
    if not accessibility:
        print("skipped: no accessibility bus (dbus-run-session, at-spi2-core, python3-dbus)")
        return SKIP
    server, display = start_xvfb_display("1600x1000x24")
    app = None
    scratch = tempfile.mkdtemp(prefix="zelk-new-sheets-e2e-")
    try:
        if not display:
            fail("Xvfb did not start")
        d = Desktop(display)
        d.tree = True  # the palette's runs wait for its field on the bus
        csv = os.path.join(scratch, "trial.csv")
        with open(csv, "w", encoding="utf-8") as f:
            f.write("Before,After\n")
            for i in range(30):
                f.write("%d,%d\n" % (40 + (i * 7) % 13, 42 + (i * 5) % 11))
        log = os.path.join(scratch, "app.log")
        env = dict(d.env, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   XDG_CONFIG_HOME=os.path.join(scratch, "config"))
        out = open(log, "w")  # kept open: the program's output goes on reaching it
        app = xdesktop.launch([sys.argv[1], "--size", "1400x900", csv], env, errors=out, stdout=out)
        window = wait_for_window(d, app, "^trial", log)
        d.run("xdotool", "windowfocus", "--sync", window)
        d.wait(lambda: accessible_element(named("page tab", "trial"), "the sheet's tab", WAIT), "the sheet")

        # The block is picked in the grid and summarised, nothing written.
        d.go_to("A1:B31")
        palette(d, "Statistics Studio")
        summary(d, window, False)

        # A pivot table of the block on a new sheet, which the window shows.
        d.go_to("A1:B31")
        palette(d, "Insert Pivot Table")
        accessible_press(accessible_element(named("radio button", "New sheet"), "the pivot form's New sheet", WAIT))
        accessible_press(accessible_element(named("push button", "Create"), "the pivot form's Create button", WAIT))
        accessible_element(named("page tab", "Pivot"), "the pivot table's sheet", WAIT)
        print("ok: the pivot table is on a sheet of its own")

        # The summary again, from the studio's form as it was left: it still reads the block.
        palette(d, "Statistics Studio")
        summary(d, window, True)
        read_until(d, "A2", "trial!A1:B31 \u2014 2 variables", "the summary still reads the block, not the pivot table")
        expect(d.read("A1"), "Descriptive Summary", "the report is the summary's")
        return 0
    finally:
        end_app(app)
        end_app(accessibility)
        server.terminate()
        server.wait(timeout=5)
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
