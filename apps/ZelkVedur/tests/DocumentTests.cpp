// Documents without a display: reading every format, untitled copies, saving in place through another
// path, another program's change on disk, export of each format, recent documents and the command
// centre's saves, and a document made from a template's build.

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "DiduzAutomation/Output/PDFFacts.hpp"
#include "DiduzCommands/Core/DiduzCommandError.hpp"
#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/FormatRegistration.hpp"
#include "DiduzIO/Native/NativeFormat.hpp"
#include "DiduzIO/WorkbookReader.hpp"
#include "DiduzIO/WorkbookWriter.hpp"
#include "DiduzIO/Native/Manifest.hpp"
#include "DiduzIO/Zip/ZipArchive.hpp"
#include "DiduzIO/Zip/ZipWriter.hpp"
#include "DiduzTemplates/TemplateLibrary.hpp"
#include "DiduzUI/Shell/WorkspaceChrome.hpp"
#include "Shell/DocumentController.hpp"
#include "Shell/PageSetupModel.hpp"
#include "Shell/WorkbookDocument.hpp"
#include "Platform/Dispatch/MainQueue.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ZelkVedur;
using DiduzIO::FileFormat;

class Documents : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        DiduzIO::registerFileFormats();
        DiduzEngine::bootstrap();
    }
    void SetUp() override {
        dir = fs::temp_directory_path() / ("zelk-documents-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        env.services.mainQueue = &main;
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path write(const std::string& name, const std::string& text) {
        std::ofstream(dir / name) << text;
        return dir / name;
    }
    std::string cellText(const WorkbookDocument& d, std::int64_t r, std::int64_t c) {
        return d.session()->read([&] { return d.session()->workbook().sheets[0]->value(r, c).str().value_or("#ERR"); });
    }
    void type(WorkbookDocument& d, std::int64_t r, std::int64_t c, const std::string& text) {
        ASSERT_TRUE(d.session()->enterValue(0, DiduzCore::CellRef{r, c}, DiduzCore::Value::text(text)));
    }

    Platform::MainQueue main;
    WorkbookDocument::Environment env;
    fs::path dir;
};

TEST_F(Documents, OtherFormatsOpenAsEditedUntitledCopiesAndTheSourceStaysAsItWas) {
    const fs::path csv = write("Budget.csv", "Item,Cost\nRent,1200\n");
    auto doc = WorkbookDocument::read(env, csv);
    EXPECT_FALSE(doc->file());
    EXPECT_EQ(doc->displayName(), "Budget");
    EXPECT_TRUE(doc->isEdited());
    EXPECT_EQ(doc->importedFrom(), csv);
    EXPECT_THROW(doc->save(), DocumentError);  // never saved: a place must be chosen
    const fs::path package = dir / "Budget.zelksheet";
    doc->save(package);
    EXPECT_EQ(doc->file(), package);
    EXPECT_FALSE(doc->isEdited());
    std::ifstream in(csv);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "Item,Cost\nRent,1200\n");

    auto reopened = WorkbookDocument::read(env, package);
    EXPECT_EQ(reopened->file(), package);
    EXPECT_FALSE(reopened->isEdited());
    EXPECT_FALSE(reopened->hasImportReport());
    EXPECT_EQ(cellText(*reopened, 1, 1), "1200");
}

// A CSV file comes from anywhere: its fields that start with "=" open as the texts they are, valid formulas
// or not, and the import reports nothing about them.
TEST_F(Documents, FieldsOfATextFileThatStartWithEqualsOpenAsTexts) {
    const fs::path csv = write("sums.csv", "a,b\n1,=1+2\n2,\"=SUM(A2:A3)\"\n3,=1+\n");
    const auto doc = WorkbookDocument::read(env, csv);
    EXPECT_EQ(cellText(*doc, 1, 1), "=1+2");
    EXPECT_EQ(cellText(*doc, 2, 1), "=SUM(A2:A3)");
    EXPECT_EQ(cellText(*doc, 3, 1), "=1+");
    EXPECT_TRUE(doc->importIssues().empty());
    EXPECT_EQ(doc->importReport().message,
              "The file was converted into a Zelk Vedur workbook. The original file is untouched.");
}

// A native workbook renamed to another format's name opens with its contents, as a copy: saving never
// writes native content under a name that promises XLSX. A name the formats do not claim stays in place.
TEST_F(Documents, ANativeFileUnderAnotherFormatsNameOpensAsACopy) {
    auto doc = WorkbookDocument::untitled(env, "Untitled");
    type(*doc, 0, 0, "kept");
    const fs::path package = dir / "book.zelksheet";
    doc->save(package);
    struct Case {
        const char* name;
        bool inPlace;
    };
    for (const Case c : {Case{"book.xlsx", false}, Case{"book.ods", false}, Case{"book.bak", true}}) {
        const fs::path renamed = dir / c.name;
        fs::copy_file(package, renamed, fs::copy_options::overwrite_existing);
        const auto before = fs::file_size(renamed);
        auto opened = WorkbookDocument::read(env, renamed);
        EXPECT_EQ(cellText(*opened, 0, 0), "kept") << c.name;
        EXPECT_EQ(opened->displayName(), "book") << c.name;
        if (c.inPlace) {
            EXPECT_EQ(opened->file(), renamed) << c.name;
            EXPECT_FALSE(opened->isEdited()) << c.name;
            continue;
        }
        EXPECT_FALSE(opened->file()) << c.name;
        EXPECT_EQ(opened->importedFrom(), renamed) << c.name;
        EXPECT_TRUE(opened->isEdited()) << c.name;
        EXPECT_THROW(opened->save(), DocumentError) << c.name;  // a place must be chosen
        EXPECT_EQ(fs::file_size(renamed), before) << c.name;
    }
}

