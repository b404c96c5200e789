// Expression evaluation: literals, references, arrays, unary operators, the range, spill and implicit
// intersection operators, materialisation of references and the engine hook.

#include <gtest/gtest.h>

#include <stdexcept>

#include "DiduzCore/Engine/Evaluator.hpp"
#include "TestSupport/EvalFixture.hpp"

namespace DiduzCore {
namespace {

using namespace TestSupport;

// The class adds nothing to EvalFixture; it only gives the tests a suite of their own. Cells are
// written into the fixture's sheets first, and the expressions are then evaluated against them.
class EvaluatorTest : public EvalFixture {};

TEST_F(EvaluatorTest, LiteralsAndCellReferences) {
    put("A1", num(1));
    put("A2", txt("3"));
    // The last argument is the zero-based sheet index, so this B1 lies on Sheet2.
    put("B1", num(7), 1);
    // The cached 42 differs on purpose from the 2 the formula would give, so the C1 case fails if
    // reading the cell recalculates it.
    putFormula("C1", "1+1", num(42));
    const Case cases[] = {
        {"12.5", num(12.5)},
        {"\"hi\"", txt("hi")},
        {"TRUE", boolean(true)},
        {"#N/A", err(CellError::na)},
        {"A1", num(1)},
        {"Z99", Value()},
        {"Sheet2!B1", num(7)},
        {"sheet2!B1", num(7)},
        {"Nowhere!B1", err(CellError::ref)},
        {"C1", num(42)},  // a formula cell reads its cached value
        {"{1,2;3,4}", grid({{num(1), num(2)}, {num(3), num(4)}})},
        {"{1,\"a\",TRUE}", row({num(1), txt("a"), boolean(true)})},
    };
    EXPECT_CASES(cases);
}

TEST_F(EvaluatorTest, RangesNormaliseAndWholeColumnsAndRows) {
    // RangeRef takes first row, first column, last row and last column, zero-based with inclusive
    // ends. The corners B3 and A1 are sorted into rows 0 to 2 and columns 0 to 1.
    EXPECT_EQ(refOf("B3:A1").range, RangeRef(0, 0, 2, 1));
    EXPECT_EQ(refOf("C:A").range, RangeRef(0, 0, Limits::maxRows - 1, 2));
    EXPECT_EQ(refOf("2:4").range, RangeRef(1, 0, 3, Limits::maxCols - 1));
    EXPECT_EQ(refOf("Sheet2!A1:B2").sheet, 1);
    EXPECT_EQ(refOf("(A1:B2)").range, RangeRef(0, 0, 1, 1));  // parentheses keep the reference
}

TEST_F(EvaluatorTest, DerefOfOneByOneRangeIsTheValue) {
    put("B2", num(5));
    EXPECT_EVAL("B2:B2", num(5));
    put("B3", num(6));
    EXPECT_EVAL("B2:B3", col({num(5), num(6)}));
}

TEST_F(EvaluatorTest, UnaryAndPercent) {
    put("A1", num(1));
    put("A2", err(CellError::div0));
    put("A3", txt("4"));
    // Minus converts its operand to a number, so the text "3" gives -3 and "abc" gives #VALUE!.
    // Plus hands its operand back untouched, so text stays text. Over a range or array each
    // element is worked out alone, and an error in one leaves its neighbours intact.
    const Case cases[] = {
        {"-\"3\"", num(-3)},
        {"+\"abc\"", txt("abc")},
        {"-\"abc\"", err(CellError::value)},
        {"-A1:A3", col({num(-1), err(CellError::div0), num(-4)})},
        {"50%", num(0.5)},
        {"#REF!%", err(CellError::ref)},
        {"-TRUE", num(-1)},
        {"-{1,\"x\"}", row({num(-1), err(CellError::value)})},
        {"+A1:A3", col({num(1), err(CellError::div0), txt("4")})},
    };
    EXPECT_CASES(cases);
}

TEST_F(EvaluatorTest, RangeOperator) {
    // The result is the smallest rectangle that holds both operands: A1:B2 joined with C3 covers
    // rows 0 to 2 and columns 0 to 2. The next line starts from C3 and must reach the same
    // rectangle.
    EXPECT_EQ(refOf("A1:B2:C3").range, RangeRef(0, 0, 2, 2));
    EXPECT_EQ(refOf("C3:A1:B2").range, RangeRef(0, 0, 2, 2));
    // Areas on two sheets have no common rectangle, and the number 2 below is no reference at all;
    // both give #REF!.
    EXPECT_EVAL("A1:B2:Sheet2!C3", err(CellError::ref));
    EXPECT_EVAL("A1:(1+1)", err(CellError::ref));
}

TEST_F(EvaluatorTest, ImplicitIntersection) {
    // Each cell holds its own row number, so a result shows which row was picked.
    for (int r = 1; r <= 10; ++r) put("A" + std::to_string(r), num(r));
    put("D7", num(77));
    // From row 5 a column range yields its cell in row 5. A1:A3 does not reach that row, hence
    // #VALUE!.
    placeAt("H5");
    EXPECT_EVAL("@A1:A10", num(5));
    EXPECT_EVAL("@A1:A3", err(CellError::value));
    placeAt("D9");
    // A range lying in one row is crossed by column instead: from D9, B7:F7 yields D7.
    EXPECT_EVAL("@B7:F7", num(77));
    // An array has no place on the sheet, so its first element is taken.
    EXPECT_EVAL("@{3,4}", num(3));
    EXPECT_EVAL("@A2", num(2));
    // The current cell counts also for a reference to another sheet.
    put("A5", num(500), 1);
    placeAt("H5");
    EXPECT_EVAL("@Sheet2!A1:A10", num(500));
}

TEST_F(EvaluatorTest, SpillOperator) {
    FormulaPtr f = putFormula("A1", "{1;2;3;4}", num(1));
    // Nothing calculates the formula here, so the test sets the spill area itself: rows 0 to 3 of
    // column A, one for each of the four elements.
    f->spill = RangeRef(0, 0, 3, 0);
    EXPECT_EQ(refOf("A1#").range, RangeRef(0, 0, 3, 0));
    putFormula("C1", "1+1", num(2));
    // A formula without a spill area refers to its own cell, while a plain value (E1) or an empty
    // cell (F1) gives #REF!.
    EXPECT_EQ(refOf("C1#").range, RangeRef(0, 2, 0, 2));
    put("E1", num(3));
    EXPECT_EVAL("E1#", err(CellError::ref));
    EXPECT_EVAL("F1#", err(CellError::ref));
}

TEST_F(EvaluatorTest, WholeColumnMaterialisesToUsedRows) {
    put("A10", num(1));
    auto a = ctx->array(Operand::ref(area(0, "A:A")));
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->rows(), 10);
    EXPECT_EQ(a->cols(), 1);
    EXPECT_EQ((*a)(9, 0), num(1));

