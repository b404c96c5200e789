/*
 * Pins down the built-in fill lists: their number, lengths, the spelling of chosen items, and that
 * repeated calls return the same object. Lists are picked by index, so their order matters here
 * too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DiduzCore/Engine/Fill.hpp"

using DiduzCore::FillLists;

TEST(FillLists, EightListsWithTheirSizes) {
    const auto& lists = FillLists::lists();
    ASSERT_EQ(lists.size(), 8u);
    const std::vector<std::size_t> sizes{7, 7, 12, 12, 7, 12, 4, 4};
    for (std::size_t i = 0; i < sizes.size(); ++i) EXPECT_EQ(lists[i].size(), sizes[i]) << "list " << i;
}

TEST(FillLists, ItemsAreStoredAsWritten) {
    const auto& lists = FillLists::lists();
    EXPECT_EQ(lists[0].front(), "Monday");
    EXPECT_EQ(lists[0].back(), "Sunday");
    EXPECT_EQ(lists[1][2], "Wed");
    EXPECT_EQ(lists[2][4], "May");
    EXPECT_EQ(lists[3][4], "May");
    EXPECT_EQ(lists[3][8], "Sep");
    EXPECT_EQ(lists[4].front(), "lundi");
    EXPECT_EQ(lists[4].back(), "dimanche");
    // UTF-8 accents: é is C3 A9, û is C3 BB.
    EXPECT_EQ(lists[5][1], "f\xC3\xA9vrier");
    EXPECT_EQ(lists[5][7], "ao\xC3\xBBt");
    // The literal is split because a hex escape takes in every hex digit that follows; unsplit,
    // the "ce" would become part of the escape.
    EXPECT_EQ(lists[5][11],
              "d\xC3\xA9"
              "cembre");
    EXPECT_EQ(lists[6], (std::vector<std::string>{"Q1", "Q2", "Q3", "Q4"}));
    EXPECT_EQ(lists[7], (std::vector<std::string>{"T1", "T2", "T3", "T4"}));
}

TEST(FillLists, BuiltOnceAndShared) {
    EXPECT_EQ(&FillLists::lists(), &FillLists::lists());
}
