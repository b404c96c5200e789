#!/usr/bin/python3
"""Tables, filters and sorting driven as a user drives them, on an X server of its own (Xvfb), keys sent
with xdotool and cells read back through the desktop clipboard (xclip): a block is typed and converted to
a table with a totals row (Ctrl+T), one value is filtered out in the filter sheet, the table is sorted by
two levels, duplicates are removed, a colour scale is added, and every step is undone again.

Usage: tables_e2e.py ZELKVEDUR. Exit status 77 (skipped) when Xvfb, xdotool or xclip is missing.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_keys_e2e import SKIP, Desktop, expect, fail, start_xvfb  # noqa: E402

ROWS = [("Item", "Qty"), ("pear", "3"), ("apple", "2"), ("pear", "3"), ("fig", "5"), ("apple", "7")]


def palette(d, text):
    """Runs a command by its title from the command palette."""
    d.keys("ctrl+k")
    time.sleep(0.4)
    d.type(text)
    time.sleep(0.4)
    d.keys("Return")
    time.sleep(0.8)


def wait_for(d, reference, wanted, step, timeout=20):
    """Reads a range until it shows the wanted text (a step may still be landing)."""
    deadline = time.monotonic() + timeout
    got = None
    while time.monotonic() < deadline:
        got = d.read(reference)
        if got == wanted:
            print("ok: " + step)
            return
        time.sleep(0.4)
    fail("%s: got %r, wanted %r" % (step, got, wanted))


def sheet(d, window, *keys):
    """Keys for a sheet the window opened; then the keyboard goes back to the window (without a window
    manager nothing gives it back when the sheet closes)."""
    d.wait(lambda: d.run("xdotool", "getwindowfocus", "getwindowname").stdout.strip() == b"Zelk Vedur", "the sheet")
    time.sleep(0.8)
    d.keys(*keys)
    d.wait(lambda: d.run("xdotool", "getwindowfocus", "getwindowname").stdout.strip() != b"Zelk Vedur", "the sheet to close")
    d.run("xdotool", "windowfocus", "--sync", window)
    time.sleep(0.3)


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    for tool in ("Xvfb", "xdotool", "xclip"):
        if not shutil.which(tool):
            print("skipped: %s is not installed" % tool)
            return SKIP
    server, display = start_xvfb()
    app = None
    try:
        d = Desktop(display)
        config = tempfile.mkdtemp(prefix="zelk-tables-e2e-")
        # The keys are sent to a workbook window: no template chooser at launch.
        os.makedirs(os.path.join(config, "zelk-vedur", "defaults"))
        with open(os.path.join(config, "zelk-vedur", "defaults", "ZelkVedur.json"), "w") as f:
            f.write('{"showWelcome": false}')
        env = dict(d.env, QT_QPA_PLATFORM="xcb", XDG_CONFIG_HOME=config)
        app = subprocess.Popen([sys.argv[1], "--size", "1280x860", "-ZELKPane", "none"], env=env, stdout=subprocess.DEVNULL)
        d.wait(lambda: d.run("xdotool", "search", "--name", "Untitled").returncode == 0, "the window", 60)
        window = d.run("xdotool", "search", "--name", "Untitled").stdout.split()[0].decode()
        d.run("xdotool", "windowfocus", "--sync", window)
        expect(d.read("A1"), "", "the window is up")
        for r, (item, qty) in enumerate(ROWS, start=1):
            d.go_to("A%d" % r)
            d.type(item)
            d.keys("Tab")
            d.type(qty)
            d.keys("Return")
        expect(d.read("A1:B2"), "Item\tQty\npear\t3", "the block is typed")

        # Convert to Table with Ctrl+T: range and header come from the block; tick the totals row.
        d.go_to("A2")
        d.keys("ctrl+t")
        sheet(d, window, "Tab", "Tab", "Tab", "space", "Return")
        wait_for(d, "A7:B7", "Total\t20", "the table has a totals row")

        # Filter the Item column: search "apple", untick what the search shows, apply.
        d.go_to("A2")
        palette(d, "Filter")
        d.type("apple")
        sheet(d, window, "Tab", "Tab", "space", "shift+Tab", "shift+Tab", "Return")
        deadline = time.monotonic() + 20
        below = None
        while time.monotonic() < deadline and below != "pear":
            d.go_to("A2")
            below = d.copy("the row below pear", "Down")
        expect(below, "pear", "the apples are filtered out")

        # Sort by Item ascending, then Qty descending.
        d.go_to("A2")
        palette(d, "Sort")
        sheet(d, window, "Tab", "Tab", "Down", "Down", "Tab", "Down", "Return")
        wait_for(d, "A2:A6", "apple\napple\nfig\npear\npear", "sorted by the first level")
        expect(d.read("B2:B3"), "7\n2", "ties sorted by the second level")

        # Remove duplicates over every column: one of the two pear rows goes, the totals row follows.
        palette(d, "Remove Duplicates")
        sheet(d, window, "Return")
        # SUBTOTAL leaves the filtered apples out: fig 5 and the one pear 3 remain in view.
        wait_for(d, "A6:B6", "Total\t8", "a duplicate row is removed and the totals row moves up")

        # A colour scale over the quantities.
        d.go_to("B2:B5")
        palette(d, "Colour Scale")

        # Each step undoes on its own, back to the typed block.
        d.go_to("D1")
        for _ in range(4):  # the colour scale, the duplicates, the filter applied again after the sort, the sort
            d.keys("ctrl+z")
        wait_for(d, "A2:A6", "pear\napple\npear\nfig\napple", "undo puts the order back")
        d.keys("ctrl+z")  # the filter
        d.keys("ctrl+z")  # the table and its totals row
        wait_for(d, "A6:A7", "apple", "undo removes the totals row with the table, and the typed block stays")
        return 0
    finally:
        if app:
            app.terminate()
            try:
                app.wait(timeout=5)
            except subprocess.TimeoutExpired:
                app.kill()
        server.terminate()
        server.wait(timeout=5)


if __name__ == "__main__":
    sys.exit(main())
