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

}  // namespace
