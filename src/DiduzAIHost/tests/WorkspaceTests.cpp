// What the AI features know of a window: the front workbook, the active cell and its input in the
// canonical syntax, the selection, and the names and tables sorted, read on the main thread.

#include <gtest/gtest.h>

#include "DiduzCore/Model/Sheet.hpp"
#include "support/HostTesting.hpp"

namespace {

using namespace HostTesting;

TEST(AppWorkspace, TheSnapshotDescribesWhatTheWindowShows) {
    Root root;
    auto& book = root.session->workbook();
    book.addSheet("Data");
    for (const auto& [name, scope] : std::vector<std::pair<std::string, std::optional<std::int64_t>>>{
             {"rate", std::nullopt}, {"Tax", std::nullopt}, {"local", book.sheets[1]->id()}})
        book.names[DiduzCore::Workbook::nameKey(name, scope)] = DiduzCore::DefinedName{name, "1", scope, std::nullopt};
    DiduzCore::TableDef sales, budget;
    sales.name = "Sales";
    budget.name = "Budget";
    book.sheets[0]->meta().tables.push_back(sales);
    book.sheets[1]->meta().tables.push_back(budget);
    // Typed in the window's own (German) syntax; the snapshot gives it in the canonical one.
    root.session->engine().setInput(1, 9, 27, "=SUM(1;2,5)", root.session->parser());

    const std::tuple<WindowView, std::string, std::string, std::int64_t, std::string, bool> cases[] = {
        {{0, {0, 0}, {0, 0, 0, 0}}, "Sheet1", "A1", 1, "", false},
        {{1, {9, 27}, {0, 0, 3, 2}}, "Data", "AB10", 12, "=SUM(1,2.5)", true},
        {{7, {0, 0}, {0, 0, 1048575, 16383}}, "Data", "A1", 17179869184, "", false},  // index clamped; whole sheet
    };
    for (const auto& [view, sheet, cell, count, input, formula] : cases) {
        root.view = view;
        const auto s = AppAgentWorkspaceProvider::snapshot(*root.window, root.ai->environment.windows);
        EXPECT_EQ(s.activeSheet, sheet);
        EXPECT_EQ(s.activeCell, cell);
        EXPECT_EQ(s.selectionCellCount, count);
        EXPECT_EQ(s.activeCellInput, input);
        EXPECT_EQ(s.activeCellIsFormula, formula);
        EXPECT_EQ(s.workbookName, "Book");
        EXPECT_EQ(s.definedNames, (std::vector<std::string>{"Tax", "local", "rate"}));
        EXPECT_EQ(s.tables, (std::vector<std::string>{"Budget", "Sales"}));
        EXPECT_EQ(s.revision, root.window->revision());
    }
    root.view = {1, {9, 27}, {0, 0, 3, 2}};
    EXPECT_EQ(root.ai->workspace(root.workbook())->snapshot()->selection, "A1:C4");

    // From another thread the provider reads on the main thread; a workbook that no window shows has none.
    const auto ws = onWorker(root.queue, [&] { return root.ai->workspace(std::nullopt)->workspace(); });
    ASSERT_TRUE(ws);
    EXPECT_EQ(ws->workbook, root.workbook());
    EXPECT_EQ(ws->activeSheet, "Data");
    EXPECT_FALSE(onWorker(root.queue, [&] { return root.ai->workspace(DiduzCommands::WorkbookID{"gone"})->workspace(); }));
}

TEST(AppWorkspace, TheFrontWindowIsTheActiveOneElseTheLastOpened) {
    Root root;
    auto second = std::make_shared<FakeSessions::FakeSession>();
    const auto handle = root.center->registerSession(second, DiduzHost::DocumentHooks::detached("Second", second));
    const auto& directory = *root.center->directory();
    AppWindows windows;
    EXPECT_EQ(AppAgentWorkspaceProvider::frontmostHandle(directory, windows), handle) << "no active window: the last opened";
    windows.frontWorkbook = [&] { return std::optional(root.workbook()); };
    EXPECT_EQ(AppAgentWorkspaceProvider::frontmostHandle(directory, windows), root.window);
    windows.frontWorkbook = [] { return std::optional<DiduzCommands::WorkbookID>(); };  // a settings window is in front
    EXPECT_EQ(AppAgentWorkspaceProvider::frontmostHandle(directory, windows), handle);
}

}  // namespace
