#!/usr/bin/python3
"""Every pull-down, popover and drawn canvas of the window, and the panes and their pickers and captions, as a
screen reader meets them: one window on an X server of its own (Xvfb), keys sent with xdotool, every element
read through the accessibility tree (AT-SPI, on a bus of the run's own) and opened by its press there.

- each pull-down of the workspace bar and of the formatting toolbar opens from its press with its popup as
  the button's child, showing, each entry a named menu item; the Fill and Text colour menus offer "None"
  and the palette's colours by name; the menu bar's menus hold named entries;
- the sheet tab's context menu, opened by the right mouse button and by the Menu key, is the tab's child
  while it shows, each entry named and showing, and leaves the bus when Escape closes it;
- the table pane's filter popover ("Filter School") is a window of the application while it shows, with its
  search field, its value list (named, each row the value and its count), Apply and Clear Filter;
- the dependency graph's canvas has one button per node named by its description, and pressing one
  selects that node; its zoom label says its value; "Root" and the traced cell are one element;
- in every pane and dialog visited, and in the popover, each picker is named by its label, never by its
  choice (its choice is what it says next), and the captions that are headings are read as headings.

Usage: popups_and_panes_reading_e2e.py ZELKVEDUR. Exit status 77 (skipped) when Xvfb or xdotool is missing,
or the accessibility bus or Python's D-Bus module cannot be had.
"""

import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xdesktop  # noqa: E402
from window_keys_e2e import (SKIP, _accessible_object, accessible_children,  # noqa: E402
                             accessible_element, accessible_nodes, accessible_press, accessible_state, expect, fail,
                             start_accessible_run, wait_for_window)

WAIT = 30.0  # seconds for a pane, a menu or a popover to come, however loaded the machine
SHOWING = 25  # ATSPI_STATE_SHOWING
FOCUSED = 12  # ATSPI_STATE_FOCUSED
SCHOOLS = "Name,School,Score\nAna,North,3\nBen,South,5\nCai,North,4\nDee,East,2\n"
COLOURS = ["Black", "Dark grey", "Grey", "Light grey", "Pale grey", "White", "Red", "Orange", "Yellow", "Green",
           "Cyan", "Blue", "Indigo", "Purple", "Light red", "Light orange", "Light yellow", "Light green",
           "Light cyan", "Light blue", "Light indigo", "Light purple"]

# The panes visited by their palette command: the pickers each must name by their labels, and the
# captions each must read as headings (compared without regard to case: a caption may show in capitals).
PANES = [
    ("Format", ["Horizontal", "Vertical"], []),
    ("Functions", ["Category"], []),
    ("Table and Data", [], []),
    ("Formula Intelligence", [], []),
    ("Conditional Formatting", [], []),
    ("Data Validation", [], []),
    ("Zelk Intelligence", ["Task"], ["Task"]),
    ("Zelk AI", [], ["Zelk AI", "Suggestions for the selection"]),
    ("Goal Seek", ["What-If Analysis"], ["What-If Analysis", "Goal Seek"]),
]

# The dialogs visited by their palette command, over the data block, and the pickers each must name.
DIALOGS = [("Sort", []), ("Filter", []), ("Remove Duplicates", []), ("Go To", [])]


