// Page settings are stored as the file or the user gives them, also where printing bounds them (negative
// margins, scales below 10 % or above 400 %): every reader keeps them, every writer that can hold them
// writes them back unchanged, and a save reports no loss for them.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzIO/CompatibilityIssue.hpp"
#include "DiduzIO/FormatRegistration.hpp"
#include "DiduzIO/ODS/ODSReader.hpp"
#include "DiduzIO/WorkbookReader.hpp"
#include "DiduzIO/WorkbookWriter.hpp"
#include "DiduzIO/Zip/ZipArchive.hpp"
#include "DiduzIO/Zip/ZipWriter.hpp"
#include "TestSupport/TempDir.hpp"

namespace DiduzIO {
namespace {

using DiduzCore::PrintSettings;

}  // namespace
}  // namespace DiduzIO

namespace DiduzCore {
// Failures show the record in its JSON form.
void PrintTo(const PrintSettings& p, std::ostream* os) {
    *os << p.toJSON().dump();
}
}  // namespace DiduzCore

namespace DiduzIO {
namespace {

using DiduzCore::PrintSettings;

// One setting together with the values to try. The setter takes a double for all of them and casts
// where the field is an integer, so that a single list can hold margins, percentages and page
// counts.
struct Setting {
    const char* name;
    std::function<void(PrintSettings&, double)> set;
    std::vector<double> values;  // inside, at and beyond the bounds printing applies
    // Applies to the whole entry. When false, only the native package is tested for it.
    bool xlsx;                   // whether XLSX can hold every one of the values
};

const std::vector<Setting>& settings() {
    // Margins are in points, 72 to the inch, while XLSX stores them in inches. 21.6 becomes 0.3
    // and has to come back as exactly 21.6, since the records are compared for equality.
    static const std::vector<double> margins = {-36, -0.5, 0, 21.6, 612, 792, 5000};
    // scalePercent has two entries because the XLSX flag covers all values of an entry: -5 is
    // tried with the native package only. fitToPages sets width and height together, with 0 among
    // its values.
    static const std::vector<Setting> list = {
        {"marginLeft", [](PrintSettings& p, double v) { p.marginLeft = v; }, margins, true},
        {"marginRight", [](PrintSettings& p, double v) { p.marginRight = v; }, margins, true},
        {"marginTop", [](PrintSettings& p, double v) { p.marginTop = v; }, margins, true},
        {"marginBottom", [](PrintSettings& p, double v) { p.marginBottom = v; }, margins, true},
        {"headerMargin", [](PrintSettings& p, double v) { p.headerMargin = v; }, margins, true},
        {"footerMargin", [](PrintSettings& p, double v) { p.footerMargin = v; }, margins, true},
        {"scalePercent",
         [](PrintSettings& p, double v) { p.scalePercent = static_cast<std::int64_t>(v); },
         {0, 5, 9, 10, 11, 100, 399, 400, 401, 500, 1000},
         true},
        {"scalePercent",
         [](PrintSettings& p, double v) { p.scalePercent = static_cast<std::int64_t>(v); },
         {-5},
         false},
        {"paperWidthPt", [](PrintSettings& p, double v) { p.paperWidthPt = v; }, {0, -10, 1e6}, false},
        {"fitToPages",
         [](PrintSettings& p, double v) { p.fitToWidth = p.fitToHeight = static_cast<std::int64_t>(v); },
         {0, 1, 3},
         true},
        {"rowBreaks",
         [](PrintSettings& p, double v) {
             // With 9 the list is 9, 4, 4, out of order and with a duplicate; with 2 it is 2, 4,
             // 4, in order but still with the duplicate. Sorting or removing duplicates on the way
             // would fail the comparison.
             p.rowBreaks = {static_cast<std::int64_t>(v), 4, 4};
         },
         {9, 2},
         false},  // out of order, a duplicate
    };
    return list;
}

// Puts the settings on the only sheet of a new workbook, saves it, loads the file and returns what
// the sheet then holds. The result is a copy, made before the loaded workbook goes away. The
// issues of the save are handed over only if the caller passes a place for them.
PrintSettings saveAndRead(const PrintSettings& p, FileFormat format, const TestSupport::TempDir& dir,
                          std::vector<CompatibilityIssue>* issues = nullptr) {
    DiduzCore::Workbook wb({"S"});
    wb.sheets[0]->meta().print = p;
    // One fixed name per format, so each call replaces the file of the call before. Any format
    // other than XLSX gets the native extension.
    const auto path = dir / (format == FileFormat::xlsx ? "book.xlsx" : "book.zelksheet");
    auto found = WorkbookWriter::save(wb, path, format);
    if (issues) *issues = std::move(found);
    return WorkbookReader::load(path, std::nullopt).workbook->sheets.at(0)->meta().print;
}

// Looks for words instead of exact messages, with case respected: "Page" or "Print" in the
// feature, "margin" or "scale" in the detail. An empty list gives false. A finding on page
// settings worded without these would go unnoticed.
bool mentionsPage(const std::vector<CompatibilityIssue>& issues) {
    for (const auto& i : issues)
        if (i.feature.find("Page") != std::string::npos || i.feature.find("Print") != std::string::npos ||
            i.detail.find("margin") != std::string::npos || i.detail.find("scale") != std::string::npos)
            return true;
    return false;
}

class PrintSettingsKept : public ::testing::Test {
  protected:
    // GoogleTest runs this once, before the first test of the suite, so the formats are registered
    // before anything is saved or loaded.
    static void SetUpTestSuite() { registerFileFormats(); }
};

TEST_F(PrintSettingsKept, NativePackageAndXLSXWriteBackWhatTheyRead) {
    const TestSupport::TempDir dir("zelk-print");
    for (const auto& s : settings())
        for (double v : s.values) {
            // Starts from the defaults for each value, so only one setting differs and a failure
            // points to it.
            PrintSettings p;
            s.set(p, v);
            const std::string what = std::string(s.name) + " " + std::to_string(v);
            EXPECT_EQ(saveAndRead(p, FileFormat::zelksheet, dir), p) << what;
            if (!s.xlsx) continue;
            std::vector<CompatibilityIssue> issues;
            const PrintSettings once = saveAndRead(p, FileFormat::xlsx, dir, &issues);
            EXPECT_EQ(once, p) << what;
            // Keeping the values is not enough: the save must not claim a loss for them either.
            EXPECT_FALSE(mentionsPage(issues)) << what;
            // Saves what was read once more. A conversion that shifts a value a little on each
            // pass would show here.
            EXPECT_EQ(saveAndRead(once, FileFormat::xlsx, dir), once) << what;
        }
}

// An OpenDocument page layout with one margin or scale of each kind.
std::vector<std::uint8_t> odsWithPage(const std::string& property) {
    // Both documents below use these prefixes, and each XML document has to declare its own on the
    // root element.
    const std::string ns =
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\"";
    ZipWriter zip;
    // The OpenDocument package format puts this entry first and uncompressed, so it is added
    // before the others.
    zip.add("mimetype", "application/vnd.oasis.opendocument.spreadsheet", false);
    // The sheet reaches its page layout through names: table S uses style ta1, which names master
    // page M1, which in styles.xml names layout L1. If one of these names is changed alone, the
    // property under test no longer belongs to the sheet.
    zip.add("content.xml",
            "<office:document-content " + ns +
                "><office:automatic-styles><style:style style:name=\"ta1\" style:family=\"table\" "
                "style:master-page-name=\"M1\"/></office:automatic-styles><office:body>"
                "<office:spreadsheet><table:table table:name=\"S\" table:style-name=\"ta1\"/>"
                "</office:spreadsheet></office:body></office:document-content>");
    zip.add("styles.xml",
            "<office:document-styles " + ns +
                "><office:automatic-styles><style:page-layout style:name=\"L1\">"
                "<style:page-layout-properties fo:page-width=\"8.5in\" fo:page-height=\"11in\" " +
                property +
                "/></style:page-layout></office:automatic-styles><office:master-styles>"
                "<style:master-page style:name=\"M1\" style:page-layout-name=\"L1\"/>"
                "</office:master-styles></office:document-styles>");
    return zip.finish();
}

// Lengths are turned into points at 72 to the inch: -0.5in gives -36 and 20in gives 1,440.
// Percentages are taken as the plain number, so 401% stays 401 and is not cut to 400.
TEST_F(PrintSettingsKept, OpenDocumentPagesAreReadAsTheyStandAndWrittenOnUnchanged) {
    const struct {
        // The attribute as XML text, pasted unchanged into the page layout element.
        std::string property;
        std::function<bool(const PrintSettings&)> holds;
    } cases[] = {
        {"style:scale-to=\"5%\"", [](const PrintSettings& p) { return p.scalePercent == 5; }},
        {"style:scale-to=\"9%\"", [](const PrintSettings& p) { return p.scalePercent == 9; }},
        {"style:scale-to=\"10%\"", [](const PrintSettings& p) { return p.scalePercent == 10; }},
        {"style:scale-to=\"400%\"", [](const PrintSettings& p) { return p.scalePercent == 400; }},
        {"style:scale-to=\"401%\"", [](const PrintSettings& p) { return p.scalePercent == 401; }},
        {"style:scale-to=\"500%\"", [](const PrintSettings& p) { return p.scalePercent == 500; }},
        {"fo:margin-left=\"-0.5in\"", [](const PrintSettings& p) { return p.marginLeft == -36; }},
        {"fo:margin-right=\"0in\"", [](const PrintSettings& p) { return p.marginRight == 0; }},
        {"fo:margin-top=\"-1in\"", [](const PrintSettings& p) { return p.marginTop == -72; }},
        {"fo:margin-bottom=\"20in\"", [](const PrintSettings& p) { return p.marginBottom == 1440; }},
    };
    const TestSupport::TempDir dir("zelk-print");
    for (const auto& c : cases) {
        const ZipArchive archive(odsWithPage(c.property));
        const auto read = ODSReader::load(archive, {}, static_cast<std::int64_t>(archive.data().size()));
        const PrintSettings p = read.workbook->sheets.at(0)->meta().print;
        EXPECT_TRUE(c.holds(p)) << c.property;
        // Compares the complete record, so the page size read from the layout has to survive along
        // with the property of the case.
        EXPECT_EQ(saveAndRead(p, FileFormat::zelksheet, dir), p) << c.property;
        EXPECT_EQ(saveAndRead(p, FileFormat::xlsx, dir), p) << c.property;
    }
}

}  // namespace
}  // namespace DiduzIO
