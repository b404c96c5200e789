#!/usr/bin/python3
"""Files of the shapes other programs write, read here and written again, recalculated by LibreOffice.

1. Small packages built here as other producers write them (a workbook part with an extension element of the
   1904 date system, plain formulas over a whole row or a range where one value is taken, a one-cell legacy
   array formula, SHEET and SHEETS, an OpenDocument file with each legacy statistical name) are converted by
   zelk-sheet to XLSX and ODS with a recalculation; LibreOffice recalculates both copies and must show the
   values computed here (and, for the OpenDocument fixture, the values it computes for the original).
2. Every name of the future-function list is written here and recalculated by LibreOffice: where LibreOffice
   knows a function in one of its two file forms (with or without the "_xlfn." prefix), it must know it in the
   form written here.
3. A hyperlink whose relationship spells its mode "external" in lower case, as some producers do, is converted
   by zelk-sheet to XLSX; LibreOffice must read the written file's link as the web address it was.
4. An XLSX table used by its name in formulas is converted by zelk-sheet to ODS; LibreOffice must recalculate
   the formulas to the values they had.
Run only with ZELK_INTEROP=1 (ctest label "interop"). Usage: check_foreign_shapes.py ZELK_SHEET
"""
import csv
import io
import json
import math
import os
import re
import subprocess
import sys
import tempfile
import zipfile

CT = ('<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
      '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
      '<Default Extension="xml" ContentType="application/xml"/>'
      '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
      '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
      '</Types>')
ROOT_RELS = ('<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
             '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>'
             '</Relationships>')
WB_RELS = ('<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
           '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>'
           '</Relationships>')
MAIN = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
# Excel's own workbook part: the 1904 system in the main element, its chart tracking in an extension.
WORKBOOK = ('<?xml version="1.0" encoding="UTF-8"?><workbook ' + MAIN + ' xmlns:x15="http://schemas.microsoft.com/office/spreadsheetml/2010/11/main">'
            '<workbookPr date1904="1" codeName="ThisWorkbook"/><sheets><sheet name="Calc" sheetId="1" r:id="rId1"/></sheets>'
            '<extLst><ext uri="{140A7094-0E35-4892-8432-C4D2E57EDEB5}"><x15:workbookPr chartTrackingRefBase="1"/></ext></extLst></workbook>')

# (cell, formula, attributes of <f>) of the XLSX fixture; J2:K7 and row 10 hold numbers.
FORMULAS = [
    ("A1", "YEAR(G1)", ""),                     # 1904 in the workbook's date system
    ("B2", "ROUND(J2:J7,2)", ""),               # a range where one value is taken: J2
    ("B3", "ROUND(J2:J7,1)*2", ""),             # J3
    ("B4", "CEILING(A4,$10:$10)", ""),          # B10
    ("A12", "$10:$10", ""),                     # A10
    ("C1", "SUM(J2:J7*K2:K7)", ' t="array" ref="C1:C1"'),  # a legacy array formula of one cell
    ("D1", "_xlfn.SHEET()", ""),
    ("D2", "_xlfn.SHEETS()", ""),
    ("E1", "NETWORKDAYS.INTL(100,140,11)", ""),
    ("E2", "DAY(WORKDAY.INTL(100,10,1))", ""),
    ("E3", "ISO.CEILING(4.3,2)", ""),
]
NUMBERS = {"G1": 100, "A4": 7.3, "A10": 3, "B10": 0.5}
for i, (j, k) in enumerate([(1.234, 2), (2.345, 3), (3.456, 4), (4.567, 5), (5.678, 6), (6.789, 7)]):
    NUMBERS["J%d" % (i + 2)] = j
    NUMBERS["K%d" % (i + 2)] = k
CHECKED = [c for c, _, _ in FORMULAS]
# OpenDocument has no 1904 system here: the writer moves date values, not numbers that formulas take as dates.
DATE_SYSTEM_CELLS = {"A1", "E1", "E2"}

# The OpenDocument fixture: each legacy statistical name, and OpenFormula's own left-tailed functions.
ODS_FORMULAS = ["LEGACY.CHIDIST(3;2)", "LEGACY.CHIINV(0.5;2)", "LEGACY.CHITEST([.D1:.D2];[.E1:.E2])",
                "LEGACY.FDIST(2;5;10)", "LEGACY.FINV(0.1;5;10)", "LEGACY.NORMSDIST(1)", "LEGACY.NORMSINV(0.9)",
                "LEGACY.TDIST(1;5;2)", "CHISQDIST(3;2)", "CHISQDIST(3;2;0)", "CHISQINV(0.5;2)", "FDIST(2;5;10)",
                "FDIST(2;5;10;0)", "FINV(0.5;5;10)"]


