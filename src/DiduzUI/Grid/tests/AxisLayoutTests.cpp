/*
 * Checks how AxisLayout turns row or column indexes into positions and positions back into
 * indexes. Each layout is built from a count, a default size, custom sizes and a set of hidden
 * indexes, and the expected offsets and totals are worked out by hand. The last test reaches the
 * same layouts through rowLayout and colLayout, which take their input from a sheet.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Grid/AxisLayout.hpp"

using namespace DiduzUI;
using DiduzCore::IndexSet;

namespace {

TEST(AxisLayoutTest, DefaultsOnly) {
    AxisLayout a(100, 20, {}, {});
    for (std::int64_t i : {0, 1, 57, 100}) EXPECT_EQ(a.offset(i), i * 20.0);
    EXPECT_EQ(a.offset(-5), 0);
    EXPECT_EQ(a.offset(500), a.total());
    // Each entry owns its start but not its end: 39.9 still lies in entry 1 (20 to 40), while 40
    // already belongs to entry 2.
    EXPECT_EQ(a.index(39.9), 1);
    EXPECT_EQ(a.index(40), 2);
    EXPECT_EQ(a.index(1e9), 99);
    EXPECT_EQ(a.index(std::nan("")), 0);
    AxisLayout empty(0, 20, {}, {});
    EXPECT_EQ(empty.total(), 0);
    EXPECT_EQ(empty.index(10), 0);
    EXPECT_EQ(empty.nextVisible(0, 1), std::nullopt);
}

TEST(AxisLayoutTest, HiddenAndCustom) {
    AxisLayout a(100, 20, {{3, 50}, {10, 5}, {-1, 99}, {100, 99}}, IndexSet{3, 4});
    EXPECT_EQ(a.size(3), 0);  // hidden wins over its custom size
    EXPECT_TRUE(a.isHidden(4));
    EXPECT_EQ(a.offset(3), 60);
    EXPECT_EQ(a.offset(4), 60);
    EXPECT_EQ(a.offset(5), 60);
    // Entries 3, 4 and 5 all start at 60, since the hidden ones have no extent; the lookup must
    // pick the visible one.
    EXPECT_EQ(a.index(60), 5);
    EXPECT_EQ(a.index(59.9), 2);
    EXPECT_EQ(a.size(10), 5);
    EXPECT_EQ(a.offset(11), 60 + 5 * 20 + 5);
    EXPECT_EQ(a.size(-1), 20);  // outside the axis: the default, and no offset moves
    EXPECT_EQ(a.size(100), 20);
    // Two of 100 entries are hidden, and entry 10 is 5 instead of 20: 1960 - 15 = 1945.
    EXPECT_EQ(a.total(), 98 * 20 - 15);
    EXPECT_EQ(a.nextVisible(2, 1), 5);
    EXPECT_EQ(a.nextVisible(5, -1), 2);
    EXPECT_EQ(a.nextVisible(0, -1), std::nullopt);
    EXPECT_EQ(a.nextVisible(99, 1), std::nullopt);
}

TEST(AxisLayoutTest, EdgesOfTheAxis) {
    AxisLayout first(10, 20, {}, IndexSet{0});
    EXPECT_EQ(first.index(0), 0);
    EXPECT_EQ(first.index(0.1), 1);
    AxisLayout last(10, 20, {}, IndexSet{9});
    EXPECT_EQ(last.index(last.total()), 9);
    // Sizes that are not finite or not positive count as hidden, never as a poisoned offset.
    AxisLayout bad(10, 20, {{2, std::numeric_limits<double>::infinity()}, {3, -5}, {4, std::nan("")}}, {});
    EXPECT_TRUE(bad.isHidden(2));
    EXPECT_TRUE(bad.isHidden(3));
    EXPECT_TRUE(bad.isHidden(4));
    EXPECT_EQ(bad.total(), 7 * 20);
}

TEST(AxisLayoutTest, HiddenRowsAreStoredAsRuns) {
    IndexSet hidden;
    // Both ends are included, so 900,000 rows vanish and row 901,000 starts where row 1000 would.
    hidden.insert(1000, 900'999);
    AxisLayout a(AxisLayout::rowCount, 20, {}, hidden);
    EXPECT_EQ(a.storedRuns(), 1u);
    EXPECT_EQ(a.offset(901'000), 1000 * 20.0);
    EXPECT_EQ(a.index(1000 * 20.0), 901'000);
    EXPECT_EQ(a.nextVisible(999, 1), 901'000);
    EXPECT_EQ(a.nextVisible(901'000, -1), 999);
}

TEST(AxisLayoutTest, SheetRecipe) {
    DiduzCore::Sheet sheet(1, "S");
    sheet.meta().filteredRows.insert(7);
    sheet.meta().hiddenCols.insert(2);
    sheet.meta().rowHeights[1] = 30;
    EXPECT_TRUE(rowLayout(sheet).isHidden(7));
    EXPECT_FALSE(colLayout(sheet).isHidden(7));
    EXPECT_TRUE(colLayout(sheet).isHidden(2));
    EXPECT_EQ(rowLayout(sheet).offset(2), 50);
    EXPECT_EQ(rowLayout(sheet), rowLayout(sheet));
}

}  // namespace
