/*
 * Evaluates SUBTOTAL and AGGREGATE over a small column while changing what they should leave out:
 * hidden rows, filtered rows, nested subtotals and errors. The fixture fills A1:A5 with 1 to 5, so
 * a total of 15 drops by exactly the value of a skipped row. Row visibility is changed through the
 * sheet's metadata between evaluations, and each test adds the other cells it needs.
 */
#include <vector>

#include "DiduzCore/Model/Sheet.hpp"
#include "FunctionsNumeric/tests/NumericTestSupport.hpp"

namespace FunctionsNumeric::Testing {
namespace {

using E = CellError;

class SubtotalTest : public NumericFixture {
  protected:
    SubtotalTest() {
        for (int i = 1; i <= 5; ++i) put("A" + std::to_string(i), num(i));
    }
    // Returns a reference, so edits to the row sets act on the sheet that later formulas read.
    // Rows in these sets count from zero.
    DiduzCore::SheetMeta& meta() { return wb->sheets[0]->meta(); }
};

TEST_F(SubtotalTest, HiddenAndFilteredRows) {
    meta().hiddenRows.insert(2);  // row 3
    EXPECT_EVAL("=SUBTOTAL(9,A1:A5)", num(15));
    EXPECT_EVAL("=SUBTOTAL(109,A1:A5)", num(12));
    EXPECT_EVAL("=AGGREGATE(9,1,A1:A5)", num(12));
    EXPECT_EVAL("=AGGREGATE(9,0,A1:A5)", num(15));
    // The hidden row is restored first so that the filter is seen alone. Filtered rows are left
    // out by both 9 and 109: 15 - 4 = 11.
    meta().hiddenRows.remove(2);
    meta().filteredRows.insert(3);  // row 4
    EXPECT_EVAL("=SUBTOTAL(9,A1:A5)", num(11));
    EXPECT_EVAL("=SUBTOTAL(109,A1:A5)", num(11));
    EXPECT_EVAL("=SUBTOTAL(3,A1:A5)", num(4));
}

TEST_F(SubtotalTest, NestedSubtotalsAreSkippedOnlyAtTheTop) {
    // The plain total of A1:A9 is 15 + 15 - 15 + 15 + 30 = 60, and the SUBTOTAL below must come
    // out 15 lower.
    putFormula("A6", "=SUBTOTAL(9,A1:A5)", num(15));
    putFormula("A7", "=-SUBTOTAL(9,A1:A5)", num(-15));
    putFormula("A8", "=(AGGREGATE(9,0,A1:A5))", num(15));
    putFormula("A9", "=SUBTOTAL(9,A1:A5)*2", num(30));
    EXPECT_EVAL("=SUBTOTAL(9,A1:A9)", num(45));
    EXPECT_EVAL("=AGGREGATE(9,4,A1:A9)", num(60));  // options 4-7 keep nested subtotals
    EXPECT_EVAL("=SUM(A1:A9)", num(60));
}

TEST_F(SubtotalTest, FunctionNumbersErrorsAndArguments) {
    put("B1", num(1));
    put("B2", err(E::div0));
    put("B3", num(3));
    put("B4", txt("t"));
    // B1:B4 holds 1, an error, 3 and a text, so counting numbers gives 2, counting filled cells
    // gives 4, and option 6 drops the error to leave 3. Functions 14 to 19 take a fourth argument;
    // without it 14 gives #VALUE!, and an error in it is passed on.
    std::vector<Case> cases = {
        {"=SUBTOTAL(2,B1:B4)", num(2)},
        {"=SUBTOTAL(9,B1:B4)", err(E::div0)},
        {"=SUBTOTAL(3,B1:B4)", num(4)},
        {"=SUBTOTAL(12,A1:A3)", err(E::value)},
        {"=SUBTOTAL(0,A1:A3)", err(E::value)},
        {"=SUBTOTAL(9,5)", err(E::value)},
        {"=SUBTOTAL(9.7,A1:A3)", num(6)},
        {"=SUBTOTAL(1E16,A1:A3)", err(E::num)},
        {"=SUBTOTAL(6,C1:C3)", num(0)},
        {"=SUBTOTAL(1,C1:C3)", err(E::div0)},
        {"=SUBTOTAL(1,A1:A5)", num(3)},
        {"=SUBTOTAL(4,A1:A5)", num(5)},
        {"=SUBTOTAL(5,A1:A5)", num(1)},
        {"=SUBTOTAL(6,A1:A5)", num(120)},
        {"=SUBTOTAL(10,A1:A5)", num(2.5)},
        {"=SUBTOTAL(11,A1:A5)", num(2)},
        {"=SUBTOTAL(8,A1:A5)", num(std::sqrt(2.0))},
        {"=SUBTOTAL(7,A1)", err(E::div0)},
        {"=SUBTOTAL(9,A1:A2,A4)", num(7)},
        {"=AGGREGATE(9,6,B1:B4)", num(4)},
        {"=AGGREGATE(9,4,B1:B4)", err(E::div0)},
        {"=AGGREGATE(3,0,B1:B4)", num(4)},
        {"=AGGREGATE(3,6,B1:B4)", num(3)},
        {"=AGGREGATE(14,6,A1:A5,2)", num(4)},
        {"=AGGREGATE(14,6,A1:A5)", err(E::value)},
        {"=AGGREGATE(15,6,B1:B4,1)", num(1)},
        {"=AGGREGATE(16,0,A1:A5,0.5)", num(3)},
        {"=AGGREGATE(17,0,A1:A5,1)", num(2)},
        {"=AGGREGATE(18,0,A1:A5,0.5)", num(3)},
        {"=AGGREGATE(19,0,A1:A5,0)", err(E::num)},
        {"=AGGREGATE(12,0,A1:A5)", num(3)},
        {"=AGGREGATE(13,0,A1:A5)", err(E::na)},
        {"=AGGREGATE(13,0,{1,2,2,3})", num(2)},  // AGGREGATE takes arrays too
        {"=AGGREGATE(20,0,A1:A5)", err(E::value)},
        {"=AGGREGATE(9,8,A1:A5)", err(E::value)},
        {"=AGGREGATE(14,0,A1:A5,1/0)", err(E::div0)},
    };
    EXPECT_CASES(cases);
}

}  // namespace
}  // namespace FunctionsNumeric::Testing
