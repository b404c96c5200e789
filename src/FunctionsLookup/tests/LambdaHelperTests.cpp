// MAP, REDUCE, SCAN, BYROW, BYCOL and MAKEARRAY, through formulas.

#include <stdexcept>

#include "DiduzCore/Engine/Interrupt.hpp"
#include "LookupTestSupport.hpp"

namespace {

using namespace LookupTesting;

class LambdaHelperTest : public LookupFixture {
  protected:
    // A1:B3 holds 1 to 6 by rows, and row 3 is the last one in use, which fixes the three results
    // for the whole columns A:B; a cell added further down would lengthen them.
    void SetUp() override {
        putRows("A1", {{num(1), num(2)}, {num(3), num(4)}, {num(5), num(6)}});
        // COUNTDOWN(n) calls itself n times and returns n, so its argument sets the depth of
        // nesting.
        define("COUNTDOWN", "LAMBDA(n, IF(n=0, 0, 1 + COUNTDOWN(n-1)))");
    }
};

// A shorter MAP array is filled out with #N/A, an error stays in its own item, and an array or
// lambda as an item's result is #CALC!. A lambda with the wrong number of parameters fails the
// whole call with #VALUE!. REDUCE without a start value begins with the first item, so the
// division by zero over {7} never runs. SCAN walks row by row, giving 1, 3, 6, 10 for {1,2;3,4}.
TEST_F(LambdaHelperTest, MapReduceScan) {
    const Case cases[] = {
        {"MAP({1,2;3,4}, LAMBDA(x, x*10))", grid({{num(10), num(20)}, {num(30), num(40)}})},
        {"MAP({1;2;3}, 5, LAMBDA(a,b, a+b))", col({num(6), err(NA), err(NA)})},
        {"MAP({1,2}, LAMBDA(a,b, a))", err(VAL)},
        {"MAP({1,2}, LAMBDA(x, 1/(x-1)))", row({err(CellError::div0), num(1)})},
        {"MAP({1,2}, LAMBDA(x, {1,2}))", row({err(CALC), err(CALC)})},
        {"MAP({1,2}, LAMBDA(x, LAMBDA(y, y)))", row({err(CALC), err(CALC)})},
        {"MAP(A1:B1, LAMBDA(x, x+1))", row({num(2), num(3)})},
        {"MAP(4, LAMBDA(x, x*x))", num(16)},
        {"MAP({1,2}, 3)", err(VAL)},
        {"MAP(1/0, LAMBDA(x, x))", err(CellError::div0)},
        {"REDUCE(0, {1,2,3}, LAMBDA(a,v, a+v))", num(6)},
        {"REDUCE(, {1,2,3}, LAMBDA(a,v, a+v))", num(6)},
        {"REDUCE(, {7}, LAMBDA(a,v, 1/0))", num(7)},
        {"REDUCE(0, {1,2}, LAMBDA(a,v, 1/0))", err(CellError::div0)},
        {"REDUCE(0, {1,2}, LAMBDA(a, a))", err(VAL)},
        {"REDUCE(0, {1,2}, LAMBDA(a,v, VSTACK(a,v)))", col({num(0), num(1), num(2)})},
        {"REDUCE(0, A1:B3, LAMBDA(a,v, a+v))", num(21)},
        {"SCAN(0, {1,2}, LAMBDA(a,v, 1/0))", row({err(CellError::div0), err(CellError::div0)})},
        {"SCAN(, {1,2,3}, LAMBDA(a,v, a+v))", row({num(1), num(3), num(6)})},
        {"SCAN(0, {1,2;3,4}, LAMBDA(a,v, a+v))", grid({{num(1), num(3)}, {num(6), num(10)}})},
        {"SCAN(10, 5, LAMBDA(a,v, a-v))", num(5)},
    };
    EXPECT_CASES(cases);
    // With a missing start value only the remaining items are visited: two calls for three items.
    EXPECT_EVAL("REDUCE(, {1,2,3}, LAMBDA(a,v, a*10+v))", num(123));
}

TEST_F(LambdaHelperTest, ByRowByColMakeArray) {
    // BYROW needs one value back per row, so returning the row works for the one-column A1:A3 and
    // gives #CALC! for A1:B3. MAKEARRAY checks its sizes before its lambda: 2000000 rows with 1 in
    // the lambda's place is #NUM!, while 2 by 2 with the same 1 is #VALUE!.
    const Case cases[] = {
        {"BYROW(A1:B3, LAMBDA(r, SUM(r)))", col({num(3), num(7), num(11)})},
        {"BYROW(A1:B3, LAMBDA(r, r))", col({err(CALC), err(CALC), err(CALC)})},
        {"BYROW(A1:A3, LAMBDA(r, r))", col({num(1), num(3), num(5)})},
        {"BYROW(A:B, LAMBDA(r, ROWS(r) + COLUMNS(r)))", col({num(3), num(3), num(3)})},
        {"BYCOL({1,2;3,4}, LAMBDA(c, MAX(c)))", row({num(3), num(4)})},
        {"BYCOL(A1:B3, LAMBDA(c, SUM(c)))", row({num(9), num(12)})},
        {"BYROW(A1:B3, LAMBDA(a,b, 1))", err(VAL)},
        {"BYROW(Sheet9!A1:B2, LAMBDA(r, 1))", err(CellError::ref)},
        {"MAKEARRAY(2, 3, LAMBDA(r,c, r*10+c))",
         grid({{num(11), num(12), num(13)}, {num(21), num(22), num(23)}})},
        {"MAKEARRAY(0, 3, LAMBDA(r,c, 1))", err(VAL)},
        {"MAKEARRAY(2000000, 1, 1)", err(NUM)},
        {"MAKEARRAY(1, 20000, 1)", err(NUM)},
        {"MAKEARRAY(5000, 5000, LAMBDA(r,c, 1))", err(NUM)},
        {"MAKEARRAY(2, 2, 1)", err(VAL)},
        {"MAKEARRAY(2, 2, LAMBDA(r, 1))", err(VAL)},
        {"MAKEARRAY(1, 1, LAMBDA(r,c, \"x\"))", txt("x")},
    };
    EXPECT_CASES(cases);
}

TEST_F(LambdaHelperTest, RecursionDepthAndOversizedResults) {
    EXPECT_EVAL("COUNTDOWN(100)", num(100));
    // Each recursion level is one lambda call: the depth limit gives #NUM! in that cell only.
    EXPECT_EVAL("MAP({10,1000}, LAMBDA(x, COUNTDOWN(x)))", row({num(10), err(NUM)}));
    // The arguments are 450 and 900; with 100 passing above, the limit lies somewhere between 100
    // and 450 levels.
    EXPECT_EVAL("MAKEARRAY(1, 2, LAMBDA(r,c, COUNTDOWN(c*450)))", row({err(NUM), err(NUM)}));
    // A tall column beside a wide row would ask for 1,048,576 x 16,384 calls: refused up front.
    EXPECT_EVAL("MAP(SEQUENCE(1048576), SEQUENCE(1, 16384), LAMBDA(a,b, 1))", err(NUM));
}

// An ordinary exception from the callback does not escape eval: the first item keeps its value,
// the last is #VALUE!, and interruptionError() tells that it happened.
TEST_F(LambdaHelperTest, InterruptionEndsTheWalk) {
    int calls = 0;
    ctx->interruption() = [&calls] {
        if (++calls > 3) throw std::runtime_error("budget spent");
    };
    Value v = eval("MAP(SEQUENCE(1, 10), LAMBDA(x, x))");
    ASSERT_TRUE(v.isArray()) << show(v);
    EXPECT_TRUE(v.asArray()(0, 0) == num(1));
    EXPECT_TRUE(v.asArray()(0, 9) == err(VAL));
    EXPECT_TRUE(static_cast<bool>(ctx->interruptionError()));
    // The limit of five shows that the walk does not go on polling for the remaining items.
    EXPECT_LE(calls, 5);

    // The engine's own stop signals are not turned into values.
    auto stopping = std::make_unique<EvalContext>(wb, lookupRegistry(), 0, CellRef(0, 0),
                                                  Platform::Instant(std::chrono::seconds(0)));
    // A stop signal leaves evaluate as an exception, where the runtime_error above ended as item
    // values. The separate context starts without the interruption error that ctx now carries.
    stopping->interruption() = [] { throw EvalCancelled(); };
    EXPECT_THROW(stopping->evaluate(FormulaParser::parse("MAP({1,2}, LAMBDA(x, x))")), EvalControlFailure);
}

}  // namespace
