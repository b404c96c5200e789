// Whole XLSX packages written: the package's parts and bytes, streaming and ordering of large sheets, the
// checks every written package passes, and saves that fail.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <csignal>
#include <map>
#include <set>
#include <string>

#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzIO/FormatRegistration.hpp"
#include "DiduzIO/Support/DefinedNameRule.hpp"
#include "DiduzIO/WorkbookReader.hpp"
#include "DiduzIO/WorkbookWriter.hpp"
#include "DiduzIO/XLSX/OPC.hpp"
#include "DiduzIO/XLSX/XLSXPreflight.hpp"
#include "DiduzIO/XLSX/XLSXReader.hpp"
#include "DiduzIO/XLSX/XLSXWriter.hpp"
#include "DiduzIO/XML/SAX.hpp"
#include "DiduzIO/XLSX/XLSXWriteContext.hpp"
#include "DiduzIO/Zip/Deflate.hpp"
#include "DiduzIO/Zip/ZipArchive.hpp"
#include "DiduzIO/Zip/ZipWriter.hpp"
#include "IOTestSupport.hpp"
#include "TestSupport/TempDir.hpp"
#include "XLSXTestPackage.hpp"

namespace DiduzIO {
namespace {

using namespace DiduzCore;
using namespace XLSXTesting;

WorkbookPtr sampleBook() {
    auto wb = std::make_shared<Workbook>(std::vector<std::string>{"Data", "Other sheet"});
    Sheet& s = *wb->sheets[0];
    s.cells().set(0, 0, Cell(Value::num(3)));
    s.cells().set(0, 1, Cell(Value::text("x")));
    s.cells().set(1, 1, Cell(Value::text("x")));
    s.cells().set(2, 1, Cell(Value::text(" lead")));
    s.cells().set(3, 0, Cell(Value::boolean(true)));
    s.cells().set(4, 0, Cell(Value::error(CellError::circular)));
    auto f = makeFormula(FormulaParser::parse("SUM(A1:A3)"));
    f->value = Value::num(6);
    s.cells().set(5, 0, Cell(Value::blank(), f));
    s.cells().set(6, 0, Cell(Value::blank(), makeFormula(FormulaParser::parse("XLOOKUP(1,A1:A2,A1:A2)"))));
    auto txt = makeFormula(FormulaParser::parse("\"a<b\""));
    txt->value = Value::text("a<b");
    s.cells().set(7, 0, Cell(Value::blank(), txt));
    CellStyle bold;
    bold.bold = true;
    s.cells().set(1, 3, Cell(Value::blank(), nullptr, wb->styles.intern(bold)));
    s.meta().merges = {RangeRef(10, 0, 11, 1)};
    s.meta().frozenRows = 1;
    s.meta().colWidths[0] = 100;
    s.meta().hyperlinks[CellRef(0, 0)] = Hyperlink("https://example.com#frag", std::string(300, 't'));
    s.meta().hyperlinks[CellRef(0, 1)] = Hyperlink("https://example.com#other");
    s.meta().print.printArea = RangeRef(0, 0, 5, 2);
    wb->sheets[1]->meta().isHidden = true;
    wb->setDefinedName(DefinedName("Rate", "XLOOKUP(1,Data!A1:A2,Data!A1:A2)"));
    wb->properties.title = "A & B";
    return wb;
}

TEST(XLSXWrite, PackageStructureAndRoundTrip) {
    const auto wb = sampleBook();
    const auto out = XLSXWriter::data(*wb, false, SaveOptions(), nullptr);
    const Parts parts = unzip(out.data);
    // Every Override names an existing part once; every relationship id of a part is unique.
    std::set<std::string> overrides;
    ClosureSAX types;
    types.onStart = [&](std::string_view name, const XMLAttributes& a) {
        if (name != "Override") return;
        std::string p(a.value("PartName").substr(1));
        EXPECT_TRUE(parts.contains(p)) << p;
        std::string lower = p;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_TRUE(overrides.insert(lower).second) << p;
    };
    SAX::parse(parts.at("[Content_Types].xml"), "types", true, types);
    for (const auto& [name, text] : parts) {
        if (!name.ends_with(".rels")) continue;
        std::set<std::string> ids;
        for (const auto& r : OPC::parseRels(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), ""))
            EXPECT_TRUE(ids.insert(r.id).second) << name << " " << r.id;
    }
    const std::string& sheet = parts.at("xl/worksheets/sheet1.xml");
    EXPECT_NE(sheet.find("<c r=\"A6\"><f>SUM(A1:A3)</f><v>6</v></c>"), std::string::npos);
    EXPECT_NE(sheet.find("<c r=\"A7\"><f>_xlfn.XLOOKUP(1,A1:A2,A1:A2)</f></c>"), std::string::npos);
    EXPECT_NE(sheet.find("<c r=\"A8\" t=\"str\"><f>&quot;a&lt;b&quot;</f><v>a&lt;b</v></c>"), std::string::npos);
    EXPECT_NE(sheet.find("<c r=\"A5\" t=\"e\"><v>#NUM!</v></c>"), std::string::npos);
    EXPECT_NE(sheet.find("<c r=\"D2\" s=\"1\"/>"), std::string::npos);
    // The sample's default font is the system face at 12 points, which the grid draws in the desktop's
    // sans-serif family (DejaVu Sans in the tests' font configuration): the file names that family, and
    // counts widths in its digits of 10.18 pixels, so 100 points (133.3 pixels) are 13.05 characters with
    // the padding of 12/256 of one, written with the fewest decimals that read back as 100 points.
    EXPECT_NE(parts.at("xl/styles.xml").find("<font><sz val=\"12\"/><name val=\"DejaVu Sans\"/>"), std::string::npos)
        << parts.at("xl/styles.xml").substr(0, 400);
    EXPECT_NE(sheet.find("<col min=\"1\" max=\"1\" width=\"13.0511\" customWidth=\"1\"/>"), std::string::npos);
    EXPECT_NE(parts.at("xl/workbook.xml").find("fullCalcOnLoad=\"1\""), std::string::npos);
    EXPECT_NE(parts.at("xl/workbook.xml").find("<sheet name=\"Other sheet\" sheetId=\"2\" state=\"hidden\""), std::string::npos);
    EXPECT_NE(parts.at("xl/workbook.xml").find("<definedName name=\"_xlnm.Print_Area\" localSheetId=\"0\">Data!$A$1:$C$6</definedName>"),
              std::string::npos);
    EXPECT_NE(parts.at("xl/sharedStrings.xml").find("count=\"3\" uniqueCount=\"2\""), std::string::npos);
    EXPECT_NE(parts.at("xl/sharedStrings.xml").find("<si><t xml:space=\"preserve\"> lead</t></si>"), std::string::npos);
    // Two links to one address share a relationship; the long tooltip is cut to 255 characters.
    EXPECT_EQ(parts.at("xl/worksheets/_rels/sheet1.xml.rels").find("rId2"), std::string::npos);
    EXPECT_NE(sheet.find("tooltip=\"" + std::string(255, 't') + "\""), std::string::npos);

