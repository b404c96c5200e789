#!/usr/bin/python3
"""Tables, filters and sorting driven as a user drives them, on an X server of its own (Xvfb), keys sent
with xdotool and cells read back through the desktop clipboard (xclip): a block is typed and converted to
a table with a totals row (Ctrl+T), one value is filtered out in the filter sheet, the table is sorted by
two levels, duplicates are removed, a colour scale is added, and every step is undone again. Then a list
validation is set in the validation pane, a value is picked from the cell's drop-down (it stays a number),
the workbook is saved with Ctrl+S and opened again: the value and the rule are still there. The validation
pane's controls and the drop-down's items are found through the accessibility tree (AT-SPI, on a bus of
the run's own) and clicked where the tree places them, each click waited out by what it brings.

Usage: tables_e2e.py ZELKVEDUR. Exit status 77 (skipped) when Xvfb, xdotool or xclip is missing, or the
accessibility bus cannot be had (dbus-run-session, at-spi2-core, python3-dbus).
"""

import os
import subprocess
import sys
import time
import xdesktop  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_keys_e2e import (FILE_NAME_FIELD, SKIP, accessible_choose, accessible_click,  # noqa: E402
                             accessible_click_until,
                             accessible_element, accessible_shown, accessible_text, end_app, expect, fail,
                             popup_after, popup_gone, start_accessible_run)

WAIT = 30.0  # seconds for a pane or a menu to come, however loaded the machine
ROWS = [("Item", "Qty"), ("pear", "3"), ("apple", "2"), ("pear", "3"), ("fig", "5"), ("apple", "7")]


def palette(d, text):
    """Runs a command by its title from the command palette, and gives it 0.8 s to land."""
    d.palette(text, pause=0.4, settle=0.8)


def wait_for(d, reference, wanted, step, timeout=20, quiet=False):
    """Reads a range until it shows the wanted text (a step may still be landing)."""
    deadline = time.monotonic() + timeout
    got = None
    while time.monotonic() < deadline:
        got = d.read(reference)
        if got == wanted:
            if not quiet:
                print("ok: " + step)
            return
        time.sleep(0.4)
    fail("%s: got %r, wanted %r" % (step, got, wanted))


def every_row(d, reference):
    """The texts of a range's cells, the rows a filter hides included, joined by commas. A copy takes only
    the rows a filter shows, so the range is read through a formula typed beside the table, which is
    undone again (the undo steps of the scene stay as they were); the range is selected afterwards."""
    d.go_to("J1")
    d.type('=TEXTJOIN(",",FALSE,%s)' % reference)
    d.keys("Return")
    text = d.read("J1")
    d.keys("ctrl+z")
    wait_for(d, "J1", "", "the reading formula is undone", quiet=True)
    d.go_to(reference)  # the selection back in the table, where the next command looks
    return text


def wait_every_row(d, reference, wanted, step, timeout=20):
    """every_row until it gives the wanted text (a step may still be landing)."""
    deadline = time.monotonic() + timeout
    got = None
    while time.monotonic() < deadline:
        got = every_row(d, reference)
        if got == wanted:
            print("ok: " + step)
            return
        time.sleep(0.4)
    fail("%s: got %r, wanted %r" % (step, got, wanted))


def sheet(d, window, *keys):
    """Keys for a sheet the window opened; then the keyboard goes back to the window (without a window
    manager nothing gives it back when the sheet closes)."""
    def focused():
        return d.run("xdotool", "getwindowfocus").stdout.strip()

    # The sheet's keys follow its taking the keyboard in the window's queue.
    own = d.wait(lambda: (lambda f: f if f and f != str(window).encode() else None)(focused()), "the sheet")
    d.keys(*keys)
    d.wait(lambda: focused() != own, "the sheet to close")
    d.keyboard_in(window, "the workbook")


def named(role, name):
    """A test for accessible_element: the shown element of that role and name."""
    return lambda r, n, _: r == role and n == name


