// Runs the built zelk-sheet as a user would on workbooks as Excel writes them: lambdas bound to names and
// optional parameters, the cells a volatile dynamic array spills into, and sheet protection kept through
// the native document.
#include "CliHarness.hpp"

using namespace zelk_cli;

namespace {

// The formula element of a cell in a worksheet part, and the value after it: `<f>…</f><v>…</v>`.
std::string cellXML(const std::string& sheet, const std::string& a1) {
    const std::size_t at = sheet.find("<c r=\"" + a1 + "\"");
    if (at == std::string::npos) return {};
    return sheet.substr(at, sheet.find("</c>", at) - at);
}

// A LAMBDA that LET binds to a name is called as "_xlpm.area(…)", and an optional parameter is declared
// "_xlop.b": both are read, recalculate to Excel's values and are written back in Excel's form.
TEST_F(ZelkSheetFiles, LambdasOfExcelFilesRecalculateAndAreWrittenBack) {
    struct Case {
        const char* cell;
        std::string file;  // as Excel writes it
        const char* value;
    };
    const std::vector<Case> cases = {
        {"A1", "_xlfn.LET(_xlpm.area,_xlfn.LAMBDA(_xlpm.x,_xlpm.y,_xlpm.x*_xlpm.y),_xlpm.area(D1,E1))", "42"},
        {"A2", "_xlfn.LAMBDA(_xlpm.a,_xlop.b,IF(_xlfn.ISOMITTED(_xlpm.b),_xlpm.a/2,_xlpm.a*_xlpm.b))(12)", "6"},
        {"A3", "_xlfn.LAMBDA(_xlpm.a,_xlop.b,IF(_xlfn.ISOMITTED(_xlpm.b),_xlpm.a/2,_xlpm.a*_xlpm.b))(12,2)", "24"},
        // A LAMBDA passed as a parameter and called by it.
        {"A4", "_xlfn.LET(_xlpm.twice,_xlfn.LAMBDA(_xlpm.f,_xlpm.v,_xlpm.f(_xlpm.f(_xlpm.v))),"
               "_xlpm.twice(_xlfn.LAMBDA(_xlpm.n,_xlpm.n+D1),1))",
         "13"},
    };
    std::string rows;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        rows += "<row r=\"" + std::to_string(i + 1) + "\"><c r=\"" + cases[i].cell + "\"><f>" + cases[i].file +
                "</f><v>0</v></c>";
        if (i == 0) rows += R"(<c r="D1"><v>6</v></c><c r="E1"><v>7</v></c>)";
        rows += "</row>";
    }
    const std::string book = writeXLSX(dir / "lambdas.xlsx", rows);
    const std::string out = path("out.xlsx");
    Outcome r = run({"recalc", book, "--out", out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("unknown"), std::string::npos) << r.err;
    const std::string sheet = partOf(out, "xl/worksheets/sheet1.xml");
    for (const Case& c : cases) {
        const std::string written = cellXML(sheet, c.cell);
        EXPECT_NE(written.find("<f>" + c.file + "</f>"), std::string::npos) << c.cell << ": " << written;
        EXPECT_NE(written.find(std::string("<v>") + c.value + "</v>"), std::string::npos) << c.cell << ": " << written;
    }
    // The optional parameter reads as Excel shows it.
    EXPECT_EQ(parsed(run({"eval", out, "=FORMULATEXT(A2)", "--json"}))["value"],
              "=LAMBDA(a,[b],IF(ISOMITTED(b),a/2,a*b))(12)");
}

// Excel writes an empty <f ca="1"/> into each cell that a volatile dynamic array spills into: those cells
// are part of the anchor's result, not formulas that could not be read, and nothing is lost.
TEST_F(ZelkSheetFiles, TheSpilledCellsOfAVolatileArrayAreNoLoss) {
    // A calendar's days: F1 holds TODAY(), A1 spills F1+SEQUENCE(3)-1 over A1:A3.
    std::string rows = R"(<row r="1"><c r="A1" cm="1"><f t="array" ref="A1:A3" aca="1" ca="1">)"
                       R"(F1+_xlfn.SEQUENCE(3)-1</f><v>46000</v></c><c r="F1"><f ca="1">TODAY()</f><v>46000</v></c></row>)";
    for (int r = 2; r <= 3; ++r)
        rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><f ca=\"1\"/><v>" +
                std::to_string(45999 + r) + "</v></c></row>";
    const std::string book = writeXLSX(dir / "calendar.xlsx", rows);
    Outcome info = run({"info", book});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(info.err, "");
    Outcome strict = run({"convert", book, path("calendar.zelksheet"), "--fail-on-loss", "--recalc"});
    ASSERT_EQ(strict.status, 0) << strict.err;
    // The spill is computed again from today's date.
    nlohmann::json days = parsed(run({"eval", path("calendar.zelksheet"), "=A3-A1", "--json"}));
    EXPECT_EQ(days["value"], 2);
}

// The permissions of a sheet's protection (formatting and inserting rows allowed, here) survive the native
// document: saved as .zelksheet and exported again, the sheet is protected as the Excel file had it.
TEST_F(ZelkSheetFiles, SheetProtectionPermissionsSurviveTheNativeDocument) {
    const std::string protection = R"(<sheetProtection sheet="1" formatCells="0" insertRows="0" selectLockedCells="1"/>)";
    const std::string book = writeXLSX(dir / "protected.xlsx", R"(<row r="1"><c r="A1"><v>1</v></c></row>)", protection);
    ASSERT_EQ(run({"convert", book, path("protected.zelksheet")}).status, 0);
    Outcome back = run({"convert", path("protected.zelksheet"), path("again.xlsx")});
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_NE(partOf(path("again.xlsx"), "xl/worksheets/sheet1.xml").find(protection), std::string::npos)
        << partOf(path("again.xlsx"), "xl/worksheets/sheet1.xml");
    // Saved natively once more (the permissions come from the native document now), they stay.
    ASSERT_EQ(run({"convert", path("protected.zelksheet"), path("copy.zelksheet")}).status, 0);
    ASSERT_EQ(run({"convert", path("copy.zelksheet"), path("copy.xlsx")}).status, 0);
    EXPECT_NE(partOf(path("copy.xlsx"), "xl/worksheets/sheet1.xml").find(protection), std::string::npos);
}

// A sheet protected with a password keeps the password's hash, the 16-bit one of earlier versions and the
// salted one of later ones: through a recalculation saved in place (which says nothing of a password) and
// through the native document. OpenDocument cannot carry Excel's hash, so --fail-on-loss refuses that
// conversion.
TEST_F(ZelkSheetFiles, SheetPasswordsSurviveARecalculationInPlaceAndTheNativeDocument) {
    const std::string protections[] = {
        R"(<sheetProtection password="DAA7" sheet="1" objects="1" scenarios="1"/>)",
        R"(<sheetProtection algorithmName="SHA-512" hashValue="q0Zx+Vh/w==" saltValue="c2FsdA==" spinCount="100000" )"
        R"(sheet="1" objects="1" scenarios="1"/>)",
    };
    int n = 0;
    for (const std::string& protection : protections) {
        const std::string name = "locked" + std::to_string(++n);
        const std::string book = writeXLSX(dir / (name + ".xlsx"), R"(<row r="1"><c r="A1"><f>1+1</f><v>2</v></c></row>)", protection);
        Outcome recalculated = run({"recalc", book});
        ASSERT_EQ(recalculated.status, 0) << recalculated.err;
        EXPECT_EQ(recalculated.err.find("password"), std::string::npos) << recalculated.err;
        EXPECT_NE(partOf(book, "xl/worksheets/sheet1.xml").find(protection), std::string::npos)
            << partOf(book, "xl/worksheets/sheet1.xml");

        ASSERT_EQ(run({"convert", book, path(name + ".zelksheet")}).status, 0);
        ASSERT_EQ(run({"convert", path(name + ".zelksheet"), path(name + "-again.xlsx")}).status, 0);
        EXPECT_NE(partOf(path(name + "-again.xlsx"), "xl/worksheets/sheet1.xml").find(protection), std::string::npos);

        Outcome strict = run({"convert", book, path(name + ".ods"), "--fail-on-loss"});
        EXPECT_EQ(strict.status, 2) << strict.out << strict.err;
        EXPECT_NE((strict.out + strict.err).find("The protection password is not kept"), std::string::npos)
            << strict.out << strict.err;
        EXPECT_FALSE(std::filesystem::exists(path(name + ".ods")));
    }
}

}  // namespace

