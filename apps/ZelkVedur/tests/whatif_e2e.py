#!/usr/bin/python3
"""The What-If pane driven as a user drives it, on a real X server (Xvfb) with keys sent by xdotool: open a
profit model, choose Goal Seek from the command palette, load its example (after-tax profit B17 to
150,000 by changing the volume B5), run it, apply the solution, read the cells back through the clipboard,
and undo; then a two-variable data table and a Monte Carlo run from their examples, which leave the
workbook as it was; and the scenario manager's example with its comparison report, undone.

Usage: whatif_e2e.py ZELKVEDUR_EXECUTABLE WORKBOOK. Exit status 77 (skipped) when Xvfb, xdotool or xclip
is missing.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import xdesktop  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from analysis_e2e import palette, wait_for  # noqa: E402
from window_keys_e2e import SKIP, Desktop, expect, fail, start_xvfb  # noqa: E402


def number(text):
    try:
        return float(text.replace(",", ""))
    except ValueError:
        fail("not a number: %r" % text)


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
        config = tempfile.mkdtemp(prefix="zelk-whatif-e2e-")
        # The scenario example writes its comparison report too.
        env = dict(d.env, QT_QPA_PLATFORM="xcb", XDG_CONFIG_HOME=config, ZELK_WHATIF_DEMO_WRITE_SUMMARY="1")
        app = xdesktop.launch([sys.argv[1], "--size", "1280x900", "-ZELKOpen", sys.argv[2], "-ZELKPane", "none"],
                               env=env, stdout=subprocess.DEVNULL)
        d.wait(lambda: d.run("xdotool", "search", "--name", "whatif-model").returncode == 0, "the window", 60)
        window = d.run("xdotool", "search", "--name", "whatif-model").stdout.split()[0].decode()
        d.run("xdotool", "windowfocus", "--sync", window)
        wait_for(d, "B17", "58500", "the model is open and calculated")

        # Goal Seek from the What-If pane: the run works on a copy, Apply changes the cell.
        palette(d, "Goal Seek")
        palette(d, "Load the What-If Example Values")
        palette(d, "Run the What-If Tool")
        time.sleep(2)
        expect(d.read("B5"), "12000", "the search leaves the workbook as it was")
        palette(d, "Apply Solution")
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and d.read("B5") == "12000":
            time.sleep(0.5)
        volume = number(d.read("B5"))
        if abs(volume - 350000 / 19) > 1e-3:
            fail("the solution in B5 is %r, wanted 18421.05" % volume)
        print("ok: Apply Solution writes the volume into B5")
        if abs(number(d.read("B17")) - 150000) > 0.01:
            fail("B17 does not reach the target: %r" % d.read("B17"))
        print("ok: the after-tax profit reaches 150,000")
        d.keys("Escape")
        d.keys("ctrl+z")
        wait_for(d, "B5", "12000", "one undo gives the volume back")
        wait_for(d, "B17", "58500", "and the model follows")

        # A two-variable data table and a Monte Carlo run from their examples change nothing.
        for tool in ("Data Table (Two Variables)", "Monte Carlo Simulation"):
            palette(d, tool)
            palette(d, "Load the What-If Example Values")
            palette(d, "Run the What-If Tool")
            time.sleep(4)
            expect(d.read("B4:B6"), "48\n12000\n29", "%s leaves the inputs as they were" % tool)

        # The scenario manager's example: three scenarios stored in the workbook and their comparison
        # written on a sheet of its own, which one undo takes away again.
        palette(d, "Scenario Manager")
        palette(d, "Load the What-If Example Values")
        wait_for(d, "A1", "Scenario Summary", "the comparison of the three scenarios is written on a new sheet")
        d.keys("Escape")
        d.keys("ctrl+z")
        wait_for(d, "B4", "48", "undo takes the report sheet away")
        return 0
    finally:
        if app:
            app.terminate()
            try:
                app.wait(timeout=5)
            except subprocess.TimeoutExpired:
                app.kill()
        server.terminate()
        server.wait(timeout=5)


if __name__ == "__main__":
    sys.exit(main())
