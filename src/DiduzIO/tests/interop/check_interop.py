#!/usr/bin/python3
"""Checks XLSX interchange with independent programs, both ways.

1. Regenerates the fixtures with openpyxl, LibreOffice and Gnumeric (make_fixtures.py) into a
   temporary folder, and checks that zelk-sheet reads them and recalculates every formula of the
   sheet "Calc" to the result the writing program stored.
2. Writes a recalculated copy with zelk-sheet and has LibreOffice, Gnumeric and openpyxl read it:
   their values of "Calc" (LibreOffice and Gnumeric after their own recalculation) must match ours.
With --update the regenerated fixtures replace the committed ones.
Usage: check_interop.py ZELK_SHEET FIXTURE_FOLDER [--update]
"""
import csv
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile

import openpyxl

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_fixtures import FORMULAS  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


def same(a, b):
    if isinstance(a, (int, float)) and not isinstance(a, bool) and isinstance(b, (int, float)) and not isinstance(b, bool):
        return math.isclose(a, b, rel_tol=1e-9, abs_tol=1e-12)
    return a == b


def number(text):
    try:
        return float(text)
    except ValueError:
        return text


def ours(zelk, path, recalc):
    args = [zelk, "eval", path, "Calc!B1:B" + str(len(FORMULAS)), "--json"] + (["--recalc"] if recalc else [])
    out = subprocess.run(args, check=False, capture_output=True, text=True)
    return [row[0] for row in json.loads(out.stdout)["values"]]


def compare(label, expected, actual):
    bad = [(i + 1, e, a) for i, (e, a) in enumerate(zip(expected, actual)) if not same(e, a)]
    if len(expected) != len(actual):
        bad.append(("count", len(expected), len(actual)))
    for row in bad:
        print(f"{label}: row {row[0]}: expected {row[1]!r}, got {row[2]!r}")
    return not bad


def peers_read(path, tmp):
    env = dict(os.environ, HOME=tmp)
    results = {}
    subprocess.run(["soffice", "--headless", "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,2",
                    "--outdir", tmp, path], check=True, env=env, stdout=subprocess.DEVNULL, timeout=300)
    stem = os.path.splitext(os.path.basename(path))[0]
    with open(os.path.join(tmp, stem + "-Calc.csv"), newline="") as f:
        results["LibreOffice"] = [number(r[1]) for r in csv.reader(f)]
    gn = os.path.join(tmp, "gnumeric.csv")
    subprocess.run(["ssconvert", "--recalc", "-S", path, gn], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(gn + ".1", newline="") as f:
        results["Gnumeric"] = [number(r[1]) for r in csv.reader(f)]
    wb = openpyxl.load_workbook(path, data_only=True)
    results["openpyxl"] = [wb["Calc"].cell(row=i, column=2).value for i in range(1, len(FORMULAS) + 1)]
    return results


def main():
    zelk, fixtures = sys.argv[1], sys.argv[2]
    ok = True
    with tempfile.TemporaryDirectory() as tmp:
        made = os.path.join(tmp, "made")
        subprocess.run([sys.executable, os.path.join(HERE, "make_fixtures.py"), made], check=True)
        for name in ("libreoffice.xlsx", "gnumeric.xlsx"):
            path = os.path.join(made, name)
            ok &= compare(name + " recalculated here", ours(zelk, path, False), ours(zelk, path, True))
        written = os.path.join(tmp, "written.xlsx")
        subprocess.run([zelk, "convert", os.path.join(made, "source.xlsx"), written, "--recalc"], check=True,
                       stdout=subprocess.DEVNULL)
        mine = ours(zelk, written, False)
        for peer, values in peers_read(written, tmp).items():
            if peer == "openpyxl":
                ok &= compare(peer + " reading our file", mine, values)
                continue
            # CSV text loses types: numbers compare as numbers, the rest as the text a peer shows.
            shown = [number("TRUE" if v is True else "FALSE" if v is False else v) if not isinstance(v, (int, float)) or
                     isinstance(v, bool) else v for v in mine]
            ok &= compare(peer + " reading our file", shown, values)
        if "--update" in sys.argv and ok:
            for name in ("source.xlsx", "libreoffice.xlsx", "gnumeric.xlsx"):
                shutil.copy(os.path.join(made, name), os.path.join(fixtures, name))
    print("interop: ok" if ok else "interop: FAILED")
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
