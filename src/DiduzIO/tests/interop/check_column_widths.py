#!/usr/bin/python3
"""Column widths survive a save: a file's widths written again by zelk-sheet read the same in openpyxl
and, where LibreOffice is installed and ZELK_INTEROP=1, LibreOffice shows our copy at the widths it
shows the original (compared in the inches of its OpenDocument conversion, within 2 %).
Usage: check_column_widths.py ZELK_SHEET FIXTURE.xlsx
Exits 77 (skipped) when openpyxl is missing."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

try:
    import openpyxl
    from openpyxl.utils import get_column_letter
except ImportError:
    sys.exit(77)


def widths(path):
    sheet = openpyxl.load_workbook(path).active
    return {c: sheet.column_dimensions[get_column_letter(c)].width for c in range(1, sheet.max_column + 1)}


def libreoffice_inches(path, tmp):
    """The column widths LibreOffice gives `path`, in the order of its columns."""
    home = os.path.join(tmp, "home")
    os.makedirs(home, exist_ok=True)
    out = os.path.join(tmp, "ods-" + os.path.basename(path))
    subprocess.run(["soffice", "--headless", "--convert-to", "ods", "--outdir", out, path], check=True,
                   env=dict(os.environ, HOME=home), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
    stem = os.path.splitext(os.path.basename(path))[0]
    with zipfile.ZipFile(os.path.join(out, stem + ".ods")) as z:
        content = z.read("content.xml").decode()
    styles = dict(re.findall(r'<style:style style:name="(co\d+)" style:family="table-column">'
                             r'<style:table-column-properties[^>]*style:column-width="([\d.]+)in"', content))
    columns = re.findall(r'<table:table-column table:style-name="(co\d+)"', content)
    return [float(styles[c]) for c in columns]


def main():
    zelk, fixture = sys.argv[1], sys.argv[2]
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        copy = os.path.join(tmp, "copy.xlsx")
        subprocess.run([zelk, "convert", fixture, copy], check=True, stdout=subprocess.DEVNULL)
        original, ours = widths(fixture), widths(copy)
        for column, width in original.items():
            # Widths are kept in points to 4 decimals: a ten-thousandth of a character is far below a pixel.
            if abs(ours.get(column, 0) - width) > 1e-4:
                failures.append(f"openpyxl: column {column}: {width} in the file, {ours.get(column)} in our copy")
        if os.environ.get("ZELK_INTEROP") == "1" and shutil.which("soffice"):
            theirs, again = libreoffice_inches(fixture, tmp), libreoffice_inches(copy, tmp)
            for column, (a, b) in enumerate(zip(theirs, again), start=1):
                # Within 2 % or a pixel (LibreOffice measures the padding of the default column its own way).
                if abs(a - b) > max(0.02 * a, 1 / 96):
                    failures.append(f"LibreOffice: column {column}: {a} in for the file, {b} in for our copy")
    for line in failures:
        print(line)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
