#!/usr/bin/python3
"""A stored array taken back whole by Edit > Undo, driven as a user drives the window on an X server of its
own: an XLSX whose B1:B3 is the array of a function this program lacks (_xlfn.FUTUREFN, stored 1, 2, 3)
and whose C1 sums it opens; 5 typed into B1 replaces the array, Ctrl+Z (Edit > Undo) brings back every
stored value and the sum; Insert > Rows inside the array is refused and changes nothing; Save As writes an
XLSX whose B1 is the array formula over B1:B3 with its stored values again. Cells are read through the name
box and Ctrl+C.

usage: stored_array_undo_e2e.py ZELKVEDUR"""

import os
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xdesktop  # noqa: E402
from window_keys_e2e import SKIP, Desktop, expect, fail, missing, start_xvfb  # noqa: E402


def write_workbook(path):
    """The smallest XLSX holding the stored array and the formula that sums it, as Excel writes them."""
    parts = {
        "[Content_Types].xml":
            '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="xml" ContentType="application/xml"/>'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Override PartName="/xl/workbook.xml" '
            'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
            '<Override PartName="/xl/worksheets/sheet1.xml" '
            'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>',
        "_rels/.rels":
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
            'officeDocument" Target="xl/workbook.xml"/></Relationships>',
        "xl/workbook.xml":
            '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
            'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
            '<sheets><sheet name="Future" sheetId="1" r:id="rId1"/></sheets></workbook>',
        "xl/_rels/workbook.xml.rels":
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
            'worksheet" Target="worksheets/sheet1.xml"/></Relationships>',
        "xl/worksheets/sheet1.xml":
            '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'
            '<row r="1"><c r="A1"><v>4</v></c><c r="B1"><f t="array" ref="B1:B3">_xlfn.FUTUREFN(A1:A3)</f>'
            '<v>1</v></c><c r="C1"><f>SUM(_xlfn.ANCHORARRAY(B1))</f><v>6</v></c></row>'
            '<row r="2"><c r="B2"><v>2</v></c></row><row r="3"><c r="B3"><v>3</v></c></row>'
            '</sheetData></worksheet>',
    }
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in parts.items():
            z.writestr(name, text)


def launch(d, exe, workbook, config):
    env = dict(d.env, QT_QPA_PLATFORM="xcb", XDG_CONFIG_HOME=config)
    app = xdesktop.launch([exe, "--size", "1280x900", "-ZELKOpen", workbook, "-ZELKPane", "none"], env,
                          stdout=subprocess.DEVNULL)
    d.wait(lambda: d.window_named("^future"), "the window", 60)
    # The file holds a function this program lacks: the import report comes up over the window.
    report = d.wait(lambda: d.window_named("^Imported from"), "the import report")
    d.run("xdotool", "windowfocus", "--sync", report)
    d.keys("Return")
    d.wait(lambda: not d.window_named("^Imported from"), "the import report to close")
    d.run("xdotool", "windowfocus", "--sync", d.window_named("^future"))
    return app


def read_cells(d, *references):
    return [d.read(r).rstrip("\n") for r in references]


def save_as(d, path):
    """File > Save As (Ctrl+Shift+S) with an .xlsx name writes a copy in that format."""
    d.keys("ctrl+shift+s")
    dialog = d.wait(lambda: d.window_named("^Save As$"), "the Save As dialog", 20)
    d.run("xdotool", "windowfocus", "--sync", dialog)
    d.wait(lambda: d.active_name() == "Save As", "the Save As dialog to take the keyboard")
    d.keys("ctrl+a")
    d.type(path)
    d.keys("Return")
    def written():
        report = d.window_named("^Exporting to")
        if report:  # what the format cannot hold, before the copy is written: Export Anyway
            d.run("xdotool", "windowfocus", "--sync", report)
            d.keys("Return")
        try:  # the copy is there once it reads as a whole package
            with zipfile.ZipFile(path) as z:
                return z.read("xl/worksheets/sheet1.xml").decode()
        except (OSError, KeyError, zipfile.BadZipFile):
            return None
    return d.wait(written, "Save As to write " + path, 30)


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    if tool := missing("Xvfb", "xdotool", "xclip"):
        print("skipped: %s is not installed" % tool)
        return SKIP
    scratch = tempfile.mkdtemp(prefix="zelk-stored-array-e2e-")
    book = os.path.join(scratch, "future.xlsx")
    write_workbook(book)
    server, display = start_xvfb()
    app = None
    try:
        d = Desktop(display)
        app = launch(d, sys.argv[1], book, os.path.join(scratch, "config"))
        stored = ["1", "2", "3", "6"]
        expect(read_cells(d, "B1", "B2", "B3", "C1"), stored, "the stored array and its sum show")

        d.go_to("B1")
        d.type("5")
        d.keys("Return")
        expect(read_cells(d, "B1", "B2", "C1"), ["5", "", "#REF!"], "5 typed into B1 replaces the array")

        d.keys("ctrl+z")
        expect(read_cells(d, "B1", "B2", "B3", "C1"), stored, "Edit > Undo brings back the whole array")

        d.go_to("A2")
        d.palette("insert row")
        # A row inserted there would have moved 3 to B4: the refusal is seen once the palette has gone.
        d.wait(lambda: d.active_name().startswith("future"), "the palette to close")
        expect(read_cells(d, "B1", "B2", "B3", "B4", "C1"), ["1", "2", "3", "", "6"],
               "Insert > Rows inside the array is refused")

        sheet = save_as(d, os.path.join(scratch, "copy.xlsx"))
        for part in ('<f t="array" ref="B1:B3"', "<v>2</v>", "<v>3</v>"):
            if part not in sheet:
                fail("the saved copy lacks %s: %s" % (part, sheet))
        if '<c r="B4"' in sheet:
            fail("the saved copy has a cell B4: %s" % sheet)
        print("ok: Save As writes the array formula over B1:B3 with its stored values")
        return 0
    finally:
        xdesktop.end_session([app], server, scratch)


sys.exit(main())
