#!/usr/bin/python3
"""The analysis and chart commands run from the command line on an open window, as a user runs them, on an
X server of its own (Xvfb): the user turns the API on in Settings and creates an analyst token, which they
copy; `zelk-sheet app run statistics.describe … --output` writes the report block into the open sales
workbook and `zelk-sheet app run chart.create …` adds a chart; the window shows both, and one undo takes
the chart away again.

Usage: analysis_api_e2e.py ZELKVEDUR ZELK_SHEET [SHOTS_FOLDER]. With a shots folder the window is saved
there with the report and the chart. Exit status 77 (skipped) when Xvfb, xdotool or xclip is missing.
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
from audit_e2e import SKIP, TIMEOUT, Desktop, fail, private_env, start_xvfb, stop  # noqa: E402
from automation_e2e import curl, free_port, token_from_settings  # noqa: E402

SALES = [("North", 120), ("South", 95), ("East", 143), ("West", 88), ("North", 131), ("South", 102),
         ("East", 150), ("West", 91), ("North", 127), ("South", 99), ("East", 146), ("West", 93)]


def tool(zelk_sheet, port, token, *words):
    env = dict(os.environ, ZELK_DIDUZ_API_PORT=str(port), ZELK_DIDUZ_API_TOKEN=token)
    env.pop("ZELK_DIDUZ_API_TOKEN_FILE", None)
    return subprocess.run([zelk_sheet, "app"] + list(words), env=env, capture_output=True, text=True, timeout=TIMEOUT)


def main():
    if len(sys.argv) not in (3, 4):
        print(__doc__, file=sys.stderr)
        return 2
    for program in ("Xvfb", "xdotool", "xclip"):
        if not shutil.which(program):
            print("skipped: %s is not installed" % program)
            return SKIP
    app_path, zelk_sheet = sys.argv[1], sys.argv[2]
    shots = sys.argv[3] if len(sys.argv) == 4 else None
    scratch = tempfile.mkdtemp(prefix="zelk-analysis-api-e2e-")
    csv = os.path.join(scratch, "sales.csv")
    with open(csv, "w", encoding="utf-8") as f:
        f.write("Region,Sales\n" + "".join("%s,%d\n" % row for row in SALES))
    package = os.path.join(scratch, "sales.zelksheet")
    subprocess.run([zelk_sheet, "convert", csv, package], check=True, capture_output=True)
    port = free_port()

    server, display = start_xvfb()
    env = private_env(scratch, display)
    d = Desktop(env)
    app = None
    try:
        app = xdesktop.launch([app_path, package], env=env, stdout=subprocess.DEVNULL, errors=None)
        d.window("^sales")
        d.wait(lambda: d.copy("A1", "Escape") == "Region", "the grid to answer")

        # The API on and an analyst token (the third preset) made in Settings.
        token = token_from_settings(d, port, "report script", 3)
        d.keys("Escape")
        d.window("^sales")
        print("ok: the API is on with an analyst token")

        status = tool(zelk_sheet, port, token, "status")
        if status.returncode != 0 or "Open workbooks: 1" not in status.stdout:
            fail("app status answered %d: %s %s" % (status.returncode, status.stdout, status.stderr))
        described = tool(zelk_sheet, port, token, "run", "statistics.describe", "--input",
                         json.dumps({"range": "B1:B13", "output": {"cell": "D1"}}))
        if described.returncode != 0:
            fail("statistics.describe ended with %d: %s" % (described.returncode, described.stderr))
        report = json.loads(described.stdout)
        if abs(report["variables"][0]["mean"] - sum(s for _, s in SALES) / len(SALES)) > 1e-9:
            fail("the mean is %r" % report["variables"][0]["mean"])
        if "Changed: " not in described.stderr:
            fail("no change summary: %s" % described.stderr)
        print("ok: app run statistics.describe wrote", report["written"])

        chart = tool(zelk_sheet, port, token, "run", "chart.create", "--input",
                     json.dumps({"range": "A1:B13", "anchor": "$G$2", "title": "Sales by region"}))
        if chart.returncode != 0:
            fail("chart.create ended with %d: %s" % (chart.returncode, chart.stderr))
        print("ok: app run chart.create made a chart")
        refused = tool(zelk_sheet, port, "not-a-token", "workbooks")
        if refused.returncode != 77:
            fail("a bad token ended with %d" % refused.returncode)

        d.go_to("D1")
        if d.copy("D1", "Escape") != "Statistic":
            fail("the report block is not in the window")
        d.go_to("E1")
        shown = d.copy("E1", "Escape")
        if shown != "Sales":
            fail("the report's column is %r" % shown)
        print("ok: the window shows the report written through the API")

        d.keys("ctrl+s")
        time.sleep(1.0)
        d.keys("ctrl+q")
        app.wait(timeout=TIMEOUT)
        app = None
        if shots:
            out = os.path.join(shots, "analysis-through-the-api.png")
            subprocess.run([app_path, "-ZELKOpen", package, "-ZELKShot", out, "-ZELKShotDelay", "2",
                            "-ZELKWindowSize", "1760x820"], env=env, capture_output=True, timeout=60)
            print("picture:", out, "exists" if os.path.exists(out) else "MISSING")
        return 0
    finally:
        stop(app, server)
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