    const auto back = load(out.data);
    const Sheet& s = *back.workbook->sheets[0];
    EXPECT_EQ(show(s, "A1"), "3");
    EXPECT_EQ(show(s, "B2"), "'x");
    EXPECT_EQ(show(s, "B3"), "' lead");
    EXPECT_EQ(show(s, "A4"), "TRUE");
    EXPECT_EQ(s.cell(6, 0)->formula->expr().formulaText(), "XLOOKUP(1,A1:A2,A1:A2)");
    EXPECT_TRUE(back.workbook->styles[s.cell(1, 3)->style].bold);
    EXPECT_EQ(s.meta().merges, wb->sheets[0]->meta().merges);
    EXPECT_EQ(s.meta().frozenRows, 1);
    EXPECT_EQ(s.meta().colWidths.at(0), 100);
    EXPECT_EQ(s.meta().hyperlinks.at(CellRef(0, 0)).target, "https://example.com#frag");
    EXPECT_EQ(s.meta().print.printArea, RangeRef(0, 0, 5, 2));
    EXPECT_TRUE(back.workbook->sheets[1]->meta().isHidden);
    EXPECT_EQ(back.workbook->definedName("Rate")->formula, "XLOOKUP(1,Data!A1:A2,Data!A1:A2)");
    EXPECT_EQ(back.workbook->properties.title, "A & B");
}

// A name whose formula is no formula (an address a reader could not make sense of) is never written: Excel
// would refuse the file. The report says so.
TEST(XLSXWrite, NamesWithoutAFormulaAreNotWritten) {
    auto wb = sampleBook();
    wb->setDefinedName(DefinedName("Broken", "OFFSET([$'Sheet1'.$A$1];2"));
    wb->setDefinedName(DefinedName("Empty", ""));
    const Parts parts = unzip(XLSXWriter::data(*wb, false, SaveOptions(), nullptr).data);
    const std::string& book = parts.at("xl/workbook.xml");
    EXPECT_EQ(book.find("\"Broken\""), std::string::npos) << book;
    EXPECT_EQ(book.find("\"Empty\""), std::string::npos) << book;
    EXPECT_NE(book.find("<definedName name=\"Rate\">"), std::string::npos) << book;
    const auto issues = XLSXPreflight::check(*wb, false, nullptr);
    for (const char* name : {"Broken", "Empty"})
        EXPECT_TRUE(std::any_of(issues.begin(), issues.end(), [&](const CompatibilityIssue& i) {
            return i.severity == CompatibilityIssue::Severity::loss &&
                   i.detail == "The name \u201C" + std::string(name) + "\u201D holds no formula that can be written and is not written.";
        })) << name;
}

// Canonically equivalent texts are one shared string, stored in the form met first; texts that differ in
// anything else (letter case, a compatibility form) stay apart.
TEST(XLSXWrite, CanonicallyEquivalentTextsShareOneSharedString) {
    const struct {
        const char* first;
        const char* second;
        const char* stored;
        bool shared;
    } cases[] = {
        {"caf\xC3\xA9", "cafe\xCC\x81", "caf\xC3\xA9", true},   // precomposed first
        {"cafe\xCC\x81", "caf\xC3\xA9", "cafe\xCC\x81", true},  // decomposed first
        {"caf\xC3\xA9", "CAF\xC3\x89", "caf\xC3\xA9", false},   // letter case differs
        {"\xEF\xAC\x81", "fi", "\xEF\xAC\x81", false},          // a ligature is only compatibly equal
    };
    for (const auto& c : cases) {
        auto wb = std::make_shared<Workbook>(std::vector<std::string>{"S"});
        wb->sheets[0]->cells().set(0, 0, Cell(Value::text(c.first)));
        wb->sheets[0]->cells().set(1, 0, Cell(Value::text(c.second)));
        wb->sheets[0]->cells().set(2, 0, Cell(Value::text(c.first)));
        const auto bytes = XLSXWriter::data(*wb, false, SaveOptions(), nullptr).data;
        const std::string& sst = unzip(bytes).at("xl/sharedStrings.xml");
        EXPECT_NE(sst.find(c.shared ? "count=\"3\" uniqueCount=\"1\"" : "count=\"3\" uniqueCount=\"2\""),
                  std::string::npos)
            << sst;
        EXPECT_NE(sst.find(std::string("<si><t>") + c.stored + "</t></si>"), std::string::npos) << sst;
        const auto back = load(bytes);
        EXPECT_EQ(show(*back.workbook->sheets[0], "A1"), std::string("'") + c.first);
        EXPECT_EQ(show(*back.workbook->sheets[0], "A2"), std::string("'") + (c.shared ? c.first : c.second));
    }
}

// Large sheets are printed in bands of rows on several threads: the part must read as one written in a
// single pass, with rows in order (cell rows and attribute-only rows interleaved across band ends),
// shared strings numbered by first use, and the flags of any band reaching the workbook.
TEST(XLSXWrite, LargeSheetsKeepRowOrderAndSharedStringOrder) {
    auto wb = std::make_shared<Workbook>(std::vector<std::string>{"Big"});
    Sheet& s = *wb->sheets[0];
    constexpr std::int64_t kRows = 40'000;  // cells on even rows only, three to a row
    std::set<std::int64_t> expectedRows;
    for (std::int64_t r = 0; r < kRows; r += 2) {
        s.cells().set(r, 0, Cell(Value::text("t" + std::to_string((r / 2) % 7))));
        s.cells().set(r, 1, Cell(Value::num(static_cast<double>(r))));
        auto f = makeFormula(FormulaParser::parse("B" + std::to_string(r + 1) + "*2"));
        f->value = Value::num(static_cast<double>(2 * r));
        s.cells().set(r, 2, Cell(Value::blank(), f));
        expectedRows.insert(r);
    }
    // Attribute-only rows between all cell rows (so also where one band ends and the next begins), and
    // after the last one.
    for (std::int64_t r = 1; r < kRows + 50; r += 2) {
        s.meta().hiddenRows.insert(r);
        expectedRows.insert(r);
    }
    s.meta().rowHeights[kRows + 100] = 30;
    expectedRows.insert(kRows + 100);
    // A dynamic array and an uncomputed formula far from the first rows.
    auto spill = makeFormula(FormulaParser::parse("SEQUENCE(2)"));
    spill->value = Value::num(1);
    spill->spill = RangeRef(kRows - 2, 4, kRows - 1, 4);
    s.cells().set(kRows - 2, 4, Cell(Value::blank(), spill));
    s.cells().set(kRows - 4, 5, Cell(Value::blank(), makeFormula(FormulaParser::parse("1+1"))));

    const auto out = XLSXWriter::data(*wb, false, SaveOptions(), nullptr);
    const Parts parts = unzip(out.data);
    const std::string& sheet = parts.at("xl/worksheets/sheet1.xml");
    std::vector<std::int64_t> rows;
    std::int64_t hidden = 0;
    ClosureSAX sax;
    sax.onStart = [&](std::string_view name, const XMLAttributes& a) {
        if (name != "row") return;
        rows.push_back(std::stoll(std::string(a.value("r"))) - 1);
        if (a.value("hidden") == "1") ++hidden;
    };
    SAX::parse(sheet, "sheet", true, sax);
    EXPECT_EQ(rows, std::vector<std::int64_t>(expectedRows.begin(), expectedRows.end()));
    EXPECT_EQ(hidden, (kRows + 50) / 2);
    EXPECT_NE(sheet.find("<row r=\"40101\" ht=\"30\" customHeight=\"1\"/></sheetData>"), std::string::npos);
    EXPECT_NE(sheet.find("<c r=\"E39999\" cm=\"1\"><f t=\"array\" ref=\"E39999:E40000\">_xlfn.SEQUENCE(2)</f><v>1</v></c>"),
              std::string::npos);
    EXPECT_NE(sheet.find("<c r=\"C39999\"><f>B39999*2</f><v>79996</v></c>"), std::string::npos);
    EXPECT_NE(parts.at("xl/sharedStrings.xml")
                  .find("count=\"20000\" uniqueCount=\"7\"><si><t>t0</t></si><si><t>t1</t></si><si><t>t2</t></si>"),
              std::string::npos);
    EXPECT_TRUE(parts.contains("xl/metadata.xml"));
    EXPECT_NE(parts.at("xl/workbook.xml").find("fullCalcOnLoad=\"1\""), std::string::npos);

    const auto back = load(out.data);
    const Sheet& b = *back.workbook->sheets[0];
    for (std::int64_t r = 0; r < kRows; r += 2) {
        ASSERT_EQ(b.value(r, 0), Value::text("t" + std::to_string((r / 2) % 7))) << r;
        ASSERT_EQ(b.value(r, 1), Value::num(static_cast<double>(r))) << r;
        ASSERT_EQ(b.cell(r, 2)->formula->expr().formulaText(), "B" + std::to_string(r + 1) + "*2") << r;
    }
}

// A sheet of many waves of bands goes to its part as it is printed and deflated in pieces: the part still
// reads as one, with every row once and in order and shared strings numbered by first use across waves.
TEST(XLSXWrite, SheetsOfManyWavesStreamIntoOneEntry) {
    auto wb = std::make_shared<Workbook>(std::vector<std::string>{"Waves"});
    CellStore& cells = wb->sheets[0]->cells();
    constexpr std::int64_t kRows = 24'000, kCols = 16;  // 384,000 cells: 24 bands, three waves
    for (std::int64_t r = 0; r < kRows; ++r) {
        cells.set(r, 0, Cell(Value::text("s" + std::to_string(r % 5'000))));
        for (std::int64_t c = 1; c < kCols - 1; ++c) cells.set(r, c, Cell(Value::num(static_cast<double>(r * kCols + c))));
        auto f = makeFormula(FormulaParser::parse("B" + std::to_string(r + 1) + "+1"));
        f->value = Value::num(static_cast<double>(r * kCols + 2));
        cells.set(r, kCols - 1, Cell(Value::blank(), f));
    }
    const auto out = XLSXWriter::data(*wb, false, SaveOptions(), nullptr);
    const Parts parts = unzip(out.data);
    const std::string& sheet = parts.at("xl/worksheets/sheet1.xml");
    ASSERT_GT(sheet.size(), std::size_t{4} << 20);
    std::int64_t row = -1, cellCount = 0;
    bool ordered = true;
    ClosureSAX sax;
    sax.onStart = [&](std::string_view name, const XMLAttributes& a) {
        if (name == "c") ++cellCount;
        if (name != "row") return;
        ordered = ordered && std::stoll(std::string(a.value("r"))) == row + 2;
        ++row;
    };
    SAX::parse(sheet, "sheet", true, sax);
    EXPECT_TRUE(ordered);
    EXPECT_EQ(row, kRows - 1);
    EXPECT_EQ(cellCount, kRows * kCols);
    EXPECT_TRUE(sheet.ends_with("<c r=\"P24000\"><f>B24000+1</f><v>383986</v></c></row></sheetData>"
                                "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
                                "footer=\"0.3\"/><pageSetup paperSize=\"1\" orientation=\"portrait\"/></worksheet>"));
    EXPECT_NE(parts.at("xl/sharedStrings.xml").find("count=\"24000\" uniqueCount=\"5000\"><si><t>s0</t></si><si><t>s1</t></si>"),
              std::string::npos);
    EXPECT_NE(sheet.find("<c r=\"A23999\" t=\"s\"><v>3998</v></c>"), std::string::npos);
}

// The cell checks of a large sheet run in pieces (a column's rows in bands, or a whole column each for a
// sheet of fewer rows); their findings come in the order of a column-by-column walk, counted once each,
// whatever piece found them.
TEST(XLSXWrite, LargeSheetChecksKeepTheWalkOrder) {
    struct Case {
        std::int64_t rows;
        std::vector<std::pair<std::int64_t, std::int64_t>> longTexts;
        std::string locations;
    };
    const std::vector<Case> cases = {
        {100'000, {{99'999, 1}, {5, 0}, {39'999, 2}, {70'000, 0}, {1, 1}, {33'000, 1}},
         "S!A6, S!A70001, S!B2, S!B33001, S!B100000, \u2026"},
        {6'000, {{5'999, 1}, {5, 0}, {3'999, 2}, {4'000, 0}, {1, 1}, {3'000, 1}},
         "S!A6, S!A4001, S!B2, S!B3001, S!B6000, \u2026"},
    };
    const std::string longText(32'768, 'x');
    for (const Case& c : cases) {
        Workbook wb(std::vector<std::string>{"S"});
        CellStore& cells = wb.sheets[0]->cells();
        for (std::int64_t r = 0; r < c.rows; ++r)
            for (std::int64_t col = 0; col < 3; ++col) cells.set(r, col, Cell(Value::num(1)));
        for (const auto& [r, col] : c.longTexts) cells.set(r, col, Cell(Value::text(longText)));
        cells.set(2, 0, Cell(Value::error(CellError::circular)));
        const auto issues = XLSXPreflight::check(wb, false, nullptr);
        ASSERT_EQ(issues.size(), 2u) << issues[0].feature << " " << issues[0].detail << " " << issues[0].location.value_or("");
        EXPECT_EQ(issues[0].feature, "Errors") << c.rows;
        EXPECT_EQ(issues[0].location, "S!A3") << c.rows;
        EXPECT_EQ(issues[1].detail, "Text longer than 32,767 characters is truncated (Excel's cell limit). (\u00D76)") << c.rows;
        EXPECT_EQ(issues[1].location, c.locations) << c.rows;
    }
}

// The cell checks of every large sheet run together before the sheets are gone through: each finding is
// still counted in sheet order, a small sheet between them (walked in its turn) included, and the
// findings of a sheet come before what the checks of the next sheet's settings add.
TEST(XLSXWrite, LargeSheetsCheckedTogetherKeepTheSheetOrder) {
    struct Sheet {
        const char* name;
        std::int64_t rows;
        std::vector<std::pair<std::int64_t, std::int64_t>> longTexts;
    };
    const std::vector<Sheet> sheets = {{"L1", 17'000, {{16'999, 0}}},
                                       {"Small", 3, {{1, 0}}},
                                       {"L2", 40'000, {{1, 1}, {35'000, 0}}},
                                       {"L3", 17'000, {{8, 0}, {9, 0}}}};
    std::vector<std::string> names;
    for (const Sheet& s : sheets) names.push_back(s.name);
    Workbook wb(names);
    const std::string longText(32'768, 'x');
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        CellStore& cells = wb.sheets[i]->cells();
        for (std::int64_t r = 0; r < sheets[i].rows; ++r)
            for (std::int64_t col = 0; col < 2; ++col) cells.set(r, col, Cell(Value::num(1)));
        for (const auto& [r, col] : sheets[i].longTexts) cells.set(r, col, Cell(Value::text(longText)));
        cells.set(2, 1, Cell(Value::error(CellError::circular)));
    }
    wb.sheets[2]->meta().rowHeights[4] = 500;  // a finding of L2's settings, after its cells'
    // A finding first made in L3, after L2's settings.
    wb.sheets[3]->cells().set(16'000, 1, Cell(Value::blank(), makeFormula(FormulaParser::parse("\"" + std::string(9'000, 'y') + "\""))));
    const auto issues = XLSXPreflight::check(wb, false, nullptr);
    std::vector<std::string> found;
    for (const auto& i : issues) found.push_back(i.feature + " | " + i.detail + " | " + i.location.value_or(""));
    EXPECT_EQ(found, (std::vector<std::string>{
                         "Text length | Text longer than 32,767 characters is truncated (Excel's cell limit). (\u00D76) | "
                         "L1!A17000, Small!A2, L2!A35001, L2!B2, L3!A9, \u2026",
                         "Errors | The circular-reference error #CIRC! does not exist in Excel and is written as #NUM!. (\u00D74) | "
                         "L1!B3, Small!B3, L2!B3, L3!B3",
                         "Row heights | Rows taller than 409.5 points are reduced to Excel's maximum height. | L2",
                         "Formulas | A formula is longer than Excel's limit of 8,192 characters; Excel may refuse the file. | L3!B16001"}));
}