// A package this version must not save over opens as a copy whose report says why: a newer format names
// both versions, a damaged one asks to keep the original; an import says the original is untouched.
TEST_F(Documents, TheOpenReportSaysWhyTheFileOpenedAsACopy) {
    auto doc = WorkbookDocument::untitled(env, "Untitled");
    type(*doc, 0, 0, "kept");
    auto parts = DiduzIO::NativeFormat::build(doc->session()->workbook()).parts;
    auto writePackage = [&](const std::string& name, DiduzIO::NativeFormat::Parts p) {
        std::ofstream out(dir / name, std::ios::binary);
        for (const auto& run : DiduzIO::NativeFormat::archive(std::move(p), std::chrono::system_clock::now()))
            out.write(reinterpret_cast<const char*>(run.data()), std::ssize(run));
        return dir / name;
    };
    auto newer = parts;
    std::string manifest(newer["manifest.json"].begin(), newer["manifest.json"].end());
    const auto at = manifest.find("\"formatVersion\": 1");
    ASSERT_NE(at, std::string::npos) << manifest;
    manifest.replace(at, 18, "\"formatVersion\": 2");
    newer["manifest.json"].assign(manifest.begin(), manifest.end());
    auto damaged = parts;
    for (auto& [path, bytes] : damaged)
        if (path.ends_with(".cells")) bytes[bytes.size() - 5] ^= 0xFF;
    struct Case {
        fs::path file;
        const char* title;
        const char* message;
    };
    for (const Case& c :
         {Case{writePackage("new.zelksheet", newer), "Copy of new.zelksheet",
               "This document was saved by a newer version of Zelk Vedur (format 2; this version reads format 1). "
               "It was opened as an untitled copy because saving it here would drop what this version does not "
               "know. Update the application to edit the original."},
          Case{writePackage("hurt.zelksheet", damaged), "Recovered copy of hurt.zelksheet",
               "Parts of this document are damaged. What could be read was opened as an untitled copy; the damaged "
               "file itself was not modified. Save the copy under another name and keep the original until you "
               "have checked what is missing."},
          Case{write("list.csv", "a\n1\n"), "Imported from list.csv",
               "The file was converted into a Zelk Vedur workbook. The original file is untouched."}}) {
        const auto before = fs::file_size(c.file);
        auto opened = WorkbookDocument::read(env, c.file);
        EXPECT_FALSE(opened->file()) << c.title;
        const auto report = opened->importReport();
        EXPECT_EQ(report.title, c.title);
        EXPECT_EQ(report.message, c.message);
        EXPECT_EQ(fs::file_size(c.file), before) << c.title;
    }
}

// The report before an export lists what reading the file lost, which no copy carries, before what the format
// cannot hold; a clean file's report has only the format's own issues.
TEST_F(Documents, TheExportReportListsWhatReadingLost) {
    const fs::path cut = write("cut.csv", "a,b\n1,\"open\n");
    const auto opened = WorkbookDocument::read(env, cut);
    const auto lost = opened->readLosses();
    ASSERT_FALSE(lost.empty());
    EXPECT_TRUE(lost.front().detail.starts_with("A quote opened at line 2 never closed")) << lost.front().detail;
    for (const FileFormat format : {FileFormat::ods, FileFormat::xlsx, FileFormat::csv}) {
        const auto report = opened->preflight(format);
        ASSERT_GE(report.size(), lost.size());
        EXPECT_TRUE(std::equal(lost.begin(), lost.end(), report.begin())) << DiduzIO::FileFormats::rawValue(format);
    }
    const auto clean = WorkbookDocument::read(env, write("clean.csv", "a\n1\n"));
    EXPECT_TRUE(clean->readLosses().empty());
    EXPECT_TRUE(clean->preflight(FileFormat::xlsx).empty());
}

// Exporting a copy over the file it came from would replace that file with what could be read of it: a damaged
// file, and one whose reading lost content, is refused with nothing written; a clean import may be replaced.
TEST_F(Documents, AnExportNeverReplacesTheDamagedFileItCameFrom) {
    auto doc = WorkbookDocument::untitled(env, "Untitled");
    type(*doc, 0, 0, "kept");
    auto parts = DiduzIO::NativeFormat::build(doc->session()->workbook()).parts;
    for (auto& [path, bytes] : parts)
        if (path.ends_with(".cells")) bytes[bytes.size() - 5] ^= 0xFF;
    const fs::path hurt = dir / "hurt.zelksheet";
    {
        std::ofstream out(hurt, std::ios::binary);
        for (const auto& run : DiduzIO::NativeFormat::archive(std::move(parts), std::chrono::system_clock::now()))
            out.write(reinterpret_cast<const char*>(run.data()), std::ssize(run));
    }
    const fs::path cut = write("cut.csv", "a,b\n1,\"open\n");
    for (const fs::path& file : {hurt, cut}) {
        const auto opened = WorkbookDocument::read(env, file);
        const auto before = fs::file_size(file);
        const FileFormat format = file.extension() == ".csv" ? FileFormat::csv : FileFormat::zelksheet;
        try {
            opened->exportTo(format, file);
            ADD_FAILURE() << file << " was replaced";
        } catch (const DocumentError& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with("Not exporting over \u201C" + file.filename().string() + "\u201D: "))
                << e.what();
            EXPECT_TRUE(std::string(e.what()).ends_with(". Nothing was written; export under another name.")) << e.what();
        }
        EXPECT_EQ(fs::file_size(file), before) << file;
        opened->exportTo(format, dir / ("copy-" + file.filename().string()));
        EXPECT_TRUE(fs::exists(dir / ("copy-" + file.filename().string()))) << file;
    }
    const fs::path clean = write("clean.csv", "a\n1\n");
    WorkbookDocument::read(env, clean)->exportTo(FileFormat::csv, clean);
    EXPECT_TRUE(fs::exists(clean));
}

