/*
 * Checks the comparison of formulas by shape, meaning by tokens whose references are written
 * relative to the cell holding the formula. FormulaShape produces those tokens, FormulaDiff
 * compares two token lists, and the FormulaComparison functions parse two formulas and pass their
 * tokens on to the diff. A written diff sees the text of references; a relative diff treats a
 * copied formula as unchanged.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Audit/Formula/FormulaShape.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "TestSupport/A1.hpp"

namespace {

using Audit::FormulaComparison::diff;
using Audit::FormulaComparison::relativeDiff;
using Audit::FormulaDiff;
using Audit::FormulaShape;
using DiduzCore::FormulaSyntax;
using TestSupport::at;
using Tokens = std::vector<std::string>;

// Writes segments as "kind token" pairs, so a failed case shows readable text.
std::string segmentsText(const FormulaDiff& d) {
    std::string out;
    for (const auto& s : d.segments)
        out += (out.empty() ? "" : ", ") + std::string(Audit::toString(s.kind)) + " " + s.token;
    return out;
}

TEST(FormulaShape, RelativeTokensAgainstTheFormulasCell) {
    struct Row {
        const char* formula;
        const char* cell;
        const char* r1c1;
    };
    // A fully absolute reference is independent of the cell, so $C$2 is R2C3 from both A1 and Z99.
    // A sheet prefix stays in front of the relative part.
    const Row rows[] = {
        {"A1+B$2", "C3", "R[-2]C[-2]+R2C[-1]"},
        {"A2+B$2", "C4", "R[-2]C[-2]+R2C[-1]"},
        {"$C$2", "A1", "R2C3"},
        {"$C$2", "Z99", "R2C3"},
        {"Sheet2!C3", "C3", "Sheet2!RC"},
    };
    for (const auto& row : rows) {
        auto shape = FormulaShape::fromFormula(row.formula, at(row.cell), FormulaSyntax::canonical);
        ASSERT_TRUE(shape) << row.formula;
        EXPECT_EQ(shape->r1c1, row.r1c1) << row.formula;
    }
    EXPECT_FALSE(FormulaShape::fromFormula("SUM(", at("A1"), FormulaSyntax::canonical));
    // Both are "the cell to the left, times 2", RC[-1]*2, so the shapes compare equal though the
    // texts differ.
    EXPECT_EQ(*FormulaShape::fromFormula("A1*2", at("B1"), FormulaSyntax::canonical),
              *FormulaShape::fromFormula("B1*2", at("C1"), FormulaSyntax::canonical));
}

TEST(FormulaDiff, SegmentsChangesAndSummary) {
    struct Row {
        Tokens old, now;
        const char* segments;
        const char* summary;
    };
    // Neighbouring removed and added tokens form one change, and an equal token closes it. That is
    // why "+B1 → *B2" is one change, while swapping X and Y gives two, split by the Y that is
    // kept. Tokens are joined without spaces, and an empty side reads "(nothing)".
    const Row rows[] = {
        {{"R[-2]C[-2]", "+", "R2C[-1]"}, {"R[-2]C[-2]", "*", "R2C[-1]"},
         "equal R[-2]C[-2], removed +, added *, equal R2C[-1]", "+ \u2192 *"},
        {{"A1", "+", "B1"}, {"A1", "*", "B2"}, "equal A1, removed +, removed B1, added *, added B2",
         "+B1 \u2192 *B2"},
        {{"A1", "+", "1"}, {"A1"}, "equal A1, removed +, removed 1", "+1 \u2192 (nothing)"},
        {{"X", "Y"}, {"Y", "X"}, "removed X, equal Y, added X", "X \u2192 (nothing); (nothing) \u2192 X"},
        {{}, {}, "", "identical"},
        {{}, {"A", "B"}, "added A, added B", "(nothing) \u2192 AB"},
        // The common suffix is not set aside for a small table: the walk keeps the first A.
        {{"X", "A"}, {"A", "Y", "A"}, "removed X, equal A, added Y, added A", "X \u2192 (nothing); (nothing) \u2192 YA"},
        // Canonically equivalent tokens are equal.
        {{"\"e\u0301\""}, {"\"\u00E9\""}, "equal \"e\u0301\"", "identical"},
    };
    for (const auto& row : rows) {
        FormulaDiff d(row.old, row.now);
        EXPECT_EQ(segmentsText(d), row.segments);
        EXPECT_EQ(d.summary(), row.summary);
        EXPECT_EQ(d.isIdentical(), std::string(row.summary) == "identical");
    }
    auto changes = FormulaDiff({"X", "Y"}, {"Y", "X"}).changes();
    ASSERT_EQ(changes.size(), 2u);
    // In the change itself the empty side is an empty string; "(nothing)" belongs to the summary
    // only.
    EXPECT_EQ(changes[0], (FormulaDiff::Change{"X", ""}));
    EXPECT_EQ(changes[1], (FormulaDiff::Change{"", "X"}));
}

TEST(FormulaDiff, LongListsKeepTheirEndsAndReportTheMiddleAsOneChange) {
    // 3000 × 3000 tokens would need a 9M-cell table; the common ends are set aside and what remains,
    // still too large, is one change.
    Tokens old(3000), now(3000);
    for (int i = 0; i < 3000; ++i) {
        old[i] = "a" + std::to_string(i);
        now[i] = "b" + std::to_string(i);
    }
    // Overwrites a0, b0 and the last pair, so the first differing tokens are a1 and b1.
    old.front() = now.front() = "head";
    old.back() = now.back() = "tail";
    FormulaDiff d(old, now);
    // Head and tail plus 2998 removed and 2998 added tokens. The removals fill indexes 1 to 2998,
    // so the first addition, b1, is at 1 + 2998.
    ASSERT_EQ(d.segments.size(), 2u + 2 * 2998);
    EXPECT_EQ(d.segments.front().kind, FormulaDiff::Kind::equal);
    EXPECT_EQ(d.segments.back().kind, FormulaDiff::Kind::equal);
    EXPECT_EQ(d.segments[1].token, "a1");
    EXPECT_EQ(d.segments[1 + 2998].token, "b1");
    EXPECT_EQ(d.changes().size(), 1u);

    // Below the limit after trimming, the table runs as usual.
    Tokens longOld(5000, "x"), longNew(5000, "x");
    // 5000 × 5000 would be 25 million cells, but trimming the equal ends leaves one token on each
    // side.
    longOld[2500] = "y";
    longNew[2500] = "z";
    EXPECT_EQ(FormulaDiff(longOld, longNew).summary(), "y \u2192 z");
}

TEST(FormulaComparison, WrittenAndRelativeDiffs) {
    const auto& syn = FormulaSyntax::canonical;
    EXPECT_EQ(diff("A1+B$2", "A2+B$2", syn)->summary(), "A1 \u2192 A2");
    // The second formula is the first one copied a row down, so relative to C3 and C4 nothing
    // changed, although the written diff above reports A1 → A2.
    EXPECT_TRUE(relativeDiff("A1+B$2", at("C3"), "A2+B$2", at("C4"), syn)->isIdentical());
    EXPECT_EQ(relativeDiff("A1+1", at("B1"), "A2+1", at("B1"), syn)->summary(), "RC[-1] \u2192 R[1]C[-1]");
    // If either formula fails to parse there is no diff at all, which differs from an identical or
    // empty one.
    EXPECT_FALSE(diff("SUM(", "A1", syn));
    EXPECT_FALSE(diff("A1", "SUM(", syn));
    EXPECT_FALSE(relativeDiff("A1", at("A1"), "(", at("A1"), syn));
    EXPECT_EQ(diff("SUM(1;2)", "SUM(1;3)", FormulaSyntax::semicolon)->summary(), "2 \u2192 3");
}

TEST(FormulaShapeJSON, RoundTripsAndRejectsUnknownKinds) {
    auto shape = *FormulaShape::fromFormula("A1+1", at("B2"), FormulaSyntax::canonical);
    nlohmann::ordered_json j = shape;
    // From B2, A1 is one up and one left. The r1c1 text is the tokens joined together, and both
    // are stored.
    EXPECT_EQ(j.dump(), R"({"tokens":["R[-1]C[-1]","+","1"],"r1c1":"R[-1]C[-1]+1"})");
    EXPECT_EQ(j.get<FormulaShape>(), shape);

    FormulaDiff d({"A"}, {"B"});
    nlohmann::ordered_json dj = d;
    EXPECT_EQ(dj.dump(), R"({"segments":[{"kind":"removed","token":"A"},{"kind":"added","token":"B"}]})");
    EXPECT_EQ(dj.get<FormulaDiff>(), d);
    nlohmann::ordered_json change = FormulaDiff::Change{"a", "b"};
    // The C++ member is new_, since "new" is a keyword, but the JSON key is plain "new".
    EXPECT_EQ(change.dump(), R"({"old":"a","new":"b"})");

    auto bad = nlohmann::ordered_json::parse(R"({"segments":[{"kind":"moved","token":"A"}]})");
    EXPECT_THROW(bad.get<FormulaDiff>(), nlohmann::ordered_json::exception);
    // "r1c1" is missing, and it is not rebuilt from the tokens: decoding throws.
    auto missing = nlohmann::ordered_json::parse(R"({"tokens":[]})");
    EXPECT_THROW(missing.get<FormulaShape>(), nlohmann::ordered_json::exception);
}

}  // namespace
