// Function calls: the special forms, LET and LAMBDA, registry functions with coercion and array lifting.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "DiduzCore/Engine/Concurrency.hpp"
#include "DiduzCore/Engine/Evaluator.hpp"
#include "TestSupport/EvalFixture.hpp"

namespace DiduzCore {
namespace {

using namespace TestSupport;

// Checks how calls are evaluated: the special forms that choose which arguments to evaluate, LET
// and LAMBDA with their scopes and depth limits, and registry functions applied position by
// position over arrays. Most tests run a table of formulas against expected values, then use refOf
// to check that a reference passed through a form is still a reference. They share the small
// column A1:A3 and the error in B1; ApplyTest adds its own registry to see exactly what a function
// receives.
class EvaluatorCallsTest : public EvalFixture {
  protected:
    void SetUp() override {
        put("A1", num(1));
        put("A2", num(2));
        put("A3", num(3));
        put("B1", err(CellError::div0));
    }
};

// An omitted third argument gives FALSE, but an empty one gives 0. Text conditions are read as
// booleans where possible, so "false" picks "n" and "maybe" is a #VALUE! error. An array condition
// chooses per position: {1,0,#N/A} takes 5, then the 1/0 of the other branch, then its own #N/A.
// Shapes are stretched to fit, so a 2 by 1 condition with rows of two and three items gives 2 by
// 3.
TEST_F(EvaluatorCallsTest, If) {
    const Case cases[] = {
        {"IF(TRUE, , 1)", num(0)},
        {"IF(FALSE, 1)", boolean(false)},
        {"IF(FALSE, 1, )", num(0)},
        {"IF(1, \"y\", \"n\")", txt("y")},
        {"IF(\"false\", \"y\", \"n\")", txt("n")},
        {"IF(\"maybe\", 1, 2)", err(CellError::value)},
        {"IF(#N/A, 1, 2)", err(CellError::na)},
        {"IF(TRUE, 1, 1/0)", num(1)},  // the branch not taken is not evaluated
        {"SUM(IF(TRUE, A1:A3))", num(6)},
        {"IF({TRUE,FALSE}, 1, C9)", row({num(1), num(0)})},
        {"IF({TRUE,FALSE}, 1)", row({num(1), boolean(false)})},
        {"IF({1,0,#N/A}, {5,6,7}, 1/0)", row({num(5), err(CellError::div0), err(CellError::na)})},
        {"IF({TRUE;FALSE}, {1,2}, {3,4,5})",
         grid({{num(1), num(2), err(CellError::na)}, {num(3), num(4), err(CellError::na)}})},
        {"IF(1)", err(CellError::value)},
        {"IF(1,2,3,4)", err(CellError::value)},
    };
    EXPECT_CASES(cases);
    // The chosen branch is handed on as a reference to the three cells, not as an array of their
    // values.
    EXPECT_EQ(refOf("IF(TRUE, A1:A3)").range, RangeRef(0, 0, 2, 0));
}

// IFNA replaces only #N/A and lets 1/0 through. The result grows to the larger array: {1,#N/A}
// with {7,8,9} keeps 1, replaces #N/A by 8 and fills the third place with 9. Errors raised while
// evaluating, such as an unknown sheet, are caught like errors stored in a cell.
TEST_F(EvaluatorCallsTest, IferrorAndIfna) {
    const Case cases[] = {
        {"IFNA(1/0, 5)", err(CellError::div0)},
        {"IFERROR(1/0, 5)", num(5)},
        {"IFNA(NA(), 5)", num(5)},
        {"IFERROR(B1, \"x\")", txt("x")},
        {"IFERROR({1,#N/A}, {7,8,9})", row({num(1), num(8), num(9)})},
        {"IFERROR({1,2}, 1/0)", row({num(1), num(2)})},
        {"IFNA({#N/A,#DIV/0!}, 0)", row({num(0), err(CellError::div0)})},
        {"IFERROR(4, 1/0)", num(4)},
        {"IFERROR(1)", err(CellError::value)},
        {"IFERROR(Nowhere!A1, 9)", num(9)},
    };
    EXPECT_CASES(cases);
    EXPECT_EQ(refOf("IFERROR(A2, 0)").range, RangeRef(1, 0, 1, 0));  // a one-cell reference survives
}

// The CHOOSE index is cut to a whole number, so 2.9 picks the second argument; an index below 1 or
// past the last argument is #VALUE!. With an array index, a chosen array gives its first item:
// {7,8} gives 7 even at the second position. SWITCH compares text without regard to case and
// passes over a case that is an error. IFS without a true condition is #N/A.
TEST_F(EvaluatorCallsTest, IfsSwitchChoose) {
    const Case cases[] = {
        {"IFS(FALSE, 1, TRUE, 2)", num(2)},
        {"IFS(FALSE, 1)", err(CellError::na)},
        {"IFS(A1:A3, \"first\")", txt("first")},
        {"IFS(1, 2, 3)", err(CellError::value)},
        {"IFS(\"x\", 1)", err(CellError::value)},
        {"SWITCH(2, 1, \"a\", 2, \"b\")", txt("b")},
        {"SWITCH(3, 1, \"a\")", err(CellError::na)},
        {"SWITCH(3, 1, \"a\", \"z\")", txt("z")},
        {"SWITCH(\"B\", \"a\", 1, \"b\", 2)", num(2)},
        {"SWITCH(#N/A, 1, 2)", err(CellError::na)},
        {"SWITCH(1, #N/A, 2, 3)", num(3)},
        {"SWITCH(1, 2)", err(CellError::value)},
        {"CHOOSE(2.9, \"a\", \"b\", \"c\")", txt("b")},
        {"CHOOSE(0, \"a\")", err(CellError::value)},
        {"CHOOSE(3, \"a\", \"b\")", err(CellError::value)},
        {"CHOOSE(1E16, \"a\")", err(CellError::num)},
        {"CHOOSE(1, 5, 1/0)", num(5)},
        {"CHOOSE({1,2,3}, \"a\", {7,8})", row({txt("a"), num(7), err(CellError::value)})},
        {"CHOOSE({1,#N/A}, \"a\", \"b\")", row({txt("a"), err(CellError::na)})},
        {"CHOOSE(1)", err(CellError::value)},
    };
    EXPECT_CASES(cases);
    EXPECT_EQ(refOf("CHOOSE(2, A1, A2:A3)").range, RangeRef(1, 0, 2, 0));
}

// A later binding sees the earlier ones: x is 2, y is 20, the sum 22. An error can be bound and
// handled afterwards. In the captured case f keeps the n of its definition, giving 1 + 10 = 11 and
// not 101. Too many arguments fail the call, while too few leave the remaining parameters missing.
TEST_F(EvaluatorCallsTest, LetAndLambda) {
    const Case cases[] = {
        {"LET(x, A1:A3, SUM(x))", num(6)},
        {"LET(x, 2, y, x * 10, x + y)", num(22)},
        {"LET(1, 2, 3)", err(CellError::name)},
        {"LET(x, 1/0, IFERROR(x, 7))", num(7)},
        {"LET(x, 1, y)", err(CellError::name)},
        {"LET(x, 1)", err(CellError::value)},
        {"LAMBDA(x, x + 1)(2)", num(3)},
        {"LAMBDA(a, b, a + b)(1, 2, 3)", err(CellError::value)},
        {"LAMBDA(1, 2)", err(CellError::value)},
        {"LET(f, LAMBDA(x, x * 2), f(21))", num(42)},
        {"LET(IF, 5, IF(TRUE, 1, 2))", num(1)},  // a binding does not hide a special form
        {"LET(n, 10, f, LAMBDA(x, x + n), LET(n, 100, f(1)))", num(11)},  // captured binding
        {"LET(x, 5, SUM)", err(CellError::name)},
        {"LET(f, 5, f(1))", err(CellError::value)},
        {"LAMBDA(x, x)()", Value()},  // a parameter without argument is missing, read as blank
        // An optional parameter in brackets binds as any other; a bracket that is no name declares none.
        {"LAMBDA(a, [b], a + b)(1, 2)", num(3)},
        {"LAMBDA(a, [b], a)(5)", num(5)},
        {"LAMBDA([b c], 1)(1)", err(CellError::value)},
        {"LAMBDA(T[b], 1)(1)", err(CellError::value)},
    };
    EXPECT_CASES(cases);
    EXPECT_EQ(refOf("LET(r, A1:A3, r)").range, RangeRef(0, 0, 2, 0));
    // Bindings must be removed on the failing paths too, or they would hide names in later
    // evaluations on this context.
    EXPECT_TRUE(ctx->env.empty());
}

TEST_F(EvaluatorCallsTest, LambdaOfTwoParametersWithOneArgumentBindsMissing) {
    Operand op = operand("LAMBDA(a, b, ROWS(b))");
    // valueIf gives null for an operand that is not a value, so it is tested before use.
    ASSERT_TRUE(op.valueIf() && op.valueIf()->isLambda());
    auto fn = op.valueIf()->lambdaValue();
    // Only a gets an argument. The same lambda is called once with operands and once with plain
    // values, and both ways must accept the missing b.
    std::vector<Operand> args{Operand::value(num(1))};
    ASSERT_TRUE(ctx->call(*fn, args).has_value());
    auto r = ctx->callValue(*fn, std::vector<Value>{num(1)});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, num(1));  // ROWS of an omitted argument counts it as 1 by 1
}

TEST_F(EvaluatorCallsTest, RecursionLimitThroughDefinedName) {
    // A lambda in a defined name that calls itself without end stops at the nesting limit.
    // Run on the deep-stack thread, as the engine runs every evaluation.
    define("LOOP", "LAMBDA(n, LOOP(n + 1))");
    // The result is #NUM!, from the limit on lambda calls, and not the circular error that names
    // nested in names give.
    EXPECT_EQ(runDeepResult([this] { return eval("LOOP(1)"); }), err(CellError::num));
    // Both counters must be back at zero after the failure, since FACT below runs on the same
    // context.
    EXPECT_EQ(ctx->lambdaDepth, 0);
    EXPECT_EQ(ctx->nameDepth, 0);
    // A bounded recursion works.
    define("FACT", "LAMBDA(n, IF(n <= 1, 1, n * FACT(n - 1)))");
    // The recursion ends because IF leaves the branch not taken alone: at n = 1 the inner FACT
    // call is never made.
    EXPECT_EVAL("FACT(10)", num(3628800));
    // A name that exists but holds no lambda is #VALUE! when called; a name nobody defined is
    // #NAME?.
    define("NOTLAMBDA", "42");
    EXPECT_EVAL("NOTLAMBDA(1)", err(CellError::value));
    EXPECT_EVAL("NOSUCHFUNCTION(1)", err(CellError::name));
}

// The first formula would need 100,000 rows by 16,384 columns, over 1.6 billion results.
TEST_F(EvaluatorCallsTest, RegistryFunctionsCountArguments) {
    // An element-wise call whose stretched shape is beyond any reference's size is refused.
    EXPECT_EVAL("INDEX(A1:C3, ROW(A1:A100000), COLUMN(A1:XFD1))", err(CellError::calc));
    EXPECT_EVAL("ABS()", err(CellError::value));
    EXPECT_EVAL("ABS(1, 2)", err(CellError::value));
    EXPECT_EVAL("abs(-2)", num(2));
}

// Puts a registry of three small test functions in place of the standard one, so that lifting and
// argument passing show directly in the results.
class ApplyTest : public EvaluatorCallsTest {
  protected:
    std::shared_ptr<FunctionRegistry> registry = std::make_shared<FunctionRegistry>();
    // One entry per call of SEEN, holding its arguments in order.
    std::vector<std::vector<Value>> seen;

