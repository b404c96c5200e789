#!/usr/bin/python3
"""Builds the XLSX fixtures that independent programs wrote.

openpyxl writes source.xlsx (values, formulas without cached results, styles, number formats, names,
merges, a note, validations, conditional formats, frozen panes, column widths); LibreOffice and
Gnumeric open it, recalculate and save it again as libreoffice.xlsx and gnumeric.xlsx, so those carry
their own cached results of every formula. Usage: make_fixtures.py OUTPUT_FOLDER
"""
import datetime
import os
import shutil
import subprocess
import sys
import tempfile

import openpyxl
from openpyxl.comments import Comment
from openpyxl.formatting.rule import CellIsRule
from openpyxl.styles import Font, PatternFill
from openpyxl.workbook.defined_name import DefinedName
from openpyxl.worksheet.datavalidation import DataValidation

# Formulas whose results the peers compute; one per row of the sheet "Calc", column B.
FORMULAS = [
    "SUM(Data!A2:A6)", "AVERAGE(Data!A2:A6)", "MAX(Data!A2:A6)-MIN(Data!A2:A6)", "ROUND(PI()*1000,2)",
    "MOD(17,5)", "POWER(2,10)", "SQRT(2)", "ABS(-3.5)", "INT(-2.5)", "STDEV(Data!A2:A6)", "MEDIAN(Data!A2:A6)",
    "COUNTIF(Data!A2:A6,\">2\")", "SUMIF(Data!A2:A6,\">2\")", "SUMPRODUCT(Data!A2:A6,Data!A2:A6)",
    "IF(Data!A2>1,\"big\",\"small\")", "VLOOKUP(3,Data!A2:B6,2,FALSE)", "INDEX(Data!B2:B6,MATCH(4,Data!A2:A6,0))",
    "LEN(Data!B2)", "UPPER(Data!B3)", "LEFT(Data!B4,2)&RIGHT(Data!B5,1)", "CONCATENATE(\"a\",\"b\",1)",
    "TRIM(\"  x  y  \")", "SUBSTITUTE(\"banana\",\"a\",\"o\")", "FIND(\"n\",\"banana\")", "DATE(2024,2,29)",
    "YEAR(DATE(2024,2,29))+MONTH(DATE(2024,2,29))", "WEEKDAY(DATE(2024,1,1))", "EDATE(DATE(2024,1,31),1)",
    "AND(TRUE,1>0)", "OR(FALSE,0)", "NOT(ISBLANK(Data!A2))", "ISNUMBER(Data!B2)", "IFERROR(1/0,-1)",
    "ROUNDUP(2.341,1)+ROUNDDOWN(2.349,1)", "LN(10)", "LOG10(1000)", "EXP(1)", "FACT(6)", "COMBIN(10,3)",
    "Rate*100", "SUM(Data!A:A)", "COUNTA(Data!B2:B6)", "TEXT(1234.5,\"0.00\")", "VALUE(\"12.5\")",
    "PMT(0.05/12,360,200000)", "FV(0.04,10,-100,-1000)", "PV(0.08/12,240,-500)", "NPV(0.1,-1000,300,400,500)",
    "IRR({-1000,300,400,500})", "RATE(10,-100,800)", "NPER(0.01,-100,5000)", "SLN(10000,1000,5)",
    "DDB(10000,1000,5,2)", "HLOOKUP(\"word\",Data!A1:C6,3,FALSE)", "CHOOSE(2,\"a\",\"b\",\"c\")",
    "ROWS(Data!A1:C6)*COLUMNS(Data!A1:C6)", "MID(\"spreadsheet\",3,4)", "REPT(\"ab\",3)", "PROPER(\"hello world\")",
    "EXACT(\"a\",\"A\")", "CODE(\"A\")+LEN(CHAR(66))", "FIXED(1234.567,1)", "DOLLAR(12.5)", "SEARCH(\"e\",\"Zelk\")",
    "DAYS360(DATE(2024,1,1),DATE(2024,12,31))", "NETWORKDAYS(DATE(2024,1,1),DATE(2024,1,31))",
    "WORKDAY(DATE(2024,1,1),10)", "EOMONTH(DATE(2024,2,10),0)", "DATEVALUE(\"2024-03-15\")", "TIME(12,30,15)",
    "HOUR(0.75)+MINUTE(0.75)", "YEARFRAC(DATE(2024,1,1),DATE(2024,7,1),1)", "WEEKNUM(DATE(2024,3,15))",
    "VAR(Data!A2:A6)+VARP(Data!A2:A6)", "STDEVP(Data!A2:A6)", "LARGE(Data!A2:A6,2)+SMALL(Data!A2:A6,2)",
    "RANK(3,Data!A2:A6)", "PERCENTILE(Data!A2:A6,0.3)", "QUARTILE(Data!A2:A6,1)", "CORREL(Data!A2:A6,{2;4;5;4;5})",
    "SLOPE({2;4;5;4;5},Data!A2:A6)", "INTERCEPT({2;4;5;4;5},Data!A2:A6)", "NORMDIST(1,0,1,TRUE)", "NORMSINV(0.975)",
    "BINOMDIST(3,10,0.5,FALSE)", "POISSON(2,3,TRUE)", "GEOMEAN(Data!A2:A6)", "HARMEAN(Data!A2:A6)", "AVEDEV(Data!A2:A6)",
    "DEVSQ(Data!A2:A6)", "COUNTBLANK(Data!A1:D6)", "SUMSQ(1,2,3)", "PRODUCT(Data!A2:A6)", "GCD(24,36)+LCM(4,6)",
    "CEILING(2.3,0.5)+FLOOR(2.7,0.5)", "MROUND(17,5)", "EVEN(3)+ODD(4)", "SIGN(-2)", "TRUNC(-2.7)", "QUOTIENT(17,5)",
    "DEGREES(PI())+RADIANS(180)", "SIN(1)^2+COS(1)^2", "ATAN2(1,1)", "ROMAN(1999)", "DEC2BIN(10)", "HEX2DEC(\"FF\")",
    "SUMIFS(Data!A2:A6,Data!A2:A6,\">1\",Data!A2:A6,\"<5\")", "COUNTIFS(Data!A2:A6,\">=2\")",
    "AVERAGEIF(Data!A2:A6,\">2\")", "IFERROR(VLOOKUP(9,Data!A2:B6,2,FALSE),\"none\")", "ISERROR(1/0)",
    "ISTEXT(Data!B2)+ISLOGICAL(TRUE)", "N(TRUE)+N(\"x\")", "TYPE(\"x\")", "LOOKUP(3,Data!A2:A6,Data!B2:B6)",
]