// A sheet's part deflates while the next sheet is printed: the parts of every sheet still come in the
// order of the sheets, each sheet's own parts after its worksheet part and before the next sheet's, and
// each worksheet part is the Deflate of its text in pieces, as one written at once would be.
TEST(XLSXWrite, SheetsDeflatingBehindTheNextKeepTheirOrder) {
    auto wb = std::make_shared<Workbook>(std::vector<std::string>{"Big1", "Small", "Big2", "Tiny"});
    for (const std::size_t s : {std::size_t{0}, std::size_t{2}}) {
        CellStore& cells = wb->sheets[s]->cells();
        for (std::int64_t r = 0; r < 20'000; ++r)
            for (std::int64_t c = 0; c < 4; ++c) {
                auto f = makeFormula(FormulaParser::parse("A" + std::to_string(r + 1) + "*" + std::to_string(c + s)));
                f->value = Value::num(static_cast<double>(r * c + static_cast<std::int64_t>(s)));
                cells.set(r, c + 1, Cell(Value::blank(), f));
            }
        wb->sheets[s]->meta().comments[CellRef(0, 1)] = CellComment("Ann", "note " + std::to_string(s));
    }
    wb->sheets[1]->cells().set(0, 0, Cell(Value::num(7)));
    wb->sheets[1]->meta().comments[CellRef(0, 0)] = CellComment("Bo", "small");
    const auto out = XLSXWriter::data(*wb, false, SaveOptions(), nullptr);
    const ZipArchive archive(out.data);
    std::vector<std::string> sheetParts;  // the worksheet parts and comment parts, in archive order
    for (const auto& e : archive.entries())
        if (e.name.starts_with("xl/worksheets/sheet") || e.name.starts_with("xl/comments")) sheetParts.push_back(e.name);
    EXPECT_EQ(sheetParts, (std::vector<std::string>{"xl/worksheets/sheet1.xml", "xl/comments1.xml", "xl/worksheets/sheet2.xml",
                                                    "xl/comments2.xml", "xl/worksheets/sheet3.xml", "xl/comments3.xml",
                                                    "xl/worksheets/sheet4.xml"}));
    for (const std::string part : {"xl/worksheets/sheet1.xml", "xl/worksheets/sheet3.xml"}) {
        const auto text = archive.data(part);
        ASSERT_GT(text.size(), std::size_t{2} << 20) << part;  // in pieces
        const auto entry = archive.entry(part);
        ASSERT_TRUE(entry);
        // The entry's data follows its local header (30 bytes, then the name and the extra field).
        const auto at = static_cast<std::size_t>(entry->localHeaderOffset);
        const std::size_t skip = 30 + (out.data[at + 26] | out.data[at + 27] << 8) + (out.data[at + 28] | out.data[at + 29] << 8);
        const auto begin = out.data.begin() + static_cast<std::ptrdiff_t>(at + skip);
        EXPECT_EQ(std::vector<std::uint8_t>(begin, begin + entry->compressedSize), Deflate::compressInPieces(text, kPartDeflateLevel))
            << part;
    }
    const auto back = load(out.data);
    ASSERT_EQ(back.workbook->sheets.size(), 4u);
    EXPECT_EQ(back.workbook->sheets[2]->cell(19'999, 4)->formula->expr().formulaText(), "A20000*5");
    EXPECT_EQ(show(*back.workbook->sheets[1], "A1"), "7");
    EXPECT_EQ(back.workbook->sheets[2]->meta().comments.at(CellRef(0, 1)).text, "note 2");
}

// Worksheet parts print on the pool's threads, several at once, while the next sheets are written: every
// part holds the same bytes, in the same order, as when each sheet's part is printed before the next sheet
// is written, including what goes by sheet order (shared-string indexes, table names and numbers, comment
// and table parts) and what the cells ask of the workbook (dynamic arrays, a full recalculation).
TEST(XLSXWrite, PartsPrintedAtOnceEqualPartsPrintedOneByOne) {
    std::vector<std::string> names;
    for (int i = 0; i < 9; ++i) names.push_back("S" + std::to_string(i));
    auto wb = std::make_shared<Workbook>(names);
    for (std::size_t s = 0; s < names.size(); ++s) {
        Sheet& sheet = *wb->sheets[s];
        CellStore& cells = sheet.cells();
        // Sheets 1 and 5 are long enough to be deflated in pieces; the others a few rows.
        const std::int64_t rows = s == 1 || s == 5 ? 30'000 : 3 + static_cast<std::int64_t>(s);
        for (std::int64_t r = 0; r < rows; ++r) {
            // Texts shared between sheets and texts of one sheet, so that indexes depend on the sheets' order.
            cells.set(r, 0, Cell(Value::text(r % 3 == 0 ? "shared " + std::to_string(r % 7) : names[s] + " " + std::to_string(r))));
            auto f = makeFormula(FormulaParser::parse("A" + std::to_string(r + 1) + "&\"x\"+S0!B" + std::to_string(r + 1)));
            f->value = Value::num(static_cast<double>(r) * 0.25 + static_cast<double>(s));
            cells.set(r, 1, Cell(Value::blank(), f));
        }
        if (s == 3) {  // a blank result asks for a full recalculation
            cells.set(0, 4, Cell(Value::blank(), makeFormula(FormulaParser::parse("C1"))));
        }
        if (s == 6) {  // a spilling formula
            auto spill = makeFormula(FormulaParser::parse("SEQUENCE(3)"));
            spill->value = Value::num(1);
            spill->spill = RangeRef(0, 5, 2, 5);
            cells.set(0, 5, Cell(Value::blank(), spill));
        }
        if (s % 2 == 0) {  // tables of the same name get names and numbers in sheet order
            cells.set(0, 8, Cell(Value::text("Head")));
            cells.set(1, 8, Cell(Value::num(1)));
            sheet.meta().tables = {TableDef(1, "T", RangeRef(0, 8, 1, 8), {TableColumn{"Head"}})};
        }
        if (s % 3 == 0) sheet.meta().comments[CellRef(0, 1)] = CellComment("Ann", "note " + std::to_string(s));
    }
    const auto oneByOne = XLSXWriter::data(*wb, false, SaveOptions(), nullptr, 1);
    const ZipArchive serial(oneByOne.data);
    ASSERT_TRUE(serial.entry("xl/metadata.xml"));
    const auto workbookPart = serial.data("xl/workbook.xml");
    EXPECT_NE(std::string(workbookPart.begin(), workbookPart.end()).find("fullCalcOnLoad"), std::string::npos);
    ASSERT_GT(serial.data("xl/worksheets/sheet2.xml").size(), std::size_t{2} << 20);  // in pieces
    for (const std::size_t atOnce : {std::size_t{0}, std::size_t{2}, std::size_t{3}, std::size_t{9}}) {
        const auto out = XLSXWriter::data(*wb, false, SaveOptions(), nullptr, atOnce);
        const ZipArchive archive(out.data);
        ASSERT_EQ(archive.entries().size(), serial.entries().size()) << atOnce;
        for (std::size_t i = 0; i < archive.entries().size(); ++i) {
            const auto& a = archive.entries()[i];
            const auto& b = serial.entries()[i];
            ASSERT_EQ(a.name, b.name) << atOnce;
            EXPECT_EQ(a.compressedSize, b.compressedSize) << a.name << " " << atOnce;
            EXPECT_EQ(archive.data(a), serial.data(b)) << a.name << " " << atOnce;
        }
        EXPECT_EQ(out.issues.size(), oneByOne.issues.size()) << atOnce;
    }
}

namespace {

// A package with the time stamps of its local and central headers set to zero (no ZIP64 records).
std::vector<std::uint8_t> withoutDates(std::vector<std::uint8_t> zip) {
    const auto get16 = [&](std::size_t at) { return static_cast<std::size_t>(zip[at] | zip[at + 1] << 8); };
    const auto get32 = [&](std::size_t at) { return get16(at) | get16(at + 2) << 16; };
    const std::size_t end = zip.size() - 22;
    std::size_t at = get32(end + 16);
    for (std::size_t i = 0; i < get16(end + 10); ++i) {
        std::fill_n(zip.begin() + static_cast<std::ptrdiff_t>(at + 12), 4, 0);
        std::fill_n(zip.begin() + static_cast<std::ptrdiff_t>(get32(at + 42) + 10), 4, 0);
        at += 46 + get16(at + 28) + get16(at + 30) + get16(at + 32);
    }
    return zip;
}

}  // namespace

// A saved XLSX file is written from the package's runs, as deflated, without gathering them into one
// buffer: its bytes are those of the package made in memory, and a save that fails leaves the file it
// would have replaced as it was.
TEST(XLSXWrite, SavedFilesHoldTheBytesOfThePackageInMemory) {
    registerFileFormats();
    auto wb = std::make_shared<Workbook>(std::vector<std::string>{"Big", "Small", "Texts"});
    CellStore& big = wb->sheets[0]->cells();
    for (std::int64_t r = 0; r < 30'000; ++r)
        for (std::int64_t c = 0; c < 2; ++c) {
            auto f = makeFormula(FormulaParser::parse("Small!A1*" + std::to_string(r + c)));
            f->value = Value::num(static_cast<double>(r) * 1.5 + static_cast<double>(c));
            big.set(r, c, Cell(Value::blank(), f));
        }
    wb->sheets[1]->cells().set(0, 0, Cell(Value::num(2)));
    for (std::int64_t r = 0; r < 500; ++r) wb->sheets[2]->cells().set(r, 0, Cell(Value::text("t" + std::to_string(r % 37))));
    TestSupport::TempDir dir;
    const auto path = dir / "book.xlsx";
    WorkbookWriter::save(*wb, path, FileFormat::xlsx);
    const std::string text = TestSupport::readText(path);
    const std::vector<std::uint8_t> saved(text.begin(), text.end());
    const auto inMemory = XLSXWriter::data(*wb, false, SaveOptions(), nullptr).data;
    ASSERT_GT(ZipArchive(inMemory).data("xl/worksheets/sheet1.xml").size(), std::size_t{2} << 20);  // deflated in pieces
    EXPECT_EQ(saved.size(), inMemory.size());
    EXPECT_TRUE(withoutDates(saved) == withoutDates(inMemory));
    EXPECT_TRUE(withoutDates(WorkbookWriter::data(*wb, FileFormat::xlsx).data) == withoutDates(inMemory));
    // A workbook the writer refuses, and a destination that became a folder: nothing is replaced.
    wb->sheets[1]->name() = "Big";
    EXPECT_EQ(Testing::caught([&] { WorkbookWriter::save(*wb, path, FileFormat::xlsx); }).kind(), DiduzIOError::Kind::invalidWorkbook);
    EXPECT_EQ(TestSupport::readText(path), text);
    wb->sheets[1]->name() = "Small";
    std::filesystem::create_directories(dir / "folder.xlsx");
    EXPECT_EQ(Testing::caught([&] { WorkbookWriter::save(*wb, dir / "folder.xlsx", FileFormat::xlsx); }).kind(),
              DiduzIOError::Kind::writeFailed);
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"book.xlsx", "folder.xlsx"}));
    EXPECT_EQ(TestSupport::readText(path), text);
}

// A file named as a template is typed as one, as Excel requires of the extension, and reads back as the
// workbook it holds; the same bytes under a workbook's name are typed as a workbook.
TEST(XLSXWrite, TemplateFilesCarryTheTemplatesContentType) {
    registerFileFormats();
    const auto wb = sampleBook();
    TestSupport::TempDir dir;
    struct Case {
        const char* name;
        FileFormat format;
        const char* type;
    };
    const std::vector<Case> cases{
        {"book.xltx", FileFormat::xlsx, "application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml"},
        {"BOOK.XLTX", FileFormat::xlsx, "application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml"},
        {"book.xltm", FileFormat::xlsm, "application/vnd.ms-excel.template.macroEnabled.main+xml"},
        {"book.xlsx", FileFormat::xlsx, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"},
        {"book.xlsm", FileFormat::xlsm, "application/vnd.ms-excel.sheet.macroEnabled.main+xml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / c.name;
        WorkbookWriter::save(*wb, path, c.format);
        const std::string text = TestSupport::readText(path);
        const std::string types = unzip(std::vector<std::uint8_t>(text.begin(), text.end())).at("[Content_Types].xml");
        EXPECT_NE(types.find(R"(<Override PartName="/xl/workbook.xml" ContentType=")" + std::string(c.type) + "\"/>"),
                  std::string::npos)
            << types;
        const auto back = WorkbookReader::load(path, std::nullopt);
        EXPECT_EQ(back.format, c.format);
        EXPECT_EQ(show(*back.workbook->sheets[0], "A1"), "3");
        EXPECT_EQ(back.workbook->definedName("Rate")->formula, "XLOOKUP(1,Data!A1:A2,Data!A1:A2)");
    }
}

namespace {

// Nine sheets of formulas, more than print at once, so that a save to a file writes the first sheets'
// entries while the last ones print; `last` changes the last sheet.
std::shared_ptr<Workbook> sheetsWrittenEarly(const std::function<void(CellStore&, SheetMeta&)>& last = {}) {
    std::vector<std::string> names;
    for (int s = 0; s < 9; ++s) names.push_back("S" + std::to_string(s));
    auto wb = std::make_shared<Workbook>(names);
    for (int s = 0; s < 9; ++s) {
        CellStore& cells = wb->sheets[static_cast<std::size_t>(s)]->cells();
        for (std::int64_t r = 0; r < 3'000; ++r) {
            auto f = makeFormula(FormulaParser::parse("A" + std::to_string(r + 1) + "*" + std::to_string(s + 2)));
            f->value = Value::num(static_cast<double>(r * (s + 2)));
            cells.set(r, 0, Cell(Value::num(static_cast<double>(r))));
            cells.set(r, 1, Cell(Value::blank(), f));
        }
    }
    if (last) last(wb->sheets.back()->cells(), wb->sheets.back()->meta());
    return wb;
}

std::set<std::string> namesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

// Limits the size of the files the process writes (a write past it fails with EFBIG) while it lives.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        handler_ = ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, old_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, handler_);
    }

  private:
    rlimit old_{};
    sighandler_t handler_;
};

}  // namespace

