/*
 * Exercises WorkbookWriter through its three entry points: save to a path, data in memory, and
 * preflight, which reports losses without writing. One small workbook goes through all of them,
 * and the results are checked as exact bytes, file modes, issue lists or DiduzIOError texts.
 * Losses come back as issues while refusals are thrown, so the tests look at both routes.
 * Preflight registrations outlive the call that makes them, so the test that adds them also
 * removes them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/WorkbookReader.hpp"
#include "DiduzIO/WorkbookWriter.hpp"

using namespace DiduzIO;
using DiduzCore::Cell;
using DiduzCore::Value;
namespace fs = std::filesystem;

namespace {

// The process id and test name keep concurrent runs apart. Create it only inside a running test,
// because current_test_info() is null elsewhere, and once per test, because a second instance
// would share the path and the first destructor would delete it.
struct TempDir {
    fs::path path =
        fs::temp_directory_path() / ("zelk-writer-" + std::to_string(::getpid()) + "-" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};

// Binary mode keeps "\r\n" intact for the byte comparisons. A file that cannot be opened reads as
// an empty string, not as an error.
std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Row 0 holds the text "a" and the number 1.5, so CSV output is "a,1.5\r\n". Every call builds a
// fresh workbook.
std::shared_ptr<DiduzCore::Workbook> book() {
    auto wb = std::make_shared<DiduzCore::Workbook>();
    auto s = wb->addSheet("S");
    s->cells().set(0, 0, Cell(Value::text("a")));
    s->cells().set(0, 1, Cell(Value::num(1.5)));
    return wb;
}

}  // namespace

TEST(WorkbookWriterTest, SavesAtomicallyAndReadsBack) {
    TempDir t;
    auto target = t.path / "out.csv";
    // The temporary stream closes at the end of this statement, so the old bytes are on disk
    // before the save replaces them.
    std::ofstream(target) << "old content";
    ::chmod(target.c_str(), 0640);
    auto issues = WorkbookWriter::save(*book(), target, FileFormat::csv);
    EXPECT_TRUE(issues.empty());
    EXPECT_EQ(read(target), "a,1.5\r\n");
    struct stat st {};
    ::stat(target.c_str(), &st);
    // The mask drops the file type bits. Mode 0640 must survive, so a replacement file left with
    // default permissions would fail here.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // no temporary file is left beside the target
    EXPECT_EQ(std::distance(fs::directory_iterator(t.path), fs::directory_iterator()), 1);
    auto back = WorkbookReader::load(target, std::nullopt);
    // The cell must return as a number, not as the text "1.5".
    EXPECT_EQ(back.workbook->sheets[0]->value(0, 1), Value::num(1.5));

    auto tsv = t.path / "out.tsv";
    WorkbookWriter::save(*book(), tsv, FileFormat::tsv);
    EXPECT_EQ(read(tsv), "a\t1.5\r\n");
    auto json = t.path / "out.json";
    WorkbookWriter::save(*book(), json, FileFormat::json);
    EXPECT_EQ(WorkbookReader::load(json, std::nullopt).format, FileFormat::json);
}

TEST(WorkbookWriterTest, FailedSavesLeaveTheDestination) {
    TempDir t;
    auto target = t.path / "keep.csv";
    std::ofstream(target) << "previous";
    DiduzCore::Workbook empty;
    EXPECT_THROW(WorkbookWriter::save(empty, target, FileFormat::csv), DiduzIOError);  // writer refuses
    EXPECT_EQ(read(target), "previous");
    EXPECT_THROW(WorkbookWriter::save(*book(), target, FileFormat::xls), DiduzIOError);
    EXPECT_EQ(read(target), "previous");
    // Caught by hand because kind and message are both checked; FAIL() ends the test if nothing is
    // thrown.
    try {
        WorkbookWriter::save(*book(), t.path / "missing" / "x.csv", FileFormat::csv);
        FAIL();
    } catch (const DiduzIOError& e) {
        EXPECT_EQ(e.kind(), DiduzIOError::Kind::writeFailed);
        EXPECT_EQ(e.message(), "The file could not be written: No such file or directory");
    }
    // An existing directory as the target must make the save fail and must still be a directory
    // afterwards.
    fs::create_directories(t.path / "adir");
    EXPECT_THROW(WorkbookWriter::save(*book(), t.path / "adir", FileFormat::csv), DiduzIOError);
    EXPECT_TRUE(fs::is_directory(t.path / "adir"));
}

TEST(WorkbookWriterTest, RefusalsAndPreflight) {
    auto wb = book();
    // Preflight returns the unsupported format as a loss issue, whereas save throws for the same
    // format below.
    EXPECT_EQ(WorkbookWriter::preflight(*wb, FileFormat::xls),
              (std::vector<CompatibilityIssue>{{CompatibilityIssue::Severity::loss, "Format",
                                                "Excel 97-2003 workbook (.xls) cannot be written.",
                                                std::nullopt}}));
    try {
        WorkbookWriter::data(*wb, FileFormat::zelksheet);
        FAIL();
    } catch (const DiduzIOError& e) {
        EXPECT_EQ(e.message(), "Zelk Vedur document cannot be serialised to a single block of data.");
    }
    const std::pair<FileFormat, const char*> refusals[] = {
        {FileFormat::xls, "Writing Excel 97-2003 workbooks (.xls) is not supported; save as .xlsx."},
        {FileFormat::numbers,
         "Writing Apple Numbers documents is not supported; save as .xlsx and open it in Numbers."},
        {FileFormat::xlsb, "Writing Excel binary workbooks (.xlsb) is not supported; save as .xlsx."},
    };
    for (const auto& [format, sentence] : refusals) {
        try {
            WorkbookWriter::save(*wb, "/tmp/never-written", format);
            FAIL();
        } catch (const DiduzIOError& e) {
            EXPECT_EQ(e.message(), sentence);
        }
    }
    // Checked after all three refusals, so none of them may have created the file first.
    EXPECT_FALSE(fs::exists("/tmp/never-written"));
    EXPECT_EQ(WorkbookWriter::data(*wb, FileFormat::csv).data,
              std::vector<std::uint8_t>({'a', ',', '1', '.', '5', '\r', '\n'}));
}

TEST(WorkbookWriterTest, PreservedContentPrelude) {
    TempDir t;
    PreservedParts kept;
    kept.parts["xl/vbaProject.bin"] = {1, 2};
    // The save succeeds and reports the dropped part through its result instead of throwing.
    auto issues = WorkbookWriter::save(*book(), t.path / "p.csv", FileFormat::csv, {}, &kept);
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].feature, "Preserved content");
    EXPECT_EQ(issues[0].detail,
              "Content kept from the original Excel file (charts, macros or links) is only written to "
              "XLSX/XLSM and "
              "Zelk Vedur documents.");
    // With an inventory the detail names the kinds of content in alphabetical order, not in the
    // order given here, and without their counts inside the parentheses.
    kept.inventory = {{"pivot tables", 1}, {"charts", 2}};
    auto report = WorkbookWriter::preflight(*book(), FileFormat::ods, {}, &kept);
    ASSERT_EQ(report.size(), 1u);
    EXPECT_NE(report[0].detail.find("(charts, pivot tables)"), std::string::npos);
    EXPECT_TRUE(WorkbookWriter::preflight(*book(), FileFormat::xlsx, {}, &kept).empty());
    // A theme part as a reader keeps it (with its relationships), and the settings of sheets, lose nothing.
    PreservedParts themeOnly;
    themeOnly.theme = "xl/theme/theme1.xml";
    themeOnly.parts["xl/theme/theme1.xml"] = {'<'};
    themeOnly.parts["xl/theme/_rels/theme1.xml.rels"] = {'<'};
    themeOnly.sheets[1].codeName = "Sheet1";
    themeOnly.sheetProtections[1] = {{"objects", false}};
    // Makes sure the empty reports below come from harmless content, not from an object that
    // counts as holding nothing.
    ASSERT_TRUE(themeOnly.isPresent());
    EXPECT_TRUE(WorkbookWriter::preflight(*book(), FileFormat::csv, {}, &themeOnly).empty());
    EXPECT_TRUE(WorkbookWriter::save(*book(), t.path / "t.csv", FileFormat::csv, {}, &themeOnly).empty());
    // A single drawing part among the harmless ones is enough to bring the issue back.
    themeOnly.parts["xl/drawings/drawing1.xml"] = {'<'};
    EXPECT_EQ(WorkbookWriter::preflight(*book(), FileFormat::csv, {}, &themeOnly).size(), 1u);
}

TEST(WorkbookWriterTest, RegisteredPreflightFeedsReport) {
    WorkbookWriter::registerPreflight(
        FileFormat::ods, [](const DiduzCore::Workbook&, const SaveOptions&, const PreservedParts*) {
            // The two issues differ only in their sheet, so the report merges them into one and
            // appends the count: "Only one. (×2)".
            return std::vector<CompatibilityIssue>{
                {CompatibilityIssue::Severity::warning, "Sheets", "Only one.", "S"},
                {CompatibilityIssue::Severity::warning, "Sheets", "Only one.", "T"}};
        });
    auto report = WorkbookWriter::preflight(*book(), FileFormat::ods);
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(report[0].detail, "Only one. (\u00D72)");
    // A null function removes the registration. Left in place, it would add an issue to every
    // later ODS preflight, including the one that expects a single entry.
    WorkbookWriter::registerPreflight(FileFormat::ods, nullptr);
    EXPECT_TRUE(WorkbookWriter::preflight(*book(), FileFormat::ods).empty());
    // The text formats' preflights are built in: a registration does not replace them.
    WorkbookWriter::registerPreflight(FileFormat::csv, [](const DiduzCore::Workbook&, const SaveOptions&,
                                                          const PreservedParts*) {
        return std::vector<CompatibilityIssue>{{CompatibilityIssue::Severity::loss, "X", "Y", std::nullopt}};
    });
    EXPECT_TRUE(WorkbookWriter::data(*book(), FileFormat::csv).issues.empty());
    EXPECT_TRUE(WorkbookWriter::preflight(*book(), FileFormat::csv).empty());
    WorkbookWriter::registerPreflight(FileFormat::csv, nullptr);
}
