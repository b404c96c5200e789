#!/usr/bin/python3
"""Drives Zelk Vedur as a user would, on an X server of its own (Xvfb) with xdotool: opens an XLSX from
File > Open, edits a cell, saves it as a .zelksheet package, closes it, reopens it from File > Open
Recent, exports it to ODS from the menu, prints it to a PDF file and exports it as PDF from the command
palette. Every result is checked in the files
written (read back with zelk-sheet). With --libreoffice the ODS is also opened by LibreOffice headless.

usage: end_to_end.py ZELKVEDUR ZELK_SHEET SAMPLES_DIR [--libreoffice]"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

import xdesktop

APP, TOOL, SAMPLES = sys.argv[1], sys.argv[2], sys.argv[3]
LIBREOFFICE = "--libreoffice" in sys.argv[4:]
MARK = "zelk-e2e-42"


def fail(message):
    print("end_to_end: " + message, file=sys.stderr)
    sys.exit(1)


def start_x(env):
    return xdesktop.start_x(env, fail, first=200)


class Desktop(xdesktop.Desktop):
    def __init__(self, env):
        super().__init__(env, fail)


def wait_for_file(path, timeout=15):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if os.path.exists(path):
            time.sleep(0.5)
            return
        time.sleep(0.2)
    fail("%s was not written" % path)


def cell(path, ref):
    return xdesktop.cell_text(TOOL, path, ref)


def pdf_pages(path):
    """The page count pdfinfo reads (poppler-utils, from scripts/setup); 0 when it is not a PDF."""
    r = subprocess.run(["pdfinfo", path], capture_output=True, text=True)
    for line in r.stdout.splitlines():
        if line.startswith("Pages:"):
            return int(line.split()[1])
    return 0


def file_dialog(desk, title, path):
    # Replacing an existing file asks first; a fresh name does not.
    desk.file_dialog(title, path)


def main():
    scratch = tempfile.mkdtemp(prefix="zelk-e2e-")
    env = dict(os.environ)
    # The run starts in a workbook window: no template chooser at launch.
    xdesktop.private_user(scratch, env)
    xlsx = os.path.join(scratch, "sales.xlsx")
    subprocess.run([TOOL, "convert", os.path.join(SAMPLES, "sales.csv"), xlsx, "--recalc"], check=True,
                   capture_output=True)
    server = start_x(env)
    app = None
    try:
        desk = Desktop(env)
        app = xdesktop.launch([APP], env=env)
        untitled = desk.window("Untitled")
        desk.focus(untitled)

        # File > Open: the XLSX opens as an untitled, edited copy named after the file.
        desk.keys("ctrl+o")
        file_dialog(desk, "^Open$", xlsx)
        sales = desk.window("^sales")
        desk.focus(sales)
        time.sleep(1.0)
        report = desk.xdo("search", "--onlyvisible", "--name", "^Imported from", check=False).split()
        if report:
            desk.focus(report[-1])
            desk.keys("Return")
            desk.focus(sales)

        # Edit a cell: Go To H1, type, Return.
        xdesktop.go_to(desk.env, "H1", fail)
        desk.type(MARK)
        desk.keys("Return")

        # Save: the copy has no file yet, so Save asks where.
        package = os.path.join(scratch, "book.zelksheet")
        desk.keys("ctrl+s")
        file_dialog(desk, "^Save As$", package)
        wait_for_file(package)
        if cell(package, "H1") != MARK:
            fail("the saved package holds %r in H1" % cell(package, "H1"))
        if cell(xlsx, "H1") == MARK:
            fail("the XLSX was written over")

        # A new window keeps the application running while the document closes.
        untitled2 = desk.close_keeping_the_application("^book")

        # File > Open Recent > the package.
        desk.focus(untitled2)
        desk.keys("alt+f", "r", "Return")
        book = desk.window("^book")
        desk.focus(book)

        # File > Export To > OpenDocument Spreadsheet.
        ods = os.path.join(scratch, "book.ods")
        desk.keys("alt+f", "e", "o")
        file_dialog(desk, "^Export$", ods)
        wait_for_file(ods)
        if cell(ods, "H1") != MARK:
            fail("the ODS export holds %r in H1" % cell(ods, "H1"))

        # File > Print, to the PDF file the dialog proposes beside the document.
        pdf = os.path.join(scratch, "book.pdf")
        desk.focus(book)
        desk.keys("ctrl+p")
        printing = desk.window("^Print$")
        desk.focus(printing)
        desk.keys("Return")
        wait_for_file(pdf)
        if pdf_pages(pdf) < 1:
            fail("the printed file is not a PDF with pages")

        # Command palette > Export as PDF: the same export as the File menu's, to a file the dialog names.
        exported = os.path.join(scratch, "palette.pdf")
        desk.focus(book)
        desk.keys("ctrl+k")
        desk.type("Export as PDF")
        desk.keys("Return")
        file_dialog(desk, "^Export PDF$", exported)
        wait_for_file(exported)
        if pdf_pages(exported) != pdf_pages(pdf):
            fail("the palette's PDF has %d pages, the printed one %d" % (pdf_pages(exported), pdf_pages(pdf)))

        if LIBREOFFICE:
            soffice = shutil.which("soffice") or shutil.which("libreoffice")
            if not soffice:
                fail("LibreOffice is not installed (scripts/setup --peers)")
            out = os.path.join(scratch, "lo")
            subprocess.run([soffice, "--headless", "-env:UserInstallation=file://" + os.path.join(scratch, "lo-profile"),
                            "--convert-to", "csv", "--outdir", out, ods], check=True, capture_output=True, timeout=120)
            with open(os.path.join(out, "book.csv"), encoding="utf-8") as f:
                if MARK not in f.read():
                    fail("LibreOffice does not find the edit in the ODS")

        desk.focus(book)
        desk.keys("ctrl+q")
        try:
            app.wait(timeout=10)
        except subprocess.TimeoutExpired:
            fail("Quit did not end the application")
        print("end_to_end: opened, edited, saved, reopened from Open Recent, exported to ODS, printed to PDF and exported as PDF from the palette")
    finally:
        if app and app.poll() is None:
            app.kill()
        server.terminate()
        server.wait()
        shutil.rmtree(scratch, ignore_errors=True)


main()
