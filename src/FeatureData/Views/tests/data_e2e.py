#!/usr/bin/python3
"""Drives the data side of Zelk Vedur as a user would, on an X server of its own (Xvfb) with xdotool:
Import Data... of a 1,000,000-row CSV, scroll to the middle of the table, filter and sort a column, copy
100 rows, insert a pivot table from the dataset, move its row field to the columns, refresh, save, reopen
the workbook where its linked file is not approved yet, approve it and see the dataset rebuilt. Every
result is checked in what a user sees outside the window: the clipboard (xclip) and the saved package
(read back with zelk-sheet). Exits with 77 when Xvfb, xdotool or xclip is missing.

usage: data_e2e.py ZELKVEDUR ZELK_SHEET [SHOT_GRABBER]"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

APP, TOOL = sys.argv[1], sys.argv[2]
ROWS = 1_000_000
REGIONS = ["North", "South", "East", "West"]


sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desk as D  # noqa: E402
from desk import ON_FAIL, W, H, Desktop, fail, file_dialog, start_x  # noqa: E402

D.TOOL = TOOL


def eval_cell(path, ref):
    return D.eval_cell(path, ref)


def write_csv(path):
    with open(path, "w") as f:
        f.write("id,region,amount\n")
        for i in range(ROWS):
            f.write("%d,%s,%d\n" % (i, REGIONS[i % 4], i % 1000))


# Where things are in the window's content at 1200 x 800 with the Data Studio shown (sidebar and inspector
# closed, its notice dismissed, the column profile beside the table): the table's header row and rows, its
# vertical scroll bar, the column headers, and the notice's dismiss button.
TABLE_TOP, HEADER_H, ROW_H = 226, 37, 22
FIRST_ROW_Y = TABLE_TOP + HEADER_H + ROW_H // 2
SCROLL_X = 901
DISMISS_NOTICE = (1168, 216)
# The pivot inspector (its default width) beside the grid: the create form's Create button and the options
# button of the card of the first field in the builder's Rows zone.
CREATE_BUTTON = (1146, 426)
ROWS_OPTIONS = (1122, 571)
COL_X = {"#": 263, "id": 343, "region": 463, "amount": 584}


def main():
    scratch = tempfile.mkdtemp(prefix="zelk-data-e2e-")
    env = D.scratch_env(scratch)
    support = env["ZELK_DIDUZ_SUPPORT_DIR"]
    csv = os.path.join(scratch, "orders.csv")
    write_csv(csv)
    server = start_x(env)
    app = None
    grab = sys.argv[3] if len(sys.argv) > 3 else None

    def shot(name):
        if grab:
            subprocess.run([grab, os.path.join(os.environ.get("ZELK_SHOT_DIR", "/tmp"), name)], env=env)

    ON_FAIL.append(lambda: shot("data-failure.png"))

    def names():
        ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."], env=env, capture_output=True, text=True).stdout.split()
        for i in ids:
            n = subprocess.run(["xdotool", "getwindowname", i], env=env, capture_output=True, text=True).stdout.strip()
            print("data_e2e: window %s: %r" % (i, n), file=sys.stderr)
    ON_FAIL.append(names)
    try:
        desk = Desktop(env)
        args = [APP, "-ZELKWindowSize", "%dx%d" % (W, H), "-ZELKPane", "none", "-ZELKSidebar", "NO"]
        app = D.launch(args, env)
        book = desk.window("Untitled")
        desk.focus(book)
        desk.place(book)

        # Data > Import Data... (Command-Shift-I on the Mac, Ctrl+Shift+I here).
        desk.keys("ctrl+shift+i")
        file_dialog(desk, "^Import Data$", csv)
        time.sleep(2)
        desk.focus(book)
        desk.keys("Return")  # the import card's Import
        time.sleep(4)
        desk.click(*DISMISS_NOTICE)
        shot("data-imported.png")

        # Scroll to the middle: drag the scroll bar's handle halfway down, then copy the row under the pointer.
        desk.drag(SCROLL_X, TABLE_TOP + 24, SCROLL_X, TABLE_TOP + 24 + (800 - 52 - TABLE_TOP) // 2)
        time.sleep(1)
        desk.click(COL_X["id"], FIRST_ROW_Y + 5 * ROW_H)
        desk.keys("ctrl+c")
        row = desk.clipboard(1)[0].split("\t")
        if not (ROWS * 0.3 < int(row[0]) < ROWS * 0.7):
            fail("the row in the middle of the table is %r" % row)
        shot("data-middle.png")
        desk.click(*DISMISS_NOTICE)  # "1 row copied."

        # Sort by amount (descending: two clicks on its header), then filter the region to West.
        desk.click(COL_X["amount"], TABLE_TOP + 12)
        desk.click(COL_X["amount"], TABLE_TOP + 12)
        time.sleep(2)
        desk.click(COL_X["region"], TABLE_TOP + 12, 3)
        desk.keys("Up", "Up", "Return")  # the header menu's "Filter..." (above the disabled "Remove Filters")
        editor = desk.window("^Filter \u201cregion\u201d$")
        desk.focus(editor)
        desk.type("West")  # the value field has the keys
        desk.keys("Return")
        time.sleep(3)
        desk.focus(book)

        # Copy 100 rows: the first one, then Shift+Down 99 times.
        desk.click(COL_X["id"], FIRST_ROW_Y)
        desk.xdo("key", "--clearmodifiers", "--repeat", "99", "--delay", "15", "shift+Down")
        time.sleep(1)
        desk.keys("ctrl+c")
        lines = desk.clipboard(100)
        amounts = [int(l.split("\t")[2]) for l in lines]
        if any(l.split("\t")[1] != "West" for l in lines) or amounts != sorted(amounts, reverse=True) or amounts[0] != 999:
            fail("the copied rows are not the West rows by amount, largest first: %r" % lines[:3])
        shot("data-filtered.png")
        desk.click(*DISMISS_NOTICE)

        # Insert > Pivot Table from the dataset (the empty sheet offers no range), on a new sheet.
        desk.palette("Insert Pivot Table")
        time.sleep(1)
        desk.click(*CREATE_BUTTON)
        time.sleep(10)  # the pivot of a million rows, and its builder, under a loaded machine too
        shot("data-builder.png")
        # The suggested layout puts region on the rows; its card's options menu moves it to the columns
        # (the menu's last entry).
        desk.click(*ROWS_OPTIONS)
        time.sleep(0.5)
        desk.keys("Up", "Return")
        time.sleep(4)
        desk.palette("Refresh All Pivot Tables")
        time.sleep(5)
        shot("data-pivot.png")

        # Save, then reopen the package where its linked file was never approved.
        package = os.path.join(scratch, "orders.zelksheet")
        desk.focus(book)
        desk.keys("ctrl+s")
        file_dialog(desk, "^Save As$", package)
        deadline = time.time() + 20
        while time.time() < deadline and not os.path.isfile(package):
            time.sleep(0.3)
        time.sleep(1)
        header = [eval_cell(package, "'Pivot'!%s1" % c) for c in "BCDE"]
        if sorted(header) != sorted(REGIONS):
            fail("the pivot's column headers are %r" % header)
        west = eval_cell(package, "'Pivot'!%s2" % "BCDE"[header.index("West")])
        if west != str(sum(i % 1000 for i in range(3, ROWS, 4))):
            fail("the pivot's West total is %r" % west)
        reopened = D.reopen_unapproved(desk, "^orders", support, lambda: shot("data-approval.png"))
        desk.palette("Open Data Studio")
        # The reopened window has its own size and panels: give it the layout the positions above assume.
        desk.palette("Hide Navigator")
        desk.palette("Hide Inspector")
        geometry = dict(l.split("=") for l in desk.xdo("getwindowgeometry", "--shell", reopened).splitlines())
        desk.xdo("windowsize", "--sync", reopened, W, int(geometry["HEIGHT"]) - int(geometry["HEIGHT"]) + H + (desk.origin[1] or 0))
        time.sleep(1)
        desk.place(reopened)
        time.sleep(2)
        desk.click(COL_X["id"], FIRST_ROW_Y)
        desk.keys("ctrl+c")
        first = desk.clipboard(1)[0].split("\t")
        if len(first) != 3 or int(first[0]) > 5 or first[1] != REGIONS[int(first[0]) % 4] or first[2] != first[0]:
            fail("the rebuilt dataset starts with %r" % first)
        desk.keys("ctrl+q")
        try:
            app.wait(timeout=15)
        except subprocess.TimeoutExpired:
            fail("Quit did not end the application")
        print("data_e2e: imported 1,000,000 rows, scrolled, sorted, filtered, copied 100 rows, pivoted, saved, "
              "reopened, approved and rebuilt the dataset")
    finally:
        if app and app.poll() is None:
            app.kill()
        server.terminate()
        server.wait()
        shutil.rmtree(scratch, ignore_errors=True)


main()
