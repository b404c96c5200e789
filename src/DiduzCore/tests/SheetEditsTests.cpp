// Adding, removing, renaming, moving and duplicating sheets, and defining and deleting names.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Model/NameMatch.hpp"
#include "EditTestSupport.hpp"

namespace DiduzCore {
namespace {

using TestSupport::at;
using TestSupport::range;

// Fixture for the sheet and name edits. The workbook starts with Sheet1 and Sheet2, so index 2 is
// the first one out of range until a test adds a sheet.
class SheetEditsTests : public EditTest::EngineFixture {
  protected:
    // Sheet names in tab order, so one comparison checks both which sheets exist and where they
    // stand.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const SheetPtr& s : wb->sheets) out.push_back(s->name());
        return out;
    }
    // Undo steps recorded so far. Comparing the count before and after a call shows whether a
    // refused or empty edit left a step behind.
    std::size_t steps() const { return engine.undoStack().size(); }
};

TEST_F(SheetEditsTests, AddingUsesAValidFreeNameOrSilentlyTheDefault) {
    EXPECT_EQ(engine.addSheet("Budget"), 2);
    EXPECT_EQ(engine.undoLabel(), "Add Sheet");
    EXPECT_EQ(wb->activeSheet, 2);
    struct Case {
        std::optional<std::string> name;
        std::string expected;
    };
    // The sheets pile up from case to case, so the expected numbers depend on the order here.
    // "sheet1" clashes with Sheet1 because names are compared without case; the next three are
    // invalid, and the last gives no name at all. Sheet3 is free, yet the first default is Sheet4,
    // since Budget already counts as the third sheet.
    const std::vector<Case> cases = {{"sheet1", "Sheet4"},
                                     {"a/b", "Sheet5"},
                                     {"'quoted", "Sheet6"},
                                     {"", "Sheet7"},
                                     {std::nullopt, "Sheet8"}};
    for (const Case& c : cases) {
        const std::int64_t i = engine.addSheet(c.name);
        EXPECT_EQ(wb->sheets[static_cast<std::size_t>(i)]->name(), c.expected) << c.name.value_or("(none)");
    }
}

TEST_F(SheetEditsTests, AddingAtIndexZeroInsertsInFrontAndUndoForgetsTheIdForGood) {
    // Read before the sheet is added, because adding uses this id up.
    const std::int64_t nextID = wb->nextSheetID();
    EXPECT_EQ(engine.addSheet(std::nullopt, 0), 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"Sheet3", "Sheet1", "Sheet2"}));
    EXPECT_EQ(wb->sheets[0]->id(), nextID);
    EXPECT_EQ(wb->activeSheet, 0);
    engine.undo();
    EXPECT_EQ(names(), (std::vector<std::string>{"Sheet1", "Sheet2"}));
    engine.redo();
    EXPECT_EQ(wb->sheets[0]->id(), nextID);  // redo brings back the same sheet object
    engine.undo();
    // Undo took the sheet away but did not give nextID back. Sheet-scoped names are keyed by sheet
    // id, so a recycled id could tie such a name to an unrelated sheet.
    engine.addSheet();
    EXPECT_EQ(wb->sheets.back()->id(), nextID + 1);  // ids are never reused
}

TEST_F(SheetEditsTests, RemovingRefusesTheOnlySheetAndBadIndexes) {
    // The fixture has two sheets, so refusing to delete the last one needs a workbook of its own.
    auto single = std::make_shared<Workbook>(std::vector<std::string>{"Only"});
    CalcEngine one(single, FunctionRegistry::standard(), false);
    one.removeSheet(0);
    EXPECT_EQ(single->sheets.size(), 1u);
    EXPECT_FALSE(one.canUndo());
    // 2 is one past the last index. Both bad indexes are ignored without an exception and without
    // an undo step.
    engine.removeSheet(2);
    engine.removeSheet(-1);
    EXPECT_EQ(wb->sheets.size(), 2u);
    EXPECT_FALSE(engine.canUndo());
}