def col_row(ref):
    m = re.match(r"([A-Z]+)(\d+)$", ref)
    col = 0
    for ch in m.group(1):
        col = col * 26 + ord(ch) - 64
    return col, int(m.group(2))


def write_xlsx(path, workbook, sheet, sheet_rels=None):
    """A one-sheet package of these parts."""
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("[Content_Types].xml", CT)
        z.writestr("_rels/.rels", ROOT_RELS)
        z.writestr("xl/workbook.xml", workbook)
        z.writestr("xl/_rels/workbook.xml.rels", WB_RELS)
        z.writestr("xl/worksheets/sheet1.xml", sheet)
        if sheet_rels is not None:
            z.writestr("xl/worksheets/_rels/sheet1.xml.rels", sheet_rels)


def xlsx_fixture(path):
    rows = {}
    for ref, value in NUMBERS.items():
        rows.setdefault(col_row(ref)[1], []).append((col_row(ref)[0], '<c r="%s"><v>%r</v></c>' % (ref, value)))
    for ref, formula, attrs in FORMULAS:
        rows.setdefault(col_row(ref)[1], []).append((col_row(ref)[0], '<c r="%s"><f%s>%s</f></c>' % (ref, attrs, formula)))
    data = "".join('<row r="%d">%s</row>' % (r, "".join(c for _, c in sorted(cells))) for r, cells in sorted(rows.items()))
    sheet = ('<?xml version="1.0" encoding="UTF-8"?><worksheet ' + MAIN + '><sheetData>' + data + '</sheetData>'
             '<sheetProtection selectLockedCells="1"/></worksheet>')
    write_xlsx(path, WORKBOOK, sheet)


def ods_fixture(path):
    ns = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
          'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
          'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
          'xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2"')
    observed = [(10, 20), (15, 12)]
    rows = ""
    for i, f in enumerate(ODS_FORMULAS):
        extra = ""
        if i < len(observed):
            extra = ''.join('<table:table-cell office:value-type="float" office:value="%d"/>' % v for v in observed[i])
        rows += ('<table:table-row><table:table-cell table:formula="of:=%s" office:value-type="float" office:value="0"/>'
                 '<table:table-cell/><table:table-cell/>%s</table:table-row>' % (f, extra))
    content = ('<?xml version="1.0" encoding="UTF-8"?><office:document-content ' + ns + ' office:version="1.2">'
               '<office:body><office:spreadsheet><table:table table:name="Calc">' + rows +
               '</table:table></office:spreadsheet></office:body></office:document-content>')
    manifest = ('<?xml version="1.0" encoding="UTF-8"?><manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">'
                '<manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.spreadsheet"/>'
                '<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/></manifest:manifest>')
    with zipfile.ZipFile(path, "w") as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/vnd.oasis.opendocument.spreadsheet")
        z.writestr("content.xml", content)
        z.writestr("META-INF/manifest.xml", manifest)


def profile(home):
    """A LibreOffice profile that recalculates every file it loads (OOXML and ODF alike)."""
    user = os.path.join(home, ".config", "libreoffice", "4", "user")
    os.makedirs(user, exist_ok=True)
    item = ('<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="%s" oor:op="fuse">'
            '<value>0</value></prop></item>')
    with open(os.path.join(user, "registrymodifications.xcu"), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?><oor:items xmlns:oor="http://openoffice.org/2001/registry" '
                'xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">' +
                item % "OOXMLRecalcMode" + item % "ODFRecalcMode" + '</oor:items>')


