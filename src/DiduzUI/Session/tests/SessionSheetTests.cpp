/*
 * Checks sheet management and placed objects through the session: naming and removing sheets, what
 * happens to an open edit on a sheet switch, and which object is selected after adding or
 * deleting. Each change goes through the session, and the workbook or sheet metadata is then read
 * to see what was really stored.
 */
#include <gtest/gtest.h>

#include "DiduzCore/Model/Sheet.hpp"
#include "SessionTestSupport.hpp"

using namespace DiduzUI;
using namespace DiduzCore;
using DiduzUITest::SessionFixture;

namespace {

// The number becomes the first byte of the id, so chart(2) built twice names the same object and
// different numbers never clash.
SheetObject chart(std::uint8_t n) {
    std::array<std::uint8_t, 16> bytes{};
    bytes[0] = n;
    return SheetObject(Platform::Uuid(bytes), "chart", "Chart", 10, 10, 200, 100, {});
}

TEST(SessionSheets, AddRenameRemove) {
    SessionFixture f({"Sheet1", "Sheet3"});
    f.session->addSheet();
    // The new sheet goes right after the active one, at index 1, and becomes active. "Sheet3" is
    // taken, so it is named "Sheet4".
    EXPECT_EQ(f.session->workbook().sheets[1]->name(), "Sheet4");
    EXPECT_EQ(f.session->sheetIndex(), 1);
    // Names clash regardless of case, so "sheet1" is refused beside "Sheet1". An empty name, a
    // slash and 32 characters are refused too.
    EXPECT_FALSE(f.session->renameSheet(1, "sheet1"));
    EXPECT_FALSE(f.session->renameSheet(1, ""));
    EXPECT_FALSE(f.session->renameSheet(1, "a/b"));
    EXPECT_FALSE(f.session->renameSheet(1, std::string(32, 'x')));
    EXPECT_TRUE(f.session->renameSheet(1, "Totals"));
    EXPECT_EQ(f.session->workbook().sheets[1]->name(), "Totals");
    f.session->removeSheet(1);
    EXPECT_EQ(f.session->workbook().sheets.size(), 2u);
    SessionFixture one({"sheet2"});
    one.session->addSheet();
    EXPECT_EQ(one.session->workbook().sheets[1]->name(), "Sheet3");
    one.session->removeSheet(0);
    one.session->removeSheet(0);
    EXPECT_EQ(one.session->workbook().sheets.size(), 1u);  // the last sheet stays
}

TEST(SessionSheets, ActivationCommitsOnlyPlainEdits) {
    SessionFixture f({"One", "Two"});
    f.session->beginEdit(std::string("=A1+"), false);
    // "=A1+" is an unfinished formula, so the editor stays open across the switch to let another
    // sheet be pointed at.
    f.session->activateSheet(1);
    EXPECT_TRUE(f.session->isEditing.get());
    f.session->cancelEdit();
    f.session->activateSheet(0);
    f.session->beginEdit(std::string("12"), true);
    f.session->activateSheet(1);
    EXPECT_FALSE(f.session->isEditing.get());
    // The plain "12" is stored on sheet 0, where it was typed, not on the sheet being opened.
    EXPECT_EQ(f.input("A1", 0), "12");
}

TEST(SessionSheets, ObjectsAndPlacement) {
    SessionFixture f;
    f.session->addObject(chart(1));
    EXPECT_EQ(f.session->selectedObjectID.get(), chart(1).id);
    f.session->addObject(chart(2));
    // Chart 2 is selected, so removing chart 1 leaves the selection alone.
    f.session->removeObject(chart(1).id);
    EXPECT_EQ(f.session->selectedObjectID.get(), chart(2).id);
    f.session->removeObject(chart(2).id);
    EXPECT_FALSE(f.session->selectedObjectID.get());
    EXPECT_TRUE(f.session->sheet().meta().objects.empty());
    // Brings chart 2 back, which the update below needs to find by its id.
    EXPECT_EQ(f.session->undo(), std::vector<std::string>{"Delete Object"});
    SheetObject moved = chart(2);
    moved.x = 99;
    f.session->updateObject(moved, "Move Object");
    EXPECT_EQ(f.session->sheet().meta().objects.at(0).x, 99);
    f.session->select(f.range("B2:C5"));
    EXPECT_EQ(f.session->suggestedObjectOrigin(), std::make_pair(320.0, 20.0));
    f.session->setHidden(false, true);  // hides B:C
    f.session->select(f.range("B2:C5"));
    // The two hidden columns no longer take up width, so x drops by 160, 80 for each, while y
    // stays at 20.
    EXPECT_EQ(f.session->suggestedObjectOrigin(), std::make_pair(160.0, 20.0));
    f.session->sheet().meta().isProtected = true;
    // Protection blocks the addition, so only the moved chart remains.
    f.session->addObject(chart(3));
    EXPECT_EQ(f.session->sheet().meta().objects.size(), 1u);
}

}  // namespace
