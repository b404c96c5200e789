// Edit rules: protection of cells, ranges, formatting and structure; structural bounds; sort and merge
// preconditions; the refusal messages; and the checks of paste, clear, move and style edits.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/Edit/EditRules.hpp"
#include "TestSupport/A1.hpp"
#include "TestSupport/Thrown.hpp"

using namespace DiduzCore;
using V = EditRuleViolation;

namespace {

using TestSupport::at;
using TestSupport::range;

// A bare workbook with one sheet and no engine, since the rules take the workbook itself.
// Protection and styles are set directly on the sheet, so no check stands in the way of the setup.
struct Book {
    WorkbookPtr wb = std::make_shared<Workbook>(std::vector<std::string>{"Sheet1"});
    Sheet& sheet() { return *wb->sheets[0]; }
    void protect() { sheet().meta().isProtected = true; }
    std::int32_t unlockedStyle() {
        CellStyle s;
        s.locked = false;
        return wb->styles.intern(s);
    }
    // Replaces the whole cell with an empty one that carries the unlocked style, so a value
    // already stored there is lost. Unlock first and fill in values afterwards.
    void unlock(std::string_view a1) {
        const CellRef c = at(a1);
        sheet().cells().set(c.row, c.col, Cell(Value(), nullptr, unlockedStyle()));
    }
};

// The violation a check throws (fails the test when it throws none).
V refusal(const std::function<void()>& check) {
    return TestSupport::thrown(check, V(0, "", V::ProtectedFormat{}));
}

}  // namespace

TEST(EditRules, MessagesOfEveryReason) {
    // Reasons hold positions counted from zero while the messages count from one: position 1048574
    // reads as 1048575, and -1 reads as 0. The last field tells whether the reason stems from
    // sheet protection or from a limit that holds on unprotected sheets too.
    const struct {
        V::Reason reason;
        const char* message;
        bool protection;
    } cases[] = {
        {V::LockedCell{at("B3")}, "The sheet \u201CSheet1\u201D is protected: the cell B3 is locked.", true},
        {V::LockedRange{range("A1:C5")},
         "The sheet \u201CSheet1\u201D is protected: the range A1:C5 contains locked cells.", true},
        {V::LockedRange{range("A:C")},
         "The sheet \u201CSheet1\u201D is protected: the range A:C contains locked cells.", true},
        {V::ProtectedFormat{}, "The sheet \u201CSheet1\u201D is protected: its formatting cannot be changed.",
         true},
        {V::ProtectedStructure{},
         "The sheet \u201CSheet1\u201D is protected: its structure cannot be changed.", true},
        {V::InsertPushesDataOffSheet{}, "Inserting would push data off the sheet.", false},
        {V::ExceedsSheet{true, 1048574, 5}, "5 rows at position 1048575 exceed the sheet.", false},
        {V::ExceedsSheet{false, -1, 0}, "0 columns at position 0 exceed the sheet.", false},
        {V::SortContainsMerges{range("A1:D10")}, "A1:D10 contains merged cells and cannot be sorted.", false},
        {V::MergeNeedsTwoCells{range("A1")}, "A merge needs at least two cells.", false},
        {V::MergeWholeRowsOrColumns{range("1:5")}, "Whole rows or columns cannot be merged.", false},
        {V::MergeIntersectsTable{"Sales"}, "Cells of the table Sales cannot be merged.", false},
        {V::SplitsStoredArray{range("B1:B3"), true, true},
         "Rows cannot be inserted inside the array B1:B3: its values are the ones the file stored, which "
         "cannot be "
         "computed again.",
         false},
        {V::SplitsStoredArray{range("B1:C3"), false, false},
         "Columns cannot be deleted from part of the array B1:C3: its values are the ones the file stored, "
         "which "
         "cannot be computed again.",
         false},
    };
    for (const auto& c : cases) {
        const V v(0, "Sheet1", c.reason);
        EXPECT_EQ(v.message(), c.message);
        // Code that catches the violation as a std::exception must get the same text as message
        // gives.
        EXPECT_STREQ(v.what(), c.message);
        EXPECT_EQ(v.isProtection(), c.protection) << c.message;
    }
    // Equality goes by content, down to the cell inside the reason. The set then shows that the
    // hash agrees with it: a and b fall together, so three violations leave two elements.
    const V a(0, "Sheet1", V::LockedCell{at("B3")});
    const V b(0, "Sheet1", V::LockedCell{at("B3")});
    const V other(0, "Sheet1", V::LockedCell{at("B4")});
    EXPECT_EQ(a, b);
    EXPECT_FALSE(a == other);
    std::unordered_set<V> set{a, b, other};
    EXPECT_EQ(set.size(), 2u);
}

