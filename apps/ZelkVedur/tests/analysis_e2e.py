#!/usr/bin/python3
"""The Statistics Studio driven as a user drives it, on a real X server (Xvfb) with keys sent by xdotool:
open a workbook, pick ranges in the grid, open the studio and its tools from the command palette, run a
t-test, a linear regression and an ARIMA forecast with Ctrl+Return, write the regression report and the
forecasts into the workbook, read the cells back through the clipboard, and undo.

Usage: analysis_e2e.py ZELKVEDUR_EXECUTABLE WORKBOOK. Exit status 77 (skipped) when Xvfb, xdotool or
xclip is missing.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import xdesktop  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_keys_e2e import (SKIP, TIMEOUT, Desktop, accessible_element, end_app, expect, fail,  # noqa: E402
                             start_accessibility_bus, start_xvfb)

RUN = 60.0  # seconds for a run to give its result, however loaded the machine


def palette(d, text):
    """Runs a command by its title from the command palette, and gives it 0.6 s to land."""
    d.palette(text, pause=0.4, settle=0.6)


def wait_for(d, reference, wanted, step, timeout=30):
    """Reads a cell until it shows the wanted text (a run or a write may still be under way)."""
    deadline = time.monotonic() + timeout
    got = None
    while time.monotonic() < deadline:
        got = d.read(reference)
        if got == wanted:
            print("ok: " + step)
            return
        time.sleep(0.5)
    fail("%s: got %r, wanted %r" % (step, got, wanted))


def run_tool(d, result, pause):
    """Runs the studio's tool (Ctrl+Return) and waits until its result offers the push button `result`, as
    a screen reader finds it; without an accessibility bus, `pause` seconds."""
    d.keys("ctrl+Return")
    if d.accessibility:
        accessible_element(lambda r, n, _: r == "push button" and n == result, "the run's " + result, RUN)
    else:
        time.sleep(pause)


def launch(d, exe, workbook, title):
    """Opens the workbook in a window of its own settings and gives it the focus; returns the process. With
    an accessibility bus beside the run's session bus (d.accessibility), the window publishes its tree."""
    config = tempfile.mkdtemp(prefix="zelk-%s-e2e-" % title)
    env = dict(d.env, QT_QPA_PLATFORM="xcb", XDG_CONFIG_HOME=config)
    d.accessibility = start_accessibility_bus()
    if d.accessibility:
        env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
    d.tree = bool(d.accessibility)  # then the palette's runs wait for its field on the bus
    app = xdesktop.launch([exe, "--size", "1280x900", "-ZELKOpen", workbook, "-ZELKPane", "none"],
                           env=env, stdout=subprocess.DEVNULL)
    d.wait(lambda: d.run("xdotool", "search", "--name", title).returncode == 0, "the window", 60)
    window = d.run("xdotool", "search", "--name", title).stdout.split()[0].decode()
    d.run("xdotool", "windowfocus", "--sync", window)
    return app


def stop(app, server, d=None):
    """Ends the window's process, the accessibility bus and the X server."""
    if d is not None and getattr(d, "accessibility", None):
        end_app(d.accessibility)
    if app:
        app.terminate()
        try:
            app.wait(timeout=5)
        except subprocess.TimeoutExpired:
            app.kill()
    server.terminate()
    server.wait(timeout=5)


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    for tool in ("Xvfb", "xdotool", "xclip"):
        if not shutil.which(tool):
            print("skipped: %s is not installed" % tool)
            return SKIP
    server, display = start_xvfb()
    app = None
    try:
        d = Desktop(display)
        app = launch(d, sys.argv[1], sys.argv[2], "analysis")
        expect(d.read("B1"), "Sales", "the workbook is open")

        # A t-test of the Before column against 50: the range is picked in the grid first.
        d.go_to("E1:E61")
        palette(d, "Statistics Studio")
        palette(d, "t-Tests")
        run_tool(d, "Write Report to Sheet", 1.5)
        palette(d, "Write Report to Sheet")
        palette(d, "Back to Sheet")
        wait_for(d, "A1", "One-sample t-test", "the t-test report is written on a sheet of its own")
        expect(d.read("A4"), "Statistic (t)", "the report starts with the test's metrics under its subtitle")

        # A linear regression of Sales on Price and Ads, from the range picked in the grid.
        palette(d, "Go to sheet analysis")
        d.go_to("B1:D61")
        palette(d, "Linear Regression")
        run_tool(d, "Write Report to Sheet", 2.5)
        palette(d, "Write Report to Sheet")
        palette(d, "Back to Sheet")
        wait_for(d, "A1", "Linear Regression (OLS)", "the regression report is written")
        d.keys("ctrl+z")
        wait_for(d, "B1", "Sales", "undo takes the report and its sheet back")

        # An ARIMA forecast of Sales; the forecasts go under the series in one step.
        d.go_to("B1:B61")
        palette(d, "ARIMA")
        run_tool(d, "Write Forecasts Below the Series", 4)
        palette(d, "Write Forecasts Below the Series")
        palette(d, "Back to Sheet")
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and d.read("B62") == "":
            time.sleep(0.5)
        forecast = d.read("B62")
        try:
            float(forecast.replace(",", ""))
        except ValueError:
            fail("the first forecast is not a number: %r" % forecast)
        print("ok: the forecasts are written under the series")
        d.keys("ctrl+z")
        wait_for(d, "B62", "", "undo takes the forecasts back")
        return 0
    finally:
        stop(app, server, d)


if __name__ == "__main__":
    sys.exit(main())
