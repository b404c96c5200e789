// Guarded evaluation of formulas a model proposes: the budget, the instrumented tree, the runner and the
// formula validator, against hostile formulas.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzIntelligence/EvaluationBudget.hpp"
#include "DiduzIntelligence/FormulaInstrumenter.hpp"
#include "DiduzIntelligence/FormulaValidator.hpp"
#include "DiduzIntelligence/GuardedEvaluation.hpp"
#include "TestSupport/Book.hpp"

namespace {

using namespace DiduzIntelligence;
using DiduzCore::CellRef;
using Failure = EvaluationBudget::Failure;

// Runs the action on a fresh budget and reads the outcome from the budget itself, not from the
// exception. An action may therefore swallow BudgetExceeded and carry on, and its recorded failure
// still comes back. No failure comes back as nullopt.
std::optional<Failure> refusalOf(const std::function<void(EvaluationBudget&)>& action, EvaluationLimits limits = {}) {
    EvaluationBudget budget(limits);
    try {
        action(budget);
    } catch (const BudgetExceeded&) {
        // A throw without a recorded failure would return nullopt and look like success to the
        // caller, so the record is checked here.
        EXPECT_TRUE(budget.failure().has_value());
    }
    return budget.failure();
}

// The boundary cases come in pairs, one at the last accepted amount and one just beyond it, so
// shifting a limit by one breaks a line here. Work, lambda calls and elapsed time are all reported
// as Failure::time; Failure::cells is for produced values.
TEST(EvaluationBudget, RefusesAtEachLimitAndKeepsTheFirstFailure) {
    // The condition i < 1'000'000 makes exactly a million steps, which pass. The <= in the next
    // case makes one more, which is refused.
    EXPECT_EQ(refusalOf([](EvaluationBudget& b) { for (int i = 0; i < 1'000'000; ++i) b.step(); }), std::nullopt);
    EXPECT_EQ(refusalOf([](EvaluationBudget& b) { for (int i = 0; i <= 1'000'000; ++i) b.step(); }), Failure::time);
    // Two limits are at work: a single result may hold up to 1,000,000 values, and the running
    // total is capped as well. Two full results pass, 1,000,001 at once does not, and a third full
    // result is refused although it would pass alone.
    EXPECT_EQ(refusalOf([](EvaluationBudget& b) { b.produce(1'000'000); b.produce(1'000'000); }), std::nullopt);
    EXPECT_EQ(refusalOf([](EvaluationBudget& b) { b.produce(1'000'001); }), Failure::cells);
    EXPECT_EQ(refusalOf([](EvaluationBudget& b) { for (int i = 0; i < 3; ++i) b.produce(1'000'000); }), Failure::cells);
    // An announced loop is judged by its size before it runs: 100,001 expected calls are refused
    // without a single lambdaCall.
    EXPECT_EQ(refusalOf([](EvaluationBudget& b) { b.expect(100'001); }), Failure::time);
    EXPECT_EQ(refusalOf([](EvaluationBudget& b) { b.expect(100'000); }), std::nullopt);
    // Calls that were not announced have a much smaller allowance than announced ones: the
    // 10,001st is refused, while an expect of 100,000 is accepted.
    EXPECT_EQ(refusalOf([](EvaluationBudget& b) { for (int i = 0; i <= 10'000; ++i) b.lambdaCall(); }), Failure::time);
    EvaluationLimits instant;
    instant.seconds = 0;
    EXPECT_EQ(refusalOf([](EvaluationBudget& b) {
                  // With zero seconds allowed, the short sleep makes sure the deadline lies in the
                  // past before the first step is counted.
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
                  for (int i = 0; i < 63; ++i) b.step();  // the clock is not read before the 64th step
                  EXPECT_FALSE(b.failure());
                  b.step();
              }, instant),
              Failure::time);
    // A cells refusal stays the recorded failure when time runs out afterwards.
    EXPECT_EQ(refusalOf([](EvaluationBudget& b) {
                  // The local catch lets the action go on after its first refusal, so
                  // interruptionPoint meets a passed deadline while a cells failure is already
                  // recorded. Overwriting that record would blame the time for a formula that was
                  // too large.
                  try { b.produce(5'000'000); } catch (const BudgetExceeded&) {}
                  b.interruptionPoint();
              }, instant),
              Failure::cells);

    // Announced calls are used up first. With expect(5), calls one to five leave the direct count
    // at 0 and the sixth raises it to 1.
    EvaluationBudget announced({});
    announced.expect(5);
    for (int i = 0; i < 5; ++i) announced.lambdaCall();
    EXPECT_EQ(announced.directLambdaCalls(), 0);
    announced.lambdaCall();
    EXPECT_EQ(announced.directLambdaCalls(), 1);
    EXPECT_EQ(EvaluationBudget::failureFrom("It takes too long to check safely."), Failure::time);
    // The sentence has to match exactly; one trailing space is enough for it not to count as a
    // refusal.
    EXPECT_EQ(EvaluationBudget::failureFrom("It takes too long to check safely. "), std::nullopt);
}

// Book shared by the formula tests: A1 to A3 hold 1, 2, 3, B1 holds text and C1 computes 10. The
// engine is bootstrapped once for the suite, before a test reads the standard function registry.
class Guarded : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { DiduzEngine::bootstrap(); }
    void SetUp() override {
        book.number("A1", 1);
        book.number("A2", 2);
        book.number("A3", 3);
        book.put("B1", DiduzCore::Value::text("North"));
        book.formula("C1", "A1*10");
        book.recalc();
    }
    // Validates as if the formula were to be placed at the given cell of sheet 0. The position
    // matters, because a reference that covers it is circular. The parsed reference is
    // dereferenced unchecked, so pass a well-formed A1 address.
    FormulaValidation check(std::string_view text, std::string_view at = "H1") {
        return FormulaValidator::validate(text, *book.engine, 0, *CellRef::fromA1(at));
    }
    TestSupport::Book book;
};

// Drops the \x01 characters from the formula text so that the expected strings below can be
// written with plain names such as V1 and DATA.
std::string shown(const DiduzCore::Expr& e) {
    std::string s = e.formulaText();
    std::erase(s, '\x01');
    return s;
}

TEST_F(Guarded, InstrumenterPlacesGuardsWhereCostlyResultsAreBuilt) {
    const auto& reg = *DiduzCore::FunctionRegistry::standard();
    // In the rewritten text, LET binds a range operand to a name once, and a second binding calls
    // DATA on it before the body computes anything. For A1:A10*2, V1 is the range, V2 exists just
    // to run the guard, and V1*2 is the original work. Lambda bodies start with TICK, and an IF
    // with a range condition wraps its present branches in PAIR. The last two rows and the IF on a
    // single cell show what must stay untouched.
    struct Case {
        const char* formula;
        const char* rewritten;
    } cases[] = {
        {"A1:A10*2", "LET(V1,A1:A10,V2,DATA(0,V1),V1*2)"},
        {"A1&B1:B3", "LET(V1,B1:B3,V2,DATA(1,A1,V1),A1&V1)"},
        {"IF(A1:A10>0,B1:B10,0)", "LET(V1,PASS(LET(V2,A1:A10,V3,DATA(0,V2),V2>0)),IF(V1,PAIR(0,V1,B1:B10),PAIR(0,V1,0)))"},
        {"LAMBDA(x,x*2)", "LAMBDA(x,LET(V1,TICK(),LET(V2,x,V3,DATA(0,V2),V2*2)))"},
        {"IF(A1,B1:B1000,0)", "IF(A1,B1:B1000,0)"},
        {"IF(A1:A3,,1)", "LET(V1,PASS(A1:A3),IF(V1,,PAIR(0,V1,1)))"},
        {"A1:B2", "A1:B2"},
        {"SUM(1,A1)", "SUM(1,A1)"},
    };
    for (const auto& c : cases) {
        const auto expr = DiduzCore::FormulaParser::parse(c.formula);
        EXPECT_EQ(shown(FormulaInstrumenter(reg).rewrite(expr)), c.rewritten) << c.formula;
        // Two rewrites of one formula are the same tree.
        EXPECT_EQ(FormulaInstrumenter(reg).rewrite(expr), FormulaInstrumenter(reg).rewrite(expr));
    }
}

TEST_F(Guarded, HostileFormulasEndWithTheRightVerdict) {
    // These cells hide sizes from a check that looks at the text alone. SEQUENCE(D1,600) asks for
    // 2000 × 600 = 1,200,000 values, and REPT("ab",D2*1000000) for 2 × 3,000,000 = 6,000,000
    // characters.
    book.number("D1", 2000);
    book.number("D2", 3);
    using Stage = FormulaValidation::Stage;
    // The loop cases are sized against the budget: MAKEARRAY(400,300) needs 120,000 lambda calls
    // and REDUCE 200,000, both above the 100,000 that may be announced. The doubly recursive
    // f(f,30) makes far more than 10,000 direct calls. A1:E1000000 covers 5,000,000 cells, above
    // the four million that may be read at once.
    struct Case {
        const char* formula;
        std::optional<Stage> stage;  // none: valid
        const char* text;            // the reason, or the preview of a valid formula
    } cases[] = {
        {"=SUM(A1:A3)", std::nullopt, "6"},
        {"SUM(A1:A3)", std::nullopt, "6"},
        {"=1/0", std::nullopt, "#DIV/0!"},
        {"=IF(A1:A3>1,A1:A3,0)", std::nullopt, "array 3×1 starting with 0"},
        {"=NOW()>0", std::nullopt, "TRUE"},
        {"=INDIRECT(\"A2\")", std::nullopt, "2"},
        {"=LET(x,2,x*3)", std::nullopt, "6"},
        {"=LAMBDA(a,a+1)(2)", std::nullopt, "3"},
        // Sizes known from the text are refused before anything runs.
        {"=SEQUENCE(2000,600)", Stage::safety, "It would generate more than a million values."},
        {"=REPT(\"ab\",2000000)", Stage::safety, "It would generate more than a million values."},
        // Sizes that only the evaluation shows are refused by the guards, also inside IFERROR.
        {"=SEQUENCE(D1,600)", Stage::safety, "It would generate more than a million values."},
        {"=IFERROR(SEQUENCE(D1,D1),0)", Stage::safety, "It would generate more than a million values."},
        {"=SEQUENCE(1E+300)", Stage::safety, "It would generate more than a million values."},
        {"=A1:B1000000*2", Stage::safety, "It would generate more than a million values."},
        {"=SUM(A1:E1000000)", Stage::safety, "It would read more than four million cells at once."},
        {"=SUM(INDIRECT(\"A1:E1000000\"))", Stage::safety, "It would read more than four million cells at once."},
        {"=REPT(\"ab\",D2*1000000)", Stage::safety, "It would build more than four million characters of text."},
        // Lambda loops.
        {"=MAKEARRAY(400,300,LAMBDA(r,c,r*c))", Stage::safety, "It takes too long to check safely."},
        {"=REDUCE(0,SEQUENCE(200000),LAMBDA(a,b,a+b))", Stage::safety, "It takes too long to check safely."},
        {"=LET(f,LAMBDA(g,n,IF(n<2,n,g(g,n-1)+g(g,n-2))),f(f,30))", Stage::safety, "It takes too long to check safely."},
        // Recursion deeper than the evaluator nests lambdas ends in an error value, not in a crash.
        {"=LET(f,LAMBDA(g,n,IF(n=0,0,1+g(g,n-1))),f(f,D1*10))", std::nullopt, "DEEP"},
        // Names, functions and references that do not exist.
        {"=FOO(1)+BAR(2)", Stage::functions, "These functions do not exist in Zelk Vedur: FOO, BAR."},
        {"=FOO(1)+FOO(2)", Stage::functions, "The function FOO does not exist in Zelk Vedur."},
        {"=IF(A1)", Stage::functions, "IF expects 2 to 3 arguments but got 1."},
        {"=IFERROR(1,2,3)", Stage::functions, "IFERROR expects 2 arguments but got 3."},
        {"=Other!A1", Stage::references, "The sheet \"Other\" does not exist."},
        {"=Revenue*2", Stage::references, "\"Revenue\" is not a defined name, a table or a cell reference."},
        {"=Sales[Amount]", Stage::references, "The table \"Sales\" does not exist."},
        {"=SUM(A1:H10)", Stage::references, "It refers to H1, the cell it would be placed in (circular reference)."},
        {"=SUM(A1:A3", Stage::parse, nullptr},
        {"two lines\nwithout a formula", Stage::normalise, "No formula was found in the answer."},
    };
    for (const auto& c : cases) {
        // No position is given, so H1 applies; that is why SUM(A1:H10) is circular.
        const FormulaValidation v = check(c.formula);
        // A formula that evaluates to an error value still counts as valid: =1/0 passes with the
        // preview "#DIV/0!". Invalid is kept for formulas that are refused or cannot be
        // understood.
        if (!c.stage) {
            EXPECT_TRUE(v.isValid()) << c.formula << ": " << v.reason.value_or("");
            // DEEP is a marker of this table, not a preview. It asks just for some error value,
            // without pinning which one the nesting limit produces.
            if (std::string_view(c.text) == "DEEP") EXPECT_TRUE(v.evaluatesToError()) << v.preview.value_or("");
            else EXPECT_EQ(v.preview.value_or(""), c.text) << c.formula;
            continue;
        }
        EXPECT_FALSE(v.isValid()) << c.formula;
        EXPECT_EQ(v.failedStage, c.stage) << c.formula << ": " << v.reason.value_or("");
        // A null text marks the parse case, where the parser supplies the detail; the fixed
        // opening of the sentence is all that is compared.
        if (c.text) {
            EXPECT_EQ(v.reason.value_or(""), c.text) << c.formula;
        } else {
            EXPECT_TRUE(v.reason.value_or("").starts_with("It is not a valid formula: ")) << v.reason.value_or("");
        }
    }
    // The workbook was never changed.
    EXPECT_FALSE(book.stored("H1"));
    EXPECT_EQ(book.value("C1"), DiduzCore::Value::num(10));
}

TEST_F(Guarded, ValidFormulasCarryTheirWarnings) {
    // F1 to F5 are empty. Dividing 6 by the empty F1 gives #DIV/0!, which carries through the
    // additions. Five cells are empty but the warning names four and ends with an ellipsis.
    const auto v = check("=SUM(A1:A3)/F1+F2+F3+F4+F5");
    ASSERT_TRUE(v.isValid()) << v.reason.value_or("");
    ASSERT_EQ(v.warnings.size(), 2u);
    EXPECT_EQ(v.warnings[0], "With the current data it returns #DIV/0!.");
    EXPECT_EQ(v.warnings[1], "It reads empty cells: F1, F2, F3, F4….");
    // The rewritten formula is what gets validated and returned, and the change is reported twice:
    // by the wasNormalised flag and by a warning for the user.
    const auto semicolon = check("=SUM(A1;A2)");
    ASSERT_TRUE(semicolon.isValid());
    EXPECT_EQ(semicolon.formula, "=SUM(A1,A2)");
    EXPECT_TRUE(semicolon.wasNormalised);
    EXPECT_EQ(semicolon.warnings, std::vector<std::string>{"Separators were converted to the standard syntax."});
}

TEST(FormulaNormalise, FindsTheFormulaInAnAnswer) {
    // The full stop after a closing parenthesis is dropped as punctuation, but the one in =A1*2.
    // stays, since it follows a digit. A single line without an equals sign is given one, while
    // two such lines yield no formula. Curly quotes become straight ones.
    struct Case {
        const char* answer;
        std::optional<std::string> formula;
    } cases[] = {
        {"Use `=SUM(B2:B9)` to total the column.", "=SUM(B2:B9)"},
        {"Formula: =AVERAGE(C:C)", "=AVERAGE(C:C)"},
        {"```excel\n=A1+1\n```", "=A1+1"},
        {"- **=SUM(A1:A3).**", "=SUM(A1:A3)"},
        {"=A1*2.", "=A1*2."},
        {"SUM(A1:A3)", "=SUM(A1:A3)"},
        {"one line\nanother line", std::nullopt},
        {"=IF(A1=\u201Cx\u201D,1,0)", "=IF(A1=\"x\",1,0)"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormulaValidator::normalise(c.answer), c.formula) << c.answer;
    EXPECT_EQ(FormulaValidator::normalise(std::string(8001, '=')), std::nullopt);
}

// A worksheet function that blocks without ever polling the budget, as a runaway implementation would.
std::shared_ptr<DiduzCore::FunctionRegistry> registryWithSleep() {
    // Needed here because the runner test does not use the Guarded fixture, and the standard
    // registry is read just below.
    DiduzEngine::bootstrap();
    auto reg = std::make_shared<DiduzCore::FunctionRegistry>();
    // The standard functions are registered anew in a separate registry, so SLEEPMS stays out of
    // the shared one that the other tests use.
    for (auto spec : DiduzCore::FunctionRegistry::standard()->all()) reg->registerSpec(spec);
    reg->raw("SLEEPMS", 1, DiduzCore::FunctionCategory::information, {DiduzCore::ParamKind::scalar}, "", "", false,
             [](DiduzCore::EvalContext&, std::span<const DiduzCore::Operand> a) -> std::expected<DiduzCore::Operand, DiduzCore::CellError> {
                 std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(a[0].valueIf()->asNumber())));
                 return DiduzCore::Operand::value(DiduzCore::Value::num(1));
             });
    return reg;
}

TEST(GuardedRunner, AbandonsARunawayEvaluationAndCountsItUntilItEnds) {
    auto reg = registryWithSleep();
    EvaluationLimits quick;
    // The runner gives up after about 0.05 s plus 0.05 s of grace, while the function sleeps for
    // 1.5 s. The first two evaluations are therefore still asleep when the third check is made; a
    // much shorter sleep would make the counts below unreliable.
    quick.seconds = 0.05;
    quick.grace = 0.05;
    const auto formula = DiduzCore::FormulaParser::parse("SLEEPMS(1500)+1");
    {
        // The workbook and registry here go away when the scope ends; the abandoned threads own their copies.
        auto wb = std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"S"});
        const auto first = GuardedEvaluation::run(formula, wb, reg, 0, {0, 0}, quick);
        ASSERT_FALSE(first.isValue());
        EXPECT_EQ(first.refusal(), "It takes too long to check safely.");
        // The count belongs to the process, not to a run, so the exact values 1 and 2 hold just as
        // long as no earlier test left a straggler behind.
        EXPECT_EQ(GuardedEvaluation::stragglerCount(), 1);
        // One straggler: a new check still runs.
        const auto second = GuardedEvaluation::run(formula, wb, reg, 0, {0, 0}, quick);
        ASSERT_FALSE(second.isValue());
        EXPECT_EQ(second.refusal(), "It takes too long to check safely.");
        EXPECT_EQ(GuardedEvaluation::stragglerCount(), 2);
        // Two: refused at once.
        const auto third = GuardedEvaluation::run(DiduzCore::FormulaParser::parse("1+1"), wb, reg, 0, {0, 0}, quick);
        ASSERT_FALSE(third.isValue());
        EXPECT_EQ(third.refusal(), "Earlier checks are still running. Try again in a moment.");
    }
    // The registry handle was declared outside the scope above, so it has to be dropped separately
    // for the sleeping threads to be left with their own copies.
    reg.reset();
    // Waits up to 1000 × 10 ms = 10 s, well beyond the sleep of 1.5 s, so a thread that never ends
    // fails the test instead of hanging it.
    for (int i = 0; i < 1000 && GuardedEvaluation::stragglerCount() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(GuardedEvaluation::stragglerCount(), 0);
    auto wb = std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"S"});
    // Runs with the default limits and the standard registry: once the stragglers have ended, new
    // checks are accepted again.
    const auto after = GuardedEvaluation::run(DiduzCore::FormulaParser::parse("1+1"), wb, DiduzCore::FunctionRegistry::standard(), 0, {0, 0});
    ASSERT_TRUE(after.isValue());
    EXPECT_EQ(after.value(), DiduzCore::Value::num(2));
}

}  // namespace
