#!/usr/bin/python3
"""The filter's value list of a date column and the Convert to Table sheet, driven as a user drives them,
on an X server of its own (Xvfb), keys sent with xdotool, cells read back through the desktop clipboard
(xclip) and the sheets' controls read through the accessibility tree (AT-SPI, on a bus of the run's own).

A workbook whose first column holds dates under two formats ("yyyy-mm-dd" and "d mmm") and a text is
opened. Named Ranges proposes a name for A1, and Return at once closes it without adding one; Add adds it.
The filter sheet of that column lists each date once, by the text the column shows, with its
number of rows. The Table and Data pane's and the Formula Intelligence pane's captions are headings, in
order. Then Convert to Table: with the whole columns A:C selected, Use Selection fills in the used rows
(A1:C10) and the Columns preview shows a pill per column name under its heading, and "Create Table" is the
button Return presses, filled with the accent; a name of three spaces is refused
with the invalid-name note and the sheet stays open; a table made while the grid shows row 200 is
selected and scrolled to. A chart made while the inspector is closed stays whole in view as the inspector
slides in. Last, the inspector's and the navigator's width sliders are set through the
accessibility bus, as a screen reader's user sets them.

Usage: table_dialog_e2e.py ZELKVEDUR. Exit status 77 (skipped) when Xvfb, xdotool or xclip is missing, or
the accessibility bus or the screen grabber cannot be had (dbus-run-session, at-spi2-core, python3-dbus,
python3-pil).
"""

import os
import subprocess
import sys
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xdesktop  # noqa: E402
from xdesktop import poll  # noqa: E402
from window_keys_e2e import (SKIP, _accessibility_bus, accessible_element, accessible_nodes,  # noqa: E402
                             accessible_press, accessible_shown, accessible_text, expect, fail,
                             start_accessible_run)

WAIT = 30.0  # seconds for a sheet or a pane to come, however loaded the machine
SHOWING = 25  # ATSPI_STATE_SHOWING
IS_DEFAULT = 39  # ATSPI_STATE_IS_DEFAULT: the button Return presses
ACCENT_FILL = (0x0A, 0x6F, 0x8C)  # the prominent button's fill in the light appearance

# Column A: a date under "yyyy-mm-dd" (style 1), under "d mmm" (style 2), or a text. 46027 is 2026-01-05,
# 46120 is 2026-04-08 and 46387 is 2026-12-31.
DUE = [(46387, 1), (46027, 1), ("later", 0), (46387, 2), (46027, 1), (46120, 2), (46120, 1), ("later", 0), (46387, 1)]
ITEMS = ["pear", "fig", "apple", "plum", "kiwi", "lime", "date", "sloe", "yuzu"]
# Each value once, by what its first cell shows, numbers first in ascending order, then the texts.
LISTED = ["2026-01-05, 2", "8 Apr, 2", "2026-12-31, 3", "later, 2"]


def workbook(path):
    """An XLSX of one sheet: Due, Item and Qty over rows 1 to 10."""
    def cell(ref, value, style=0):
        s = ' s="%d"' % style if style else ""
        if isinstance(value, str):
            return '<c r="%s" t="inlineStr"%s><is><t>%s</t></is></c>' % (ref, s, value)
        return '<c r="%s"%s><v>%s</v></c>' % (ref, s, value)

    rows = ['<row r="1">%s%s%s</row>' % (cell("A1", "Due"), cell("B1", "Item"), cell("C1", "Qty"))]
    for i, ((due, style), item) in enumerate(zip(DUE, ITEMS), start=2):
        rows.append('<row r="%d">%s%s%s</row>' % (i, cell("A%d" % i, due, style), cell("B%d" % i, item),
                                                  cell("C%d" % i, i)))
    ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
    rels = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    types = "application/vnd.openxmlformats-officedocument.spreadsheetml"
    parts = {
        "[Content_Types].xml": '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        '<Override PartName="/xl/workbook.xml" ContentType="%s.sheet.main+xml"/>'
        '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="%s.worksheet+xml"/>'
        '<Override PartName="/xl/styles.xml" ContentType="%s.styles+xml"/></Types>' % (types, types, types),
        "_rels/.rels": '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Type="%s/officeDocument" Target="xl/workbook.xml"/></Relationships>' % rels,
        "xl/workbook.xml": '<?xml version="1.0" encoding="UTF-8"?><workbook %s xmlns:r="%s"><sheets>'
        '<sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>' % (ns, rels),
        "xl/_rels/workbook.xml.rels": '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Type="%s/worksheet" Target="worksheets/sheet1.xml"/>'
        '<Relationship Id="rId2" Type="%s/styles" Target="styles.xml"/></Relationships>' % (rels, rels),
        "xl/styles.xml": '<?xml version="1.0" encoding="UTF-8"?><styleSheet %s>'
        '<numFmts count="2"><numFmt numFmtId="164" formatCode="yyyy-mm-dd"/><numFmt numFmtId="165" formatCode="d mmm"/></numFmts>'
        '<fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts><fills count="1"><fill><patternFill patternType="none"/></fill></fills>'
        '<borders count="1"><border/></borders><cellStyleXfs count="1"><xf/></cellStyleXfs>'
        '<cellXfs count="3"><xf numFmtId="0"/><xf numFmtId="164" applyNumberFormat="1"/><xf numFmtId="165" applyNumberFormat="1"/></cellXfs>'
        '</styleSheet>' % ns,
        "xl/worksheets/sheet1.xml": '<?xml version="1.0" encoding="UTF-8"?><worksheet %s><sheetData>%s</sheetData></worksheet>'
        % (ns, "".join(rows)),
    }
    with zipfile.ZipFile(path, "w") as z:
        for name, text in parts.items():
            z.writestr(name, text)


