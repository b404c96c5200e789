/*
 * Checks the formula field's model against a session: which text it shows, how focus and
 * keystrokes start or change an edit, when the keyboard may return to the grid, and how references
 * are coloured. The session owns the edit state, so the tests act through the model and then read
 * the session's properties. The colour and font checks are static functions and need no session.
 */
#include <gtest/gtest.h>

#include <limits>

#include "DiduzUI/Shell/FormulaField.hpp"
#include "ShellTestSupport.hpp"

using namespace DiduzUI;
using DiduzUITest::ShellFixture;
using ColorRun = FormulaFieldModel::ColorRun;

namespace {

TEST(FormulaField, ShowsTheActiveCellsInputWhileIdleAndTheEditTextWhileEditing) {
    ShellFixture f;
    f.put("A1", "=SUM(B1:B3)");
    f.put("A2", "12.5");
    FormulaFieldModel m(*f.session);
    EXPECT_EQ(m.shownText(), "=SUM(B1:B3)");
    f.session->select(DiduzCore::RangeRef(ShellFixture::cell("A2")));
    EXPECT_EQ(m.shownText(), "12.5");
    // The edit text is not committed yet: the field shows "7" while A2 still holds 12.5.
    f.session->beginEdit(std::string("7"), true);
    EXPECT_EQ(m.shownText(), "7");
}

TEST(FormulaField, FocusBeginsAFormulaBarEditOrSwitchesARunningOne) {
    ShellFixture f;
    f.put("A1", "=1+2");
    FormulaFieldModel m(*f.session);
    m.focused();
    EXPECT_TRUE(f.session->isEditing.get());
    EXPECT_TRUE(f.session->editInFormulaBar.get());
    EXPECT_FALSE(f.session->editIsQuick.get());
    EXPECT_EQ(f.session->editText.get(), "=1+2");
    // Ends the first edit, so that the next one starts in the cell and not in the formula bar.
    f.session->cancelEdit();

    // An in-cell edit keeps its text; only the mode changes, so the arrows move the caret.
    f.session->beginEdit(std::string("typed"), true);
    m.focused();
    EXPECT_EQ(f.session->editText.get(), "typed");
    EXPECT_TRUE(f.session->editInFormulaBar.get());
}

TEST(FormulaField, KeystrokesWriteTheEditTextOnlyWhenItChanges) {
    ShellFixture f;
    FormulaFieldModel m(*f.session);
    std::int64_t invalidations = 0;
    // The subscription is kept in a variable so that the listener stays connected for the whole
    // test.
    auto listening = f.session->addListener([&] { ++invalidations; });
    EXPECT_TRUE(m.textChanged("=A"));  // the first keystroke begins the edit
    EXPECT_TRUE(f.session->isEditing.get());
    EXPECT_TRUE(f.session->editInFormulaBar.get());
    // A planted error shows which keystroke counts as a change: repeating the same text keeps it,
    // new text clears it.
    f.session->editError.set("refused");
    // Read after planting the error, so a notification from that is not counted.
    const auto before = invalidations;
    EXPECT_FALSE(m.textChanged("=A"));
    EXPECT_EQ(invalidations, before);
    EXPECT_EQ(f.session->editError.get(), std::optional<std::string>("refused"));
    EXPECT_TRUE(m.textChanged("=A1"));
    EXPECT_FALSE(f.session->editError.get());
    EXPECT_GT(invalidations, before);
    EXPECT_TRUE(m.handsFocusToGrid(false) == false);
    EXPECT_FALSE(m.handsFocusToGrid(true));  // still editing
    EXPECT_TRUE(f.session->commitEdit(MoveDirection::down));
    EXPECT_EQ(f.input("A1"), "=A1");
    // Focus is handed over only when the field has it and no edit is running; the commit has just
    // ended the edit.
    EXPECT_TRUE(m.handsFocusToGrid(true));
    EXPECT_FALSE(m.handsFocusToGrid(false));  // focus elsewhere is left alone
}

TEST(FormulaField, AProtectedCellRefusesTheEditAndTheFieldWritesNothing) {
    ShellFixture f;
    f.put("A1", "locked");
    f.session->sheet().meta().isProtected = true;
    FormulaFieldModel m(*f.session);
    // No edit could begin, so the typed text is dropped and the field goes on showing the cell's
    // own input.
    EXPECT_FALSE(m.textChanged("lockedx"));
    EXPECT_FALSE(f.session->isEditing.get());
    EXPECT_EQ(m.shownText(), "locked");
    EXPECT_TRUE(m.handsFocusToGrid(true));
}

TEST(FormulaField, ReferencesTakeTheColourSlotsTheGridUses) {
    // A run is start, length and colour slot. In "=A1+B2+A1" the second A1 starts at 7 and takes
    // slot 0 again, as equal references share a slot. Seven slots exist, so the eighth reference,
    // H1, starts over at 0. The accented letter is two bytes but one UTF-16 unit, which puts
    // Sheet1 at 3 and not 4.
    struct Case {
        std::string text;
        std::vector<ColorRun> runs;
    } cases[] = {
        {"A1+B2", {}},  // not a formula: plain text
        {"=A1+B2+A1", {{1, 2, 0}, {4, 2, 1}, {7, 2, 0}}},
        {"=\"A1\"&B2", {{6, 2, 0}}},  // a text literal holds no reference
        {"=A1+B1+C1+D1+E1+F1+G1+H1", {{1, 2, 0}, {4, 2, 1}, {7, 2, 2}, {10, 2, 3}, {13, 2, 4}, {16, 2, 5}, {19, 2, 6}, {22, 2, 0}}},
        {"=\xC3\xA9+Sheet1!C3:D4", {{3, 12, 0}}},  // positions count UTF-16 units, not bytes
    };
    for (const auto& c : cases) EXPECT_EQ(FormulaFieldModel::colorRuns(c.text), c.runs) << c.text;
}

TEST(FormulaField, FontSizeFollowsTheChromeScale) {
    // The unscaled size is 12.5, and 12.5 times 1.25 is 15.625.
    EXPECT_DOUBLE_EQ(FormulaFieldModel::fontSize(1.25), 15.625);
    // A difference of 0.005 keeps the font and one of 0.02 replaces it. NaN must ask for a new
    // font, though ordinary comparisons with it are false.
    EXPECT_FALSE(FormulaFieldModel::needsNewFont(12.505, 1.0));
    EXPECT_TRUE(FormulaFieldModel::needsNewFont(12.52, 1.0));
    EXPECT_TRUE(FormulaFieldModel::needsNewFont(std::numeric_limits<double>::quiet_NaN(), 1.0));
}

}  // namespace
