#!/usr/bin/python3
"""Writes the W1 workbook as one CSV sheet: A numbers, B =A*2+1, C a running chain, D VLOOKUP into a
10,000-row table (H:I), E IF, F SUMIF over 1,000 criteria rows (K:L); 100,000 rows, 500,000 formulas.
With --plain only the chain and IF columns are formulas (D and F are left out). With --compare the SUMIF
compares instead: =SUMIF($K$1:$K$1000,">"&MOD(A1,97),$L$1:$L$1000). With --xlsx the same
cells are written as an XLSX workbook of one sheet: formulas without cached results, numbers as numbers,
the package's entries with a fixed date, so that the same call gives the same bytes."""
import sys
import zipfile

ROWS, TABLE, CRITERIA = 100_000, 10_000, 1_000


def write(path: str, plain: bool, compare: bool = False) -> None:
    with open(path, "w", newline="") as out:
        rows(out, plain, compare)


def cells(plain: bool, compare: bool = False):
    """Each row's cells, as written in the CSV: "" for an empty cell, "=..." for a formula."""
    for r in range(1, ROWS + 1):
        a = (r - 1) % TABLE
        row = [str(a), f"=A{r}*2+1", "=B1" if r == 1 else f"=C{r - 1}+B{r}"]
        row.append("" if plain else f"=VLOOKUP(A{r},$H$1:$I${TABLE},2,FALSE)")
        row.append(f"=IF(B{r}>100000,B{r},-B{r})")
        criterion = f'">"&MOD(A{r},97)' if compare else f"MOD(A{r},97)"
        row.append("" if plain else f"=SUMIF($K$1:$K${CRITERIA},{criterion},$L$1:$L${CRITERIA})")
        row.append("")
        if r <= TABLE:
            row += [str(r - 1), repr((r - 1) * 0.5)]
        else:
            row += ["", ""]
        row.append("")
        if r <= CRITERIA:
            row += [str((r - 1) % 97), str(r - 1)]
        yield row


def rows(out, plain: bool, compare: bool = False) -> None:
    for row in cells(plain, compare):
        out.write(",".join(quoted(c) for c in row).rstrip(",") + "\n")


def quoted(c: str) -> str:
    """A CSV field: quoted (inner quotes doubled) when it holds a comma or a quote."""
    return '"' + c.replace('"', '""') + '"' if "," in c or '"' in c else c


PACKAGE = {
    "[Content_Types].xml": (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        '<Override PartName="/xl/workbook.xml" '
        'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
        '<Override PartName="/xl/worksheets/sheet1.xml" '
        'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
        "</Types>"),
    "_rels/.rels": (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" '
        'Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" '
        'Target="xl/workbook.xml"/></Relationships>'),
    "xl/workbook.xml": (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
        'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
        '<sheets><sheet name="W1" sheetId="1" r:id="rId1"/></sheets></workbook>'),
    "xl/_rels/workbook.xml.rels": (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" '
        'Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" '
        'Target="worksheets/sheet1.xml"/></Relationships>'),
}


def column_name(index: int) -> str:
    name = ""
    index += 1
    while index:
        index, rest = divmod(index - 1, 26)
        name = chr(ord("A") + rest) + name
    return name


def sheet_xml(plain: bool):
    """The worksheet part in pieces of a few thousand rows."""
    yield ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
           '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>')
    names = [column_name(i) for i in range(12)]
    piece = []
    for r, row in enumerate(cells(plain), start=1):
        out = [f'<row r="{r}">']
        for i, c in enumerate(row):
            if not c:
                continue
            if c.startswith("="):
                out.append(f'<c r="{names[i]}{r}"><f>{c[1:].replace(">", "&gt;")}</f></c>')
            else:
                out.append(f'<c r="{names[i]}{r}"><v>{c}</v></c>')
        out.append("</row>")
        piece.append("".join(out))
        if len(piece) == 5000:
            yield "".join(piece)
            piece.clear()
    yield "".join(piece) + "</sheetData></worksheet>"


def write_xlsx(path: str, plain: bool) -> None:
    def entry(name):
        info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
        info.compress_type = zipfile.ZIP_DEFLATED
        return info

    with zipfile.ZipFile(path, "w") as package:
        for name, text in PACKAGE.items():
            package.writestr(entry(name), text)
        with package.open(entry("xl/worksheets/sheet1.xml"), "w") as sheet:
            for piece in sheet_xml(plain):
                sheet.write(piece.encode())


if __name__ == "__main__":
    names = [a for a in sys.argv[1:] if not a.startswith("--")]
    plain = "--plain" in sys.argv
    if "--xlsx" in sys.argv:
        if not names:
            raise SystemExit("usage: w1_workbook.py --xlsx [--plain] FILE")
        write_xlsx(names[0], plain)
    elif names:
        write(names[0], plain, "--compare" in sys.argv)
    else:
        rows(sys.stdout, plain, "--compare" in sys.argv)