def named(role, name):
    """A test for accessible_element: the shown element of that role and name."""
    return lambda r, n, _: r == role and n == name


def until(condition, timeout=WAIT):
    return poll(condition, timeout, 0.25)


def focused(d):
    return d.run("xdotool", "getwindowfocus").stdout.strip()


def wait_sheet(d, window):
    """Waits until a sheet of the window's has the keyboard; gives its window."""
    # The keys sent next follow its taking the keyboard in the window's queue.
    return d.wait(lambda: (lambda f: f if f and f != str(window).encode() else None)(focused(d)), "the sheet")


def back_to(d, window, sheet):
    """Waits until the sheet has closed, then gives the keyboard back to the window (without a window manager
    nothing gives it back)."""
    d.wait(lambda: focused(d) != sheet, "the sheet to close")
    d.keyboard_in(window, "the workbook")


def shown_names(role):
    return [n[3] for n in accessible_nodes() if n[5] and n[2] == role]


def grid_cell_showing(row, column):
    """Whether the grid's cell at the zero-based row and column is in view, as a screen reader learns it."""
    tree = _accessibility_bus()
    table = accessible_element(lambda r, n, _: r == "table" and n.endswith("spreadsheet grid"), "the grid", WAIT)
    node = tree.get_object(table[0], table[1], introspect=False)
    owner, path = node.GetAccessibleAt(row, column, dbus_interface="org.a11y.atspi.Table")
    states = tree.get_object(str(owner), str(path), introspect=False).GetState(dbus_interface="org.a11y.atspi.Accessible")
    return bool(states[SHOWING // 32] & (1 << (SHOWING % 32)))


def grid_cell_frame(row, column):
    """Where the grid's cell at the zero-based row and column is on the screen: (x, y, width, height)."""
    import dbus
    tree = _accessibility_bus()
    table = accessible_element(lambda r, n, _: r == "table" and n.endswith("spreadsheet grid"), "the grid", WAIT)
    node = tree.get_object(table[0], table[1], introspect=False)
    owner, path = node.GetAccessibleAt(row, column, dbus_interface="org.a11y.atspi.Table")
    cell = tree.get_object(str(owner), str(path), introspect=False)
    return tuple(int(v) for v in cell.GetExtents(dbus.UInt32(0), dbus_interface="org.a11y.atspi.Component"))


def element_frame(element):
    import dbus
    node = _accessibility_bus().get_object(element[0], element[1], introspect=False)
    return tuple(int(v) for v in node.GetExtents(dbus.UInt32(0), dbus_interface="org.a11y.atspi.Component"))


def is_default(element):
    states = _accessibility_bus().get_object(element[0], element[1], introspect=False).GetState(
        dbus_interface="org.a11y.atspi.Accessible")
    return bool(states[IS_DEFAULT // 32] & (1 << (IS_DEFAULT % 32)))


def pixel(env, x, y):
    from PIL import ImageGrab
    return ImageGrab.grab(bbox=(x, y, x + 1, y + 1), xdisplay=env["DISPLAY"]).convert("RGB").getpixel((0, 0))


def shown_headings(window=None):
    """The shown headings in tree order; only those in the window (frame or dialog) of that name when given."""
    found, inside = [], window is None
    for _, _, role, name, _, shown in accessible_nodes():
        if window is not None and role in ("frame", "dialog", "window"):
            inside = name == window
        elif inside and role == "heading" and shown:
            found.append(name)
    return found


def headings(wanted, window=None):
    """The shown headings among `wanted` (in the window of that name when given), in the order a screen
    reader's heading navigation meets them, waited for until all of them are there."""
    got = until(lambda: (lambda h: h if set(wanted) <= set(h) else None)(shown_headings(window)))
    return [h for h in (got or shown_headings(window)) if h in wanted]


def slider_value(element):
    import dbus
    props = dbus.Interface(_accessibility_bus().get_object(element[0], element[1], introspect=False),
                           "org.freedesktop.DBus.Properties")
    return float(props.Get("org.a11y.atspi.Value", "CurrentValue"))


def set_slider(element, value):
    """The slider's value set as a screen reader sets it: the Value interface's CurrentValue property."""
    import dbus
    props = dbus.Interface(_accessibility_bus().get_object(element[0], element[1], introspect=False),
                           "org.freedesktop.DBus.Properties")
    props.Set("org.a11y.atspi.Value", "CurrentValue", dbus.Double(value, variant_level=1))


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    run = start_accessible_run("zelk-table-dialog-e2e-", "Xvfb", "xdotool", "xclip")
    if not run:
        return SKIP
    d, folder, env = run.desktop, run.folder, run.env
    app = None
    try:
        book = os.path.join(folder, "due.xlsx")
        workbook(book)
        app = xdesktop.launch([sys.argv[1], "--size", "1280x860", book], env=env,
                               stdout=subprocess.DEVNULL)
        d.wait(lambda: d.run("xdotool", "search", "--name", "due").returncode == 0, "the window", 60)
        window = d.run("xdotool", "search", "--name", "due").stdout.split()[0].decode()
        d.run("xdotool", "windowfocus", "--sync", window)
        accessible_element(named("table", "Sheet1, spreadsheet grid"), "the grid", WAIT)
        expect(d.read("A2:A5"), "2026-12-31\n2026-01-05\nlater\n31 Dec", "the workbook is open")

        # Data > Named Ranges (Ctrl+Alt+N) on A1 proposes a name from the cell; Return at once presses Done and
        # adds nothing; only Add adds it.
        d.go_to("A1")
        for step in ("Return", "Add"):
            d.keys("ctrl+alt+n")
            sheet = wait_sheet(d, window)
            field = accessible_element(named("text", "Name"), "the new name's field", WAIT)
            expect(until(lambda: accessible_text(field) or None, 10), "Due", "the new name's field proposes a name")
            accessible_element(lambda r, n, _: n == "No named ranges yet", "the empty list", WAIT)
            if step == "Return":
                d.keys("Return")
                back_to(d, window, sheet)
                continue
            accessible_press(accessible_element(named("push button", "Add"), "the Add button", WAIT))
            accessible_element(lambda r, n, _: r in ("list item", "tree item", "table cell") and n.startswith("Due, ="),
                               "the added name", WAIT)
            d.keys("Escape")
            back_to(d, window, sheet)

        # The filter sheet of the Due column: each date once, by what the column shows, with its rows.
        d.go_to("A2")
        d.palette("Filter", pause=0.4, settle=0.8)
        sheet = wait_sheet(d, window)
        listed = until(lambda: (lambda names: names if len(names) >= len(LISTED) else None)(
            [n for n in shown_names("list item") if n.rsplit(", ", 1)[-1].isdigit()]))
        expect(listed, LISTED, "the value list shows each date by the text the column shows, with its rows")
        d.keys("Escape")
        back_to(d, window, sheet)

        # The Table and Data pane's captions are headings, which a screen reader's heading navigation moves
        # between, in the order shown; so are the Formula Intelligence pane's for a formula with an error.
        accessible_press(accessible_element(named("push button", "Table and Data"), "the Table and Data tab", WAIT))
        wanted = ["Data range", "Filter and sort", "Columns", "Missing values"]
        expect(headings(wanted), wanted, "the Table and Data pane's captions are headings")
        d.go_to("E2")
        d.type("=C2/0")
        d.keys("Return")
        d.go_to("E2")
        d.palette("Explain Formula", pause=0.4, settle=0.8)
        wanted = ["Formula", "Error", "Precedents", "Dependents"]
        expect(headings(wanted), wanted, "the Formula Intelligence pane's captions are headings")
        d.run("xdotool", "windowfocus", "--sync", window)

        # Use Selection over the whole columns A:C gives the used rows, and the preview names the columns.
        d.go_to("A:C")
        d.keys("ctrl+t")
        sheet = wait_sheet(d, window)
        d.keys("ctrl+a")
        d.type("E5")
        field = accessible_element(named("text", "Range"), "the range field", WAIT)
        until(lambda: accessible_text(field) == "E5", 10)
        accessible_press(accessible_element(named("push button", "Use Selection"), "Use Selection", WAIT))
        got = until(lambda: (lambda t: t if t != "E5" else None)(accessible_text(field)), 10)
        expect(got, "A1:C10", "Use Selection over the whole columns A:C fills in the used rows")
        labels = until(lambda: (lambda names: names if {"Due", "Item", "Qty"} <= set(names) else None)(shown_names("label")))
        expect(labels is not None, True, "the Columns preview is shown with one pill per column name (%r)" % (labels,))
        expect(headings(["Columns"], "Convert to Table"), ["Columns"], "the Columns preview's caption is a heading")
        # "Create Table" is the sheet's main action: the button Return presses, filled with the accent.
        create = accessible_element(named("push button", "Create Table"), "the Create Table button", WAIT)
        expect(is_default(create), True, "Return presses Create Table")
        x, y, w, h = element_frame(create)
        fill = pixel(env, x + 4, y + h // 2)
        expect(all(abs(a - b) <= 8 for a, b in zip(fill, ACCENT_FILL)), True,
               "Create Table is filled with the accent (%r at its left end, %r wanted)" % (fill, ACCENT_FILL))
        d.keys("Escape")
        back_to(d, window, sheet)

        # A name of three spaces is refused with the invalid-name note, and the sheet stays open; a good
        # name then makes the table, which is selected and scrolled to.
        d.go_to("A200")
        expect(until(lambda: not grid_cell_showing(0, 0), 10), True, "row 1 is out of view at A200")
        d.keys("ctrl+t")
        sheet = wait_sheet(d, window)
        d.keys("ctrl+a")
        d.type("A1:C10")
        d.keys("Tab", "Tab", "ctrl+a")
        d.type("   ")
        d.keys("Return")
        note = "\u201c\u201d is not a valid table name."
        accessible_element(named("label", note), "the invalid-name note", WAIT)
        time.sleep(0.5)
        expect(focused(d), sheet, "the sheet stays open after the refusal")
        d.keys("ctrl+a")
        d.type("Orders")
        d.keys("Return")
        back_to(d, window, sheet)
        expect(until(lambda: grid_cell_showing(0, 0), 10), True, "the new table is scrolled to")
        copied = d.copy("the selection")
        expect((copied.split("\n")[0], len(copied.strip("\n").split("\n"))), ("Due\tItem\tQty", 10),
               "the new table's range is the selection")

        # A chart made while the inspector is closed: the inspector slides in beside the grid, and the
        # chart (on F1:K15, beside the table) stays whole in view. A mark in M30 widens the used range,
        # whose cells the tree gives.
        d.go_to("M30")
        d.type("mark")
        d.keys("Return")
        d.keys("ctrl+alt+i")  # Hide Inspector
        d.wait(lambda: not accessible_shown(named("slider", "Inspector width")), "the inspector to close")
        d.go_to("A1:C10")
        d.palette("Column Chart", pause=0.4)
        inspector = accessible_element(named("filler", "Inspector"), "the inspector", WAIT)
        # The inspector slides in: its place is read once two looks a moment apart agree.
        frames = []
        xdesktop.wait_until(lambda: frames.append(element_frame(inspector)) or
                            (len(frames) > 2 and frames[-1] == frames[-2] == frames[-3]),
                            "the inspector's slide to end", fail, WAIT, every=0.3)
        x, _, w, _ = grid_cell_frame(0, 10)  # K1, under the chart's right edge
        expect(x + w <= element_frame(inspector)[0], True, "the new chart's right edge is in view beside the inspector")
        d.run("xdotool", "windowfocus", "--sync", window)

        # The inspector's and the navigator's width sliders take the values set through the accessibility bus.
        for label, value in (("Inspector width", 480), ("Navigator width", 380), ("Inspector width", 300), ("Navigator width", 200)):
            slider = accessible_element(named("slider", label), "the %s slider" % label, WAIT)
            set_slider(slider, value)
            got = until(lambda: (lambda v: v if abs(v - value) < 0.5 else None)(slider_value(slider)), 10)
            expect(got, value, "the %s slider set to %d through the accessibility bus" % (label, value))
        return 0
    finally:
        run.end(app)


if __name__ == "__main__":
    sys.exit(main())
