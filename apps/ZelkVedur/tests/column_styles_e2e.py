#!/usr/bin/python3
"""Cells formatted through their column, as a user meets them: a sheet LibreOffice saved with every column
formatted as a whole (its cells carry no style of their own) is opened in the window on an X server of its
own (Xvfb), keys sent with xdotool, cells read back through the clipboard (xclip) and the accessibility tree
(AT-SPI, on a bus of the run's own), as a screen reader reads it:

- the two-section currency cell shows "-$450.00", drawn in red, and Ctrl+C gives that text, not -450; its
  HTML carries the value (sdval, x:num) and the format (sdnum); a percentage copies as "12.50%", the dates
  in their column's formats ("31.12.2026", "12/31/26", "31 Dec 2026"), not this program's yyyy-mm-dd;
- a screen reader hears the same texts;
- with ZELK_INTEROP=1 and LibreOffice installed, LibreOffice's default HTML import of the copied table makes
  numbers of the amount, the percentage and the dates (a headless import of the clipboard's HTML).

Usage: column_styles_e2e.py ZELKVEDUR FIXTURE_ODS. Exit status 77 (skipped) when Xvfb, xdotool or xclip is
missing, or the accessibility bus, Python's D-Bus module or the screen grabber (python3-pil) cannot be had.
"""

import os
import re
import shutil
import subprocess
import sys
import time
import zipfile
import xdesktop  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_keys_e2e import (SKIP, _accessibility_bus, accessible_element, expect, fail,  # noqa: E402
                             start_accessible_run)

WAIT = 30.0
# (reference, row, column, the text the cell shows)
SHOWN = [("A1", 0, 0, "-$450.00"), ("A2", 1, 0, "$1,250.50"), ("B1", 0, 1, "12.50%"), ("C1", 0, 2, "3.142"),
         ("E1", 0, 4, "31.12.2026"), ("F1", 0, 5, "12/31/26"), ("G1", 0, 6, "2026-12-31 13:45:00"),
         ("H1", 0, 7, "31 Dec 2026")]


def cell(table, row, column):
    import dbus
    tree = _accessibility_bus()
    node = tree.get_object(table[0], table[1], introspect=False)
    owner, path = node.GetAccessibleAt(row, column, dbus_interface="org.a11y.atspi.Table")
    return tree.get_object(str(owner), str(path), introspect=False)


def text_of(element):
    return str(element.GetText(0, -1, dbus_interface="org.a11y.atspi.Text"))


def frame(element):
    import dbus
    return tuple(int(v) for v in element.GetExtents(dbus.UInt32(0), dbus_interface="org.a11y.atspi.Component"))


def red_pixels(env, box):
    """How many pixels of the box on screen are clearly red (text drawn in red on a light cell)."""
    from PIL import ImageGrab
    x, y, w, h = box
    image = ImageGrab.grab(bbox=(x, y, x + w, y + h), xdisplay=env["DISPLAY"]).convert("RGB")
    return sum(1 for r, g, b in image.getdata() if r > 150 and g < 90 and b < 90)


def libreoffice_reads(html, folder):
    """The value types LibreOffice's default HTML import gives the cells of the table, row by row."""
    source = os.path.join(folder, "copied.html")
    with open(source, "w", encoding="utf-8") as f:
        f.write("<html><body>" + html + "</body></html>")
    home = os.path.join(folder, "lo-home")
    os.makedirs(home, exist_ok=True)
    subprocess.run(["soffice", "--headless", "--infilter=HTML (StarCalc)", "--convert-to", "ods", "--outdir", folder,
                    source], env=dict(os.environ, HOME=home), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=300, check=True)
    with zipfile.ZipFile(os.path.join(folder, "copied.ods")) as z:
        content = z.read("content.xml").decode()
    return [re.findall(r'<table:table-cell[^>]*?office:value-type="([a-z]+)"', row)
            for row in re.findall(r"<table:table-row.*?</table:table-row>", content)]


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        import dbus  # noqa: F401
        from PIL import ImageGrab  # noqa: F401
    except ImportError as e:
        print("skipped: %s" % e)
        return SKIP
    run = start_accessible_run("zelk-column-styles-", "Xvfb", "xdotool", "xclip")
    if not run:
        return SKIP
    d, folder, env = run.desktop, run.folder, run.env
    app = None
    try:
        book = os.path.join(folder, "ledger.ods")
        shutil.copyfile(sys.argv[2], book)
        app = xdesktop.launch([sys.argv[1], "--size", "1280x860", "-ZELKPane", "none", book], env=env,
                               stdout=subprocess.DEVNULL)
        d.wait(lambda: d.run("xdotool", "search", "--name", "ledger").returncode == 0, "the window", 60)
        window = d.run("xdotool", "search", "--name", "ledger").stdout.split()[0].decode()
        d.run("xdotool", "windowfocus", "--sync", window)
        element = accessible_element(lambda role, name, _: role == "table" and name.endswith("spreadsheet grid"),
                                     "the grid", WAIT)
        table = (element[0], element[1])

        # Ctrl+C gives what each cell shows, in its column's format.
        for reference, row, column, shown in SHOWN:
            expect(d.read(reference), shown, "%s copies as it shows" % reference)
            expect(text_of(cell(table, row, column)), shown, "a screen reader hears %s as it shows" % reference)

        # The negative amount is drawn in red, the positive one below it is not.
        negative, positive = red_pixels(env, frame(cell(table, 0, 0))), red_pixels(env, frame(cell(table, 1, 0)))
        expect((negative > 10, positive), (True, 0), "the negative amount is red (%d red pixels)" % negative)

        # The copied table gives each number its value and format beside its text.
        copied = d.read("A1:H1")
        expect(copied.split("\t"), ["-$450.00", "12.50%", "3.142", "bold", "31.12.2026", "12/31/26",
                                     "2026-12-31 13:45:00", "31 Dec 2026"], "a row copies as it shows")
        html = d.html() or ""
        for mark in ('sdval="-450"', 'x:num="-450"', 'sdval="0.125"', 'sdval="46387"', 'sdval="46387.5729166'):
            expect(mark in html, True, "the HTML carries %s" % mark)
        expect('sdnum="1033;0;0.00%"' in html, True, "the HTML carries the percentage's format")

        if os.environ.get("ZELK_INTEROP") == "1" and shutil.which("soffice"):
            # ISNUMBER holds for every value type but a string. (LibreOffice keeps only the formats it has
            # already: 0.000 and DD.MM.YYYY arrive as plain numbers, the others with their format.)
            kinds = libreoffice_reads(html, folder)[0]
            expect([kind != "string" for kind in kinds], [True, True, True, False, True, True, True, True],
                   "LibreOffice's default HTML import makes numbers of the amount, the percentage and the dates (%s)"
                   % ", ".join(kinds))
        else:
            print("note: LibreOffice's import of the copied HTML is tried with ZELK_INTEROP=1")
        return 0
    finally:
        run.end(app)


if __name__ == "__main__":
    sys.exit(main())