// Plain formulas of a file written before dynamic arrays (no cell-metadata mark) compute as their producer
// computed them: a value of several values shows its first, a reference that cannot be intersected with the
// formula's cell is #VALUE!, and a legacy array formula fills the area it was entered into. The file's form
// is kept through an export and the native document; formulas typed here still spill.
TEST_F(ZelkSheetFiles, PlainFormulasOfOlderFilesComputeAsTheirProducers) {
    const std::string rows =
        R"(<row r="1"><c r="B1"><f>ROW(L3:Q8)</f><v>3</v></c></row>)"
        R"(<row r="2"><c r="B2"><f>ROW(INDIRECT("D5:E7"))</f><v>5</v></c>)"
        R"(<c r="C2"><f t="array" ref="C2:C5">123</f><v>123</v></c></row>)"
        R"(<row r="3"><c r="B3"><f>COLUMN(M4:P9)</f><v>13</v></c><c r="C3"><v>123</v></c></row>)"
        R"(<row r="4"><c r="B4" t="e"><f>OFFSET(A1,0,7,1,3)</f><v>#VALUE!</v></c><c r="C4"><v>123</v></c></row>)"
        R"(<row r="5"><c r="B5"><f>SUM(_xlfn.ANCHORARRAY(C2))</f><v>492</v></c><c r="C5"><v>123</v></c></row>)";
    const std::string book = writeXLSX(dir / "old.xlsx", rows);
    const nlohmann::json excel = nlohmann::json::parse(R"([[3,null],[5,123],[13,123],["#VALUE!",123],[492,123]])");
    EXPECT_EQ(parsed(run({"eval", book, "B1:C5", "--recalc", "--json"}))["values"], excel);
    // Typed here, the same formula spills.
    EXPECT_EQ(parsed(run({"eval", book, "=ROWS(ROW(L3:Q8))", "--json"}))["value"], 6);

    const std::string out = path("old-again.xlsx");
    Outcome exported = run({"convert", book, out, "--recalc"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    const std::string sheet = partOf(out, "xl/worksheets/sheet1.xml");
    EXPECT_NE(cellXML(sheet, "B1").find("<f>ROW(L3:Q8)</f><v>3</v>"), std::string::npos) << cellXML(sheet, "B1");
    EXPECT_NE(cellXML(sheet, "B4").find("<f>OFFSET(A1,0,7,1,3)</f><v>#VALUE!</v>"), std::string::npos)
        << cellXML(sheet, "B4");
    EXPECT_EQ(cellXML(sheet, "C2").find("cm="), std::string::npos) << cellXML(sheet, "C2");
    EXPECT_NE(cellXML(sheet, "C2").find(R"(<f t="array" ref="C2:C5">123</f>)"), std::string::npos) << cellXML(sheet, "C2");
    EXPECT_EQ(parsed(run({"eval", out, "B1:C5", "--recalc", "--json"}))["values"], excel);

    const std::string native = path("old.zelksheet");
    ASSERT_EQ(run({"convert", book, native}).status, 0);
    EXPECT_EQ(parsed(run({"eval", native, "B1:C5", "--recalc", "--json"}))["values"], excel);
    EXPECT_EQ(parsed(run({"eval", native, "=FORMULATEXT(B1)", "--json"}))["value"], "=ROW(L3:Q8)");
    const std::string fromNative = path("from-native.xlsx");
    ASSERT_EQ(run({"convert", native, fromNative}).status, 0);
    EXPECT_NE(cellXML(partOf(fromNative, "xl/worksheets/sheet1.xml"), "B1").find("<f>ROW(L3:Q8)</f>"), std::string::npos);
}

// A formula calling a function this program lacks keeps the value the file stored, as the import report
// promises: in recalculation, for the formulas reading it, and in every export; one typed here is #NAME?.
TEST_F(ZelkSheetFiles, FormulasOfUnknownFunctionsKeepTheirStoredValues) {
    const std::string rows = R"(<row r="1"><c r="A1"><f>FOOBAR(1)</f><v>0</v></c><c r="B1"><f>A1+1</f><v>1</v></c>)"
                             R"(<c r="C1" t="str"><f>_xlfn.NOSUCH(B1)</f><v>kept</v></c></row>)";
    const std::string book = writeXLSX(dir / "unknown.xlsx", rows);
    const nlohmann::json stored = nlohmann::json::parse(R"([[0,1,"kept"]])");
    EXPECT_EQ(parsed(run({"eval", book, "A1:C1", "--recalc", "--json"}))["values"], stored);
    EXPECT_EQ(parsed(run({"eval", book, "=FOOBAR(1)", "--json"}))["value"], "#NAME?");

    const std::string out = path("unknown-again.xlsx");
    Outcome exported = run({"convert", book, out, "--recalc"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_NE((exported.out + exported.err).find("FOOBAR is not available in this version: 1 formula keeps the value "
                                                 "stored in the file"),
              std::string::npos)
        << exported.out << exported.err;
    const std::string sheet = partOf(out, "xl/worksheets/sheet1.xml");
    EXPECT_NE(cellXML(sheet, "A1").find("<f>FOOBAR(1)</f><v>0</v>"), std::string::npos) << cellXML(sheet, "A1");
    EXPECT_NE(cellXML(sheet, "C1").find("<v>kept</v>"), std::string::npos) << cellXML(sheet, "C1");

    const std::string native = path("unknown.zelksheet");
    ASSERT_EQ(run({"convert", book, native, "--recalc"}).status, 0);
    EXPECT_EQ(parsed(run({"eval", native, "A1:C1", "--recalc", "--json"}))["values"], stored);
    const std::string csv = path("unknown.csv");
    ASSERT_EQ(run({"convert", native, csv, "--recalc"}).status, 0);
    EXPECT_EQ(slurp(csv), "0,1,kept\n");
}

// An array formula of a function this program lacks keeps every cell of its area as the file stored it,
// marked as a dynamic array (cm with the metadata part) or a legacy one: through --recalc, a recalculation
// saved in place and an export to OpenDocument, for the formulas reading its cells or its spill, and the
// file written back holds the formula as it came (array form, area, mark, the function's prefix).
TEST_F(ZelkSheetFiles, ArrayFormulasOfUnknownFunctionsKeepEveryStoredCell) {
    const std::string rows =
        R"(<row r="1"><c r="A1"><v>1</v></c><c r="B1" cm="1"><f t="array" ref="B1:B3">_xlfn.FUTUREFN(A1:A3)</f><v>1</v></c>)"
        R"(<c r="C1"><f t="array" ref="C1:C3">FOOBAR(A1:A3)</f><v>4</v></c><c r="D1"><f>SUM(_xlfn.ANCHORARRAY(B1))</f>)"
        R"(<v>6</v></c><c r="E1"><f>B2*10</f><v>20</v></c><c r="F1"><f>SUM(C1:C3)</f><v>15</v></c></row>)"
        R"(<row r="2"><c r="A2"><v>2</v></c><c r="B2"><v>2</v></c><c r="C2"><v>5</v></c></row>)"
        R"(<row r="3"><c r="A3"><v>3</v></c><c r="B3"><v>3</v></c><c r="C3"><v>6</v></c></row>)";
    const std::string metadata =
        R"(<metadata xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
        R"(xmlns:xda="http://schemas.microsoft.com/office/spreadsheetml/2017/dynamicarray"><metadataTypes count="1">)"
        R"(<metadataType name="XLDAPR" minSupportedVersion="120000" cellMeta="1"/></metadataTypes>)"
        R"(<futureMetadata name="XLDAPR" count="1"><bk><extLst><ext uri="{bdbb8cdc-fa1e-496e-a857-3c3f30c029c3}">)"
        R"(<xda:dynamicArrayProperties fDynamic="1" fCollapsed="0"/></ext></extLst></bk></futureMetadata>)"
        R"(<cellMetadata count="1"><bk><rc t="1" v="0"/></bk></cellMetadata></metadata>)";
    const std::string book = writeXLSX(dir / "arrays.xlsx", rows, {}, {{"xl/metadata.xml", "sheetMetadata", metadata}});
    const nlohmann::json stored = nlohmann::json::parse(R"([[1,4,6,20,15],[2,5,null,null,null],[3,6,null,null,null]])");
    EXPECT_EQ(parsed(run({"eval", book, "B1:F3", "--recalc", "--json"}))["values"], stored);

    const auto writtenAsRead = [](const std::string& sheet) {
        EXPECT_NE(cellXML(sheet, "B1").find(R"(cm="1"><f t="array" ref="B1:B3">_xlfn.FUTUREFN(A1:A3)</f><v>1</v>)"),
                  std::string::npos)
            << cellXML(sheet, "B1");
        EXPECT_NE(cellXML(sheet, "C1").find(R"(<c r="C1"><f t="array" ref="C1:C3">FOOBAR(A1:A3)</f><v>4</v>)"),
                  std::string::npos)
            << cellXML(sheet, "C1");
        EXPECT_NE(cellXML(sheet, "B3").find("<v>3</v>"), std::string::npos) << cellXML(sheet, "B3");
        EXPECT_NE(cellXML(sheet, "C2").find("<v>5</v>"), std::string::npos) << cellXML(sheet, "C2");
    };
    const std::string out = path("arrays-again.xlsx");
    Outcome exported = run({"convert", book, out, "--recalc", "--fail-on-loss"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    writtenAsRead(partOf(out, "xl/worksheets/sheet1.xml"));
    EXPECT_NE(partOf(out, "xl/metadata.xml").find("fDynamic=\"1\""), std::string::npos);
    EXPECT_EQ(parsed(run({"eval", out, "B1:F3", "--recalc", "--json"}))["values"], stored);

    const std::string inPlace = writeXLSX(dir / "in-place.xlsx", rows, {}, {{"xl/metadata.xml", "sheetMetadata", metadata}});
    Outcome recalculated = run({"recalc", inPlace});
    ASSERT_EQ(recalculated.status, 0) << recalculated.err;
    writtenAsRead(partOf(inPlace, "xl/worksheets/sheet1.xml"));
    EXPECT_EQ(parsed(run({"eval", inPlace, "B1:F3", "--json"}))["values"], stored);

    // OpenDocument keeps both as matrices of their areas; it and the native document keep the prefix too.
    const std::string ods = path("arrays.ods");
    ASSERT_EQ(run({"convert", book, ods, "--recalc"}).status, 0);
    EXPECT_EQ(parsed(run({"eval", ods, "B1:C3", "--recalc", "--json"}))["values"],
              nlohmann::json::parse("[[1,4],[2,5],[3,6]]"));
    const std::string fromODS = path("from-ods.xlsx");
    ASSERT_EQ(run({"convert", ods, fromODS, "--recalc"}).status, 0);
    EXPECT_NE(cellXML(partOf(fromODS, "xl/worksheets/sheet1.xml"), "B1").find(">_xlfn.FUTUREFN(A1:A3)</f><v>1</v>"),
              std::string::npos)
        << cellXML(partOf(fromODS, "xl/worksheets/sheet1.xml"), "B1");
    const std::string native = path("arrays.zelksheet");
    ASSERT_EQ(run({"convert", book, native, "--recalc"}).status, 0);
    const std::string fromNative = path("from-native.xlsx");
    ASSERT_EQ(run({"convert", native, fromNative, "--recalc"}).status, 0);
    writtenAsRead(partOf(fromNative, "xl/worksheets/sheet1.xml"));
}

// SUBTOTAL leaves out the rows that a table's own filter hides, as it does for a sheet's filter and as Excel
// computes it: code 9 as 109, counts over the table's column too, and the native document keeps them so.
TEST_F(ZelkSheetFiles, SubtotalsLeaveOutTheRowsATablesFilterHides) {
    std::string rows = R"(<row r="1"><c r="A1" t="inlineStr"><is><t>k</t></is></c><c r="B1" t="inlineStr"><is><t>v</t></is></c>)"
                       R"(<c r="D1"><f>SUBTOTAL(9,B2:B5)</f><v>1111</v></c></row>)";
    const char* formulas[] = {"SUBTOTAL(109,B2:B5)", "SUBTOTAL(3,T[k])", "SUM(T[v])", "AGGREGATE(9,5,T[v])"};
    for (int r = 2; r <= 5; ++r) {
        const std::string n = std::to_string(r);
        rows += "<row r=\"" + n + "\"" + (r % 2 == 1 ? " hidden=\"1\"" : "") + "><c r=\"A" + n + "\"><v>" + n +
                "</v></c><c r=\"B" + n + "\"><v>1" + std::string(r - 2, '0') + "</v></c><c r=\"D" + n + "\"><f>" +
                formulas[r - 2] + "</f><v>0</v></c></row>";
    }
    const std::string table =
        R"(<table xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" id="1" name="T" displayName="T" ref="A1:B5">)"
        R"(<autoFilter ref="A1:B5"><filterColumn colId="1"><filters><filter val="1"/><filter val="100"/></filters>)"
        R"(</filterColumn></autoFilter><tableColumns count="2"><tableColumn id="1" name="k"/><tableColumn id="2" name="v"/>)"
        R"(</tableColumns></table>)";
    const std::string book = writeXLSX(dir / "filtered.xlsx", rows, R"(<tableParts count="1"><tablePart r:id="rIdS0"/></tableParts>)",
                                       {}, {{"xl/tables/table1.xml", "table", table}});
    const nlohmann::json excel = nlohmann::json::parse(R"([[101],[101],[2],[1111],[101]])");
    EXPECT_EQ(parsed(run({"eval", book, "D1:D5", "--recalc", "--json"}))["values"], excel);
    const std::string native = path("filtered.zelksheet");
    ASSERT_EQ(run({"convert", book, native, "--recalc"}).status, 0);
    EXPECT_EQ(parsed(run({"eval", native, "D1:D5", "--json"}))["values"], excel);
}

// Structured references to columns whose names end with a blank or begin with "#" find their columns, as
// Excel writes them ([[the two ]], ['#Shame]), and are written back in that form.
TEST_F(ZelkSheetFiles, StructuredReferencesToColumnsWithBlanksAndHashes) {
    struct Case {
        const char* cell;
        const char* formula;  // as Excel writes it
        nlohmann::json value;
    };
    const std::vector<Case> cases = {
        {"E1", "SUM(T[[the two ]])", 30},
        {"E2", "T[[#Totals],[the two ]]", 30},
        {"E3", "SUM(T['#Shame])", 7},
        {"E4", "T[[#Headers],['#Shame]]", "#Shame"},
        {"E5", "SUM(T[[the two ]:['#Shame]])", 37},
    };
    std::string rows = R"(<row r="1"><c r="A1" t="inlineStr"><is><t xml:space="preserve">the two </t></is></c>)"
                       R"(<c r="B1" t="inlineStr"><is><t>#Shame</t></is></c>)"
                       R"(<c r="C1" t="inlineStr"><is><t>the two</t></is></c>)";
    const char* data[] = {"<c r=\"A2\"><v>10</v></c><c r=\"B2\"><v>3</v></c><c r=\"C2\"><v>100</v></c>",
                          "<c r=\"A3\"><v>20</v></c><c r=\"B3\"><v>4</v></c><c r=\"C3\"><v>200</v></c>",
                          "<c r=\"A4\"><f>SUBTOTAL(109,T[[the two ]])</f><v>30</v></c>"};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (i > 0) rows += "<row r=\"" + std::to_string(i + 1) + "\">";
        if (i >= 1 && i <= 3) rows += data[i - 1];
        rows += std::string("<c r=\"") + cases[i].cell + "\"><f>" + cases[i].formula + "</f><v>0</v></c></row>";
    }
    const std::string table =
        R"(<table xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" id="1" name="T" displayName="T" ref="A1:C4" totalsRowCount="1">)"
        R"(<autoFilter ref="A1:C3"/><tableColumns count="3"><tableColumn id="1" name="the two " totalsRowFunction="sum"/>)"
        R"(<tableColumn id="2" name="#Shame"/><tableColumn id="3" name="the two"/></tableColumns></table>)";
    const std::string book = writeXLSX(dir / "names.xlsx", rows, R"(<tableParts count="1"><tablePart r:id="rIdS0"/></tableParts>)",
                                       {}, {{"xl/tables/table1.xml", "table", table}});
    nlohmann::json excel = nlohmann::json::array();
    for (const Case& c : cases) excel.push_back(nlohmann::json::array({c.value}));
    EXPECT_EQ(parsed(run({"eval", book, "E1:E5", "--recalc", "--json"}))["values"], excel);

    const std::string out = path("names-again.xlsx");
    Outcome exported = run({"convert", book, out, "--recalc"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    const std::string sheet = partOf(out, "xl/worksheets/sheet1.xml");
    for (const Case& c : cases)
        EXPECT_NE(cellXML(sheet, c.cell).find(std::string("<f>") + c.formula + "</f>"), std::string::npos)
            << c.cell << ": " << cellXML(sheet, c.cell);
    EXPECT_NE(partOf(out, "xl/tables/table1.xml").find(R"(name="the two ")"), std::string::npos);
    EXPECT_EQ(parsed(run({"eval", out, "E1:E5", "--recalc", "--json"}))["values"], excel);
}
