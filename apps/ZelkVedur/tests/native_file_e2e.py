#!/usr/bin/python3
"""The workbook as one file, driven as a user drives it on an X server of its own (Xvfb) with xdotool: a
value typed into a new workbook, Ctrl+S names the file in the Save As dialog, the window closes, File >
Open picks the file in the Open dialog and Return opens it, the workbook is back with its value and saves
in place, and the end of the desktop's session (SIGTERM) saves an unsaved edit in place. Then a package
folder as an earlier version saved it opens from the command line and its next Ctrl+S writes one file in
its place. Results are read back with zelk-sheet.

usage: native_file_e2e.py ZELKVEDUR ZELK_SHEET"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

import xdesktop
import zipfile


APP, TOOL = sys.argv[1], sys.argv[2]
MARK = "zelk-file-17"


def fail(message):
    print("native_file_e2e: " + message, file=sys.stderr)
    sys.exit(1)


def skip(message):
    print("native_file_e2e: skipped: " + message)
    sys.exit(77)


def start_x(env):
    return xdesktop.start_x(env, fail, first=300)


class Desktop(xdesktop.Desktop):
    def __init__(self, env):
        super().__init__(env, fail)

    def put(self, ref, text):
        """Go To (the name box) the cell, type, Return."""
        self.go_to(ref)
        self.type(text)
        self.keys("Return")


def wait_until(test, what, timeout=15):
    deadline = time.time() + xdesktop.patience(timeout)
    while time.time() < deadline:
        if test():
            time.sleep(0.5)
            return
        time.sleep(0.2)
    fail(what)


def cell(path, ref):
    return xdesktop.cell_text(TOOL, path, ref)


def is_workbook_file(path):
    """A regular file whose first ZIP entry is the stored mimetype of the workbook."""
    if not os.path.isfile(path):
        return False
    with open(path, "rb") as f:
        head = f.read(61)
    return head[:4] == b"PK\x03\x04" and head[30:38] == b"mimetype" and head[38:61] == b"application/x-zelksheet"


def main():
    for tool in ("Xvfb", "xdotool"):
        if not shutil.which(tool):
            skip("%s is not installed (scripts/setup)" % tool)
    scratch = tempfile.mkdtemp(prefix="zelk-file-e2e-")
    env = dict(os.environ)
    xdesktop.private_user(scratch, env)
    server = start_x(env)
    apps = []
    try:
        desk = Desktop(env)
        apps.append(xdesktop.launch([APP], env=env))
        untitled = desk.window("Untitled")
        desk.focus(untitled)
        desk.put("B2", MARK)

        # Ctrl+S on a workbook never saved asks where; the file is one regular file.
        book = os.path.join(scratch, "book.zelksheet")
        desk.keys("ctrl+s")
        desk.file_dialog("^Save As$", book)
        wait_until(lambda: os.path.exists(book), "Ctrl+S wrote nothing")
        if not is_workbook_file(book):
            fail("the saved workbook is not one file holding the workbook's type first")
        if cell(book, "B2") != MARK:
            fail("the saved file holds %r in B2" % cell(book, "B2"))

        # Close the window; a new one keeps the application running.
        second = desk.close_keeping_the_application("^book")

        # File > Open: go to the folder, pick the file by its name, Return.
        desk.focus(second)
        desk.keys("ctrl+o")
        desk.file_dialog("^Open$", scratch + "/")
        time.sleep(0.5)
        desk.keys("ctrl+a")
        desk.type("book.zelksheet")
        desk.keys("Return")
        reopened = desk.window("^book")
        desk.focus(reopened)
        time.sleep(0.5)
        if desk.xdo("search", "--onlyvisible", "--name", "^Open$", check=False).split():
            fail("the Open dialog stayed open: it could not pick the workbook file")

        # The workbook is back in place: an edit and Ctrl+S save over the same file, without a dialog.
        desk.put("C3", "second")
        before = os.stat(book).st_mtime_ns
        desk.keys("ctrl+s")
        wait_until(lambda: os.stat(book).st_mtime_ns != before, "Ctrl+S did not save the reopened workbook in place")
        if desk.xdo("search", "--onlyvisible", "--name", "^Save As$", check=False).split():
            fail("the reopened workbook asked where to save: it was not opened in place")
        if cell(book, "B2") != MARK or cell(book, "C3") != "second":
            fail("the reopened and saved file holds %r and %r" % (cell(book, "B2"), cell(book, "C3")))

        # The desktop ends the session (SIGTERM) with an edit unsaved and an entry still open: the edit is
        # saved in place, the open entry is not stored, and the run ends without asking.
        desk.put("C5", "at-logout")
        desk.go_to("D6")
        desk.type("half")
        apps[0].terminate()
        try:
            status = apps[0].wait(timeout=15)
        except subprocess.TimeoutExpired:
            fail("the end of the session did not end the application")
        if status != 0:
            fail("the end of the session ended the application with status %s" % status)
        if cell(book, "C5") != "at-logout" or cell(book, "D6") != "" or cell(book, "C3") != "second":
            fail("after the end of the session the file holds %r, %r and %r" %
                 (cell(book, "C5"), cell(book, "D6"), cell(book, "C3")))

        # A package folder as earlier versions saved it: the same tree, unzipped.
        folder = os.path.join(scratch, "old.zelksheet")
        with zipfile.ZipFile(book) as z:
            for name in z.namelist():
                if name != "mimetype":
                    z.extract(name, folder)
        apps.append(xdesktop.launch([APP, folder], env=env))
        old = desk.window("^old")
        desk.focus(old)
        time.sleep(0.5)
        desk.put("D4", "converted")
        # Save As of a package kept as a folder refuses a place inside it, which the package's next save would
        # replace whole, and writes nothing there.
        inside = os.path.join(folder, "copy.zelksheet")
        desk.keys("ctrl+shift+s")
        desk.file_dialog("^Save As$", inside)
        alert = desk.window("^Zelk Vedur$")
        desk.focus(alert)
        desk.keys("Return")
        desk.gone("^Zelk Vedur$")
        if os.path.exists(inside):
            fail("Save As wrote a copy inside the package folder")
        desk.focus(old)
        time.sleep(0.5)
        desk.keys("ctrl+s")
        wait_until(lambda: os.path.isfile(folder), "Ctrl+S did not replace the folder by a file")
        if not is_workbook_file(folder):
            fail("the folder was not replaced by a workbook file")
        if cell(folder, "B2") != MARK or cell(folder, "D4") != "converted":
            fail("the converted file holds %r and %r" % (cell(folder, "B2"), cell(folder, "D4")))
        leftovers = sorted(n for n in os.listdir(scratch) if n.startswith("."))
        if leftovers:
            fail("the save left %s beside the document" % leftovers)
        desk.keys("ctrl+q")
        try:
            apps[1].wait(timeout=10)
        except subprocess.TimeoutExpired:
            fail("Quit did not end the application")
        print("native_file_e2e: saved with Ctrl+S as one file, reopened it from File > Open, saved it in place, "
              "saved an edit in place at the end of the session, refused a Save As inside a package folder and saved that "
              "package folder as one file")
    finally:
        for app in apps:
            if app.poll() is None:
                app.kill()
        server.terminate()
        server.wait()
        shutil.rmtree(scratch, ignore_errors=True)


main()
