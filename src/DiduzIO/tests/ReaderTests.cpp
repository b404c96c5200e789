/*
 * Loads small files from a scratch directory through WorkbookReader and checks the result or the
 * exact refusal sentence. TempDir supplies the files and message() turns a thrown DiduzIOError
 * into text, so a refusal is compared as a string. The tests go from paths that must be refused
 * unread, through the memory budget and the text formats, to archives handed to a registered
 * reader. The last one loads on a background thread and cancels it at a controlled moment. The
 * registered XLSX reader belongs to the class and outlives a test, so the test that sets it also
 * clears it.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/WorkbookReader.hpp"
#include "DiduzIO/Zip/ZipWriter.hpp"

using namespace DiduzIO;
namespace fs = std::filesystem;

namespace {

// A scratch directory that exists as long as the object does. Its name joins the process id and
// the running test's name, so test processes running side by side do not share files. The test's
// name comes from GoogleTest's current test info, which is null outside a running test, so create
// it only inside a test body.
struct TempDir {
    fs::path path =
        fs::temp_directory_path() / ("zelk-reader-" + std::to_string(::getpid()) + "-" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
    // The stream is a temporary, destroyed at the end of its statement, so the bytes are flushed
    // and the file closed before the path is returned and a reader opens it. Binary mode keeps
    // line ends and signature bytes as given.
    fs::path file(const std::string& name, std::string_view bytes) const {
        std::ofstream(path / name, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path / name;
    }
};

// Only a DiduzIOError becomes text; another exception passes through and fails the test. A load
// that unexpectedly succeeds yields "(no error)", which matches no expected sentence.
std::string message(const std::function<void()>& f) {
    try {
        f();
    } catch (const DiduzIOError& e) {
        return e.message();
    }
    return "(no error)";
}

// Eight signature bytes and eight filler characters. The filler must not start with a hexadecimal
// digit, because the escape before it would swallow that digit; x ends the escape.
const std::string ole2("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1xxxxxxxx", 16);

}  // namespace

TEST(WorkbookReaderTest, RefusalsWithTheirSentences) {
    TempDir t;
    EXPECT_EQ(message([&] { WorkbookReader::load(t.path / "none.csv", std::nullopt); }),
              "File not found: " + (t.path / "none.csv").string());
    EXPECT_EQ(message([&] { WorkbookReader::load(t.file("notes.txt", "hello"), std::nullopt); }),
              "The format of \u201Cnotes.txt\u201D is not recognised. Supported formats: Zelk Vedur, XLSX, "
              "XLSM, ODS, "
              "CSV, TSV, JSON, JSON Lines.");
    // Only a document package is opened as a folder, whatever the folder's name or the format asked for.
    fs::create_directories(t.path / "book.xlsx");
    EXPECT_EQ(message([&] { WorkbookReader::load(t.path / "book.xlsx", std::nullopt); }),
              "\u201Cbook.xlsx\u201D is a folder, not a workbook file.");
    EXPECT_EQ(message([&] { WorkbookReader::load(t.path / "book.xlsx", FileFormat::csv); }),
              "\u201Cbook.xlsx\u201D is a folder, not a workbook file.");
    // A folder with this extension gets the sentence about its format instead of the folder
    // sentence above. Only the first 44 characters are compared, which leaves the rest of the
    // advice free to change.
    fs::create_directories(t.path / "doc.numbers");
    EXPECT_EQ(message([&] { WorkbookReader::load(t.path / "doc.numbers", std::nullopt); }).substr(0, 44),
              "Apple Numbers documents cannot be opened: th");
    EXPECT_EQ(message([&] { WorkbookReader::load(t.file("b.xlsb", "binary"), std::nullopt); }),
              "Excel binary workbooks (.xlsb) are not supported. Save the file as .xlsx in Excel and open it "
              "again.");
    EXPECT_EQ(message([&] { WorkbookReader::load(t.file("old.xls", ole2), std::nullopt); }).substr(0, 48),
              "Excel 97-2003 workbooks (.xls) cannot be opened,");
    // Reuses the old.xls written by the check before it, so the two must stay in this order. With
    // the format given, the sentence also mentions passwords, since an encrypted Excel workbook is
    // stored in the same kind of container as a legacy one.
    EXPECT_EQ(message([&] { WorkbookReader::load(t.path / "old.xls", FileFormat::xlsx); }),
              "This file is not a ZIP-based Excel workbook: it is either a legacy .xls workbook or a "
              "password-protected file. Remove the password or save it as .xlsx first.");
    EXPECT_EQ(
        message([&] { WorkbookReader::load(t.file("plain.txt", "just text"), FileFormat::ods); }),
        "The file is damaged (plain.txt): the file is not a ZIP archive, so it is not a valid OpenDocument "
        "spreadsheet");
    // The content begins with the ZIP signature, yet the sentence is the one for .fods: here the
    // extension decides before the content does.
    EXPECT_EQ(message([&] { WorkbookReader::load(t.file("data.fods", "PK\x03\x04"), std::nullopt); }),
              "Flat OpenDocument files (.fods) are not supported; save the document as .ods.");
}

TEST(WorkbookReaderTest, PipesAndDevicesAreRefusedWithoutBeingRead) {
    TempDir t;
    const fs::path pipe = t.path / "feed.csv";
    // ASSERT ends the test at once if the pipe cannot be made, since the checks below would then
    // meet a missing file.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // The links check that the target's type counts, not that of the link. Reading /dev/zero would
    // never end, and /dev/null would pass for an empty file.
    fs::create_symlink("/dev/zero", t.path / "zero.csv");
    fs::create_symlink("/dev/null", t.path / "null.json");
    struct Case {
        fs::path path;
        std::string what;
    };
    const std::vector<Case> cases = {
        {pipe, "a named pipe"}, {t.path / "zero.csv", "a device"}, {t.path / "null.json", "a device"}};
    for (const Case& c : cases) {
        const std::string expected = "\u201C" + c.path.string() + "\u201D is " + c.what +
                                     ", not a file; only files and document packages can be opened.";
        // Neither detection nor an explicit format opens it: a pipe without a writer would block here.
        EXPECT_EQ(message([&] { WorkbookReader::load(c.path, std::nullopt); }), expected);
        EXPECT_EQ(message([&] { WorkbookReader::load(c.path, FileFormat::csv); }), expected);
        EXPECT_EQ(message([&] { WorkbookReader::load(c.path, FileFormat::json); }), expected);
        // Detection still answers for these paths, from the extension alone: ".csv" without its
        // dot gives the CSV format. The refusal is therefore the loader's task and not
        // detection's.
        EXPECT_EQ(FileFormats::detect(c.path),
                  FileFormats::fromExtension(c.path.extension().string().substr(1)));
    }
}

TEST(WorkbookReaderTest, TextFilesLargerThanTheBudgetAreRefusedBeforeReading) {
    TempDir t;
    LoadOptions small;
    small.budget.maxEstimatedBytes = 1'048'576;
    // 1,100,000 bytes are 51,424 over the budget of 1,048,576, yet both sizes round to 1 MB, which
    // is why the expected sentence names the same figure twice.
    const std::string rows(1'100'000, ' ');
    for (const char* name : {"big.csv", "big.tsv", "big.json", "big.jsonl"}) {
        const fs::path file = t.file(name, rows);
        try {
            WorkbookReader::load(file, std::nullopt, small);
            // Reached only if the load did not throw. The failure is not fatal, so the remaining
            // names are still tried.
            ADD_FAILURE() << name << " was read";
        } catch (const DiduzIOError& e) {
            EXPECT_EQ(e.kind(), DiduzIOError::Kind::limitExceeded) << name;
            EXPECT_EQ(e.limit(), LoadLimit::memory) << name;
            EXPECT_EQ(e.message(),
                      "\u201C" + std::string(name) +
                          "\u201D is 1 MB, more than the 1 MB of memory a file may take once opened. "
                          "It was not opened.")
                << name;
        }
    }
    // Within the budget the same file loads.
    LoadOptions roomy;
    // Four times the smaller budget, 4,194,304 bytes. The load below reuses the big.csv that the
    // loop left in the directory.
    roomy.budget.maxEstimatedBytes = 4 * 1'048'576;
    EXPECT_NO_THROW(WorkbookReader::load(t.path / "big.csv", std::nullopt, roomy));
}

TEST(WorkbookReaderTest, TextFormatsAndTheirSheetName) {
    TempDir t;
    // The semicolon has to be detected as the delimiter, and the colon, which Excel does not allow
    // in a sheet name, becomes an underscore. Rows and columns count from zero, so value(1, 1) is
    // the 2 in the second line.
    auto r = WorkbookReader::load(t.file("my:data.csv", "a;b\n1;2\n"), std::nullopt);
    EXPECT_EQ(r.format, FileFormat::csv);
    EXPECT_EQ(r.workbook->sheets[0]->name(), "my_data");
    EXPECT_EQ(r.workbook->sheets[0]->value(1, 1), DiduzCore::Value::num(2));
    // a TSV file loaded as CSV goes through the CSV reader's own delimiter detection
    auto t2 = WorkbookReader::load(t.file("x.tsv", "a\tb\n1\t2\n"), FileFormat::csv);
    EXPECT_EQ(t2.format, FileFormat::csv);
    EXPECT_EQ(t2.workbook->sheets[0]->value(1, 1), DiduzCore::Value::num(2));
    auto j = WorkbookReader::load(t.file("rows.jsonl", "{\"a\":1}\n{\"a\":2}\n"), std::nullopt);
    EXPECT_EQ(j.format, FileFormat::jsonl);
    EXPECT_FALSE(j.canSaveInPlace());
}

TEST(WorkbookReaderTest, ArchiveFormatsUseTheirRegisteredReader) {
    TempDir t;
    ZipWriter w;
    w.add("[Content_Types].xml", std::string_view("<Types/>"));
    w.add("xl/workbook.xml", std::string_view("<workbook/>"));
    auto bytes = w.finish();
    auto path =
        t.file("book.xltx", std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    // Expects that no XLSX reader has been registered in this process yet. The .xltx file is
    // already recognised as XLSX here; only the reader is absent.
    EXPECT_EQ(message([&] { WorkbookReader::load(path, std::nullopt); }),
              "Opening files of the format Excel workbook (.xlsx) is not available in this version.");
    std::int64_t seenSize = -1;
    WorkbookReader::registerXLSXReader(
        [&](const ZipArchive& archive, const LoadOptions&, const ProgressFunction&, std::int64_t size) {
            // The size handed over is that of the file on disk, not of its unpacked parts; it is
            // compared with the archive's byte count below.
            seenSize = size;
            EXPECT_TRUE(archive.contains("xl/workbook.xml"));
            LoadResult r(std::make_shared<DiduzCore::Workbook>(), {});
            r.format = FileFormat::csv;  // overwritten by the workbook reader
            return r;
        });
    auto r = WorkbookReader::load(path, std::nullopt);
    EXPECT_EQ(r.format, FileFormat::xlsx);
    EXPECT_EQ(seenSize, static_cast<std::int64_t>(bytes.size()));
    // The registered function refers to seenSize, a local of this test, so it must not stay
    // registered after the test returns.
    WorkbookReader::registerXLSXReader(nullptr);
}

TEST(WorkbookReaderTest, BackgroundLoadRunsOnItsThreadAndCancels) {
    TempDir t;
    std::string data;
    for (int i = 0; i < 50'000; ++i) data += "1,2\n";
    auto path = t.file("big.csv", data);

    auto ok = WorkbookReader::loadInBackground(path, std::nullopt, {});
    auto result = ok->get();
    EXPECT_EQ(result.format, FileFormat::csv);
    // 50,000 lines of two values each make 100,000 cells.
    EXPECT_EQ(result.workbook->sheets[0]->cells().count(), 100'000);

    LoadOptions options;
    options.cancellation = std::make_shared<LoadCancellation>();
    // The two promises fix the moment of cancelling. The worker fulfils reached in its first
    // progress call and then waits, the test cancels, and released lets the worker go on. Without
    // them the load could finish before the cancel arrived.
    std::promise<void> reached, released;
    auto releasedFuture = released.get_future().share();
    std::string threadName;
    bool first = true;
    auto job = WorkbookReader::loadInBackground(path, std::nullopt, options, [&](double) {
        // Later progress calls must return at once, because setting the promise a second time
        // would throw.
        if (!first) return;
        first = false;
        char name[32] = {};
        // Linux limits a thread name to 15 characters, which the expected name fills exactly; a
        // longer one could not be set there. The string is read only after get() has ended the
        // job.
        pthread_getname_np(pthread_self(), name, sizeof name);
        threadName = name;
        reached.set_value();
        releasedFuture.wait();
    });
    reached.get_future().wait();
    job->cancel();
    released.set_value();
    EXPECT_THROW(
        {
            try {
                job->get();
            } catch (const DiduzIOError& e) {
                EXPECT_EQ(e, DiduzIOError::cancelled());
                // Rethrown so that EXPECT_THROW still sees the exception after its value has been
                // compared.
                throw;
            }
        },
        DiduzIOError);
    EXPECT_TRUE(options.cancellation->isCancelled());  // the caller's own token
    EXPECT_EQ(threadName, "Zelk Vedur load");

    // dropping a handle of a running load cancels and joins it
    auto dropped = WorkbookReader::loadInBackground(path, std::nullopt, {});
    dropped.reset();
}
