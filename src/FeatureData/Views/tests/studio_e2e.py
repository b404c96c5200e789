#!/usr/bin/python3
"""Drives the Data Studio and the Transform Studio of Zelk Vedur as a user would, on an X server of its own
(Xvfb) with xdotool: Import Data... of a CSV through the import card, with its column profile beside the
table; a GROUP BY in the SQL console, inserted as a new sheet through the insert card; in Transform a
pipeline of filter, derived column, group and sort steps added one by one (each validated and previewed),
saved as a dataset and inserted as a sheet; then the workbook saved, reopened where its linked file is not
approved, approved, and the pipeline run again. Results are checked where a user sees them: the cells of
the saved workbook (read back with zelk-sheet). Exits with 77 when Xvfb, xdotool or xclip is missing.

usage: studio_e2e.py ZELKVEDUR ZELK_SHEET [SHOT_GRABBER]"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desk as D  # noqa: E402
from desk import ON_FAIL, W, H, WAIT, Desktop, fail, file_dialog, scratch_env, start_x  # noqa: E402
from window_keys_e2e import (_accessibility_bus, _accessible_object, accessible_click,  # noqa: E402
                             accessible_element, accessible_focus, accessible_nodes, end_app, popup_after,
                             start_accessibility_bus)

APP, D.TOOL = sys.argv[1], sys.argv[2]
REGIONS = ["North", "South", "East", "West"]
ROWS = 1000

# Where things are in the window's content at 1200 x 800 (sidebar and inspector closed).
DISMISS_NOTICE = (1168, 216)
SQL_MODE = (310, 168)
EDITOR = (600, 240)
INSERT_MENU = (1030, 162)
TABLE_CELL = (400, 380)
ADD_STEP = (230, 284)
SAVE_AS_DATASET = (76, 728)
OUTPUT_MENU = (174, 728)


def write_csv(path):
    with open(path, "w") as f:
        f.write("region,product,amount\n")
        for i in range(ROWS):
            f.write("%s,p%d,%d\n" % (REGIONS[i % 4], i % 7, i % 50))


def step_count():
    """How many steps the Transform Studio's step list holds, as a screen reader counts its rows ("Step 1:
    Filter Rows", ...)."""
    import dbus
    steps = accessible_element(lambda r, n, _: r == "list" and n == "Applied Steps", "the step list", WAIT)
    bus = _accessibility_bus()
    count = 0
    for owner, path in _accessible_object(steps).GetChildren(dbus_interface="org.a11y.atspi.Accessible"):
        name = dbus.Interface(bus.get_object(str(owner), str(path), introspect=False),
                              "org.freedesktop.DBus.Properties").Get("org.a11y.atspi.Accessible", "Name")
        count += str(name).startswith("Step ")
    return count


def step_rows():
    """The step list's rows as a screen reader meets them: (kind title, (x, y, w, h) on the screen), in order."""
    import dbus
    steps = accessible_element(lambda r, n, _: r == "list" and n == "Applied Steps", "the step list", WAIT)
    bus = _accessibility_bus()
    rows = []
    for owner, path in _accessible_object(steps).GetChildren(dbus_interface="org.a11y.atspi.Accessible"):
        node = bus.get_object(str(owner), str(path), introspect=False)
        name = str(dbus.Interface(node, "org.freedesktop.DBus.Properties").Get("org.a11y.atspi.Accessible", "Name"))
        if name.startswith("Step "):
            box = node.GetExtents(dbus.UInt32(0), dbus_interface="org.a11y.atspi.Component")
            rows.append((name.split(": ", 1)[1], tuple(int(v) for v in box)))
    return rows


