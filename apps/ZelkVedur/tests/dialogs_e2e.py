#!/usr/bin/python3
"""The validation pane, the sort sheet and the remove-duplicates sheet driven as a user drives them, on an
X server of its own (Xvfb), keys sent with xdotool, cells read back through the clipboard (xclip) and the
window looked at through screenshots:

1. a list rule over A1:A6 made in the validation pane with the keyboard: items, an input title and
   message, the Warning alert with its title and message; a value off the list typed into A2 is kept and
   the warning appears in the status bar;
2. a block without a header row sorted by three keys (text ascending, numbers and letters descending);
3. duplicates of the first column removed after the sheet's preview (its warning note) is read.

Usage: dialogs_e2e.py ZELKVEDUR [SCREENSHOT_FOLDER]. Exit status 77 (skipped) when Xvfb, xdotool or xclip
is missing, or when the Python imaging library cannot grab the screen.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xdesktop  # noqa: E402
from xdesktop import start_in_a_workbook  # noqa: E402
from window_keys_e2e import (SKIP, Desktop, end_app, expect, fail, missing, popup_after, popup_gone,  # noqa: E402
                             start_xvfb)

try:
    from PIL import ImageGrab
except ImportError:  # checked in main
    ImageGrab = None

WIDTH, HEIGHT = 1280, 860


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


def focused(d):
    return d.run("xdotool", "getwindowfocus").stdout.strip()


def sheet_opens(d):
    """Waits for a window other than a workbook's (titled "… — Zelk Vedur") to take the keyboard: the sheet,
    under its own title."""
    workbook = "\u2014 Zelk Vedur".encode()
    d.sheet = d.wait(lambda: (lambda f: f if f and workbook not in d.run("xdotool", "getwindowname", f).stdout
                              else None)(focused(d)), "the sheet")


def sheet_closes(d, window):
    """Without a window manager nothing gives the keyboard back to the window when a sheet closes."""
    d.wait(lambda: focused(d) != d.sheet, "the sheet to close")
    d.keyboard_in(window, "the workbook")


def click(d, app, window, x, y):
    """A click at a point of the 1280 x 860 window, where the validation pane's pop-up "Allow" sits, sent
    until its list is shown (the pane may still be coming); answers the list's window."""
    return popup_after(d.env, app, lambda: d.run("xdotool", "mousemove", "--window", window, str(x), str(y),
                                                 "click", "1"), "the pop-up \"Allow\"")


def grab_until(screen, name, test, what, timeout=20):
    """Screenshots until test(image) holds (the window paints a change on its next turns); answers the
    image, or fails naming `what`."""
    deadline = time.monotonic() + timeout
    while True:
        image = screen.grab(name)
        if test(image):
            return image
        if time.monotonic() > deadline:
            fail(what)
        time.sleep(0.2)


class Screen:
    """Screenshots of the display, kept in a folder when one is given (for a person to look at)."""

    def __init__(self, display, folder):
        self.display = display
        self.folder = folder

    def grab(self, name):
        image = ImageGrab.grab(xdisplay=self.display).convert("RGB")
        if self.folder:
            image.save(os.path.join(self.folder, name + ".png"))
        return image


def ink_extent(image, box):
    """The rightmost x inside box (left, top, right, bottom) with dark text ink, or the left edge."""
    left, top, right, bottom = box
    pixels = image.load()
    last = left
    for x in range(left, right):
        for y in range(top, bottom):
            r, g, b = pixels[x, y]
            if r + g + b < 3 * 150:
                last = x
                break
    return last


def warm_pixels(image):
    """How many pixels have the warning note's warm tint (red over blue), which the information note's
    cool tint and the window's greys lack."""
    return sum(1 for r, g, b in image.getdata() if r > 200 and r - b > 14 and g - b > 4)