// A save to a file writes the sheets' entries to it while the last sheets print, at the places a head
// worked out before those sheets are done leaves them: the file holds the package's bytes whether the
// last sheets change the head (a spill, a blank result) or not, and nothing else is left in the folder.
TEST(XLSXWrite, EntriesWrittenEarlyMakeThePackagesBytes) {
    registerFileFormats();
    PreservedParts kept;
    kept.theme = "xl/theme/theme1.xml";
    kept.parts["xl/theme/theme1.xml"] = {'<', 'x', '/', '>'};
    const auto spill = [](CellStore& cells, SheetMeta&) {
        auto f = makeFormula(FormulaParser::parse("SEQUENCE(3)"));
        f->value = Value::num(1);
        f->spill = RangeRef(0, 5, 2, 5);
        cells.set(0, 5, Cell(Value::blank(), f));
    };
    const struct Case {
        const char* label;
        std::function<void(CellStore&, SheetMeta&)> last;
        bool spillFirst = false;
        const PreservedParts* preserved = nullptr;
    } cases[] = {
        {"plain sheets", {}},
        {"a spill in the last sheet", spill},
        {"a spill in the first sheet and the last", spill, true},
        {"a blank result in the last sheet", [](CellStore& cells, SheetMeta&) {
             cells.set(0, 4, Cell(Value::blank(), makeFormula(FormulaParser::parse("C1"))));
         }},
        {"a table and a note in the last sheet", [](CellStore& cells, SheetMeta& meta) {
             cells.set(0, 8, Cell(Value::text("Head")));
             cells.set(1, 8, Cell(Value::num(1)));
             meta.tables = {TableDef(1, "T", RangeRef(0, 8, 1, 8), {TableColumn{"Head"}})};
             meta.comments[CellRef(0, 1)] = CellComment("Ann", "note");
         }},
        {"a preserved theme", {}, false, &kept},
    };
    for (const Case& c : cases) {
        const auto wb = sheetsWrittenEarly(c.last);
        if (c.spillFirst) spill(wb->sheets[0]->cells(), wb->sheets[0]->meta());
        TestSupport::TempDir dir;
        const auto path = dir / "book.xlsx";
        TestSupport::writeText(path, "previous");
        WorkbookWriter::save(*wb, path, FileFormat::xlsx, SaveOptions(), c.preserved);
        const std::string text = TestSupport::readText(path);
        const auto inMemory = XLSXWriter::data(*wb, false, SaveOptions(), c.preserved).data;
        ASSERT_EQ(text.size(), inMemory.size()) << c.label;
        EXPECT_TRUE(withoutDates(std::vector<std::uint8_t>(text.begin(), text.end())) == withoutDates(inMemory)) << c.label;
        EXPECT_EQ(namesIn(dir.path), std::set<std::string>{"book.xlsx"}) << c.label;
    }
}

