// The number and value walkers over function arguments.

#include <gtest/gtest.h>

#include <vector>

#include "DiduzCore/Engine/ArgWalkers.hpp"
#include "TestSupport/EvalFixture.hpp"

namespace DiduzCore {
namespace {

using namespace TestSupport;

// Runs the two walkers and collects what they pass to the visitor, so that a test can compare
// plain lists. A failed walk returns its error alone and drops what was collected before it.
class ArgWalkersTest : public EvalFixture {
  protected:
    Eval<std::vector<double>> numbers(std::vector<Operand> args) {
        std::vector<double> seen;
        auto r = forEachNumber(*ctx, args, [&seen](double x) { seen.push_back(x); });
        if (!r) return std::unexpected(r.error());
        return seen;
    }
    Eval<std::vector<Value>> values(const Operand& op) {
        std::vector<Value> seen;
        auto r = forEachValue(*ctx, op, [&seen](const Value& v) { seen.push_back(v); });
        if (!r) return std::unexpected(r.error());
        return seen;
    }
    static Operand v(Value x) { return Operand::value(std::move(x)); }
};

TEST_F(ArgWalkersTest, TypedArgumentsAreConverted) {
    // Values given directly are converted: the text "2" counts as 2 and true as 1, while a text
    // that is no number ends the walk with a value error.
    EXPECT_EQ(numbers({v(num(1)), v(txt("2")), v(boolean(true))}).value(), (std::vector<double>{1, 2, 1}));
    EXPECT_EQ(numbers({v(num(1)), v(txt("x"))}).error(), CellError::value);
    // An omitted argument counts as 0 instead of being skipped.
    EXPECT_EQ(numbers({v(num(1)), Operand::missing(), v(num(3))}).value(), (std::vector<double>{1, 0, 3}));
    EXPECT_EQ(numbers({v(Value()), v(err(CellError::num))}).error(), CellError::num);
    // Inside an array nothing is converted; only the 1 is passed on, though an error there still
    // ends the walk.
    EXPECT_EQ(numbers({v(row({num(1), txt("2"), boolean(true), Value()}))}).value(),
              (std::vector<double>{1}));
    EXPECT_EQ(numbers({v(row({num(1), err(CellError::na)}))}).error(), CellError::na);
}

TEST_F(ArgWalkersTest, ReferencesFeedStoredNumbersOnly) {
    put("A1", num(1));
    put("A2", txt("2"));
    put("A3", boolean(true));
    putFormula("A5", "2+3", num(5));
    // The text "2" and the boolean are skipped here, unlike direct arguments. The formula cell
    // contributes its stored 5, and the empty A4 and A6 add nothing.
    EXPECT_EQ(numbers({Operand::ref(area(0, "A1:A6"))}).value(), (std::vector<double>{1, 5}));
    put("B7", err(CellError::div0));
    put("B2", num(9));
    // The error in B7 decides the result even though B2 holds a usable number.
    EXPECT_EQ(numbers({Operand::ref(area(0, "B:B"))}).error(), CellError::div0);
    EXPECT_EQ(numbers({Operand::ref(AreaRef(2, RangeRef()))}).error(), CellError::ref);
    EXPECT_EQ(numbers({Operand::ref(AreaRef(-1, RangeRef()))}).error(), CellError::ref);
}

TEST_F(ArgWalkersTest, WholeSheetWalkVisitsStoredCells) {
    put("C3", num(3));
    put("XFD1048576", num(4));
    // The range spans about 17 billion positions, so the walk has to go by stored cells to finish.
    EXPECT_EQ(
        numbers({Operand::ref(AreaRef(0, RangeRef(0, 0, Limits::maxRows - 1, Limits::maxCols - 1)))}).value(),
        (std::vector<double>{3, 4}));
}

TEST_F(ArgWalkersTest, ReferenceWalkAsksTheHookAndPolls) {
    RecordingHook hook;
    ctx->setHook(&hook);
    for (int r = 0; r < 10000; ++r) wb->sheets[0]->cells().set(r, 0, Cell(num(1)));
    EXPECT_EQ(numbers({Operand::ref(area(0, "A:A"))}).value().size(), 10000u);
    // The hook is asked once for the whole area, not once per cell.
    ASSERT_EQ(hook.cleaned.size(), 1u);
    EXPECT_EQ(hook.cleaned[0], area(0, "A:A"));
    // Columns holding thousands of cells run the cancellation check as the walk goes.
    for (int c = 1; c < 4; ++c)
        for (int r = 0; r < 2000; ++r) wb->sheets[0]->cells().set(r, c, Cell(num(1)));
    // Reset so that only questions from the next walk are counted.
    hook.stopQuestions = 0;
    EXPECT_TRUE(numbers({Operand::ref(area(0, "A:D"))}).has_value());
    EXPECT_GE(hook.stopQuestions, 1);
    hook.stop = true;
    // Cancelling throws instead of returning a cell error, so it cannot be mistaken for a formula
    // result.
    EXPECT_THROW(numbers({Operand::ref(area(0, "A:D"))}), EvalCancelled);
}

TEST_F(ArgWalkersTest, VisitorFailureEndsTheWalk) {
    put("A1", num(1));
    put("A2", num(2));
    int seen = 0;
    std::vector<Operand> args{Operand::ref(area(0, "A1:A2")), v(num(3))};
    // A visitor may return a result of its own; its first failure becomes the walk's error, and
    // neither A2 nor the later argument 3 is visited.
    auto r = forEachNumber(*ctx, args, [&seen](double) -> Eval<void> {
        ++seen;
        return std::unexpected(CellError::num);
    });
    EXPECT_EQ(r.error(), CellError::num);
    EXPECT_EQ(seen, 1);
}

TEST_F(ArgWalkersTest, ValueWalker) {
    put("A1", err(CellError::div0));
    put("A2", txt("t"));
    put("A4", num(4));
    putFormula("A5", "\"\"", Value());  // a formula whose current value is blank is skipped
    // Errors reach the visitor as ordinary values here, whereas forEachNumber stops at them.
    // Blanks are left out, so A3 and A5 do not appear.
    auto seen = values(Operand::ref(area(0, "A1:A5"))).value();
    EXPECT_EQ(seen, (std::vector<Value>{err(CellError::div0), txt("t"), num(4)}));
    EXPECT_TRUE(values(v(Value())).value().empty());
    EXPECT_TRUE(values(Operand::missing()).value().empty());
    EXPECT_EQ(values(v(row({num(1), Value(), err(CellError::na)}))).value(),
              (std::vector<Value>{num(1), err(CellError::na)}));
    EXPECT_EQ(values(v(err(CellError::ref))).value(), (std::vector<Value>{err(CellError::ref)}));
    // A sheet index with no sheet behind it fails the walk itself, unlike the error value above,
    // which is merely visited.
    EXPECT_EQ(values(Operand::ref(AreaRef(9, RangeRef()))).error(), CellError::ref);
}

}  // namespace
}  // namespace DiduzCore
