// The compiled form of simple formulas against the tree walk: same values, same cell reads in the same
// order, and no compiled form for what it does not cover.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "TestSupport/EvalFixture.hpp"

namespace DiduzCore {
namespace {

using namespace TestSupport;

// Runs the same formula through the tree walk and through its compiled steps and demands equal
// results, so that the compiled form can never change what a cell shows. check also compares the
// areas each path asked the hook to clean. A second comparison covers the shorter way for plain
// numbers, switched by numberSteps on the context. The last tests fix the limits: where compile
// must refuse and leave a formula to the tree walk.
class EvaluatorCodeTest : public EvalFixture {
  protected:
    void SetUp() override {
        put("A1", num(3));
        put("A2", num(-2.5));
        put("A3", txt("7"));
        put("A4", txt("abc"));
        put("A5", boolean(true));
        put("A6", err(CellError::na));
        // A7 stays blank
        put("A8", txt("TRUE"));
        // A formula cell whose cached result is an array, so that reading a single cell can meet
        // more than a scalar.
        putFormula("B1", "1", row({num(1), num(0), err(CellError::div0)}));
        // Close to the largest double, so that B2*10 overflows.
        putFormula("B2", "1", num(1e308));
        put("C1", num(0));
        put("A1", num(3), 1);
        ctx->setHook(&hook);
    }

    // Both paths for one formula, from a fresh list of cleaned areas each.
    void check(const std::string& text) {
        // A failed ASSERT here leaves only this helper; the loop in the test goes on with the next
        // formula.
        const Expr expr = FormulaParser::parse(text);
        std::vector<FormulaStep> code;
        ASSERT_TRUE(EvalContext::compile(expr, code)) << text;
        // Cleared before each path, or the second list would also hold the reads of the first.
        hook.cleaned.clear();
        const Value tree = ctx->derefCatching(expr);
        const std::vector<AreaRef> treeReads = hook.cleaned;
        hook.cleaned.clear();
        const Value compiled = ctx->runCode(code);
        EXPECT_TRUE(compiled == tree) << text << ": compiled " << show(compiled) << ", tree " << show(tree);
        // Comparing the lists checks order and repeats too. A compiled IF that also read the
        // branch not taken would give the right value and still fail here.
        EXPECT_EQ(hook.cleaned, treeReads) << text;
    }

