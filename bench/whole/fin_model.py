#!/usr/bin/python3
"""Writes a workbook shaped like a financial model as XLSX: a sheet of assumptions ("Inputs") and 20 unit
sheets ("Unit01".."Unit20"), each 2,000 monthly rows of 30 columns of short formulas that refer to the
previous row, the previous unit's sheet and the assumptions, with SUMIFS, INDEX/MATCH and NPV: 1,200,000
formulas. Formulas are written without cached results and the package's entries with a fixed date, so
that the same call gives the same bytes. bench/engine_fin_model.cpp builds the same cells in memory.

  bench/whole/fin_model.py FILE.xlsx

Inputs: row s (1..20) holds unit s's growth (B), cost ratio (C), tax rate (D), yearly discount rate (E),
opening cash (F) and opening debt (G); H1:I12 a price table by category; K1 the yearly inflation and K2
the first period. Editing a unit's discount rate (Inputs!E<s>) touches three columns of one sheet."""
import sys
import zipfile

from w1_workbook import column_name

UNITS, ROWS, COLUMNS = 20, 2_000, 30


def unit_name(s: int) -> str:
    return f"Unit{s:02d}"


def inputs_cells():
    """The assumptions as (row, column, number), 1-based."""
    for s in range(1, UNITS + 1):
        yield s, 2, 0.002 + s * 0.0001
        yield s, 3, 0.55 + s * 0.005
        yield s, 4, 0.25
        yield s, 5, 0.07 + s * 0.001
        yield s, 6, 1000.0 * s
        yield s, 7, 5000.0 + 100 * s
    for k in range(1, 13):
        yield k, 8, float(k)
        yield k, 9, 10.0 + k * 0.75
    yield 1, 11, 0.02
    yield 2, 11, 1.0


def unit_formulas(s: int, r: int):
    """The 30 formula texts (without "=") of row r (1-based) of unit sheet s."""
    prev = f"'{unit_name(s - 1)}'!" if s > 1 else None
    last = min(r + 11, ROWS)
    return [
        "Inputs!$K$2" if r == 1 else f"A{r - 1}+1",                                    # A period
        f"MOD(A{r}-1,12)+1",                                                            # B category
        f"100+MOD(A{r}*7,13)" if s == 1 else f"{prev}C{r}*(1+Inputs!$B${s})",          # C volume
        f"INDEX(Inputs!$I$1:$I$12,MATCH(B{r},Inputs!$H$1:$H$12,0))",                   # D price
        f"C{r}*D{r}",                                                                   # E revenue
        f"E{r}*Inputs!$C${s}",                                                          # F cost
        f"E{r}-F{r}",                                                                   # G gross
        f"G{r}*0.1" if r == 1 else f"H{r - 1}*(1+Inputs!$K$1/12)",                     # H opex
        f"G{r}-H{r}",                                                                   # I EBITDA
        f"ROUND(E{r}*0.05,2)",                                                          # J depreciation
        f"I{r}-J{r}",                                                                   # K EBIT
        f"MAX(0,K{r}*Inputs!$D${s})",                                                   # L tax
        f"K{r}-L{r}",                                                                   # M net
        f"M{r}" if r == 1 else f"N{r - 1}+M{r}",                                        # N net to date
        (f"Inputs!$F${s}+M1" if s == 1 else f"{prev}O{ROWS}+M1") if r == 1 else f"O{r - 1}+M{r}",  # O cash
        f"SUMIFS($E$1:$E${ROWS},$B$1:$B${ROWS},B{r})",                                  # P category revenue
        f"IF(P{r}=0,0,E{r}/P{r})",                                                      # Q share
        f'SUMIFS($E$1:$E${ROWS},$A$1:$A${ROWS},"<="&A{r})',                             # R revenue to date
        f"Inputs!$E${s}/12",                                                            # S monthly rate
        f"NPV(S{r},M{r}:M{last})",                                                      # T NPV of a year
        f"T{r}+O{r}",                                                                   # U value
        "0" if s == 1 else f"M{r}-{prev}M{r}",                                          # V against prev
        "0" if r == 1 else f"IF(E{r - 1}=0,0,E{r}/E{r - 1}-1)",                         # W growth
        f"IF(E{r}=0,0,M{r}/E{r})",                                                      # X margin
        f"E{r}" if r < 3 else f"AVERAGE(E{r - 2}:E{r})",                                # Y average of 3
        f"INDEX(Inputs!$I$1:$I$12,MATCH(MOD(A{r},12)+1,Inputs!$H$1:$H$12,0))*X{r}",   # Z weighted margin
        f"IF(M{r}<0,1,0)",                                                              # AA loss flag
        f"AA{r}" if r == 1 else f"AB{r - 1}+AA{r}",                                     # AB losses to date
        f"Inputs!$G${s}" if r == 1 else f"MAX(0,AC{r - 1}-M{r}*0.1)",                  # AC debt
        f"AC{r}*Inputs!$K$1/12",                                                        # AD interest
    ]


