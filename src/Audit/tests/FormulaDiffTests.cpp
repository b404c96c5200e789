/*
 * Compares token lists with FormulaDiff and checks the segments, the grouped changes and the text
 * summary that follow from them. The first test walks a table of small cases and sends each diff
 * through JSON and back. The second uses very long lists, where the result has to be predictable
 * without a full comparison.
 */
#include <gtest/gtest.h>

#include "Audit/Formula/FormulaDiff.hpp"

using namespace Audit;
using K = FormulaDiff::Kind;
using Tokens = std::vector<std::string>;

TEST(FormulaDiff, SegmentsChangesAndSummaries) {
    const struct {
        Tokens old, added;
        std::vector<FormulaDiff::Segment> segments;
        const char* summary;
    } cases[] = {
        {{"R[-2]C[-2]", "+", "R2C[-1]"}, {"R[-2]C[-2]", "*", "R2C[-1]"},
         {{K::equal, "R[-2]C[-2]"}, {K::removed, "+"}, {K::added, "*"}, {K::equal, "R2C[-1]"}}, "+ \u2192 *"},
        {{"A1", "+", "B1"}, {"A1", "*", "B2"},
         {{K::equal, "A1"}, {K::removed, "+"}, {K::removed, "B1"}, {K::added, "*"}, {K::added, "B2"}}, "+B1 \u2192 *B2"},
        {{"A1", "+", "1"}, {"A1"}, {{K::equal, "A1"}, {K::removed, "+"}, {K::removed, "1"}}, "+1 \u2192 (nothing)"},
        {{"X", "Y"}, {"Y", "X"}, {{K::removed, "X"}, {K::equal, "Y"}, {K::added, "X"}}, "X \u2192 (nothing); (nothing) \u2192 X"},
        {{}, {}, {}, "identical"},
        {{}, {"A1", "+", "1"}, {{K::added, "A1"}, {K::added, "+"}, {K::added, "1"}}, "(nothing) \u2192 A1+1"},
    };
    // The summary doubles as the failure label, so a broken case can be told from its neighbours.
    for (const auto& c : cases) {
        const FormulaDiff d(c.old, c.added);
        EXPECT_EQ(d.segments, c.segments) << c.summary;
        EXPECT_EQ(d.summary(), c.summary);
        const nlohmann::ordered_json j = d;
        EXPECT_EQ(nlohmann::ordered_json::parse(j.dump()).get<FormulaDiff>(), d);
    }
    EXPECT_TRUE(FormulaDiff({"A"}, {"A"}).isIdentical());
    // "moved" is not one of the segment kinds, so decoding has to throw instead of choosing a
    // default.
    auto bad = nlohmann::ordered_json::parse(R"({"segments": [{"kind": "moved", "token": "x"}]})");
    EXPECT_ANY_THROW((void)bad.get<FormulaDiff>());
}

// Two long formulas would need a table of billions of cells; the common ends are matched directly and a
// middle too large for the table is reported as one change.
TEST(FormulaDiff, LongFormulasStayBounded) {
    Tokens old, added;
    for (int i = 0; i < 30000; ++i) {
        old.push_back("a" + std::to_string(i));
        added.push_back("b" + std::to_string(i));
    }
    // Shared first and last tokens enclose a middle in which no token matches.
    old.insert(old.begin(), "SUM");
    added.insert(added.begin(), "SUM");
    old.push_back(")");
    added.push_back(")");
    const FormulaDiff d(old, added);
    // One "SUM", 30000 removed, 30000 added and one ")" make 60002. Removals fill indexes 1 to
    // 30000, so the first addition is at 30001.
    ASSERT_EQ(d.segments.size(), 60002u);
    EXPECT_EQ(d.segments.front(), (FormulaDiff::Segment{K::equal, "SUM"}));
    EXPECT_EQ(d.segments[1].kind, K::removed);
    EXPECT_EQ(d.segments[30001].kind, K::added);
    EXPECT_EQ(d.segments.back(), (FormulaDiff::Segment{K::equal, ")"}));
    EXPECT_EQ(d.changes().size(), 1u);
    Tokens same = old;
    // Only one inner token differs, so matching the ends leaves a one-token middle.
    same[15000] = "changed";
    const FormulaDiff one(old, same);
    ASSERT_EQ(one.changes().size(), 1u);
    EXPECT_EQ(one.changes()[0].new_, "changed");
}
