#!/usr/bin/python3
"""The automation studio as a screen reader meets it, on an X server of its own (Xvfb), keys sent with
xdotool, the elements read through the accessibility tree (AT-SPI, on a bus of the run's own):
- the Console's scrollback: an entry is named by its line and says what it answered after it (a preview's
  "Would change: 1 cell" with the cell's before and after, Apply);
- the Logs tab: its menus are named "Log" and "Author" (not by the entry they show);
- the Documentation tab: the overview's title is a heading, its paragraphs and code blocks are texts of
  their own (the base address among them); a search and the arrow keys open an endpoint's page, whose
  method and path, summary and block titles are headings and whose required members say so; a search that
  matches nothing says "Nothing matches.";
- the Clients tab: a request the API refused is one element of the list "Recent requests of every client",
  "GET /v1/workbooks, 401, " (method and route, status, no client), its cells not elements of their own; the
  New Token sheet's expiry picker is named "Expiry", its choice its value; the token is
  listed in the list named "Tokens" as its own row with Rotate and Revoke, and a click on the row narrows the
  recent requests to that token; in Settings its row is one element, "Token Build bot, Active", that
  holds its name, state, Rotate, Revoke, "Last used: Never" and "No expiry".
Usage: automation_reading_e2e.py ZELKVEDUR. Exit status 77 (skipped) when Xvfb or xdotool is missing, or the
accessibility bus or Python's D-Bus module cannot be had.
"""

import json
import os
import socket
import subprocess
import sys
import time
import urllib.error
import urllib.request

import xdesktop  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_keys_e2e import (SKIP, _accessibility_bus, _accessible_object, accessible_click,  # noqa: E402
                             accessible_click_until, accessible_element, accessible_nodes, expect,
                             start_accessible_run)

WAIT = 30.0


def children(element):
    """The element's children as (role, name)."""
    import dbus
    out = []
    for owner, path in _accessible_object(element).GetChildren(dbus_interface="org.a11y.atspi.Accessible"):
        node = _accessibility_bus().get_object(str(owner), str(path), introspect=False)
        props = dbus.Interface(node, "org.freedesktop.DBus.Properties")
        out.append((str(node.GetRoleName(dbus_interface="org.a11y.atspi.Accessible")),
                    str(props.Get("org.a11y.atspi.Accessible", "Name"))))
    return out