TEST_F(SheetEditsTests, RemovingTurnsReferencesIntoRefErrorsAndDropsScopedNames) {
    ASSERT_TRUE(engine.renameSheet(1, "Old"));
    const std::int64_t oldID = wb->sheets[1]->id();
    formula(0, "A1", "=Old!A1*2");
    // The lower-case "old" must be recognised as the same sheet. A9 has no sheet prefix, so it
    // belongs to Sheet1 and has to survive.
    formula(0, "A2", "=SUM(old!A1:B3)+A9");
    // The three names meet three fates: Wide points at the deleted sheet and is rewritten, Scoped
    // belongs to that sheet and goes with it, Keep touches neither and stays as it is.
    wb->setDefinedName(DefinedName("Wide", "Old!A1"));
    wb->setDefinedName(DefinedName("Scoped", "A1", oldID));
    wb->setDefinedName(DefinedName("Keep", "Sheet1!B1"));
    // Rule formulas live in the sheet's meta, not in its cells, so the rewrite has to reach them
    // separately.
    wb->sheets[0]->meta().conditionalFormats.push_back(
        ConditionalFormat({range("A1")}, ConditionalRuleKind::formula("Old!B2>0"), DiffStyle(), 1));

    engine.removeSheet(1);
    EXPECT_EQ(engine.undoLabel(), "Delete Sheet");
    EXPECT_EQ(names(), (std::vector<std::string>{"Sheet1"}));
    EXPECT_EQ(text(0, "A1"), "=#REF!*2");
    // The whole range A1:B3 collapses into a single #REF!, not one for each corner.
    EXPECT_EQ(text(0, "A2"), "=SUM(#REF!)+A9");
    EXPECT_EQ(wb->names.at("WIDE").formula, "#REF!");
    EXPECT_EQ(wb->names.at("KEEP").formula, "Sheet1!B1");
    EXPECT_EQ(wb->names.count(DefinedName::key("Scoped", oldID)), 0u);
    EXPECT_EQ(wb->sheets[0]->meta().conditionalFormats[0].kind, ConditionalRuleKind::formula("#REF!>0"));

    // One undo brings back the sheet, the formula texts and both affected names, since the
    // deletion is a single step.
    engine.undo();
    EXPECT_EQ(names(), (std::vector<std::string>{"Sheet1", "Old"}));
    EXPECT_EQ(text(0, "A1"), "=Old!A1*2");
    EXPECT_EQ(wb->names.at("WIDE").formula, "Old!A1");
    EXPECT_EQ(wb->names.count(DefinedName::key("Scoped", oldID)), 1u);
}

TEST_F(SheetEditsTests, RemovingASheetKeepsTheActiveIndexWithinTheSheetsLeft) {
    engine.addSheet("C");
    ASSERT_TRUE(engine.renameSheet(0, "A"));
    ASSERT_TRUE(engine.renameSheet(1, "B"));
    struct Case {
        std::int64_t active;
        std::int64_t removed;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {1, 0, "C"},               // an earlier sheet goes: the index is not shifted, C moves up into it
        {2, 0, "C"},               // ... unless it is past the new last index
        {1, 1, "C"}, {0, 0, "B"},  // the active sheet goes: the one after it takes its place
        {2, 2, "B"},               // the last one goes: the new last one
        {0, 2, "A"}, {0, 1, "A"},  // a later sheet goes: nothing moves
    };
    for (const Case& c : cases) {
        // Set directly on the workbook, so the undo below takes back the removal and nothing else.
        wb->activeSheet = c.active;
        engine.removeSheet(c.removed);
        // Compared by name, because an index alone would not tell which sheet moved into that
        // place.
        EXPECT_EQ(wb->sheets[static_cast<std::size_t>(wb->activeSheet)]->name(), c.expected)
            << "active " << c.active << ", removed " << c.removed;
        engine.undo();
        // An assertion, since the next case starts from this order and would mean nothing without
        // it.
        ASSERT_EQ(names(), (std::vector<std::string>{"A", "B", "C"}));
    }
}

