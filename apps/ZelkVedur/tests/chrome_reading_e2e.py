#!/usr/bin/python3
"""The window's chrome as a screen reader meets it, on an X server of its own (Xvfb), keys sent with xdotool,
the elements read through the accessibility tree (AT-SPI, on a bus of the run's own):

- the workspace bar's toggles (navigator, bottom pane, inspector) and its AI button say "On" or "Off" after
  their label, and say the new state once a key shows or hides the navigator; a plain button (Undo) keeps
  its tooltip; the separators between the bar's groups are passed over;
- the help window, opened from the Help menu, has its section titles as headings, in order, so that
  heading navigation moves from section to section;
- a menu item that opens a file chooser (File > Export To > PDF) answers a screen reader's press at once,
  and the chooser opens after it;
- the settings window's page tabs: the list is named by what it is, and the tab of the page shown is the
  selected one, also after another tab is pressed;
- the command palette's results are a list of items, each named by its command and described by its group
  (and shortcut), the selected one marked; the menu bar's Analyze and Tools menus hold the same commands of
  their group, in the same order, as the palette lists with nothing typed.

Usage: chrome_reading_e2e.py ZELKVEDUR. Exit status 77 (skipped) when Xvfb or xdotool is missing, or the
accessibility bus or Python's D-Bus module cannot be had.
"""

import os
import subprocess
import sys
import time
import xdesktop  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_keys_e2e import (SKIP, _accessibility_bus, accessible_children, accessible_nodes, expect,  # noqa: E402
                             fail, start_accessible_run)

WAIT = 30.0


def extents(owner, path):
    import dbus
    node = _accessibility_bus().get_object(owner, path, introspect=False)
    return tuple(int(v) for v in node.GetExtents(dbus.UInt32(0), dbus_interface="org.a11y.atspi.Component"))


def bar_button(name, timeout=WAIT):
    """What a screen reader says after the workspace bar's button called `name` (the pane tabs have buttons
    of the same names): its description, waited for."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        nodes = [n for n in accessible_nodes() if n[5]]
        bars = [extents(o, p) for o, p, role, n, _, _ in nodes if n == "Workspace bar"]
        for owner, path, role, n, description, _ in nodes:
            if role == "push button" and n == name and bars:
                x, y, w, h = extents(owner, path)
                bx, by, bw, bh = bars[0]
                if by <= y and y + h <= by + bh:
                    return description
        time.sleep(0.3)
    fail("the workspace bar shows no button called %r" % name)


def headings_under(frame_name, timeout=WAIT):
    """The names of the headings in the window called `frame_name`, in tree order."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found, inside = [], False
        for _, _, role, name, _, shown in accessible_nodes():
            if role in ("frame", "window", "filler") and name == frame_name:
                inside = True
            elif role == "frame":
                inside = False
            elif inside and role == "heading" and shown:
                found.append(name)
        if found:
            return found
        time.sleep(0.3)
    return []


