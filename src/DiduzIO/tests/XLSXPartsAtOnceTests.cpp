// Worksheet parts read several at once load the workbook that reading them one after the other loads: the
// same sheets, names, cells, formulas, styles and their ids, defined names and issues in the same order,
// the same error for a broken part or an exhausted budget (the first in sheet order), and the same
// cancellation.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/Support/WorkbookDiff.hpp"
#include "DiduzIO/XLSX/XLSXReader.hpp"
#include "XLSXTestPackage.hpp"

namespace DiduzIO {
namespace {

using namespace XLSXTesting;

const std::vector<std::size_t> kAtOnce = {2, 3, 8};

// Rows 1 to `count` of values, shared strings, styled cells and formulas filled down that refer to the
// sheet `other` (when given); row `atRow` gets `at` as well.
std::string rows(int count, const std::string& other, const std::string& at = "", int atRow = -1) {
    std::string out;
    for (int r = 1; r <= count; ++r) {
        const std::string n = std::to_string(r);
        out += "<row r=\"" + n + "\"" + (r % 9 == 0 ? " ht=\"21\" customHeight=\"1\"" : "") + ">";
        out += "<c r=\"A" + n + "\" s=\"" + std::to_string(r % 3) + "\"><v>" + std::to_string(r * 0.5) + "</v></c>";
        out += "<c r=\"B" + n + "\" t=\"s\"><v>" + std::to_string(r % 3) + "</v></c>";
        out += "<c r=\"C" + n + "\"><f>A" + n + "*2+C" + std::to_string(r > 1 ? r - 1 : 1) + "</f><v>1</v></c>";
        if (!other.empty()) out += "<c r=\"D" + n + "\"><f>'" + other + "'!A" + n + "+Rate</f></c>";
        out += (r == atRow ? at : "") + "</row>\n";
    }
    return out;
}

// Five sheets and a chart sheet between them: sheet names that collide without regard to case, tables of
// one name, issues that repeat across sheets (a number that is not one, unknown functions, a formula that
// does not parse), a hidden sheet, defined names, and a part of more than 2 MiB (inflated while its rows
// are scanned). `parts` replaces parts of the package.
Parts model(const Parts& parts = {}) {
    const std::string bad = R"(<c r="F1"><v>1x</v></c><c r="G1"><f>FOO(A1)</f></c><c r="H1"><f>A1+</f></c>)";
    std::vector<std::string> sheets = {
        rows(3000, "", bad, 7),
        rows(2000, "Data", bad, 1500),
        rows(12000, "data2", R"(<c r="G2"><f>BAR(A1)+FOO(A2)</f></c>)", 2),
        "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>",
        rows(500, "Calc", bad, 3),
    };
    Parts p = package(sheets,
                      {{"xl/sharedStrings.xml", "<sst><si><t>one</t></si><si><t>two</t></si><si><t>three</t></si></sst>"},
                       {"xl/styles.xml", R"(<styleSheet><fonts><font><sz val="11"/><name val="Calibri"/></font>)"
                                         R"(<font><b/><sz val="11"/><name val="Calibri"/></font></fonts>)"
                                         R"(<cellXfs><xf numFmtId="0" fontId="0"/><xf numFmtId="14" fontId="0"/>)"
                                         R"(<xf numFmtId="10" fontId="1"/></cellXfs></styleSheet>)"}});
    // The fourth relationship is a chart sheet's; the sheets' tables collide in name.
    p["xl/workbook.xml"] =
        R"(<workbook xmlns:r="r"><sheets><sheet name="Data" sheetId="1" r:id="rId1"/><sheet name="data" sheetId="2" r:id="rId2"/>)"
        R"(<sheet name="Calc" sheetId="3" r:id="rId3"/><sheet name="Chart" sheetId="4" r:id="rId4"/>)"
        R"(<sheet name="Last" sheetId="5" r:id="rId5" state="hidden"/></sheets>)"
        R"(<definedNames><definedName name="Rate">0.1</definedName><definedName name="Local" localSheetId="1">data2!$A$1:$A$9</definedName>)"
        R"(</definedNames></workbook>)";
    std::string& rels = p["xl/_rels/workbook.xml.rels"];
    rels.replace(rels.find("worksheet\" Target=\"worksheets/sheet4.xml"), 9, "chartsheet");
    for (const std::string n : {"2", "3"}) {
        std::string& sheet = p["xl/worksheets/sheet" + n + ".xml"];
        sheet.replace(0, std::string("<worksheet>").size(), "<worksheet xmlns:r=\"r\">");
        sheet.insert(sheet.rfind("</worksheet>"), R"(<tableParts><tablePart r:id="t"/></tableParts>)");
        p["xl/worksheets/_rels/sheet" + n + ".xml.rels"] =
            R"(<Relationships><Relationship Id="t" Type="http://x/table" Target="../tables/table)" + n + R"(.xml"/></Relationships>)";
        p["xl/tables/table" + n + ".xml"] = R"(<table id="1" name="T" ref="A1:B3"/>)";
    }
    for (const auto& [name, text] : parts) p[name] = text;
    return p;
}

struct Outcome {
    std::optional<LoadResult> result;
    std::string error;
};

Outcome loadAtOnce(const std::vector<std::uint8_t>& bytes, std::size_t atOnce, LoadOptions options = {},
                   const ProgressFunction& progress = nullptr) {
    Outcome out;
    try {
        out.result.emplace(XLSXReader::read(ZipArchive(bytes), options, progress, static_cast<std::int64_t>(bytes.size()), atOnce));
    } catch (const DiduzIOError& e) {
        out.error = e.what();
    }
    return out;
}

// What the comparison of workbooks leaves out: the issues, the cells whose formulas could not be read, the
// style table and the tables' names and ids.
std::string rest(const LoadResult& r) {
    std::string out;
    for (const auto& i : r.issues)
        out += "issue " + std::to_string(static_cast<int>(i.severity)) + " " + i.feature + ": " + i.detail + " @" +
               i.location.value_or("") + "\n";
    for (const auto& cell : r.unreadableFormulaCells) out += "unreadable " + cell + "\n";
    out += "styles " + std::to_string(r.workbook->styles.count()) + "\n";
    for (const auto& s : r.workbook->sheets) {
        out += "sheet " + s->name() + " " + std::to_string(s->id()) + (s->meta().isHidden ? " hidden" : "") + "\n";
        for (const auto& t : s->meta().tables) out += "table " + t.name + " " + std::to_string(t.id) + "\n";
    }
    return out;
}

void expectSameLoads(const Parts& parts, const char* what) {
    const auto bytes = zip(parts);
    const Outcome serial = loadAtOnce(bytes, 1);
    ASSERT_TRUE(serial.error.empty()) << serial.error;
    const std::string serialRest = rest(*serial.result);
    for (const std::size_t atOnce : kAtOnce) {
        const Outcome parallel = loadAtOnce(bytes, atOnce);
        ASSERT_TRUE(parallel.error.empty()) << parallel.error;
        EXPECT_EQ(WorkbookDiff::differences(*serial.result->workbook, *parallel.result->workbook, WorkbookCompareOptions::exact()),
                  std::vector<std::string>{})
            << what << ", " << atOnce << " at once";
        EXPECT_EQ(rest(*parallel.result), serialRest) << what << ", " << atOnce << " at once";
    }
}

TEST(XLSXPartsAtOnce, LoadTheWorkbookOfASerialLoad) {
    const Parts p = model();
    const auto serial = loadAtOnce(zip(p), 1);
    ASSERT_TRUE(serial.error.empty()) << serial.error;
    // The fixture holds what it is meant to: renamed sheets, bumped tables, folded issues.
    const std::string summary = rest(*serial.result);
    for (const char* part : {"sheet data2 ", "sheet Last 4 hidden", "table T_2 2", "(\u00D73)", "BAR is not available",
                             "unreadable Data!H1", "unreadable data2!H1",
                             "issue 2 Chart sheets: \u201CChart\u201D is not a worksheet"})
        EXPECT_NE(summary.find(part), std::string::npos) << part << "\n" << summary;
    expectSameLoads(p, "the model");
    // A cell of ISO date text in a style without a date format makes a style of its own, which the table does
    // not hold yet: interned in sheet order, though the later sheet meets its date first.
    const Parts dated = model({{"xl/worksheets/sheet5.xml", "<worksheet><sheetData>" +
                                                                rows(100, "Calc", R"(<c r="J1" s="2" t="d"><v>2024-02-29T12:00:00</v></c>)", 1) +
                                                                "</sheetData></worksheet>"},
                               {"xl/worksheets/sheet2.xml", "<worksheet xmlns:r=\"r\"><sheetData>" +
                                                                rows(4000, "Data", R"(<c r="J1" t="d"><v>2024-01-31</v></c>)", 3990) +
                                                                R"(</sheetData><tableParts><tablePart r:id="t"/></tableParts></worksheet>)"}});
    const auto withDates = loadAtOnce(zip(dated), 1);
    ASSERT_TRUE(withDates.error.empty()) << withDates.error;
    EXPECT_EQ(withDates.result->workbook->styles.count(), serial.result->workbook->styles.count() + 2);
    expectSameLoads(dated, "ISO dates");
}

// The error of a load is the one the serial load meets first: a later broken part, a budget exhausted in a
// later sheet or a missing part after the first failure do not change it.
TEST(XLSXPartsAtOnce, FailAsTheSerialLoadFails) {
    const std::string broken = "<worksheet><sheetData>" + rows(2500, "Data") + "<oops></sheetData></worksheet>";
    struct Case {
        const char* what;
        Parts parts;
        LoadBudget budget;
        const char* expected;
    };
    LoadBudget cells;
    cells.maxCells = 20'000;  // met in the third sheet
    LoadBudget all;
    all.maxCells = 66'000;  // met in the last sheet, though each sheet alone holds fewer
    LoadBudget memory;
    memory.maxEstimatedBytes = 9'000'000;
    LoadBudget expansion;  // a message that shows the estimate where it was met
    expansion.expansionAllowanceBytes = 1;
    expansion.maxExpansionRatio = 8;
    const std::vector<Case> cases = {
        {"a broken second part and a broken fourth", model({{"xl/worksheets/sheet2.xml", broken}, {"xl/worksheets/sheet5.xml", broken}}), {},
         "sheet2.xml"},
        {"a shared string out of range in a renamed sheet",
         model({{"xl/worksheets/sheet2.xml", "<worksheet><sheetData>" + rows(2000, "", R"(<c r="K9" t="s"><v>7</v></c>)", 1900) +
                                                 "</sheetData></worksheet>"}}),
         {}, "data2"},
        {"cells past the budget", model(), cells, "more than 20000 cells"},
        {"cells past the budget in all", model(), all, "more than 66000 cells"},
        {"memory past the budget", model(), memory, "8 MB"},
        {"a part unfolding past the ratio", model(), expansion, "unfolds into more than"},
        {"a broken part before a sheet without its part", [&broken] {
             Parts p = model({{"xl/worksheets/sheet3.xml", broken}});
             p.erase("xl/worksheets/sheet5.xml");
             return p;
         }(),
         {}, "sheet3.xml"},
    };
    for (const auto& c : cases) {
        const auto bytes = zip(c.parts);
        LoadOptions options;
        options.budget = c.budget;
        const Outcome serial = loadAtOnce(bytes, 1, options);
        EXPECT_NE(serial.error.find(c.expected), std::string::npos) << c.what << ": " << serial.error;
        for (const std::size_t atOnce : kAtOnce) EXPECT_EQ(loadAtOnce(bytes, atOnce, options).error, serial.error) << c.what;
    }
}

// A part read beside others is inflated whole; one that does not inflate to its declared size and CRC-32
// fails as it fails in the serial load: a wrong CRC-32 (in the local header and the central directory
// alike) and damaged deflated bytes, in a part below 2 MiB and in one above.
TEST(XLSXPartsAtOnce, FailAsTheSerialLoadFailsForPartsThatDoNotInflate) {
    const auto good = zip(model());
    const auto entryOf = [&](const std::string& part) { return *ZipArchive(good).entry(part); };
    const auto wrongCRC = [&](const std::string& part) {
        const ZipEntry entry = entryOf(part);
        std::vector<std::uint8_t> bytes = good;
        const std::uint8_t was[4] = {static_cast<std::uint8_t>(entry.crc32), static_cast<std::uint8_t>(entry.crc32 >> 8),
                                     static_cast<std::uint8_t>(entry.crc32 >> 16), static_cast<std::uint8_t>(entry.crc32 >> 24)};
        int replaced = 0;
        for (std::size_t i = 0; i + 4 <= bytes.size(); ++i)
            if (std::equal(was, was + 4, bytes.begin() + static_cast<std::ptrdiff_t>(i))) bytes[i] ^= 1, ++replaced;
        EXPECT_EQ(replaced, 2) << part;
        return bytes;
    };
    const auto damaged = [&](const std::string& part) {
        const ZipEntry entry = entryOf(part);
        std::vector<std::uint8_t> bytes = good;
        const auto at = static_cast<std::size_t>(entry.localHeaderOffset);
        const std::size_t skip = 30 + (bytes[at + 26] | bytes[at + 27] << 8) + (bytes[at + 28] | bytes[at + 29] << 8);
        for (std::size_t i = 0; i < 64; ++i) bytes[at + skip + static_cast<std::size_t>(entry.compressedSize) / 2 + i] = 0xFF;
        return bytes;
    };
    ASSERT_LT(entryOf("xl/worksheets/sheet2.xml").uncompressedSize, std::int64_t{2} << 20);
    ASSERT_GT(entryOf("xl/worksheets/sheet3.xml").uncompressedSize, std::int64_t{2} << 20);
    for (const std::string part : {"xl/worksheets/sheet2.xml", "xl/worksheets/sheet3.xml"}) {
        for (const auto& bytes : {wrongCRC(part), damaged(part)}) {
            const Outcome serial = loadAtOnce(bytes, 1);
            EXPECT_FALSE(serial.error.empty()) << part;
            for (const std::size_t atOnce : kAtOnce) EXPECT_EQ(loadAtOnce(bytes, atOnce).error, serial.error) << part << " " << atOnce;
        }
    }
}

// Progress is reported on the loading thread, never falls and ends at 1; a load cancelled half way
// fails as cancelled, for every number of parts at once.
TEST(XLSXPartsAtOnce, ReportProgressAndCancelOnTheLoadingThread) {
    const auto bytes = zip(model());
    for (const std::size_t atOnce : {std::size_t{1}, std::size_t{2}, std::size_t{8}}) {
        std::vector<double> seen;
        bool elsewhere = false;
        const auto self = std::this_thread::get_id();
        const Outcome full = loadAtOnce(bytes, atOnce, {}, [&](double f) {
            elsewhere = elsewhere || std::this_thread::get_id() != self;
            seen.push_back(f);
        });
        ASSERT_TRUE(full.error.empty()) << full.error;
        EXPECT_FALSE(elsewhere) << atOnce;
        ASSERT_GT(seen.size(), 4u) << atOnce;
        EXPECT_TRUE(std::ranges::is_sorted(seen)) << atOnce;
        EXPECT_EQ(seen.back(), 1.0);

        LoadOptions options;
        options.cancellation = std::make_shared<LoadCancellation>();
        const Outcome cancelled = loadAtOnce(bytes, atOnce, options, [&](double f) {
            if (f > 0.3) options.cancellation->cancel();
        });
        EXPECT_EQ(cancelled.error, DiduzIOError::cancelled().what()) << atOnce;
    }
}

}  // namespace
}  // namespace DiduzIO