def shown(element):
    states = _accessible_object(element).GetState(dbus_interface="org.a11y.atspi.Accessible")
    return bool(states[SHOWING // 32] & (1 << (SHOWING % 32)))


def wait_for(what, found, timeout=WAIT):
    """What found() gives once it gives something, waited for; fails naming `what` when nothing comes."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = found()
        if value:
            return value
        time.sleep(0.3)
    fail("timed out waiting for %s" % what)


def descendants(element, depth=12):
    """The element's descendants as (owner, path, role, name, description), in tree order."""
    out = []
    for child in accessible_children(element):
        out.append(child)
        if depth > 0 and child[2] != "table":
            out += descendants(child, depth - 1)
    return out


def named(role, name):
    return lambda r, n, _: r == role and n == name


def opened_menu(button):
    """The popup that the menu button's press opens, as the button's shown child."""
    accessible_press(button)
    return wait_for("the menu of %r to show as its child" % button[3],
                    lambda: next((c for c in accessible_children(button) if c[2] == "popup menu" and shown(c)), None))


def closed(button):
    accessible_press(button)  # a second press closes the menu
    wait_for("the menu of %r to close" % button[3],
             lambda: not any(c[2] == "popup menu" for c in accessible_children(button)))


def check_pull_downs(container, what):
    """Opens each menu button under the container; its entries are named menu items, showing. Returns the
    entries' names by button name."""
    buttons = [n for n in descendants(container) if n[2] == "button menu" and shown(n)]
    if not buttons:
        fail("%s shows no pull-down" % what)
    entries = {}
    for button in buttons:
        if not button[3]:
            fail("a pull-down of %s has no name" % what)
        menu = opened_menu(button)
        items = [c for c in accessible_children(menu) if c[2] in ("menu item", "check menu item", "menu")]
        if not items:
            fail("the menu %r of %s shows no entries on the bus" % (button[3], what))
        for item in items:
            if not item[3] or not shown(item):
                fail("the menu %r has an entry without a name or not showing: %r" % (button[3], item[2:]))
        entries[button[3]] = [item[3] for item in items]
        closed(button)
    print("ok: %d pull-downs of %s open on the bus with their entries" % (len(buttons), what))
    return entries


TAB_MENU = ["Rename", "Duplicate", "Move Left", "Move Right", "Tab Colour", "Hide", "Delete"]


def check_tab_menu(d, tab, how):
    """Opens the tab's context menu (by the right button or by the Menu key on the focused tab): it shows as
    the tab's child with its entries named and showing, and goes with Escape."""
    import dbus
    x, y, w, h = _accessible_object(tab).GetExtents(dbus.UInt32(0), dbus_interface="org.a11y.atspi.Component")
    if how == "right-click":
        d.run("xdotool", "mousemove", str(int(x + w // 2)), str(int(y + h // 2)), "click", "3")
    else:
        d.run("xdotool", "mousemove", str(int(x + w // 2)), str(int(y + h // 2)), "click", "1")
        wait_for("the clicked tab to have the keyboard", lambda: accessible_state(tab, FOCUSED))
        d.keys("Menu")
    menu = wait_for("the tab's context menu (%s) as its child" % how,
                    lambda: next((c for c in accessible_children(tab) if c[2] == "popup menu" and shown(c)), None))
    items = [c for c in accessible_children(menu) if c[2] in ("menu item", "check menu item", "menu")]
    for item in items:
        if not item[3] or not shown(item):
            fail("the tab's context menu has an entry without a name or not showing: %r" % (item[2:],))
    names = [item[3] for item in items]
    for wanted in TAB_MENU:
        if wanted not in names:
            fail("the tab's context menu (%s) shows no entry %r on the bus (it shows %r)" % (how, wanted, names))
    d.keys("Escape")
    wait_for("the tab's context menu to leave the bus",
             lambda: not any(c[2] == "popup menu" for c in accessible_children(tab)))
    print("ok: the sheet tab's context menu (%s) is the tab's child with its %d entries named" % (how, len(items)))


def pickers_named_by_labels(where, wanted=()):
    """Every shown picker is named, and not by its choice (which it says after its name); those wanted are
    there by name."""
    pickers = [n for n in accessible_nodes() if n[5] and n[2] == "combo box"]
    for _, _, _, name, choice, _ in pickers:
        if not name or name == choice:
            fail("in %s a picker is named by its choice %r, not by its label" % (where, choice))
    names = [p[3] for p in pickers]
    for name in wanted:
        if name not in names:
            fail("in %s no picker is named %r (the pickers: %r)" % (where, name, names))


def headings_shown():
    return [n[3].lower() for n in accessible_nodes() if n[5] and n[2] == "heading"]


def check_pane(d, command, pickers, headings):
    d.palette(command, pause=0.5)
    for caption in headings:
        wait_for("the %r caption of %s as a heading (the headings: %r)" % (caption, command, headings_shown()),
                 lambda: caption.lower() in headings_shown())
    if pickers:
        wait_for("the pickers of %s" % command,
                 lambda: all(any(n[5] and n[2] == "combo box" and n[3] == p for n in accessible_nodes()) for p in pickers))
    pickers_named_by_labels("the %s pane" % command, pickers)
    print("ok: the %s pane names its pickers by their labels and reads its captions as headings" % command)


def dialogs_shown():
    return [n for n in accessible_nodes() if n[5] and n[2] == "dialog"]


def check_dialog(d, command, pickers):
    d.palette(command, pause=0.5)
    wait_for("the %s dialog on the bus" % command, dialogs_shown)
    if pickers:
        wait_for("the pickers of the %s dialog" % command,
                 lambda: all(any(n[5] and n[2] == "combo box" and n[3] == p for n in accessible_nodes()) for p in pickers))
    pickers_named_by_labels("the %s dialog" % command, pickers)
    named_pickers = sorted({n[3] for n in accessible_nodes() if n[5] and n[2] == "combo box"})
    d.keys("Escape")
    wait_for("the %s dialog to close" % command, lambda: not dialogs_shown())
    print("ok: the %s dialog names its pickers by their labels (%s)" % (command, ", ".join(named_pickers)))


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    run = start_accessible_run("zelk-popups-reading-", "Xvfb", "xdotool", "xclip")
    if not run:
        return SKIP
    d, env = run.desktop, run.env
    app = None
    try:
        csv = os.path.join(run.folder, "schools.csv")
        with open(csv, "w", encoding="utf-8") as f:
            f.write(SCHOOLS)
        log = os.path.join(run.folder, "app.log")
        out = open(log, "w")  # kept open: the program's output goes on reaching it
        app = xdesktop.launch([sys.argv[1], "--size", "1500x940", csv], env, errors=out, stdout=out)
        window = wait_for_window(d, app, "^schools", log)
        d.run("xdotool", "windowfocus", "--sync", window)
        accessible_element(named("page tab", "schools"), "the sheet's tab", WAIT)

        # The pull-downs of the workspace bar and of the formatting toolbar.
        bar = accessible_element(lambda r, n, _: n == "Workspace bar", "the workspace bar", WAIT)
        check_pull_downs(bar, "the workspace bar")
        toolbar = accessible_element(lambda r, n, _: n == "Formatting toolbar", "the formatting toolbar", WAIT)
        entries = check_pull_downs(toolbar, "the formatting toolbar")
        for colour in ("Fill colour", "Text colour"):
            expect(entries.get(colour), ["None"] + COLOURS, "the %s menu's entries" % colour)
        # The menu bar's menus hold named entries (a menu filled as it opens may hold none yet).
        menubar = accessible_element(lambda r, n, _: r == "menu bar", "the menu bar", WAIT)
        held = 0
        for menu in [c for c in accessible_children(menubar) if c[2] in ("menu", "menu item")]:
            inner = [e for e in descendants(menu, 2) if e[2] in ("menu item", "check menu item", "menu")]
            if any(not e[3] for e in inner):
                fail("the menu bar's %r menu has an entry without a name" % menu[3])
            held += len(inner)
        if not held:
            fail("the menu bar's menus hold no entries on the bus")
        print("ok: the menu bar's menus hold named entries")

        # The sheet tab's context menu, by the mouse and by the keyboard.
        for how in ("right-click", "Menu key"):
            check_tab_menu(d, accessible_element(named("page tab", "schools"), "the sheet's tab", WAIT), how)

        # The table pane's filter popover: a window of the application while it shows, with its controls.
        d.go_to("B2")
        d.palette("Table and Data", pause=0.5)
        accessible_press(accessible_element(named("push button", "Filter School"), "the School column's filter button", WAIT))
        popover = accessible_element(named("dialog", "Filter School"), "the filter popover on the bus", WAIT)
        inside = [n for n in descendants(popover) if shown(n)]
        for role, name in (("text", "Search values"), ("list", "Values"), ("push button", "Apply"),
                           ("push button", "Clear Filter"), ("push button", "Cancel"), ("panel", "Filter type"),
                           ("radio button", "Values"), ("radio button", "Condition"), ("radio button", "Top N")):
            if not any(n[2] == role and n[3] == name for n in inside):
                fail("the filter popover shows no %s %r (it shows %r)" % (role, name, [(n[2], n[3]) for n in inside]))
        values = [c for c in accessible_children(next(n for n in inside if n[2] == "list" and n[3] == "Values"))]
        rows = sorted(c[3] for c in values if c[3])
        expect(rows, ["East, 1", "North, 2", "South, 1"], "the value rows say each value and its count")
        pickers_named_by_labels("the filter popover")
        d.keys("Escape")
        wait_for("the popover to leave the bus",
                 lambda: not any(n[2] == "dialog" and n[3] == "Filter School" for n in accessible_nodes()))
        print("ok: the filter popover is on the bus with its search field, value rows, Apply and Clear Filter")

        # The dependency graph of D2 (=C2*2): one button per node, named by its description; pressing one
        # selects it.
        d.go_to("D2")
        d.type("=C2*2")
        d.keys("Return")
        d.go_to("D2")
        d.palette("Dependency Graph", pause=0.5)
        canvas_named = lambda r, n, _: n == "Dependency graph of D2"  # noqa: E731
        canvas = accessible_element(canvas_named, "the dependency graph's canvas", WAIT)
        nodes = wait_for("the canvas's nodes", lambda: [c for c in accessible_children(canvas) if c[2] == "push button"])
        # A node says its cell (after its sheet), its value, then its formula.
        described = {"C2": r"(schools!)?C2, 3", "D2": r"(schools!)?D2, 6, =C2\*2"}
        for cell, pattern in described.items():
            if sum(1 for n in nodes if re.fullmatch(pattern, n[3])) != 1:
                fail("the canvas has no node button for %s named by its description (they are %r)"
                     % (cell, [n[3] for n in nodes]))
        precedent = next(n for n in nodes if re.fullmatch(described["C2"], n[3]))
        accessible_press(precedent)
        wait_for("the pressed node to be selected (the canvas says what it has selected)",
                 lambda: accessible_element(canvas_named, "the canvas", WAIT)[4] == precedent[3])
        zoom = accessible_element(named("label", "Zoom"), "the zoom label", WAIT)
        if not re.fullmatch(r"\d+ %", zoom[4]):
            fail("the zoom label says %r after its name" % zoom[4])
        accessible_element(named("label", "Root D2"), "the Root group as one element", WAIT)
        if any(n[5] and n[3] == "Root" for n in accessible_nodes()):
            fail("\"Root\" is an element apart from the traced cell")
        pickers_named_by_labels("the dependency graph", ["Direction"])
        print("ok: the dependency graph's nodes, zoom and root are on the bus")
        d.palette("Back to Sheet", pause=0.5)

        # Every pane: pickers named by their labels, captions read as headings.
        d.go_to("A1:C5")
        for command, pickers, headings in PANES:
            check_pane(d, command, pickers, headings)
        for command, pickers in DIALOGS:
            d.go_to("B2")
            check_dialog(d, command, pickers)
        expect(app.poll(), None, "the application runs on")
        return 0
    finally:
        run.end(app)


if __name__ == "__main__":
    sys.exit(main())
