// Runs the built zelk-sheet as a user would: OpenDocument and Excel workbooks, and files saved by other programs.
#include "CliHarness.hpp"
#include "DiduzIO/Zip/ZipArchive.hpp"
#include "DiduzIO/Zip/ZipWriter.hpp"

#include <set>
#include <sstream>

using namespace zelk_cli;

namespace {

// ---- OpenDocument spreadsheets ----

TEST_F(ZelkSheetFiles, ODSConvertsBothWaysAndKeepsFormulas) {
    const std::string source =
        writeFormulaBook(path("in.zelksheet"), "a,b,c\n1,2,=A2+B2\nhello,3.5,=SUM(A2:B3)\n");
    const std::string ods = path("book.ods");
    Outcome w = run({"convert", source, ods, "--recalc"});
    ASSERT_EQ(w.status, 0) << w.err << w.out;
    Outcome info = run({"info", ods});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("Format: OpenDocument spreadsheet (.ods)"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Formulas: 2"), std::string::npos) << info.out;
    Outcome e = run({"eval", ods, "C3"});
    ASSERT_EQ(e.status, 0) << e.err;
    EXPECT_EQ(e.out, "6.5\n");
    Outcome formula = run({"eval", ods, "=C2*10"});
    EXPECT_EQ(formula.out, "30\n") << formula.err;
    Outcome back = run({"convert", ods, path("out.csv")});
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(slurp(path("out.csv")), "a,b,c\n1,2,3\nhello,3.5,6.5\n");
}

TEST_F(ZelkSheetFiles, ODSRecalcSavesInPlace) {
    const std::string source = writeFormulaBook(path("in.zelksheet"), "1,=A1*2\n");
    const std::string ods = path("r.ods");
    ASSERT_EQ(run({"convert", source, ods}).status, 0);
    Outcome r = run({"recalc", ods});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(run({"eval", ods, "B1"}).out, "2\n");
}

TEST_F(ZelkSheetFiles, ODSFilesMadeByAnotherProgramOpen) {
    const std::string fixture = ZELK_SAMPLES "/../src/DiduzIO/tests/fixtures/ods/peer-values.ods";
    Outcome e = run({"eval", fixture, "B2"});
    ASSERT_EQ(e.status, 0) << e.err;
    EXPECT_EQ(e.out, "42\n");
}

std::string part(const std::string& file, std::string_view name) {
    const DiduzIO::ZipArchive archive{std::filesystem::path(file)};
    const auto bytes = archive.data(name);
    return std::string(bytes.begin(), bytes.end());
}

// What reading a LibreOffice file drops (a chart named by its maker, a right-to-left sheet) keeps
// --fail-on-loss from writing and recalc from saving over the file; its print range, rows repeated on each
// page and row groups are read and written back, to .ods and to .xlsx.
TEST_F(ZelkSheetFiles, ODSContentReadingDropsIsNeverSavedOver) {
    const std::string fixtures = ZELK_SAMPLES "/../src/DiduzIO/tests/fixtures/ods/";
    for (const char* name : {"lo-named-chart.ods", "lo-right-to-left.ods"}) {
        const std::string book = path(name);
        std::filesystem::copy_file(fixtures + name, book);
        Outcome refused = run({"convert", book, path("out.xlsx"), "--fail-on-loss"});
        EXPECT_EQ(refused.status, 2) << name << refused.out;
        EXPECT_NE(refused.out.find("read   [loss]"), std::string::npos) << name << refused.out;
        EXPECT_FALSE(std::filesystem::exists(path("out.xlsx"))) << name;
        Outcome recalc = run({"recalc", book});
        EXPECT_EQ(recalc.status, 1) << name << recalc.out;
        EXPECT_NE(recalc.err.find("Not saving over"), std::string::npos) << name << recalc.err;
        EXPECT_EQ(slurp(book), slurp(fixtures + name)) << name;
    }
    for (const char* name : {"lo-print-ranges.ods", "lo-row-groups.ods"}) {
        const std::string book = path(name);
        std::filesystem::copy_file(fixtures + name, book);
        Outcome kept = run({"convert", book, path("out.xlsx"), "--fail-on-loss", "--overwrite"});
        EXPECT_EQ(kept.status, 0) << name << kept.out << kept.err;
        Outcome recalc = run({"recalc", book});
        ASSERT_EQ(recalc.status, 0) << name << recalc.err;
        const std::string content = part(book, "content.xml");
        const std::string sheet = part(path("out.xlsx"), "xl/worksheets/sheet1.xml");
        if (std::string_view(name) == "lo-print-ranges.ods") {
            EXPECT_NE(content.find("table:print-ranges=\"Sheet1.A1:Sheet1.C20\""), std::string::npos);
            EXPECT_NE(content.find("<table:table-header-rows><table:table-row"), std::string::npos);
            const std::string workbook = part(path("out.xlsx"), "xl/workbook.xml");
            EXPECT_NE(workbook.find("Sheet1!$A$1:$C$20</definedName>"), std::string::npos) << workbook;
            EXPECT_NE(workbook.find("Sheet1!$1:$2</definedName>"), std::string::npos) << workbook;
        } else {
            EXPECT_NE(content.find("<table:table-row-group table:display=\"false\">"), std::string::npos) << content;
            EXPECT_NE(sheet.find("outlineLevel=\"1\""), std::string::npos) << sheet;
        }
        // The file saved over reads back with no loss. (Its page layout is not written to .ods: converting
        // to .ods with --fail-on-loss is refused for that alone.)
        Outcome again = run({"convert", book, path("again.xlsx"), "--fail-on-loss", "--overwrite"});
        EXPECT_EQ(again.status, 0) << name << again.out;
    }
}

// LibreOffice's name of the cell to the left of the one using it (LeftCell, based at B1) gives 2, 4, 6, 8,
// 10 in B1:B5 recalculated, as there, also after a save to .ods, to this program's own format or to .xlsx,
// whose names count from A1: there it points round the grid's left edge (as Excel and Gnumeric read it),
// which the report warns LibreOffice does not follow.
TEST_F(ZelkSheetFiles, ODSNamesRelativeToTheirUserKeepTheirMeaning) {
    const std::string book = path("relative.ods");
    std::filesystem::copy_file(ZELK_SAMPLES "/../src/DiduzIO/tests/fixtures/ods/lo-relative-name.ods", book);
    const nlohmann::json expected = nlohmann::json::parse("[[2],[4],[6],[8],[10]]");
    EXPECT_EQ(parsed(run({"eval", book, "B1:B5", "--json", "--recalc"}))["values"], expected);
    for (const char* out : {"again.ods", "again.zelksheet"}) {
        // The file keeps LibreOffice's default page, which a save to .ods loses nothing of.
        Outcome saved = run({"convert", book, path(out), "--fail-on-loss"});
        ASSERT_EQ(saved.status, 0) << out << saved.out << saved.err;
        EXPECT_EQ(parsed(run({"eval", path(out), "B1:B5", "--json", "--recalc"}))["values"], expected) << out;
    }
    EXPECT_NE(part(path("again.ods"), "content.xml")
                  .find("table:name=\"LeftCell\" table:base-cell-address=\"$Main.$B$1\" table:expression=\"of:=[$Main.A1]\""),
              std::string::npos)
        << part(path("again.ods"), "content.xml");
    Outcome xlsx = run({"convert", book, path("out.xlsx"), "--fail-on-loss"});
    EXPECT_EQ(xlsx.status, 0) << xlsx.out << xlsx.err;
    EXPECT_NE(xlsx.out.find("write  [warning] Defined names: The name \u201CLeftCell\u201D refers to cells "
                            "above or to the left"),
              std::string::npos)
        << xlsx.out;
    EXPECT_NE(part(path("out.xlsx"), "xl/workbook.xml").find(">Main!XFD1</definedName>"), std::string::npos);
    EXPECT_EQ(parsed(run({"eval", path("out.xlsx"), "B1:B5", "--json", "--recalc"}))["values"], expected);
}

// An .xlsx name relative to the cell that uses it counts from A1 there: RowLeft ($A1, as LibreOffice saves
// the name it had from B1) used as =RowLeft*10 in B1:B5 gives 10 to 50, as in LibreOffice and Gnumeric, and
// keeps doing so through .ods, this program's own format and .xlsx again.
TEST_F(ZelkSheetFiles, XLSXNamesRelativeToTheirUserCountFromA1) {
    const std::string book = ZELK_SAMPLES "/../src/DiduzIO/tests/fixtures/xlsx/lo-relative-name.xlsx";
    const nlohmann::json expected = nlohmann::json::parse("[[10],[20],[30],[40],[50]]");
    EXPECT_EQ(parsed(run({"eval", book, "B1:B5", "--json", "--recalc"}))["values"], expected);
    for (const char* out : {"again.ods", "again.zelksheet", "again.xlsx"}) {
        ASSERT_EQ(run({"convert", book, path(out)}).status, 0) << out;
        EXPECT_EQ(parsed(run({"eval", path(out), "B1:B5", "--json", "--recalc"}))["values"], expected) << out;
    }
    EXPECT_NE(part(path("again.xlsx"), "xl/workbook.xml").find(">N!$A1</definedName>"), std::string::npos)
        << part(path("again.xlsx"), "xl/workbook.xml");
}

// LibreOffice's database range SalesDB (Data > Define Range over A1:C7) is a name formulas use: ROWS(SalesDB)
// is 7 and SUM(INDEX(SalesDB;0;3)) 45 recalculated, saved in place by recalc, and through .xlsx and .ods.
TEST_F(ZelkSheetFiles, ODSDatabaseRangesComputeAsNames) {
    const std::string book = path("sales.ods");
    std::filesystem::copy_file(ZELK_SAMPLES "/../src/DiduzIO/tests/fixtures/ods/lo-database-range.ods", book);
    const nlohmann::json expected = nlohmann::json::parse("[[7],[45]]");
    EXPECT_EQ(parsed(run({"eval", book, "E1:E2", "--json", "--recalc"}))["values"], expected);
    Outcome info = run({"info", book});
    EXPECT_NE(info.out.find("database range \u201CSalesDB\u201D is read as a named range"), std::string::npos)
        << info.out;
    for (const char* out : {"out.xlsx", "out.ods"}) {
        Outcome saved = run({"convert", book, path(out), "--recalc"});
        ASSERT_EQ(saved.status, 0) << out << saved.out << saved.err;
        EXPECT_EQ(parsed(run({"eval", path(out), "E1:E2", "--json", "--recalc"}))["values"], expected) << out;
    }
    EXPECT_NE(part(path("out.xlsx"), "xl/workbook.xml")
                  .find("<definedName name=\"SalesDB\">Data!$A$1:$C$7</definedName>"),
              std::string::npos);
    Outcome recalc = run({"recalc", book});
    ASSERT_EQ(recalc.status, 0) << recalc.out << recalc.err;
    EXPECT_EQ(parsed(run({"eval", book, "E1:E2", "--json"}))["values"], expected);
}

// A table written as plain cells keeps its name for the formulas that use it: an .xlsx table Prices (A1:B4)
// used as SUM(Prices), ROWS(Prices) and INDEX(Prices,2,2) gives 99, 3 and 30 again from the .ods, .xlsx and
// native files written from it, the .ods holding the name as a named range of the data rows; a recalc in
// place keeps them. An .ods whose formulas held values through a name it no longer holds is not saved by
// recalc, in place or to another file, and is left as it was.
TEST_F(ZelkSheetFiles, TableNamesKeepTheirMeaningInEveryWriter) {
    const std::string rows =
        R"(<row r="1"><c r="A1" t="inlineStr"><is><t>Item</t></is></c><c r="B1" t="inlineStr"><is><t>Price</t></is></c>)"
        R"(<c r="D1"><f>SUM(Prices)</f><v>99</v></c></row>)"
        R"(<row r="2"><c r="A2" t="inlineStr"><is><t>a</t></is></c><c r="B2"><v>20</v></c><c r="D2"><f>ROWS(Prices)</f><v>3</v></c></row>)"
        R"(<row r="3"><c r="A3" t="inlineStr"><is><t>b</t></is></c><c r="B3"><v>30</v></c><c r="D3"><f>INDEX(Prices,2,2)</f><v>30</v></c></row>)"
        R"(<row r="4"><c r="A4" t="inlineStr"><is><t>c</t></is></c><c r="B4"><v>49</v></c></row>)";
    const std::string table =
        R"(<table xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" id="1" name="Prices" displayName="Prices" ref="A1:B4">)"
        R"(<autoFilter ref="A1:B4"/><tableColumns count="2"><tableColumn id="1" name="Item"/><tableColumn id="2" name="Price"/></tableColumns></table>)";
    const std::string book = writeXLSX(dir / "source.xlsx", rows,
                                       R"(<tableParts count="1"><tablePart r:id="rIdS0"/></tableParts>)", {},
                                       {{"xl/tables/table1.xml", "table", table}});
    const nlohmann::json expected = nlohmann::json::parse("[[99],[3],[30]]");
    ASSERT_EQ(parsed(run({"eval", book, "D1:D3", "--recalc", "--json"}))["values"], expected);
    for (const char* out : {"prices.ods", "prices.xlsx", "prices.zelksheet"}) {
        Outcome saved = run({"convert", book, path(out)});
        ASSERT_EQ(saved.status, 0) << out << saved.out << saved.err;
        EXPECT_EQ(parsed(run({"eval", path(out), "D1:D3", "--recalc", "--json"}))["values"], expected) << out;
        Outcome recalc = run({"recalc", path(out)});
        ASSERT_EQ(recalc.status, 0) << out << recalc.out << recalc.err;
        EXPECT_EQ(parsed(run({"eval", path(out), "D1:D3", "--json"}))["values"], expected) << out;
    }
    Outcome ods = run({"convert", book, path("again.ods")});
    EXPECT_NE((ods.out + ods.err)
                  .find("Tables are written as plain ranges in ODS; the name of each is kept as a named "
                        "range of its data rows."),
              std::string::npos)
        << ods.out << ods.err;
    const std::string content = part(path("again.ods"), "content.xml");
    EXPECT_NE(content.find(R"(<table:named-range table:name="Prices" table:base-cell-address="$S1.$A$2" )"
                           R"(table:cell-range-address="$S1.$A$2:.$B$4"/>)"),
              std::string::npos)
        << content;

    // The same file without the name, as a writer that dropped it left it.
    const auto from = content.find("<table:named-expressions>");
    const auto to = content.find("</table:named-expressions>");
    ASSERT_NE(from, std::string::npos);
    const std::string stripped =
        content.substr(0, from) + content.substr(to + std::string_view("</table:named-expressions>").size());
    const std::string bytes = slurp(path("again.ods"));
    const DiduzIO::ZipArchive archive(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    DiduzIO::ZipWriter zip;
    for (const std::string& name : archive.names()) {
        const auto data = archive.data(name);
        zip.add(name, name == "content.xml" ? stripped : std::string(data.begin(), data.end()),
                name != "mimetype");
    }
    const auto broken = zip.finish();
    const std::string lost = writeFile(path("lost.ods"), std::string(broken.begin(), broken.end()));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"recalc", lost}, {"recalc", lost, "--out", path("lost-again.ods")}}) {
        Outcome refused = run(args);
        EXPECT_EQ(refused.status, 1) << refused.out << refused.err;
        EXPECT_NE(refused.err.find("3 formula(s) that held values in " + lost +
                                   " give errors once recalculated ('S1'!D1 "
                                   "#NAME?, 'S1'!D2 #NAME?, 'S1'!D3 "),
                  std::string::npos)
            << refused.err;
        EXPECT_NE(refused.err.find("Nothing was written."), std::string::npos) << refused.err;
    }
    EXPECT_FALSE(std::filesystem::exists(path("lost-again.ods")));
    EXPECT_EQ(slurp(lost), std::string(broken.begin(), broken.end()));
    EXPECT_EQ(parsed(run({"eval", lost, "D1:D3", "--json"}))["values"], expected);
}

