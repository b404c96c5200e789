#!/usr/bin/python3
"""An edit in progress while a client changes the workbook's structure through the API, as a user meets it,
on an X server of its own (Xvfb), keys sent with xdotool and texts read back through the desktop clipboard
(xclip). The user turns the API on in Settings and copies a token; then, each time with an entry half typed:

1. a client inserts a row above the edited cell: Return stores the entry in the cell the user was
   replacing, now one row lower, and the cell that moved into the old place keeps its value; a client
   deletes the edited row: the edit ends and nothing is stored;
2. a client moves the edited sheet to the front: the in-cell editor stays, the next key goes into it, and
   Return stores the entry on that sheet, not on the sheet that took its place;
3. typing in the formula bar on the 4th of 5 sheets, a client deletes the first sheet: Return stores the
   entry on the sheet being edited; a client deletes the sheet being edited: the edit ends, nothing is
   stored, and the application goes on.

Usage: edit_follows_cell_e2e.py ZELKVEDUR ZELK_SHEET. Exit status 77 (skipped) when Xvfb, xdotool, xclip or
curl is missing.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from audit_e2e import SKIP, Desktop, fail, private_env, start_xvfb, stop, workbook_from_csv  # noqa: E402
from automation_e2e import curl, free_port, token_from_settings  # noqa: E402
from window_keys_e2e import missing  # noqa: E402


class Client:
    """A program using the API with the user's token."""

    def __init__(self, port, token):
        self.port, self.token = port, token
        books = (curl(port, "/v1/workbooks", token) or {}).get("result", {}).get("output", {}).get("workbooks", [])
        if len(books) != 1:
            fail("the API lists %r" % books)
        self.book = "/v1/workbooks/%s" % books[0]["workbook"]

    def call(self, method, path, body=None):
        answer = curl(self.port, self.book + path, self.token, method, body)
        if not answer or not answer.get("ok"):
            fail("%s %s %r answered %r" % (method, path, body, answer))
        return answer.get("result", {}).get("output", {})

    def values(self, address):
        """The values of a range, row by row ("" for an empty cell)."""
        rows = self.call("GET", "/ranges/" + urllib.parse.quote(address)).get("values", [])
        return [["" if v is None else v for v in row] for row in rows]


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    absent = missing("Xvfb", "xdotool", "xclip", "curl")
    if absent:
        print("skipped: %s is not installed" % absent)
        return SKIP
    app_path, zelk_sheet = sys.argv[1], sys.argv[2]
    scratch = tempfile.mkdtemp(prefix="zelk-edit-follows-e2e-")
    package = workbook_from_csv(zelk_sheet, scratch, "".join(",,,,,,g%d\n" % i for i in range(1, 11)))
    port = free_port()

    server, display = start_xvfb()
    env = private_env(scratch, display)
    d = Desktop(env)
    app = None

    def alive(what):
        if app.poll() is not None:
            fail("the application ended (status %s) %s" % (app.returncode, what))

    def click_formula_bar():
        """A click into the formula field (the row under the format bar), which opens the edit there."""
        window = d.window("^book")
        d.run("xdotool", "mousemove", "--window", window, "400", "91", "click", "1")
        time.sleep(0.5)

    def editor_text(what):
        return d.copy("the editor's text " + what, "ctrl+a")

    try:
        app = subprocess.Popen([app_path, package], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        d.window("^book")
        d.go_to("G1")
        d.wait(lambda: d.copy("G1") == "g1", "the grid to answer")

        token = token_from_settings(d, port, "structure script", 2)
        d.keys("Escape")
        d.window("^book")
        client = Client(port, token)
        book = client.call("GET", "/sheets")["sheets"][0]["diduz"]

        # 1. A row inserted above the cell being typed over: the entry lands in the cell it was meant for.
        d.go_to("G5")
        d.type("abc")
        client.call("POST", "/rows/insert", {"diduz": book, "row": 2})
        time.sleep(1)
        shown = editor_text("after the row insertion")
        if shown != "abc":
            fail("the editor shows %r after a row was inserted above it" % shown)
        d.keys("Return")
        d.wait(lambda: client.values("G6")[0][0] == "abc", "G6 to hold the entry")
        column = [row[0] for row in client.values("G1:G11")]
        if column != ["g1", "", "g2", "g3", "g4", "abc", "g6", "g7", "g8", "g9", "g10"]:
            fail("after the insertion and Return, G1:G11 hold %r" % column)
        alive("after the insertion")
        print("ok: a row inserted above the edit; Return stored “abc” in G6, the cell being replaced, and G5 kept g4")

        # The edited row deleted: the edit ends, nothing is stored, and the keys go to the grid again.
        d.go_to("G9")
        d.type("zzz")
        client.call("POST", "/rows/delete", {"diduz": book, "row": 9})
        time.sleep(1)
        d.keys("Return")
        time.sleep(1)
        column = [row[0] for row in client.values("G1:G11")]
        if column != ["g1", "", "g2", "g3", "g4", "abc", "g6", "g7", "g9", "g10", ""]:
            fail("after the edited row was deleted and Return, G1:G11 hold %r" % column)
        alive("after the edited row was deleted")
        print("ok: the edited row deleted by the client; the edit ended and nothing was stored")

        # 2. The sheet being edited moved to the front by the client.
        client.call("POST", "/sheets", {"name": "sales", "index": 0})
        client.call("POST", "/sheets", {"name": "api"})
        client.call("PUT", "/ranges/B2", {"diduz": "sales", "values": [["sales B2"]]})
        d.go_to("api!B2")
        time.sleep(0.5)
        d.type("ab")
        client.call("POST", "/sheets/api/move", {"index": 0})
        time.sleep(1)
        d.type("c")  # the next key goes on into the editor, it does not move the selection
        shown = editor_text("after the sheet moved")
        if shown != "abc":
            fail("the editor shows %r after its sheet moved to the front" % shown)
        d.keys("Return")
        d.wait(lambda: client.values("api!B2")[0][0] == "abc", "api!B2 to hold the entry")
        if client.values("sales!B2")[0][0] != "sales B2" or client.values("%s!B2" % book)[0][0] != "":
            fail("sales!B2 holds %r, %s!B2 %r" % (client.values("sales!B2"), book, client.values("%s!B2" % book)))
        alive("after the sheet move")
        print("ok: the edited sheet moved to the front; the editor kept “abc” and Return stored it in api!B2")

        # 3. Typing in the formula bar on the 4th of 5 sheets; the client deletes the first sheet.
        client.call("POST", "/sheets", {"name": "four"})
        client.call("POST", "/sheets", {"name": "five"})
        d.go_to("four!C3")
        time.sleep(0.5)
        click_formula_bar()
        d.type("xy")
        client.call("DELETE", "/sheets/api")
        time.sleep(1)
        d.keys("Return")
        d.wait(lambda: client.values("four!C3")[0][0] == "xy", "four!C3 to hold the entry")
        if client.values("five!C3")[0][0] != "":
            fail("five!C3, the sheet that took the edited sheet's index, holds %r" % client.values("five!C3"))
        alive("after the first sheet was deleted")
        print("ok: the first sheet deleted under an edit in the formula bar; Return stored “xy” in four!C3")

        # The sheet being edited deleted: the edit ends with nothing stored, and the application goes on.
        d.go_to("five!C3")
        time.sleep(0.5)
        click_formula_bar()
        d.type("qq")
        client.call("DELETE", "/sheets/five")
        time.sleep(1)
        d.keys("Return")
        time.sleep(1)
        alive("after the edited sheet was deleted")
        for sheet in ("sales", book, "four"):
            if any("qq" in str(v) for row in client.values("%s!A1:H12" % sheet) for v in row):
                fail("the entry of the deleted sheet was stored on %s: %r" % (sheet, client.values("%s!A1:H12" % sheet)))
        d.go_to("four!A1")
        d.type("after")
        d.keys("Return")
        d.wait(lambda: client.values("four!A1")[0][0] == "after", "the window to take typing again")
        print("ok: the edited sheet deleted by the client; the edit ended, nothing was stored, the window goes on")

        d.keys("ctrl+s")
        time.sleep(1.0)
        d.keys("ctrl+q")
        app.wait(timeout=20)
        return 0
    finally:
        stop(app, server)
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
