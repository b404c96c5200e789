#!/usr/bin/python3
"""Sheet protection and number formats survive the native document, read back by openpyxl and LibreOffice.

A workbook written by openpyxl (a sheet protected with a password that allows formatting, inserting rows
and sorting, a workbook structure protected with a password; cells in Excel's date and time formats with a
text section, and formats built on General) is converted by zelk-sheet to .zelksheet, and from there to
XLSX and ODS.
1. openpyxl reads the XLSX copy: the sheet's protection with its password's hash, the workbook's protection
   with its own, and every number format are those of the original.
2. LibreOffice (with ZELK_INTEROP=1) saves the XLSX copy again: openpyxl finds the same protection in its
   file; and LibreOffice shows the cells of the ODS copy as it shows those of the original (the texts of
   its CSV export, which writes cells as shown).
Usage: check_native_round_trip.py ZELK_SHEET. Exits 77 (skipped) when openpyxl is missing.
"""
import csv
import os
import shutil
import subprocess
import sys
import tempfile

try:
    import openpyxl
    from openpyxl.workbook.protection import WorkbookProtection
except ImportError:
    sys.exit(77)

PERMISSIONS = ["objects", "scenarios", "formatCells", "formatColumns", "formatRows", "insertColumns",
               "insertRows", "insertHyperlinks", "deleteColumns", "deleteRows", "selectLockedCells", "sort",
               "autoFilter", "pivotTables", "selectUnlockedCells"]
# Excel's date and time formats with a section for texts, and formats built on General.
CODES = ["m/d/yy;@", "[$-409]d-mmm-yy;@", "[$-409]mmmm d, yyyy;@", "[$-409]h:mm:ss AM/PM;@", "yyyy-mm-dd;@", "0.00;@",
         "[Red]General", '[>=100]"big";General', "General;[Red]-General"]
VALUES = [45292.75, -3.5, 150, "text"]


def original(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    for row, code in enumerate(CODES, start=1):
        for col, value in enumerate(VALUES, start=1):
            ws.cell(row, col, value).number_format = code
    p = ws.protection
    p.sheet = True
    p.formatCells = False
    p.formatColumns = False
    p.insertRows = False
    p.sort = False
    p.objects = True
    p.password = "sheet secret"
    wb.security = WorkbookProtection(workbookPassword="book secret", lockStructure=True)
    wb.save(path)


def protection(path):
    p = openpyxl.load_workbook(path).active.protection
    found = {name: bool(getattr(p, name)) for name in ["sheet"] + PERMISSIONS}
    # The 16-bit hash in hexadecimal digits, whose letter case producers differ in.
    found["password"] = (p.password or "").upper()
    return found


def book_protection(path):
    s = openpyxl.load_workbook(path).security
    return (bool(s.lockStructure), s.workbookPassword) if s else None


def formats(path):
    ws = openpyxl.load_workbook(path).active
    return [ws.cell(row, 1).number_format for row in range(1, len(CODES) + 1)]


def soffice(path, target, tmp):
    home = os.path.join(tmp, "home")
    os.makedirs(home, exist_ok=True)
    out = os.path.join(tmp, target + "-" + os.path.basename(path))
    subprocess.run(["soffice", "--headless", "--convert-to", target, "--outdir", out, path], check=True,
                   env=dict(os.environ, HOME=home), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
    stem = os.path.splitext(os.path.basename(path))[0]
    return os.path.join(out, stem + "." + target.split(":")[0])


def shown(path):
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.reader(f))


def main():
    zelk = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        first = os.path.join(tmp, "original.xlsx")
        native = os.path.join(tmp, "book.zelksheet")
        copy = os.path.join(tmp, "copy.xlsx")
        ods = os.path.join(tmp, "copy.ods")
        original(first)
        subprocess.run([zelk, "convert", first, native], check=True, stdout=subprocess.DEVNULL)
        subprocess.run([zelk, "convert", native, copy], check=True, stdout=subprocess.DEVNULL)
        done = subprocess.run([zelk, "convert", native, ods], check=True, capture_output=True, text=True)
        if "Number formats" in done.stdout + done.stderr:
            failures.append("ODS: a number format is reported lost: " + done.stdout + done.stderr)

        want = protection(first)
        if protection(copy) != want:
            failures.append(f"openpyxl: protection {protection(copy)} in our copy, {want} in the original")
        if not want["password"]:
            failures.append("openpyxl: the original has no sheet password")
        if book_protection(copy) != book_protection(first) or not book_protection(first)[1]:
            failures.append(f"openpyxl: workbook protection {book_protection(copy)} in our copy, "
                            f"{book_protection(first)} in the original")
        if formats(copy) != CODES:
            failures.append(f"openpyxl: number formats {formats(copy)} in our copy, {CODES} in the original")

        if os.environ.get("ZELK_INTEROP") == "1" and shutil.which("soffice"):
            again = soffice(copy, "xlsx", tmp)
            if protection(again) != want:
                failures.append(f"LibreOffice: protection {protection(again)} of our copy, {want} in the original")
            # UTF-8, and "save cell contents as shown" (the ninth token).
            as_shown = "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true"
            theirs, ours = shown(soffice(first, as_shown, tmp)), shown(soffice(ods, as_shown, tmp))
            for row, (a, b) in enumerate(zip(theirs, ours)):
                if a != b:
                    failures.append(f"LibreOffice: {CODES[row]} shows {b} in our ODS copy, {a} in the original")
            if len(theirs) != len(ours):
                failures.append(f"LibreOffice: {len(ours)} rows in our ODS copy, {len(theirs)} in the original")
    for line in failures:
        print(line)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
