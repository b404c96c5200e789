#!/usr/bin/python3
"""Typing in a cell while a program writes through the API, as a user meets it, on an X server of its own
(Xvfb), keys sent with xdotool and texts read back through the desktop clipboard (xclip): the user turns the
API on in Settings and copies a token; a client writes another cell four times a second; meanwhile the user
types into an empty cell. The editor keeps every key typed, Escape leaves the cell as it was with no
"Typing" step in the history, and Return stores what was typed even when the client wrote that very cell
while it was being edited. A client's close while the user types is refused and leaves the entry; once the
entry is done, the close closes the window; it was the last one, and the application stays with its API, so
that the same client creates the next workbook.

Usage: editing_under_api_e2e.py ZELKVEDUR ZELK_SHEET. Exit status 77 (skipped) when Xvfb, xdotool, xclip or
curl is missing.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import xdesktop  # noqa: E402
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from audit_e2e import SKIP, Desktop, fail, private_env, start_xvfb, stop, workbook_from_csv  # noqa: E402
from automation_e2e import curl, free_port, token_from_settings  # noqa: E402


class Writer(threading.Thread):
    """Writes a rising number into `cell` four times a second until stopped; counts the writes that
    succeeded."""

    def __init__(self, port, token, workbook, cell):
        super().__init__(daemon=True)
        self.url = "http://127.0.0.1:%d/v1/workbooks/%s/ranges/" % (port, workbook)
        self.token, self.cell = token, cell
        self.done = threading.Event()
        self.writes = 0

    def put(self, cell, value):
        request = urllib.request.Request(self.url + cell, method="PUT", data=json.dumps({"values": [[value]]}).encode(),
                                         headers={"Authorization": "Bearer " + self.token,
                                                  "Content-Type": "application/json"})
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        with opener.open(request, timeout=10) as answer:
            return json.loads(answer.read().decode()).get("ok")

    def run(self):
        n = 0
        while not self.done.is_set():
            n += 1
            try:
                if self.put(self.cell, n):
                    self.writes += 1
            except OSError:
                pass
            self.done.wait(0.25)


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
    package = workbook_from_csv(zelk_sheet, scratch, "Item,Price\nA,10\n")
    port = free_port()

    server, display = start_xvfb()
    env = private_env(scratch, display)
    d = Desktop(env)
    app = None
    writer = None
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

        writer = Writer(port, token, workbook, "D1")
        writer.start()
        d.wait(lambda: writer.writes >= 2, "the client's first writes")

        # Escape: the editor held every key typed while the client wrote, and nothing was stored.
        d.go_to("A5")
        d.type("abc")
        time.sleep(3)
        shown = d.copy("the editor's text", "ctrl+a")
        if shown != "abc":
            fail("the editor shows %r while the client writes" % shown)
        d.keys("Escape")
        time.sleep(0.5)
        if value(port, token, workbook, "A5") not in (None, ""):
            fail("A5 holds %r after Escape" % value(port, token, workbook, "A5"))
        info = (curl(port, "/v1/workbooks/%s" % workbook, token) or {}).get("result", {}).get("output", {})
        if "Typing" in json.dumps(info):
            fail("the history holds a Typing step after Escape: %s" % json.dumps(info))
        print("ok: %d writes meanwhile; the editor kept “abc” and Escape stored nothing" % writer.writes)

        # Return: the client writes the very cell being edited; the user's entry is what stays.
        d.go_to("A6")
        d.type("xyz")
        if not writer.put("A6", 999):
            fail("the client's write of the edited cell was refused")
        time.sleep(1)
        shown = d.copy("the editor's text", "ctrl+a")
        if shown != "xyz":
            fail("the editor shows %r after the client wrote its cell" % shown)
        d.keys("Return")
        d.wait(lambda: value(port, token, workbook, "A6") == "xyz", "A6 to hold the typed entry")
        print("ok: Return stored “xyz” over the client's write of the same cell")

        writer.done.set()
        writer.join(timeout=5)
        d.keys("ctrl+s")
        time.sleep(1.0)

        # A client's close while the user types is refused and says why, even when it would discard
        # changes: the entry, the window and the API's workbook all stay.
        d.go_to("A7")
        d.type("draft")
        refused = curl(port, "/v1/workbooks/%s/close" % workbook, token, "POST", {"discardChanges": True}) or {}
        error = refused.get("error", {})
        if refused.get("ok") or error.get("code") != "conflict" or "being edited" not in error.get("message", ""):
            fail("a close while the user types answered %r" % refused)
        shown = d.copy("the editor's text", "ctrl+a")
        if shown != "draft":
            fail("the editor shows %r after the refused close" % shown)
        listed = (curl(port, "/v1/workbooks", token) or {}).get("result", {}).get("output", {}).get("workbooks", [])
        if [b["workbook"] for b in listed] != [workbook]:
            fail("after the refused close the API lists %r" % listed)
        print("ok: a close while the user types is refused (409) and the entry stays")

        # Once the entry is done, the client's close closes the window it asked for.
        d.keys("Escape")
        closed = curl(port, "/v1/workbooks/%s/close" % workbook, token, "POST", {"discardChanges": True}) or {}
        if closed.get("result", {}).get("output", {}).get("closed") is not True:
            fail("the close answered %r" % closed)
        d.wait(lambda: not d.run("xdotool", "search", "--onlyvisible", "--name", "^book").stdout.split(),
               "the workbook's window to close")
        listed = (curl(port, "/v1/workbooks", token) or {}).get("result", {}).get("output", {}).get("workbooks", [])
        if listed:
            fail("after the close the API lists %r" % listed)
        print("ok: the client's close closed the window")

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
        if writer:
            writer.done.set()
        stop(app, server)
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