    // Sheet 1 has no cells, yet the array keeps one blank element instead of having no rows.
    auto empty = ctx->array(Operand::ref(area(1, "A:A")));
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->rows(), 1);
    EXPECT_EQ(empty->cols(), 1);
    EXPECT_TRUE((*empty)(0, 0).isBlank());

    // A whole row is cut in its columns: 3:3 shrinks to A3. The bounded B2:C3 keeps its size
    // although its cells are empty.
    EXPECT_EQ(ctx->effectiveRange(area(0, "3:3")), RangeRef(2, 0, 2, 0));
    EXPECT_EQ(ctx->effectiveRange(area(0, "B2:C3")), RangeRef(1, 1, 2, 2));
    // An area that starts below row 1 is not a whole-column area and stays as it is.
    const RangeRef tail = RangeRef::raw(20, 0, Limits::maxRows - 1, 0);
    EXPECT_EQ(ctx->effectiveRange(AreaRef(0, tail)), tail);
}

TEST_F(EvaluatorTest, MaterialisationCeiling) {
    // 5,000 by 4,001 cells is over the ceiling and fails before anything is allocated (5,000 by 4,000,
    // exactly the ceiling, would be allowed but costs hundreds of megabytes to show).
    auto over = ctx->array(Operand::ref(AreaRef(0, RangeRef(0, 0, 4999, 4000))));
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error(), CellError::calc);
    // columnName counts from zero, so 4000 names the 4,001st column.
    const std::string big = "A1:" + A1::columnName(4000) + "5000";  // 5,000 by 4,001
    put("B2", num(7));
    // SUM adds the 7 in B2 and ROWS gives 5,000, hence 5007. Adding 0 to the range below needs the
    // full array and fails.
    EXPECT_EVAL("SUM(" + big + ")+ROWS(" + big + ")", num(5007));  // walks do not materialise
    EXPECT_EVAL(big + "+0", err(CellError::calc));
}

TEST_F(EvaluatorTest, SheetIndexOutOfRangeIsRef) {
    // The sheets have indexes 0 and 1, so 2 is the first index past the end.
    EXPECT_EQ(ctx->value(2, 0, 0).error(), CellError::ref);
    EXPECT_EQ(ctx->value(-1, 0, 0).error(), CellError::ref);
    EXPECT_EQ(ctx->array(Operand::ref(AreaRef(5, RangeRef(0, 0, 1, 1)))).error(), CellError::ref);
    EXPECT_EQ(ctx->ensureCalculated(AreaRef(5, RangeRef())).error(), CellError::ref);
    EXPECT_TRUE(ctx->ensureCalculated(AreaRef(1, RangeRef())).has_value());
}

