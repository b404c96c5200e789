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
   stored, and the application goes on;
4. a client deletes the row, column or sheet being edited and the user keeps typing: nothing is stored
   anywhere until the user presses Escape;
5. a client undoes or redoes a step made while the user was on another sheet: the edit keeps its editor
   and its sheet, and only Return stores it;
6. a formula being typed follows an inserted row and a renamed sheet, and its reference to a sheet the
   client deletes becomes #REF! as a stored formula's does;
and the saved file, read back with zelk-sheet, holds what the user stored.

Usage: edit_follows_cell_e2e.py ZELKVEDUR ZELK_SHEET. Exit status 77 (skipped) when Xvfb, xdotool, xclip or
curl is missing.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import xdesktop  # noqa: E402
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from audit_e2e import SKIP, Desktop, fail, private_env, start_xvfb, stop, workbook_from_csv  # noqa: E402
from automation_e2e import curl, free_port, token_from_settings  # noqa: E402
from window_keys_e2e import missing  # noqa: E402


class Client:
    """A program using the API with the user's token. A call is answered once the window has run it on its
    main thread, its edit moved with it, so the keys sent after it meet the changed workbook."""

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


def sheet_values(client):
    """Every sheet's A1:Q14, to find out whether anything was written."""
    names = [sheet["diduz"] for sheet in client.call("GET", "/sheets")["sheets"]]
    return {name: client.values("'%s'!A1:Q14" % name) for name in names}


def cell_in_file(zelk_sheet, package, ref):
    result = subprocess.run([zelk_sheet, "eval", package, ref], capture_output=True, text=True, timeout=60)
    return result.stdout.strip()


# The cells as the saved file must hold them: the cells that moved into the place of lost entries as they
# were, and what the user typed where the user typed it (a formula by its value).
SAVED = {
    "four!C6": "four D7",
    "four!D6": "four E7",
    "four!G1": "free 1",
    "four!H1": "free 3",
    "four!E2": "abc",
    "four!E3": "abd",
    "Src!L5": "11",
    "Src!M2": "10",
    "Src!N2": "#REF!",
}


def lost_entries(d, client):
    """A client deletes the row, the column or the sheet being edited while the user goes on typing: the
    keys until the user lets go (Escape) start nothing and store nothing, whatever notices the client's
    later changes bring; then the window takes typing again."""
    cases = [
        # what, the sheet and cell being typed in, the client's change
        ("the edited row", "four", "C6", ("POST", "/rows/delete", {"diduz": "four", "row": 6})),
        ("the edited column", "four", "C6", ("POST", "/columns/delete", {"diduz": "four", "column": 3})),
        ("the edited sheet", "gone", "C6", ("DELETE", "/sheets/gone", None)),
    ]
    client.call("PUT", "/ranges/C6:E8", {"diduz": "four", "values": [["four C6", "four D6", "four E6"],
                                                                     ["four C7", "four D7", "four E7"],
                                                                     ["four C8", "four D8", "four E8"]]})
    client.call("POST", "/sheets", {"name": "gone"})
    for number, (what, sheet, cell, (method, path, body)) in enumerate(cases, 1):
        d.go_to("%s!%s" % (sheet, cell))
        d.type("lost")
        client.call(method, path, body)
        before = sheet_values(client)
        client.call("PUT", "/ranges/Z1", {"diduz": "sales", "values": [[what]]})  # a notice on its heels
        before["sales"] = client.values("sales!A1:Q14")
        d.type("more")
        d.keys("Return")
        d.type("x")
        d.keys("Tab", "BackSpace", "Delete")
        time.sleep(1)
        after = sheet_values(client)
        if after != before:
            changed = {name: (before.get(name), after.get(name)) for name in after if before.get(name) != after[name]}
            fail("after %s, the keys the user went on typing changed %r" % (what, changed))
        d.keys("Escape")
        d.go_to("four!H1")
        d.type("free %d" % number)
        d.keys("Return")
        d.wait(lambda: client.values("four!H1")[0][0] == "free %d" % number, "four!H1 to take typing again after " + what)
        print("ok: %s deleted by the client; the user's further keys stored nothing, Escape gave typing back" % what)


def history_under_edit(d, client, editor_text):
    """A client's undo or redo of a step made while the user was on another sheet, during an edit: the
    window stays on the edit with its editor, the next key goes into it, and only the user's Return stores
    the entry, in the cell the user chose."""
    cases = [
        # what, the client's calls while the user is on sales, the client's step during the edit, the cell
        ("undo", [("POST", "/rows/insert", {"diduz": "sales", "row": 1})], "/undo", "E2", "abc"),
        ("redo", [("POST", "/rows/insert", {"diduz": "sales", "row": 1}), ("POST", "/undo", {})], "/redo", "E3", "abd"),
    ]
    for what, setup, step, cell, entry in cases:
        d.go_to("sales!A1")
        for method, path, body in setup:
            client.call(method, path, body)
        d.go_to("four!" + cell)
        d.type(entry[:-1])
        client.call("POST", step, {})
        d.type(entry[-1])
        shown = editor_text("after the client's " + what)
        if shown != entry:
            fail("after the client's %s the editor shows %r, not %r" % (what, shown, entry))
        if client.values("four!" + cell)[0][0] != "":
            fail("the client's %s stored the entry before the user's Return: %r" % (what, client.values("four!" + cell)))
        history = client.call("GET", "/history")
        if what == "undo" and not history.get("canRedo"):
            fail("the client's redo went while the user typed: %r" % history)
        d.keys("Return")
        d.wait(lambda: client.values("four!" + cell)[0][0] == entry, "four!%s to hold %s" % (cell, entry))
        print("ok: the client's %s during the edit; the editor kept “%s” and Return stored it in four!%s" % (what, entry, cell))