// A save that fails once entries are in its temporary (its writes stopped by the file-size limit early, or
// only in the last bytes) leaves the old file as it was and no temporary.
TEST(XLSXWrite, SavesFailingAfterEarlyEntriesLeaveTheOldFile) {
    registerFileFormats();
    const auto wb = sheetsWrittenEarly();
    const std::size_t size = XLSXWriter::data(*wb, false, SaveOptions(), nullptr).data.size();
    TestSupport::TempDir dir;
    const auto path = dir / "book.xlsx";
    TestSupport::writeText(path, "previous");
    for (const rlim_t limit : {rlim_t{64} << 10, static_cast<rlim_t>(size - 1)}) {
        const auto e = Testing::caught([&] {
            FileSizeLimit small(limit);
            WorkbookWriter::save(*wb, path, FileFormat::xlsx);
        });
        EXPECT_EQ(e.kind(), DiduzIOError::Kind::writeFailed) << limit;
        EXPECT_EQ(TestSupport::readText(path), "previous") << limit;
        EXPECT_EQ(namesIn(dir.path), std::set<std::string>{"book.xlsx"}) << limit;
    }
}

TEST(XLSXWrite, RefusedWorkbooksAndGridLimits) {
    Workbook none;
    EXPECT_EQ(Testing::caught([&] { XLSXWriter::data(none, false, SaveOptions(), nullptr); }).message(),
              "A workbook needs at least one sheet to be saved as XLSX.");
    Workbook twice(std::vector<std::string>{"Sheet1", "SHEET1"});
    EXPECT_NE(Testing::caught([&] { XLSXWriter::data(twice, false, SaveOptions(), nullptr); }).message().find("SHEET1"),
              std::string::npos);
    const std::pair<const char*, bool> names[] = {{"", false},        {"A1", false},    {"xfd1048576", false}, {"$A$1", false},
                                                  {"R", false},       {"c", false},     {"true", false},       {"1abc", false},
                                                  {"a b", false},     {"a-b", false},   {"_x", true},          {"\\x", true},
                                                  {"a.b?c", true},    {"XFE1", true},   {"A0", true},          {"A1048577", true},
                                                  {"A1B", true},      {"R1C1", true},   {"Umsatz_2024", true}};
    for (const auto& [name, valid] : names) EXPECT_EQ(isValidDefinedName(name), valid) << name;
}

