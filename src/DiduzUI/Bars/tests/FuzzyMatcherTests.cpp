/*
 * These tests pin the fuzzy matcher's exact scores and matched positions, so a change to its
 * weights shows up here as well as a change to what matches.
 */
#include <gtest/gtest.h>

#include "DiduzUI/Bars/FuzzyMatcher.hpp"

using DiduzUI::FuzzyMatcher::match;
using Match = DiduzUI::FuzzyMatcher::Match;

namespace {

TEST(FuzzyMatcherTest, WorkedExamples) {
    struct Case {
        const char* query;
        const char* candidate;
        std::optional<Match> expected;
    };
    const Case cases[] = {
        {"zoom", "Zoom In", Match{101, {0, 1, 2, 3}}},
        {"zi", "Zoom In", Match{51, {0, 5}}},
        {"z i", "Zoom In", Match{51, {0, 5}}},
        {"in", "Zoom In", Match{40, {5, 6}}},
        {"fr", "Find and replace", Match{48, {0, 9}}},
        {"re", "Find and replace", Match{33, {9, 10}}},
        {"t", "Data table", Match{15, {5}}},
        {"ta", "data t", Match{31, {2, 3}}},
        {"ab", "xaxb", Match{18, {1, 3}}},
        {"abc", "xabxc", std::nullopt},
        {"e", "Caf\xC3\xA9", Match{6, {3}}},
        {"cafe", "CAF\xC3\x89", Match{101, {0, 1, 2, 3}}},
        {"z", "\xEF\xBC\xBA", Match{30, {0}}},  // a full-width Z
        {"", "anything", Match{}},
        {"   ", "", Match{}},
        {"a", "", std::nullopt},
        {"abcd", "abc", std::nullopt},
    };
    // Case, accents, full-width forms and spaces in the query make no difference, and a blank
    // query matches even an empty candidate. The scores add up by letter: for "re" in "Find and
    // replace", 22 for a word start less 9 for its position, 24 for the adjacent letter, less 16 /
    // 4 for length, gives 33.
    for (const auto& c : cases) EXPECT_EQ(match(c.query, c.candidate), c.expected) << c.query << " / " << c.candidate;
}

TEST(FuzzyMatcherTest, LengthPenaltyStopsAtSixtyCharacters) {
    // The penalty is a quarter of the length: 60 / 4 = 15, and 200 characters cost the same 15
    // instead of 50.
    const auto long60 = match("a", "a" + std::string(59, 'x'));
    const auto long200 = match("a", "a" + std::string(199, 'x'));
    ASSERT_TRUE(long60 && long200);
    EXPECT_EQ(long60->score, 30 - 15);
    EXPECT_EQ(long200->score, 30 - 15);
}

}  // namespace
