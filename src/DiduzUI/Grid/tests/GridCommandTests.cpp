/*
 * Checks what keys, named shortcuts, context menus and the in-cell editor do to a workbook
 * session. Input goes in through GridCommands or InCellEditor, and the outcome is read back from
 * the session: selection, edit state, cell values, sheet metadata and undo titles. Steps within a
 * test mostly share one session, so a selection, an open edit or an undo entry left by one step is
 * the starting point of the next. The caret test at the end needs no session and works on plain
 * strings.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Grid/GridCommands.hpp"
#include "DiduzUI/Grid/InCellEditor.hpp"
#include "GridTestSupport.hpp"

using namespace DiduzUI;
using namespace DiduzCore;
using DiduzUITest::GridFixture;

namespace {

// The members are declared in the order they depend on each other: the interaction refers to the
// fixture's grid, and the commands refer to the grid, the interaction and the cache. C++
// initializes members in declaration order, so moving one up would hand out references to members
// not yet constructed.
struct Commands {
    GridFixture f;
    GridInteraction interaction{*f.grid};
    TextCache cache;
    GridCommands commands{*f.grid, interaction, cache};
    bool key(GridKey k, Modifiers m = {}, std::string text = {}) { return commands.keyDown(KeyEvent{k, m, text, text}); }
};

TEST(GridKeys, TypingStartsAQuickEdit) {
    Commands c;
    EXPECT_TRUE(c.key(GridKey::other, {}, "a"));
    EXPECT_TRUE(c.f.session->isEditing.get());
    EXPECT_EQ(c.f.session->editText.get(), "a");
    EXPECT_TRUE(c.f.session->editIsQuick.get());
    // A fresh instance is needed here, because the first one is already editing and could not show
    // that these keys start no edit.
    Commands fn;
    EXPECT_FALSE(fn.key(GridKey::other, {}, "\xEF\x9C\x80"));  // U+F700, a function key
    EXPECT_FALSE(fn.key(GridKey::other, {}, "\x7F"));
    EXPECT_FALSE(fn.f.session->isEditing.get());
    EXPECT_FALSE(fn.key(GridKey::other, Modifiers{false, true, false, false}, "a"));  // Ctrl-a is the toolkit's
}

TEST(GridKeys, SpaceSelectsRowsOrColumns) {
    Commands c;
    c.f.session->select(RangeRef(2, 1, 3, 2));
    // The flags are positional: Shift, Control, Alt, then the command key. Shift+Space widens
    // B3:C4 to the whole of rows 3 and 4 and drops the column limits; with the fourth flag the
    // same selection becomes columns B and C in full.
    EXPECT_TRUE(c.key(GridKey::space, Modifiers{true, false, false, false}));
    EXPECT_EQ(c.f.session->selection().primary(), RangeRef(2, 0, 3, lastCol));
    c.f.session->select(RangeRef(2, 1, 3, 2));
    EXPECT_TRUE(c.key(GridKey::space, Modifiers{false, false, false, true}));
    EXPECT_EQ(c.f.session->selection().primary(), RangeRef(0, 1, lastRow, 2));
    EXPECT_FALSE(c.key(GridKey::space, Modifiers{false, true, false, false}));
}

TEST(GridKeys, HomeEndAndPages) {
    Commands c;
    // With two columns and one row frozen, Home stops at the first column that scrolls, index 2,
    // and keeps row 5. With Control it goes to the first scrolling cell, row 1 and column 2, not
    // to A1.
    c.f.meta([](SheetMeta& m) { m.frozenCols = 2; m.frozenRows = 1; });
    c.f.session->select(RangeRef(5, 6, 5, 6));
    c.key(GridKey::home);
    EXPECT_EQ(c.f.session->selection().active, CellRef(5, 2));
    c.key(GridKey::home, Modifiers{false, true, false, false});
    EXPECT_EQ(c.f.session->selection().active, CellRef(1, 2));
    c.key(GridKey::end);  // an empty sheet: column A
    EXPECT_EQ(c.f.session->selection().active, CellRef(1, 0));
    // Only three rows remain below the cursor, fewer than a page, so the move must stop at the
    // last row. Page Up from row 2 is held at row 0 in the same way.
    c.f.session->select(RangeRef(lastRow - 3, 0, lastRow - 3, 0));
    c.key(GridKey::pageDown);
    EXPECT_EQ(c.f.session->selection().active, CellRef(lastRow, 0));
    c.f.session->select(RangeRef(2, 0, 2, 0));
    c.key(GridKey::pageUp);
    EXPECT_EQ(c.f.session->selection().active, CellRef(0, 0));
}

TEST(GridKeys, EscapeForgetsAPendingCut) {
    Commands c;
    c.f.put("A1", "1");
    c.f.session->copy(true);
    // Without this check the test could pass with no cut pending at all, and Escape would have
    // proved nothing.
    ASSERT_TRUE(c.f.session->clipSource.get());
    c.key(GridKey::escape);
    EXPECT_FALSE(c.f.session->clipSource.get());
}

TEST(GridKeys, Shortcuts) {
    Commands c;
    c.f.put("A1", "5");
    // The selection A1:A3 serves the next commands too: the fill carries the 5 from A1 down to A3,
    // bold applies to the same cells, and grid.selectRows widens exactly these three rows.
    c.f.session->select(RangeRef(0, 0, 2, 0));
    EXPECT_TRUE(c.commands.perform("edit.fillDown"));
    EXPECT_EQ(c.f.session->engine().value(0, 2, 0).asNumber(), 5);
    EXPECT_TRUE(c.commands.perform("format.bold"));
    EXPECT_TRUE(c.f.session->workbook().styles[c.f.session->sheet().styleID(0, 0)].bold);
    EXPECT_TRUE(c.commands.perform("view.toggleFormulas"));
    EXPECT_TRUE(c.f.session->showFormulas.get());
    EXPECT_TRUE(c.commands.perform("grid.selectRows"));
    EXPECT_EQ(c.f.session->selection().primary(), RangeRef(0, 0, 2, lastCol));
    // This opens an edit instead of storing a date, so it comes after the commands that need the
    // grid to be free of one.
    EXPECT_TRUE(c.commands.perform("grid.insertToday"));
    EXPECT_TRUE(c.f.session->isEditing.get());
    EXPECT_EQ(c.f.session->editText.get().size(), 10u);  // yyyy-mm-dd
    EXPECT_FALSE(c.commands.perform("file.save"));  // not the grid's
}

TEST(GridMenus, ContextMenuFollowsTheClickedPlace) {
    Commands c;
    c.f.session->selectCols(1, 3, false);
    // Column C lies inside the selected B:D, so the click leaves the selection alone. The later
    // click on G9 falls outside it and selects that cell instead.
    auto items = c.commands.contextMenu(c.f.grid->xFor(2) + 10, 10);
    EXPECT_EQ(c.f.session->selection().primary(), RangeRef(0, 1, lastRow, 3));  // kept
    bool autofit = false;
    for (const auto& i : items) autofit = autofit || i.action == GridAction::autofitSelection;
    EXPECT_TRUE(autofit);
    c.commands.contextMenu(c.f.grid->xFor(6) + 10, c.f.grid->yFor(8) + 5);
    EXPECT_EQ(c.f.session->selection().primary(), RangeRef(8, 6, 8, 6));
    // An open edit blocks the menu as well as the commands: no items are offered, and even copy is
    // disabled.
    c.f.session->beginEdit(std::string("x"), true);
    EXPECT_TRUE(c.commands.contextMenu(100, 100).empty());
    EXPECT_FALSE(c.commands.isEnabled(GridAction::copy));
}

// Delete, Backspace, Edit ▸ Delete and the object's own menu remove a selected chart and leave the cells
// (here the chart's data) alone; with no object selected, Delete clears the cells.
TEST(GridKeys, DeleteRemovesTheSelectedObjectAndKeepsItsCells) {
    Commands c;
    c.f.put("A1", "7");
    const Platform::Uuid id = Platform::Uuid::random();
    // The chart is placed at 200, 100 from the corner of cell A1 and measures 160 by 90, so a
    // point 20 further in on both axes hits it.
    const double x = c.f.grid->xFor(0) + 200 + 20, y = c.f.grid->yFor(0) + 100 + 20;  // inside the object
    const std::function<void()> ways[] = {
        [&] { c.key(GridKey::forwardDelete); },
        [&] { c.key(GridKey::backspace); },
        [&] { c.commands.perform(GridAction::clearContents); },  // Edit ▸ Delete
        [&] {
            // The loop has already selected the chart. Clearing that first shows that opening the
            // menu selects the object under the pointer by itself.
            c.f.session->selectedObjectID.set(std::nullopt);
            const auto items = c.commands.contextMenu(x, y);
            ASSERT_EQ(items.size(), 2u);
            EXPECT_EQ(items[0].title, "Edit\u2026");
            EXPECT_EQ(items[1].title, "Delete");
            EXPECT_EQ(c.f.session->selectedObjectID.get(), std::optional(id));  // the menu's object is selected
            c.commands.perform(*items[1].action);
        },
    };
    for (std::size_t i = 0; i < std::size(ways); ++i) {
        // The previous way removed the chart, so each round adds it again under the same id. A1 is
        // selected as well: a delete that fell through to the cells would wipe the 7.
        c.f.meta([&](SheetMeta& m) { m.objects.push_back(SheetObject(id, "chart", "Sales", 200, 100, 160, 90, {})); });
        c.f.session->select(RangeRef(0, 0, 0, 0));
        c.f.session->selectedObjectID.set(id);
        ways[i]();
        EXPECT_TRUE(c.f.session->sheet().meta().objects.empty()) << "way " << i;
        EXPECT_FALSE(c.f.session->selectedObjectID.get()) << "way " << i;
        EXPECT_EQ(c.f.session->engine().value(0, 0, 0).asNumber(), 7) << "way " << i;
    }
    // Undo brings back the chart removed by the last way. With the chart present but not selected,
    // the next Delete must empty A1 and leave the chart in place.
    c.f.session->undo();
    EXPECT_EQ(c.f.session->sheet().meta().objects.size(), 1u);  // one undo step "Delete Object"
    c.f.session->selectedObjectID.set(std::nullopt);
    c.key(GridKey::forwardDelete);
    EXPECT_TRUE(c.f.session->engine().value(0, 0, 0).isBlank());
    EXPECT_EQ(c.f.session->sheet().meta().objects.size(), 1u);
}

// The cell menu ends with the active cell's note and link; the prompt's text becomes the note or the link,
// an empty text (or a bare "https://") removes it, Cancel changes nothing, and each is one undo step.
TEST(GridMenus, NotesAndLinksThroughThePrompt) {
    Commands c;
    struct Asked {
        std::string title, message, value;
        bool multiline;
    };
    std::vector<Asked> asked;
    std::optional<std::string> answer;
    // Stands in for the dialog: it records what was asked and returns the current answer. The
    // answer is captured by reference, so assigning it before a command decides how the next
    // prompt ends; nullopt means Cancel.
    c.commands.prompt.ask = [&](const std::string& t, const std::string& m, const std::string& v, bool multi) {
        asked.push_back({t, m, v, multi});
        return answer;
    };
    c.commands.prompt.userName = [] { return std::string("Ana Lind"); };
    // Collects the last group of the menu, walking back from the end until an item has no action
    // and inserting at the front to keep the menu's order. Opening the menu at B3 also makes B3
    // the active cell, which the note and link commands below depend on.
    auto titles = [&](double x, double y) {
        std::vector<std::string> out;
        const auto items = c.commands.contextMenu(x, y);
        for (std::size_t i = items.size(); i-- > 0 && items[i].action;) out.insert(out.begin(), items[i].title);
        return out;
    };
    const double x = c.f.grid->xFor(1) + 10, y = c.f.grid->yFor(2) + 5;  // B3
    EXPECT_EQ(titles(x, y), (std::vector<std::string>{"Add Note\u2026", "Add Link\u2026"}));
    const CellRef b3(2, 1);

    answer = "First line\nsecond";
    c.commands.perform(GridAction::editNote);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Note");
    EXPECT_EQ(asked[0].message, "B3");
    EXPECT_EQ(asked[0].value, "");
    EXPECT_TRUE(asked[0].multiline);
    auto note = c.f.session->sheet().meta().comments.at(b3);
    EXPECT_EQ(note.author, "Ana Lind");
    EXPECT_EQ(note.text, "First line\nsecond");
    EXPECT_TRUE(note.isNote);
    EXPECT_TRUE(note.date);
    EXPECT_EQ(titles(x, y), (std::vector<std::string>{"Edit Note\u2026", "Delete Note", "Add Link\u2026"}));

    // Editing keeps the author; Cancel keeps everything; an empty text removes the note.
    c.f.meta([&](SheetMeta& m) { m.comments[b3].author = "Bo"; });
    // The stored author now differs from the name that userName returns, so an edit that overwrote
    // the author would be noticed.
    answer = "Changed";
    c.commands.perform(GridAction::editNote);
    EXPECT_EQ(asked.back().value, "First line\nsecond");
    EXPECT_EQ(c.f.session->sheet().meta().comments.at(b3).author, "Bo");
    EXPECT_EQ(c.f.session->sheet().meta().comments.at(b3).text, "Changed");
    answer = std::nullopt;
    c.commands.perform(GridAction::editNote);
    EXPECT_EQ(c.f.session->sheet().meta().comments.at(b3).text, "Changed");
    answer = "";
    c.commands.perform(GridAction::editNote);
    EXPECT_FALSE(c.f.session->sheet().meta().comments.count(b3));
    // The undo also restores the note that the empty text removed, so Delete Note has something to
    // delete. The second undo brings it back once more.
    EXPECT_EQ(c.f.session->undo(), std::vector<std::string>{"Edit Note"});
    c.commands.perform(GridAction::deleteNote);
    EXPECT_FALSE(c.f.session->sheet().meta().comments.count(b3));
    EXPECT_EQ(c.f.session->undo(), std::vector<std::string>{"Delete Note"});
    EXPECT_TRUE(c.f.session->sheet().meta().comments.count(b3));

    // Links: the prompt starts at "https://" and stores the target as typed.
    answer = "https://example.org/a";
    c.commands.perform(GridAction::editLink);
    EXPECT_EQ(asked.back().title, "Link");
    EXPECT_EQ(asked.back().value, "https://");
    EXPECT_FALSE(asked.back().multiline);
    EXPECT_EQ(c.f.session->sheet().meta().hyperlinks.at(b3).target, "https://example.org/a");
    EXPECT_EQ(titles(x, y).back(), "Edit Link\u2026");
    answer = "#Sheet1!C9";
    c.commands.perform(GridAction::editLink);
    EXPECT_EQ(asked.back().value, "https://example.org/a");
    EXPECT_EQ(c.f.session->sheet().meta().hyperlinks.at(b3).target, "#Sheet1!C9");
    for (const char* removes : {"https://", ""}) {
        // The link is put back before each round, as the round before has removed it.
        c.f.meta([&](SheetMeta& m) { m.hyperlinks[b3] = Hyperlink("https://x.org"); });
        answer = removes;
        c.commands.perform(GridAction::editLink);
        EXPECT_FALSE(c.f.session->sheet().meta().hyperlinks.count(b3)) << removes;
    }
    EXPECT_EQ(c.f.session->undo(), std::vector<std::string>{"Edit Link"});

    // While a cell is edited, no command runs.
    const std::size_t before = asked.size();
    // The prompt records every call, so an unchanged count proves that the command stopped before
    // asking.
    c.f.session->beginEdit(std::string("x"), true);
    c.commands.perform(GridAction::editNote);
    EXPECT_EQ(asked.size(), before);
}

// Return opens a selected chart instead of moving on; Escape lets go of it.
TEST(GridKeys, ReturnOpensTheSelectedObjectAndEscapeDeselectsIt) {
    Commands c;
    int opened = 0;
    ObjectRenderer renderer;
    // The renderer is registered under "chart", the kind given to the object below, and that is
    // how Return finds what to open.
    renderer.open = [&](const SheetObject&, WorkbookSession&) { ++opened; };
    c.f.workspace.registerRenderer("chart", renderer);
    const Platform::Uuid id = Platform::Uuid::random();
    c.f.meta([&](SheetMeta& m) { m.objects.push_back(SheetObject(id, "chart", "Sales", 200, 100, 160, 90, {})); });
    c.f.session->selectedObjectID.set(id);
    c.key(GridKey::returnKey);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(c.f.session->selection().active, CellRef(0, 0));
    c.key(GridKey::escape);
    EXPECT_FALSE(c.f.session->selectedObjectID.get());
    c.key(GridKey::returnKey);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(c.f.session->selection().active, CellRef(1, 0));

    // Moving the cursor on lets go of the object, so that Delete then clears the cell it reached.
    for (const GridKey k : {GridKey::down, GridKey::right, GridKey::pageDown, GridKey::home, GridKey::tab}) {
        // Each key lets go of the object, so it has to be selected again before the next one is
        // tried.
        c.f.session->selectedObjectID.set(id);
        c.key(k);
        EXPECT_FALSE(c.f.session->selectedObjectID.get()) << static_cast<int>(k);
    }
    c.key(GridKey::forwardDelete);
    EXPECT_EQ(c.f.session->sheet().meta().objects.size(), 1u) << "the chart stays";
}

// The editor's keys: Return commits and moves down (Shift: up), Ctrl or Control with Return fills the
// selection, Alt+Return asks for a line break and keeps editing, Tab and Shift+Tab commit sideways,
// Escape cancels, and arrows commit and move only in a quick edit.
TEST(GridEditorKeys, CommitMoveFillBreakAndCancel) {
    Commands c;
    InCellEditor editor(*c.f.grid);
    const Modifiers none, shift{true, false, false, false}, ctrl{false, true, false, false}, alt{false, false, true, false},
        meta{false, false, false, true};
    // The after cell is where the cursor should be once the command is done. The editing flag also
    // gives the expected insertLineBreak, since Alt+Return is the one case that asks for a break
    // and keeps the edit open.
    struct Case {
        EditorCommand command;
        Modifiers modifiers;
        CellRef after;
        bool filled, editing;
    } cases[] = {
        {EditorCommand::insertNewline, none, CellRef(2, 1), false, false},
        {EditorCommand::insertNewline, shift, CellRef(0, 1), false, false},
        {EditorCommand::insertNewline, ctrl, CellRef(2, 1), true, false},
        {EditorCommand::insertNewline, meta, CellRef(2, 1), true, false},
        {EditorCommand::insertNewline, alt, CellRef(1, 1), false, true},
        {EditorCommand::insertTab, none, CellRef(1, 2), false, false},
        {EditorCommand::insertBacktab, none, CellRef(1, 0), false, false},
        {EditorCommand::cancel, none, CellRef(1, 1), false, false},
        {EditorCommand::moveDown, none, CellRef(2, 1), false, false},
    };
    for (const auto& k : cases) {
        // Clears B2:B3 first, so that a 7 stored by an earlier case cannot make a later one pass.
        c.f.session->select(RangeRef(1, 1, 2, 1), CellRef(1, 1));
        c.f.session->clearSelection(ClearMode::contents);
        // B2 alone, or B2:B3 for the fills.
        c.f.session->select(k.filled ? RangeRef(1, 1, 2, 1) : RangeRef(1, 1, 1, 1), CellRef(1, 1));
        // The edit is a quick one, which the moveDown case needs in order to commit and move.
        c.f.session->beginEdit(std::string("7"), true);
        const auto outcome = editor.command(k.command, k.modifiers);
        EXPECT_TRUE(outcome.handled);
        EXPECT_EQ(outcome.insertLineBreak, k.editing) << int(k.command);
        EXPECT_EQ(c.f.session->isEditing.get(), k.editing) << int(k.command);
        // No value has been stored yet, so the checks below do not apply. The edit is cancelled so
        // that the next case starts without one.
        if (k.editing) {
            c.f.session->cancelEdit();
            continue;
        }
        // Everything but Escape leaves the 7 in B2, while B3 receives it only from the two fills.
        const bool stored = k.command != EditorCommand::cancel;
        EXPECT_EQ(c.f.session->engine().value(0, 1, 1).isNumber(), stored) << int(k.command);
        EXPECT_EQ(c.f.session->engine().value(0, 2, 1).isNumber(), k.filled) << int(k.command) << " " << k.modifiers.command;
        if (!k.filled) {
            EXPECT_EQ(c.f.session->selection().active, k.after) << int(k.command);
        }
    }
    // A full edit (F2) keeps the arrows for the caret.
    c.f.session->beginEdit(std::nullopt, false, false);
    EXPECT_FALSE(editor.command(EditorCommand::moveDown, none).handled);
    EXPECT_TRUE(c.f.session->isEditing.get());
}

TEST(GridMenus, PickedDropdownItemIsAValue) {
    Commands c;
    // An item that looks like a formula has to stay text: it goes into A1 as a value and is not
    // parsed as typed input would be.
    c.commands.pickDropdownItem(Value::text("=1+1"));
    EXPECT_TRUE(c.f.session->engine().value(0, 0, 0).isText());
    EXPECT_EQ(c.f.session->engine().value(0, 0, 0).description(), "=1+1");
    c.commands.pickDropdownItem(Value::num(1.5));
    EXPECT_EQ(c.f.session->engine().value(0, 0, 0), Value::num(1.5));
}

TEST(InCellEditorCaret, StaysWhereTheUserLeftItWhenTheTextChangesUnderIt) {
    struct Case {
        std::u16string before;
        std::int64_t caret;
        std::u16string after;
        std::int64_t kept;
    };
    // A caret behind the change keeps its distance from the end. In the third case 9 becomes 10
    // and the caret stood 4 characters before the end of 7, so it lands at 8 - 4 = 4. Text put in
    // right at the caret ends up before it, except in an empty text, where the caret stays at 0.
    const Case cases[] = {
        {u"=G1+G2", 6, u"=G2+G3", 6},        // at the end
        {u"=G1+G2", 1, u"=G2+G3", 1},        // before the change
        {u"=G9+G2*", 3, u"=G10+G2*", 4},     // after a reference that grew
        {u"=SUM(A1)+1", 10, u"=SUM(#REF!)+1", 13},
        {u"=SUM(A1)", 6, u"=SUM(#REF!)", 10},  // inside the changed part: at its end
        {u"", 0, u"=A2", 0},
        {u"=AVERA", 6, u"=AVERAGE(", 9},        // a completion put in at the caret: after it
        {u"=SUM(A|)", 6, u"=SUM(A1:A2|)", 10},  // text put in at the caret inside the formula
    };
    for (const Case& c : cases)
        EXPECT_EQ(InCellEditor::keptCaret(c.before, c.caret, c.after), c.kept)
            << std::string(c.before.begin(), c.before.end()) << " at " << c.caret;
}

}  // namespace