def libreoffice(path, tmp):
    """The first sheet as LibreOffice shows it after recalculating, by A1 reference."""
    out = os.path.join(tmp, "lo")
    os.makedirs(out, exist_ok=True)
    subprocess.run(["soffice", "--headless", "--convert-to",
                    "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false",
                    "--outdir", out, path], check=True, env=dict(os.environ, HOME=tmp),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
    stem = os.path.splitext(os.path.basename(path))[0]
    with open(os.path.join(out, stem + ".csv"), newline="") as f:
        grid = list(csv.reader(f))
    os.remove(os.path.join(out, stem + ".csv"))

    def at(ref):
        c, r = col_row(ref)
        return grid[r - 1][c - 1] if r <= len(grid) and c <= len(grid[r - 1]) else ""
    return at


def ours(zelk, path, refs):
    values = {}
    for ref in refs:
        out = subprocess.run([zelk, "eval", path, ref, "--json"], capture_output=True, text=True)
        values[ref] = json.loads(out.stdout)["value"] if out.stdout.strip() else None
    return values


def same(mine, shown):
    if isinstance(mine, (int, float)) and not isinstance(mine, bool):
        try:
            return math.isclose(mine, float(shown), rel_tol=1e-9, abs_tol=1e-12)
        except ValueError:
            return False
    return str(mine) == shown


def check_fixtures(zelk, tmp):
    ok = True
    cases = [("foreign.xlsx", xlsx_fixture, CHECKED), ("legacy.ods", ods_fixture,
                                                       ["A%d" % (i + 1) for i in range(len(ODS_FORMULAS))])]
    for name, make, refs in cases:
        source = os.path.join(tmp, name)
        make(source)
        if name.endswith(".ods"):  # LibreOffice's own values of the original are the reference
            theirs = libreoffice(source, tmp)
            expected = {ref: theirs(ref) for ref in refs}
        for target in ("ours.xlsx", "ours.ods"):
            written = os.path.join(tmp, os.path.splitext(name)[0] + "-" + target)
            subprocess.run([zelk, "convert", source, written, "--recalc"], check=True, stdout=subprocess.DEVNULL)
            mine = ours(zelk, written, refs)
            shown = libreoffice(written, tmp)
            for ref in refs:
                if target.endswith(".ods") and name.endswith(".xlsx") and ref in DATE_SYSTEM_CELLS:
                    continue
                if not same(mine[ref], shown(ref)):
                    print("%s: %s: here %r, LibreOffice %r" % (os.path.basename(written), ref, mine[ref], shown(ref)))
                    ok = False
                if name.endswith(".ods") and not same(mine[ref], expected[ref]):
                    print("%s: %s: here %r, LibreOffice's own %r" % (name, ref, mine[ref], expected[ref]))
                    ok = False
    return ok


def future_names(zelk):
    """The future-function list, from the writer itself: a CSV of one call each, written as XLSX."""
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "XLSX", "FormulaCompat.cpp")
    with open(source) as f:
        text = f.read()
    body = text[text.index("futureFunctions() {"):text.index("worksheetPrefixed() {")]
    return re.findall(r'"([A-Z][A-Z0-9.]*)"', body) + ["FILTER", "SORT"]


def check_prefixes(zelk, tmp):
    names = future_names(zelk)
    sheet = os.path.join(tmp, "names.csv")
    with open(sheet, "w") as f:
        for n in names:
            f.write('%s,"=%s(1,1)"\n' % (n, n))
    ours_xlsx = os.path.join(tmp, "names.xlsx")
    subprocess.run([zelk, "convert", sheet, ours_xlsx], check=True, stdout=subprocess.DEVNULL)
    # The other form of every name: the prefix taken off where it was written, added where it was not.
    with zipfile.ZipFile(ours_xlsx) as z:
        parts = {i: z.read(i) for i in z.namelist()}
    xml = parts["xl/worksheets/sheet1.xml"].decode()

    def flip(m):
        name = m.group(2)
        return "<f>" + (name if m.group(1) else "_xlfn." + name) + "("
    other_xml = re.sub(r"<f>(_xlfn\.(?:_xlws\.)?)?([A-Z][A-Z0-9.]*)\(", flip, xml)
    other = os.path.join(tmp, "names-other.xlsx")
    with zipfile.ZipFile(other, "w") as z:
        for name, data in parts.items():
            z.writestr(name, other_xml if name == "xl/worksheets/sheet1.xml" else data)
    mine, theirs = libreoffice(ours_xlsx, tmp), libreoffice(other, tmp)
    ok = True
    for i, n in enumerate(names):
        ref = "B%d" % (i + 1)
        if mine(ref) == "#NAME?" and theirs(ref) != "#NAME?":
            print("%s: LibreOffice knows it only in the other form (%r there)" % (n, theirs(ref)))
            ok = False
    return ok