    // Records each area either path asks to have cleaned; SetUp attaches it to the context.
    RecordingHook hook;
};

// The list mixes blanks, numeric and other text, booleans, errors and a cached array as operands
// and as IF conditions. A6+1 and 1+A6 put the error on either side, and A1-A2/C1 divides by zero.
// The IF formulas tell an empty argument from an omitted one, and 1+IF(A1>2,A1,0)*2 needs a value
// kept waiting while the IF runs.
TEST_F(EvaluatorCodeTest, AgreesWithTheTreeWalk) {
    const std::vector<std::string> formulas = {
        "1",
        "-2.5",
        "TRUE",
        "#N/A",
        "A1",
        "A7",
        "A1*2+1",
        "(A1+A2)*-A1",
        "A1-A2/C1",
        "A1^0.5",
        "C1^-1",
        "A3+1",
        "A4+1",
        "A5+A1",
        "A6+1",
        "1+A6",
        "A7&A4",
        "A1&A4",
        "A1%",
        "A4%",
        "+A1",
        "-A7",
        "-A4",
        "A1=3",
        "A1<>A3",
        "A4>A1",
        "A7=0",
        "B1",
        "B1+1",
        "-B1",
        "B2*10",
        "IF(A1>2,A1,-A1)",
        "IF(A1>5,A1,-A1)",
        "IF(A1,1,2)",
        "IF(C1,1,2)",
        "IF(A7,1,2)",
        "IF(A4,1,2)",
        "IF(A8,1,2)",
        "IF(A6,1,2)",
        "IF(A5,,2)",
        "IF(C1,1,)",
        "IF(C1,1)",
        "IF(A1>2,IF(A2>0,1,IF(A5,A1+A2,0)),3)",
        "IF(B1,A1,A2)",
        "IF(B1>0,A1*2,A4)",
        "1+IF(A1>2,A1,0)*2",
        "IF(A1>2,A6,A4)",
    };
    for (const std::string& f : formulas) check(f);
}

// With cell reads served from the store, runs on plain numbers take a shorter way; it must give what the
// general run gives, including where it has to give up half-way.
TEST_F(EvaluatorCodeTest, NumberRunsAgreeWithTheGeneralRun) {
    // 0.1 has no exact double, so D1*3=0.3 would expose a comparison done differently on the two
    // ways.
    put("D1", num(0.1));
    // D2*D2 leaves the range of a double, while D2*10-D2 stays within it.
    put("D2", num(1e300));
    // Negative zero counts as zero in a condition or a division, but its sign can be lost on the
    // way.
    put("D3", num(-0.0));
    // The only formula cell here marked clean, so that reading an up-to-date cached number is
    // covered.
    putFormula("E1", "1", num(4))->state = FormulaState::clean;
    // Without this, cell reads would not be served from the store and the shorter way would not be
    // tested.
    ctx->cachedCellReads = true;
    const std::vector<std::string> formulas = {"1",
                                               "2.5*4",
                                               "TRUE",
                                               "FALSE",
                                               "A1",
                                               "A1*2+1",
                                               "A1-A2/C1",
                                               "A1/A2",
                                               "C1/A1",
                                               "(A1+A2)*-A1",
                                               "-A1",
                                               "D1+D1+D1",
                                               "D2*D2",
                                               "-D2*D2",
                                               "D2*10-D2",
                                               "D3",
                                               "-D3",
                                               "1/D3",
                                               "A1=3",
                                               "A1<>3",
                                               "A1<A2",
                                               "A1<=3",
                                               "A1>=3.0001",
                                               "A2>A1",
                                               "D1*3=0.3",
                                               "A1=TRUE",
                                               "TRUE=TRUE",
                                               "TRUE+1",
                                               "-TRUE",
                                               "A5",
                                               "A5+1",
                                               "A7",
                                               "A7+1",
                                               "A3+1",
                                               "A6",
                                               "A6+1",
                                               "A1^2",
                                               "A1&A2",
                                               "A1%",
                                               "E1",
                                               "E1*2",
                                               "B1",
                                               "B1+1",
                                               "IF(A1>2,A1,-A1)",
                                               "IF(A1>5,A1,-A1)",
                                               "IF(A1,1,2)",
                                               "IF(C1,1,2)",
                                               "IF(C1,1)",
                                               "IF(C1,1,)",
                                               "IF(A1,,2)",
                                               "IF(D3,1,2)",
                                               "IF(A5,1,2)",
                                               "IF(A7,1,2)",
                                               "IF(A1>2,IF(A2>0,1,IF(A1<5,A1+A2,0)),3)",
                                               "1+IF(A1>2,A1,0)*2",
                                               "IF(A1>2,A1>1,A1)",
                                               "IF(A1>2,TRUE,1)",
                                               "IF(A1>2,A6,A1)",
                                               "IF(A2>2,A6,A1)"};
    // Giving up half-way happens in formulas such as IF(A1>2,A6,A1), where the condition is a
    // plain comparison but the chosen cell holds an error. In IF(A2>2,A6,A1) the same cell is
    // never chosen, as A2 is -2.5.
    for (const std::string& text : formulas) {
        const Expr expr = FormulaParser::parse(text);
        std::vector<FormulaStep> code;
        ASSERT_TRUE(EvalContext::compile(expr, code)) << text;
        const Value tree = ctx->derefCatching(expr);
        // Both runs use the same steps, so this switch is the only difference between them.
        ctx->numberSteps = false;
        const Value general = ctx->runCode(code);
        ctx->numberSteps = true;
        const Value numbers = ctx->runCode(code);
        EXPECT_TRUE(general == tree) << text << ": general " << show(general) << ", tree " << show(tree);
        EXPECT_TRUE(numbers == general)
            << text << ": numbers " << show(numbers) << ", general " << show(general);
        // The kinds are compared as well, so that a boolean result such as A1=3 cannot come back
        // as the number 1.
        EXPECT_EQ(numbers.kind(), general.kind()) << text;
        if (numbers.isNumber() && general.isNumber()) {
            // 0.0 and -0.0 compare as equal, so only the sign bit shows a lost sign.
            EXPECT_EQ(std::signbit(numbers.asNumber()), std::signbit(general.asNumber())) << text;
        }
    }
}

// Among the refused are ranges, other sheets, text and array constants, function calls, and IF
// with an empty condition or too many arguments. One such part is enough to refuse the whole
// formula, as in A1+SUM(A1).
TEST_F(EvaluatorCodeTest, LeavesOtherFormulasToTheTreeWalk) {
    for (const char* text : {"SUM(A1:A2)", "A1:A2", "Sheet2!A1", "A1+SUM(A1)", "IF(A1,1,2,3)", "IF(,1,2)",
                             "\"text\"", "{1,2}", "LET(x,1,x)", "A1#", "IFERROR(A6,1)"}) {
        std::vector<FormulaStep> code;
        EXPECT_FALSE(EvalContext::compile(FormulaParser::parse(text), code)) << text;
        // A refusal must not leave steps behind. In A1+SUM(A1) the first operand could be compiled
        // before the call is met.
        EXPECT_TRUE(code.empty()) << text;
    }
}

TEST_F(EvaluatorCodeTest, DeepExpressionsStayOnTheTreeWalk) {
    // A right-leaning sum needs one stack place per level.
    std::string text = "1";
    // In 1+(1+(...)) every left-hand 1 waits for the sum to its right, so 40 levels hold 41 values
    // at once, more than compile accepts.
    for (int i = 0; i < 40; ++i) text = "1+(" + text + ")";
    std::string left = "1";
    // Leaning left, each sum is finished before the next 1 is loaded, so two places are enough at
    // any length.
    for (int i = 0; i < 40; ++i) left = "(" + left + ")+1";
    std::vector<FormulaStep> code;
    EXPECT_FALSE(EvalContext::compile(FormulaParser::parse(text), code));
    ASSERT_TRUE(EvalContext::compile(FormulaParser::parse(left), code));
    // The innermost 1 plus 40 additions of 1 give 41.
    EXPECT_TRUE(ctx->runCode(code) == num(41));
}

}  // namespace
}  // namespace DiduzCore
