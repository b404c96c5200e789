/*
 * Exercises HeadlessWorkbookDirectory and the workbook handles it hands out, with real files where
 * saving and opening are concerned. A directory creates, adopts, opens, resolves and closes
 * workbooks; a handle runs reads and edits as callbacks that receive a WorkbookAccess. An edit
 * goes through the engine, and the handle then brings the formulas, the undo step and the revision
 * up to date, which the tests read back through info(). Each test has its own directory object, so
 * none depends on workbooks left by another. Most refusals are compared by error code, and many by
 * exact message too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "CommandFixture.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "Platform/Text/Unicode.hpp"
#include "WhatIf/Scenario.hpp"

using namespace CommandFixture;
using Code = DiduzCommandError::Code;

namespace {

// A directory under the system's temporary folder that lives as long as the object. The process id
// keeps test programs running side by side apart, and the counter does the same for several
// objects in one process.
class TempDir {
  public:
    TempDir() {
        path_ = std::filesystem::temp_directory_path() / ("zelk-headless-" + std::to_string(::getpid()) + "-" +
                                                          std::to_string(counter()++));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        // The overload with an error code is used because an exception leaving a destructor would
        // end the program. A failed removal is ignored.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    // Shared by all objects for the life of the process. It is a plain int, so objects must not be
    // constructed on several threads at once.
    static int& counter() {
        static int n = 0;
        return n;
    }
    std::filesystem::path path_;
};

// Writes x into the first cell of the first sheet as one step labelled "Edit". The indices are
// sheet, row and column, counted from 0.
void setA1(WorkbookHandle& h, double x) {
    h.mutate("Edit", [&](const WorkbookAccess& a) {
        a.engine.set(0, 0, 0, DiduzCore::CellInput::value(DiduzCore::Value::num(x)));
    });
}

}  // namespace

TEST(HeadlessWorkbook, CreateChecksNamesAndFillsDefaults) {
    HeadlessWorkbookDirectory directory;
    auto book = directory.create({});
    EXPECT_EQ(book->info().displayName, "Untitled");
    book->read([](const WorkbookAccess& a) {
        // A fatal assertion inside a lambda leaves only the lambda. That is enough here to keep
        // the next line from indexing an empty list.
        ASSERT_EQ(a.workbook.sheets.size(), 1u);
        EXPECT_EQ(a.workbook.sheets[0]->data.name, "Sheet1");
    });
    struct Case {
        std::vector<std::string> names;
        Code code;
        std::string message;
    };
    // Names are compared without regard to case, and the message quotes the later spelling. The
    // second list has two faults, an invalid name and a repeated "A"; the invalid one stands first
    // and is the one reported.
    const Case cases[] = {
        {{"Data", "data"}, Code::conflict, "The sheet name \u201Cdata\u201D is given twice."},
        {{"A", "b/c", "A"}, Code::invalidInput,
         "\u201Cb/c\u201D is not a valid sheet name (31 characters at most, none of : \\ / ? * [ ])."},
    };
    for (const auto& c : cases) {
        const auto error = errorOf([&] { directory.create({std::nullopt, c.names}); });
        EXPECT_EQ(error.code(), c.code);
        EXPECT_EQ(error.message(), c.message);
    }
    // The refused calls added nothing: only the workbook made at the start is open.
    EXPECT_EQ(directory.openWorkbooks().size(), 1u);
    auto adopted = directory.adopt(std::make_shared<DiduzCore::Workbook>(), "Empty");
    adopted->read([](const WorkbookAccess& a) { EXPECT_EQ(a.workbook.sheets[0]->data.name, "Sheet1"); });
}

TEST(HeadlessWorkbook, RevisionMovesOnlyWhenTheEngineRecordedAChange) {
    HeadlessWorkbookDirectory directory;
    auto book = directory.create({});
    // A body that records nothing leaves the revision alone and does not mark the workbook as
    // changed.
    const auto nothing = book->mutate("Nothing", [](const WorkbookAccess&) {});
    EXPECT_EQ(nothing.revisionBefore, nothing.revisionAfter);
    EXPECT_FALSE(book->info().hasUnsavedChanges);

    // A body that writes and then fails keeps its write as one step and moves the revision.
    EXPECT_THROW(book->mutate("Half", [](const WorkbookAccess& a) {
        a.engine.set(0, 0, 0, DiduzCore::CellInput::value(DiduzCore::Value::num(1)));
        throw std::runtime_error("after the write");
    }), std::runtime_error);
    auto info = book->info();
    EXPECT_EQ(info.revision, 1);
    EXPECT_TRUE(info.canUndo);
    EXPECT_EQ(info.undoLabel, "Half");
    EXPECT_EQ(number(*book, "A1"), 1);

    // Undoing is a change in its own right: the revision goes on from 1 to 2 rather than back to
    // 0. The returned value is the label of the undone step.
    const auto undone = book->undo();
    EXPECT_EQ(undone.value, "Half");
    EXPECT_EQ(undone.revisionAfter, 2);
    // With nothing left to undo, the value is empty and the revision stays.
    const auto empty = book->undo();
    EXPECT_FALSE(empty.value);
    EXPECT_EQ(empty.revisionBefore, empty.revisionAfter);
    // The workbook still counts as changed although the undo removed its only edit.
    EXPECT_TRUE(book->info().hasUnsavedChanges);
    // Recalculating records no edit, so the revision remains 2.
    book->recalculate(true, nullptr);
    EXPECT_EQ(book->info().revision, 2);
}

TEST(HeadlessWorkbook, FormulasAreRecalculatedAfterEveryStep) {
    HeadlessWorkbookDirectory directory;
    auto book = directory.create({});
    book->mutate("Formula", [](const WorkbookAccess& a) {
        a.engine.set(0, "B1", DiduzCore::CellInput::formula(DiduzCore::FormulaParser::parse("A1*2")));
    });
    // No recalculation is asked for here: the edit itself updates B1 to 21*2, and the undo brings
    // it back to 0, since A1 is empty again.
    setA1(*book, 21);
    EXPECT_EQ(number(*book, "B1"), 42);
    book->undo();
    EXPECT_EQ(number(*book, "B1"), 0);
}

TEST(HeadlessWorkbook, SaveChoosesTheFormatAndRemembersTheFile) {
    TempDir dir;
    HeadlessWorkbookDirectory directory;
    auto book = directory.create({"Sales", {}});
    struct Case {
        std::optional<std::filesystem::path> to;
        std::optional<DiduzIO::FileFormat> format;
        Code code;
        std::string message;
    };
    // Three refusals: no path was ever given, the extension names no format, and the extension
    // names a format that can only be refused for writing. The check after the loop makes sure the
    // last one left no file behind.
    const Case cases[] = {
        {std::nullopt, std::nullopt, Code::invalidInput, "The workbook has never been saved: give a path."},
        {dir / "notes.txt", std::nullopt, Code::invalidInput,
         "Cannot tell the format of \u201Cnotes.txt\u201D: give \u201Cformat\u201D."},
        {dir / "old.xls", std::nullopt, Code::unsupported, "Excel 97-2003 workbook (.xls) cannot be written."},
    };
    for (const auto& c : cases) {
        const auto error = errorOf([&] { book->save(c.to, c.format); });
        EXPECT_EQ(error.code(), c.code);
        EXPECT_EQ(error.message(), c.message);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "old.xls"));
    setA1(*book, 3);
    // The extension is recognised regardless of case. The save also renames the workbook from
    // "Sales" to the file's name without its extension.
    const auto saved = book->save(dir / "out.CSV", std::nullopt);
    EXPECT_EQ(saved.format, DiduzIO::FileFormat::csv);
    const auto info = book->info();
    EXPECT_EQ(info.displayName, "out");
    EXPECT_EQ(info.fileURL, dir / "out.CSV");
    EXPECT_FALSE(info.hasUnsavedChanges);
    EXPECT_EQ(info.revision, 1);  // saving never moves it

    // The file is opened while the workbook that wrote it is still open. The result is a second
    // workbook with an identifier of its own, not the first handle again.
    auto opened = directory.open(dir / "out.CSV");
    EXPECT_EQ(opened.format, DiduzIO::FileFormat::csv);
    EXPECT_EQ(number(*opened.handle, "A1"), 3);
    EXPECT_NE(opened.handle->id(), book->id());
}

// A file's stored scenarios name their cells by address: a row inserted without a window must move them.
TEST(HeadlessWorkbook, StoredScenariosOfAnOpenedFileFollowItsRows) {
    TempDir dir;
    HeadlessWorkbookDirectory directory;
    auto book = directory.create({});
    book->mutate("Edit", [&](const WorkbookAccess& a) {
        auto& wb = a.engine.workbook();
        WhatIf::ScenarioSet set;
        // The cell {1, 1} is counted from 0, so it is B2.
        set.scenarios.push_back({Platform::Uuid::random(), "Base", "", {{wb.sheets[0]->id(), {1, 1}, WhatIf::ScenarioValue::number(10)}}});
        WhatIf::ScenarioStore::save(set, wb);
    });
    book->save(dir / "s.zelksheet", std::nullopt);
    // The test goes on with the reopened file, not with the handle that stored the scenario,
    // because scenarios read from a file are the ones in question.
    auto opened = directory.open(dir / "s.zelksheet");
    // Loads the set from the workbook at each call, so it sees what the edit and the undo have
    // written back.
    const auto stored = [&] {
        return opened.handle->read([&](const WorkbookAccess& a) { return WhatIf::ScenarioStore::load(a.engine.workbook()).scenarios.at(0).cells.at(0).cell.a1(); });
    };
    // One row inserted above the first pushes B2 down to B3, and undoing must move the stored
    // address back as well.
    opened.handle->mutate("Insert Rows", [&](const WorkbookAccess& a) { a.engine.insertRows(0, 0, 1); });
    EXPECT_EQ(stored(), "B3");
    opened.handle->undo();
    EXPECT_EQ(stored(), "B2");
}

TEST(HeadlessWorkbook, OpenReportsMissingAndUnknownFiles) {
    TempDir dir;
    HeadlessWorkbookDirectory directory;
    {
        // The stream is a temporary that closes at the end of the statement, so the bytes are in
        // the file before it is opened below.
        std::ofstream(dir / "blob.qqq") << "\x01\x02\x03";
    }
    const auto unknown = errorOf([&] { directory.open(dir / "blob.qqq"); });
    EXPECT_EQ(unknown.code(), Code::unsupported);
    EXPECT_EQ(unknown.message(), "The format of \u201Cblob.qqq\u201D is not recognised.");
    // A folder has the same code as an unknown format but its own message.
    std::filesystem::create_directory(dir / "s7");
    const auto folder = errorOf([&] { directory.open(dir / "s7"); });
    EXPECT_EQ(folder.code(), Code::unsupported);
    EXPECT_EQ(folder.message(), "\u201Cs7\u201D is a folder, not a workbook file.");
    // The extension is as unknown as that of the first file, yet the missing file is what gets
    // reported.
    const auto missing = errorOf([&] { directory.open(dir / "none.qqq"); });
    EXPECT_EQ(missing.code(), Code::fileNotFound);
    // A missing file whose extension names a format reaches the reader, whose failure is converted.
    EXPECT_EQ(errorOf([&] { directory.open(dir / "none.csv"); }).code(), Code::fileNotFound);
    // None of the failed calls left a workbook behind in the directory.
    EXPECT_TRUE(directory.openWorkbooks().empty());
}

TEST(HeadlessWorkbook, CloseKeepsUnsavedWorkUnlessDiscarded) {
    HeadlessWorkbookDirectory directory;
    auto a = directory.create({"A", {}});
    auto b = directory.create({"B", {}});
    // Only this workbook has unsaved work, so closing it without discarding is refused and both
    // stay open.
    setA1(*a, 1);
    const auto refused = errorOf([&] { directory.close(a->id(), false); });
    EXPECT_EQ(refused.code(), Code::conflict);
    EXPECT_EQ(directory.openWorkbooks().size(), 2u);
    directory.close(a->id(), true);
    ASSERT_EQ(directory.openWorkbooks().size(), 1u);
    EXPECT_EQ(directory.openWorkbooks()[0], b);
    // The directory tells an identifier it has closed from one it never gave out: workbookClosed
    // here, workbookNotFound for the unknown one at the end.
    const auto again = errorOf([&] { directory.close(a->id(), true); });
    EXPECT_EQ(again.code(), Code::workbookClosed);
    EXPECT_EQ(*again.details(), JSONValue::object({{"workbook", a->id().rawValue}}));
    // The handle outlives the closing, but using it fails. Its error has the same code as the
    // directory's and carries no details.
    const auto stale = errorOf([&] { a->info(); });
    EXPECT_EQ(stale.code(), Code::workbookClosed);
    EXPECT_EQ(stale.message(), "The workbook " + a->id().rawValue + " is closed.");
    EXPECT_FALSE(stale.details());
    EXPECT_EQ(errorOf([&] { directory.workbook({"wb_never"}); }).code(), Code::workbookNotFound);
}

TEST(HeadlessWorkbook, ResolvePicksTheOnlyOpenWorkbook) {
    HeadlessWorkbookDirectory directory;
    const auto none = errorOf([&] { directory.resolve(std::nullopt); });
    EXPECT_EQ(none.message(), "No workbook is open.");
    // The details point at the input member to fill in and list the open identifiers, here none,
    // so a caller can choose from them.
    EXPECT_EQ(*none.details(), JSONValue::object({{"path", "$.workbook"}, {"open", JSONValue::array()}}));
    auto a = directory.create({});
    EXPECT_EQ(directory.resolve(std::nullopt), a);
    // A given identifier must match; the only open workbook does not stand in for it.
    EXPECT_EQ(errorOf([&] { directory.resolve(WorkbookID{"wb_x"}); }).code(), Code::workbookNotFound);
    auto b = directory.create({});
    const auto two = errorOf([&] { directory.resolve(std::nullopt); });
    EXPECT_EQ(two.message(), "2 workbooks are open: say which one with \u201Cworkbook\u201D.");
    // The identifiers are listed in the order in which the workbooks were created.
    EXPECT_EQ((*two.details())["open"], JSONValue::array({a->id().rawValue, b->id().rawValue}));
}

TEST(HeadlessWorkbook, OperationsOnOneWorkbookNeverOverlap) {
    HeadlessWorkbookDirectory directory;
    auto book = directory.create({});
    // The first counts the bodies running at this moment, the second how often a body began while
    // another was still running. Both are atomic because the threads would touch them together if
    // the handle failed to keep them apart.
    std::atomic<int> inside = 0, overlaps = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value, because the loop changes the variable while the
        // threads are already running.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                book->mutate("Edit", [&](const WorkbookAccess& a) {
                    if (inside.fetch_add(1) != 0) ++overlaps;
                    // A value no other edit writes, so that every edit changes the cell.
                    a.engine.set(0, 0, 0, DiduzCore::CellInput::value(DiduzCore::Value::num(t * 50 + i + 1)));
                    inside.fetch_sub(1);
                });
            }
        });
    }
    // All threads must have ended before the counters and the revision are read.
    for (auto& t : threads) t.join();
    EXPECT_EQ(overlaps, 0);
    // Four threads make 50 edits each, and each edit moves the revision by one; a lost edit would
    // leave it below 200.
    EXPECT_EQ(book->info().revision, 200);
}

TEST(WorkbookID, NewIdentifiersAreDistinct) {
    const auto a = WorkbookID::make(), b = WorkbookID::make();
    EXPECT_NE(a, b);
    // Three characters for "wb_" and 36 for the rest.
    EXPECT_EQ(a.rawValue.size(), 39u);
    EXPECT_TRUE(a.rawValue.starts_with("wb_"));
    EXPECT_EQ(a.rawValue, Platform::toLower(a.rawValue));
    const WorkbookInfo info{a, "x", std::nullopt, 0, false, false, false, std::nullopt, std::nullopt, std::nullopt};
    // Absent optional fields are left out of the JSON altogether, not written as null.
    for (const char* key : {"fileURL", "undoLabel", "redoLabel", "changedOnDisk"}) EXPECT_FALSE(info.json().contains(key));
}
