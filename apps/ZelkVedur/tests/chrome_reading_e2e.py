#!/usr/bin/python3
"""The window's chrome as a screen reader meets it, on an X server of its own (Xvfb), keys sent with xdotool,
the elements read through the accessibility tree (AT-SPI, on a bus of the run's own):

- the workspace bar's toggles (navigator, bottom pane, inspector) and its AI button say "On" or "Off" after
  their label, and say the new state once a key shows or hides the navigator; a plain button (Undo) keeps
  its tooltip; the separators between the bar's groups are passed over;
- the help window, opened from the Help menu, has its section titles as headings, in order, so that
  heading navigation moves from section to section.

Usage: chrome_reading_e2e.py ZELKVEDUR. Exit status 77 (skipped) when Xvfb or xdotool is missing, or the
accessibility bus or Python's D-Bus module cannot be had.
"""

import os
import subprocess
import sys
import time
import xdesktop  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_keys_e2e import (SKIP, _accessibility_bus, accessible_nodes, expect, fail,  # noqa: E402
                             start_accessible_run)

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
        expect(app.poll(), None, "the application runs on")
        print("chrome reading: the workspace bar's states and the help window's headings are heard")
        return 0
    finally:
        run.end(app)


if __name__ == "__main__":
    sys.exit(main())