TEST_F(SheetEditsTests, RenamingChecksTheNameAndRespellsReferences) {
    // Two spellings of the same sheet name, to show that a rename unifies them and that undo
    // brings back the mixture.
    formula(1, "A1", "=sheet1!B2+Sheet1!B3");
    const auto before = steps();
    struct Refusal {
        std::int64_t index;
        std::string name;
    };
    // In order: a clash with the other sheet in different case, 32 characters where 31 are
    // allowed, an empty name, a leading apostrophe, a forbidden colon, and two indexes outside the
    // workbook.
    const std::vector<Refusal> refusals = {
        {0, "SHEET2"}, {0, std::string(32, 'x')}, {0, ""}, {0, "'Quote"}, {0, "a:b"}, {2, "Fine"},
        {-1, "Fine"}};
    for (const Refusal& r : refusals) EXPECT_FALSE(engine.renameSheet(r.index, r.name)) << r.name;
    EXPECT_EQ(steps(), before);

    // The result is true although no step is added, so callers cannot take it as a sign that
    // something changed.
    EXPECT_TRUE(engine.renameSheet(0, "Sheet1"));  // the same name: nothing recorded
    EXPECT_EQ(steps(), before);

    // The clash check must leave out the sheet being renamed, or SHEET1 would be refused because
    // of its own old name.
    EXPECT_TRUE(engine.renameSheet(0, "SHEET1"));  // a case-only change is a rename
    EXPECT_EQ(engine.undoLabel(), "Rename Sheet");
    EXPECT_EQ(text(1, "A1"), "=SHEET1!B2+SHEET1!B3");

    // Exactly at the length limit, the counterpart of the 32 characters refused above.
    EXPECT_TRUE(engine.renameSheet(0, std::string(31, 'y')));
    EXPECT_EQ(wb->sheets[0]->name(), std::string(31, 'y'));
    // Two undos for the two recorded renames. The formula returns with its mixed spelling, which
    // renaming back to Sheet1 would not give.
    engine.undo();
    engine.undo();
    EXPECT_EQ(wb->sheets[0]->name(), "Sheet1");
    EXPECT_EQ(text(1, "A1"), "=sheet1!B2+Sheet1!B3");
}

TEST_F(SheetEditsTests, MovingChangesTheOrderButNoFormula) {
    engine.addSheet("Third");
    formula(0, "A1", "=Sheet2!A1+Third!A1");
    const auto before = steps();
    // Moving a sheet onto itself, to an index past the end, or from a negative index is ignored
    // and leaves no step.
    engine.moveSheet(0, 0);
    engine.moveSheet(0, 3);
    engine.moveSheet(-1, 1);
    EXPECT_EQ(steps(), before);

    // The target is the index the sheet has after the move: from 0 to 2 puts Sheet1 last. The
    // moved sheet is the active one afterwards.
    engine.moveSheet(0, 2);
    EXPECT_EQ(engine.undoLabel(), "Move Sheet");
    EXPECT_EQ(names(), (std::vector<std::string>{"Sheet2", "Third", "Sheet1"}));
    EXPECT_EQ(wb->activeSheet, 2);
    EXPECT_EQ(text(2, "A1"), "=Sheet2!A1+Third!A1");
    engine.undo();
    EXPECT_EQ(names(), (std::vector<std::string>{"Sheet1", "Sheet2", "Third"}));
}

TEST_F(SheetEditsTests, DuplicatingNamesTheCopyAndCountsUp) {
    ASSERT_TRUE(engine.renameSheet(0, "Budget"));
    EXPECT_EQ(engine.duplicateSheet(0), 1);
    EXPECT_EQ(engine.undoLabel(), "Duplicate Sheet");
    EXPECT_EQ(wb->activeSheet, 1);
    // The copy goes right behind its source, so it pushes the first copy to index 2. "Budget 2" is
    // taken, hence "Budget 3" at index 1.
    engine.duplicateSheet(0);
    EXPECT_EQ(names(), (std::vector<std::string>{"Budget", "Budget 3", "Budget 2", "Sheet2"}));

    const std::string thirty(30, 'n');
    ASSERT_TRUE(engine.renameSheet(3, thirty));
    // 30 characters plus " 2" make 32, one over the limit. The name is cut to 27 characters, and
    // the first shortened candidate carries 3, not 2.
    engine.duplicateSheet(3);
    EXPECT_EQ(wb->sheets[4]->name(), std::string(27, 'n') + " 3");

    // A bad index throws here, unlike removing or moving, which ignore it.
    EXPECT_THROW(engine.duplicateSheet(99), std::out_of_range);
}