TEST(XLSXWrite, PreservedPartsAreCopiedOnlyWhenCleanAndFree) {
    auto wb = std::make_shared<Workbook>(std::vector<std::string>{"S"});
    PreservedParts kept;
    kept.theme = "xl/theme/theme1.xml";
    kept.parts["xl/theme/theme1.xml"] = {'<', 'x', '/', '>'};
    kept.parts["xl/theme/_rels/theme1.xml.rels"] = {};
    const std::string rels = R"(<Relationships><Relationship Id="a" Type="t" Target="../../XL/STYLES.XML"/>)"
                             R"(<Relationship Id="b" Type="t" Target="../media/ok.png"/></Relationships>)";
    kept.parts["xl/theme/_rels/theme1.xml.rels"].assign(rels.begin(), rels.end());
    kept.parts["XL/STYLES.XML"] = {'x'};
    kept.parts["xl/media/ok.png"] = {'p'};
    kept.contentTypes["xl/theme/theme1.xml"] = "application/vnd.openxmlformats-officedocument.theme+xml";
    const auto out = XLSXWriter::data(*wb, false, SaveOptions(), &kept);
    const Parts parts = unzip(out.data);
    EXPECT_TRUE(parts.contains("xl/theme/theme1.xml"));
    EXPECT_TRUE(parts.contains("xl/media/ok.png"));
    EXPECT_FALSE(parts.contains("XL/STYLES.XML"));
    bool warned = false;
    for (const auto& i : out.issues) warned = warned || i.detail.find("XL/STYLES.XML collides") != std::string::npos;
    EXPECT_TRUE(warned);
    EXPECT_NE(parts.at("[Content_Types].xml").find("Extension=\"png\" ContentType=\"application/octet-stream\""), std::string::npos);
}