def drag_step(desk, source, target, expected, at="middle"):
    """Drags step row `source` with the mouse (pressed, moved in small steps, released) onto row `target`:
    its middle, or the line between it and its neighbour on the far side ("edge": below it when dragging
    down, above it when dragging up), or below the last row ("below"); waits until the list reads
    `expected` (the kinds' titles in order)."""
    rows = step_rows()
    (_, (x0, y0, w0, h0)), (_, (x1, y1, w1, h1)) = rows[source], rows[target]
    start = (x0 + w0 // 3, y0 + h0 // 2)
    if at == "edge":
        end = (x1 + w1 // 3, y1 + h1 if target > source else y1)
    elif at == "below":
        _, (lx, ly, lw, lh) = rows[-1]
        end = (x1 + w1 // 3, ly + lh + 12)
    else:
        end = (x1 + w1 // 3, y1 + h1 // 2)
    desk.xdo("mousemove", "--sync", *start)
    desk.xdo("mousedown", 1)
    for i in range(1, 13):
        desk.xdo("mousemove", "--sync", start[0], start[1] + (end[1] - start[1]) * i // 12)
        time.sleep(0.05)
    desk.xdo("mouseup", 1)
    seen = []
    if not D.xdesktop.poll(lambda: seen.append([k for k, _ in step_rows()]) or seen[-1] == expected, WAIT):
        fail("after dragging step %d onto step %d the steps read %r, not %r" % (source + 1, target + 1, seen[-1], expected))


def add_step(desk, category, item, steps):
    """Add Step > category (0-based) > item (0-based), by the keyboard through the menus; with the tree, waits
    until the step list holds `steps` rows."""
    if desk.tree:
        # The button where the tree places it, once the studio has laid itself out.
        menu = accessible_element(lambda r, n, _: r == "button menu" and n == "Add Step", "the Add Step menu", WAIT)
        popup_after(desk.env, desk.app, lambda: accessible_click(desk.env, menu), "Add Step", WAIT)
    else:
        desk.click(*ADD_STEP)
    desk.keys(*(["Down"] * (category + 1)), "Right", *(["Down"] * item), "Return")
    if not desk.tree:
        time.sleep(2)
    elif not D.xdesktop.poll(lambda: step_count() == steps, WAIT):
        fail("the step list holds %d rows, not %d, after Add Step (the keyboard is in %r)"
             % (step_count(), steps, accessible_focus()))


def main():
    scratch = tempfile.mkdtemp(prefix="zelk-studio-e2e-")
    accessibility = start_accessibility_bus()
    env = scratch_env(scratch, accessibility)
    csv = os.path.join(scratch, "shop.csv")
    write_csv(csv)
    server = start_x(env)
    app = None
    grab = sys.argv[3] if len(sys.argv) > 3 else None

    def shot(name):
        if grab:
            subprocess.run([grab, os.path.join(os.environ.get("ZELK_SHOT_DIR", "/tmp"), name)], env=env)

    ON_FAIL.append(lambda: shot("studio-failure.png"))
    try:
        desk = Desktop(env, tree=bool(accessibility))
        app = D.launch([APP, "-ZELKWindowSize", "%dx%d" % (W, H), "-ZELKPane", "none", "-ZELKSidebar", "NO"], env)
        desk.app = app
        book = desk.window("Untitled")
        desk.focus(book)
        desk.place(book)

        # Import Data... through the import card, then its profile beside the table.
        desk.keys("ctrl+shift+i")
        file_dialog(desk, "^Import Data$", csv)
        time.sleep(2)
        desk.focus(book)
        desk.keys("Return")  # the card's Import
        time.sleep(4)
        shot("studio-table.png")
        desk.click(*DISMISS_NOTICE)

        # A GROUP BY in the console (Ctrl+Return runs it), inserted as a new sheet.
        desk.click(*SQL_MODE)
        desk.click(*EDITOR)
        desk.type("SELECT region, sum(amount) AS total FROM shop GROUP BY region ORDER BY region")
        desk.keys("ctrl+Return")
        time.sleep(3)
        shot("studio-sql.png")
        desk.click(*INSERT_MENU)
        desk.keys("Down", "Down", "Return")  # As a New Vedur
        time.sleep(2)
        desk.keys("Return")  # the insert card's Insert
        time.sleep(3)

        # Transform: a pipeline on the dataset, four steps, each previewed.
        # The empty state gives the keyboard to its first button, wherever its texts put it: Space opens
        # New Pipeline from Dataset's list, the first dataset is the imported file.
        desk.palette("Open Transform")
        if desk.tree:
            new = ("button menu", "New Pipeline from Dataset")
            if not D.xdesktop.poll(lambda: accessible_focus() == new, WAIT):
                fail("the empty state's New Pipeline from Dataset did not take the keyboard (%r has it)"
                     % (accessible_focus(),))
        else:
            time.sleep(1)
        desk.keys("space")
        desk.keys("Down", "Return")
        if not desk.tree:
            time.sleep(2)
        add_step(desk, 0, 0, 1)  # Filter Rows (region is not empty)
        add_step(desk, 1, 5, 2)  # Calculated Column
        add_step(desk, 4, 0, 3)  # Group By (region, row count)
        add_step(desk, 0, 1, 4)  # Sort (region, ascending)
        shot("studio-transform.png")
        if desk.tree:
            # The new Sort step's form, as a screen reader walks it: each pop-up named by its field's label,
            # its choice as its description (the bus carries no text value).
            want = {("Column", "region"), ("Order", "Ascending"), ("Empty values", "Last")}
            seen = []
            if not D.xdesktop.poll(lambda: seen.append({(n, d) for _, _, r, n, d, shown in accessible_nodes()
                                                        if shown and r == "combo box"}) or want <= seen[-1], WAIT):
                fail("the Sort step's pop-ups read %r on the bus, not %r" % (sorted(seen[-1]), sorted(want)))
            named_by_choice = {n for n, _ in seen[-1]} & {"Ascending", "Descending", "Last", "region"}
            if named_by_choice:
                fail("pop-ups are named by their choice on the bus: %r" % sorted(named_by_choice))
            # Each step dragged with the mouse lands where it is dropped: from every row to every other,
            # downwards as upwards, onto a row, onto the line between two rows, and below the last row.
            order = [k for k, _ in step_rows()]
            first = list(order)
            drags = [(source, target, "middle") for source in range(4) for target in range(4) if source != target]
            drags += [(0, 1, "edge"), (3, 1, "edge"), (1, 2, "below")]
            for source, target, at in drags:
                moved = order.pop(source)
                order.insert(len(order) if at == "below" else target, moved)
                drag_step(desk, source, target, list(order), at)
            # Back in the order they were added, for the checks below.
            for kind in first:
                source = order.index(kind)
                if source != first.index(kind):
                    order.insert(first.index(kind), order.pop(source))
                    drag_step(desk, source, first.index(kind), list(order))
        desk.click(*SAVE_AS_DATASET)
        time.sleep(1)
        desk.keys("Return")
        time.sleep(3)
        desk.click(*OUTPUT_MENU)
        desk.keys("Down", "Down", "Return")  # Insert as a New Vedur
        time.sleep(2)
        desk.keys("Return")
        time.sleep(3)

        package = os.path.join(scratch, "shop.zelksheet")
        desk.focus(book)
        desk.keys("ctrl+s")
        file_dialog(desk, "^Save As$", package)
        desk.gone("^Save As$")

        def totals():
            return [D.eval_cell(package, "'Query Result'!B%d" % r) for r in range(2, 6)]

        def rows(sheet):
            return [(D.eval_cell(package, "'%s'!A%d" % (sheet, r)), D.eval_cell(package, "'%s'!B%d" % (sheet, r)))
                    for r in range(2, 6)]
        want = [str(sum(i % 50 for i in range(ROWS) if REGIONS[i % 4] == r)) for r in sorted(REGIONS)]
        counts = [(r, str(ROWS // 4)) for r in sorted(REGIONS)]
        # The pipeline's rows land in its sheet once its run is done: saved again until the package holds them.
        if not D.saved_until(desk, book, package, lambda: totals() == want and rows("shop pipeline") == counts):
            if totals() != want:
                fail("the inserted totals are %r, not %r" % (totals(), want))
            fail("the pipeline's rows in the sheet are %r" % rows("shop pipeline"))

        # Reopen where the linked file was never approved; approve; the pipeline runs again.
        reopened = D.reopen_unapproved(desk, "^shop", env["ZELK_DIDUZ_SUPPORT_DIR"])
        desk.palette("Hide Navigator")
        desk.palette("Hide Inspector")
        desk.palette("Open Transform")
        time.sleep(3)
        shot("studio-reopened.png")
        desk.click(*OUTPUT_MENU)
        desk.keys("Down", "Down", "Return")
        time.sleep(2)
        desk.keys("Return")
        time.sleep(3)
        if not D.saved_until(desk, reopened, package, lambda: rows("shop pipeline 2") == counts):
            fail("after approval the pipeline gives %r" % rows("shop pipeline 2"))
        desk.keys("ctrl+q")
        try:
            app.wait(timeout=15)
        except subprocess.TimeoutExpired:
            fail("Quit did not end the application")
        print("studio_e2e: imported, profiled, queried and inserted; built a four-step pipeline, saved it as a dataset and "
              "inserted it; saved, reopened, approved and ran the pipeline again")
    finally:
        if app and app.poll() is None:
            app.kill()
        end_app(accessibility)
        server.terminate()
        server.wait()
        shutil.rmtree(scratch, ignore_errors=True)


main()