TEST(EditRules, EditKindTexts) {
    EXPECT_EQ(toString(EditKind::structure), "structure");
    EXPECT_EQ(editKindFromString("content"), EditKind::content);
    EXPECT_EQ(editKindFromString("format"), EditKind::format);
    // The texts are matched with their case, and an unknown one gives no value instead of
    // throwing.
    EXPECT_EQ(editKindFromString("Content"), std::nullopt);
    EXPECT_EQ(EditLabel::moveSheet, "Move Sheet");
}

TEST(EditRules, UnprotectedSheetAllowsEveryProtectionCheck) {
    Book b;
    EXPECT_NO_THROW(EditRules::checkProtection(*b.wb, 0, range("A1:Z100"), EditKind::content));
    EXPECT_NO_THROW(EditRules::checkProtection(*b.wb, 0, std::nullopt, EditKind::structure));
    EXPECT_NO_THROW(EditRules::checkProtection(*b.wb, 0, range("A:A"), EditKind::format));
    EXPECT_TRUE(EditRules::canEditContent(*b.wb, 0, at("A1")));
    EXPECT_NO_THROW(EditRules::checkSort(*b.wb, 0, range("A1:B5")));
    EXPECT_NO_THROW(EditRules::checkStructural(*b.wb, 0, true, true, 3, 2));
    // The workbook has one sheet, so index 1 does not exist. That is reported as out of range and
    // not as a rule violation.
    EXPECT_THROW(EditRules::checkProtection(*b.wb, 1, range("A1"), EditKind::content), std::out_of_range);
}

TEST(EditRules, LockedCellsOfAProtectedSheet) {
    Book b;
    b.protect();
    // C7 has neither a stored cell nor a row or column style, and a cell without any style counts
    // as locked.
    V v = refusal([&] { EditRules::checkProtection(*b.wb, 0, range("C7"), EditKind::content); });
    EXPECT_EQ(v.reason(), V::Reason(V::LockedCell{at("C7")}));
    EXPECT_EQ(v.sheetName(), "Sheet1");
    EXPECT_FALSE(EditRules::canEditContent(*b.wb, 0, at("C7")));

    b.unlock("C7");
    EXPECT_TRUE(EditRules::canEditContent(*b.wb, 0, at("C7")));
    EXPECT_NO_THROW(EditRules::checkProtection(*b.wb, 0, range("C7"), EditKind::content));

    // Row and column styles count when the cell has no style of its own.
    const std::int32_t open = b.unlockedStyle();
    // Column index 4 is E, so its unlocked style opens E1:E20 although no cell is stored there.
    b.sheet().meta().colStyles[4] = open;
    EXPECT_NO_THROW(EditRules::checkProtection(*b.wb, 0, range("E1:E20"), EditKind::content));
    // Row index 9 is row 10. Its style 0 is locked and takes precedence over the column's unlocked
    // one, which makes E10 the first refused cell of the range.
    b.sheet().meta().rowStyles[9] = 0;
    v = refusal([&] { EditRules::checkProtection(*b.wb, 0, range("E1:E20"), EditKind::content); });
    EXPECT_EQ(v.reason(), V::Reason(V::LockedCell{at("E10")}));

    // The sequence form visits in the given order.
    const std::vector<CellRef> cells{at("C7"), at("A2"), at("A1")};
    v = refusal([&] { EditRules::checkProtection(*b.wb, 0, cells); });
    EXPECT_EQ(v.reason(), V::Reason(V::LockedCell{at("A2")}));

    // Formatting and structure are refused even for unlocked cells; a content edit without a range too.
    v = refusal([&] { EditRules::checkProtection(*b.wb, 0, range("C7"), EditKind::format); });
    EXPECT_EQ(v.reason(), V::Reason(V::ProtectedFormat{}));
    // Without a range there are no cells to test for their lock, so the edit is treated as one of
    // the structure.
    v = refusal([&] { EditRules::checkProtection(*b.wb, 0, std::nullopt, EditKind::content); });
    EXPECT_EQ(v.reason(), V::Reason(V::ProtectedStructure{}));
}