def escaped(text: str) -> str:
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")


HEAD = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>')
TAIL = "</sheetData></worksheet>"


def inputs_xml() -> str:
    rows = {}
    for r, c, v in inputs_cells():
        rows.setdefault(r, []).append(f'<c r="{column_name(c - 1)}{r}"><v>{v!r}</v></c>')
    return HEAD + "".join(f'<row r="{r}">{"".join(cells)}</row>' for r, cells in sorted(rows.items())) + TAIL


def unit_xml(s: int):
    """The unit sheet's part in pieces of 500 rows."""
    yield HEAD
    names = [column_name(i) for i in range(COLUMNS)]
    piece = []
    for r in range(1, ROWS + 1):
        cells = "".join(f'<c r="{names[i]}{r}"><f>{escaped(f)}</f></c>' for i, f in enumerate(unit_formulas(s, r)))
        piece.append(f'<row r="{r}">{cells}</row>')
        if len(piece) == 500:
            yield "".join(piece)
            piece.clear()
    yield "".join(piece) + TAIL


def package_parts(names):
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    sheet_type = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"
    overrides = "".join(f'<Override PartName="/xl/worksheets/sheet{i}.xml" ContentType="{sheet_type}"/>'
                        for i in range(1, len(names) + 1))
    sheets = "".join(f'<sheet name="{n}" sheetId="{i}" r:id="rId{i}"/>' for i, n in enumerate(names, start=1))
    links = "".join(f'<Relationship Id="rId{i}" Type="{rel}/worksheet" Target="worksheets/sheet{i}.xml"/>'
                    for i in range(1, len(names) + 1))
    xml = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
    return {
        "[Content_Types].xml": (
            xml + '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/>'
            '<Override PartName="/xl/workbook.xml" '
            'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
            f"{overrides}</Types>"),
        "_rels/.rels": (
            xml + '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            f'<Relationship Id="rId1" Type="{rel}/officeDocument" Target="xl/workbook.xml"/></Relationships>'),
        "xl/workbook.xml": (
            xml + '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
            f'xmlns:r="{rel}"><sheets>{sheets}</sheets></workbook>'),
        "xl/_rels/workbook.xml.rels": (
            xml + '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            f"{links}</Relationships>"),
    }


def write_xlsx(path: str) -> None:
    def entry(name):
        info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
        info.compress_type = zipfile.ZIP_DEFLATED
        return info

    names = ["Inputs"] + [unit_name(s) for s in range(1, UNITS + 1)]
    with zipfile.ZipFile(path, "w") as package:
        for name, text in package_parts(names).items():
            package.writestr(entry(name), text)
        package.writestr(entry("xl/worksheets/sheet1.xml"), inputs_xml())
        for s in range(1, UNITS + 1):
            with package.open(entry(f"xl/worksheets/sheet{s + 1}.xml"), "w") as sheet:
                for piece in unit_xml(s):
                    sheet.write(piece.encode())


if __name__ == "__main__":
    if len(sys.argv) != 2:
        raise SystemExit("usage: fin_model.py FILE.xlsx")
    write_xlsx(sys.argv[1])
