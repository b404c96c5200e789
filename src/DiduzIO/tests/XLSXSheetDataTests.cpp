// The rows of a worksheet read by the scanner read exactly as the XML parser reads them: the same cells,
// formulas, styles, issues and errors, also when the scanner gives up part of the way through. Each case
// is read twice, once as written and once with a comment at the start of sheetData, which the scanner
// leaves to the parser, so that the parser reads all of the rows.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/XLSX/Detail/Numbers.hpp"
#include "DiduzIO/XLSX/XLSXReader.hpp"
#include "DiduzIO/Zip/ZipWriter.hpp"

namespace DiduzIO {
namespace {

using namespace DiduzCore;

const std::string kMain = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";

std::vector<std::uint8_t> workbook(const std::string& sheet, bool deflated = true) {
    ZipWriter w;
    w.add("[Content_Types].xml", R"(<Types><Default Extension="xml" ContentType="application/xml"/>)"
                                 R"(<Override PartName="/xl/workbook.xml" ContentType=")" + kMain + R"("/></Types>)");
    w.add("_rels/.rels", R"(<Relationships><Relationship Id="rId1" Type="http://x/officeDocument" Target="xl/workbook.xml"/></Relationships>)");
    w.add("xl/workbook.xml", R"(<workbook xmlns:r="r"><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)");
    w.add("xl/_rels/workbook.xml.rels",
          R"(<Relationships><Relationship Id="rId1" Type="http://x/worksheet" Target="worksheets/sheet1.xml"/>)"
          R"(<Relationship Id="rId2" Type="http://x/sharedStrings" Target="sharedStrings.xml"/></Relationships>)");
    w.add("xl/sharedStrings.xml", "<sst><si><t>one</t></si><si><t>two</t></si></sst>");
    w.add("xl/worksheets/sheet1.xml", sheet, deflated);
    return w.finish();
}

// Everything a load gives that the rows decide, as text: each cell (value, formula, style, spill), the
// issues and the cells whose formulas could not be read; or the error.
std::string outcome(const std::string& sheet, LoadOptions options = {}, bool deflated = true) {
    const auto bytes = workbook(sheet, deflated);
    try {
        const LoadResult r = XLSXReader::read(ZipArchive(bytes), options, nullptr, static_cast<std::int64_t>(bytes.size()));
        std::string out;
        r.workbook->sheets[0]->cells().forEachAll([&](std::int64_t row, std::int64_t col, const CellView& c) {
            out += CellRef(row, col).a1() + " " + c.value.description() + " s" + std::to_string(c.style);
            if (c.formula) {
                out += " =" + c.formula->expr().formulaText() + " -> " + c.formula->value.description();
                if (c.formula->spill) out += " spills " + c.formula->spill->a1();
            }
            if (c.isSpill) out += " (spill)";
            out += "\n";
        });
        const SheetMeta& meta = r.workbook->sheets[0]->meta();
        for (const auto& [row, height] : meta.rowHeights) out += "height " + std::to_string(row) + " " + std::to_string(height) + "\n";
        for (const auto& merge : meta.merges) out += "merge " + merge.a1() + "\n";
        for (const auto& i : r.issues) out += "issue " + i.feature + ": " + i.detail + " @" + i.location.value_or("") + "\n";
        for (const auto& cell : r.unreadableFormulaCells) out += "unreadable " + cell + "\n";
        return out;
    } catch (const DiduzIOError& e) {
        return std::string("error ") + e.what();
    }
}

std::string sheet(const std::string& rows, bool parserOnly, const std::string& after = "") {
    return "<worksheet>\n<sheetData>" + std::string(parserOnly ? "<!-- -->" : "") + rows + "</sheetData>" + after +
           "</worksheet>";
}

// Rows enough for several stretches of the scanner, one per line.
std::string manyRows(int count, const std::string& at = "", int atRow = -1) {
    std::string rows;
    for (int r = 1; r <= count; ++r) {
        const std::string n = std::to_string(r);
        rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c><c r=\"B" + n + "\"><f>A" + n +
                "*2</f></c><c r=\"C" + n + "\" s=\"0\" t=\"s\"><v>" + std::to_string(r % 2) + "</v></c>" +
                (r == atRow ? at : "") + "</row>\n";
    }
    return rows;
}

// Rows `first` to `last` (descending when last < first) of every kind of cell a stretch stored ahead of
// its turn holds: numbers, shared strings, texts with entities, Booleans, errors, blanks with and without
// a style, formulas with and without a cached value; every seventh row with a height. `at` is added to
// row `atRow`.
std::string variedRows(int first, int last, const std::string& at = "", int atRow = -1) {
    std::string rows;
    const int step = last < first ? -1 : 1;
    for (int r = first; r != last + step; r += step) {
        const std::string n = std::to_string(r);
        rows += "<row r=\"" + n + "\"" + (r % 7 == 0 ? " ht=\"21\" customHeight=\"1\"" : "") + " spans=\"1:8\">";
        rows += "<c r=\"A" + n + "\"><v>" + std::to_string(r * 0.25) + "</v></c>";
        rows += "<c r=\"B" + n + "\" t=\"s\"><v>" + std::to_string(r % 2) + "</v></c>";
        if (r % 4 == 0)  // inline, as many writers put every text, every other one of them rich
            rows += "<c r=\"C" + n + "\" t=\"inlineStr\"><is>" +
                    (r % 8 ? "<t>a&amp;" + n + "</t>" : "<r><rPr><b/><sz val=\"11\"/></rPr><t>a</t></r><r><t>&amp;" + n + "</t></r>") +
                    "</is></c>";
        else
            rows += "<c r=\"C" + n + "\" t=\"str\"><v>a&amp;" + n + "</v></c>";
        rows += "<c r=\"D" + n + "\" t=\"b\"><v>" + std::to_string(r % 2) + "</v></c>";
        rows += "<c r=\"E" + n + "\" t=\"e\"><v>" + (r % 3 == 0 ? "#DIV/0!" : "#N/A") + "</v></c>";
        rows += "<c r=\"F" + n + "\" s=\"1\"/><c r=\"G" + n + "\"/>";
        rows += "<c r=\"H" + n + "\"><f>A" + n + "*2+SUM(A1:A3)</f>" + (r % 2 ? "<v>" + n + "</v>" : "") + "</c>";
        rows += "<c r=\"I" + n + "\" t=\"str\"><f>\"x\"&amp;B" + n + "</f><v>x</v></c>";
        rows += (r == atRow ? at : "") + "</row>\n";
    }
    return rows;
}

// Rows `first` to `last` of formulas filled down, each column one shape but for some rows: relative,
// mixed and absolute references, texts and sheet names that look like references, ranges of rows, names,
// functions whose names look like cells, a range read as one value, a formula that does not parse and
// cached values. `calls`: with the columns that call functions (without them, the stretches are stored
// ahead of their turn, as the scanner prepared them, also where functions are not known).
std::string filledRows(int first, int last, bool calls = true) {
    std::string rows;
    for (int r = first; r <= last; ++r) {
        const std::string n = std::to_string(r), up = std::to_string(r > 1 ? r - 1 : 1), down = std::to_string(r + 5);
        const auto cell = [&](const char* col, const std::string& f) {
            return std::string("<c r=\"") + col + n + "\"><f>" + f + "</f>" + (r % 3 ? "<v>1</v>" : "") + "</c>";
        };
        rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c>";
        rows += cell("B", "A" + n + "*2+B" + up + "-$A$1+A$2+$A" + n);
        if (calls) rows += cell("C", "SUM(A" + n + ":A" + down + ")+SUMIFS($A$1:$A$99,$A$1:$A$99,&quot;&lt;=&quot;&amp;A" + n + ")");
        rows += cell("D", "&quot;A" + (r % 2 ? n : "1") + "&quot;&amp;'A1 x'!B" + n + "&amp;A" + n);
        if (calls) rows += cell("E", "SUM(" + (r % 50 ? std::string("1:1") : n + ":" + n) + ")+LOG10(A" + n + ")+Rate");
        if (calls) rows += cell("F", r == 4321 ? "A" + n + "+" : "IF(A" + n + "&gt;0,-A" + n + "%,(B" + n + "))");
        rows += cell("G", "A" + n + ":A" + down + "*2");  // a range where one value is read: intersected
        rows += "</row>\n";
    }
    return rows;
}

TEST(XLSXSheetData, ScannedRowsReadAsTheParserReadsThem) {
    struct Case {
        const char* what;
        std::string rows;
        std::string after = "";
    };
    const std::vector<Case> cases = {
        {"values and formulas", R"(<row r="1"><c r="A1"><v>1.5</v></c><c r="B1"><f>A1*2+SUM(A1:A3)</f><v>3</v></c></row>)"},
        {"types", R"(<row r="2"><c r="A2" t="s"><v>1</v></c><c r="B2" t="b"><v>1</v></c><c r="C2" t="e"><v>#N/A</v></c>)"
                  R"(<c r="D2" t="str"><f>"x"</f><v>x</v></c><c r="E2" t="d"><v>2024-02-30</v></c><c r="F2"><v>12abc</v></c>)"
                  R"(<c r="G2" t="n"><v></v></c><c r="H2" t="s"><v>7</v></c></row>)"},
        {"entities and references", R"(<row r="1"><c r="A1" t="str"><f>"a&amp;b"&amp;"&#x41;&#66;&lt;&gt;&quot;&apos;"</f>)"
                                    R"(<v>a&lt;b&#10;c</v></c></row>)"},
        {"text beyond ASCII", "<row r=\"1\"><c r=\"A1\" t=\"str\"><f>\"Z\xC3\xBCrich \xE2\x82\xAC \xF0\x9F\x98\x80\"</f></c></row>"},
        {"empty forms", R"(<row r="1"/><row r="2" ht="30" customHeight="1"><c r="A2" s="0"/><c r="B2"><v/></c><c r="C2"><f/></c></row>)"},
        {"shared and array formulas", R"(<row r="1"><c r="A1"><f t="shared" ref="A1:A3" si="0">B1+1</f></c><c r="B1" cm="1">)"
                                      R"(<f t="array" ref="B1:B2">SEQUENCE(2)</f><v>1</v></c></row><row r="2"><c r="A2">)"
                                      R"(<f t="shared" si="0"/></c><c r="B2"><v>2</v></c></row><row r="3"><c r="A3"><f t="shared" si="5"/>)"
                                      R"(</c><c r="B3"><f t="dataTable" ref="B3" dt2D="0" dtr="0" r1="A1"/><v>4</v></c></row>)"},
        {"positions without references", R"(<row><c><v>1</v></c><c><v>2</v></c></row><row><c r="C2"><v>3</v></c><c><v>4</v></c></row>)"},
        {"bad references", R"(<row r="0"><c><v>1</v></c></row><row r="3"><c r="A1B"><v>1</v></c><c r="XFE3"><v>2</v></c></row>)"},
        {"quoting and spacing", "<row  r = '4'\tspans=\"1:2\" ><c\nr='A4' s = \"0\" ><v>5</v\n></c ></row >"},
        {"unknown and unreadable formulas", R"(<row r="1"><c r="A1"><f>NOSUCH(1)+NOSUCH(2)</f><v>0</v></c><c r="B1">)"
                                            R"(<f>1+</f><v>9</v></c><c r="C1"><f>[1]Sheet!A1</f><v>2</v></c></row>)"},
        {"inline strings", R"(<row r="1"><c r="A1"><v>1</v></c><c r="B1" t="inlineStr"><is><t>in</t></is></c>)"
                           R"(<c r="C1" t="inlineStr"><is><t xml:space="preserve"> a&lt;b </t></is></c>)"
                           R"(<c r="D1" t="inlineStr" s="0"><is><r><rPr><rFont val="Arial"/><b/></rPr><t>bo</t></r>)"
                           R"(<r><t xml:space="preserve">ld</t></r><rPh sb="0" eb="1"><t>ph</t></rPh><phoneticPr fontId="1"/></is></c>)"
                           R"(<c r="E1" t="inlineStr"><is/></c><c r="F1" t="inlineStr"><is><t/></is></c>)"
                           R"(<c r="G1" t="inlineStr"><is><rPh sb="0" eb="1"><t>only</t></rPh></is></c>)"
                           R"(<c r="H1" t="inlineStr"><is><t>x_x000D_y</t></is></c><c r="I1" t="inlineStr"><f>"s"</f><is><t>s</t></is></c>)"
                           R"(</row>)"},
        {"inline strings the scanner leaves to the parser",
         R"(<row r="1"><c r="A1"><is><t>not inline</t></is></c><c r="B1" t="inlineStr"><v>1</v><is><t>2</t></is></c></row>)"
         R"(<row r="2"><c r="A2" t="inlineStr"><is><t>a</t><x/></is></c><c r="B2" t="inlineStr"><is><t a:b="1">c</t></is></c></row>)"},
        {"carriage returns, left to the parser", "<row r=\"1\">\r\n<c r=\"A1\"><v>1</v></c></row>\r\n"},
        {"prefixed names, left to the parser", R"(<x:row r="1"><x:c r="A1"><x:v>1</x:v></x:c></x:row>)"},
        {"a formula cut at its cap", "<row r=\"1\"><c r=\"A1\"><f>" + std::string(40000, '1') + "</f></c></row>"},
        {"many rows", manyRows(9000)},
        {"many rows, the scanner giving up on the way", manyRows(9000, "<!-- a comment -->", 7000)},
        {"many rows, an inline string on the way", manyRows(9000, R"(<c r="D8000" t="inlineStr"><is><t>x</t></is></c>)", 8000)},
        {"layout after the rows", manyRows(3000), R"(<mergeCells><mergeCell ref="A1:B2"/></mergeCells><hyperlinks/>)"},
        // Stretches stored ahead of their turn, and those that are replayed after all.
        {"every kind of cell over many stretches", variedRows(1, 6000)},
        {"formulas filled down over many stretches", filledRows(1, 6000)},
        {"formulas without calls filled down over many stretches", filledRows(1, 6000, false)},
        {"rows in descending order", variedRows(6000, 1)},
        {"rows written over by later rows", variedRows(1, 3000) + variedRows(1, 3000) + variedRows(2990, 6000)},
        {"a cell out of order on the way", variedRows(1, 6000, R"(<c r="A2"><v>-1</v></c>)", 5000)},
        {"rows and cells without references on the way",
         variedRows(1, 3000) + R"(<row><c><v>1</v></c><c r="C3001"><v>2</v></c><c><v>3</v></c></row>)" + variedRows(3002, 6000)},
        {"an array formula spilling over later stretches",
         variedRows(1, 1) + R"(<row r="2"><c r="A2" cm="1"><f t="array" ref="A2:B5500">SEQUENCE(5499,2)</f><v>1</v></c></row>)" +
             variedRows(3, 6000)},
        {"a shared formula used in later stretches",
         variedRows(1, 6000, R"(<c r="J1"><f t="shared" ref="J1:J6000" si="3">A1+1</f></c>)", 1) +
             R"(<row r="6001"><c r="J6001"><f t="shared" si="3"/></c></row>)"},
        {"an unknown function, a date and a number that is not one on the way",
         variedRows(1, 6000, R"(<c r="J4000"><f>NOSUCH(1)</f></c><c r="K4000" t="d"><v>2024-01-02</v></c><c r="L4000"><v>1x</v></c>)", 4000)},
        {"a cell beyond the grid's columns on the way", variedRows(1, 6000, R"(<c r="XFE10"><v>1</v></c>)", 10)},
        // Parts of more than 2 MiB are scanned while they inflate.
        {"a part scanned while it inflates", variedRows(1, 9000)},
        {"a part scanned while it inflates, the scanner giving up on the way", variedRows(1, 9000, "<!-- a comment -->", 8000)},
        {"a part scanned while it inflates, with layout after the rows", variedRows(1, 9000),
         R"(<mergeCells><mergeCell ref="A1:B2"/></mergeCells><row r="2"/>)"},
        {"a part scanned while it inflates, failing on the way", variedRows(1, 9000, "<c r=\"J5\"><v>1</c>", 8500)},
        // Errors: the same message, line numbers included.
        {"a mismatched tag on the way", manyRows(9000, "<c r=\"D5\"><v>1</c>", 8500)},
        {"a duplicate attribute", R"(<row r="1"><c r="A1" r="A2"><v>1</v></c></row>)"},
        {"an attribute without its space", R"(<row r="1"><c r="A1"s="0"><v>1</v></c></row>)"},
        {"a stray end of CDATA", R"(<row r="1"><c r="A1" t="str"><v>a]]>b</v></c></row>)"},
        {"an unknown entity", R"(<row r="1"><c r="A1" t="str"><v>&nbsp;</v></c></row>)"},
        {"a reference to a non-character", R"(<row r="1"><c r="A1" t="str"><v>&#1;</v></c></row>)"},
        {"bytes that are not UTF-8", "<row r=\"1\"><c r=\"A1\" t=\"str\"><v>\xC3(</v></c></row>"},
        {"a shared string out of range", manyRows(4000) + R"(<row r="4001"><c r="A4001" t="s"><v>9</v></c></row>)"},
        {"more rows than the grid", manyRows(3) + R"(<row r="1048576"><c><v>1</v></c></row><row><c><v>1</v></c></row>)"},
        {"malformed markup after the rows", manyRows(5000), "<cols><col min=\"1\" max=\"2\"></cols>\n<oops>"},
    };
    for (const auto& c : cases) {
        const std::string scanned = outcome(sheet(c.rows, false, c.after));
        EXPECT_EQ(scanned, outcome(sheet(c.rows, true, c.after))) << c.what;
        EXPECT_FALSE(scanned.empty()) << c.what;
    }
}

TEST(XLSXSheetData, ErrorsKeepTheirLinesAndTheBudgetHolds) {
    // After 5,000 scanned rows of one line each, the parser still counts the lines of the document.
    const std::string malformed = outcome(sheet(manyRows(5000), false, "\n<oops>"));
    EXPECT_NE(malformed.find("(line 5003)"), std::string::npos) << malformed;
    // A value text past the budget's cap fails as the parser's reading fails.
    LoadOptions small;
    small.budget.maxCellTextBytes = 8;
    const std::string rows = manyRows(3000) + R"(<row r="3001"><c r="A3001" t="str"><v>123456789</v></c></row>)";
    const std::string scanned = outcome(sheet(rows, false), small);
    EXPECT_EQ(scanned.rfind("error ", 0), 0u) << scanned;
    EXPECT_EQ(scanned, outcome(sheet(rows, true), small));
    // A load past the budget's cells fails at the same cell, also when whole stretches are stored at once.
    for (const std::int64_t cells : {1'000, 25'000, 40'000, 80'000}) {
        LoadOptions few;
        few.budget.maxCells = cells;
        const std::string stored = outcome(sheet(variedRows(1, 9000), false), few);
        EXPECT_EQ(stored.rfind("error ", 0), 0u) << stored;
        EXPECT_EQ(stored, outcome(sheet(variedRows(1, 9000), true), few)) << cells;
    }
}

// A part of more than 2 MiB is scanned while it inflates; stored, it is scanned whole: both read as the
// parser reads them, wherever the rows begin and whatever comes before them.
TEST(XLSXSheetData, PartsScannedWhileTheyInflateReadAsPartsHeldWhole) {
    std::string cols = "<cols>";
    for (int i = 1; i <= 6000; ++i) cols += "<col min=\"" + std::to_string(i) + "\" max=\"" + std::to_string(i) + "\" width=\"9.5\"/>";
    cols += "</cols>";
    const std::string rows = variedRows(1, 9000);
    std::string many;
    for (int i = 0; i < 10; ++i) many += cols;
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"rows after a long prefix", "<worksheet>" + cols + "<sheetData>" + rows + "</sheetData></worksheet>"},
        {"a start tag with a quoted >", "<worksheet><sheetData a=\"x>y\" b='>'>" + rows + "</sheetData></worksheet>"},
        {"a decoy before the start tag", "<worksheet><sheetDataX/>" + cols + "<sheetData>" + rows + "</sheetData></worksheet>"},
        {"an empty sheetData and a long part", "<worksheet><sheetData/>" + many + "</worksheet>"},
        {"no sheetData", "<worksheet>" + many + "</worksheet>"},
        {"no end tag", "<worksheet><sheetData>" + rows},
        {"an end tag among the rows", "<worksheet><sheetData>" + variedRows(1, 5000) + "</sheetData>" + variedRows(5001, 9000) + "</worksheet>"},
    };
    for (const auto& [what, doc] : cases) {
        ASSERT_GT(doc.size(), std::size_t{2} << 20) << what;
        EXPECT_EQ(outcome(doc), outcome(doc, {}, false)) << what;
    }
}

// A worksheet part whose bytes do not inflate to what its entry declares fails as reading it block by
// block fails, also when its rows are scanned as it inflates.
TEST(XLSXSheetData, DamagedPartsFailWhileTheyInflate) {
    for (const bool parserOnly : {false, true}) {
        const std::vector<std::uint8_t> good = workbook(sheet(variedRows(1, 9000), parserOnly));
        const ZipArchive archive(good);
        const ZipEntry entry = *archive.entry("xl/worksheets/sheet1.xml");
        ASSERT_GT(entry.uncompressedSize, std::int64_t{2} << 20);
        const auto read = [](const std::vector<std::uint8_t>& bytes) {
            try {
                XLSXReader::read(ZipArchive(bytes), {}, nullptr, static_cast<std::int64_t>(bytes.size()));
                return std::string("loaded");
            } catch (const DiduzIOError& e) {
                return std::string(e.what());
            }
        };
        // A CRC-32 that is not the bytes': written in the local header and the central directory alike.
        std::vector<std::uint8_t> crc = good;
        const std::uint8_t was[4] = {static_cast<std::uint8_t>(entry.crc32), static_cast<std::uint8_t>(entry.crc32 >> 8),
                                     static_cast<std::uint8_t>(entry.crc32 >> 16), static_cast<std::uint8_t>(entry.crc32 >> 24)};
        int replaced = 0;
        for (std::size_t i = 0; i + 4 <= crc.size(); ++i)
            if (std::equal(was, was + 4, crc.begin() + static_cast<long>(i))) crc[i] ^= 1, ++replaced;
        ASSERT_EQ(replaced, 2);
        EXPECT_NE(read(crc).find("CRC-32 mismatch"), std::string::npos) << read(crc);
        // Compressed bytes damaged half way.
        std::vector<std::uint8_t> damaged = good;
        const std::size_t data = static_cast<std::size_t>(entry.localHeaderOffset) + 30 + entry.name.size();
        for (std::size_t i = 0; i < 64; ++i) damaged[data + static_cast<std::size_t>(entry.compressedSize) / 2 + i] = 0xFF;
        EXPECT_NE(read(damaged), "loaded") << parserOnly;
    }
}

// Whole numbers below 9e18 are written as integers; other numbers as the shortest text that reads back
// as the same double, with an exponent only below 1e-4 and from 1e16 on.
TEST(XLSXNumbers, NumberText) {
    const std::pair<double, const char*> cases[] = {
        {0.0, "0"},
        {-0.0, "-0"},
        {-1, "-1"},
        {9007199254740993.0, "9007199254740992"},
        {1e16, "10000000000000000"},
        {-1e16, "-10000000000000000"},
        {123456789012345678.0, "123456789012345680"},
        {8.999999999999998e18, "8999999999999997952"},
        {9e18, "9e+18"},
        {-1e19, "-1e+19"},
        {1.234567890123457e19, "1.234567890123457e+19"},
        {1e300, "1e+300"},
        {1e-4, "0.0001"},
        {9.99e-5, "9.99e-05"},
        {-1.5e-5, "-1.5e-05"},
        {5e-324, "5e-324"},
        {0.1, "0.1"},
        {638.3887500000001, "638.3887500000001"},
        {123456789.125, "123456789.125"},
        {1e15 + 0.5, "1000000000000000.5"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const auto& [x, want] : cases) {
        std::string got = "<v>";
        XLSXDetail::appendNumber(got, x);
        EXPECT_EQ(got, std::string("<v>") + want) << want;
        EXPECT_EQ(XLSXDetail::numberText(x), want);
    }
    // Whole numbers of every length and numbers that are not whole read back as themselves.
    std::vector<double> values;
    std::uint64_t seed = 88172645463325252ull;
    for (int i = 0; i < 20000; ++i) {
        seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
        const double whole = static_cast<double>(seed % (std::uint64_t{1} << (i % 63))) * (i % 3 == 0 ? -1 : 1);
        values.push_back(whole);
        values.push_back(whole / 1024 + 0.1);
        values.push_back(std::ldexp(static_cast<double>(seed >> 11), -(i % 80)));
    }
    for (const double x : values) {
        const std::string text = XLSXDetail::numberText(x);
        double back = 0;
        const auto r = std::from_chars(text.data(), text.data() + text.size(), back);
        EXPECT_TRUE(r.ec == std::errc() && r.ptr == text.data() + text.size() && back == x) << text;
        if (x == std::trunc(x) && std::fabs(x) < 9e18 && x != 0) {
            EXPECT_EQ(text, std::to_string(static_cast<std::int64_t>(x)));
        }
        const bool exponent = text.find('e') != std::string::npos;
        EXPECT_EQ(exponent, x != 0 && !(x == std::trunc(x) && std::fabs(x) < 9e18) &&
                                (std::fabs(x) < 1e-4 || std::fabs(x) >= 1e16))
            << text;
    }
}

}  // namespace
}  // namespace DiduzIO
