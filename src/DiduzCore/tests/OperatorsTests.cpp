// Array lifting and the value operators.

#include <gtest/gtest.h>

#include <stdexcept>

#include "DiduzCore/Engine/Operators.hpp"
#include "TestSupport/EvalFixture.hpp"

namespace DiduzCore {
namespace {

using namespace TestSupport;

class OperatorsTest : public EvalFixture {};

TEST_F(OperatorsTest, ShapesStretch) {
    // 3 by 1 plus 1 by 2 gives 3 by 2.
    EXPECT_EVAL("{1;2;3}+{10,20}", grid({{num(11), num(21)}, {num(12), num(22)}, {num(13), num(23)}}));
    // 2 by 2 plus 3 by 3: the third row and column are #N/A.
    const Value na = err(CellError::na);
    EXPECT_EVAL("{1,2;3,4}+{1,1,1;1,1,1;1,1,1}",
                grid({{num(2), num(3), na}, {num(4), num(5), na}, {na, na, na}}));
    // 1 by 1 plus 2 by 3 gives 2 by 3.
    EXPECT_EVAL("{1}+{1,2,3;4,5,6}", grid({{num(2), num(3), num(4)}, {num(5), num(6), num(7)}}));
    // An array with a scalar keeps the array's shape.
    EXPECT_EVAL("{1,2}*2", row({num(2), num(4)}));
    EXPECT_EVAL("10-{1;2}", col({num(9), num(8)}));
}

TEST_F(OperatorsTest, LeftErrorWinsPerPosition) {
    // In the first position only the right operand is an error and in the second only the left, so
    // each passes through. The left side decides only where both are errors, as in the next check.
    EXPECT_EVAL("{1,#DIV/0!}+{#N/A,2}", row({err(CellError::na), err(CellError::div0)}));
    EXPECT_EVAL("#REF!+#NUM!", err(CellError::ref));
    EXPECT_EVAL("1+#NUM!", err(CellError::num));
}

TEST_F(OperatorsTest, ArithmeticAndConversions) {
    put("A1", Value());  // nothing stored: a blank cell
    // A blank cell counts as 0 in arithmetic and equals 0, empty text and FALSE in comparisons.
    // Numeric text and logicals convert to numbers, other text gives #VALUE!. Comparisons ignore
    // case and rank numbers below text and text below logicals. A result too large for a double is
    // #NUM!, and 0^0 differs from 0^-1, which is a division by zero.
    const Case cases[] = {
        {"\"x\"-1", err(CellError::value)},
        {"\"2\"*3", num(6)},
        {"TRUE+TRUE", num(2)},
        {"A1+1", num(1)},
        {"1/0", err(CellError::div0)},
        {"0^0", err(CellError::num)},
        {"0^-1", err(CellError::div0)},
        {"0^2", num(0)},
        {"(-8)^(1/3)", err(CellError::num)},
        {"10^400", err(CellError::num)},
        {"1E308*10", err(CellError::num)},
        {"2^10", num(1024)},
        {"7-2.5", num(4.5)},
        {"\"x\"-\"y\"", err(CellError::value)},
        {"\"ab\"&1&TRUE", txt("ab1TRUE")},
        {"\"ab\"=\"AB\"", boolean(true)},
        {"1<\"a\"", boolean(true)},
        {"\"a\"<TRUE", boolean(true)},
        {"A1=0", boolean(true)},
        {"A1=\"\"", boolean(true)},
        {"A1=FALSE", boolean(true)},
        {"2<>2", boolean(false)},
        {"2<=2", boolean(true)},
        {"3>=4", boolean(false)},
        {"3>2", boolean(true)},
        {"{1,2,3}>=2", row({boolean(false), boolean(true), boolean(true)})},
    };
    EXPECT_CASES(cases);
}

TEST_F(OperatorsTest, OversizedStretchIsCalcNotACrash) {
    // 100,000 rows against 16,384 columns would be 1.6 billion positions.
    EXPECT_EVAL("ROW(A1:A100000)*COLUMN(A1:XFD1)", err(CellError::calc));
    // 1,000 rows against 20 columns stretch to 20,000 positions, which must still be computed.
    Value ok = eval("ROW(A1:A1000)*COLUMN(A1:T1)");
    ASSERT_TRUE(ok.isArray());
    EXPECT_EQ(ok.asArray().count(), 20000);
}

TEST_F(OperatorsTest, OperatorOnRangeGivesArray) {
    put("A1", num(1));
    put("A2", num(2));
    put("A3", txt("x"));
    // The text in A3 spoils only its own position.
    EXPECT_EVAL("A1:A3+1", col({num(2), num(3), err(CellError::value)}));
}

TEST_F(OperatorsTest, Lift1KeepsErrorsAndCatches) {
    int calls = 0;
    // The callback can fail in two ways: it throws for text and returns an error for a value that
    // does not convert. Lifting must turn both into an error value at that position.
    auto f = [&calls](const Value& v) -> Eval<Value> {
        ++calls;
        if (v.isText()) throw std::runtime_error("not a cell error");
        auto n = v.num();
        if (!n) return std::unexpected(n.error());
        return Value::num(*n * 2);
    };
    Value in = row({num(1), err(CellError::na), txt("t"), boolean(true)});
    Value out = Operators::lift1(in, f);
    // 1 doubles to 2, the thrown exception becomes #VALUE!, and TRUE converts to 1 and doubles to
    // 2.
    EXPECT_EQ(out, row({num(2), err(CellError::na), err(CellError::value), num(2)}));
    EXPECT_EQ(calls, 3);  // never called on the error item
    EXPECT_EQ(Operators::lift1(err(CellError::ref), f), err(CellError::ref));
    // A lone error comes back without a call too, so the count stays at 3.
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(Operators::lift1(num(4), f), num(8));
}

TEST_F(OperatorsTest, LiftKeepingErrorsCallsEveryPosition) {
    int calls = 0;
    auto f = [&calls](const Value& a, const Value& b) -> Eval<Value> {
        ++calls;
        return a.isError() ? b : a;
    };
    Value out =
        Operators::liftKeepingErrors(row({err(CellError::na), num(1)}), row({num(5), num(6), num(7)}), f);
    // The left row is one item short, so its third position is filled with #N/A. The callback sees
    // that error as an operand and picks 7 instead, just as it picks 5 over the stored #N/A.
    EXPECT_EQ(out, row({num(5), num(1), num(7)}));
    EXPECT_EQ(calls, 3);
}

TEST_F(OperatorsTest, BinaryDirect) {
    // Failures of a direct call arrive on the error side of the result, not as an error value
    // inside it, hence error() here and value() for the last check.
    EXPECT_EQ(Operators::binary(BinOp::range, num(1), num(2)).error(), CellError::ref);
    EXPECT_EQ(Operators::binary(BinOp::add, txt("x"), txt("y")).error(), CellError::value);
    auto lambda = Value::lambda(EvalContext::falseMarker());
    EXPECT_EQ(Operators::binary(BinOp::add, lambda, num(1)).error(), CellError::calc);
    // A blank operand joins as empty text.
    EXPECT_EQ(Operators::binary(BinOp::concat, num(1.5), Value()).value(), txt("1.5"));
}

}  // namespace
}  // namespace DiduzCore
