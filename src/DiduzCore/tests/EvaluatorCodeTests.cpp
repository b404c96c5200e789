// The compiled form of simple formulas against the tree walk: same values, same cell reads in the same
// order, and no compiled form for what it does not cover.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EvaluatorTestSupport.hpp"

namespace DiduzCore::Testing {
namespace {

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
        putFormula("B1", "1", row({num(1), num(0), err(CellError::div0)}));
        putFormula("B2", "1", num(1e308));
        put("C1", num(0));
        put("A1", num(3), 1);
        ctx->setHook(&hook);
    }

    // Both paths for one formula, from a fresh list of cleaned areas each.
    void check(const std::string& text) {
        const Expr expr = FormulaParser::parse(text);
        std::vector<FormulaStep> code;
        ASSERT_TRUE(EvalContext::compile(expr, code)) << text;
        hook.cleaned.clear();
        const Value tree = ctx->derefCatching(expr);
        const std::vector<AreaRef> treeReads = hook.cleaned;
        hook.cleaned.clear();
        const Value compiled = ctx->runCode(code);
        EXPECT_TRUE(compiled == tree) << text << ": compiled " << show(compiled) << ", tree " << show(tree);
        EXPECT_EQ(hook.cleaned, treeReads) << text;
    }

    RecordingHook hook;
};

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

TEST_F(EvaluatorCodeTest, LeavesOtherFormulasToTheTreeWalk) {
    for (const char* text : {"SUM(A1:A2)", "A1:A2", "Diduz2!A1", "A1+SUM(A1)", "IF(A1,1,2,3)", "IF(,1,2)",
                             "\"text\"", "{1,2}", "LET(x,1,x)", "A1#", "IFERROR(A6,1)"}) {
        std::vector<FormulaStep> code;
        EXPECT_FALSE(EvalContext::compile(FormulaParser::parse(text), code)) << text;
        EXPECT_TRUE(code.empty()) << text;
    }
}

TEST_F(EvaluatorCodeTest, DeepExpressionsStayOnTheTreeWalk) {
    // A right-leaning sum needs one stack place per level.
    std::string text = "1";
    for (int i = 0; i < 40; ++i) text = "1+(" + text + ")";
    std::string left = "1";
    for (int i = 0; i < 40; ++i) left = "(" + left + ")+1";
    std::vector<FormulaStep> code;
    EXPECT_FALSE(EvalContext::compile(FormulaParser::parse(text), code));
    ASSERT_TRUE(EvalContext::compile(FormulaParser::parse(left), code));
    EXPECT_TRUE(ctx->runCode(code) == num(41));
}

}  // namespace
}  // namespace DiduzCore::Testing
