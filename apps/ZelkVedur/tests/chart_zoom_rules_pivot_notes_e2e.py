#!/usr/bin/python3
"""Four panes driven as a user drives them, in one window under Xvfb, every control found through the
accessibility tree (AT-SPI, on a bus of the run's own) and clicked where the tree places it:

- the chart viewer of a line chart with South on the secondary axis: a rectangle dragged over the plot
  zooms both value axes, and a drag in pan mode moves both; the exported SVG, which draws the current
  zoom, shows the secondary axis's labels narrowed and then moved;
- the figure studio: its title field is named; a note typed in its Notes box is there again when the
  studio is opened again;
- the rules pane: the table made from the block has its banding as a rule, marked "Banding of Table1";
- the pivot builder: its source line names the block it reads and the range it writes; the cards of its
  zones are reached and worked as a screen reader's user works them: a row field's options menu sorts it by
  its values, the value field's pickers are named and change how it is summarised, and its custom name
  renames the column the sheet shows.

Usage: chart_zoom_rules_pivot_notes_e2e.py ZELKVEDUR_EXECUTABLE. Exit status 77 (skipped) when Xvfb or
xdotool is missing, or the accessibility bus cannot be had (dbus-run-session, at-spi2-core, python3-dbus).
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_keys_e2e import (SKIP, Desktop, accessible_children, accessible_click, accessible_element,  # noqa: E402
                             accessible_nodes, accessible_press, accessible_state, accessible_text, end_app, expect,
                             fail, missing, start_accessibility_bus, wait_for_window)
import xdesktop  # noqa: E402
from xdesktop import start_xvfb_display  # noqa: E402

SALES = "Month,North,South\nJan,10,7\nFeb,14,9\nMar,12,11\nApr,18,10\nMay,16,13\nJun,21,15\n"
WAIT = 30.0  # seconds for a pane or a dialog to come, however loaded the machine


def named(role, name):
    """A test for accessible_element: the shown element of that role and name."""
    return lambda r, n, _: r == role and n == name


def extents(element):
    """Where the element is on the screen: x, y, width, height."""
    import dbus
    from window_keys_e2e import _accessible_object
    return [int(v) for v in _accessible_object(element).GetExtents(dbus.UInt32(0),
                                                                   dbus_interface="org.a11y.atspi.Component")]


def shown(test):
    """Whether an element for which test(role, name, description) holds is shown."""
    return any(n[5] and test(n[2], n[3], n[4]) for n in accessible_nodes())


def gone(d, test, what):
    """Waits until no element for which the test holds is shown."""
    d.wait(lambda: not shown(test), what + " to go", WAIT)


def drag(d, start, end):
    """A press at `start`, the mouse moved in steps to `end`, and the release, as a hand drags."""
    d.run("xdotool", "mousemove", str(start[0]), str(start[1]), "mousedown", "1")
    for i in range(1, 6):
        x = start[0] + (end[0] - start[0]) * i // 5
        y = start[1] + (end[1] - start[1]) * i // 5
        d.run("xdotool", "mousemove", str(x), str(y))
        time.sleep(0.1)
    d.run("xdotool", "mouseup", "1")
    time.sleep(0.5)


def palette(d, text):
    """Runs a command by its title from the command palette."""
    d.palette(text, pause=0.4)


def save_dialog(d, title, path):
    """Types the path into the save dialog of that title and takes it; waits for the file."""
    dialog = d.wait(lambda: d.window_named("^%s$" % title), "the %s dialog" % title, WAIT)
    d.run("xdotool", "windowfocus", "--sync", dialog)
    time.sleep(0.3)
    d.keys("ctrl+a")
    d.type(path)
    d.keys("Return")
    d.wait(lambda: os.path.isfile(path) and os.path.getsize(path) > 0, path, WAIT)
    d.wait(lambda: not d.window_named("^%s$" % title), "the %s dialog to close" % title, WAIT)


class Axis:
    """A value axis as an exported SVG chart draws it, from the numbers written at its labels: how many
    pixels one unit takes (`scale`), and the value drawn at a height of the picture (`at`)."""

    def __init__(self, labels, where):
        if len(labels) < 2:
            fail("the %s axis has the labels %r" % (where, labels))
        (v0, y0), (v1, y1) = labels[0], labels[-1]
        self.values = [v for v, _ in labels]
        self.scale = (y0 - y1) / (v1 - v0)
        self.y0, self.v0 = y0, v0

    def at(self, y):
        return self.v0 + (self.y0 - y) / self.scale

    def __repr__(self):
        return repr(self.values)


def axes(svg_path):
    """The primary and the secondary value axes of an exported SVG chart: the numbers written in its left
    and its right quarter (the category labels and the legend are words)."""
    with open(svg_path, encoding="utf-8") as f:
        svg = f.read()
    width = float(re.search(r'<svg[^>]*\swidth="([0-9.]+)', svg).group(1))
    left, right = [], []
    for x, y, text in re.findall(r'<text[^>]*\sx="([0-9.\-]+)"[^>]*\sy="([0-9.\-]+)"[^>]*>([^<]*)</text>', svg):
        try:
            value = float(text.replace(",", ""))
        except ValueError:
            continue
        if float(x) < width / 4:
            left.append((value, float(y)))
        elif float(x) > width * 3 / 4:
            right.append((value, float(y)))
    name = os.path.basename(svg_path)
    return Axis(sorted(left), "primary (%s)" % name), Axis(sorted(right), "secondary (%s)" % name)


def export_svg(d, window, path):
    """The viewer's SVG export, as the chart shows now, to the path typed in its save dialog."""
    accessible_press(accessible_element(named("push button", "Export SVG"), "the viewer's Export SVG button", WAIT))
    save_dialog(d, "Export Chart", path)
    d.run("xdotool", "windowfocus", "--sync", window)
    return axes(path)


