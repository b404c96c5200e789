/*
 * Runs FormulaExplainer over formulas in a small two-sheet workbook and checks the evaluation
 * steps, notes, references and English description it returns. The tests fill cells through the
 * fixture's book, ask for an explanation, and compare a flattened text form of the steps. Formulas
 * that depend on other formula cells need a recalc before they are explained, since the
 * explanation reports current values. The last test covers the value and step records on their
 * own, including their JSON form.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Audit/Formula/FormulaExplainer.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "Platform/Text/Unicode.hpp"
#include "TestSupport/A1.hpp"
#include "TestSupport/Book.hpp"

namespace {

using Audit::EvaluationStep;
using Audit::ExplainedValue;
using Audit::FormulaExplainer;
using Audit::FormulaExplanation;
using DiduzCore::Value;
using TestSupport::at;

// Gives each test its own workbook and two helpers: explain() produces an explanation and
// summary() flattens it to strings, so that whole step lists can be compared in one expectation.
class FormulaExplainerTest : public ::testing::Test {
  protected:
    FormulaExplainerTest() {
        DiduzEngine::bootstrap();
        // Sheet index 0 is "Sheet1" and index 1 is "Sales"; the tests pass 1 to the book's setters
        // to write to Sales.
        book = std::make_unique<TestSupport::Book>(std::vector<std::string>{"Sheet1", "Sales"});
    }
    std::unique_ptr<TestSupport::Book> book;

    // Evaluates the formula as if it stood in the given cell of sheet 0. If no explanation comes
    // back, the expectation fails but an empty one is returned, so the calling test continues
    // without dereferencing an empty optional.
    FormulaExplanation explain(std::string_view formula, std::string_view cell = "C1", std::int64_t maxSteps = 250) {
        // A new explainer for each call keeps one test's step limit from reaching the next.
        FormulaExplainer ex(*book->engine);
        ex.maxSteps = maxSteps;
        auto e = ex.explain(formula, 0, at(cell), DiduzCore::FormulaSyntax::canonical);
        EXPECT_TRUE(e) << formula;
        return e ? *e : FormulaExplanation{};
    }

    // Each step as "expression|kind|depth|display" and, with a note, "|note".
    static std::vector<std::string> summary(const FormulaExplanation& e) {
        std::vector<std::string> out;
        for (const auto& s : e.steps) {
            std::string row = s.expression + "|" + std::string(Audit::toString(s.kind)) + "|" +
                              std::to_string(s.depth) + "|" + s.value.display;
            // The fifth field appears only when a note exists, so a row with four fields also
            // asserts that the step has no note.
            if (s.note) row += "|" + *s.note;
            out.push_back(row);
        }
        return out;
    }
};

using Rows = std::vector<std::string>;

TEST_F(FormulaExplainerTest, StepsInnermostFirstWithBranchNotes) {
    book->number("A1", 12);
    book->number("B1", 1);
    book->number("B2", 2);
    book->number("B3", 3);
    book->put("D1", Value::text("maybe"));
    // Expected steps come in evaluation order, operands before the expression that uses them, and
    // depth counts down to 0 at the whole formula. In IF(A1>10,...) A1 is at depth 2, A1>10 at 1
    // and the IF at 0. Only the branch taken has steps, so IF(A1<0,B1,B2) lists B2 but not B1.
    struct Row {
        const char* formula;
        Rows steps;
    };
    // Literals give no step: "5" has none, and -5+10% is a single step with the value -5 + 0.1 =
    // -4.9. A repeated subexpression is listed once, so SUM(B1:B3)+SUM(B1:B3) has three steps and
    // not five. A LET name bound to a literal gets a step of its own, while one bound to A1 shows
    // only the reference. An uncalled LAMBDA has no steps; a called one shows its argument and the
    // call, but not its body.
    const Row rows[] = {
        {"IF(A1>10,SUM(B1:B3),0)",
         {"A1|reference|2|12", "A1>10|operator|1|TRUE", "B1:B3|range|2|{1;2;3}", "SUM(B1:B3)|function|1|6",
          "IF(A1>10,SUM(B1:B3),0)|function|0|6|Condition is TRUE: the value_if_true branch is used; the "
          "other branch is not evaluated."}},
        {"5", {}},
        {"-5+10%", {"-5+10%|operator|0|-4.9"}},
        {"-A1", {"A1|reference|1|12", "-A1|operator|0|-12"}},
        {"(A1+B1)*2", {"A1|reference|2|12", "B1|reference|2|1", "A1+B1|operator|1|13", "(A1+B1)*2|operator|0|26"}},
        {"SUM(B1:B3)+SUM(B1:B3)",
         {"B1:B3|range|2|{1;2;3}", "SUM(B1:B3)|function|1|6", "SUM(B1:B3)+SUM(B1:B3)|operator|0|12"}},
        {"IF(D1,1,2)", {"D1|reference|1|\"maybe\"", "IF(D1,1,2)|function|0|#VALUE!|The condition is not a logical value."}},
        {"IF(FALSE,A1)",
         {"IF(FALSE,A1)|function|0|FALSE|Condition is FALSE and there is no value_if_false: the result is FALSE."}},
        {"IF(A1<0,B1,B2)",
         {"A1|reference|2|12", "A1<0|operator|1|FALSE", "B2|reference|1|2",
          "IF(A1<0,B1,B2)|function|0|2|Condition is FALSE: the value_if_false branch is used; the other branch is "
          "not evaluated."}},
        {"IFERROR(A1,B1)", {"A1|reference|1|12", "IFERROR(A1,B1)|function|0|12|The first argument is not an error: "
                                                 "the fallback is not evaluated."}},
        {"IFERROR(1/0,B1)",
         {"1/0|operator|1|#DIV/0!", "B1|reference|1|1",
          "IFERROR(1/0,B1)|function|0|1|The first argument is #DIV/0!: the fallback is used."}},
        {"IFNA(1/0,B1)",
         {"1/0|operator|1|#DIV/0!", "IFNA(1/0,B1)|function|0|#DIV/0!|The first argument is not #N/A: the fallback "
                                    "is not evaluated."}},
        {"LET(x,5,x*2)", {"x|name|2|5|Name defined by LET.", "x*2|operator|1|10", "LET(x,5,x*2)|function|0|10"}},
        {"LET(x,A1,x+x)", {"A1|reference|1|12", "x+x|operator|1|24", "LET(x,A1,x+x)|function|0|24"}},
        {"LAMBDA(y,y+1)", {}},
        {"LAMBDA(y,y+1)(A1)", {"A1|reference|1|12", "LAMBDA(y,y+1)(A1)|function|0|13"}},
    };
    for (const auto& row : rows) {
        auto e = explain(row.formula);
        EXPECT_EQ(summary(e), row.steps) << row.formula;
        EXPECT_FALSE(e.isTruncated) << row.formula;
        // Indexes start at 1 and follow list order without gaps.
        for (std::size_t i = 0; i < e.steps.size(); ++i) EXPECT_EQ(e.steps[i].index, static_cast<std::int64_t>(i) + 1);
    }
}

// Without a limit A1*B1+1 has four steps: A1, B1, the product and the sum. A limit of 2 keeps the
// first two, yet the result is still the full 2*3+1 = 7 and the description still covers the whole
// formula.
TEST_F(FormulaExplainerTest, StepLimitTruncatesButKeepsTheWholeResult) {
    book->number("A1", 2);
    book->number("B1", 3);
    auto e = explain("A1*B1+1", "C1", 2);
    EXPECT_EQ(summary(e), (Rows{"A1|reference|2|2", "B1|reference|2|3"}));
    EXPECT_TRUE(e.isTruncated);
    EXPECT_EQ(e.result.number, 7.0);
    EXPECT_EQ(e.description, "Returns A1 multiplied by B1 plus 1.");
}

TEST_F(FormulaExplainerTest, ReferencesCarryCurrentValuesAndFormulas) {
    book->number("A1", 4, 1);
    book->formula("B1", "A1*2", 1);
    // B1 must hold its computed 8 before the explanation reads it.
    book->recalc();
    auto e = explain("SUM(Sales!A:A)+Sales!B1");
    ASSERT_GE(e.steps.size(), 1u);
    ASSERT_EQ(e.steps[0].references.size(), 1u);
    // The first step is the innermost first operand, the whole column Sales!A:A.
    const auto& whole = e.steps[0].references[0];
    EXPECT_EQ(whole.address, "Sales!A:A");
    EXPECT_EQ(whole.sheet, "Sales");
    // A whole column is stored as rows 0 to maxRows - 1 of column 0, not as an open-ended range.
    EXPECT_EQ(whole.range, DiduzCore::RangeRef(0, 0, DiduzCore::Limits::maxRows - 1, 0));
    // The reference spans many cells, so there is no single formula to show.
    EXPECT_FALSE(whole.formula);
    // The last step is the complete formula and carries both references in the order they are
    // written; the one to B1 brings along that cell's value and its own formula.
    const auto& last = e.steps.back();
    ASSERT_EQ(last.references.size(), 2u);
    EXPECT_EQ(last.references[1].address, "Sales!B1");
    EXPECT_EQ(last.references[1].value.number, 8.0);
    EXPECT_EQ(last.references[1].formula, "=A1*2");
}

TEST_F(FormulaExplainerTest, DescriptionsAndFunctionNotes) {
    struct Row {
        const char* formula;
        const char* description;
    };
    // Functions that the sentence already puts into words, such as SUM, still read naturally,
    // while MOD falls back to call notation. FOOBAR is called twice but noted once, as unknown.
    const Row rows[] = {
        {"IF(A1>10,SUM(B1:B3),0)",
         "Returns if A1 is greater than 10 then the sum of B1:B3, otherwise 0. Functions used: IF \u2014 Returns one "
         "value when the condition is true and another when it is false."},
        {"IFERROR(A1/B1,0)", "Returns A1 divided by B1, or 0 if that is an error."},
        {"AVERAGE(A1,B1,C1)", "Returns the average of A1, B1 and C1."},
        {"MOD(A1,2)", "Returns MOD(A1, 2)."},
        {"\"hi\"", "Returns \"hi\"."},
        {"FOOBAR(1)+FOOBAR(2)", "Returns FOOBAR(1) plus FOOBAR(2). Functions used: FOOBAR \u2014 not a known function."},
    };
    for (const auto& row : rows) {
        auto e = explain(row.formula);
        // Only the start of the description is compared, because notes on further functions may
        // follow the expected text.
        EXPECT_EQ(e.description.substr(0, std::string(row.description).size()), row.description) << row.formula;
    }
    // Functions are listed once each, in the order they are first met from the outside in: IF,
    // SUM, ABS. The second SUM, inside ABS, adds nothing.
    auto e = explain("IF(A1,SUM(B1),ABS(SUM(1)))");
    ASSERT_EQ(e.functions.size(), 3u);
    EXPECT_EQ(e.functions[0].name, "IF");
    EXPECT_EQ(e.functions[1].name, "SUM");
    EXPECT_TRUE(e.functions[1].isKnown);
    EXPECT_FALSE(e.functions[1].signature.empty());
    EXPECT_EQ(e.functions[2].name, "ABS");
    // phrase() works on a parsed expression directly, so the wording for "@" and "#" can be
    // checked without evaluating anything.
    EXPECT_EQ(FormulaExplainer::phrase(DiduzCore::FormulaParser::parse("@A1:A3&A1#")),
              "the value of A1:A3 on this row or column joined with the spilled range starting at A1");
}

TEST_F(FormulaExplainerTest, CellsWithoutFormulasGiveNothing) {
    book->number("A1", 1);
    book->formula("B1", "A1+1");
    book->recalc();
    FormulaExplainer ex(*book->engine);
    // Four ways to get no explanation: a constant cell, an empty cell, a sheet index past the two
    // that exist, and text that does not parse.
    EXPECT_FALSE(ex.explain(0, at("A1")));
    EXPECT_FALSE(ex.explain(0, at("Z9")));
    EXPECT_FALSE(ex.explain(2, at("B1")));
    EXPECT_FALSE(ex.explain("SUM(", 0, at("A1"), DiduzCore::FormulaSyntax::canonical));
    // steps() takes the cell first and then the sheet, the reverse of explain(), and reports "no
    // formula" as an empty list instead of an empty optional.
    EXPECT_TRUE(ex.steps(at("A1"), 0).empty());
    auto e = ex.explain(0, at("B1"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->sheet, "Sheet1");
    EXPECT_EQ(e->cell, "B1");
    EXPECT_EQ(e->formula, "=A1+1");
    EXPECT_EQ(e->result.number, 2.0);

    // A sheet index outside the workbook gives an explanation without a sheet name or references.
    auto outside = ex.explain("A1+1", 7, at("A1"), DiduzCore::FormulaSyntax::canonical);
    ASSERT_TRUE(outside);
    EXPECT_EQ(outside->sheet, "");
    for (const auto& step : outside->steps) EXPECT_TRUE(step.references.empty());
}

TEST(ExplainedValueTest, TypesAndJSON) {
    using DiduzCore::ArrayValue;
    EXPECT_EQ(ExplainedValue(Value::num(2)).number, 2.0);
    // Three rows by two columns of the same number: an array reports its size, but leaves the
    // scalar number field unset.
    ExplainedValue arr(Value::array(ArrayValue::repeating(3, 2, Value::num(1))));
    EXPECT_EQ(arr.type, "array");
    EXPECT_EQ(arr.rows, 3);
    EXPECT_EQ(arr.cols, 2);
    EXPECT_FALSE(arr.number);
    // The display text is cut to 60 graphemes, although the source has 200 characters plus quotes.
    EXPECT_EQ(Platform::graphemeCount(ExplainedValue(Value::text(std::string(200, 'a'))).display), 60u);
    EXPECT_EQ(ExplainedValue(Value::blank()).type, "blank");
    // Being an error depends on the type of the value and not on its text, so a string that reads
    // "#N/A" does not count.
    EXPECT_TRUE(ExplainedValue(Value::error(DiduzCore::CellError::na)).isError());
    EXPECT_FALSE(ExplainedValue(Value::text("#N/A")).isError());

    nlohmann::ordered_json j = ExplainedValue(Value::num(2));
    // The exact dump fixes the key order, the "2.0" form of the number, and that unset fields are
    // left out instead of written as null.
    EXPECT_EQ(j.dump(), R"({"display":"2","type":"number","number":2.0})");
    EvaluationStep step;
    step.index = 1;
    step.expression = "A1";
    // The enumerator ends in an underscore because "operator" is a C++ keyword; the JSON name has
    // none.
    step.kind = EvaluationStep::Kind::operator_;
    nlohmann::ordered_json sj = step;
    EXPECT_FALSE(sj.contains("note"));
    EXPECT_EQ(sj["kind"], "operator");
    EXPECT_EQ(sj.get<EvaluationStep>(), step);
    // An unknown kind must make decoding throw.
    sj["kind"] = "mystery";
    EXPECT_THROW(sj.get<EvaluationStep>(), nlohmann::ordered_json::exception);
}

}  // namespace