def source(path):
    wb = openpyxl.Workbook()
    data = wb.active
    data.title = "Data"
    data.append(["n", "word", "when"])
    for i, w in enumerate(["alpha", "beta", "gamma", "delta", "omega"], start=1):
        data.append([i, w, datetime.date(2024, 1, i)])
    for row in data.iter_rows(min_row=2, min_col=3, max_col=3):
        row[0].number_format = "yyyy-mm-dd"
    data["A1"].font = Font(bold=True, italic=True, color="FFC00000")
    data["B1"].fill = PatternFill("solid", fgColor="FFFFFF00")
    data["D2"] = 0.125
    data["D2"].number_format = "0.00%"
    data.merge_cells("E1:F2")
    data.freeze_panes = "A2"
    data.column_dimensions["B"].width = 24
    data["B2"].comment = Comment("first word", "Ann")
    dv = DataValidation(type="list", formula1='"yes,no"', allow_blank=True)
    data.add_data_validation(dv)
    dv.add("G2:G6")
    data.conditional_formatting.add("A2:A6", CellIsRule(operator="greaterThan", formula=["3"],
                                                         fill=PatternFill("solid", bgColor="FFFFC7CE")))
    calc = wb.create_sheet("Calc")
    for i, f in enumerate(FORMULAS, start=1):
        calc.cell(row=i, column=1, value=f)
        calc.cell(row=i, column=2, value="=" + f)
    wb.defined_names.append(DefinedName("Rate", attr_text="0.05"))
    wb.defined_names.append(DefinedName("Words", attr_text="Data!$B$2:$B$6"))
    wb.save(path)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    src = os.path.join(out, "source.xlsx")
    source(src)
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, HOME=tmp)
        subprocess.run(["soffice", "--headless", "--calc", "--convert-to", "xlsx:Calc MS Excel 2007 XML",
                        "--outdir", tmp, src], check=True, env=env, stdout=subprocess.DEVNULL, timeout=300)
        shutil.copy(os.path.join(tmp, "source.xlsx"), os.path.join(out, "libreoffice.xlsx"))
        subprocess.run(["ssconvert", "--recalc", src, os.path.join(out, "gnumeric.xlsx")], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)


if __name__ == "__main__":
    main()
