#!/usr/bin/python3
"""Cells formatted through their column keep their format in the files written, read back by openpyxl and
(with ZELK_INTEROP=1) LibreOffice.

lo-column-styles.ods is a sheet LibreOffice saved with every column formatted as a whole (a red two-section
currency, 0.00 %, 0.000, bold, four date formats, unlocked input cells and hidden formulas on a protected
sheet): its cells carry no style of their own. zelk-sheet converts it to XLSX and to ODS.
1. openpyxl reads the XLSX copy: each cell has its column's number format, font and protection (an XLSX
   cell without `s` is General, locked and shows its formula).
2. LibreOffice (with ZELK_INTEROP=1) shows the cells of both copies as it shows those of the original (the
   texts of its CSV export, which writes cells as shown).
Usage: check_column_styles.py ZELK_SHEET FIXTURE. Exits 77 (skipped) when openpyxl is missing.
"""
import csv
import os
import shutil
import subprocess
import sys
import tempfile

try:
    import openpyxl
except ImportError:
    sys.exit(77)

# (cell, its number format as openpyxl reads it (None: General), bold, locked, formula hidden). The dates
# keep their column's format, not this program's yyyy-mm-dd.
CELLS = [
    ("A1", "$#,##0.00;[Red]-$#,##0.00", False, True, False),
    ("A2", "$#,##0.00;[Red]-$#,##0.00", False, True, False),
    ("B1", "0.00%", False, True, False),
    ("C1", "0.000", False, True, False),
    ("D1", None, True, True, False),
    ("E1", "dd.mm.yyyy", False, True, False),
    ("F1", "mm/dd/yy", False, True, False),
    ("G1", "yyyy-mm-dd hh:mm:ss", False, True, False),
    ("H1", "d mmm yyyy", False, True, False),
    ("I1", None, False, False, False),
    ("J1", None, False, True, True),
]


def soffice_csv(path, tmp):
    home = os.path.join(tmp, "home")
    os.makedirs(home, exist_ok=True)
    out = os.path.join(tmp, "csv-" + os.path.basename(path))
    # UTF-8, and "save cell contents as shown" (the ninth token).
    subprocess.run(["soffice", "--headless", "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true",
                    "--outdir", out, path], check=True, env=dict(os.environ, HOME=home),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
    with open(os.path.join(out, os.path.splitext(os.path.basename(path))[0] + ".csv"), newline="", encoding="utf-8") as f:
        return list(csv.reader(f))


def main():
    zelk, fixture = sys.argv[1], sys.argv[2]
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        xlsx = os.path.join(tmp, "copy.xlsx")
        ods = os.path.join(tmp, "copy.ods")
        subprocess.run([zelk, "convert", fixture, xlsx], check=True, stdout=subprocess.DEVNULL)
        subprocess.run([zelk, "convert", fixture, ods], check=True, stdout=subprocess.DEVNULL)

        ws = openpyxl.load_workbook(xlsx).active
        if not ws.protection.sheet:
            failures.append("openpyxl: the sheet is not protected")
        for ref, code, bold, locked, hidden in CELLS:
            c = ws[ref]
            if c.number_format.lower() != (code or "General").lower():
                failures.append(f"openpyxl: {ref} has the format {c.number_format!r}, {code or 'General'!r} wanted")
            if bool(c.font.b) != bold:
                failures.append(f"openpyxl: {ref} bold {bool(c.font.b)}, {bold} wanted")
            if c.protection.locked != locked or c.protection.hidden != hidden:
                failures.append(f"openpyxl: {ref} locked {c.protection.locked} hidden {c.protection.hidden}, "
                                f"{locked} and {hidden} wanted")
        if not ws["E1"].is_date or not ws["G1"].is_date:
            failures.append("openpyxl: the dates do not read as dates")

        if os.environ.get("ZELK_INTEROP") == "1" and shutil.which("soffice"):
            theirs = soffice_csv(fixture, tmp)
            for copy in (xlsx, ods):
                ours = soffice_csv(copy, tmp)
                if ours != theirs:
                    failures.append(f"LibreOffice: {os.path.basename(copy)} shows {ours}, the original {theirs}")
    for line in failures:
        print(line)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