// Save As from the window writes back what LibreOffice kept: the cells a merge hides, with their formulas, in
// an .ods; the tracked changes of an .xlsx, replacing the file they came from; and a protected document,
// which reading carried whole, may replace its own file.
TEST_F(Documents, SaveAsWritesBackWhatLibreOfficeKept) {
    const fs::path fixtures = fs::path(ZELK_SAMPLES) / ".." / "src" / "DiduzIO" / "tests" / "fixtures";
    const auto merged = WorkbookDocument::read(env, fixtures / "ods" / "lo-merged-content.ods");
    merged->exportTo(FileFormat::ods, dir / "merged.ods");
    const auto back = DiduzIO::WorkbookReader::load(dir / "merged.ods", std::nullopt);
    const auto hidden = back.workbook->sheets[0]->cell(0, 2);
    ASSERT_TRUE(hidden && hidden->formula);
    EXPECT_EQ(hidden->formula->expr().formulaText(), "A1*100");
    EXPECT_EQ(back.workbook->sheets[0]->value(4, 1), DiduzCore::Value::text("x7"));

    const fs::path tracked = dir / "tracked.xlsx";
    fs::copy_file(fixtures / "xlsx" / "lo-tracked-changes.xlsx", tracked);
    WorkbookDocument::read(env, tracked)->exportTo(FileFormat::xlsx, tracked);
    const DiduzIO::ZipArchive archive{tracked};
    for (const char* part :
         {"xl/revisions/revisionHeaders.xml", "xl/revisions/revisionLog1.xml", "xl/revisions/userNames.xml"})
        EXPECT_TRUE(archive.contains(part)) << part;

    const fs::path locked = dir / "locked.ods";
    fs::copy_file(fixtures / "ods" / "lo-document-protected.ods", locked);
    const auto protectedDocument = WorkbookDocument::read(env, locked);
    EXPECT_TRUE(protectedDocument->readLosses().empty());
    protectedDocument->exportTo(FileFormat::ods, locked);
    EXPECT_TRUE(DiduzIO::WorkbookReader::load(locked, std::nullopt).workbook->protection);
}

