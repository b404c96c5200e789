/*
 * Pins how an error value in a cell is explained: the chain of cells followed back towards the
 * origin, and the causes reported for it. The fixture recalculates the book, explains one cell and
 * can flatten a single cause into one line of text for comparison. Messages are compared word for
 * word, so a change of wording in the explainer has to be repeated here. Tests that change the
 * explainer's settings build their own instance instead of using the helper.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Audit/Formula/ErrorExplainer.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "TestSupport/A1.hpp"
#include "TestSupport/Book.hpp"

namespace {

using Audit::ErrorExplainer;
using Audit::ErrorExplanation;
using DiduzCore::CellError;
using DiduzCore::Value;
using TestSupport::at;
using Strings = std::vector<std::string>;

class ErrorExplainerTest : public ::testing::Test {
  protected:
    ErrorExplainerTest() {
        DiduzEngine::bootstrap();
        book = std::make_unique<TestSupport::Book>(std::vector<std::string>{"Sheet1", "My Sheet"});
    }
    std::unique_ptr<TestSupport::Book> book;

    // The result is empty when the cell has no error to explain, so callers assert on it before
    // reading any field.
    std::optional<ErrorExplanation> explain(std::string_view cell, std::int64_t sheet = 0) {
        book->recalc();
        return ErrorExplainer(*book->engine).explain(sheet, at(cell));
    }
    // The only cause's detail, and its cells after " | ".
    std::string onlyCause(std::string_view cell) {
        auto e = explain(cell);
        // Any other number of causes is returned as text, for example "(2 causes)", or "(0
        // causes)" when there is no explanation. The comparison then fails with a readable message
        // instead of reading causes[0] of an empty list.
        if (!e || e->causes.size() != 1) return "(" + std::to_string(e ? e->causes.size() : 0) + " causes)";
        std::string out = e->causes[0].detail + " |";
        for (const auto& c : e->causes[0].cells) out += " " + c;
        return out;
    }
};

TEST_F(ErrorExplainerTest, NothingToExplain) {
    book->number("A1", 3);
    // A plain number, a sheet index past the two sheets and a cell that was never written all give
    // no explanation.
    EXPECT_FALSE(explain("A1"));
    EXPECT_FALSE(explain("A1", 2));
    EXPECT_FALSE(explain("Q7"));
}

TEST_F(ErrorExplainerTest, FollowsTheErrorToItsOrigin) {
    book->formula("A1", "B1*2");
    book->formula("B1", "1/0");
    auto e = explain("A1");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->error, CellError::div0);
    // The chain starts at the cell asked about and ends at the origin: A1 only passes on the error
    // that B1 produces.
    EXPECT_EQ(e->chain, (Strings{"Sheet1!A1", "Sheet1!B1"}));
    EXPECT_EQ(e->cell, "Sheet1!A1");
    EXPECT_EQ(e->originCell, "Sheet1!B1");
    ASSERT_EQ(e->causes.size(), 1u);
    EXPECT_EQ(e->causes[0].expression, "1/0");
    EXPECT_EQ(e->causes[0].detail, "The denominator 0 evaluates to 0.");
    EXPECT_EQ(e->causes[0].cells, Strings{"Sheet1!B1"});
    EXPECT_EQ(e->summary, ErrorExplainer::meaning(CellError::div0));
    EXPECT_EQ(e->suggestion, ErrorExplainer::suggestion(CellError::div0));
}

TEST_F(ErrorExplainerTest, CyclesGetACauseOfTheirOwn) {
    book->formula("A1", "B1+1");
    book->formula("B1", "A1+1");
    auto e = explain("A1");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->error, CellError::circular);
    EXPECT_EQ(e->chain, (Strings{"Sheet1!A1", "Sheet1!B1"}));
    // The first cause describes the loop itself, with its cells joined by arrows. The second is
    // the ordinary cause for the formula of B1, where the chain ends because its next step would
    // lead back to A1.
    ASSERT_EQ(e->causes.size(), 2u);
    EXPECT_EQ(e->causes[0].expression, "Sheet1!A1 \u2192 Sheet1!B1");
    EXPECT_EQ(e->causes[0].detail, "These cells depend on each other in a loop.");
    EXPECT_EQ(e->causes[1].expression, "A1");
    EXPECT_EQ(e->causes[1].detail,
              "This part of the formula evaluates to #CIRC!. Sheet1!A1 contains #CIRC! (result of =B1+1).");
}

TEST_F(ErrorExplainerTest, CausesByKindOfPart) {
    book->put("A1", Value::error(CellError::na));
    book->put("T1", Value::text("abc"));
    book->number("N1", -8);
    book->formula("C1", "AVERAGE(B1:B3)");
    book->formula("C2", "NA()");
    book->formula("C3", "SUMM(1)");
    book->formula("C4", "ABS(1,2)");
    book->formula("C5", "T1+1");
    // Division binds tighter than &, so the failing part is 1/0 and the text in T1 is not blamed.
    book->formula("C6", "T1&1/0");
    // N1 is -8, so this asks for the square root of a negative number.
    book->formula("C7", "N1^0.5");
    book->formula("C8", "Nowhere!A1+1");
    book->formula("C9", "-T1");
    book->formula("C10", "VLOOKUP(\"zz\",D1:E2,2,FALSE)");
    book->formula("C11", "#REF!+1");
    book->formula("C12", "1/Z1");
    book->formula("C13", "'My Sheet'!A1/0");
    book->formula("C14", "UnknownName+1");
    struct Row {
        const char* cell;
        const char* cause;
    };
    // Each expected text is the detail, a bar and the cells of the cause. Compare C12 and C13:
    // both divide by zero, but the denominator Z1 is a reference and is listed itself, while the
    // literal 0 leaves only the formula's own cell to point at.
    const Row rows[] = {
        {"A1", "The cell contains the error value #N/A typed in directly (not the result of a formula). | Sheet1!A1"},
        {"C1", "AVERAGE found no numbers to average in its arguments (empty cells and text are ignored). | Sheet1!B1:B3"},
        {"C2", "NA() deliberately returns #N/A to mark a missing value. | Sheet1!C2"},
        {"C3", "SUMM is not a known function. | Sheet1!C3"},
        {"C4", "ABS received 2 arguments; it expects ABS(number). | Sheet1!C4"},
        {"C5", "T1 is the text \"abc\", which cannot be used as a number with \"+\". Sheet1!T1 contains \"abc\". | "
               "Sheet1!T1"},
        {"C6", "The denominator 0 evaluates to 0. | Sheet1!C6"},
        {"C7", "The power N1^0.5 = -8^0.5 is not a real number. | Sheet1!N1"},
        {"C8", "The sheet \"Nowhere\" does not exist. | Sheet1!C8"},
        {"C9", "T1 is the text \"abc\", which cannot be used as a number. Sheet1!T1 contains \"abc\". | Sheet1!T1"},
        {"C10", "VLOOKUP returns #N/A for these arguments: argument 1 (\"zz\") = \"zz\", argument 2 (D1:E2) = "
                "{(blank),(blank);(blank),(bla\u2026, argument 3 (2) = 2, argument 4 (FALSE) = FALSE. | Sheet1!D1:E2"},
        {"C11", "The formula contains the literal #REF!: the cell, range or sheet it pointed to was deleted. | "
                "Sheet1!C11"},
        {"C12", "The denominator Z1 is empty (treated as 0). Sheet1!Z1 is empty. | Sheet1!Z1"},
        {"C13", "The denominator 0 evaluates to 0. | Sheet1!C13"},
        {"C14", "The name \"UnknownName\" is not defined (and is not a table). | Sheet1!C14"},
    };
    // A mismatch does not end the loop, so the cell name is printed to tell the failing rows
    // apart.
    for (const auto& row : rows) EXPECT_EQ(onlyCause(row.cell), row.cause) << row.cell;
}

TEST_F(ErrorExplainerTest, LookupsMoveToTheCellHoldingTheError) {
    book->put("E2", Value::error(CellError::na));
    // No formula names E2 by itself: it lies inside the range argument D:E, and the chain has to
    // move on to the cell there that holds the error.
    book->formula("A1", "VLOOKUP(A2,D:E,2,FALSE)");
    auto e = explain("A1");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->chain, (Strings{"Sheet1!A1", "Sheet1!E2"}));
}

TEST_F(ErrorExplainerTest, ChainStopsAtItsLimitWithoutCauses) {
    book->formula("A1", "1/0");
    // Each cell adds 1 to the one above it, so the error of A1 travels through 80 cells down to
    // A80.
    for (int r = 2; r <= 80; ++r) book->formula("A" + std::to_string(r), "A" + std::to_string(r - 1) + "+1");
    book->recalc();
    ErrorExplainer ex(*book->engine);
    auto e = ex.explain(0, at("A80"));
    ASSERT_TRUE(e);
    // By default the walk stops after 64 cells, from A80 up to A17. The origin A1 is not reached,
    // so no causes are given.
    EXPECT_EQ(e->chain.size(), 64u);
    EXPECT_TRUE(e->causes.empty());
    // A limit of 100 is longer than the 80-cell chain, and the same explainer picks it up on its
    // next call.
    ex.maxChain = 100;
    e = ex.explain(0, at("A80"));
    EXPECT_EQ(e->originCell, "Sheet1!A1");
    EXPECT_EQ(e->causes.size(), 1u);
}

TEST_F(ErrorExplainerTest, WithoutRecalculatingVolatileValuesStayAsScanned) {
    // A volatile formula keeps the engine pending for ever; explaining without recalculating reads the
    // values the caller's own pass left, so the error and the random number both stay put.
    book->formula("A1", "RAND()");
    // RAND() stays below 1, so A1<2 holds for every draw and B1 is an error whatever the number
    // is.
    book->formula("B1", "IF(A1<2,1/0,0)");
    // This pass is needed because the explainer below does not recalculate: it reads the values
    // left here.
    book->recalc();
    const Value before = book->value("A1");
    ErrorExplainer ex(*book->engine);
    ex.recalculateFirst = false;
    // Repeated calls give a stray recalculation several chances to draw a new number, which the
    // comparison with the earlier value would show.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(ex.explain(0, at("B1")));
    EXPECT_EQ(book->value("A1"), before);
}

TEST_F(ErrorExplainerTest, JSONForm) {
    book->formula("A1", "1/0");
    auto e = explain("A1");
    ASSERT_TRUE(e);
    nlohmann::ordered_json j = *e;
    // ordered_json keeps insertion order, so this pins "error" as the first key written. Its value
    // is the text shown in a cell, not a number.
    EXPECT_EQ(j.begin().key(), "error");
    EXPECT_EQ(j["error"], "#DIV/0!");
    EXPECT_EQ(j.get<ErrorExplanation>(), *e);
    // A missing key must make reading fail instead of giving an explanation with an empty chain.
    j.erase("chain");
    EXPECT_THROW(j.get<ErrorExplanation>(), nlohmann::ordered_json::exception);
}

}  // namespace