TEST_F(SheetEditsTests, DuplicatingALongNameEndsOnceTheNumberNeedsFourDigits) {
    // Every candidate with a three-digit number is taken: the next one must still fit in 31 characters.
    const std::string source(30, 's');
    auto many = std::make_shared<Workbook>(std::vector<std::string>{source});
    // 27 characters, a space and three digits fill the 31 exactly. 1000 needs one more digit, so
    // the stem has to shrink to 26: 26 + 1 + 4 = 31.
    for (int n = 3; n <= 999; ++n) many->addSheet(std::string(27, 's') + " " + std::to_string(n));
    CalcEngine big(many, FunctionRegistry::standard(), false);
    const std::int64_t copy = big.duplicateSheet(0);
    const std::string& name = many->sheets[static_cast<std::size_t>(copy)]->name();
    EXPECT_EQ(name, std::string(26, 's') + " 1000");
    EXPECT_TRUE(Workbook::isValidSheetName(name));
}

TEST_F(SheetEditsTests, DuplicatingCopiesCellsLayoutAndTablesButNotSpillsOrScopedNames) {
    Sheet& src = *wb->sheets[0];
    src.meta().tables.push_back(
        TableDef(7, "Sales", range("A1:B3"), {TableColumn("Item"), TableColumn("Qty")}));
    src.meta().tables.push_back(TableDef(2, "Costs", range("D1:D3"), {TableColumn("Cost")}));
    src.meta().merges = {range("F1:G1")};
    src.meta().frozenRows = 1;
    src.meta().tabColor = RGBA(0xFF0000FF);
    // The highest table id in the workbook sits on the other sheet. The copies must therefore get
    // 10 and 11; counting on from the source's own 7 would soon collide with 9.
    wb->sheets[1]->meta().tables.push_back(TableDef(9, "Other", range("A1:A2"), {TableColumn("X")}));
    wb->setDefinedName(DefinedName("Local", "A1", src.id()));
    src.meta().objects.push_back(SheetObject(Platform::Uuid::random(), "chart", "Chart 1", 10, 20, 300, 200,
                                             SheetObject::bytes(R"({"kind":"line"})")));
    engine.set(0, "A2", CellInput::value(Value::num(5)));
    formula(0, "H1", "={1;2;3}");
    formula(0, "B2", "=A2*2+Sheet1!A2");
    // Calculated before the copy so that H1 has already spilled into H2:H3 and there are results
    // to leave behind.
    engine.recalculate();

    const std::int64_t i = engine.duplicateSheet(0);
    const Sheet& copy = *wb->sheets[static_cast<std::size_t>(i)];
    EXPECT_EQ(copy.name(), "Sheet1 2");
    EXPECT_NE(copy.id(), src.id());
    ASSERT_EQ(copy.meta().tables.size(), 2u);
    EXPECT_EQ(copy.meta().tables[0].name, "Sales_2");
    EXPECT_EQ(copy.meta().tables[0].id, 10);
    EXPECT_EQ(copy.meta().tables[1].name, "Costs_2");
    EXPECT_EQ(copy.meta().tables[1].id, 11);
    EXPECT_EQ(copy.meta().tables[0].range, range("A1:B3"));
    EXPECT_EQ(copy.meta().merges, src.meta().merges);
    EXPECT_EQ(copy.meta().frozenRows, 1);
    EXPECT_EQ(copy.meta().tabColor, src.meta().tabColor);
    EXPECT_EQ(wb->names.size(), 1u);  // the scoped name is not copied
    // Objects are copied whole, each under an id of its own.
    ASSERT_EQ(copy.meta().objects.size(), 1u);
    // With the id evened out, one comparison covers the remaining fields, payload included.
    SheetObject same = copy.meta().objects[0];
    EXPECT_NE(same.id, src.meta().objects[0].id);
    same.id = src.meta().objects[0].id;
    EXPECT_EQ(same, src.meta().objects[0]);

    // Formulas copied as written, with records of their own.
    EXPECT_EQ(text(i, "B2"), "=A2*2+Sheet1!A2");
    // Compares the records themselves, not their texts. A record holds the formula's result, so a
    // shared one would give both sheets the same value.
    EXPECT_NE(copy.cell(1, 1)->formula, src.cell(1, 1)->formula);
    EXPECT_TRUE(copy.cell(0, 7)->formula);
    EXPECT_FALSE(copy.cell(1, 7).has_value());  // the spilled result is not copied
    engine.recalculate();
    EXPECT_EQ(engine.value(i, 1, 7), Value::num(2));  // it spills again
    // The bare A2 reads the copy's own cell, while Sheet1!A2 still points at the source: 5*2 + 5 =
    // 15.
    EXPECT_EQ(engine.value(i, 1, 1), Value::num(15));

    engine.undo();
    EXPECT_EQ(wb->sheets.size(), 2u);
}