// The window opens a delimited file larger than the reader's pieces with every one of its lines.
TEST_F(Documents, LargeDelimitedFilesOpenWithEveryLine) {
    struct Shape {
        int columns, rows;
        const char* name;
    };
    for (const Shape& shape :
         {Shape{3, 400'000, "narrow.csv"}, Shape{20, 50'000, "twenty.csv"}, Shape{200, 1'000, "wide.tsv"}}) {
        const char delimiter = fs::path(shape.name).extension() == ".tsv" ? '\t' : ',';
        std::string text;
        for (int r = 0; r <= shape.rows; ++r) {
            for (int c = 0; c < shape.columns; ++c) {
                if (c) text += delimiter;
                text += std::to_string(r) + "." + std::to_string(c % 10);
            }
            text += "\n";
        }
        auto doc = WorkbookDocument::read(env, write(shape.name, text));
        const auto lines = doc->session()->read([&] {
            std::int64_t rows = 0;
            doc->session()->workbook().sheets[0]->cells().forEachAll(
                [&](std::int64_t, std::int64_t col, const DiduzCore::CellView&) { rows += col == 0; });
            return rows;
        });
        EXPECT_EQ(lines, shape.rows + 1) << shape.name;
        EXPECT_EQ(cellText(*doc, shape.rows, shape.columns - 1),
                  std::to_string(shape.rows) + "." + std::to_string((shape.columns - 1) % 10))
            << shape.name;
    }
}

TEST_F(Documents, BadFilesAreRefusedWithAClearMessage) {
    const fs::path fifo = dir / "pipe.csv";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_THROW(WorkbookDocument::read(env, fifo), DocumentError);
    EXPECT_THROW(WorkbookDocument::read(env, dir / "missing.xlsx"), DiduzIO::DiduzIOError);
    const fs::path damaged = write("damaged.xlsx", "PK\x03\x04 not really a zip");
    EXPECT_THROW(WorkbookDocument::read(env, damaged), DiduzIO::DiduzIOError);
}

TEST_F(Documents, SavingThroughALinkIsInPlaceAndAnotherProgramsChangeIsNotOverwritten) {
    auto doc = WorkbookDocument::untitled(env, "Untitled");
    type(*doc, 0, 0, "42");
    const fs::path package = dir / "Book.zelksheet";
    doc->save(package);
    const fs::path link = dir / "Link.zelksheet";
    fs::create_directory_symlink(package, link);
    EXPECT_TRUE(doc->isInPlace(link));
    EXPECT_TRUE(doc->isInPlace(dir / "." / "Book.zelksheet"));
    EXPECT_FALSE(doc->isInPlace(dir / "Other.zelksheet"));
    EXPECT_FALSE(doc->isChangedOnDisk());

    // Another program replaces the package (a new inode), as any atomic save does.
    auto other = WorkbookDocument::untitled(env, "Other");
    type(*other, 0, 0, "other program");
    other->save(dir / "Replacement.zelksheet");
    fs::remove_all(package);
    fs::rename(dir / "Replacement.zelksheet", package);
    EXPECT_TRUE(doc->isChangedOnDisk());
    type(*doc, 0, 0, "mine");
    EXPECT_THROW(doc->save(link), DocumentConflict);
    EXPECT_THROW(doc->save(), DocumentConflict);
    EXPECT_TRUE(doc->isEdited());
    EXPECT_EQ(cellText(*WorkbookDocument::read(env, package), 0, 0), "other program");
    // The user chose to overwrite: the write goes to the file the link names, and the link stays.
    doc->save(link, true);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(cellText(*WorkbookDocument::read(env, package), 0, 0), "mine");
    EXPECT_FALSE(doc->isChangedOnDisk());
}

// A document that an earlier version saved as a package folder opens in place; its next save writes the
// one file in the folder's place and says so once, and the file reverts and saves in place like any other.
TEST_F(Documents, AFolderSavedEarlierBecomesOneFileOnTheNextSave) {
    DiduzCore::Workbook old(std::vector<std::string>{"Vedur1"});
    old.sheets[0]->cells().set(0, 0, DiduzCore::Cell(DiduzCore::Value::text("kept")));
    const fs::path package = dir / "Old.zelksheet";
    for (const auto& [path, bytes] : DiduzIO::NativeFormat::build(old).parts) {
        fs::create_directories((package / path).parent_path());
        std::ofstream(package / path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                              static_cast<std::streamsize>(bytes.size()));
    }
    auto doc = WorkbookDocument::read(env, package);
    EXPECT_EQ(doc->file(), package);
    EXPECT_FALSE(doc->isEdited());
    type(*doc, 1, 0, "added");
    doc->save();
    ASSERT_TRUE(fs::is_regular_file(package));
    EXPECT_EQ(doc->session()->statusMessage.get(),
              "Saved \u201COld.zelksheet\u201D as a single file in place of the folder an earlier version saved.");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "nothing is left beside it";
    EXPECT_FALSE(doc->isChangedOnDisk());

    doc->session()->statusMessage.set(std::nullopt);
    type(*doc, 2, 0, "again");
    doc->save();
    EXPECT_EQ(doc->session()->statusMessage.get(), std::nullopt) << "said once";
    type(*doc, 3, 0, "dropped");
    doc->revert();
    EXPECT_EQ(cellText(*doc, 0, 0), "kept");
    EXPECT_EQ(cellText(*doc, 2, 0), "again");
    EXPECT_EQ(doc->session()->read([&] { return doc->session()->workbook().sheets[0]->cell(3, 0).has_value(); }), false);
}

// Each save stamps the package with the program's version (1.0 where none is known), keeps the date the
// workbook was first saved and moves the date of its last change.
TEST_F(Documents, APackageRecordsTheProgramsVersionAndItsDates) {
    for (const auto& [version, recorded] : {std::pair{std::string("2.0.0"), "2.0.0"}, std::pair{std::string(), "1.0"}}) {
        WorkbookDocument::Environment withVersion = env;
        withVersion.appVersion = version;
        auto doc = WorkbookDocument::untitled(withVersion, "Untitled");
        const fs::path path = dir / ("Dated" + version + ".zelksheet");
        type(*doc, 0, 0, "first");
        doc->save(path);
        const auto manifest = [&] {
            const DiduzIO::ZipArchive archive(path);
            const auto bytes = archive.data("manifest.json");
            return DiduzIO::NativeSchema::Manifest::fromJSON(
                DiduzIO::NativeSchema::parse(std::string(bytes.begin(), bytes.end())));
        };
        const auto first = manifest();
        EXPECT_EQ(first.appVersion, recorded) << version;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        type(*doc, 1, 0, "second");
        doc->save();
        const auto second = manifest();
        EXPECT_EQ(second.created, first.created) << version;
        EXPECT_GT(second.modified, first.modified) << version;
    }
}

// Another program's touch counts once it is more than half a second after the document's own write.
TEST_F(Documents, ATouchWithinHalfASecondIsNotAChangeOnDisk) {
    auto doc = WorkbookDocument::untitled(env, "Untitled");
    const fs::path package = dir / "Touched.zelksheet";
    doc->save(package);
    const auto written = FileIdentity::of(package)->modified;
    auto touch = [&](std::chrono::milliseconds later) {
        const auto t = written + later;
        const timespec times[2] = {{0, UTIME_OMIT},
                                   {static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(t).count()),
                                    static_cast<long>((t % std::chrono::seconds(1)).count())}};
        ASSERT_EQ(::utimensat(AT_FDCWD, package.c_str(), times, 0), 0);
    };
    touch(std::chrono::milliseconds(400));
    EXPECT_FALSE(doc->isChangedOnDisk());
    touch(std::chrono::milliseconds(600));
    EXPECT_TRUE(doc->isChangedOnDisk());
}

// Another program that rewrites the file in place at once, with bytes of the same length, or that puts an
// older version back with its older date, has changed it: a save in place is refused, not written over it.
TEST_F(Documents, AQuickRewriteOrAnOlderCopyInPlaceIsAChangeOnDisk) {
    auto doc = WorkbookDocument::untitled(env, "Untitled");
    const fs::path package = dir / "Shared.zelksheet";
    auto contents = [&] {
        std::ifstream in(package, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    for (const auto later : {std::chrono::milliseconds(1), std::chrono::milliseconds(100), std::chrono::milliseconds(-5000)}) {
        SCOPED_TRACE(later.count());
        type(*doc, 0, 0, "mine " + std::to_string(later.count()));
        doc->save(package, true);
        const auto written = *FileIdentity::of(package);
        const std::string theirs(static_cast<std::size_t>(written.size), 'x');
        std::ofstream(package, std::ios::binary | std::ios::in | std::ios::out).write(theirs.data(), written.size);
        const auto t = written.modified + later;
        const timespec times[2] = {{0, UTIME_OMIT},
                                   {static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(t).count()),
                                    static_cast<long>((t % std::chrono::seconds(1)).count())}};
        ASSERT_EQ(::utimensat(AT_FDCWD, package.c_str(), times, 0), 0);
        const auto now = *FileIdentity::of(package);
        ASSERT_TRUE(now.sameFile(written) && now.size == written.size) << "rewritten in place";

        EXPECT_TRUE(doc->isChangedOnDisk());
        type(*doc, 1, 0, "more");
        EXPECT_THROW(doc->save(), DocumentConflict);
        EXPECT_EQ(contents(), theirs) << "the other program's bytes are kept";
    }
}

TEST_F(Documents, PageSetupIsOneUndoableEdit) {
    auto doc = WorkbookDocument::untitled(env, "Untitled");
    auto& session = *doc->session();
    PageSetupModel model(session.workbook().sheets[0]->meta().print);
    model.p.paperName = "A4";
    ASSERT_TRUE(model.apply(session));
    EXPECT_EQ(session.workbook().sheets[0]->meta().print.paperWidthPt, 595.28);
    EXPECT_TRUE(doc->isEdited());
    session.undo();
    EXPECT_EQ(session.workbook().sheets[0]->meta().print.paperName, "Letter");
    // A4 is 841.89 high: a top margin of 720 with 54 at the bottom leaves less than 72 points.
    EXPECT_TRUE(model.setMargin(PageSetupModel::Margin::top, "720"));
    EXPECT_EQ(model.p.marginTop, 54);
    model.p.marginTop = 720;  // as settings read from a file may hold
    EXPECT_FALSE(model.apply(session));
    EXPECT_EQ(session.workbook().sheets[0]->meta().print.paperName, "Letter");
}

TEST_F(Documents, ExportWritesEachFormatAndLeavesTheDocumentAlone) {
    auto doc = WorkbookDocument::untitled(env, "Report");
    type(*doc, 0, 0, "Name");
    type(*doc, 1, 0, "7");
    doc->session()->addSheet();
    doc->session()->activateSheet(1);
    ASSERT_TRUE(doc->session()->enterValue(1, DiduzCore::CellRef{0, 0}, DiduzCore::Value::text("second")));
    ASSERT_TRUE(doc->session()->enterValue(1, DiduzCore::CellRef{1, 0}, DiduzCore::Value::text("9")));
    const bool editedBefore = doc->isEdited();
    struct Case {
        FileFormat format;
        const char* extension;
        const char* expectA1;  // of the sheet the file holds first
    };
    for (const auto& c : std::vector<Case>{{FileFormat::xlsx, "xlsx", "Name"}, {FileFormat::xlsm, "xlsm", "Name"},
                                           {FileFormat::ods, "ods", "Name"},   {FileFormat::csv, "csv", "second"},
                                           {FileFormat::tsv, "tsv", "second"}}) {
        const fs::path out = dir / doc->proposedExportName(c.extension);
        doc->exportTo(c.format, out);
        const auto loaded = DiduzIO::WorkbookReader::load(out, std::nullopt);
        EXPECT_EQ(loaded.workbook->sheets[0]->value(0, 0).str().value_or("#ERR"), c.expectA1) << c.extension;
    }
    std::ifstream tsv(dir / "Report.tsv");
    std::string line;
    std::getline(tsv, line);
    EXPECT_EQ(line.substr(0, line.find('\r')), "second");
    doc->exportTo(FileFormat::json, dir / "Report.json");  // the active sheet's rows, keyed by its header
    std::ifstream json(dir / "Report.json");
    EXPECT_NE(std::string(std::istreambuf_iterator<char>(json), {}).find("second"), std::string::npos);
    doc->exportPDF(dir / "Report.pdf", true);
    std::ifstream pdf(dir / "Report.pdf");
    std::string head(5, '\0');
    pdf.read(head.data(), 5);
    EXPECT_EQ(head, "%PDF-");
    // From the menu the pages are drawn on the pool and the window hears of the end on the main queue; a
    // destination that cannot be written comes back as the error.
    std::optional<std::exception_ptr> background, refused;
    doc->exportPDFInBackground(dir / "Background.pdf", true, [&](std::exception_ptr e) { background = e; });
    doc->exportPDFInBackground(dir / "Report.pdf" / "x.pdf", true, [&](std::exception_ptr e) { refused = e; });
    ASSERT_TRUE(Platform::MainQueue::main().runUntil([&] { return background && refused; }, std::chrono::seconds(30)));
    EXPECT_FALSE(*background);
    EXPECT_TRUE(*refused);
    const auto pages = [](const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return DiduzAutomation::PDFFacts::pageCount(std::string(std::istreambuf_iterator<char>(in), {}));
    };
    EXPECT_GT(pages(dir / "Background.pdf"), 0);
    EXPECT_EQ(pages(dir / "Background.pdf"), pages(dir / "Report.pdf"));
    EXPECT_EQ(doc->isEdited(), editedBefore);
    EXPECT_FALSE(doc->file());
    EXPECT_EQ(doc->displayName(), "Report");
}

// "Print to File" with a page range writes those pages only; without one, every page.
TEST_F(Documents, PrintedPagesFollowTheChosenRange) {
    auto doc = WorkbookDocument::untitled(env, "Untitled");
    for (int r = 0; r < 120; ++r) type(*doc, r, 0, "row " + std::to_string(r + 1));  // four pages of rows
    const auto pages = [](const std::string& pdf) { return DiduzAutomation::PDFFacts::pageCount(pdf); };
    const std::int64_t all = pages(doc->pdf(false));
    ASSERT_EQ(all, 4);
    EXPECT_EQ(pages(doc->pdf(false, std::pair{2, 3})), 2);
    EXPECT_EQ(pages(doc->pdf(false, std::pair{2, 2})), 1);
    EXPECT_EQ(pages(doc->pdf(false, std::pair{1, 9})), 4);  // a range past the end stops at the last page
    EXPECT_THROW(
        try { doc->pdf(false, std::pair{7, 9}); } catch (const DocumentError& e) {
            EXPECT_STREQ(e.what(), "None of the chosen pages is in the document.");
            throw;
        },
        DocumentError);
}

// "Print to File" holds every copy the dialog asks for, collated or not, the last page first when reversed,
// of the odd or even pages when asked. Each page is told by the first row it prints, read back with
// poppler's pdftotext.
TEST_F(Documents, PrintedCopiesFollowCollateReverseAndThePageSet) {
    if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdftotext is not installed";
    auto doc = WorkbookDocument::untitled(env, "Untitled");
    for (int r = 0; r < 90; ++r) type(*doc, r, 0, "row " + std::to_string(r + 1));  // three pages of rows
    // The first row on each page of a PDF, in page order.
    const auto firstRows = [&](const std::string& pdf) {
        std::ofstream(dir / "copies.pdf", std::ios::binary) << pdf;
        const std::string command = "pdftotext -layout '" + (dir / "copies.pdf").string() + "' -";
        FILE* p = ::popen(command.c_str(), "r");
        std::string text;
        char buffer[4096];
        while (auto n = std::fread(buffer, 1, sizeof buffer, p)) text.append(buffer, n);
        ::pclose(p);
        std::vector<int> rows;
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\f', start)) != std::string::npos; start = end + 1) {
            const auto at = text.find("row ", start);
            rows.push_back(at < end ? std::stoi(text.substr(at + 4)) : 0);
        }
        return rows;
    };
    const std::vector<int> page = firstRows(doc->pdf(false));  // page → its first row
    ASSERT_EQ(page.size(), 3u);
    using AutomationPDF::PageSet;
    const struct {
        const char* name;
        std::optional<std::pair<int, int>> range;
        PrintChoices choices;
        std::vector<int> pages;
    } cases[] = {
        {"two collated", std::nullopt, {2, true, false}, {1, 2, 3, 1, 2, 3}},
        {"two uncollated", std::nullopt, {2, false, false}, {1, 1, 2, 2, 3, 3}},
        {"reversed", std::nullopt, {1, true, true}, {3, 2, 1}},
        {"pages 2 to 3, two collated, reversed", std::pair{2, 3}, {2, true, true}, {3, 2, 3, 2}},
        {"pages 1 to 2, three uncollated", std::pair{1, 2}, {3, false, false}, {1, 1, 1, 2, 2, 2}},
        {"odd", std::nullopt, {1, true, false, PageSet::odd}, {1, 3}},
        {"even", std::nullopt, {1, true, false, PageSet::even}, {2}},
        // The set counts the pages' own numbers, not their place in the range.
        {"pages 2 to 3, odd", std::pair{2, 3}, {1, true, false, PageSet::odd}, {3}},
        {"odd, two uncollated, reversed", std::nullopt, {2, false, true, PageSet::odd}, {3, 3, 1, 1}},
    };
    for (const auto& c : cases) {
        std::vector<int> expected;
        for (int n : c.pages) expected.push_back(page[static_cast<std::size_t>(n - 1)]);
        const std::string pdf = doc->pdf(false, c.range, c.choices);
        EXPECT_EQ(firstRows(pdf), expected) << c.name;
        EXPECT_EQ(DiduzAutomation::PDFFacts::pageCount(pdf), static_cast<std::int64_t>(c.pages.size())) << c.name;
    }
    // Even pages of the first page alone: nothing to print, said as such rather than an empty file.
    try {
        doc->pdf(false, std::pair{1, 1}, {1, true, false, PageSet::even});
        ADD_FAILURE() << "no page was chosen";
    } catch (const DocumentError& e) {
        EXPECT_EQ(std::string(e.what()), "None of the chosen pages is in the document.");
    }
}

// A sheet with nothing on it gives no PDF, and says why rather than reporting a failure.
TEST_F(Documents, AnEmptySheetHasNothingToPrint) {
    auto doc = WorkbookDocument::untitled(env, "Untitled");
    for (const bool all : {false, true}) {
        try {
            doc->exportPDF(dir / "Empty.pdf", all);
            ADD_FAILURE() << "an empty workbook printed";
        } catch (const DocumentError& e) {
            EXPECT_EQ(std::string(e.what()), "There is nothing to print: the sheet holds no values, formulas, charts or pictures.")
                << all;
        }
        EXPECT_FALSE(fs::exists(dir / "Empty.pdf"));
    }
}

TEST_F(Documents, RecentDocumentsPersistAndTheSameFileIsFoundByAnyPath) {
    const fs::path list = dir / "state" / "recent.json";
    auto doc = WorkbookDocument::untitled(env, "Untitled");
    const fs::path package = dir / "A.zelksheet";
    doc->save(package);
    {
        DocumentController controller(list);
        EXPECT_EQ(controller.untitledName(), "Untitled");
        controller.add(doc);
        for (int i = 0; i < 12; ++i) controller.noteRecent(dir / ("f" + std::to_string(i) + ".csv"));
        controller.noteRecent(package);
        EXPECT_EQ(controller.documentFor(dir / "." / "A.zelksheet"), doc);
        EXPECT_EQ(controller.documentFor(dir / "B.zelksheet"), nullptr);
    }
    DocumentController again(list);
    ASSERT_EQ(again.recentDocuments().size(), DocumentController::recentLimit);
    EXPECT_EQ(again.recentDocuments().front(), package);
    again.clearRecent();
    EXPECT_TRUE(DocumentController(list).recentDocuments().empty());
    std::ofstream(list) << "not json";
    EXPECT_TRUE(DocumentController(list).recentDocuments().empty());
}

TEST_F(Documents, CommandSavesFollowTheRulesOfTheNativePackage) {
    using Code = DiduzCommands::DiduzCommandError::Code;
    auto doc = WorkbookDocument::untitled(env, "Untitled");
    auto code = [&](std::optional<fs::path> to, std::optional<FileFormat> format) -> std::optional<Code> {
        try {
            doc->commandSave(to, format);
            return std::nullopt;
        } catch (const DiduzCommands::DiduzCommandError& e) {
            return e.code();
        }
    };
    EXPECT_EQ(code(dir / "a.zelksheet", FileFormat::xlsx), Code::unsupported);
    EXPECT_EQ(code(dir / "a.xlsx", std::nullopt), Code::invalidInput);
    EXPECT_EQ(code(std::nullopt, std::nullopt), Code::invalidInput);
    EXPECT_EQ(code(dir / "a.ZELKSHEET", std::nullopt), std::nullopt);
    EXPECT_EQ(code(std::nullopt, std::nullopt), std::nullopt);
    fs::remove_all(dir / "a.ZELKSHEET");
    auto other = WorkbookDocument::untitled(env, "x");
    other->save(dir / "a.ZELKSHEET");
    // The new folder may reuse the removed one's inode; a later write by the other program is what shows.
    fs::last_write_time(dir / "a.ZELKSHEET", fs::last_write_time(dir / "a.ZELKSHEET") + std::chrono::seconds(2));
    EXPECT_EQ(code(dir / "." / "a.ZELKSHEET", std::nullopt), Code::conflict);
}

// The workspace bar reads the saved state when its status is refreshed: a change that reaches the
// session from a command (the API, the console, D-Bus or an agent) must refresh it after the document
// knows it is edited, and a save after it knows it is saved.
TEST_F(Documents, TheWorkspaceBarStatusIsRefreshedWhenTheSavedStateChanges) {
    auto doc = WorkbookDocument::untitled(env, "Untitled");
    std::vector<bool> seen;  // the edited state at each refresh of the bar's status
    auto watch = DiduzUI::WorkspaceChrome::of(*doc->session()).statusRevision.observe(
        [&](const std::int64_t&) { seen.push_back(doc->isEdited()); });
    doc->session()->perform("Command", DiduzUI::MutationOrigin::command, [](DiduzCore::CalcEngine& engine) {
        engine.set(0, 0, 0, DiduzCore::CellInput::value(DiduzCore::Value::num(1)));
    });
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(seen.back());
    doc->save(dir / "a.zelksheet");
    EXPECT_FALSE(seen.back());
}

// The edited state follows the undo history: back at what was saved the document is unedited again, and
// away from it (redo, a new step taken after an undo, a change no undo step holds) it is edited.
TEST_F(Documents, UndoingBackToTheSavedStateLeavesTheDocumentUnedited) {
    auto doc = WorkbookDocument::untitled(env, "Untitled");
    auto& s = *doc->session();
    type(*doc, 0, 0, "a");
    doc->save(dir / "a.zelksheet");
    type(*doc, 0, 1, "b");
    type(*doc, 0, 2, "c");
    EXPECT_TRUE(doc->isEdited());
    s.undo();
    EXPECT_TRUE(doc->isEdited());
    s.undo();
    EXPECT_FALSE(doc->isEdited());
    s.undo();  // before the save: the saved "a" is gone from the window
    EXPECT_TRUE(doc->isEdited());
    s.redo();
    EXPECT_FALSE(doc->isEdited());
    s.redo();
    EXPECT_TRUE(doc->isEdited());
    // Undone, then another step in its place: the content differs from the file again.
    s.undo();
    type(*doc, 5, 5, "x");
    s.undo();
    EXPECT_FALSE(doc->isEdited());
    s.noteUntrackedChange();
    EXPECT_TRUE(doc->isEdited());
    s.redo();
    s.undo();
    EXPECT_TRUE(doc->isEdited());  // no undo takes back a change that no step holds
    doc->save(std::nullopt);
    EXPECT_FALSE(doc->isEdited());

    // A copy of a file of another format stays edited until it is saved, whatever is undone.
    auto copy = WorkbookDocument::read(env, write("t.csv", "a,b\n1,2\n"));
    type(*copy, 3, 0, "y");
    copy->session()->undo();
    EXPECT_TRUE(copy->isEdited());
}

// Every cell of every sheet as "sheet!row,col value =formula".
std::vector<std::string> cellTexts(const DiduzCore::Workbook& wb) {
    std::vector<std::string> out;
    for (const auto& sheet : wb.sheets)
        sheet->cells().forEachAll([&](std::int64_t r, std::int64_t c, const DiduzCore::CellView& v) {
            out.push_back(sheet->name() + "!" + std::to_string(r) + "," + std::to_string(c) + " " +
                          v.computed().description() + (v.formula ? " =" + v.formula->expr().formulaText() : ""));
        });
    return out;
}

// An Excel workbook written before dynamic arrays: its one worksheet's rows as given.
void writeOldWorkbook(const fs::path& file, const std::string& rows) {
    DiduzIO::ZipWriter zip;
    zip.add("[Content_Types].xml",
            R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="xml" )"
            R"(ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/)"
            R"(vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/></Types>)");
    zip.add("_rels/.rels", R"(<Relationships><Relationship Id="rId1" Type="http://x/officeDocument" Target="xl/workbook.xml"/></Relationships>)");
    zip.add("xl/workbook.xml", R"(<workbook xmlns:r="r"><sheets><sheet name="Old" sheetId="1" r:id="rId1"/></sheets></workbook>)");
    zip.add("xl/_rels/workbook.xml.rels",
            R"(<Relationships><Relationship Id="rId1" Type="http://x/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)");
    zip.add("xl/worksheets/sheet1.xml", "<worksheet><sheetData>" + rows + "</sheetData></worksheet>");
    const std::vector<std::uint8_t> bytes = zip.finish();
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::ssize(bytes));
}

// Opened in the window, an older file's plain formulas show what their producer computed, a formula of a
// function this program lacks shows the value the file stored, and both hold through recalculation; the
// stored value goes once the formula is edited, and a formula typed here spills.
TEST_F(Documents, AnOlderFilesFormulasShowTheirProducersValuesUntilEdited) {
    const fs::path book = dir / "old.xlsx";
    writeOldWorkbook(book, R"(<row r="1"><c r="A1"><f>FOOBAR(1)</f><v>0</v></c><c r="B1"><f>ROW(L3:Q8)</f><v>3</v></c>)"
                           R"(<c r="C1"><f t="array" ref="C1:C3">7</f><v>7</v></c><c r="D1"><f>SUM(_xlfn.ANCHORARRAY(C1))</f>)"
                           R"(<v>21</v></c><c r="E1" t="e"><f>OFFSET(A1,0,7,1,3)</f><v>#VALUE!</v></c></row>)"
                           R"(<row r="2"><c r="C2"><v>7</v></c></row><row r="3"><c r="C3"><v>7</v></c></row>)");
    auto doc = WorkbookDocument::read(env, book);
    auto& session = *doc->session();
    const auto shownAt = [&](const char* a1) {
        const auto at = DiduzCore::CellRef::fromA1(a1).value();
        return session.read([&] { return session.workbook().sheets[0]->value(at.row, at.col).description(); });
    };
    session.recalculateAndWait(true);
    const std::vector<std::string> shown = {shownAt("A1"), shownAt("B1"), shownAt("C3"), shownAt("D1"), shownAt("E1")};
    EXPECT_EQ(shown, (std::vector<std::string>{"0", "3", "7", "21", "#VALUE!"}));

    session.select(DiduzCore::RangeRef::fromA1("A1").value());
    session.beginEdit(std::string("=FOOBAR(1)"), false);
    ASSERT_TRUE(session.commitEdit());
    session.select(DiduzCore::RangeRef::fromA1("F1").value());
    session.beginEdit(std::string("=ROW(L3:Q8)"), false);
    ASSERT_TRUE(session.commitEdit());
    session.recalculateAndWait(false);
    EXPECT_EQ(shownAt("A1"), "#NAME?");
    EXPECT_EQ(shownAt("F6"), "8");  // spilled down F1:F6
    EXPECT_EQ(shownAt("B1"), "3");
}

// Opened in the window, an array formula of a function this program lacks shows every cell of its area as
// the file stored it, a dynamic array (cm) as a legacy one, and so do the formulas reading them, through
// the recalculation at opening and every one after it.
TEST_F(Documents, AnArrayOfAFunctionThisProgramLacksShowsEveryStoredCell) {
    const fs::path book = dir / "arrays.xlsx";
    writeOldWorkbook(book, R"(<row r="1"><c r="A1" cm="1"><f t="array" ref="A1:A3">_xlfn.FUTUREFN(1)</f><v>1</v></c>)"
                           R"(<c r="B1"><f t="array" ref="B1:B3">FOOBAR(1)</f><v>4</v></c><c r="C1"><f>SUM(_xlfn.ANCHORARRAY(A1))</f>)"
                           R"(<v>6</v></c><c r="D1"><f>A2*10</f><v>20</v></c><c r="E1"><f>SUM(B1:B3)</f><v>15</v></c></row>)"
                           R"(<row r="2"><c r="A2"><v>2</v></c><c r="B2"><v>5</v></c></row>)"
                           R"(<row r="3"><c r="A3"><v>3</v></c><c r="B3"><v>6</v></c></row>)");
    auto doc = WorkbookDocument::read(env, book);
    auto& session = *doc->session();
    const auto shown = [&] {
        std::vector<std::string> texts;
        for (const char* a1 : {"A1", "A2", "A3", "B1", "B2", "B3", "C1", "D1", "E1"}) {
            const auto at = DiduzCore::CellRef::fromA1(a1).value();
            texts.push_back(session.read([&] { return session.workbook().sheets[0]->value(at.row, at.col).description(); }));
        }
        return texts;
    };
    const std::vector<std::string> stored = {"1", "2", "3", "4", "5", "6", "6", "20", "15"};
    session.recalculateAndWait(false);
    EXPECT_EQ(shown(), stored);
    session.recalculateAndWait(true);
    EXPECT_EQ(shown(), stored);
}

// In the window, a value typed over a stored array of a function this program lacks and taken back with Edit
// ▸ Undo gives back the whole array: every stored cell, what reads it, and, saved as XLSX, the array formula
// with its area. Rows inserted inside the array are refused, so it never holds an element nothing computed.
TEST_F(Documents, UndoGivesBackAStoredArrayWholeAndRowsCannotSplitIt) {
    const fs::path book = dir / "future.xlsx";
    writeOldWorkbook(
        book, R"(<row r="1"><c r="B1" cm="1"><f t="array" ref="B1:B3">_xlfn.FUTUREFN(A1:A3)</f><v>1</v></c>)"
              R"(<c r="C1"><f>SUM(_xlfn.ANCHORARRAY(B1))</f><v>6</v></c></row>)"
              R"(<row r="2"><c r="B2"><v>2</v></c></row><row r="3"><c r="B3"><v>3</v></c></row>)");
    auto doc = WorkbookDocument::read(env, book);
    auto& session = *doc->session();
    const auto shown = [&] {
        session.recalculateAndWait(false);
        std::vector<std::string> texts;
        for (const char* a1 : {"B1", "B2", "B3", "B4", "C1"}) {
            const auto at = DiduzCore::CellRef::fromA1(a1).value();
            texts.push_back(session.read(
                [&] { return session.workbook().sheets[0]->value(at.row, at.col).description(); }));
        }
        return texts;
    };
    const std::vector<std::string> stored = {"1", "2", "3", "", "6"};
    ASSERT_EQ(shown(), stored);
    session.select(DiduzCore::RangeRef::fromA1("B1").value());
    session.beginEdit(std::string("5"), true);
    ASSERT_TRUE(session.commitEdit());
    EXPECT_EQ(shown(), (std::vector<std::string>{"5", "", "", "", "#REF!"}));  // B1 no longer spills
    session.undo();
    EXPECT_EQ(shown(), stored);

    session.select(DiduzCore::RangeRef::fromA1("A2").value());
    session.insertRows();
    EXPECT_EQ(shown(), stored);
    EXPECT_TRUE(session.canRedo());  // no step was made: the undone typing can still be redone

    const fs::path copy = dir / "copy.xlsx";
    doc->exportTo(DiduzIO::FileFormat::xlsx, copy);
    const auto bytes = DiduzIO::ZipArchive(copy).data("xl/worksheets/sheet1.xml");
    const std::string sheet(bytes.begin(), bytes.end());
    EXPECT_NE(sheet.find(R"(<f t="array" ref="B1:B3")"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("<v>2</v>"), std::string::npos) << sheet;
}

// A document made over a template build's own engine shows the built values, unedited, with nothing dirty
// and nothing to undo, and the graph it took over is the one a rebuild gives; an input changed in it
// leaves every cell as a full recalculation of the changed workbook from scratch does.
TEST_F(Documents, ATemplateDocumentTakesOverItsBuildsEngineAndRecalculatesEdits) {
    const icu::Locale english("en", "US");
    for (const char* id : {"mortgage", "dcf-valuation", "dashboard"}) {
        const auto* t = DiduzTemplates::TemplateLibrary::find(id);
        auto doc = WorkbookDocument::built(env, t->buildCalculated(english).engine, t->titleFor(english));
        auto& session = *doc->session();
        EXPECT_EQ(cellTexts(session.workbook()), cellTexts(*t->build(english))) << id;
        EXPECT_FALSE(doc->isEdited()) << id;
        EXPECT_FALSE(session.canUndo()) << id;
        EXPECT_FALSE(session.engine().hasPendingWork()) << id;
        EXPECT_TRUE(session.engine().graphMatchesRebuild()) << id;

        // The first number that some formula reads and that its sheet lets change.
        bool edited = false;
        for (std::int64_t sheet = 0; !edited && sheet < std::ssize(session.workbook().sheets); ++sheet) {
            std::vector<DiduzCore::CellRef> inputs;
            session.workbook().sheets[sheet]->cells().forEachAll([&](std::int64_t r, std::int64_t c, const DiduzCore::CellView& v) {
                if (!v.formula && v.computed().isNumber() && !session.engine().dependents(sheet, r, c).empty())
                    inputs.push_back(DiduzCore::CellRef(r, c));
            });
            for (const auto& cell : inputs) {
                const double was = session.workbook().sheets[sheet]->value(cell.row, cell.col).asNumber();
                if ((edited = session.enterValue(sheet, cell, DiduzCore::Value::num(was * 1.1 + 1)))) break;
            }
        }
        ASSERT_TRUE(edited) << id;
        session.recalculateAndWait(false);
        EXPECT_TRUE(doc->isEdited()) << id;
        EXPECT_TRUE(session.canUndo()) << id;
        auto fresh = session.workbook().clone();
        DiduzCore::CalcEngine(fresh, DiduzCore::FunctionRegistry::standard(), false).recalculate();
        EXPECT_EQ(cellTexts(session.workbook()), cellTexts(*fresh)) << id;
        EXPECT_NE(cellTexts(session.workbook()), cellTexts(*t->build(english))) << id;
    }
}

}  // namespace
