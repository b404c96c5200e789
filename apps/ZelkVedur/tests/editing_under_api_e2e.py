#!/usr/bin/python3
"""Typing in a cell while a program changes the workbook through the API, as a user meets it, on an X server
of its own (Xvfb), keys sent with xdotool and texts read back through the desktop clipboard (xclip): the user
turns the API on in Settings and copies a token; then, each time with an entry typed and not yet finished:

1. a client writes another cell: the number typed is stored in its cell first, the cursor stays on it, and
   Edit > Undo takes back the client's write, then the typing, one step each;
2. a client deletes a row above the cell: the entry is stored first and moves up with its row;
3. an unfinished formula: the client's write is refused (409 conflict, with the reason) and changes nothing,
   and the editor keeps the formula;
4. a client reads the cell being edited: it gets the value from before the edit, and the editor stays;
5. a client's close counts the entry as an unsaved change and is refused; with discardChanges it closes the
   window. It was the last one, and the application stays with its API, so that the same client creates the
   next workbook.

Usage: editing_under_api_e2e.py ZELKVEDUR ZELK_SHEET. Exit status 77 (skipped) when Xvfb, xdotool, xclip or
curl is missing.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import xdesktop  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from audit_e2e import SKIP, Desktop, fail, private_env, start_xvfb, stop, workbook_from_csv  # noqa: E402
from automation_e2e import curl, free_port, token_from_settings  # noqa: E402

REFUSED = "A cell is being edited in the window and its entry is not valid: finish or cancel the edit first."


def value(port, token, workbook, cell):
    answer = curl(port, "/v1/workbooks/%s/ranges/%s" % (workbook, cell), token) or {}
    rows = answer.get("result", {}).get("output", {}).get("values", [[None]])
    return rows[0][0] if rows and rows[0] else None


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    for program in ("Xvfb", "xdotool", "xclip", "curl"):
        if not shutil.which(program):
            print("skipped: %s is not installed" % program)
            return SKIP
    app_path, zelk_sheet = sys.argv[1], sys.argv[2]
    scratch = tempfile.mkdtemp(prefix="zelk-editing-api-e2e-")
    package = workbook_from_csv(zelk_sheet, scratch, "Item,Price\nA,10\nB,20\nC,30\n")
    port = free_port()

    server, display = start_xvfb()
    env = private_env(scratch, display)
    d = Desktop(env)
    app = None
    try:
        app = xdesktop.launch([app_path, package], env=env, stdout=subprocess.DEVNULL, errors=None)
        d.window("^book")
        d.wait(lambda: d.copy("A1", "Escape") == "Item", "the grid to answer")

        token = token_from_settings(d, port, "busy script", 2)
        d.keys("Escape")
        d.window("^book")
        books = (curl(port, "/v1/workbooks", token) or {}).get("result", {}).get("output", {}).get("workbooks", [])
        if len(books) != 1:
            fail("the API lists %r" % books)
        workbook = books[0]["workbook"]

        def put(cell, number):
            return curl(port, "/v1/workbooks/%s/ranges/%s" % (workbook, cell), token, "PUT", {"values": [[number]]}) or {}

        # 1. The number typed is stored first, where it is typed; the client's write is the next step.
        d.go_to("A6")
        d.type("42")
        if not put("D1", 7).get("ok"):
            fail("the client's write while the user types was refused")
        d.wait(lambda: value(port, token, workbook, "A6") == 42, "A6 to hold the number typed")
        if d.copy("the active cell") != "42":
            fail("the cursor left A6 when the entry was stored")
        d.keys("ctrl+z")
        d.wait(lambda: value(port, token, workbook, "D1") in (None, ""), "Undo to take back the client's write")
        if value(port, token, workbook, "A6") != 42:
            fail("the first Undo took back the typing with the client's write")
        d.keys("ctrl+z")
        d.wait(lambda: value(port, token, workbook, "A6") in (None, ""), "the second Undo to take back the typing")
        print("ok: the number typed was stored before the client's write, as a step of its own")

        # 2. Rows deleted above the cell being edited: the stored entry moves up with its row.
        d.go_to("B4")
        d.type("55")
        deleted = curl(port, "/v1/workbooks/%s/rows/delete" % workbook, token, "POST", {"row": 2}) or {}
        if not deleted.get("ok"):
            fail("the client's row deletion answered %r" % deleted)
        d.wait(lambda: value(port, token, workbook, "B3") == 55, "the entry to move up with its row")
        if value(port, token, workbook, "B2") != 20:
            fail("B2 holds %r after the deletion" % value(port, token, workbook, "B2"))
        print("ok: the entry was stored in its cell and moved up with it")

        # 3. An unfinished formula: the write is refused and the editor keeps the text.
        d.go_to("A8")
        d.type("=SUM(1,")
        refused = put("D2", 9)
        if refused.get("ok") or refused.get("error", {}).get("code") != "conflict" or \
                refused.get("error", {}).get("message") != REFUSED:
            fail("the write over an unfinished formula answered %r" % refused)
        if value(port, token, workbook, "D2") not in (None, ""):
            fail("the refused write changed D2")
        shown = d.copy("the editor's text", "ctrl+a")
        if shown != "=SUM(1,":
            fail("the editor shows %r after the refused write" % shown)
        d.keys("Escape")
        print("ok: a write while an unfinished formula is typed is refused (409) and changes nothing")

        # 4. A read sees the cell as it was before the edit, and leaves the edit open.
        d.go_to("A1")
        d.type("draft")
        if value(port, token, workbook, "A1") != "Item":
            fail("a read during the edit answered %r" % value(port, token, workbook, "A1"))
        shown = d.copy("the editor's text", "ctrl+a")
        if shown != "draft":
            fail("the editor shows %r after the read" % shown)
        d.keys("Escape")
        print("ok: a read during the edit sees the value from before it")

        # 5. A close while the user types is refused as one over unsaved changes; with discardChanges it closes.
        d.keys("ctrl+s")
        d.go_to("A7")
        d.type("draft")
        refused = curl(port, "/v1/workbooks/%s/close" % workbook, token, "POST", {}) or {}
        error = refused.get("error", {})
        if refused.get("ok") or error.get("code") != "conflict" or "unsaved changes" not in error.get("message", ""):
            fail("a close while the user types answered %r" % refused)
        shown = d.copy("the editor's text", "ctrl+a")
        if shown != "draft":
            fail("the editor shows %r after the refused close" % shown)
        closed = curl(port, "/v1/workbooks/%s/close" % workbook, token, "POST", {"discardChanges": True}) or {}
        if closed.get("result", {}).get("output", {}).get("closed") is not True:
            fail("the close answered %r" % closed)
        d.wait(lambda: not d.run("xdotool", "search", "--onlyvisible", "--name", "^book").stdout.split(),
               "the workbook's window to close")
        listed = (curl(port, "/v1/workbooks", token) or {}).get("result", {}).get("output", {}).get("workbooks", [])
        if listed:
            fail("after the close the API lists %r" % listed)
        print("ok: a close while the user types is refused (409); with discardChanges it closed the window")

        # It was the last workbook: the application stays, and its API with it. The welcome window takes the
        # window's place, the closed workbook answers workbook_closed, and the same client creates the next
        # workbook, whose window replaces the welcome window.
        d.window("^New Workbook$")
        time.sleep(2.0)
        if app.poll() is not None:
            fail("the application ended (status %r) when a client closed its last workbook" % app.returncode)
        gone = curl(port, "/v1/workbooks/%s" % workbook, token) or {}
        if gone.get("ok") or gone.get("error", {}).get("code") != "workbook_closed":
            fail("the closed workbook answered %r" % gone)
        made = curl(port, "/v1/workbooks", token, "POST", {"name": "Next"}) or {}
        created = made.get("result", {}).get("output", {}).get("workbook")
        if not created:
            fail("the create after the last close answered %r" % made)
        d.window("^Next")
        listed = (curl(port, "/v1/workbooks", token) or {}).get("result", {}).get("output", {}).get("workbooks", [])
        if [b["workbook"] for b in listed] != [created]:
            fail("after the create the API lists %r" % listed)
        d.wait(lambda: not d.run("xdotool", "search", "--onlyvisible", "--name", "^New Workbook$").stdout.split(),
               "the welcome window to close")
        print("ok: after the last workbook closed the application and its API stayed, and the client created the next")
        return 0
    finally:
        stop(app, server)
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
