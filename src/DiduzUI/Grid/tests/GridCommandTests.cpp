#include <gtest/gtest.h>

#include <functional>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Grid/GridCommands.hpp"
#include "GridTestSupport.hpp"

using namespace DiduzUI;
using namespace DiduzCore;
using DiduzUITest::GridFixture;

namespace {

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
    Commands fn;
    EXPECT_FALSE(fn.key(GridKey::other, {}, "\xEF\x9C\x80"));  // U+F700, a function key
    EXPECT_FALSE(fn.key(GridKey::other, {}, "\x7F"));
    EXPECT_FALSE(fn.f.session->isEditing.get());
    EXPECT_FALSE(fn.key(GridKey::other, Modifiers{false, true, false, false}, "a"));  // Ctrl-a is the toolkit's
}

TEST(GridKeys, SpaceSelectsRowsOrColumns) {
    Commands c;
    c.f.session->select(RangeRef(2, 1, 3, 2));
    EXPECT_TRUE(c.key(GridKey::space, Modifiers{true, false, false, false}));
    EXPECT_EQ(c.f.session->selection().primary(), RangeRef(2, 0, 3, lastCol));
    c.f.session->select(RangeRef(2, 1, 3, 2));
    EXPECT_TRUE(c.key(GridKey::space, Modifiers{false, false, false, true}));
    EXPECT_EQ(c.f.session->selection().primary(), RangeRef(0, 1, lastRow, 2));
    EXPECT_FALSE(c.key(GridKey::space, Modifiers{false, true, false, false}));
}

TEST(GridKeys, HomeEndAndPages) {
    Commands c;
    c.f.meta([](SheetMeta& m) { m.frozenCols = 2; m.frozenRows = 1; });
    c.f.session->select(RangeRef(5, 6, 5, 6));
    c.key(GridKey::home);
    EXPECT_EQ(c.f.session->selection().active, CellRef(5, 2));
    c.key(GridKey::home, Modifiers{false, true, false, false});
    EXPECT_EQ(c.f.session->selection().active, CellRef(1, 2));
    c.key(GridKey::end);  // an empty sheet: column A
    EXPECT_EQ(c.f.session->selection().active, CellRef(1, 0));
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
    ASSERT_TRUE(c.f.session->clipSource.get());
    c.key(GridKey::escape);
    EXPECT_FALSE(c.f.session->clipSource.get());
}

TEST(GridKeys, Shortcuts) {
    Commands c;
    c.f.put("A1", "5");
    c.f.session->select(RangeRef(0, 0, 2, 0));
    EXPECT_TRUE(c.commands.perform("edit.fillDown"));
    EXPECT_EQ(c.f.session->engine().value(0, 2, 0).asNumber(), 5);
    EXPECT_TRUE(c.commands.perform("format.bold"));
    EXPECT_TRUE(c.f.session->workbook().styles[c.f.session->sheet().styleID(0, 0)].bold);
    EXPECT_TRUE(c.commands.perform("view.toggleFormulas"));
    EXPECT_TRUE(c.f.session->showFormulas.get());
    EXPECT_TRUE(c.commands.perform("grid.selectRows"));
    EXPECT_EQ(c.f.session->selection().primary(), RangeRef(0, 0, 2, lastCol));
    EXPECT_TRUE(c.commands.perform("grid.insertToday"));
    EXPECT_TRUE(c.f.session->isEditing.get());
    EXPECT_EQ(c.f.session->editText.get().size(), 10u);  // yyyy-mm-dd
    EXPECT_FALSE(c.commands.perform("file.save"));  // not the grid's
}

TEST(GridMenus, ContextMenuFollowsTheClickedPlace) {
    Commands c;
    c.f.session->selectCols(1, 3, false);
    auto items = c.commands.contextMenu(c.f.grid->xFor(2) + 10, 10);
    EXPECT_EQ(c.f.session->selection().primary(), RangeRef(0, 1, lastRow, 3));  // kept
    bool autofit = false;
    for (const auto& i : items) autofit = autofit || i.action == GridAction::autofitSelection;
    EXPECT_TRUE(autofit);
    c.commands.contextMenu(c.f.grid->xFor(6) + 10, c.f.grid->yFor(8) + 5);
    EXPECT_EQ(c.f.session->selection().primary(), RangeRef(8, 6, 8, 6));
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
    const double x = c.f.grid->xFor(0) + 200 + 20, y = c.f.grid->yFor(0) + 100 + 20;  // inside the object
    const std::function<void()> ways[] = {
        [&] { c.key(GridKey::forwardDelete); },
        [&] { c.key(GridKey::backspace); },
        [&] { c.commands.perform(GridAction::clearContents); },  // Edit ▸ Delete
        [&] {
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
        c.f.meta([&](SheetMeta& m) { m.objects.push_back(SheetObject(id, "chart", "Sales", 200, 100, 160, 90, {})); });
        c.f.session->select(RangeRef(0, 0, 0, 0));
        c.f.session->selectedObjectID.set(id);
        ways[i]();
        EXPECT_TRUE(c.f.session->sheet().meta().objects.empty()) << "way " << i;
        EXPECT_FALSE(c.f.session->selectedObjectID.get()) << "way " << i;
        EXPECT_EQ(c.f.session->engine().value(0, 0, 0).asNumber(), 7) << "way " << i;
    }
    c.f.session->undo();
    EXPECT_EQ(c.f.session->sheet().meta().objects.size(), 1u);  // one undo step "Delete Object"
    c.f.session->selectedObjectID.set(std::nullopt);
    c.key(GridKey::forwardDelete);
    EXPECT_TRUE(c.f.session->engine().value(0, 0, 0).isBlank());
    EXPECT_EQ(c.f.session->sheet().meta().objects.size(), 1u);
}

TEST(GridMenus, PickedDropdownItemIsAValue) {
    Commands c;
    c.commands.pickDropdownItem(Value::text("=1+1"));
    EXPECT_TRUE(c.f.session->engine().value(0, 0, 0).isText());
    EXPECT_EQ(c.f.session->engine().value(0, 0, 0).description(), "=1+1");
    c.commands.pickDropdownItem(Value::num(1.5));
    EXPECT_EQ(c.f.session->engine().value(0, 0, 0), Value::num(1.5));
}

}  // namespace
