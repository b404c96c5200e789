#!/usr/bin/python3
"""The Financial Modeling Studio driven as a user drives it, on a real X server (Xvfb) with keys sent by
xdotool: open a workbook, open the studio and its tools from the command palette, value a company with the
DCF tool and write its report into the workbook, insert the live DCF model, insert a loan schedule as live
formulas, change its rate input and see the payment follow (also through 0 %), and undo; then analyse cash
flows picked on the data sheet again after the Statistics Studio has shown a report sheet.

Usage: finance_e2e.py ZELKVEDUR_EXECUTABLE WORKBOOK. Exit status 77 (skipped) when Xvfb, xdotool or xclip
is missing.
"""

import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from analysis_e2e import launch, palette, run_tool, stop, wait_for  # noqa: E402
from window_keys_e2e import SKIP, Desktop, expect, start_xvfb  # noqa: E402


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
        app = launch(d, sys.argv[1], sys.argv[2], "finance")
        expect(d.read("B1"), "Flows", "the workbook is open")

        # The DCF tool on its defaults; the report goes on a sheet of its own.
        palette(d, "Financial Modeling Studio")
        palette(d, "DCF Valuation Builder")
        run_tool(d, "Write Report to Sheet", 2.5)
        palette(d, "Write Report to Sheet")
        palette(d, "Back to Sheet")
        wait_for(d, "A1", "DCF Valuation", "the DCF report is written on a sheet of its own")
        expect(d.read("A4"), "Enterprise value", "the report starts with the valuation's metrics")

        # The same run inserts the live model with its defined names.
        palette(d, "DCF Valuation Builder")
        palette(d, "Insert DCF Model (Live Formulas)")
        palette(d, "Back to Sheet")
        wait_for(d, "A1", "Discounted cash flow valuation", "the live DCF model is inserted")

        # A live loan schedule: 250,000 at 6.5 % over 120 months pays 2,838.70; the payment follows the
        # rate input, also to 0 %, where the annuity formula alone would divide by zero.
        palette(d, "Loan Amortization")
        run_tool(d, "Insert Schedule as Live Formulas", 2)
        palette(d, "Insert Schedule as Live Formulas")
        palette(d, "Back to Sheet")
        wait_for(d, "B10", "2,838.70", "the live schedule is inserted")
        d.go_to("B6")
        d.type("0")
        d.keys("Return")
        wait_for(d, "B10", "2,083.33", "at 0 % the payment is the principal over the payments")
        wait_for(d, "E138", "0.00", "and the schedule still ends at zero")
        d.keys("ctrl+z")
        wait_for(d, "B10", "2,838.70", "undo brings the rate and the payment back")
        d.keys("ctrl+z")
        wait_for(d, "A1", "Discounted cash flow valuation", "undo takes the schedule sheet back")

        # A cash-flow range picked on the data sheet stays that sheet's when another studio's report is
        # shown in between: the second analysis reads the flows, not the t-test report.
        palette(d, "Go to sheet finance")
        d.go_to("B1:B5")
        palette(d, "Cash-Flow Analysis")
        run_tool(d, "Write Report to Sheet", 2)
        palette(d, "Back to Sheet")
        d.go_to("E1:E8")
        palette(d, "Statistics Studio")
        palette(d, "t-Tests")
        run_tool(d, "Write Report to Sheet", 2)
        palette(d, "Write Report to Sheet")
        palette(d, "Back to Sheet")
        wait_for(d, "A1", "One-sample t-test", "the statistics studio's report is shown")
        palette(d, "Cash-Flow Analysis")
        run_tool(d, "Write Report to Sheet", 2)
        palette(d, "Write Report to Sheet")
        palette(d, "Back to Sheet")
        wait_for(d, "A2", "finance!B1:B5 \u2014 4 cash flows", "the cash flows are read on their own sheet again")
        return 0
    finally:
        stop(app, server, d)


if __name__ == "__main__":
    sys.exit(main())