// LibreOffice's functions given its further optional arguments (BETADIST's cumulative, ...) recalculate to
// the values LibreOffice computed and stored, formula by formula.
TEST_F(ZelkSheetFiles, ODSFunctionsWithFurtherOptionalArgumentsRecalculateAsLibreOffice) {
    const std::string book = ZELK_SAMPLES "/../src/DiduzIO/tests/fixtures/ods/lo-optional-args.ods";
    const nlohmann::json cached = parsed(run({"eval", book, "A1:A17", "--json"}))["values"];
    const nlohmann::json recalculated = parsed(run({"eval", book, "A1:A17", "--json", "--recalc"}))["values"];
    ASSERT_EQ(cached.size(), 17u);
    ASSERT_EQ(recalculated.size(), 17u);
    for (std::size_t i = 0; i < cached.size(); ++i) {
        ASSERT_TRUE(cached[i][0].is_number()) << "row " << i + 1;
        ASSERT_TRUE(recalculated[i][0].is_number()) << "row " << i + 1 << ": " << recalculated[i][0];
        EXPECT_NEAR(cached[i][0].get<double>(), recalculated[i][0].get<double>(), 1e-12) << "row " << i + 1;
    }
}

// Every function LibreOffice has, given the fewest and the most arguments it takes there (fixtures/ods/
// lo-function-arguments.json, from its own descriptions), reads as a call this program takes, or the report
// names it: a formula whose call it cannot take keeps the value the file stored. The functions it names are
// exactly those listed here.
TEST_F(ZelkSheetFiles, ODSFunctionsOfLibreOfficeReadAsCallsTheEngineTakesOrAreReported) {
    const nlohmann::json functions = nlohmann::json::parse(
        slurp(ZELK_SAMPLES "/../src/DiduzIO/tests/fixtures/ods/lo-function-arguments.json"));
    std::string rows;
    for (const auto& [name, counts] : functions.items()) {
        const int least = counts[0].get<int>(), most = counts[1].get<int>();
        for (const int n : {least, most < 0 ? least + 2 : most}) {
            std::string args;
            for (int i = 0; i < n; ++i) args += i ? ";1" : "1";
            rows += "<table:table-row><table:table-cell table:formula=\"of:=" + name + "(" + args +
                    ")\" office:value-type=\"float\" office:value=\"1\"/></table:table-row>";
        }
    }
    DiduzIO::ZipWriter zip;
    zip.add("mimetype", "application/vnd.oasis.opendocument.spreadsheet");
    zip.add(
        "content.xml",
        R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
        R"(xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" office:version="1.3"><office:body>)"
        R"(<office:spreadsheet><table:table table:name="S">)" +
            rows + "</table:table></office:spreadsheet></office:body></office:document-content>");
    const std::vector<std::uint8_t> bytes = zip.finish();
    const std::string book = writeFile(path("functions.ods"), std::string(bytes.begin(), bytes.end()));
    Outcome info = run({"info", book});
    ASSERT_EQ(info.status, 0) << info.err;
    std::set<std::string> reported;
    std::istringstream lines(info.out);
    for (std::string line; std::getline(lines, line);)
        if (const auto at = line.find("Functions: ");
            at != std::string::npos && line.find(" is given ") != std::string::npos)
            reported.insert(line.substr(at + 11, line.find(" is given ") - at - 11));
    // LibreOffice's NETWORKDAYS takes the days off as a list of seven, from Sunday: no function here has
    // that.
    const std::set<std::string> expected = {"NETWORKDAYS"};
    EXPECT_EQ(reported, expected) << info.out;
}