def accessible_item(role, name, timeout=WAIT):
    """(owner, path) of the first element of that role and name, shown or not (a closed menu's items are in
    the tree), waited for."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for owner, path, r, n, _, _ in accessible_nodes():
            if r == role and n == name:
                return owner, path
        time.sleep(0.3)
    fail("no %s called %r on the accessibility bus" % (role, name))


def page_tabs(settled=lambda shown: True, timeout=WAIT):
    """The settings window's page tab list as a screen reader meets it: (the list's name, the name of the one
    selected tab), waited for until `settled` holds of the selected tab's name."""
    selected_state = 23  # ATSPI_STATE_SELECTED
    deadline = time.monotonic() + timeout
    found = None
    while time.monotonic() < deadline:
        nodes = accessible_nodes()
        lists = [(o, p, n) for o, p, role, n, _, shown in nodes if role == "page tab list" and shown]
        for owner, path, name in lists:
            tabs = accessible_children((owner, path))
            if "General" not in [t[3] for t in tabs]:
                continue
            chosen = []
            for tab in tabs:
                states = _accessibility_bus().get_object(tab[0], tab[1], introspect=False).GetState(
                    dbus_interface="org.a11y.atspi.Accessible")
                if states[selected_state // 32] & (1 << (selected_state % 32)):
                    chosen.append(tab[3])
            found = (name, chosen[0] if len(chosen) == 1 else tuple(chosen))
            if len(chosen) == 1 and settled(chosen[0]):
                return found
        time.sleep(0.3)
    return found


def palette_results(timeout=WAIT):
    """The command palette's list of results as a screen reader meets it: [(name, description, selected)]."""
    selected_state = 23  # ATSPI_STATE_SELECTED
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for n in accessible_nodes():
            if n[2] == "dialog" and n[3] == "Command Palette" and n[5]:
                lists = [c for c in accessible_children(n) if c[2] == "list"]
                if lists:
                    out = []
                    for item in accessible_children(lists[0]):
                        states = _accessibility_bus().get_object(item[0], item[1], introspect=False).GetState(
                            dbus_interface="org.a11y.atspi.Accessible")
                        out.append((item[2], item[3], item[4],
                                    bool(states[selected_state // 32] & (1 << (selected_state % 32)))))
                    return out
        time.sleep(0.3)
    fail("the command palette shows no list of results on the accessibility bus")


def menu_bar_entries(title):
    """The names of the entries of the menu bar's menu `title`, separators left out."""
    for owner, path, role, name, _, _ in accessible_nodes():
        if role == "menu item" and name == title:
            menus = accessible_children((owner, path))
            if menus:
                return [c[3] for c in accessible_children(menus[0]) if c[2] != "separator"]
    fail("the menu bar has no menu %r" % title)


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    run = start_accessible_run("zelk-chrome-reading-", "Xvfb", "xdotool")
    if not run:
        return SKIP
    d, env = run.desktop, run.env
    app = None
    try:
        app = xdesktop.launch([sys.argv[1], "--size", "1280x860"], env=env, stdout=subprocess.DEVNULL)
        d.wait(lambda: d.run("xdotool", "search", "--name", "Untitled").returncode == 0, "the window", 60)
        window = d.run("xdotool", "search", "--name", "Untitled").stdout.split()[0].decode()
        d.run("xdotool", "windowfocus", "--sync", window)

        # Each toggle says its state after its label, and the AI button whether its pane is open.
        for name, wanted in (("Hide Navigator (Ctrl+Alt+S)", "On"), ("Hide Inspector (Ctrl+Alt+I)", "On"),
                             ("Show Bottom Pane (Ctrl+Alt+B)", "Off")):
            expect(bar_button(name), wanted, "the workspace bar's %r says its state" % name)
        expect(bar_button("Zelk AI"), "Off", "the AI button says its pane is closed")
        expect(bar_button("Undo (Ctrl+Z)"), "Undo (Ctrl+Z)", "a plain button keeps its tooltip")

        # The separators between the bar's groups are drawing only: a screen reader meets none of them.
        nodes = [n for n in accessible_nodes() if n[5]]
        bar = [extents(o, p) for o, p, _, name, _, _ in nodes if name == "Workspace bar"][0]
        separators = [extents(o, p) for o, p, role, name, _, _ in nodes
                      if not name and role == "filler" and bar[1] <= extents(o, p)[1] < bar[1] + bar[3]
                      and extents(o, p)[2] <= 12]
        expect(separators, [], "the workspace bar's separators are passed over")

        # The navigator hidden by its key: the toggle's label and state follow.
        d.keys("ctrl+alt+s")
        expect(bar_button("Show Navigator (Ctrl+Alt+S)"), "Off", "the hidden navigator's toggle says Off")

        # The help window from the Help menu: its section titles are headings, in the order shown.
        d.keys("alt+h")
        time.sleep(0.6)
        d.keys("Return")
        d.wait(lambda: d.run("xdotool", "search", "--name", "^Zelk Vedur Help$").returncode == 0, "the help window", 20)
        headings = headings_under("Zelk Vedur Help")
        expect(headings, ["Zelk Vedur", "Navigation", "Editing", "Clipboard", "Format", "View"], "the help window's headings")
        d.keys("Escape")

        # A press of a menu item that opens a file chooser is answered before the chooser opens.
        import dbus
        pdf = accessible_item("menu item", "PDF — Active Sheet…")
        try:
            _accessibility_bus().get_object(pdf[0], pdf[1], introspect=False).DoAction(
                0, dbus_interface="org.a11y.atspi.Action", timeout=20)
            answered = True
        except dbus.DBusException as e:
            answered = e.get_dbus_name()
        expect(answered, True, "the press of File > Export To > PDF is answered")
        d.wait(lambda: d.run("xdotool", "search", "--onlyvisible", "--name", "^Export PDF$").returncode == 0,
               "the PDF file chooser", 20)
        chooser = d.run("xdotool", "search", "--onlyvisible", "--name", "^Export PDF$").stdout.split()[0].decode()
        d.run("xdotool", "windowfocus", "--sync", chooser)
        d.keys("Escape")
        d.wait(lambda: d.run("xdotool", "search", "--onlyvisible", "--name", "^Export PDF$").returncode != 0,
               "the chooser closed", 20)

        # The settings window's page tabs: the list's name stays, the shown page's tab is selected.
        settings = accessible_item("menu item", "Settings…")
        _accessibility_bus().get_object(settings[0], settings[1], introspect=False).DoAction(
            0, dbus_interface="org.a11y.atspi.Action", timeout=20)
        expect(page_tabs(), ("Settings pages", "General"), "the settings window's tabs, General shown")
        ai = accessible_item("page tab", "AI Providers")
        _accessibility_bus().get_object(ai[0], ai[1], introspect=False).DoAction(
            0, dbus_interface="org.a11y.atspi.Action", timeout=20)
        expect(page_tabs(lambda shown: shown == "AI Providers"), ("Settings pages", "AI Providers"),
               "the settings window's tabs once AI Providers is pressed")
        d.run("xdotool", "windowfocus", "--sync", window)
        d.keys("Escape")

        # The palette's results: a list of items, each with its group and shortcut, the first one selected.
        d.keys("ctrl+k")
        d.wait(lambda: any(n[2] == "dialog" and n[3] == "Command Palette" and n[5] for n in accessible_nodes()),
               "the command palette", 20)
        d.type("zoom")
        d.wait(lambda: [r[1] for r in palette_results()] == ["Zoom In", "Zoom", "Zoom Out"], "three results for zoom", 20)
        expect(palette_results(), [("list item", "Zoom In", "View, Ctrl++", True), ("list item", "Zoom", "Window", False),
                                   ("list item", "Zoom Out", "View, Ctrl+-", False)], "the palette's results for zoom")
        d.keys("Down")
        d.wait(lambda: [r[3] for r in palette_results()] == [False, True, False], "the selection on the second row", 20)
        # With nothing typed, every command of a group, in the menus' order.
        for _ in "zoom":
            d.keys("BackSpace")
        d.wait(lambda: len(palette_results()) > 20, "every command listed", 20)
        everything = palette_results()
        # The Tools menu's own items around its actions, which the palette lists after them.
        fixed = {"Analyze": ([], []),
                 "Tools": (["Recalculate Everything"], ["Automation & API Settings…", "Stop Automation API Now"])}
        for group, (before, after) in fixed.items():
            listed = [name for _, name, description, _ in everything
                      if description.split(", ")[0] == group and name not in before + after]
            expect(menu_bar_entries(group), before + listed + after,
                   "the %s menu holds the palette's %s commands" % (group, group))
        d.keys("Escape")
        expect(app.poll(), None, "the application runs on")
        print("chrome reading: the workspace bar's states, the help window's headings, an export's press, the "
              "settings pages, the palette's results and the menus of every action are heard")
        return 0
    finally:
        run.end(app)


if __name__ == "__main__":
    sys.exit(main())
