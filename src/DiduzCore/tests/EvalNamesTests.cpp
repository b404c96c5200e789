// Sheet names, defined names, bindings and structured references.

#include <gtest/gtest.h>

#include "DiduzCore/Engine/Evaluator.hpp"
#include "DiduzCore/Model/Table.hpp"
#include "TestSupport/EvalFixture.hpp"

namespace DiduzCore {
namespace {

using namespace TestSupport;

// Checks how the names in a formula are resolved: sheet prefixes, defined names, LET bindings and
// table references. The tests change the workbook in place and evaluate formula text on one shared
// context, so a rename, move or redefinition between two evaluations shows whether a lookup kept
// something outdated. placeAt sets the current sheet and cell, on which sheet scope and this-row
// references depend.
class EvalNamesTest : public EvalFixture {
  protected:
    // A table "Sales" at A1:C10 of Sheet1 with a header (row 1), data rows 2 to 9 and a totals row (10).
    void addSalesTable(bool header = true, bool totals = true, RangeRef range = RangeRef(0, 0, 9, 2)) {
        TableDef t(1, "Sales", range, {TableColumn("Item"), TableColumn("Amount"), TableColumn("Tax")});
        t.hasHeader = header;
        t.hasTotals = totals;
        wb->sheets[0]->meta().tables.push_back(t);
    }
};

TEST_F(EvalNamesTest, SheetNamesIgnoreCaseAndNeverGoStale) {
    wb->sheets[1]->name() = "Data";
    put("A1", num(5), 1);
    EXPECT_EVAL("data!A1", num(5));
    EXPECT_EVAL("DATA!A1", num(5));
    EXPECT_EQ(ctx->sheetIndex(std::string("Data")).value(), 1);
    wb->sheets[1]->name() = "Other";
    EXPECT_EVAL("Data!A1", err(CellError::ref));
    EXPECT_EVAL("other!A1", num(5));
    // A sheet that moves is found at its new position.
    std::swap(wb->sheets[0], wb->sheets[1]);
    // The index by name follows the swap, while no sheet name at all gives the context's own sheet
    // index, still 0.
    EXPECT_EQ(ctx->sheetIndex(std::string("Other")).value(), 0);
    EXPECT_EQ(ctx->sheetIndex(std::nullopt).value(), 0);
    // A name taken over by another sheet follows it, in either case.
    put("A1", num(7), 1);
    // Both spellings are looked up before the rename, so a lookup remembered from here would give
    // 5 instead of 7 below.
    EXPECT_EVAL("Other!A1", num(5));
    EXPECT_EVAL("OTHER!A1", num(5));
    wb->sheets[0]->name() = "Was";
    wb->sheets[1]->name() = "Other";
    EXPECT_EVAL("Other!A1", num(7));
    EXPECT_EVAL("OTHER!A1", num(7));
    EXPECT_EVAL("Was!A1", num(5));
}

TEST_F(EvalNamesTest, DefinedNames) {
    put("A1", num(10));
    put("A2", num(20));
    define("Total", "SUM(Sheet1!A1:A2)");
    define("Rng", "Sheet1!A1:A2");
    // This text does not parse. The definition is still accepted, and the error appears only when
    // a formula uses the name.
    define("Broken", "1+");
    EXPECT_EVAL("Total", num(30));
    EXPECT_EVAL("total*2", num(60));
    EXPECT_EQ(refOf("Rng").range, RangeRef(0, 0, 1, 0));
    EXPECT_EVAL("SUM(Rng)", num(30));
    EXPECT_EVAL("Broken", err(CellError::name));
    EXPECT_EVAL("Nothing", err(CellError::name));
    EXPECT_EVAL("Nowhere!Total", err(CellError::ref));
}

TEST_F(EvalNamesTest, SheetScopedNameHidesWorkbookName) {
    define("Rate", "1");
    // The scope is the sheet's id, not its position in the workbook.
    define("Rate", "2", wb->sheets[0]->id());
    EXPECT_EVAL("Rate", num(2));
    placeAt("A1", 1);
    EXPECT_EVAL("Rate", num(1));
    EXPECT_EVAL("Sheet1!Rate", num(2));
}

TEST_F(EvalNamesTest, SelfReferenceIsCircularAfter64Levels) {
    define("Me", "Me+1");
    EXPECT_EVAL("Me", err(CellError::circular));
    // Levels left by an error must be counted back down, or later names on this context would
    // reach the limit too early.
    EXPECT_EQ(ctx->nameDepth, 0);
    // 64 nested names still evaluate.
    define("Level1", "1");
    // Level64 runs through 64 names down to Level1, the deepest chain allowed; Level65 adds one
    // more and fails.
    for (int i = 2; i <= 64; ++i) define("Level" + std::to_string(i), "Level" + std::to_string(i - 1));
    EXPECT_EVAL("Level64", num(1));
    define("Level65", "Level64");
    EXPECT_EVAL("Level65", err(CellError::circular));
}

// Bindings ignore case, so X finds x. A sheet prefix skips the bindings and reaches the defined
// name.
TEST_F(EvalNamesTest, BindingHidesDefinedNameOnlyUnqualified) {
    define("X", "7");
    EXPECT_EVAL("LET(x, 1, X)", num(1));
    EXPECT_EVAL("LET(x, 1, Sheet1!X)", num(7));
}

TEST_F(EvalNamesTest, NameCacheFollowsFormulaText) {
    define("V", "1");
    EXPECT_EVAL("V", num(1));
    // Same name, new text: a parsed form kept under the name alone would still give 1.
    define("V", "2");
    EXPECT_EVAL("V", num(2));
}

TEST_F(EvalNamesTest, TableNameAsPlainName) {
    addSalesTable();
    // The plain table name means the data rows only, A2:C9, without header and totals.
    EXPECT_EQ(refOf("Sales").range, RangeRef(1, 0, 8, 2));
    EXPECT_EQ(refOf("sales").range, RangeRef(1, 0, 8, 2));
    wb->sheets[0]->meta().tables.clear();
    addSalesTable(true, false, RangeRef(0, 0, 0, 2));  // a header row only
    EXPECT_EVAL("Sales", err(CellError::name));
}

// Two items give the span from the first to the last: headers with totals cover rows 1 to 10, data
// rows included. The order of the columns in a column range does not matter.
TEST_F(EvalNamesTest, StructuredReferences) {
    addSalesTable();
    struct Case {
        const char* text;
        RangeRef want;
    } cases[] = {
        {"Sales[[#Headers],[#Data]]", RangeRef(0, 0, 8, 2)},
        {"Sales[[#Headers],[#Totals]]", RangeRef(0, 0, 9, 2)},
        {"Sales[[#All],[Amount]:[Tax]]", RangeRef(0, 1, 9, 2)},
        {"Sales[[#All],[Tax]:[Amount]]", RangeRef(0, 1, 9, 2)},
        {"Sales[Amount]", RangeRef(1, 1, 8, 1)},
        {"Sales[#Data]", RangeRef(1, 0, 8, 2)},
        {"Sales[#Totals]", RangeRef(9, 0, 9, 2)},
        {"Sales[]", RangeRef(1, 0, 8, 2)},
    };
    for (const auto& c : cases) EXPECT_EQ(refOf(c.text).range, c.want) << c.text;

    EXPECT_EVAL("Sales[Missing]", err(CellError::ref));
    EXPECT_EVAL("Sales[#Foo]", err(CellError::ref));
    EXPECT_EVAL("Nope[Amount]", err(CellError::ref));

    // This row: from a data row of the table, the cells of that row.
    put("B5", num(55));
    placeAt("D5");
    EXPECT_EVAL("Sales[@Amount]", num(55));
    // Without a table name, the table around the current cell is meant.
    placeAt("B5");
    EXPECT_EVAL("[@Amount]", num(55));
    // Row 1 is the header, so there is no data row to take the cell from.
    placeAt("D1");
    EXPECT_EVAL("Sales[@Amount]", err(CellError::value));
    placeAt("D5", 1);
    EXPECT_EVAL("Sales[@Amount]", err(CellError::value));  // from another sheet
    placeAt("H5");
    EXPECT_EVAL("[@Amount]", err(CellError::ref));  // no table around the current cell
}

TEST_F(EvalNamesTest, MissingHeaderOrTotals) {
    addSalesTable(false, false);
    EXPECT_EVAL("Sales[#Headers]", err(CellError::ref));
    EXPECT_EVAL("Sales[#Totals]", err(CellError::ref));
    // With neither header nor totals, all ten rows count as data.
    EXPECT_EQ(refOf("Sales[[#Data],[Item]]").range, RangeRef(0, 0, 9, 0));
}

TEST_F(EvalNamesTest, DefinedNameHoldingLambdaIsCallable) {
    define("Twice", "LAMBDA(x, x * 2)");
    EXPECT_EVAL("Twice(21)", num(42));
    // The name has workbook scope, so it can be called from the second sheet too.
    placeAt("A1", 1);
    EXPECT_EVAL("Twice(2)", num(4));
}

}  // namespace
}  // namespace DiduzCore
