// Rewriting every formula of a workbook for a structural change.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "EditTestSupport.hpp"

namespace DiduzCore {
namespace {

using TestSupport::at;
using TestSupport::range;

// Enters formulas on the fixture's two sheets, applies one RefTransform, then compares the formula
// texts the engine gives back. The helper rewrite changes references only, so a formula entered in
// B1 is read back from B1 even after rows or columns are inserted. Formulas, defined names and the
// formula texts in sheet metadata are all covered, and record exposes the formula object where
// identity or cached values matter. The observer test uses the engine's full insertRows and
// removeSheet edits instead of rewrite.
class StructuralRewriteTests : public EditTest::EngineFixture {
  protected:
    // Returns the shared record, not a copy, so comparing two results shows whether a rewrite
    // replaced it. Null means either no cell or a cell without a formula.
    FormulaPtr record(std::int64_t sheet, std::string_view a1) {
        const CellRef c = at(a1);
        auto cell = engine.cell(sheet, c.row, c.col);
        return cell ? cell->formula : nullptr;
    }
    // Only the references: the cells themselves stay where they are.
    void rewrite(const RefTransform& t) {
        engine.structural("Test", [&] { engine.rewriteFormulas(t); });
    }
};

// A reference without a sheet name belongs to the sheet its formula is on, so inserting two rows
// at the top of Sheet1 turns A1 into A3 in Sheet1's B1 but leaves the bare A1 in Sheet2's B1
// alone. Sheet names match regardless of case, and the spelling "sheet1" survives.
TEST_F(StructuralRewriteTests, RowEditsRewriteReferencesToTheEditedSheetOnly) {
    formula(0, "B1", "=A1");
    formula(0, "B2", "=Sheet2!A1");
    formula(1, "B1", "=Sheet1!A1+A1");
    formula(1, "B2", "=SUM(sheet1!A1:A10)");
    rewrite(RefTransform::insertRows("Sheet1", 0, 2));
    EXPECT_EQ(text(0, "B1"), "=A3");
    EXPECT_EQ(text(0, "B2"), "=Sheet2!A1");
    EXPECT_EQ(text(1, "B1"), "=Sheet1!A3+A1");
    EXPECT_EQ(text(1, "B2"), "=SUM(sheet1!A3:A12)");
}

TEST_F(StructuralRewriteTests, DeletedReferencesBecomeRefErrorsAndRangesShrink) {
    struct Case {
        const char* before;
        const char* after;
    };
    // Each text is rewritten for the deletion of row 5 alone. A range loses one row when it spans
    // row 5, so A1:A10 becomes A1:A9, but turns into #REF! when nothing of it remains. Dollar
    // signs do not hold a reference in place, and a whole column has no row bounds to adjust.
    const std::vector<Case> cases = {
        {"=A5", "=#REF!"},
        {"=SUM(A5)", "=SUM(#REF!)"},
        {"=SUM(A1:A10)", "=SUM(A1:A9)"},
        {"=SUM(A10:A1)", "=SUM(A9:A1)"},  // the corner written first stays first
        {"=SUM(A5:A5)", "=SUM(#REF!)"},
        {"=SUM($A$6:$A$8)", "=SUM($A$5:$A$7)"},
        {"=SUM(A:A)", "=SUM(A:A)"},
        {"=SUM(3:7)", "=SUM(3:6)"},
        {"=A4+A6", "=A4+A5"},
    };
    // Case i goes into column F at row i + 1. F5 sits in the deleted row, yet its text can still
    // be read there because no cell is moved.
    for (std::size_t i = 0; i < cases.size(); ++i)
        formula(0, CellRef(static_cast<std::int64_t>(i), 5).a1(), cases[i].before);
    // Row arguments are zero-based: index 4 with a count of 1 is row 5.
    rewrite(RefTransform::deleteRows("Sheet1", 4, 1));
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(text(0, CellRef(static_cast<std::int64_t>(i), 5).a1()), cases[i].after) << cases[i].before;
}

// The quoted 'sheet1' matches Sheet1 in spite of its case and is printed as Data, without quotes
// since that name needs none. A bare B2 gains no sheet name, and the defined name's text is held
// without its leading equals sign.
TEST_F(StructuralRewriteTests, RenamingRespellsSheetReferencesInCellsAndNames) {
    formula(1, "A1", "='sheet1'!B2");
    formula(0, "A1", "=B2");
    wb->setDefinedName(DefinedName("Block", "=Sheet1!$A$1:$A$5"));
    rewrite(RefTransform::renameSheet("Sheet1", "Data"));
    EXPECT_EQ(text(1, "A1"), "=Data!B2");
    EXPECT_EQ(text(0, "A1"), "=B2");
    EXPECT_EQ(wb->names.at("BLOCK").formula, "Data!$A$1:$A$5");
}

// Texts that parse are printed again in normal form even when no reference moves: "a1 > 0" becomes
// "A1>0" and "=$C$1" loses its equals sign. The top rule holds no formula and must come through
// equal.
TEST_F(StructuralRewriteTests, FeatureFormulaTextsAreReprintedAndRewritten) {
    SheetMeta& meta = wb->sheets[0]->meta();
    meta.conditionalFormats.push_back(
        ConditionalFormat({range("A1:A5")}, ConditionalRuleKind::formula("a1 > 0"), DiffStyle(), 1));
    meta.conditionalFormats.push_back(ConditionalFormat(
        {range("B1:B5")}, ConditionalRuleKind::cellIs("between", {"=$C$1", "$C$9"}), DiffStyle(), 2));
    meta.conditionalFormats.push_back(
        ConditionalFormat({range("B1:B5")}, ConditionalRuleKind::top(10, false, false), DiffStyle(), 3));
    meta.validations.push_back(
        DataValidation({range("D1")}, DataValidation::Kind::list, "between", "red,green"));
    meta.validations.push_back(
        DataValidation({range("D2")}, DataValidation::Kind::whole, "between", "$E$2", "sum( $E$3 , 1)"));

    // The new row goes in at index 2, above row 3. Rows 1 and 2 keep their numbers, so $C$1 and
    // $E$2 stay, while $C$9 becomes $C$10 and $E$3 becomes $E$4.
    rewrite(RefTransform::insertRows("Sheet1", 2, 1));
    EXPECT_EQ(meta.conditionalFormats[0].kind, ConditionalRuleKind::formula("A1>0"));
    EXPECT_EQ(meta.conditionalFormats[1].kind, ConditionalRuleKind::cellIs("between", {"$C$1", "$C$10"}));
    EXPECT_EQ(meta.conditionalFormats[2].kind, ConditionalRuleKind::top(10, false, false));
    EXPECT_EQ(meta.validations[0].formula1, "red,green");  // does not parse: untouched
    EXPECT_EQ(meta.validations[1].formula1, "$E$2");
    EXPECT_EQ(meta.validations[1].formula2, "SUM($E$4,1)");
    // Ranges are the layout's business, not the rewrite's.
    EXPECT_EQ(meta.conditionalFormats[0].ranges, (std::vector<RangeRef>{range("A1:A5")}));
}

// The bare A1 in a name needs a sheet before a Sheet1 edit can be applied to it. Local is scoped
// by sheet id, not index, to the second sheet, so it keeps A1 while the other two move to A2.
TEST_F(StructuralRewriteTests, DefinedNamesUseTheirScopeSheetOrTheFirstSheet) {
    wb->setDefinedName(DefinedName("Wide", "A1"));
    wb->setDefinedName(DefinedName("Local", "A1", wb->sheets[1]->id()));
    wb->setDefinedName(DefinedName("Lost", "A1", 999));  // no such sheet: the first sheet counts
    rewrite(RefTransform::insertRows("Sheet1", 0, 1));
    EXPECT_EQ(wb->names.at("WIDE").formula, "A2");
    EXPECT_EQ(wb->names.at(DefinedName::key("Local", wb->sheets[1]->id())).formula, "A1");
    EXPECT_EQ(wb->names.at(DefinedName::key("Lost", 999)).formula, "A2");
}

TEST_F(StructuralRewriteTests, OnlyChangedFormulasGetAFreshRecordWithTheCachedValue) {
    formula(0, "B1", "=A1");
    formula(0, "B2", "=Sheet2!A1");
    engine.recalculate();
    const FormulaPtr untouched = record(0, "B2");
    // Holding the old pointer through the rewrite allows both the identity check and the check
    // that its expression was not edited in place.
    const FormulaPtr old = record(0, "B1");
    {
        const CellRef b1 = at("B1");
        // Cells are written directly here, past the engine's edit calls, so the engine's lock is
        // held. The block ends before rewrite, which releases it first.
        std::lock_guard guard(engine.lock());
        Cell styled = *wb->sheets[0]->cell(b1.row, b1.col);
        styled.style = 4;
        // A1 is blank, so calculating would never give 42. Finding 42 on the new record later
        // proves it was copied from the old one.
        old->value = Value::num(42);
        wb->sheets[0]->cells().set(b1.row, b1.col, styled);
    }
    // A column inserted at the left turns A1 into B1. Since the cell stays in B1, its formula now
    // names its own cell, which does no harm because nothing is recalculated afterwards.
    rewrite(RefTransform::insertCols("Sheet1", 0, 1));
    EXPECT_EQ(record(0, "B2"), untouched);
    const FormulaPtr fresh = record(0, "B1");
    ASSERT_NE(fresh, old);
    EXPECT_EQ(text(0, "B1"), "=B1");
    EXPECT_EQ(engine.cell(0, 0, 1)->style, 4);
    EXPECT_EQ(old->expr().formulaText(), "A1");  // the old record is untouched for undo
    // The cached value travels; the graph rebuild leaves every formula dirty.
    EXPECT_EQ(fresh->value, Value::num(42));
    EXPECT_NE(fresh->state, FormulaState::clean);
}

// Observers are registered by name and each receives the transform itself, whose target sheet is
// optional. The counters stay at 1 after removeSheet, which shows that removal does not notify
// them.
TEST_F(StructuralRewriteTests, EveryObserverIsToldOncePerRewriteAndSheetRemovalTellsNone) {
    int first = 0, second = 0;
    std::string seen;
    engine.structuralObservers["first"] = [&](const RefTransform& t, Workbook&) {
        ++first;
        seen = t.targetSheet().value_or("");
    };
    engine.structuralObservers["second"] = [&](const RefTransform&, Workbook&) { ++second; };
    engine.insertRows(0, 3, 1);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(seen, "Sheet1");
    engine.removeSheet(1);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

TEST_F(StructuralRewriteTests, MoveRewritesReferencesIntoTheBlockAndTheOverwrittenCells) {
    formula(0, "F1", "=SUM(A1:A3)");
    formula(0, "F2", "=SUM(A1:A2)+B5+B7");
    formula(1, "F1", "=Sheet1!A2");
    // Three rows down and one column right takes A1:A3 onto B4:B6. The range A1:A2 lies wholly
    // inside the block and follows it to B4:B5; B5 was a cell the block overwrites, so a reference
    // to it becomes #REF!; B7 lies outside and stays.
    rewrite(RefTransform::move("Sheet1", range("A1:A3"), 3, 1));  // onto B4:B6
    EXPECT_EQ(text(0, "F1"), "=SUM(B4:B6)");
    EXPECT_EQ(text(0, "F2"), "=SUM(B4:B5)+#REF!+B7");
    EXPECT_EQ(text(1, "F1"), "=Sheet1!B5");
}

}  // namespace
}  // namespace DiduzCore