def launch(env, *arguments):
    return xdesktop.launch([sys.argv[1], "--size", "%dx%d" % (WIDTH, HEIGHT), "-ZELKPane", "none", *arguments], env=env,
                            stdout=subprocess.DEVNULL)


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    if tool := missing("Xvfb", "xdotool", "xclip"):
        print("skipped: %s is not installed" % tool)
        return SKIP
    if ImageGrab is None:
        print("skipped: the Python imaging library is not installed")
        return SKIP
    shots = sys.argv[2] if len(sys.argv) == 3 else None
    if shots:
        os.makedirs(shots, exist_ok=True)
    server, display = start_xvfb()
    app = None
    config = tempfile.mkdtemp(prefix="zelk-dialogs-e2e-")
    try:
        d = Desktop(display)
        screen = Screen(display, shots)
        start_in_a_workbook(config)
        env = dict(d.env, QT_QPA_PLATFORM="xcb", XDG_CONFIG_HOME=config)
        app = launch(env)
        d.wait(lambda: d.run("xdotool", "search", "--name", "Untitled").returncode == 0, "the window", 60)
        window = d.run("xdotool", "search", "--name", "Untitled").stdout.split()[0].decode()
        d.run("xdotool", "windowfocus", "--sync", window)
        expect(d.read("A1"), "", "the window is up")
        for r, region in enumerate(["north", "south", "east", "north", "south", "east"], start=1):
            d.go_to("A%d" % r)
            d.type(region)
            d.keys("Return")

        # 1. The list rule, from the pane: Allow "List", then the keyboard down the form. The form keeps
        # the keyboard on its control when it is laid out again (after the kind and the messages group).
        d.go_to("A1:A6")
        d.palette("Data Validation")
        # The pane is placed at a point of the window: until it is there, a click there selects a cell.
        time.sleep(1.0)
        allow = click(d, app, window, 1187, 225)  # Allow
        d.type("List")
        d.keys("Return")
        popup_gone(d.env, app, allow, "the list of \"Allow\"")
        # The form lays itself out for the kind on a later turn, which nothing outside the window shows.
        time.sleep(0.8)
        d.keys("Tab", "Tab")  # the list source, then the items
        d.type("north,south,east")
        d.keys("Tab", "Tab", "Tab", "space")  # the drop-down box, the empty-cells box, Messages: open
        time.sleep(0.8)
        d.keys("Tab")
        d.type("Region")
        d.keys("Tab")
        d.type("North, south or east")
        d.keys("Tab")
        d.type("W")  # the alert style: Warning
        d.keys("Tab")
        d.type("Unknown region")
        d.keys("Tab")
        d.type("Use one of the three regions.")
        time.sleep(0.3)
        screen.grab("validation-form")
        d.keys("Tab", "space")  # Apply
        # The status bar is the window's last 24 pixels; its message starts 90 pixels in.
        geometry = dict(line.split("=") for line in
                        d.run("xdotool", "getwindowgeometry", "--shell", window).stdout.decode().split())
        bottom = int(geometry["Y"]) + int(geometry["HEIGHT"])
        status = (int(geometry["X"]) + 90, bottom - 22, int(geometry["X"]) + WIDTH // 2, bottom - 2)
        # The message fades in: it is measured once two screenshots in a row show it alike.
        extents = []
        applied = grab_until(screen, "validation-applied",
                             lambda image: extents.append(ink_extent(image, status)) or
                             (extents[-1] > status[0] and extents[-2:] == [extents[-1]] * 2),
                             "the status bar shows no message after the rule was applied")
        before = ink_extent(applied, status)

        # A value off the list: the warning keeps it and says so in the status bar.
        d.go_to("A2")
        d.type("west")
        d.keys("Return")
        # "Unknown region: Use one of the three regions." is far longer than "Validation applied to A1:A6".
        grab_until(screen, "validation-warning", lambda image: ink_extent(image, status) >= before + 80,
                   "the warning does not show in the status bar (its message was ending at %d)" % before)
        wait_for(d, "A2", "west", "a value off the list is kept under a warning rule")
        print("ok: the warning shows in the status bar")

        # 2. A block without a header row, sorted by three keys: the first level on the active cell's
        # column; "Add Level" twice; the second and third levels descending.
        rows = [("b", "2", "x"), ("a", "2", "y"), ("b", "1", "z"), ("a", "2", "w"), ("a", "3", "v")]
        for r, row in enumerate(rows, start=1):
            d.go_to("C%d" % r)
            d.type(row[0])
            d.keys("Tab")
            d.type(row[1])
            d.keys("Tab")
            d.type(row[2])
            d.keys("Return")
        wait_for(d, "C1:E1", "b\t2\tx", "the block is typed")
        d.go_to("C1")
        d.palette("Sort")
        sheet_opens(d)
        d.keys("Tab", "Tab", "space", "space")  # from the first column to "Add Level", twice
        time.sleep(0.5)
        d.keys("shift+Tab", "shift+Tab", "Down")  # the third level's order
        d.keys("shift+Tab", "shift+Tab", "shift+Tab", "Down")  # the second level's order
        time.sleep(0.3)
        screen.grab("sort-levels")
        d.keys("Return")
        sheet_closes(d, window)
        wait_for(d, "C1:E5", "a\t3\tv\na\t2\ty\na\t2\tw\nb\t2\tx\nb\t1\tz", "sorted by three keys, the first row with the others")

        # 3. Duplicates on the letter column: the sheet previews them with its warning note, then removes them.
        d.go_to("C1")
        d.palette("Remove Duplicates")
        sheet_opens(d)
        # Every column ticked: the rows are all different, and the note says so in the information tone.
        none = screen.grab("dedupe-all-columns")
        d.keys("Tab", "space", "Tab", "space")  # untick the numbers and the last letters: the first column alone
        plain = warm_pixels(none)
        grab_until(screen, "dedupe-preview", lambda image: warm_pixels(image) > plain + 2000,
                   "the preview does not announce the duplicate rows")
        print("ok: the preview announces the duplicate rows")
        d.keys("Return")  # Remove Duplicates
        time.sleep(0.8)
        screen.grab("dedupe-done")
        d.keys("Escape")  # Done
        sheet_closes(d, window)
        wait_for(d, "C1:E2", "a\t3\tv\nb\t2\tx", "one row per letter remains, the first of each")
        expect(d.read("C3"), "", "the removed rows leave the block")
        return 0
    finally:
        end_app(app)
        server.terminate()
        server.wait(timeout=5)
        shutil.rmtree(config, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
