/*
 * Drives one editing session through text entry, cursor movement and undoable engine edits, then
 * checks what the cells, selection and status observables hold afterwards. Each test builds its
 * own fixture, so nothing carries over between tests. The usual path is select, beginEdit,
 * commitEdit, where the commit may parse, validate, store and move the cursor, and its result says
 * whether the editor could close. Navigation calls such as goTo and activateSheet run that same
 * commit first unless a formula is being typed. Row and column numbers count from zero, while
 * names like "B2" count rows from one.
 */
#include <gtest/gtest.h>

#include "DiduzCore/Model/Sheet.hpp"
#include "SessionTestSupport.hpp"

#include "DiduzFormat/FormatLocale.hpp"
#include "DiduzUI/Session/Providers.hpp"

using namespace DiduzUI;
using namespace DiduzCore;
using DiduzUITest::SessionFixture;

namespace {

// Sets the flag directly on the sheet's metadata, without perform, so a test can raise protection
// while an edit is already open.
void protect(SessionFixture& f) {
    f.session->sheet().meta().isProtected = true;
}

// A commit with no open edit succeeds, so callers can read true as "nothing stands in the way". A
// formula that does not parse is refused: the editor stays open, the error is set and the cursor
// does not move.
TEST(SessionEditing, CommitWithoutEditAndParseErrors) {
    SessionFixture f;
    EXPECT_TRUE(f.session->commitEdit());
    f.session->beginEdit(std::string("=SUM("), true);
    EXPECT_TRUE(f.session->isEditing.get());
    EXPECT_FALSE(f.session->commitEdit(MoveDirection::down));
    EXPECT_TRUE(f.session->isEditing.get());
    EXPECT_TRUE(f.session->editError.get().has_value());
    // Only the refused commit beeps; the idle one before it adds nothing to the count.
    EXPECT_EQ(f.beeps, 1);
    // Changing the text clears the old error at once, before another commit is tried.
    f.session->userEdited("=SUM(1)");
    EXPECT_FALSE(f.session->editError.get().has_value());
    EXPECT_TRUE(f.session->commitEdit(MoveDirection::down));
    EXPECT_EQ(f.shown("A1"), "1");
    EXPECT_EQ(f.session->selection().active, f.cell("A2"));
}

// The second commit argument fills the whole selection. References are shifted by each cell's
// distance from the active cell B2: C3 lies one row and one column away, so A1 becomes B2 there
// while $A$1 stays put.
TEST(SessionEditing, FillSelectionShiftsRelativeReferences) {
    SessionFixture f;
    f.session->select(f.range("B2:C3"));
    f.session->beginEdit(std::string("=A1+$A$1"), false);
    ASSERT_TRUE(f.session->commitEdit(std::nullopt, true));
    const std::pair<const char*, const char*> cases[] = {
        {"B2", "=A1+$A$1"}, {"C2", "=B1+$A$1"}, {"B3", "=A2+$A$1"}, {"C3", "=B2+$A$1"}};
    for (auto [cell, text] : cases) EXPECT_EQ(f.input(cell), text) << cell;
    // All four cells are written as a single undo step, so one undo also empties the far corner,
    // C3.
    EXPECT_EQ(f.session->undo(), std::vector<std::string>{"Typing"});  // one step
    EXPECT_EQ(f.input("C3"), "");
}

// Judges every input invalid. Tests keep a shared pointer to it and change the fields between
// commits, so one open edit can meet different verdicts.
struct Blocker : InputValidator {
    bool blocking = true;
    std::string title;
    ValidationOutcome validate(const Workbook&, CalcEngine&, std::int64_t, const CellRef&, const std::string&) override {
        // The title goes through unchanged. An empty one leaves the bare message "Too big", while
        // "Limit" gives "Limit: Too big".
        return ValidationOutcome::invalid(title, "Too big", blocking);
    }
    std::optional<std::vector<DropdownItem>> dropdownItems(const Workbook&, CalcEngine&, std::int64_t,
                                                           const CellRef&) override {
        // No value means that no cell offers a list.
        return std::nullopt;
    }
};

TEST(SessionEditing, ValidatorBlocksOnlyWhenBlocking) {
    SessionFixture f;
    auto v = std::make_shared<Blocker>();
    f.workspace.validator = v;
    f.session->beginEdit(std::string("5"), true);
    EXPECT_FALSE(f.session->commitEdit());
    EXPECT_EQ(f.session->editError.get(), std::optional<std::string>("Too big"));
    v->title = "Limit";
    EXPECT_FALSE(f.session->commitEdit());
    EXPECT_EQ(f.session->editError.get(), std::optional<std::string>("Limit: Too big"));
    // The verdict is still invalid, but a non-blocking one lets the same open edit through, and
    // "5" is stored.
    v->blocking = false;
    EXPECT_TRUE(f.session->commitEdit());
    EXPECT_EQ(f.shown("A1"), "5");
}

TEST(SessionEditing, GoToFinishesTheEntryFirstAndARefusedOneKeepsTheCursor) {
    SessionFixture f({"One", "Two"});
    auto v = std::make_shared<Blocker>();
    f.workspace.validator = v;
    f.session->beginEdit(std::string("bad"), true);
    // "bad" is plain text, so goTo has to commit it before moving. The refusal makes goTo return
    // false and leaves the editor, its text and the cursor on A1 untouched.
    EXPECT_FALSE(f.session->goTo("C5"));
    EXPECT_TRUE(f.session->isEditing.get());
    EXPECT_EQ(f.session->editText.get(), "bad");
    EXPECT_EQ(f.session->selection().primary(), f.range("A1"));
    // With the block lifted, the same call first stores "bad" in A1, where the edit began, and
    // only then moves to C5.
    v->blocking = false;
    EXPECT_TRUE(f.session->goTo("C5"));
    EXPECT_FALSE(f.session->isEditing.get());
    EXPECT_EQ(f.shown("A1"), "bad");
    EXPECT_EQ(f.session->selection().primary(), f.range("C5"));
    // A refused entry keeps its sheet too, where its editor shows and the keys still reach it.
    v->blocking = true;
    f.session->beginEdit(std::string("worse"), true);
    EXPECT_FALSE(f.session->goTo("Two!B2"));
    // Nothing is returned here, so the refusal shows only in the sheet index staying at 0.
    f.session->activateSheet(1);
    EXPECT_EQ(f.session->sheetIndex(), 0);
    EXPECT_TRUE(f.session->isEditing.get());
    f.session->select(f.range("D4"), std::nullopt, 1);  // a table or a finding on the other sheet
    EXPECT_EQ(f.session->sheetIndex(), 0);
    EXPECT_EQ(f.session->selection().primary(), f.range("C5"));
    // The refused text must be dropped first, and blocking turned off, so that the next case
    // depends on the formula alone.
    f.session->cancelEdit();
    v->blocking = false;
    // A formula being typed stays open while the cursor goes elsewhere.
    f.session->beginEdit(std::string("=SUM("), true);
    // "=SUM(" could not be committed, so a true result with the editor still open shows that goTo
    // moved without trying to commit.
    EXPECT_TRUE(f.session->goTo("B2"));
    EXPECT_TRUE(f.session->isEditing.get());
    EXPECT_EQ(f.session->selection().primary(), f.range("B2"));
}

// Protection is checked twice: beginEdit refuses to open an editor, and commitEdit refuses to
// write if the flag was raised in the meantime.
TEST(SessionEditing, ProtectionRefusesBeginAndCommit) {
    SessionFixture f;
    protect(f);
    f.session->beginEdit(std::string("1"), true);
    EXPECT_FALSE(f.session->isEditing.get());
    EXPECT_EQ(f.session->statusMessage.get(), std::optional<std::string>("The sheet is protected."));
    EXPECT_EQ(f.beeps, 1);
    // Protected while the edit is open: the commit closes it without writing, in one cell or filling the
    // selection, and the views hear that the edit is over.
    for (const bool fill : {false, true}) {
        // The previous pass, or the opening check, left the sheet protected, and beginEdit would
        // refuse again unless the flag is lifted.
        f.session->sheet().meta().isProtected = false;
        f.session->select(RangeRef(0, 0, 1, 1));
        f.session->beginEdit(std::string("5"), true);
        ASSERT_TRUE(f.session->isEditing.get());
        protect(f);
        // Read after protection is raised, so any growth comes from the commit itself.
        const auto revision = f.session->revision.get();
        // True means here that the edit is closed, not that "5" was stored; the empty A1 and the
        // status message tell the two apart.
        EXPECT_TRUE(f.session->commitEdit(std::nullopt, fill));
        EXPECT_FALSE(f.session->isEditing.get());
        EXPECT_GT(f.session->revision.get(), revision) << "filling " << fill;
        EXPECT_EQ(f.input("A1"), "");
        EXPECT_EQ(f.session->statusMessage.get(), std::optional<std::string>("The sheet is protected."));
    }
}

TEST(SessionEditing, CancelChangesNothingAndReturnsToTheSheet) {
    SessionFixture f({"One", "Two"});
    const auto model = f.session->modelRevision();
    f.session->beginEdit(std::string("9"), true);
    // Set on the workbook directly, because activateSheet would commit the plain "9" before
    // switching. Cancelling must then lead back to sheet 0, where the edit began.
    f.session->workbook().activeSheet = 1;  // pointing showed another sheet
    f.session->cancelEdit();
    EXPECT_EQ(f.session->sheetIndex(), 0);
    EXPECT_EQ(f.session->modelRevision(), model);
    EXPECT_EQ(f.input("A1"), "");
}

// Typing over a cell what it already holds is no change: no undo step, no revision, no mutation told.
TEST(SessionEditing, TypingWhatTheCellHoldsIsNoChange) {
    // One case each for text, a number, a formula and an empty cell.
    const char* typed[] = {"seven", "2.5", "=A2*2", ""};
    for (const char* text : typed) {
        SCOPED_TRACE(text);
        SessionFixture f;
        f.session->selectCell(f.cell("A2"), false, false);
        f.session->beginEdit(std::string("2.5"), true);
        ASSERT_TRUE(f.session->commitEdit());
        for (const char* at : {"A1", "A3"}) {
            f.session->selectCell(f.cell(at), false, false);
            // The second character of the cell name is its row digit, so A1 gets "seven" and A3
            // gets the formula. A2 already holds 2.5.
            f.session->beginEdit(std::string(at[1] == '1' ? "seven" : "=A2*2"), true);
            ASSERT_TRUE(f.session->commitEdit());
        }
        // The baselines are taken after the three setup commits, which add undo steps and
        // revisions of their own.
        const std::size_t steps = f.session->engine().undoStack().size();
        const auto model = f.session->modelRevision();
        int told = 0;
        auto observing = f.session->addMutationObserver([&](const SessionMutation&) { ++told; });
        // Picks the cell that already holds the text. Wrapping in std::string compares contents
        // rather than pointers. The empty text starts with the terminating zero, not '=', so it
        // falls through to B9, which was never filled.
        const std::string where = text == std::string("seven") ? "A1"
                                  : text == std::string("2.5") ? "A2"
                                  : text[0] == '='             ? "A3"
                                                               : "B9";
        f.session->selectCell(f.cell(where), false, false);
        f.session->beginEdit(std::string(text), true);
        ASSERT_TRUE(f.session->commitEdit());
        EXPECT_EQ(f.session->engine().undoStack().size(), steps);
        EXPECT_EQ(f.session->modelRevision(), model);
        EXPECT_EQ(told, 0);
        EXPECT_EQ(f.input(where), text);
    }
}

// A layout edit that leaves the layout as it was (a column given the width it has) is no change either.
TEST(SessionEditing, LayoutEditThatChangesNothingIsNoChange) {
    SessionFixture f;
    // The same edit runs twice. The first run sets the width to 40 and is recorded; the second
    // finds 40 already there.
    const auto width = [](DiduzCore::CalcEngine& e) {
        e.editMeta(0, [](SheetMeta& m) { m.colWidths[1] = 40; });
    };
    f.session->perform("Column Width", MutationOrigin::interface, width);
    // Confirms that the first run did count as a change; otherwise the unchanged totals below
    // would prove nothing.
    ASSERT_EQ(f.session->engine().undoLabel(), "Column Width");
    const std::size_t steps = f.session->engine().undoStack().size();
    const auto model = f.session->modelRevision();
    f.session->perform("Column Width", MutationOrigin::interface, width);
    EXPECT_EQ(f.session->engine().undoStack().size(), steps);
    EXPECT_EQ(f.session->modelRevision(), model);
}

// enterValue stores a typed value without parsing it, unlike the editor, so "=B1*2" stays text
// even though B1 holds 7.
TEST(SessionEditing, PickedListItemIsStoredAsItsValue) {
    SessionFixture f;
    f.put("B1", "7");
    ASSERT_TRUE(f.session->enterValue(0, f.cell("A1"), Value::text("=B1*2")));
    EXPECT_EQ(f.shown("A1"), "=B1*2");  // text, not a formula
    EXPECT_FALSE(f.session->engine().cell(0, 0, 0)->formula);
    // Typed into a cell, "1e3" could pass for the number 1000; as a picked text item it has to
    // remain text.
    ASSERT_TRUE(f.session->enterValue(0, f.cell("A2"), Value::text("1e3")));
    EXPECT_TRUE(f.session->engine().value(0, 1, 0).isText());
    ASSERT_TRUE(f.session->enterValue(0, f.cell("A3"), Value::num(0.01)));
    EXPECT_EQ(f.session->engine().value(0, 2, 0), Value::num(0.01));
    // Only the latest pick, the 0.01 in A3, is undone, under a label of its own.
    EXPECT_EQ(f.session->undo(), std::vector<std::string>{"Choose Value"});
    ASSERT_TRUE(f.session->enterValue(0, f.cell("A1"), Value::text("")));
    EXPECT_FALSE(f.session->engine().cell(0, 0, 0));  // an empty item clears the cell
    EXPECT_FALSE(f.session->enterValue(5, f.cell("A1"), Value::text("x")));  // no such sheet
}

TEST(SessionSelection, DefaultMergesAndExtension) {
    SessionFixture f;
    // A new session starts from the default selection.
    EXPECT_EQ(f.session->selection(), SheetSelection{});
    f.session->perform("Merge Cells", MutationOrigin::interface, [&](CalcEngine& e) { e.merge(0, f.range("B2:C3")); });
    // B3 lies inside the merge, so the selection grows to all of B2:C3 and the active cell becomes
    // its top left corner, B2.
    f.session->selectCell(f.cell("B3"), false, false);
    EXPECT_EQ(f.session->selection().primary(), f.range("B2:C3"));
    EXPECT_EQ(f.session->selection().active, f.cell("B2"));
    f.session->selectCell(f.cell("A1"), false, false);
    // Passing true extends from A1 instead of starting anew. A1:B2 would cut through the merge, so
    // the range widens to A1:C3.
    f.session->selectCell(f.cell("B2"), true, false);
    EXPECT_EQ(f.session->selection().primary(), f.range("A1:C3"));
    // Chained growth: touching one merge that then touches another.
    f.session->perform("Merge Cells", MutationOrigin::interface, [&](CalcEngine& e) { e.merge(0, f.range("D3:E5")); });
    // A2:B2 joined with the merge B2:C3 gives A2:C3. That stops short of column D, so the merge
    // D3:E5 is not drawn in.
    f.session->select(f.range("A2:B2"));
    EXPECT_EQ(f.session->selection().primary(), f.range("A2:C3"));
    f.session->select(f.range("C3:C3"));
    EXPECT_EQ(f.session->selection().primary(), f.range("B2:C3"));
    // C3 pulls in B2:C3 and D3 pulls in D3:E5; the rectangle around both is B2:E5.
    f.session->select(f.range("C3:D3"));
    EXPECT_EQ(f.session->selection().primary(), f.range("B2:E5"));
}

TEST(SessionSelection, HeadersSelectAllAndRegion) {
    SessionFixture f;
    f.put("B2", "1");
    f.put("C3", "2");
    // The rows are given in reverse, yet the range comes out ordered, from row index 1 to 3 across
    // every column.
    f.session->selectRows(3, 1, false);
    EXPECT_EQ(f.session->selection().primary(), RangeRef(1, 0, 3, lastCol));
    // With true, the column is added as a second range and the selected rows are kept.
    f.session->selectCols(0, 0, true);
    EXPECT_EQ(f.session->selection().ranges.size(), 2u);
    f.session->selectCell(f.cell("B2"), false, false);
    // The first call takes only the filled block around the cursor, B2:C3, and a repeat widens it
    // to the whole sheet.
    f.session->selectAll();
    EXPECT_EQ(f.session->selection().primary(), f.range("B2:C3"));
    f.session->selectAll();
    EXPECT_EQ(f.session->selection().primary(), wholeSheet);
    EXPECT_EQ(f.session->currentRegion(f.cell("D4")), f.range("B2:D4"));  // diagonal neighbour joins
    // H9 has no filled neighbour, so there is no block to take and the first call already selects
    // the whole sheet.
    f.session->selectCell(f.cell("H9"), false, false);
    f.session->selectAll();
    EXPECT_EQ(f.session->selection().primary(), wholeSheet);
}

TEST(SessionSelection, ArrowsSkipHiddenRowsAndLeaveMerges) {
    SessionFixture f;
    f.session->perform("Hide", MutationOrigin::interface, [&](CalcEngine& e) {
        e.editMeta(0, [](SheetMeta& m) {
            // Indexes 1 to 3 are rows 2 to 4, so one step down from A1 lands on A5.
            for (int r = 1; r <= 3; ++r) m.hiddenRows.insert(r);
        });
        e.merge(0, f.range("B6:D6"));
    });
    f.session->move(MoveDirection::down, false);
    EXPECT_EQ(f.session->selection().active, f.cell("A5"));
    EXPECT_EQ(f.session->scrollTarget, f.cell("A5"));
    f.session->select(f.range("B6:D6"));
    // The active cell is B6, but a step right must leave the merge altogether, so it lands on E6
    // and not C6.
    f.session->move(MoveDirection::right, false);
    EXPECT_EQ(f.session->selection().active, f.cell("E6"));
    f.session->select(RangeRef(lastRow, 0, lastRow, 0));
    // At the last row a further step down stays where it is.
    f.session->move(MoveDirection::down, false);
    EXPECT_EQ(f.session->selection().active, CellRef(lastRow, 0));
}

// The first jump stops at A3, the end of the filled run, the next crosses the gap to A6, and the
// last finds nothing more and goes to the bottom row.
TEST(SessionSelection, EdgesAndReturnCycling) {
    SessionFixture f;
    for (const char* a : {"A1", "A2", "A3", "A6"}) f.put(a, "1");
    f.session->moveToEdge(MoveDirection::down, false);
    EXPECT_EQ(f.session->selection().active, f.cell("A3"));
    f.session->moveToEdge(MoveDirection::down, false);
    EXPECT_EQ(f.session->selection().active, f.cell("A6"));
    f.session->moveToEdge(MoveDirection::down, false);
    EXPECT_EQ(f.session->selection().active, CellRef(lastRow, 0));
    f.session->select(f.range("A1"));
    f.session->moveToEdge(MoveDirection::up, false);
    EXPECT_EQ(f.session->selection().active, f.cell("A1"));
    // Extending keeps A1 as the start. Row 1 is empty to its right, so the range reaches the last
    // column.
    f.session->moveToEdge(MoveDirection::right, true);
    EXPECT_EQ(f.session->selection().primary(), RangeRef(0, 0, 0, lastCol));

    // With several cells selected, advance cycles inside the range. Down goes column by column,
    // right goes row by row, and both wrap from C3 back to B2.
    f.session->select(f.range("B2:C3"));
    std::vector<CellRef> visits;
    for (int i = 0; i < 4; ++i) {
        f.session->advance(MoveDirection::down);
        visits.push_back(f.session->selection().active);
    }
    EXPECT_EQ(visits, (std::vector<CellRef>{f.cell("B3"), f.cell("C2"), f.cell("C3"), f.cell("B2")}));
    visits.clear();
    // The first loop ended on B2 again, so this one starts from the same cell without a new
    // select.
    for (int i = 0; i < 4; ++i) {
        f.session->advance(MoveDirection::right);
        visits.push_back(f.session->selection().active);
    }
    EXPECT_EQ(visits, (std::vector<CellRef>{f.cell("C2"), f.cell("B3"), f.cell("C3"), f.cell("B2")}));
}

// A row typed with Tab ends with Return in the next row under the cell where the Tabs started; a move
// of any other kind in between starts over from where the cursor is.
TEST(SessionSelection, ReturnAfterTabRunGoesBackToItsStartColumn) {
    SessionFixture f;
    // Commits every text but the last with a move right, as Tab does, and the last with a move
    // down, as Return does.
    auto typeRow = [&](const std::vector<std::string>& texts) {
        for (std::size_t i = 0; i < texts.size(); ++i) {
            f.session->beginEdit(texts[i], true);
            ASSERT_TRUE(f.session->commitEdit(i + 1 < texts.size() ? MoveDirection::right : MoveDirection::down));
        }
    };
    f.session->select(f.range("B2"));
    typeRow({"Item", "Qty", "Price", "Date"});
    // The run went from B2 to E2, so the move down returns to column B instead of landing on E3.
    EXPECT_EQ(f.session->selection().active, f.cell("B3"));
    typeRow({"Apple", "3", "1.5", "x"});
    EXPECT_EQ(f.session->selection().active, f.cell("B4"));
    EXPECT_EQ(f.input("E3"), "x");

    struct Case {
        const char* name;
        std::function<void()> between;  // after two Tabs from B6, before Return
        const char* lands;
    };
    const Case cases[] = {
        {"Tabs without typing", [] {}, "B7"},
        {"Shift+Tab back within the run", [&] { f.session->advance(MoveDirection::left); }, "B7"},
        {"an arrow key ends the run", [&] { f.session->move(MoveDirection::right, false); }, "E7"},
        {"a click ends the run", [&] { f.session->select(f.range("F6")); }, "F7"},
    };
    // Two Tabs lead from B6 to D6. A step left to C6 keeps the run, so Return goes to B7. The
    // arrow reaches E6 and ends it, giving E7, and the click on F6 gives F7.
    for (const auto& c : cases) {
        // Selecting here also ends whatever run the previous case left behind.
        f.session->select(f.range("B6"));
        f.session->advance(MoveDirection::right);
        f.session->advance(MoveDirection::right);
        c.between();
        f.session->advance(MoveDirection::down);
        EXPECT_EQ(f.session->selection().active, f.cell(c.lands)) << c.name;
    }
    // Hidden rows are stepped over as a plain Return steps over them.
    f.session->perform("Hide", MutationOrigin::interface,
                       [](CalcEngine& e) { e.editMeta(0, [](SheetMeta& m) { m.hiddenRows.insert(8); }); });
    // Row index 8 is row 9. Return from C8 goes back to column B and would land on B9, which is
    // hidden, so it takes B10.
    f.session->select(f.range("B8"));
    f.session->advance(MoveDirection::right);
    f.session->advance(MoveDirection::down);
    EXPECT_EQ(f.session->selection().active, f.cell("B10"));
}

TEST(SessionSelection, GoToAndSummary) {
    SessionFixture f({"One", "Two Words"});
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {{"  C5 ", true}, {"B2:D9", true}, {"'Two Words'!B3", true}, {"Nope!A1", false},
                          {"1+1", false},  {"", false}};
    // Order matters: the last accepted target is B3 on the second sheet, and the three refused
    // ones after it must leave that position alone. Blanks around "C5" are ignored.
    for (const auto& c : cases) EXPECT_EQ(f.session->goTo(c.text), c.ok) << c.text;
    EXPECT_EQ(f.session->sheetIndex(), 1);
    EXPECT_EQ(f.session->selection().primary(), f.range("B3"));

    f.session->activateSheet(0);
    f.put("A1", "2");
    f.put("A2", "x");
    f.put("A3", "TRUE");
    f.put("A4", "4");
    f.session->select(f.range("A1:A5"));
    // The empty A5 is not counted, which leaves four cells. Only 2 and 4 are numeric, as TRUE and
    // "x" do not take part in the sum, so the average is 6 / 2 = 3.
    const SelectionSummary s = f.session->selectionSummary();
    EXPECT_EQ(s.count, 4);
    EXPECT_EQ(s.numericCount, 2);
    EXPECT_EQ(s.sum, 6);
    EXPECT_EQ(s.min, 2);
    EXPECT_EQ(s.max, 4);
    EXPECT_EQ(s.average(), 3.0);
}

TEST(SessionEditing, DatesAndTimesAreEditedAsTheyWereTyped) {
    SessionFixture f;
    // The display provider has to be in place before the dates are entered and read back as
    // editable text.
    f.workspace.displayProvider = std::make_shared<FormatDisplayProvider>(DiduzFormat::FormatLocale::enUS());
    const std::vector<std::pair<std::string, std::string>> cases{
        {"2026-12-27", "2026-12-27"},
        {"14:30", "14:30:00"},
        {"2026-12-27 14:30", "2026-12-27 14:30:00"},
    };
    for (const auto& [typed, edited] : cases) {
        SCOPED_TRACE(typed);
        f.put("A1", typed);
        // The number behind the date is kept for comparison, since the edited text may differ from
        // the typed one: "14:30" comes back as "14:30:00".
        const double stored = f.session->engine().value(0, 0, 0).asNumber();
        EXPECT_EQ(f.session->editableText(0, CellRef(0, 0)), edited);
        f.session->select(RangeRef(0, 0, 0, 0));
        // Without a given text, beginEdit loads the cell's own editable text, so the commit
        // re-enters exactly what was shown.
        f.session->beginEdit(std::nullopt, false);
        EXPECT_EQ(f.session->editText.get(), edited);
        ASSERT_TRUE(f.session->commitEdit());
        EXPECT_DOUBLE_EQ(f.session->engine().value(0, 0, 0).asNumber(), stored);  // entering it again keeps the value
    }
    f.put("A2", "1.5");  // a number without a date format stays a number
    EXPECT_EQ(f.session->editableText(0, CellRef(1, 0)), "1.5");
    // A number under a date format that cannot show it (a day before 1900, after 9999) is shown as hashes:
    // it is edited as its number, and entering it again keeps it.
    for (const double stored : {-1.0, -36523.0, -0.75, 3000000.0}) {
        SCOPED_TRACE(stored);
        // Typing a date first gives A3 its date format; the engine call then puts a number beneath
        // it that could not be typed as a date.
        f.put("A3", "2026-12-27");
        f.session->perform("Fixture", MutationOrigin::interface,
                           [&](CalcEngine& e) { e.set(0, 2, 0, CellInput::value(Value::num(stored))); });
        EXPECT_EQ(f.session->editableText(0, CellRef(2, 0)), Value::generalString(stored));
        f.session->select(RangeRef(2, 0, 2, 0));
        f.session->beginEdit(std::nullopt, false);
        ASSERT_TRUE(f.session->commitEdit());
        // Compared exactly, since going through the text must not round or reinterpret even -0.75.
        EXPECT_EQ(f.session->engine().value(0, 2, 0), Value::num(stored));
    }
}

}  // namespace