    void SetUp() override {
        // GoogleTest calls only this override, so the base must be called here to fill A1:A3 and
        // B1.
        EvaluatorCallsTest::SetUp();
        // PAIR(a, b) = a * 10 + b on scalars; SEEN records what a scalarOrError function receives.
        registry->scalar("PAIR", Arity(2), FunctionCategory::math, "", "", false,
                         [](EvalContext&, std::span<const Value> a) -> Eval<Value> {
                             // The first argument lands in the tens and the second in the ones, so
                             // a result shows which items were paired: 2 and 5 give 25.
                             return Value::num(a[0].num().value_or(-1) * 10 + a[1].num().value_or(-1));
                         });
        // The function captures this fixture, so the registry must not be used after the test
        // ends.
        registry->raw("SEEN", Arity(1, 3), FunctionCategory::math, {ParamKind::scalarOrError}, "", "", false,
                      [this](EvalContext&, std::span<const Operand> a) -> std::expected<Operand, CellError> {
                          std::vector<Value> vs;
                          // A missing argument has no immediate value and is recorded as blank.
                          for (const Operand& o : a) vs.push_back(o.immediate().value_or(Value()));
                          seen.push_back(vs);
                          return Operand::value(Value::num(1));
                      });
        registry->raw("REFTO", Arity(1), FunctionCategory::math, {ParamKind::scalar}, "", "", false,
                      [](EvalContext&, std::span<const Operand> a) -> std::expected<Operand, CellError> {
                          auto n = a[0].valueIf()->integer();
                          if (!n) return std::unexpected(n.error());
                          // Rows count from 0, so REFTO(3) refers to A3 on the first sheet.
                          return Operand::ref(AreaRef(0, RangeRef(CellRef(*n - 1, 0))));
                      });
        ctx->registry = registry;
    }
};

// A column of three with a row of two gives 3 by 2, every item paired with every other: 3 and 5
// give 35. Two larger shapes that differ leave #N/A where one has no item. When both arguments are
// errors, the first one wins. The one-item array {1} gives an array, but A1:A1 gives a plain
// number.
TEST_F(ApplyTest, LiftingOverArrays) {
    const Value na = err(CellError::na);
    const Case cases[] = {
        {"PAIR({1;2;3}, {4,5})", grid({{num(14), num(15)}, {num(24), num(25)}, {num(34), num(35)}})},
        {"PAIR({1,2;3,4}, {1,1,1;1,1,1;1,1,1})",
         grid({{num(11), num(21), na}, {num(31), num(41), na}, {na, na, na}})},
        {"PAIR(#REF!, #NUM!)", err(CellError::ref)},
        {"PAIR({1}, 2)", grid({{num(12)}})},
        {"PAIR(A1, 2)", num(12)},
        {"PAIR(A1:A1, 2)", num(12)},
        {"PAIR(A1:A2, 2)", col({num(12), num(22)})},
        {"PAIR({1,#N/A}, {#DIV/0!,2})", row({err(CellError::div0), na})},
        {"PAIR(B1, 1)", err(CellError::div0)},
        {"REFTO({1,3})", row({num(1), num(3)})},  // a reference result is read per position
        {"REFTO(2)", num(2)},
    };
    EXPECT_CASES(cases);
}

TEST_F(ApplyTest, ScalarOrErrorReceivesErrorsAndMissing) {
    EXPECT_EVAL("SEEN(#N/A, , A1)", num(1));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], (std::vector<Value>{err(CellError::na), Value(), num(1)}));
    // Cleared so that the count below covers the next formula alone.
    seen.clear();
    EXPECT_EVAL("SEEN({1,#N/A})", row({num(1), num(1)}));
    // The two-item array makes two calls, and the error item reaches the function instead of
    // ending its position.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1][0], err(CellError::na));
}

}  // namespace
}  // namespace DiduzCore