// The save's checks run on the pool while the sheets are written: their findings still come first, in
// their order, before what assembling the package adds.
TEST(XLSXWrite, ChecksRunBesideTheSheetsAndComeFirst) {
    auto wb = std::make_shared<Workbook>(std::vector<std::string>{"Big", "S"});
    CellStore& big = wb->sheets[0]->cells();
    for (std::int64_t r = 0; r < 20'000; ++r) big.set(r, 0, Cell(Value::num(static_cast<double>(r))));
    big.set(7, 0, Cell(Value::text(std::string(32'768, 'x'))));
    big.set(19'000, 0, Cell(Value::error(CellError::circular)));
    wb->sheets[1]->cells().set(0, 0, Cell(Value::error(CellError::circular)));
    PreservedParts kept;
    kept.theme = "xl/theme/theme1.xml";
    kept.parts["xl/theme/theme1.xml"] = {'<', 'x', '/', '>'};
    const std::string rels = R"(<Relationships><Relationship Id="a" Type="t" Target="../../XL/STYLES.XML"/></Relationships>)";
    kept.parts["xl/theme/_rels/theme1.xml.rels"].assign(rels.begin(), rels.end());
    kept.parts["XL/STYLES.XML"] = {'x'};
    std::vector<CompatibilityIssue> expected = XLSXPreflight::check(*wb, false, &kept);
    ASSERT_EQ(expected.size(), 2u);
    expected.push_back({CompatibilityIssue::Severity::warning, "Preserved content",
                        "The preserved part XL/STYLES.XML collides with a generated part and was dropped.", std::nullopt});
    for (int round = 0; round < 3; ++round) EXPECT_EQ(XLSXWriter::data(*wb, false, SaveOptions(), &kept).issues, expected) << round;
}

TEST(XLSXWrite, NotesKeepDistinctShapeIdsAndAnchorsInsideTheGrid) {
    auto wb = std::make_shared<Workbook>(std::vector<std::string>{"A", "B"});
    for (std::int64_t r = 0; r < 1500; ++r) wb->sheets[0]->meta().comments[CellRef(r, 0)] = CellComment("Ann", "n" + std::to_string(r));
    wb->sheets[1]->meta().comments[CellRef(Limits::maxRows - 1, Limits::maxCols - 1)] = CellComment("Bob", std::string(40'000, 'x'));
    wb->sheets[1]->meta().comments[CellRef(0, 0)] = CellComment("", "first", false);
    const Parts parts = unzip(XLSXWriter::data(*wb, false, SaveOptions(), nullptr).data);
    std::set<std::string> ids;
    for (const char* vml : {"xl/drawings/zelkCommentsDrawing1.vml", "xl/drawings/zelkCommentsDrawing2.vml"}) {
        const std::string& text = parts.at(vml);
        for (std::size_t at = text.find("<v:shape id=\""); at != std::string::npos; at = text.find("<v:shape id=\"", at + 1)) {
            const auto start = at + 13;
            EXPECT_TRUE(ids.insert(text.substr(start, text.find('"', start) - start)).second);
        }
    }
    EXPECT_EQ(ids.size(), 1502u);
    EXPECT_NE(parts.at("xl/drawings/zelkCommentsDrawing1.vml").find("data=\"1,2\""), std::string::npos);
    EXPECT_NE(parts.at("xl/drawings/zelkCommentsDrawing2.vml").find("data=\"3\""), std::string::npos);
    EXPECT_NE(parts.at("xl/drawings/zelkCommentsDrawing2.vml").find("<x:Anchor>16381, 15, 1048571, 10, 16383, 15, 1048575, 4</x:Anchor>"),
              std::string::npos);
    const auto back = load(zip(parts));
    const auto& notes = back.workbook->sheets[1]->meta().comments;
    EXPECT_EQ(notes.at(CellRef(Limits::maxRows - 1, Limits::maxCols - 1)).text.size(), 32'767u);
    EXPECT_EQ(notes.at(CellRef(0, 0)).text, "first");
    EXPECT_TRUE(notes.at(CellRef(0, 0)).isNote);
    EXPECT_EQ(back.workbook->sheets[0]->meta().comments.at(CellRef(1499, 0)).author, "Ann");
}

// Excel starts a new note with its author's name and a colon in bold: that form reads without a loss and is
// written back so, while bold, italics or mixed fonts anywhere else are still reported as lost.
TEST(XLSXWrite, NotesInExcelsAuthorFormRoundTripWithoutALoss) {
    const std::string font =
        "<sz val=\"9\"/><color indexed=\"81\"/><rFont val=\"Tahoma\"/><family val=\"2\"/>";
    const std::string head = "<r><rPr><b/>" + font + "</rPr><t>Ann:</t></r>";
    const std::string tail = "<r><rPr>" + font + "</rPr><t xml:space=\"preserve\">\nCheck this</t></r>";
    struct Case {
        std::string runs;
        bool lost;
    } cases[] = {
        {head + tail, false},
        {head, false},
        {"<r><rPr>" + font + "</rPr><t>plain</t></r>", false},
        {"<r><rPr><b/>" + font + "</rPr><t>Bob:</t></r>" + tail, true},  // not the note's author
        {head + "<r><rPr><i/>" + font + "</rPr><t>\nCheck this</t></r>", true},
        {head + "<r><rPr><sz val=\"12\"/></rPr><t>\nCheck this</t></r>", true},
        {"<r><rPr>" + font + "</rPr><t>Ann:</t></r><r><rPr><b/>" + font + "</rPr><t>bold text</t></r>", true},
    };
    for (const Case& c : cases) {
        Parts parts = unzip(XLSXWriter::data(*sampleBook(), false, SaveOptions(), nullptr).data);
        parts["xl/comments1.xml"] = std::string(OPC::declaration) +
                                    "<comments "
                                    "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/"
                                    "main\"><authors><author>Ann</author>"
                                    "</authors><commentList><comment ref=\"B2\" authorId=\"0\"><text>" +
                                    c.runs + "</text></comment></commentList></comments>";
        const std::string rels = "xl/worksheets/_rels/sheet1.xml.rels";
        std::string& rel = parts[rels];
        if (rel.empty())
            rel = std::string(OPC::declaration) +
                  "<Relationships "
                  "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"></Relationships>";
        rel.insert(rel.rfind("</Relationships>"),
                   "<Relationship Id=\"rIdNote\" "
                   "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments\" "
                   "Target=\"../comments1.xml\"/>");
        std::string& types = parts.at("[Content_Types].xml");
        if (types.find("/xl/comments1.xml") == std::string::npos)
            types.insert(types.rfind("</Types>"),
                         "<Override PartName=\"/xl/comments1.xml\" ContentType=\"application/"
                         "vnd.openxmlformats-officedocument.spreadsheetml.comments+xml\"/>");
        const auto read = load(zip(parts));
        const bool lost =
            std::any_of(read.issues.begin(), read.issues.end(), [](const CompatibilityIssue& i) {
                return i.severity == CompatibilityIssue::Severity::loss && i.feature == "Notes";
            });
        EXPECT_EQ(lost, c.lost) << c.runs;
        if (c.lost) continue;
        const auto& note = read.workbook->sheets[0]->meta().comments.at(CellRef(1, 1));
        const auto again = load(XLSXWriter::data(*read.workbook, false, SaveOptions(), nullptr).data);
        EXPECT_EQ(again.workbook->sheets[0]->meta().comments.at(CellRef(1, 1)).text, note.text) << c.runs;
        EXPECT_FALSE(std::any_of(again.issues.begin(), again.issues.end(), [](const CompatibilityIssue& i) {
            return i.severity == CompatibilityIssue::Severity::loss;
        })) << c.runs;
    }
}

// A column name holding characters XML escapes is written escaped once, so that it equals its header cell
// as Excel requires, and reads back as it was.
TEST(XLSXWrite, TableColumnNamesAreEscapedOnce) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"R&D", "name=\"R&amp;D\""},
        {"a<b>", "name=\"a&lt;b&gt;\""},
        {"say \"hi\"", "name=\"say &quot;hi&quot;\""},
        {"two\nlines", "name=\"two&#10;lines\""},
    };
    auto wb = std::make_shared<Workbook>(std::vector<std::string>{"S"});
    Sheet& sheet = *wb->sheets[0];
    std::vector<TableColumn> columns;
    for (std::size_t k = 0; k < cases.size(); ++k) {
        sheet.cells().set(0, static_cast<std::int64_t>(k), Cell(Value::text(cases[k].first)));
        sheet.cells().set(1, static_cast<std::int64_t>(k), Cell(Value::num(1)));
        columns.emplace_back(cases[k].first);
    }
    sheet.meta().tables.emplace_back(1, "T", RangeRef(0, 0, 1, static_cast<std::int64_t>(cases.size()) - 1), columns);
    const Parts parts = unzip(XLSXWriter::data(*wb, false, SaveOptions(), nullptr).data);
    const std::string& table = parts.at("xl/tables/table1.xml");
    for (const auto& [name, attribute] : cases) EXPECT_NE(table.find(attribute), std::string::npos) << table;
    const auto back = load(zip(parts));
    const auto& read = back.workbook->sheets[0]->meta().tables.at(0);
    for (std::size_t k = 0; k < cases.size(); ++k) EXPECT_EQ(read.columns[k].name, cases[k].first);
    for (const auto& i : back.issues) EXPECT_NE(i.feature, "Tables") << i.detail;
}

TEST(XLSXWrite, TablesRoundTripWithUniqueNamesAndIds) {
    auto wb = std::make_shared<Workbook>(std::vector<std::string>{"A", "B"});
    for (auto& sheet : wb->sheets) {
        sheet->cells().set(0, 0, Cell(Value::text("Item")));
        sheet->cells().set(0, 1, Cell(Value::text("Qty")));
        sheet->cells().set(1, 0, Cell(Value::text("x")));
        sheet->cells().set(1, 1, Cell(Value::num(2)));
        sheet->cells().set(2, 0, Cell(Value::text("Total")));
        TableDef t(1, "Sales", RangeRef(0, 0, 2, 1), {TableColumn("Item"), TableColumn("Qty", std::string("sum"), std::string("XLOOKUP(1,A:A,B:B)"))});
        t.hasTotals = true;
        sheet->meta().tables.push_back(t);
    }
    const Parts parts = unzip(XLSXWriter::data(*wb, false, SaveOptions(), nullptr).data);
    EXPECT_NE(parts.at("xl/tables/table1.xml").find("totalsRowFunction=\"sum\"><calculatedColumnFormula>_xlfn.XLOOKUP("), std::string::npos);
    EXPECT_NE(parts.at("xl/tables/table1.xml").find("totalsRowLabel=\"Total\""), std::string::npos);
    EXPECT_NE(parts.at("xl/tables/table2.xml").find("id=\"2\" name=\"Sales_2\""), std::string::npos);
    const auto back = load(zip(parts));
    const auto& a = back.workbook->sheets[0]->meta().tables.at(0);
    const auto& b = back.workbook->sheets[1]->meta().tables.at(0);
    EXPECT_EQ(a.name, "Sales");
    EXPECT_EQ(b.name, "Sales_2");
    EXPECT_NE(a.id, b.id);
    EXPECT_TRUE(a.hasTotals);
    EXPECT_EQ(a.columns[1].calculatedFormula, "XLOOKUP(1,A:A,B:B)");
    EXPECT_EQ(a.columns[1].totalsFunction, "sum");
}

}  // namespace
}  // namespace DiduzIO