TEST_F(SheetEditsTests, DefinedNamesAreKeyedByNameAndScope) {
    engine.setDefinedName(DefinedName("Total", "Sheet1!A1"));
    EXPECT_EQ(engine.undoLabel(), "Define Name");
    // The key ignores case, so this replaces the entry and takes over the new spelling instead of
    // adding a second name.
    engine.setDefinedName(DefinedName("TOTAL", "Sheet1!A2"));
    ASSERT_EQ(wb->names.size(), 1u);
    EXPECT_EQ(wb->names.at("TOTAL").name, "TOTAL");
    EXPECT_EQ(wb->names.at("TOTAL").formula, "Sheet1!A2");
    // The third argument is a sheet id. It becomes part of the key, so a scoped Total can stand
    // beside the workbook-wide one.
    engine.setDefinedName(DefinedName("Total", "A3", 3));
    EXPECT_EQ(wb->names.size(), 2u);
    EXPECT_EQ(wb->names.count("3!TOTAL"), 1u);

    engine.removeDefinedName("total", 3);
    EXPECT_EQ(engine.undoLabel(), "Delete Name");
    EXPECT_EQ(wb->names.count("3!TOTAL"), 0u);
    // Nothing is there to remove, yet a step is still recorded, which is why four undos are needed
    // below to get back to the first definition.
    engine.removeDefinedName("Missing");
    EXPECT_EQ(wb->names.size(), 1u);

    engine.undo();  // the no-op removal
    engine.undo();
    EXPECT_EQ(wb->names.count("3!TOTAL"), 1u);
    engine.undo();
    engine.undo();
    EXPECT_EQ(wb->names.at("TOTAL").formula, "Sheet1!A1");
}

TEST_F(SheetEditsTests, NameEditsAreUsedByFormulasAfterRecalculation) {
    engine.set(0, "A1", CellInput::value(Value::num(4)));
    engine.setDefinedName(DefinedName("Rate", "Sheet1!$A$1"));
    formula(1, "A1", "=Rate*2");
    engine.recalculate();
    EXPECT_EQ(engine.value(1, 0, 0), Value::num(8));
    // The formula in Sheet2 is not entered again from here on. Its result alone follows the name:
    // 4*2 = 8, a name error while Rate is gone, and 8 again after undo and recalculation.
    engine.removeDefinedName("Rate");
    engine.recalculate();
    EXPECT_EQ(engine.value(1, 0, 0), Value::error(CellError::name));
    engine.undo();
    engine.recalculate();
    EXPECT_EQ(engine.value(1, 0, 0), Value::num(8));
}

}  // namespace
}  // namespace DiduzCore
