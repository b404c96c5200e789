// The work behind the desktop actions without a bus: which sheet a text chooses, which cell a text names,
// conversions and recalculations into the working folder's "out", and concurrent first actions that all
// see a complete function registry.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <future>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzIO/FormatRegistration.hpp"
#include "DiduzIO/WorkbookReader.hpp"
#include "DiduzIO/WorkbookWriter.hpp"
#include "FeatureAutomation/Intents/AutomationService.hpp"
#include "TestSupport/Book.hpp"
#include "TestSupport/TempDir.hpp"

namespace {

namespace fs = std::filesystem;
namespace I = FeatureAutomation::Intents;
namespace S = I::AutomationService;

std::string message(const std::function<void()>& f) {
    try {
        f();
    } catch (const I::AutomationIntentError& e) {
        return e.message();
    }
    return "(no error)";
}

TEST(AutomationService, SheetTextsAndCellTexts) {
    DiduzCore::Workbook book(std::vector<std::string>{"Summary", "Sheet2", "2"});
    struct Case {
        std::optional<std::string> text;
        std::optional<std::int64_t> sheet;
    };
    for (const Case& c : std::vector<Case>{{std::nullopt, std::nullopt}, {"", std::nullopt}, {"sheet2", 1}, {"+1", 0}, {"2", 2}, {"3", 2}})
        EXPECT_EQ(S::sheetIndex(c.text, book), c.sheet) << c.text.value_or("(none)");
    for (const char* bad : {" 1", "0", "-1", "4", "x"})
        EXPECT_EQ(message([&] { S::sheetIndex(std::string(bad), book); }),
                  "There is no sheet named “" + std::string(bad) + "”. Sheets: Summary, Sheet2, 2.");

    TestSupport::TempDir dir{"zelk-service"};
    DiduzIO::registerFileFormats();
    TestSupport::Book data({"Data"});
    data.number("B2", 42);
    data.formula("C3", "1/0");
    data.engine->recalculate();
    const fs::path file = dir / "cells.xlsx";
    DiduzIO::WorkbookWriter::save(*data.wb, file, DiduzIO::FileFormat::xlsx);
    for (const char* text : {"B2", " \tB2 ", "$B$2", "B$2", "b2"}) EXPECT_EQ(S::cellValue(file, std::nullopt, text), "42") << text;
    EXPECT_EQ(S::cellValue(file, std::nullopt, "A1"), "");
    EXPECT_EQ(S::cellValue(file, std::nullopt, "C3"), "#DIV/0!");
    for (const char* bad : {"B2:C3", "B2x", "2B", "A0", "XFE1", "A1048577"})
        EXPECT_EQ(message([&] { S::cellValue(file, std::nullopt, bad); }), "“" + std::string(bad) + "” is not a valid cell (example: B2).");
}

TEST(AutomationService, ResultsGoToTheirOwnFolderAndFirstActionsShareOneCompleteRegistry) {
    TestSupport::TempDir dir{"zelk-service"};
    ::setenv("XDG_CACHE_HOME", dir.path.c_str(), 1);
    DiduzIO::registerFileFormats();
    // A workbook whose formulas need the numeric and text libraries, recalculated by eight first actions at once.
    TestSupport::Book book({"Data"});
    book.number("A1", 4);
    book.formula("B1", "SQRT(A1)+LEN(\"abc\")");
    const fs::path file = dir / "input";  // a nameless input keeps the name "input"
    DiduzIO::WorkbookWriter::save(*book.wb, dir / "book.xlsx", DiduzIO::FileFormat::xlsx);
    fs::rename(dir / "book.xlsx", file);
    std::vector<std::future<std::string>> runs;
    for (int i = 0; i < 8; ++i)
        runs.push_back(std::async(std::launch::async, [&] {
            const I::WorkingFolder folder = I::WorkingFolder::make();
            const fs::path copy = folder.folder("input") / "input";
            fs::copy_file(file, copy);
            const fs::path out = S::recalculate(copy, folder.out());
            EXPECT_EQ(out.parent_path(), folder.out());
            EXPECT_TRUE(fs::exists(copy));  // the input copy is not overwritten
            return S::cellValue(out, std::nullopt, "B1");
        }));
    for (auto& r : runs) EXPECT_EQ(r.get(), "5");
    EXPECT_EQ(message([&] { S::convert(file, "numbers", std::nullopt, dir.path, nullptr); }), "“numbers” is not a format Zelk Vedur can write.");
    ::unsetenv("XDG_CACHE_HOME");
}

}  // namespace

// A file's copy takes the last component of the name it came with; a name that is none gives the fallback.
TEST(AutomationService, ACopyTakesTheLastComponentOfTheFilesName) {
    const std::string tooLong(256, 'x');
    const struct {
        std::string_view given;
        const char* name;
    } cases[] = {{"Budget.xlsx", "Budget.xlsx"}, {"dir/Budget.xlsx", "Budget.xlsx"}, {"/home/me/data.csv", "data.csv"},
                 {"dir/", "dir"}, {"", "input"}, {".", "input"}, {"..", "input"}, {"a/..", "input"}, {"/", "input"},
                 {tooLong, "input"}};
    for (const auto& c : cases) EXPECT_EQ(I::safeName(c.given, "input"), c.name) << c.given;
}
