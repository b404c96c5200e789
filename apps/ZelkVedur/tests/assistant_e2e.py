#!/usr/bin/python3
"""The assistant pane driven as a user drives it, on an X server of its own (Xvfb) with keys sent by
xdotool and cells read back through the desktop clipboard (xclip): a small workbook is opened, Tools ▸
Suggest a Formula… opens the Zelk Intelligence pane with the request field focused, a request is typed and
sent with Return, the scripted engine's suggestion is inserted into the selected cell, its value is read
back, and Ctrl+Z takes it out again. The engine answers from a script (ZELK_ASSISTANT_SCRIPT), so the run
needs no model; when MODEL_DIR is given (a models folder holding two tiny test models, "a-broken" whose
weights file is cut short and "b-good"), a second run asks the real local models through the helper to
explain a formula: the pane says the broken model could not be loaded, and the next explanation is
answered by the good model and copied with the answer's Copy button; after a restart the first explanation
comes from the good model, the broken one being remembered (the pane's texts are read from its
accessibility tree, where a session bus and the accessibility bus launcher are there).

Usage: assistant_e2e.py ZELKVEDUR ZELK_SHEET [MODEL_DIR]. Exit status 77 (skipped) when Xvfb, xdotool or
xclip is missing.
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
from analysis_e2e import wait_for  # noqa: E402
from audit_e2e import workbook_from_csv  # noqa: E402
from window_keys_e2e import (SKIP, Desktop, accessibility_bus_address, accessible_nodes, end_app, expect, fail,  # noqa: E402
                             start_accessibility_bus, start_xvfb)


def open_window(d, app_path, package, env):
    app = xdesktop.launch([app_path, "--size", "1280x900", package], env=env, stdout=subprocess.DEVNULL, errors=None)
    found = d.wait(lambda: d.run("xdotool", "search", "--onlyvisible", "--name", "^book").stdout.split(), "the window", 60)
    window = found[-1].decode()
    d.run("xdotool", "windowactivate", "--sync", window)
    d.run("xdotool", "windowfocus", "--sync", window)
    time.sleep(0.5)
    expect(d.read("B1"), "Sales", "the workbook is open")
    return app


def quit_app(d, app):
    d.keys("Escape", "ctrl+q")
    time.sleep(0.5)
    d.keys("alt+d")  # "Don't Save", should the window ask
    try:
        app.wait(timeout=10)
    except subprocess.TimeoutExpired:
        app.kill()
        app.wait(timeout=10)


def explain(d):
    """Tools ▸ Explain This Formula on B7, the total."""
    d.keys("Escape")
    d.go_to("B7")
    d.keys("alt+t", "Up", "Up", "Up", "Return")


def shown(role=None, has=None, name=None):
    """The shown elements of the window's accessibility tree of a role whose names hold `has` or are `name`."""
    return [n for n in accessible_nodes() if n[5] and (role is None or n[2] == role)
            and (has is None or has in n[3]) and (name is None or n[3] == name)]