def check_lower_case_link(zelk, tmp):
    url = "https://example.com/page?q=1"
    sheet = ('<?xml version="1.0" encoding="UTF-8"?><worksheet ' + MAIN + '><sheetData><row r="1"><c r="A1" t="inlineStr">'
             '<is><t>Example site</t></is></c></row></sheetData><hyperlinks><hyperlink ref="A1" r:id="rId1"/></hyperlinks></worksheet>')
    sheet_rels = ('<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                  '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink" '
                  'Target="' + url.replace("&", "&amp;") + '" TargetMode="external"/></Relationships>')
    workbook = ('<?xml version="1.0" encoding="UTF-8"?><workbook ' + MAIN + '><sheets><sheet name="Links" sheetId="1" r:id="rId1"/>'
                '</sheets></workbook>')
    source = os.path.join(tmp, "link.xlsx")
    write_xlsx(source, workbook, sheet, sheet_rels)
    written = os.path.join(tmp, "link-ours.xlsx")
    subprocess.run([zelk, "convert", source, written], check=True, stdout=subprocess.DEVNULL)
    out = os.path.join(tmp, "lo")
    os.makedirs(out, exist_ok=True)
    subprocess.run(["soffice", "--headless", "--convert-to", "html", "--outdir", out, written], check=True,
                   env=dict(os.environ, HOME=tmp), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
    with open(os.path.join(out, "link-ours.html"), encoding="utf-8", errors="replace") as f:
        links = re.findall(r'<a href="([^"]*)"', f.read())
    if [l.replace("&amp;", "&") for l in links] != [url]:
        print("link-ours.xlsx: LibreOffice reads the links %r, not %r" % (links, url))
        return False
    return True


def check_table_names(zelk, tmp):
    """An .xlsx table Prices used by name, converted to .ods here: LibreOffice recalculates the formulas to the
    values they had (the name is kept as a named range of the table's data rows)."""
    cells = [("A1", "s", "Item"), ("B1", "s", "Price"), ("A2", "s", "a"), ("B2", "n", 20), ("A3", "s", "b"),
             ("B3", "n", 30), ("A4", "s", "c"), ("B4", "n", 49)]
    formulas = {"D1": ("SUM(Prices)", "99"), "D2": ("ROWS(Prices)", "3"), "D3": ("INDEX(Prices,2,2)", "30")}
    rows = {}
    for ref, kind, value in cells:
        xml = ('<c r="%s" t="inlineStr"><is><t>%s</t></is></c>' % (ref, value) if kind == "s"
               else '<c r="%s"><v>%r</v></c>' % (ref, value))
        rows.setdefault(col_row(ref)[1], []).append((col_row(ref)[0], xml))
    for ref, (formula, value) in formulas.items():
        rows.setdefault(col_row(ref)[1], []).append((col_row(ref)[0], '<c r="%s"><f>%s</f><v>%s</v></c>' % (ref, formula, value)))
    data = "".join('<row r="%d">%s</row>' % (r, "".join(c for _, c in sorted(cs))) for r, cs in sorted(rows.items()))
    sheet = ('<?xml version="1.0" encoding="UTF-8"?><worksheet ' + MAIN + '><sheetData>' + data + '</sheetData>'
             '<tableParts count="1"><tablePart r:id="rId1"/></tableParts></worksheet>')
    sheet_rels = ('<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                  '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/table" '
                  'Target="../tables/table1.xml"/></Relationships>')
    table = ('<?xml version="1.0" encoding="UTF-8"?><table xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
             'id="1" name="Prices" displayName="Prices" ref="A1:B4"><autoFilter ref="A1:B4"/><tableColumns count="2">'
             '<tableColumn id="1" name="Item"/><tableColumn id="2" name="Price"/></tableColumns></table>')
    workbook = ('<?xml version="1.0" encoding="UTF-8"?><workbook ' + MAIN + '><sheets><sheet name="Data" sheetId="1" r:id="rId1"/>'
                '</sheets></workbook>')
    source = os.path.join(tmp, "prices.xlsx")
    write_xlsx(source, workbook, sheet, sheet_rels)
    with zipfile.ZipFile(source, "a") as z:
        z.writestr("xl/tables/table1.xml", table)
    written = os.path.join(tmp, "prices-ours.ods")
    subprocess.run([zelk, "convert", source, written], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    shown = libreoffice(written, tmp)
    ok = True
    for ref, (formula, value) in formulas.items():
        if shown(ref) != value:
            print("prices-ours.ods %s (=%s): LibreOffice shows %r, not %s" % (ref, formula, shown(ref), value))
            ok = False
    return ok


def main():
    if os.environ.get("ZELK_INTEROP") != "1":
        print("skipped: set ZELK_INTEROP=1 to run the interoperability checks")
        sys.exit(77)
    zelk = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        profile(tmp)
        ok = check_fixtures(zelk, tmp)
        ok &= check_prefixes(zelk, tmp)
        ok &= check_lower_case_link(zelk, tmp)
        ok &= check_table_names(zelk, tmp)
    print("foreign shapes: ok" if ok else "foreign shapes: FAILED")
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
