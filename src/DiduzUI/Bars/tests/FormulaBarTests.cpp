#include <gtest/gtest.h>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Bars/FormulaBarModel.hpp"
#include "DiduzUI/Session/Workspace.hpp"

using namespace DiduzUI;
using namespace DiduzCore;

namespace {

struct BarFixture {
    Platform::MainQueue main;
    Workspace workspace;
    std::shared_ptr<WorkbookSession> session;
    int beeps = 0;
    explicit BarFixture(std::vector<std::string> sheets = {"Sheet1"}) {
        SessionServices services;
        services.mainQueue = &main;
        services.workspace = &workspace;
        services.beep = [this] { ++beeps; };
        session = WorkbookSession::create(std::make_shared<Workbook>(sheets), true, "en_US", services);
    }
};

TEST(FormulaBar, SelectionLabel) {
    BarFixture f({"My Data"});
    FormulaBarModel bar(*f.session);
    f.session->select(RangeRef(1, 1, 4, 3), CellRef{1, 1});
    EXPECT_EQ(bar.selectionLabel(true), "4R \xC3\x97 3C");
    EXPECT_EQ(bar.selectionLabel(false), "B2");
    f.session->selectCols(2, 2, false);
    EXPECT_EQ(bar.selectionLabel(true), "C1");
    // Names other programs keep for themselves (a print area, a sheet title) stay out of the lists.
    f.session->workbook().setDefinedName(DefinedName("_xlnm.Print_Area", "'My Data'!$A$1:$B$3"));
    f.session->workbook().setDefinedName(DefinedName("_xlnm.Sheet_Title", "\"My Data\""));
    f.session->workbook().setDefinedName(DefinedName("Sales", "'My Data'!$A$1:$B$3"));
    f.session->select(RangeRef(0, 0, 2, 1));
    EXPECT_EQ(bar.selectionLabel(), "Sales");
    EXPECT_EQ(bar.names(), std::vector<std::string>{"Sales"});
    EXPECT_EQ(f.session->workbook().names.size(), 3u);  // kept in the workbook
    EXPECT_EQ(bar.nameFieldWidth(1.25), 92.5);
}

TEST(FormulaBar, NameBoxAndFunctionBrowser) {
    BarFixture f;
    FormulaBarModel bar(*f.session);
    EXPECT_TRUE(bar.goTo("  B7 "));
    EXPECT_EQ(f.session->selection().active, CellRef(6, 1));
    EXPECT_FALSE(bar.goTo("two words"));
    EXPECT_EQ(f.beeps, 1);
    EXPECT_EQ(f.session->statusMessage.get(),
              std::optional<std::string>("\xE2\x80\x9Ctwo words\xE2\x80\x9D is not a cell, a range or a name."));
    EXPECT_FALSE(bar.functionBrowserOn());
    bar.toggleFunctionBrowser();
    EXPECT_TRUE(bar.functionBrowserOn());
    bar.toggleFunctionBrowser();
    EXPECT_EQ(f.session->inspectorPane.get(), std::optional<std::string>("format"));
    EXPECT_FALSE(bar.showsMenuButton());
}

}  // namespace