// LibreOffice computed the cached values of 70 formulas across the function library; recalculating
// here gives the same values, formula by formula.
TEST_F(ZelkSheetFiles, ODSValuesCachedByAnotherProgramRecalculateTheSame) {
    const std::string fixture = ZELK_SAMPLES "/../src/DiduzIO/tests/fixtures/ods/peer-functions.ods";
    const nlohmann::json cached = parsed(run({"eval", fixture, "B1:B70", "--json"}))["values"];
    const nlohmann::json recalculated = parsed(run({"eval", fixture, "B1:B70", "--json", "--recalc"}))["values"];
    ASSERT_EQ(cached.size(), 70u);
    ASSERT_EQ(recalculated.size(), 70u);
    for (std::size_t i = 0; i < 70; ++i) {
        const auto& a = cached[i][0];
        const auto& b = recalculated[i][0];
        ASSERT_FALSE(a.is_null()) << "row " << i + 1 << " has no cached value";
        if (a.is_number() && b.is_number())
            EXPECT_NEAR(a.get<double>(), b.get<double>(), 1e-9 * std::max(1.0, std::abs(a.get<double>()))) << "row " << i + 1;
        else
            EXPECT_EQ(a, b) << "row " << i + 1;
    }
}

TEST_F(ZelkSheetFiles, DamagedAndFlatODSAreRefused) {
    // An empty ZIP archive: its end record alone.
    const std::string ods = writeFile(path("y.ods"), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    Outcome damaged = run({"eval", ods, "A1"});
    EXPECT_EQ(damaged.status, 1);
    EXPECT_NE(damaged.err.find("The file is damaged"), std::string::npos) << damaged.err;
    const std::string flat = writeFile(path("f.fods"), "<?xml version=\"1.0\"?><office:document/>");
    Outcome f = run({"eval", flat, "A1"});
    EXPECT_NE(f.status, 0);
    EXPECT_NE(f.err.find("Flat OpenDocument files (.fods) are not supported"), std::string::npos) << f.err;
    const std::string csv = writeFile(path("in.csv"), "1\n");
    Outcome target = run({"convert", csv, path("out.fods")});
    EXPECT_NE(target.status, 0);
    EXPECT_FALSE(std::filesystem::exists(path("out.fods")));
    // A template name is written as the spreadsheet package it stands for.
    Outcome ots = run({"convert", csv, path("out.ots")});
    ASSERT_EQ(ots.status, 0) << ots.err;
    EXPECT_EQ(ots.out, "Wrote " + path("out.ots") + " (ods, 0 losses, 0 other notes)\n");
    EXPECT_EQ(partOf(path("out.ots"), "mimetype"), "application/vnd.oasis.opendocument.spreadsheet");
    EXPECT_EQ(run({"eval", path("out.ots"), "A1"}).out, "1\n");
}

TEST_F(ZelkSheetFiles, ExcelWorkbooksAreReadWrittenAndRecalculated) {
    const std::string input = writeFormulaBook(path("in.zelksheet"), "a,b\n1,2\n3,=A2+B2\n");
    const std::string book = path("book.xlsx");
    Outcome write = run({"convert", input, book, "--recalc"});
    ASSERT_EQ(write.status, 0) << write.err;
    Outcome info = run({"info", book});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("Excel workbook (.xlsx)"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Formulas: 1"), std::string::npos) << info.out;
    EXPECT_EQ(run({"eval", book, "B3"}).out, "3\n");
    EXPECT_EQ(run({"eval", book, "=SUM(A2:B3)"}).out, "9\n");
    const std::string macro = path("book.xlsm");
    ASSERT_EQ(run({"recalc", book, "--out", macro}).status, 0);
    const std::string back = path("back.csv");
    ASSERT_EQ(run({"convert", macro, back}).status, 0);
    EXPECT_EQ(slurp(back), "a,b\n1,2\n3,3\n");
}

// Plain formulas of a file whose producer intersects implicitly (no array mark, no dynamic-array metadata)
// compute as they did there, and are written back plain.
TEST_F(ZelkSheetFiles, PlainFormulasOfOlderFilesKeepTheirMeaning) {
    std::string rows;
    for (int r = 1; r <= 5; ++r) {
        const std::string n = std::to_string(r);
        rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c><c r=\"B" + n + "\"><v>" + n + "</v></c>";
        if (r == 1) rows += R"(<c r="E1"><f>FREQUENCY(A1:A5,B1:B3)</f><v>1</v></c>)";
        if (r == 3) rows += R"(<c r="D3"><f>SUM(A1:A5*B1:B5)</f><v>9</v></c>)";
        rows += "</row>";
    }
    rows += R"(<row r="7"><c r="D7" t="e"><f>SUM(A1:A5*B1:B5)</f><v>#VALUE!</v></c></row>)";
    const std::string book = writeXLSX(path("old.xlsx"), rows);
    const std::string out = path("out.xlsx");
    ASSERT_EQ(run({"recalc", book, "--out", out}).status, 0);
    const struct {
        const char* cell;
        const char* value;
    } values[] = {
        {"D7", "#VALUE!\n"},  // the row of neither range
        {"D3", "9\n"},        // A3*B3
        {"E1", "1\n"},        // the first count, without spilling
        {"E2", "\n"},
    };
    for (const auto& v : values) EXPECT_EQ(run({"eval", out, v.cell}).out, v.value) << v.cell;
    const std::string sheet = partOf(out, "xl/worksheets/sheet1.xml");
    EXPECT_NE(sheet.find("<f>SUM(A1:A5*B1:B5)</f>"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("<f>FREQUENCY(A1:A5,B1:B3)</f>"), std::string::npos) << sheet;
    EXPECT_EQ(sheet.find("t=\"array\""), std::string::npos) << sheet;
    EXPECT_EQ(sheet.find("cm=\""), std::string::npos) << sheet;
}

// In such a file, a reference that CHOOSE, IF, IFS or SWITCH passes on to a function taking ranges is the whole
// range there, as it is in Excel and LibreOffice; what they look at to choose, and a range that is the
// formula's value or an operand, is still intersected. The cached values are 0, so only the recalculation
// gives these.
TEST_F(ZelkSheetFiles, ReferencesThatChooseAndIfPassToARangeParameterAreNotIntersected) {
    const char* formulas[][2] = {
        {"C1", "SUM(CHOOSE(2,A1:A2,A1:A3,A1:A4))"},       // 6
        {"C2", "SUM(IF(TRUE,A1:A3,0))"},                  // 6
        {"C3", "SUM(IF(A1:A4&gt;2,A1:A4))"},              // 10: the condition reads A3
        {"C4", "SUM(_xlfn.IFS(FALSE,A1:A2,TRUE,A1:A3))"}, // 6
        {"C5", "SUM(_xlfn.SWITCH(2,1,A1:A2,2,A1:A3))"},   // 6
        {"C6", "SUM(INDEX(A1:A4,0,1))"},                  // 10
        {"C7", "SUM(IF(A1:A4&gt;2,A1:A4))"},              // #VALUE!: row 7 has no cell of the condition
        {"D2", "IF(TRUE,A1:A4,0)"},                       // 2: the formula's value, intersected
        {"D3", "CHOOSE(2,A1:A2,A1:A4)*10"},               // 30: an operand, intersected
    };
    std::string rows;
    for (int r = 1; r <= 7; ++r) {
        const std::string n = std::to_string(r);
        rows += "<row r=\"" + n + "\">";
        if (r <= 4) rows += "<c r=\"A" + n + "\"><v>" + n + "</v></c>";
        for (const auto& [cell, formula] : formulas)
            if (std::string(cell).substr(1) == n)
                rows += std::string("<c r=\"") + cell + "\"><f>" + formula + "</f><v>0</v></c>";
        rows += "</row>";
    }
    const std::string book = writeXLSX(path("older.xlsx"), rows);
    const std::string csv = path("older.csv");
    Outcome converted = run({"convert", book, csv, "--recalc"});
    ASSERT_EQ(converted.status, 0) << converted.err << converted.out;
    EXPECT_EQ(slurp(csv), "1,,6,\n2,,6,2\n3,,10,30\n4,,6,\n,,6,\n,,10,\n,,#VALUE!,\n");
    // Written back, they stay plain formulas, which mean the same there.
    const std::string out = path("older-again.xlsx");
    ASSERT_EQ(run({"recalc", book, "--out", out}).status, 0);
    const std::string sheet = partOf(out, "xl/worksheets/sheet1.xml");
    EXPECT_NE(sheet.find("<f>SUM(CHOOSE(2,A1:A2,A1:A3,A1:A4))</f>"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("<f>SUM(IF(TRUE,A1:A3,0))</f>"), std::string::npos) << sheet;
    EXPECT_EQ(sheet.find("t=\"array\""), std::string::npos) << sheet;
}

// Workbooks that LibreOffice and Gnumeric saved with their own results recalculate here to the same
// values, formula by formula.
TEST(ZelkSheetInterop, PeerResultsRecalculateToTheSameValues) {
    for (const char* name : {"libreoffice.xlsx", "gnumeric.xlsx"}) {
        const std::string file = std::string(ZELK_SAMPLES) + "/../src/DiduzIO/tests/fixtures/xlsx/" + name;
        const Outcome stored = run({"eval", file, "Calc!B1:B115", "--json"});
        const Outcome mine = run({"eval", file, "Calc!B1:B115", "--json", "--recalc"});
        ASSERT_EQ(stored.status, 0) << stored.err;
        ASSERT_EQ(mine.status, 0) << mine.err;
        const auto a = nlohmann::json::parse(stored.out)["values"];
        const auto b = nlohmann::json::parse(mine.out)["values"];
        ASSERT_EQ(a.size(), 115u);
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            const auto& x = a[i][0];
            const auto& y = b[i][0];
            if (x.is_number() && y.is_number())
                EXPECT_NEAR(x.get<double>(), y.get<double>(), 1e-9 * std::max(1.0, std::abs(x.get<double>()))) << name << " row " << i + 1;
            else
                EXPECT_EQ(x, y) << name << " row " << i + 1;
        }
    }
}

// What the reader drops is a loss that --fail-on-loss refuses: a merged range that is no range of the grid,
// the formatting of parts of a note and a note shown at all times (as LibreOffice saves them, either format).
TEST_F(ZelkSheetFiles, DroppedMergesAndNoteFormattingAreLosses) {
    const std::string bad =
        writeXLSX(path("bad.xlsx"), R"(<row r="1"><c r="A1"><v>1</v></c></row>)",
                  R"(<mergeCells count="1"><mergeCell ref="B2:ZZZZ99999999"/></mergeCells>)");
    Outcome merge = run({"convert", bad, path("merge.xlsx"), "--fail-on-loss"});
    EXPECT_EQ(merge.status, 2) << merge.out << merge.err;
    EXPECT_NE(merge.out.find("[loss] Merged cells: A merged range that is no range of the grid "
                             "(\u201CB2:ZZZZ99999999\u201D) was dropped."),
              std::string::npos)
        << merge.out;
    for (const char* fixture : {"ods/lo-notes.ods", "xlsx/lo-notes.xlsx"}) {
        const std::string book = ZELK_SAMPLES "/../src/DiduzIO/tests/fixtures/" + std::string(fixture);
        Outcome notes = run({"convert", book, path("notes.zelksheet"), "--fail-on-loss", "--overwrite"});
        EXPECT_EQ(notes.status, 2) << fixture << notes.out << notes.err;
        EXPECT_NE(
            notes.out.find(
                "[loss] Notes: Formatting of parts of a note's text (bold, italic, colours) is not loaded"),
            std::string::npos)
            << fixture << notes.out;
        EXPECT_NE(
            notes.out.find(
                "[loss] Notes: A note shown at all times is read as one shown when its cell is pointed at"),
            std::string::npos)
            << fixture << notes.out;
    }
}

}  // namespace