def shown(test):
    return any(n[5] and test(n[2], n[3], n[4]) for n in accessible_nodes())


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def status_of(port, path):
    try:
        with urllib.request.urlopen("http://127.0.0.1:%d%s" % (port, path), timeout=WAIT) as answer:
            return answer.status
    except urllib.error.HTTPError as refused:
        return refused.code


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    run = start_accessible_run("zelk-automation-reading-", "Xvfb", "xdotool")
    if not run:
        return SKIP
    d, env = run.desktop, run.env
    app = None
    port = free_port()
    with open(os.path.join(run.folder, "zelk-vedur", "defaults", "ZelkVedur.json"), "w") as f:
        json.dump({"showWelcome": False, "automation.api.enabled": True, "automation.api.port": port}, f)
    try:
        app = xdesktop.launch([sys.argv[1], "--size", "1400x900"], env=env, stdout=subprocess.DEVNULL)
        d.wait(lambda: d.run("xdotool", "search", "--name", "Untitled").returncode == 0, "the window", 60)
        window = d.run("xdotool", "search", "--name", "Untitled").stdout.split()[0].decode()
        d.run("xdotool", "windowfocus", "--sync", window)

        # The Console from the palette, a preview run in it: the entry says what it would change.
        d.keys("ctrl+k")
        d.type("Automation Console")
        time.sleep(0.6)
        d.keys("Return")
        line = "range.write range=A1 values=[[5]] --preview"
        accessible_element(lambda role, name, _: role == "text" and name == "Command line", "the console's command line", WAIT)
        d.type(line)
        d.keys("Return")
        entry = accessible_element(lambda role, name, description: role == "list item" and name == line
                                   and "Would change: 1 cell" in description, "the preview's entry with its answer", WAIT)
        for heard in ("before: empty", "after: 5", "Apply"):
            expect(heard in entry[4], True, "the preview's entry says %r (it says %r)" % (heard, entry[4]))

        # The Logs tab: its menus are named by their labels.
        accessible_click_until(env, lambda role, name, _: role == "page tab" and name == "Logs", "the Logs tab",
                               lambda: shown(lambda role, name, _: role == "combo box" and name == "Log"))
        for label in ("Log", "Author"):
            accessible_element(lambda role, name, _: role == "combo box" and name == label, "the %r menu" % label, WAIT)

        # The Documentation tab: the overview's title is a heading, its parts are texts a reader reaches.
        accessible_click_until(env, lambda role, name, _: role == "page tab" and name == "Documentation",
                               "the Documentation tab",
                               lambda: shown(lambda role, name, _: role == "heading" and name == "Zelk Vedur Automation API"))
        accessible_element(lambda role, name, _: role == "label" and name.startswith("The API is a projection of the app's commands"),
                           "the overview's first paragraph", WAIT)
        accessible_element(lambda role, name, _: role == "label" and name.startswith("http://127.0.0.1:"),
                           "the base address's code block", WAIT)

        # An endpoint's page from the keyboard: a search in the reference, then the arrow keys in the list
        # open the route's page, whose method and path, summary and blocks are headings, and whose required
        # members say so.
        search = accessible_element(lambda role, name, _: role == "text" and name == "Search the reference",
                                    "the reference's search field", WAIT)
        accessible_click(env, search)
        d.type("range.write")
        d.keys("Tab", "Down", "Down")
        accessible_element(lambda role, name, _: role == "heading" and name.startswith(("PUT /v1/workbooks/{id}/ranges",
                                                                                          "POST /v1/workbooks/{id}/ranges")),
                           "the endpoint page's method and path as a heading", WAIT)
        for heading in ("Path parameters", "Body", "Example"):
            accessible_element(lambda role, name, _, h=heading: role == "heading" and name == h, "the heading %r" % heading, WAIT)
        accessible_element(lambda role, name, _: role == "label" and name == "{id}, required", "the required path parameter", WAIT)
        accessible_element(lambda role, name, _: role == "label" and name == "Changes the workbook",
                           "the side-effect chip", WAIT)
        d.keys("shift+Tab", "ctrl+a")
        d.type("no such route at all")
        accessible_element(lambda role, name, _: role == "label" and name == "Nothing matches.", "the empty search's text", WAIT)

        # Clients: a request without a token, refused, is one row of the recent requests, heard whole.
        d.wait(lambda: status_of(port, "/v1/health") == 200, "the API on port %d" % port, WAIT)
        expect(status_of(port, "/v1/workbooks"), 401, "a request without a token is refused")
        accessible_click_until(env, lambda role, name, _: role == "page tab" and name == "Clients",
                               "the Clients tab", lambda: shown(lambda role, name, _: role == "label" and name == "Live connections"))
        requests = accessible_element(lambda role, name, _: role == "list" and name == "Recent requests of every client",
                                      "the list of recent requests", WAIT)
        d.wait(lambda: ("list item", "GET /v1/workbooks, 401, ") in children(requests), "the refused request's row", WAIT)
        rows = children(requests)
        expect([name for role, name in rows if role == "column header"],
               ["Time", "Client", "Method", "Route", "Status", "Duration"], "the table's headings")
        expect([r for r in rows if r[0] not in ("list item", "column header")], [], "no cell is an element of its own")

        # Clients: the New Token sheet's expiry picker is named "Expiry" with its choice as its value; the
        # token made there is listed in the list named "Tokens".
        accessible_click(env, accessible_element(lambda role, name, _: role == "push button" and name == "New Token\u2026",
                                                 "the New Token button", WAIT))
        accessible_element(lambda role, name, _: role == "text" and name == "Client name", "the token's name field", WAIT)
        expiry = accessible_element(lambda role, name, _: role == "combo box" and name == "Expiry", "the expiry picker", WAIT)
        expect(expiry[4], "Never", "the expiry picker says its choice")
        d.type("Build bot")
        accessible_click(env, accessible_element(lambda role, name, _: role == "push button" and name == "Read only",
                                                 "the Read only preset", WAIT))
        accessible_element(lambda role, name, _: role == "check box" and name == "workbook:read", "the scopes", WAIT)
        d.keys("Return")
        accessible_element(lambda role, name, _: role == "label" and name == "Token \u201cBuild bot\u201d created",
                           "the new token's sheet", WAIT)
        d.keys("Return")
        accessible_element(lambda role, name, _: name == "Tokens", "the list named Tokens", WAIT)
        # The token's own row holds its actions; a click on it picks it, and the requests are then its own.
        row = accessible_element(lambda role, name, _: name == "Token Build bot, Active", "the token's row in the Clients tab", WAIT)
        inside = [(role, name) for role, name in children(row)]
        for part in (("label", "Build bot"), ("push button", "Rotate"), ("push button", "Revoke")):
            expect(part in inside, True, "the Clients row holds %r (it holds %r)" % (part, inside))
        accessible_click_until(env, lambda role, name, _: name == "Token Build bot, Active", "the token's row",
                               lambda: shown(lambda role, name, _: name == "Recent requests of \u201cBuild bot\u201d"))

        # Settings ▸ Automation & API: the token's row is one element named by its client and state, holding
        # its texts and its buttons.
        accessible_click(env, accessible_element(lambda role, name, _: role == "push button" and name == "Back to Sheet",
                                                 "Back to Sheet", WAIT))
        d.wait(lambda: not shown(lambda role, name, _: role == "label" and name == "Live connections"), "the sheet again", WAIT)
        # Tools ▸ Automation & API Settings…, above "Stop Automation API Now" (enabled: the API runs).
        d.keys("alt+t", "Up", "Up", "Return")
        row = accessible_element(lambda role, name, _: name == "Token Build bot, Active", "the token's row in Settings", WAIT)
        inside = [(role, name) for role, name in children(row)]
        for part in (("label", "Build bot"), ("push button", "Rotate"), ("push button", "Revoke"),
                     ("label", "Last used: Never"), ("label", "No expiry")):
            expect(part in inside, True, "the row holds %r (it holds %r)" % (part, inside))
        expect(app.poll(), None, "the application runs on")
        print("automation reading: the console's answers, the Logs menus' labels, the guide's and an endpoint page's "
              "headings and texts, a request row, the token sheet's picker, the Tokens list and a Settings token row are heard")
        return 0
    finally:
        run.end(app)


if __name__ == "__main__":
    sys.exit(main())