def formulas_follow(d, client, editor_text):
    """A formula being typed follows the client's change as stored formulas do (on a sheet of its own, so
    that the rows inserted move nothing the other cases stored)."""
    client.call("POST", "/sheets", {"name": "Src"})
    client.call("POST", "/sheets", {"name": "Rates"})
    client.call("PUT", "/ranges/K1:K2", {"diduz": "Src", "values": [[1], [10]]})
    client.call("PUT", "/ranges/A1", {"diduz": "Rates", "values": [[5]]})
    cases = [
        # what, where it is typed, the text, the client's change, where it lands, its value
        ("a row inserted above", "L4", "=K1+K2", ("POST", "/rows/insert", {"diduz": "Src", "row": 1}), "L5", 11),
        ("the referenced sheet renamed", "M2", "=Rates!A1*2", ("PATCH", "/sheets/Rates", {"name": "Data"}), "M2", 10),
    ]
    for what, cell, text, (method, path, body), lands, value in cases:
        d.go_to("Src!" + cell)
        d.type(text)
        client.call(method, path, body)
        d.keys("Return")
        d.wait(lambda: client.values("Src!" + lands)[0][0] == value, "Src!%s to be %r after %s" % (lands, value, what))
        print("ok: %s while “%s” was typed; Src!%s = %r" % (what, text, lands, value))

    # The referenced sheet deleted, and another made under its name, while the formula is typed: the typed
    # reference becomes #REF! as the stored one beside it does, the next key goes on at the end, and
    # Return stores a formula that reads neither sheet.
    client.call("POST", "/sheets", {"name": "Temp"})
    client.call("PUT", "/ranges/A1", {"diduz": "Temp", "values": [[7]]})
    client.call("PUT", "/ranges/N1", {"diduz": "Src", "values": [[{"formula": "=Temp!A1+1"}]]})
    d.go_to("Src!N2")
    d.type("=Temp!A1+1")
    client.call("DELETE", "/sheets/Temp")
    client.call("POST", "/sheets", {"name": "Temp"})
    client.call("PUT", "/ranges/A1", {"diduz": "Temp", "values": [[100]]})
    d.type("0")
    shown = editor_text("after the referenced sheet was deleted")
    stored = client.call("GET", "/ranges/N1?diduz=Src&formulas=true&values=false")["formulas"][0][0]
    if shown != "=#REF!+10" or stored != "=#REF!+1":
        fail("after the referenced sheet was deleted the editor shows %r and the stored formula reads %r" % (shown, stored))
    d.keys("Return")
    d.wait(lambda: client.call("GET", "/ranges/N2?diduz=Src&formulas=true")["formulas"] == [["=#REF!+10"]],
           "Src!N2 to hold =#REF!+10")
    print("ok: the referenced sheet deleted while “=Temp!A1+1” was typed; the entry became “%s”, as the stored formula did" % shown)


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
        # The keys typed next are behind the click in the window's queue, so they reach the field it opened.
        d.run("xdotool", "mousemove", "--window", window, "400", "91", "click", "1")

    def editor_text(what):
        return d.copy("the editor's text " + what, "ctrl+a")

    try:
        app = xdesktop.launch([app_path, package], env=env, stdout=subprocess.DEVNULL)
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
        d.keys("Return")
        # The Go To sheet's round trip shows the window has handled the Return before the cells are read.
        d.go_to("G1")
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
        d.type("ab")
        client.call("POST", "/sheets/api/move", {"index": 0})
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
        click_formula_bar()
        d.type("xy")
        client.call("DELETE", "/sheets/api")
        d.keys("Return")
        d.wait(lambda: client.values("four!C3")[0][0] == "xy", "four!C3 to hold the entry")
        if client.values("five!C3")[0][0] != "":
            fail("five!C3, the sheet that took the edited sheet's index, holds %r" % client.values("five!C3"))
        alive("after the first sheet was deleted")
        print("ok: the first sheet deleted under an edit in the formula bar; Return stored “xy” in four!C3")

        # The sheet being edited deleted: the edit ends with nothing stored, and the application goes on.
        d.go_to("five!C3")
        click_formula_bar()
        d.type("qq")
        client.call("DELETE", "/sheets/five")
        d.keys("Return")
        alive("after the edited sheet was deleted")
        # The Go To sheet's round trip shows the window has handled the Return before the cells are read.
        d.go_to("four!A1")
        for sheet in ("sales", book, "four"):
            if any("qq" in str(v) for row in client.values("%s!A1:H12" % sheet) for v in row):
                fail("the entry of the deleted sheet was stored on %s: %r" % (sheet, client.values("%s!A1:H12" % sheet)))
        d.type("after")
        d.keys("Return")
        d.wait(lambda: client.values("four!A1")[0][0] == "after", "the window to take typing again")
        print("ok: the edited sheet deleted by the client; the edit ended, nothing was stored, the window goes on")

        lost_entries(d, client)
        history_under_edit(d, client, editor_text)
        formulas_follow(d, client, editor_text)

        d.keys("ctrl+s")
        # Quit once the file holds what was stored (a workbook is moved into its place whole).
        xdesktop.poll(lambda: {ref: cell_in_file(zelk_sheet, package, ref) for ref in SAVED} == SAVED, 30, 0.5)
        d.keys("ctrl+q")
        app.wait(timeout=20)
        saved = {ref: cell_in_file(zelk_sheet, package, ref) for ref in SAVED}
        if saved != SAVED:
            fail("the saved file holds %r, not %r" % (saved, SAVED))
        print("ok: the saved file holds the entries where the user put them: %r" % saved)
        return 0
    finally:
        stop(app, server)
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