def until(condition, timeout):
    """Whether the condition comes true within the timeout (a click may have been lost, and is sent again)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.2)
    return False


def click(d, window, x, y):
    """A click at a point of the window. The points are those of the 1280 x 860 window with the grid at
    its standard zoom and fonts, where the validation pane and the cell's drop-down button sit."""
    d.run("xdotool", "mousemove", "--window", window, str(x), str(y), "click", "1")
    time.sleep(0.7)


def launch(d, env, *arguments):
    app = xdesktop.launch([sys.argv[1], "--size", "1280x860", "-ZELKPane", "none", *arguments], env=env,
                           stdout=subprocess.DEVNULL)
    return app


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    run = start_accessible_run("zelk-tables-e2e-", "Xvfb", "xdotool", "xclip")
    if not run:
        return SKIP
    d, config, env = run.desktop, run.folder, run.env
    app = None
    try:
        app = launch(d, env)
        d.wait(lambda: d.run("xdotool", "search", "--name", "Untitled").returncode == 0, "the window", 60)
        window = d.run("xdotool", "search", "--name", "Untitled").stdout.split()[0].decode()
        d.run("xdotool", "windowfocus", "--sync", window)
        # The window takes keys once its tree is published (the accessibility bridge starting up holds
        # the first keys back).
        accessible_element(named("table", "Sheet1, spreadsheet grid"), "the grid", WAIT)
        expect(d.read("A1"), "", "the window is up")
        for r, (item, qty) in enumerate(ROWS, start=1):
            d.go_to("A%d" % r)
            d.type(item)
            d.keys("Tab")
            d.type(qty)
            d.keys("Return")
        expect(d.read("A1:B2"), "Item\tQty\npear\t3", "the block is typed")

        # Convert to Table with Ctrl+T: range, header and name come from the block; tick the totals row.
        d.go_to("A2")
        d.keys("ctrl+t")
        sheet(d, window, "Tab", "Tab", "Tab", "Tab", "space", "Return")  # past Use Selection and the name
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

        # A copy of the filtered range takes the rows the filter shows, on the clipboard as text and HTML,
        # and pasted from the window's own clip into another sheet.
        shown = "Item\tQty\npear\t3\npear\t3\nfig\t5"
        expect(d.read("A1:B6"), shown, "a filtered range copies only its shown rows")
        expect("apple" in (d.html() or "apple"), False, "nor has the HTML table the hidden rows")
        palette(d, "add sheet")
        d.go_to("A1")
        d.keys("ctrl+v")
        wait_for(d, "A1:B4", shown, "the filtered copy pastes as the shown rows in another sheet")
        d.keys("ctrl+z")  # the paste
        d.keys("ctrl+z")  # the new sheet
        wait_for(d, "A1:A2", "Item\npear", "the paste and the sheet are undone")

        # Sort by Item ascending (the active cell's column), then Qty descending: a second level from "Add
        # Level" takes the next column, and its order goes to Descending.
        d.go_to("A2")
        palette(d, "Sort")
        sheet(d, window, "Tab", "Tab", "space", "shift+Tab", "shift+Tab", "Down", "Return")
        # The filter is applied again after the sort: the apples, sorted first, are hidden.
        wait_every_row(d, "A2:A6", "apple,apple,fig,pear,pear", "sorted by the first level")
        expect(d.read("A2:A6"), "fig\npear\npear", "the filter is applied again after the sort: the apples stay hidden")
        expect(every_row(d, "B2:B3"), "7,2", "ties sorted by the second level")

        # Remove duplicates over every column: one of the two pear rows goes, the totals row follows.
        # The sheet previews the rows that go, removes them, then shows the outcome until Done.
        palette(d, "Remove Duplicates")
        sheet(d, window, "Return", "Return")
        # SUBTOTAL leaves the filtered apples out: fig 5 and the one pear 3 remain in view.
        wait_for(d, "A6:B6", "Total\t8", "a duplicate row is removed and the totals row moves up")

        # A colour scale over the quantities.
        d.go_to("B2:B5")
        palette(d, "Colour Scale")

        # Each step undoes on its own, back to the typed block.
        d.go_to("D1")
        for _ in range(4):  # the colour scale, the duplicates, the filter applied again after the sort, the sort
            d.keys("ctrl+z")
        wait_every_row(d, "A2:A6", "pear,apple,pear,fig,apple", "undo puts the order back")
        d.keys("ctrl+z")  # the filter
        d.keys("ctrl+z")  # the table and its totals row
        wait_for(d, "A6:A7", "apple\n", "undo removes the totals row with the table, and the typed block stays")

        # A list validation on D2 from the validation pane: Allow "List", items typed, Apply.
        d.go_to("D2")
        palette(d, "Data Validation")
        items = named("text", "Items separated by commas")
        # Allow (read by its label, its current item as its value): "List" typed in its open list picks that
        # kind, and the form then asks for the items.
        def pick_list():
            d.type("List")
            d.keys("Return")
        def allow(choice):
            return lambda r, n, value: r == "combo box" and n == "Allow" and value == choice
        accessible_choose(env, app, allow("Any value"), pick_list, allow("List"), "the validation pane's Allow", WAIT)
        for _ in range(2):
            accessible_click(env, accessible_element(items, "the list's items field", WAIT))
            d.keys("ctrl+a")
            d.type("0.01,apple")
            field = accessible_element(items, "the list's items field", WAIT)
            if until(lambda: accessible_text(field) == "0.01,apple", 5):
                break
        else:
            fail("the items field reads %r" % accessible_text(field))
        # Apply: the pane's list of the sheet's rules then holds one.
        accessible_click_until(env, named("push button", "Apply"), "the validation pane's Apply",
                               lambda: not accessible_shown(named("label", "No validation rule on this sheet.")), WAIT)
        print("ok: the list rule is applied to D2")
        # A click on D2 gives the grid the keys; the cell's drop-down button (drawn by the grid beside the
        # active cell) opens its menu, whose first item Down and Return pick.
        click(d, window, 640, 199)
        menu = popup_after(env, app, lambda: click(d, window, 718, 200), "the cell's drop-down button", WAIT)
        d.keys("Down", "Return")
        popup_gone(env, app, menu, "the drop-down's menu", WAIT)
        wait_for(d, "D2", "0.01", "the drop-down pick is stored")
        d.go_to("E2")
        d.type("=ISNUMBER(D2)")
        d.keys("Return")
        wait_for(d, "E2", "TRUE", "the picked item is a number, not a text")

        # Save as a package, close, open it again.
        saved = os.path.join(config, "picked.zelksheet")
        d.keys("ctrl+s")
        d.dialog("^Save As$", "the Save As dialog")
        d.in_field(FILE_NAME_FIELD, "the Save As dialog's file name", 1.5)
        d.type(saved)
        d.keys("Return")
        # A package is written beside its place and moved there whole.
        d.wait(lambda: os.path.isfile(saved), "the saved package")
        end_app(app)
        app = launch(d, env, saved)
        d.wait(lambda: d.run("xdotool", "search", "--name", "picked").returncode == 0, "the reopened window", 60)
        window = d.run("xdotool", "search", "--name", "picked").stdout.split()[0].decode()
        d.run("xdotool", "windowfocus", "--sync", window)
        wait_for(d, "D2:E2", "0.01\tTRUE", "the picked value comes back as a number")
        # The rule came back too: a value off the list is refused, and Escape keeps the stored one.
        d.go_to("D2")
        d.type("banana")
        d.keys("Return")
        time.sleep(0.5)
        d.keys("Escape")
        wait_for(d, "D2", "0.01", "the list rule refuses a value off the list after reopening")
        return 0
    finally:
        run.end(app)


if __name__ == "__main__":
    sys.exit(main())