TEST(EditRules, LargeRangesUseTheCoarseTest) {
    Book b;
    b.protect();
    // 400 rows by 300 columns: 120,000 cells, every one unlocked through its column style, still refused.
    const std::int32_t open = b.unlockedStyle();
    for (std::int64_t c = 0; c < 300; ++c) b.sheet().meta().colStyles[c] = open;
    // 400 x 300 is 120,000 cells, above the 100,000 that are scanned singly. The refusal therefore
    // names the whole range and not a cell, and the unlocked styles are of no help.
    const RangeRef big(0, 0, 399, 299);
    V v = refusal([&] { EditRules::checkProtection(*b.wb, 0, big, EditKind::content); });
    EXPECT_EQ(v.reason(), V::Reason(V::LockedRange{big}));
    // A whole column has 1,048,576 cells and falls under the coarse test as well, even though
    // column B has an unlocked style.
    v = refusal([&] { EditRules::checkProtection(*b.wb, 0, range("B:B"), EditKind::content); });
    EXPECT_EQ(v.reason(), V::Reason(V::LockedRange{range("B:B")}));

    // Exactly 100,000 cells are scanned one by one: the first locked cell in row-major order is named.
    b.sheet().meta().rowStyles[250] = 0;
    // 400 rows by 250 columns is exactly 100,000 cells, which still counts as small. Row index 250
    // has the locked style 0, so the scan passes 250 open rows and stops at that row's first cell.
    v = refusal([&] { EditRules::checkProtection(*b.wb, 0, RangeRef(0, 0, 399, 249), EditKind::content); });
    EXPECT_EQ(v.reason(), V::Reason(V::LockedCell{CellRef(250, 0)}));
    // Columns 50 to 299 are again 250 columns. The named cell is the first one inside the range,
    // at column 50, not the first of the row.
    v = refusal([&] { EditRules::checkProtection(*b.wb, 0, RangeRef(0, 50, 399, 299), EditKind::content); });
    EXPECT_EQ(v.reason(), V::Reason(V::LockedCell{CellRef(250, 50)}));
}

TEST(EditRules, StructuralBounds) {
    Book b;
    // Runs the check with the given arguments and returns just the reason, so each bound below
    // fits on a line. The parameter at hides the helper of the same name inside the lambda.
    auto reasonOf = [&](bool rows, bool insert, std::int64_t at, std::int64_t count) {
        return refusal([&] { EditRules::checkStructural(*b.wb, 0, rows, insert, at, count); }).reason();
    };
    // Rows run from 0 to 1048575, so one row at the last position just fits and two do not.
    // Columns end at 16383: five from 16380 would reach 16384. A count of zero and a negative
    // position are refused with the same reason.
    EXPECT_NO_THROW(EditRules::checkStructural(*b.wb, 0, true, true, 1048575, 1));
    EXPECT_EQ(reasonOf(true, true, 1048575, 2), V::Reason(V::ExceedsSheet{true, 1048575, 2}));
    EXPECT_EQ(reasonOf(false, false, 16380, 5), V::Reason(V::ExceedsSheet{false, 16380, 5}));
    EXPECT_EQ(reasonOf(true, true, 4, 0), V::Reason(V::ExceedsSheet{true, 4, 0}));
    EXPECT_EQ(reasonOf(true, false, -1, 1), V::Reason(V::ExceedsSheet{true, -1, 1}));

    // Content in the last row: inserting at or above it pushes data off; below it (and style-only cells) not.
    b.sheet().cells().set(1048575, 2, Cell(Value::num(1)));
    // A cell in the last column with a style but no value. It does not count as data, which is why
    // inserting ten columns at 0 is allowed further down.
    b.sheet().cells().set(10, 16383, Cell(Value(), nullptr, 3));
    EXPECT_EQ(reasonOf(true, true, 500, 1), V::Reason(V::InsertPushesDataOffSheet{}));
    EXPECT_EQ(reasonOf(true, true, 1048575, 1), V::Reason(V::InsertPushesDataOffSheet{}));
    EXPECT_NO_THROW(EditRules::checkStructural(*b.wb, 0, false, true, 0, 10));
    // Deleting moves cells towards the start of the sheet, so the content in the last row does not
    // matter here.
    EXPECT_NO_THROW(EditRules::checkStructural(*b.wb, 0, true, false, 500, 1));

    b.protect();
    // The same kind of deletion passed a moment ago, so the refusal comes from the protection
    // alone.
    EXPECT_EQ(reasonOf(true, false, 0, 1), V::Reason(V::ProtectedStructure{}));
}

