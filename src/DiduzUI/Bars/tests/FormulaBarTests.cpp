/*
 * These tests drive a formula bar model over a real workbook session with no window. A fixture
 * builds the session and its services, and each test changes the selection, the defined names or
 * the typed text through the session or the bar. It then checks what the bar shows and what state
 * the session was left in, such as the active cell, the status message and the beep count.
 */
#include <gtest/gtest.h>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Bars/FormulaBarModel.hpp"
#include "DiduzUI/Session/Workspace.hpp"

using namespace DiduzUI;
using namespace DiduzCore;

namespace {

// The session gets raw pointers to the queue and the workspace, and a beep callback that captures
// this. Both members are declared before the session so that they outlive the fixture's hold on
// it, and a fixture must stay where it was built.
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
    // Indices count from zero as first row, first column, last row, last column: rows 1 to 4 and
    // columns 1 to 3 give 4R × 3C, and the active cell (1, 1) is B2.
    f.session->select(RangeRef(1, 1, 4, 3), CellRef{1, 1});
    EXPECT_EQ(bar.selectionLabel(true), "4R \xC3\x97 3C");
    EXPECT_EQ(bar.selectionLabel(false), "B2");
    // A whole column is not given as a size even when sizes are asked for; the label falls back to
    // the active cell.
    f.session->selectCols(2, 2, false);
    EXPECT_EQ(bar.selectionLabel(true), "C1");
    // Names other programs keep for themselves (a print area, a sheet title) stay out of the lists.
    f.session->workbook().setDefinedName(DefinedName("_xlnm.Print_Area", "'My Data'!$A$1:$B$3"));
    f.session->workbook().setDefinedName(DefinedName("_xlnm.Sheet_Title", "\"My Data\""));
    f.session->workbook().setDefinedName(DefinedName("Sales", "'My Data'!$A$1:$B$3"));
    // This is A1:B3, which both Sales and the print area name, so the label has to pass over the
    // print area although it was defined first.
    f.session->select(RangeRef(0, 0, 2, 1));
    EXPECT_EQ(bar.selectionLabel(), "Sales");
    EXPECT_EQ(bar.names(), std::vector<std::string>{"Sales"});
    EXPECT_EQ(f.session->workbook().names.size(), 3u);  // kept in the workbook
    EXPECT_EQ(bar.nameFieldWidth(1.25), 92.5);
}

// The box names the selected range by the defined name whose formula is that range on the active sheet,
// a hidden name included, a name other programs keep for themselves not.
TEST(FormulaBar, SelectionLabelIsTheDefinedNameOfTheRange) {
    struct Case {
        const char* name;
        const char* formula;
        bool hidden;
        RangeRef selected;
        const char* shown;
    };
    const Case cases[] = {
        {"Alpha", "'My Data'!$E$2", false, RangeRef(1, 4, 1, 4), "Alpha"},
        {"Zhidden", "'My Data'!$G$2", true, RangeRef(1, 6, 1, 6), "Zhidden"},
        {"Block", "='My Data'!$A$1:$B$3", true, RangeRef(0, 0, 2, 1), "Block"},
        {"_xlnm.Print_Area", "'My Data'!$C$4", false, RangeRef(3, 2, 3, 2), "C4"},
        {"Elsewhere", "Other!$D$5", true, RangeRef(4, 3, 4, 3), "D5"},
    };
    // A new workbook for each case keeps names from piling up, so the menu holds either this
    // case's name or nothing. Elsewhere refers to the sheet that is not active, so its case shows
    // the plain address D5.
    for (const Case& c : cases) {
        BarFixture f({"My Data", "Other"});
        DefinedName name(c.name, c.formula);
        name.hidden = c.hidden;
        f.session->workbook().setDefinedName(name);
        f.session->select(c.selected);
        EXPECT_EQ(FormulaBarModel(*f.session).selectionLabel(), c.shown) << c.name;
        // The menu of names offers visible names only.
        EXPECT_EQ(FormulaBarModel(*f.session).names().size(), c.hidden || c.name[0] == '_' ? 0u : 1u) << c.name;
    }
}

TEST(FormulaBar, NameBoxAndFunctionBrowser) {
    BarFixture f;
    FormulaBarModel bar(*f.session);
    // Spaces around the typed text are ignored, and B7 becomes row 6, column 1.
    EXPECT_TRUE(bar.goTo("  B7 "));
    EXPECT_EQ(f.session->selection().active, CellRef(6, 1));
    // Text that leads nowhere returns false, beeps once and leaves a message quoting the input in
    // curly quotes.
    EXPECT_FALSE(bar.goTo("two words"));
    EXPECT_EQ(f.beeps, 1);
    EXPECT_EQ(f.session->statusMessage.get(),
              std::optional<std::string>("\xE2\x80\x9Ctwo words\xE2\x80\x9D is not a cell, a range or a name."));
    EXPECT_FALSE(bar.functionBrowserOn());
    bar.toggleFunctionBrowser();
    EXPECT_TRUE(bar.functionBrowserOn());
    // Switching the browser off puts the inspector on the format pane instead of leaving it
    // without one.
    bar.toggleFunctionBrowser();
    EXPECT_EQ(f.session->inspectorPane.get(), std::optional<std::string>("format"));
    EXPECT_FALSE(bar.showsMenuButton());
}

}  // namespace