def export_changed(d, window, path, before):
    """export_svg until the axes differ from `before` (the click or the drag, sent through the X server,
    may land after the export's press, sent on the accessibility bus): at most three exports."""
    for attempt in range(3):
        now = export_svg(d, window, "%s-%d.svg" % (path, attempt))
        if [a.values for a in now] != [a.values for a in before] or [a.scale for a in now] != [a.scale for a in before]:
            return now
        time.sleep(1)
    return now


def child(element, role, name, what):
    """The element's child of that role and name; fails naming `what` when it has none."""
    found = [c for c in accessible_children(element) if c[2] == role and c[3] == name]
    if not found:
        fail("%s is not among the children of %s %r: %r" % (what, element[2], element[3], accessible_children(element)))
    return found[0]


def open_menu(d, button, what):
    """The button's menu, opened by the button's press on the bus, as its child."""
    accessible_press(button)
    return d.wait(lambda: next((c for c in accessible_children(button) if c[2] == "popup menu"), None), what, WAIT)


def pivot_cards(d, window):
    """The pivot of Month by Sum of North, worked through its cards on the accessibility bus."""
    checked = 4  # ATSPI_STATE_CHECKED
    rows = accessible_element(named("list", "Rows"), "the pivot builder's Rows zone", WAIT)
    card = child(rows, "list item", "Month", "the Month card")
    child(card, "push button", "Remove Month from Rows", "the Month card's remove button")
    menu = open_menu(d, child(card, "button menu", "Options for Month", "the Month card's options menu"), "its menu")
    entries = [c[3] for c in accessible_children(menu) if c[2] == "menu item"]
    expect(entries, ["Sort", "Move Up", "Move Down", "Move to Columns"], "the Month card's options menu")
    sort = accessible_children(child(menu, "menu item", "Sort", "the Sort submenu"))[0]
    items = {c[3]: c for c in accessible_children(sort) if c[2] == "menu item"}
    expect(sorted(items), sorted(["Labels, A to Z", "Labels, Z to A", "Sum of North, largest first",
                                  "Sum of North, smallest first"]), "the Sort submenu")
    if not accessible_state(items["Labels, A to Z"], checked):
        fail("the Sort submenu does not mark the sort by labels, A to Z, as the current one")
    accessible_press(items["Sum of North, largest first"])
    accessible_element(named("label", "Sorted by Sum of North \u2193"), "the Month card's sort note", WAIT)
    print("ok: the Month card's options sort it by its values, largest first, and its note says so")

    # The value card: its pickers name the field; Summarize by is changed from the keyboard, in its list
    # opened by the picker's action.
    values = accessible_element(named("list", "Values"), "the pivot builder's Values zone", WAIT)
    card = child(values, "list item", "Sum of North", "the Sum of North card")
    child(card, "button menu", "Options for Sum of North", "the value card's options menu")
    child(card, "push button", "Remove Sum of North from Values", "the value card's remove button")
    expect(child(card, "combo box", "Number format of North", "the number format picker")[4], "1,234.00",
           "a number column is summed with two decimals")
    child(card, "combo box", "Show North as", "the Show as picker")
    accessible_press(child(card, "combo box", "Summarize North by", "the Summarize by picker"))
    d.keys("Down", "Down", "Down", "Return")  # Sum, Count, Count numbers, Average
    card = d.wait(lambda: next((c for c in accessible_children(values) if c[3] == "Average of North"), None),
                  "the value card to read Average of North", WAIT)
    expect(child(card, "combo box", "Summarize North by", "the Summarize by picker")[4], "Average",
           "the Summarize by picker after Average was chosen")
    print("ok: the value card's Summarize by makes it the Average of North")
    name = child(card, "text", "Custom name", "the value card's custom name")
    d.run("xdotool", "windowfocus", "--sync", window)
    from window_keys_e2e import _accessible_object
    _accessible_object(name).GrabFocus(dbus_interface="org.a11y.atspi.Component")
    d.wait(lambda: accessible_state(name, 12), "the custom name to have the keyboard", WAIT)  # ATSPI_STATE_FOCUSED
    d.type("Mean north")
    d.wait(lambda: any(c[3] == "Mean north" for c in accessible_children(values)), "the value card to be renamed", WAIT)
    d.run("xdotool", "windowfocus", "--sync", window)
    d.wait(lambda: d.read("Pivot!A2:B2").split() == ["Jun", "21.00"], "the pivot's first row to be June's mean", WAIT)
    d.wait(lambda: d.read("Pivot!B1").strip() == "Mean north", "the pivot's value column to be renamed", WAIT)
    print("ok: its custom name renames the sheet's column; the rows stand largest first")


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    if tool := missing("Xvfb", "xdotool"):
        print("skipped: %s is not installed" % tool)
        return SKIP
    accessibility = start_accessibility_bus()
    if not accessibility:
        print("skipped: no accessibility bus (dbus-run-session, at-spi2-core, python3-dbus)")
        return SKIP
    server, display = start_xvfb_display("1600x1000x24")
    app = None
    scratch = tempfile.mkdtemp(prefix="zelk-panes-e2e-")
    try:
        if not display:
            fail("Xvfb did not start")
        d = Desktop(display)
        csv = os.path.join(scratch, "sales.csv")
        with open(csv, "w", encoding="utf-8") as f:
            f.write(SALES)
        log = os.path.join(scratch, "app.log")
        env = dict(d.env, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        out = open(log, "w")
        app = xdesktop.launch([sys.argv[1], "--size", "1400x900", csv], env=env, stdout=out, errors=out)
        window = wait_for_window(d, app, "^sales", log)
        d.run("xdotool", "windowfocus", "--sync", window)
        d.wait(lambda: accessible_element(named("page tab", "sales"), "the sheet's tab", WAIT), "the sheet")

        # A line chart of the block in one step; in the inspector's Axes tab South goes on the secondary axis.
        d.go_to("A1:C7")
        d.keys("ctrl+alt+2")
        accessible_click(env, accessible_element(named("page tab", "Axes"), "the chart inspector's Axes tab", WAIT))
        accessible_click(env, accessible_element(named("check box", "Secondary"), "the Secondary axis segment", WAIT))
        put = named("push button", "Put \u201cSouth\u201d on the Secondary Axis")
        accessible_click(env, accessible_element(put, "the button that puts South on the secondary axis", WAIT))
        gone(d, put, "the button that puts South on the secondary axis")
        accessible_element(named("text", "Axis title"), "the secondary axis's own settings, once South is on it", WAIT)
        print("ok: South is on the secondary axis")

        # The viewer: the whole chart, a rectangle dragged over the middle of the plot, Zoom in, a drag in
        # pan mode and Reset, each view exported as SVG.
        accessible_press(accessible_element(named("push button", "Open"), "the inspector's Open button", WAIT))
        canvas = accessible_element(named("chart", "Chart"), "the viewer's chart", WAIT)
        whole, whole2 = export_svg(d, window, os.path.join(scratch, "whole.svg"))
        x, y, w, h = extents(canvas)
        drag(d, (x + w // 5, y + h // 5), (x + w * 7 // 10, y + h * 7 // 10))
        accessible_element(named("label", "Zoomed"), "the Zoomed badge", WAIT)
        zoomed, zoomed2 = export_svg(d, window, os.path.join(scratch, "zoomed.svg"))
        print("ok: the rectangle took the axes from %r and %r to %r and %r" % (whole, whole2, zoomed, zoomed2))
        if not (whole2.values[0] <= zoomed2.values[0] and zoomed2.values[-1] <= whole2.values[-1]
                and zoomed2.scale > whole2.scale * 1.3):
            fail("the zoomed secondary axis %r is not a narrower part of %r" % (zoomed2, whole2))
        # From a zoomed view, which both exports draw as it is: Zoom in makes a unit 1.25 times as tall on
        # both axes, and a drag in pan mode moves both by as many pixels, at the same scale.
        accessible_click(env, accessible_element(named("push button", "Zoom in"), "the viewer's Zoom in", WAIT))
        closer, closer2 = export_changed(d, window, os.path.join(scratch, "in"), (zoomed, zoomed2))
        growth, growth2 = closer.scale / zoomed.scale, closer2.scale / zoomed2.scale
        if abs(growth - 1.25) > 0.02 or abs(growth2 - 1.25) > 0.02:
            fail("Zoom in made a unit %.3f times as tall on the primary axis and %.3f times on the secondary"
                 % (growth, growth2))
        print("ok: Zoom in narrows both axes (%.3f and %.3f times)" % (growth, growth2))
        accessible_click(env, accessible_element(named("check box", "Pan mode: drag to move the view"),
                                                 "the viewer's pan mode", WAIT))
        drag(d, (x + w // 2, y + h // 3), (x + w // 2, y + h * 2 // 3))
        panned, panned2 = export_changed(d, window, os.path.join(scratch, "panned"), (closer, closer2))
        print("ok: the pan took the axes from %r and %r to %r and %r" % (closer, closer2, panned, panned2))
        middle = 150  # half the exported picture's height
        moved = (panned.at(middle) - closer.at(middle)) * closer.scale
        moved2 = (panned2.at(middle) - closer2.at(middle)) * closer2.scale
        if abs(panned.scale / closer.scale - 1) > 0.02 or abs(panned2.scale / closer2.scale - 1) > 0.02 \
                or abs(moved) < 20 or abs(moved2 - moved) > 2:
            fail("the pan moved the primary axis by %.1f px (a unit %.3f times as tall) and the secondary by "
                 "%.1f px (%.3f times)" % (moved, panned.scale / closer.scale, moved2, panned2.scale / closer2.scale))
        print("ok: the secondary axis moves with the primary (%.0f pixels of the export)" % moved2)
        accessible_press(accessible_element(named("push button", "Reset"), "the viewer's Reset", WAIT))
        gone(d, named("label", "Zoomed"), "the Zoomed badge")
        again, again2 = export_svg(d, window, os.path.join(scratch, "reset.svg"))
        expect((again.values, again2.values), (whole.values, whole2.values), "Reset gives both axes their whole range")

        # The figure studio: a note typed in its Notes box is there when the studio is opened again.
        note = "Panel b uses the June figures."
        accessible_click(env, accessible_element(named("push button", "Back to Sheet"), "Back to Sheet", WAIT))
        palette(d, "Figure")
        notes = accessible_element(lambda role, name, _: name == "Figure notes", "the figure studio's Notes box", WAIT)
        # Its title field is named on the bus, not left to its placeholder.
        accessible_element(named("text", "Figure title"), "the figure studio's title field", WAIT)
        accessible_click(env, notes)
        d.type(note)
        d.wait(lambda: accessible_text(notes) == note, "the Notes box to read %r" % note)
        accessible_click(env, accessible_element(named("push button", "Back to Sheet"), "Back to Sheet", WAIT))
        gone(d, lambda role, name, _: name == "Figure notes", "the figure studio")
        palette(d, "Figure")
        again = accessible_element(lambda role, name, _: name == "Figure notes", "the reopened studio's Notes box", WAIT)
        expect(accessible_text(again), note, "the note is there when the studio is opened again")
        accessible_click(env, accessible_element(named("push button", "Back to Sheet"), "Back to Sheet", WAIT))

        # The pivot builder from the block: its source line names the block and where the pivot writes.
        d.run("xdotool", "windowfocus", "--sync", window)
        d.go_to("A1:C7")
        palette(d, "Insert Pivot Table")
        accessible_press(accessible_element(named("push button", "Create"), "the pivot form's Create button", WAIT))
        line = accessible_element(lambda role, name, description: role == "label" and "\u2192" in description,
                                  "the pivot builder's source line", WAIT)
        source, _, target = line[4].partition(" \u2192 ")
        expect(source, "sales!A1:C7", "the pivot builder's source line names the block")
        if not re.fullmatch(r"Pivot!A1:[A-Z]+[0-9]+", target):
            fail("the source line names %r as where the pivot writes" % target)
        print("ok: and the range the pivot writes (%s)" % line[4])
        pivot_cards(d, window)

        # The block made a table: its banded rows are a rule of their own in the rules pane, with the
        # table's pill.
        accessible_click(env, accessible_element(named("page tab", "sales"), "the sheet's tab", WAIT))
        d.run("xdotool", "windowfocus", "--sync", window)
        d.go_to("A2")
        d.keys("ctrl+t")
        d.wait(lambda: d.active_name() == "Convert to Table", "the Create Table sheet", WAIT)
        time.sleep(0.5)
        d.keys("Return")
        d.wait(lambda: d.active_name() != "Convert to Table", "the Create Table sheet to close", WAIT)
        d.run("xdotool", "windowfocus", "--sync", window)
        palette(d, "Conditional Formatting")
        accessible_press(accessible_element(named("check box", "This sheet"), "the rules pane's This sheet scope", WAIT))
        pill = accessible_element(lambda role, name, _: name.startswith("Banding of"), "a banding pill", WAIT)
        expect(pill[3], "Banding of Table1", "the rules pane marks the table's banding rule with its pill")
        return 0
    finally:
        end_app(app)
        end_app(accessibility)
        server.terminate()
        server.wait(timeout=5)
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