TEST(EditRules, SortAndMergePreconditions) {
    Book b;
    b.sheet().meta().merges.push_back(range("B5:C5"));
    V v = refusal([&] { EditRules::checkSort(*b.wb, 0, range("A1:D10")); });
    EXPECT_EQ(v.reason(), V::Reason(V::SortContainsMerges{range("A1:D10")}));
    EXPECT_TRUE(v.message().starts_with("A1:D10"));
    // E1:F10 shares no cell with the merge B5:C5, so a merge elsewhere on the sheet does not block
    // the sort.
    EXPECT_NO_THROW(EditRules::checkSort(*b.wb, 0, range("E1:F10")));

    EXPECT_EQ(refusal([&] { EditRules::checkMerge(*b.wb, 0, range("A1")); }).reason(),
              V::Reason(V::MergeNeedsTwoCells{range("A1")}));
    EXPECT_EQ(refusal([&] { EditRules::checkMerge(*b.wb, 0, range("A:A")); }).reason(),
              V::Reason(V::MergeWholeRowsOrColumns{range("A:A")}));
    TableDef t;
    t.name = "Sales";
    t.range = range("D4:F8");
    b.sheet().meta().tables.push_back(t);
    // A1:D4 meets the table D4:F8 in the single cell D4, and that is enough for a refusal. A1:C3
    // stays clear of it and passes.
    EXPECT_EQ(refusal([&] { EditRules::checkMerge(*b.wb, 0, range("A1:D4")); }).reason(),
              V::Reason(V::MergeIntersectsTable{"Sales"}));
    EXPECT_NO_THROW(EditRules::checkMerge(*b.wb, 0, range("A1:C3")));

    b.protect();
    EXPECT_EQ(refusal([&] { EditRules::checkSort(*b.wb, 0, range("E1:F10")); }).reason(),
              V::Reason(V::ProtectedStructure{}));
    // Protection is checked before the shape of the range: a single cell would otherwise be
    // refused for needing at least two cells.
    EXPECT_EQ(refusal([&] { EditRules::checkMerge(*b.wb, 0, range("A1")); }).reason(),
              V::Reason(V::ProtectedStructure{}));
}