def check_failed_load_then_answer(d):
    """The first explanation is asked of the broken model: the pane says it could not be loaded (not that
    no model is installed). The next is answered by the good model: its answer is shown with its Copy
    button, which copies the answer as written."""
    said = d.wait(lambda: shown(has="could not be loaded"), "the pane to say that the model could not be loaded", 120)
    print("ok: the pane says the broken model could not be loaded: %r" % said[0][3])
    if shown(has="No local model is installed"):
        fail("the pane says no local model is installed, with two installed")
    explain(d)
    deadline = time.monotonic() + 180  # a busy machine reads the accessibility tree slowly
    while True:
        copy = shown(role="push button", name="Copy") or shown(role="push button", name="Copy Markdown")
        if copy:
            break
        if time.monotonic() > deadline:
            texts = [n[3][:120] for n in accessible_nodes() if n[5] and n[2] in ("label", "push button") and n[3]]
            fail("no answer with its Copy button from the good model; the window shows: %s" % texts)
        time.sleep(0.5)
    if shown(has="could not be loaded"):
        fail("the failed load is still shown beside the answer")
    print("ok: the next explanation is answered by the good model")
    import dbus
    tree = dbus.bus.BusConnection(accessibility_bus_address())
    d.set_clipboard("before the copy")
    tree.get_object(copy[0][0], copy[0][1], introspect=False).DoAction(0, dbus_interface="org.a11y.atspi.Action")
    text = d.wait(lambda: (lambda t: t if t and t != "before the copy" else None)(d.clipboard()), "the answer on the clipboard", 10)
    if "\u200b" in text:
        fail("the copied answer holds the view's break points: %r" % text)
    print("ok: Copy puts the answer (%d characters) on the clipboard" % len(text))


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    for tool in ("Xvfb", "xdotool", "xclip"):
        if not shutil.which(tool):
            print("skipped: %s is not installed" % tool)
            return SKIP
    app_path, tool = sys.argv[1], sys.argv[2]
    model_dir = sys.argv[3] if len(sys.argv) > 3 else None
    scratch = tempfile.mkdtemp(prefix="zelk-assistant-e2e-")
    package = workbook_from_csv(tool, scratch, "Region,Sales\nNorth,10\nSouth,20\nEast,30\nWest,40\n,\nTotal,=SUM(B2:B5)\n")
    script = os.path.join(scratch, "script.json")
    with open(script, "w", encoding="utf-8") as f:
        json.dump({"model": "Scripted model", "steps": [
            {"answer": "FORMULA: =AVERAGE(B2:B5)\nWHY: The mean of the four sales."}]}, f)

    server, display = start_xvfb()
    app = None
    try:
        d = Desktop(display)
        env = dict(d.env, QT_QPA_PLATFORM="xcb", ZELK_ASSISTANT_SCRIPT=script)
        for var, sub in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                         ("XDG_STATE_HOME", "state"), ("XDG_CACHE_HOME", "cache")):
            os.makedirs(os.path.join(scratch, sub), exist_ok=True)
            env[var] = os.path.join(scratch, sub)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        app = open_window(d, app_path, package, env)

        # Tools ▸ Suggest a Formula…: the last of the menu's own items, above the API settings (the item
        # that stops the API is disabled while it is off). The pane opens with its request field focused.
        d.go_to("D2")
        d.keys("alt+t", "Up", "Up", "Return")
        time.sleep(1.5)
        d.type("average sales")
        d.keys("Return")
        time.sleep(2.0)
        # From the request field: the run button, the disclosure, then the first card's Insert button.
        d.keys("Tab", "Tab", "Tab", "space")
        time.sleep(1.0)
        wait_for(d, "D2", "25", "the suggested formula is inserted into D2 and computes 25")
        d.keys("Escape", "ctrl+z")
        time.sleep(0.5)
        wait_for(d, "D2", "", "Ctrl+Z takes the inserted formula out again")
        quit_app(d, app)
        app = None

        if model_dir:
            # The real engine on the models installed in the data folder, as the Model Manager leaves
            # them: "a-broken" (its weights cut short) is the smallest and is tried first, "b-good" next.
            models = os.path.join(env["XDG_DATA_HOME"], "zelk-vedur", "Models")
            os.makedirs(os.path.dirname(models), exist_ok=True)
            shutil.copytree(model_dir, models, dirs_exist_ok=True)
            env.pop("ZELK_ASSISTANT_SCRIPT")
            accessibility = start_accessibility_bus()
            if accessibility:
                env["DBUS_SESSION_BUS_ADDRESS"] = os.environ["DBUS_SESSION_BUS_ADDRESS"]
                env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
            try:
                app = open_window(d, app_path, package, env)
                explain(d)
                # The engine asks the helper, which the application starts as a child process of its own.
                d.wait(lambda: subprocess.run(["pgrep", "-P", str(app.pid), "zelk-mlx-runne"], capture_output=True).returncode == 0,
                       "the model helper to start", 60)
                print("ok: the local model's helper was started to answer")
                if accessibility:
                    check_failed_load_then_answer(d)
                else:
                    print("note: no accessibility bus, so the pane's texts are not read")
                    time.sleep(5.0)
                if app.poll() is not None:
                    fail("the application ended while the local model answered")
                d.keys("Escape")
                expect(d.read("B7"), "100", "the window still answers, and the workbook is unchanged")
                quit_app(d, app)
                app = None
                if accessibility:
                    # After a restart the broken model, unchanged, is not tried again: the first explanation
                    # comes from the good one.
                    app = open_window(d, app_path, package, env)
                    explain(d)
                    answered = d.wait(lambda: shown(role="push button", name="Copy") or shown(role="push button", name="Copy Markdown")
                                      or shown(has="could not be loaded"), "an answer after the restart", 180)
                    if shown(has="could not be loaded"):
                        fail("after a restart the broken model was tried again")
                    print("ok: after a restart the first explanation is answered by the good model (%s)" % answered[0][3])
                    quit_app(d, app)
                    app = None
            finally:
                if accessibility:
                    end_app(accessibility)
        return 0
    finally:
        if app and app.poll() is None:
            app.kill()
        server.terminate()
        server.wait(timeout=5)
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
