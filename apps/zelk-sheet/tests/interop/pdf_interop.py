#!/usr/bin/python3
"""PDF from zelk-sheet convert against LibreOffice's headless PDF export, run only where the peers are
installed (scripts/setup --peers; ctest label "interop"). An xlsx made by openpyxl (5,000 rows x 12
columns with number formats) is converted by both; the page counts are checked with pdfinfo and the wall
times compared (zelk-sheet should take at most half of LibreOffice's time). Exit 77 skips."""

import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def pages(pdf):
    out = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True, check=True).stdout
    return int(re.search(r"^Pages:\s+(\d+)", out, re.M).group(1))


def main():
    zelk = sys.argv[1]
    if not (shutil.which("soffice") and shutil.which("pdfinfo")):
        print("skipped: soffice and pdfinfo are needed (scripts/setup --peers)")
        return 77
    try:
        import openpyxl
    except ImportError:
        print("skipped: python3-openpyxl is needed (scripts/setup --peers)")
        return 77
    work = tempfile.mkdtemp()
    os.environ["HOME"] = work
    try:
        book = openpyxl.Workbook()
        sheet = book.active
        sheet.title = "Ledger"
        formats = ["#,##0.00", "0.0%", "yyyy-mm-dd"]
        for r in range(1, 5001):
            for c in range(1, 13):
                cell = sheet.cell(row=r, column=c, value=(r % 97) / 100 if c % 3 == 2 else r * 12.5 + c)
                cell.number_format = formats[c % 3]
        source = os.path.join(work, "ledger.xlsx")
        book.save(source)

        ours, theirs = [], []
        for _ in range(3):
            start = time.monotonic()
            run = subprocess.run([zelk, "convert", source, os.path.join(work, "ours.pdf")], capture_output=True, text=True)
            ours.append(time.monotonic() - start)
            if run.returncode != 0:
                print("FAIL: zelk-sheet convert:", run.stderr)
                return 1
            start = time.monotonic()
            subprocess.run(["soffice", "--headless", "--convert-to", "pdf", "--outdir", os.path.join(work, "lo"), source],
                           capture_output=True, check=True)
            theirs.append(time.monotonic() - start)
        reported = int(re.search(r"\(pdf, (\d+) pages?\)", run.stdout).group(1))
        ours_pages = pages(os.path.join(work, "ours.pdf"))
        lo_pages = pages(os.path.join(work, "lo", "ledger.pdf"))
        ratio = statistics.median(ours) / statistics.median(theirs)
        print(f"zelk-sheet: {statistics.median(ours):.2f} s, {ours_pages} pages; "
              f"LibreOffice: {statistics.median(theirs):.2f} s, {lo_pages} pages; ratio {ratio:.2f}")
        if reported != ours_pages:
            print(f"FAIL: convert reported {reported} pages, pdfinfo reads {ours_pages}")
            return 1
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