TEST(EditRules, PasteClearMoveAndStyleChecks) {
    Book b;
    using Mode = CalcEngine::PasteMode;
    EXPECT_NO_THROW(EditRules::checkPaste(*b.wb, 0, range("A1:B2"), Mode::all));
    EXPECT_NO_THROW(EditRules::checkClear(*b.wb, 0, range("A1:B2"), ClearMode::all));
    EXPECT_NO_THROW(EditRules::checkMove(*b.wb, 0, range("A1:B2"), at("D4")));

    b.protect();
    b.unlock("A1");
    b.unlock("A2");
    // Expected violations are compared whole, with sheet and sheet name as well as the reason. B1
    // is the first locked cell in row-major order in the ranges below that reach into column B, as
    // only A1 and A2 are unlocked.
    const V lockedB1(0, "Sheet1", V::LockedCell{at("B1")});
    const V format(0, "Sheet1", V::ProtectedFormat{});
    EXPECT_NO_THROW(EditRules::checkPaste(*b.wb, 0, range("A1:A2"), Mode::values));
    EXPECT_NO_THROW(EditRules::checkPaste(*b.wb, 0, range("A1:A2"), Mode::formulas));
    // Pasting formats alone is a formatting edit and is refused even on unlocked cells. Pasting
    // everything goes by the cells' locks instead, so it passes on A1:A2 and stops at B1 for
    // A1:B2. Clearing follows the same pattern below.
    EXPECT_EQ(refusal([&] { EditRules::checkPaste(*b.wb, 0, range("A1:A2"), Mode::formats); }), format);
    EXPECT_NO_THROW(EditRules::checkPaste(*b.wb, 0, range("A1:A2"), Mode::all));
    EXPECT_EQ(refusal([&] { EditRules::checkPaste(*b.wb, 0, range("A1:B2"), Mode::all); }), lockedB1);
    EXPECT_EQ(refusal([&] { EditRules::checkPasteText(*b.wb, 0, range("A1:B1")); }), lockedB1);

    EXPECT_NO_THROW(EditRules::checkClear(*b.wb, 0, range("A1:A2"), ClearMode::contents));
    EXPECT_EQ(refusal([&] { EditRules::checkClear(*b.wb, 0, range("A1:A2"), ClearMode::formats); }), format);
    EXPECT_EQ(refusal([&] { EditRules::checkClear(*b.wb, 0, range("A1:B1"), ClearMode::all); }), lockedB1);

    // A move is checked at both ends. A1 to A2 has two unlocked ends, A1:A2 to B1 fails on its
    // target, and B1 to A1 fails on its source.
    EXPECT_NO_THROW(EditRules::checkMove(*b.wb, 0, range("A1"), at("A2")));
    EXPECT_EQ(refusal([&] { EditRules::checkMove(*b.wb, 0, range("A1:A2"), at("B1")); }), lockedB1);
    EXPECT_EQ(refusal([&] { EditRules::checkMove(*b.wb, 0, range("B1"), at("A1")); }), lockedB1);
    // A move onto itself changes nothing and passes although B1 is locked.
    EXPECT_NO_THROW(EditRules::checkMove(*b.wb, 0, range("B1"), at("B1")));
    // Two rows starting at the last row would run past the sheet. The protection check raises no
    // violation for such a target, even though the source is locked.
    EXPECT_NO_THROW(EditRules::checkMove(*b.wb, 0, range("B1:B2"), CellRef(1048575, 0)));

    // A1 is unlocked, yet its style may not be changed: unlocking opens a cell's content, not its
    // formatting.
    EXPECT_EQ(refusal([&] { EditRules::checkStyleEdit(*b.wb, 0, range("A1")); }), format);
}

// The engine's own clear, style and move operations refuse edits of a protected sheet before changing
// anything, while typing into an unlocked cell may still apply the number format the text implies.
TEST(EditRules, EngineEditsOfAProtectedSheet) {
    Book b;
    b.unlock("A1");
    b.sheet().cells().set(1, 1, Cell(Value::num(7)));  // B2, locked
    b.protect();
    CalcEngine engine(b.wb, FunctionRegistry::standard(), true);
    // Taken after the engine is built and compared after the three refusals, so a step left behind
    // by a refused edit would show.
    const auto before = engine.undoStack().size();

    // B2 is locked, so clear and move fail on its content. A1 is unlocked, so setStyle fails on
    // the formatting rule instead.
    EXPECT_THROW(engine.clear(0, range("B2"), ClearMode::all), V);
    EXPECT_THROW(engine.setStyle(0, range("A1"), [](CellStyle& s) { s.bold = true; }), V);
    EXPECT_THROW(engine.move(0, range("B2"), at("D4")), V);
    EXPECT_EQ(b.sheet().value(1, 1), Value::num(7));
    EXPECT_FALSE(b.wb->styles[b.sheet().styleID(0, 0)].bold);
    EXPECT_EQ(engine.undoStack().size(), before);

    const InputParser parser(InputLocale::enUS(), false);
    // The text is stored as the number 0.12, and the cell's format changes from General along with
    // it. This goes through on the same cell where setStyle was refused above, because the format
    // comes with the typed content.
    engine.setInput(0, 0, 0, "12%", parser);
    EXPECT_EQ(b.sheet().value(0, 0), Value::num(0.12));
    EXPECT_NE(b.wb->styles[b.sheet().styleID(0, 0)].numberFormat, "General");
}