TEST_F(EvaluatorTest, ReadsAskTheHookFirst) {
    RecordingHook hook;
    ctx->setHook(&hook);
    put("B2", num(2));
    EXPECT_EVAL("B2", num(2));
    EXPECT_EVAL("SUM(A1:C3)", num(2));
    // An area is announced as one request, not cell by cell: two reads make two entries, although
    // A1:C3 has nine cells.
    ASSERT_EQ(hook.cleaned.size(), 2u);
    EXPECT_EQ(hook.cleaned[0], area(0, "B2"));
    EXPECT_EQ(hook.cleaned[1], area(0, "A1:C3"));
    // The whole area is handed over before clipping.
    hook.cleaned.clear();
    ASSERT_TRUE(ctx->array(Operand::ref(area(0, "A:A"))).has_value());
    ASSERT_EQ(hook.cleaned.size(), 1u);
    EXPECT_EQ(hook.cleaned[0].range, RangeRef(0, 0, Limits::maxRows - 1, 0));
}

TEST_F(EvaluatorTest, WithoutHookStaleValuesAreRead) {
    FormulaPtr f = putFormula("A1", "1+1", num(7));
    // A recalculation would give 2. With no hook to ask for one, the old 7 is read even though the
    // record is marked dirty.
    f->state = FormulaState::dirty;
    EXPECT_EVAL("A1", num(7));
}

TEST_F(EvaluatorTest, WeakHookGoneBehavesAsNoHook) {
    auto hook = std::make_shared<RecordingHook>();
    // The context holds the hook weakly, so the reset below destroys it and hook() turns null.
    ctx->setHook(std::weak_ptr<EvalHook>(hook));
    EXPECT_EQ(ctx->hook(), hook.get());
    hook.reset();
    EXPECT_EQ(ctx->hook(), nullptr);
    EXPECT_EVAL("A1", Value());
}

TEST_F(EvaluatorTest, CancellationIsStickyAndPassesThroughIferror) {
    RecordingHook hook;
    ctx->setHook(&hook);
    hook.stop = true;
    EXPECT_THROW(ctx->checkCancellation(), EvalCancelled);
    // The hook now allows work again, so the next throw can come only from the stored
    // cancellation.
    hook.stop = false;
    const int asked = hook.stopQuestions;
    EXPECT_THROW(ctx->checkCancellation(), EvalCancelled);
    EXPECT_EQ(hook.stopQuestions, asked);  // the stored failure answers without asking the engine

    // A long element-wise call runs the full check and the cancellation is no value.
    EXPECT_THROW(eval("IFERROR(ABS(ROW(A1:A5000)), 0)"), EvalCancelled);
}

TEST_F(EvaluatorTest, InterruptionIsPolledAndSticky) {
    int calls = 0;
    // The callback throws on its third call: two evaluations must fit within the budget and the
    // third must hit it.
    ctx->interruption() = [&calls] {
        if (++calls >= 3) throw std::runtime_error("budget");
    };
    EXPECT_EVAL("1+1", num(2));
    EXPECT_EVAL("1+1", num(2));
    EXPECT_THROW(eval("1+1"), std::runtime_error);
    // IFERROR replaces error values only; the exception passes through it, so no 0 comes back.
    EXPECT_THROW(eval("IFERROR(1+1, 0)"), std::runtime_error);
    EXPECT_EQ(calls, 3);  // the stored failure is rethrown without calling again
    EXPECT_TRUE(ctx->interruptionError() != nullptr);
}

TEST_F(EvaluatorTest, NoHookNoInterruptionNeverStops) {
    EXPECT_NO_THROW(ctx->checkCancellation());
}

TEST_F(EvaluatorTest, RandomIsInUnitInterval) {
    for (int i = 0; i < 1000; ++i) {
        double x = ctx->random();
        ASSERT_GE(x, 0.0);
        ASSERT_LT(x, 1.0);
    }
}

TEST_F(EvaluatorTest, InvokeNeedsALambda) {
    // The lambda is called on the spot with x = 2. A1 holds a number, which cannot be called, so
    // the second expression gives #VALUE!.
    EXPECT_EVAL("LAMBDA(x, x + 1)(2)", num(3));
    put("A1", num(1));
    EXPECT_EVAL("(A1)(2)", err(CellError::value));
}

}  // namespace
}  // namespace DiduzCore
