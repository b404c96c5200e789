/*
 * Exercises the index that finds the formulas reading a given cell, along with the interval trees
 * and packed cell keys beneath it. Pairs of precedent and dependent go in through add and out
 * through remove, and a query collects the dependents whose precedent covers the probed cell.
 * One-cell precedents have a table of their own; ranges are filed per sheet under a column, under
 * blocks of columns or in a wide set, depending on their width. Many tests look into these stores
 * as well as at the answers, since a leftover entry need not change an answer. The larger tests
 * compare with a simpler reference, such as a plain list of pairs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "DiduzCore/Engine/DepGraph.hpp"

using namespace DiduzCore;

namespace {

// Zero-based, and also the largest values that fit the 20 row bits and 14 column bits of a cell
// key.
constexpr std::int64_t kLastRow = 1048575;
constexpr std::int64_t kLastCol = 16383;

// Both corners are inclusive and zero-based, so rows 0 to 9 of column 0 are A1:A10.
AreaRef area(std::int64_t sheet, std::int64_t r0, std::int64_t c0, std::int64_t r1, std::int64_t c1) {
    AreaRef a;
    a.sheet = sheet;
    a.range = RangeRef(r0, c0, r1, c1);
    return a;
}

AreaRef cell(std::int64_t sheet, std::int64_t row, std::int64_t col) {
    return area(sheet, row, col, row, col);
}

// Keeps the order in which the graph reports dependents, because several tests assert that order.
std::vector<std::uint64_t> deps(const DepGraph& g, std::int64_t sheet, std::int64_t row, std::int64_t col) {
    std::vector<std::uint64_t> out;
    g.dependents(sheet, row, col, out);
    return out;
}

// For comparisons where order does not matter. Duplicates are kept, so a pair reported once too
// often still fails.
std::vector<std::uint64_t> sorted(std::vector<std::uint64_t> v) {
    std::sort(v.begin(), v.end());
    return v;
}

const std::uint64_t F1 = CellKey::make(0, 0, 5);
const std::uint64_t F2 = CellKey::make(0, 1, 5);
const std::uint64_t F3 = CellKey::make(1, 2, 5);

}  // namespace

TEST(CellKey, PacksAndUnpacksAndOrdersBySheetRowColumn) {
    const std::uint64_t k = CellKey::make(3, 1048575, 16383);
    EXPECT_EQ(k, (3ULL << 34) | (1048575ULL << 14) | 16383ULL);
    EXPECT_EQ(CellKey::sheet(k), 3);
    EXPECT_EQ(CellKey::row(k), 1048575);
    EXPECT_EQ(CellKey::col(k), 16383);
    EXPECT_EQ(CellKey::make(0, 0, 0), 0u);
    // The column takes the lowest bits and the sheet the highest, so comparing keys as plain
    // integers sorts by sheet, then row, then column.
    EXPECT_LT(CellKey::make(0, 5, 16383), CellKey::make(0, 6, 0));
    EXPECT_LT(CellKey::make(0, 1048575, 16383), CellKey::make(1, 0, 0));
}

TEST(DepGraph, CellPrecedentsAddFindRemove) {
    DepGraph g;
    g.add(cell(0, 4, 2), F1);
    g.add(cell(0, 4, 2), F2);
    g.add(cell(1, 4, 2), F3);
    EXPECT_EQ(deps(g, 0, 4, 2), (std::vector<std::uint64_t>{F1, F2}));
    EXPECT_EQ(deps(g, 1, 4, 2), (std::vector<std::uint64_t>{F3}));
    EXPECT_TRUE(deps(g, 0, 4, 3).empty());
    EXPECT_TRUE(deps(g, 2, 4, 2).empty());

    g.remove(cell(0, 4, 2), F1);
    EXPECT_EQ(deps(g, 0, 4, 2), (std::vector<std::uint64_t>{F2}));
    g.remove(cell(0, 4, 2), F2);
    EXPECT_TRUE(deps(g, 0, 4, 2).empty());
    // The key has to go with its last dependent; an empty list left behind would give the same
    // answers but stay in the table.
    EXPECT_EQ(g.singles().count(CellKey::make(0, 4, 2)), 0u);
    EXPECT_TRUE(g.ranges().empty());  // one-cell precedents never create a sheet entry
}

// Appending lets a caller gather the dependents of several cells in one vector, so what is already
// there must stay in front.
TEST(DepGraph, DependentsAreAppendedNotCleared) {
    DepGraph g;
    g.add(cell(0, 0, 0), F1);
    std::vector<std::uint64_t> out{42};
    g.dependents(0, 0, 0, out);
    EXPECT_EQ(out, (std::vector<std::uint64_t>{42, F1}));
}

TEST(DepGraph, ColumnRangeAndBlockRange) {
    DepGraph g;
    g.add(area(0, 0, 0, 9, 0), F1);  // A1:A10
    g.add(area(0, 0, 0, 9, 2), F2);  // A1:C10
    // Width alone picks the store here: one column goes to that column's tree, three columns to
    // the tree of block 0.
    const auto& rs = g.ranges().at(0);
    EXPECT_EQ(rs.columns.count(0), 1u);
    EXPECT_EQ(rs.blocks.count(0), 1u);
    EXPECT_TRUE(rs.wide.empty());

    EXPECT_EQ(deps(g, 0, 4, 0), (std::vector<std::uint64_t>{F1, F2}));  // column range first
    EXPECT_EQ(deps(g, 0, 4, 1), (std::vector<std::uint64_t>{F2}));
    EXPECT_TRUE(deps(g, 0, 10, 0).empty());
    // Column 3 belongs to the same block as A1:C10, so the query must test the range's own
    // columns, not just its block.
    EXPECT_TRUE(deps(g, 0, 4, 3).empty());
    EXPECT_TRUE(deps(g, 1, 4, 0).empty());
}

TEST(DepGraph, BlockRangesAcrossBlocksAndWideRanges) {
    DepGraph g;
    g.add(area(0, 5, 10, 20, 40), F1);  // columns 10..40: blocks 0, 1, 2
    g.add(area(0, 5, 0, 20, 64), F2);   // 65 columns: wide
    g.add(area(0, 5, 0, 20, 63), F3);   // 64 columns: blocks 0..3
    // This reference is used again after the removals below, which relies on the sheet's entry
    // outliving its last range.
    const auto& rs = g.ranges().at(0);
    // A block is 16 columns wide: column 40 falls in block 2 and column 63 in block 3. Block 2
    // therefore holds the ranges of F1 and F3, block 3 only that of F3.
    EXPECT_EQ(rs.blocks.size(), 4u);
    EXPECT_EQ(rs.blocks.at(2).count(), 2);
    EXPECT_EQ(rs.blocks.at(3).count(), 1);
    EXPECT_EQ(rs.wide.size(), 1u);

    // Block tree in ascending (r0, r1, c0, c1) order, then the wide set.
    EXPECT_EQ(deps(g, 0, 5, 35), (std::vector<std::uint64_t>{F3, F1, F2}));
    EXPECT_EQ(sorted(deps(g, 0, 20, 10)), sorted({F1, F2, F3}));
    EXPECT_EQ(deps(g, 0, 7, 64), (std::vector<std::uint64_t>{F2}));
    // Columns 9 and 41 lie just outside F1's range but in blocks where it is filed, so F1 must be
    // filtered out. The empty results below probe one row above, one row below and one column to
    // the right.
    EXPECT_EQ(deps(g, 0, 7, 9), (std::vector<std::uint64_t>{F3, F2}));
    EXPECT_EQ(deps(g, 0, 7, 41), (std::vector<std::uint64_t>{F3, F2}));
    EXPECT_TRUE(deps(g, 0, 4, 35).empty());
    EXPECT_TRUE(deps(g, 0, 21, 35).empty());
    EXPECT_TRUE(deps(g, 0, 7, 65).empty());

    g.remove(area(0, 5, 10, 20, 40), F1);
    // The range had been filed in three blocks and must leave each of them. All four blocks remain
    // because F3's range still occupies them.
    EXPECT_EQ(rs.blocks.size(), 4u);
    EXPECT_EQ(rs.blocks.at(2).count(), 1);
    g.remove(area(0, 5, 0, 20, 63), F3);
    EXPECT_TRUE(rs.blocks.empty());
    g.remove(area(0, 5, 0, 20, 64), F2);
    EXPECT_TRUE(rs.wide.empty());
    EXPECT_TRUE(rs.deps.empty());
    EXPECT_EQ(g.ranges().count(0), 1u);  // the sheet entry stays
}

// Height does not matter for filing: D:D goes under its column, D:E under a block, and 8:8, being
// 16,384 columns wide, into the wide set. Row 7 meets all three, and the results come in that
// order.
TEST(DepGraph, WholeColumnsAndWholeRows) {
    DepGraph g;
    g.add(area(0, 0, 3, kLastRow, 3), F1);  // D:D
    g.add(area(0, 0, 3, kLastRow, 4), F2);  // D:E
    g.add(area(0, 7, 0, 7, kLastCol), F3);  // 8:8
    // The braces give each literal the type of kLastRow, since the list needs a single element
    // type.
    for (std::int64_t row : {std::int64_t{0}, std::int64_t{7}, std::int64_t{123456}, kLastRow}) {
        auto d = deps(g, 0, row, 3);
        auto expected =
            row == 7 ? std::vector<std::uint64_t>{F1, F2, F3} : std::vector<std::uint64_t>{F1, F2};
        EXPECT_EQ(d, expected) << "row " << row;
    }
    EXPECT_EQ(deps(g, 0, kLastRow, 4), (std::vector<std::uint64_t>{F2}));
    EXPECT_EQ(deps(g, 0, 7, kLastCol), (std::vector<std::uint64_t>{F3}));
    EXPECT_TRUE(deps(g, 0, 8, kLastCol).empty());
}

TEST(DepGraph, DuplicatePairsAreStoredAndRemovedOneAtATime) {
    // One precedent each for the single, column and block stores. All three cover cell (1, 1), so
    // one probe serves them all.
    for (const AreaRef& precedent : {cell(0, 1, 1), area(0, 1, 1, 5, 1), area(0, 1, 1, 5, 9)}) {
        DepGraph g;
        g.add(precedent, F1);
        g.add(precedent, F1);
        EXPECT_EQ(deps(g, 0, 1, 1), (std::vector<std::uint64_t>{F1, F1}));
        g.remove(precedent, F1);
        EXPECT_EQ(deps(g, 0, 1, 1), (std::vector<std::uint64_t>{F1}));
        g.remove(precedent, F1);
        EXPECT_TRUE(deps(g, 0, 1, 1).empty());
    }
}

TEST(DepGraph, RemovingAnUnknownPairChangesNothing) {
    DepGraph g;
    g.add(cell(0, 0, 0), F1);
    g.add(area(0, 0, 0, 3, 3), F1);
    g.remove(cell(0, 0, 0), F2);
    g.remove(area(0, 0, 0, 3, 3), F2);
    g.remove(area(0, 0, 0, 3, 4), F1);  // other range, same sheet
    g.remove(area(5, 0, 0, 3, 3), F1);  // sheet without ranges
    g.remove(cell(0, 9, 9), F1);
    EXPECT_EQ(deps(g, 0, 0, 0), (std::vector<std::uint64_t>{F1, F1}));
    // A failed removal on such a short list must not start a hot list; on a list of 40 it does, as
    // a later test shows.
    EXPECT_TRUE(g.hotSingles().empty());
    // Looking up a sheet that has no ranges must not create an entry for it.
    EXPECT_EQ(g.ranges().count(5), 0u);
}

TEST(DepGraph, HotListLifecycleOnFortyDependents) {
    // The same life cycle for a one-cell precedent and for a range precedent.
    const AreaRef precedents[] = {cell(0, 2, 2), area(0, 2, 2, 8, 2)};
    for (const AreaRef& precedent : precedents) {
        // Comparing rows is enough to tell these two precedents apart, as the range spans rows 2
        // to 8.
        const bool single = precedent.range.r0 == precedent.range.r1;
        DepGraph g;
        for (int i = 0; i < 40; ++i) g.add(precedent, CellKey::make(0, 100 + i, 0));
        // Looks the hot list up afresh on each call, since a removal may create or drop it;
        // nullptr means there is none.
        auto hot = [&]() -> const HotList* {
            if (single) {
                auto it = g.hotSingles().find(CellKey::make(0, 2, 2));
                return it == g.hotSingles().end() ? nullptr : &it->second;
            }
            const auto& h = g.ranges().at(0).hot;
            auto it = h.find(precedent.range);
            return it == h.end() ? nullptr : &it->second;
        };
        EXPECT_EQ(hot(), nullptr);  // adding never creates a hot list

        for (int removed = 1; removed <= 40; ++removed) {
            g.remove(precedent, CellKey::make(0, 100 + removed - 1, 0));
            const std::size_t left = static_cast<std::size_t>(40 - removed);
            ASSERT_EQ(deps(g, 0, 2, 2).size(), left);
            const HotList* h = hot();
            // The first seven removals are counted while the list is scanned. The eighth builds
            // the index with 32 dependents left, and the 24th leaves 16, at which point the hot
            // list is dropped.
            if (removed <= 7) {
                ASSERT_NE(h, nullptr) << removed;
                EXPECT_EQ(h->linearRemovals, removed);
                EXPECT_FALSE(h->index.has_value());
            } else if (left > 16) {
                ASSERT_NE(h, nullptr) << removed;
                ASSERT_TRUE(h->index.has_value());
                // The dependents are all different, so the index holds one entry for each that is
                // left.
                EXPECT_EQ(h->index->size(), left);
            } else {
                EXPECT_EQ(h, nullptr) << removed;  // dropped once 16 or fewer remain
            }
        }
        // With the last dependent gone, the stored list must be gone too, and for the range also
        // its column tree.
        if (single) {
            EXPECT_TRUE(g.singles().empty());
        } else {
            EXPECT_TRUE(g.ranges().at(0).deps.empty());
            EXPECT_TRUE(g.ranges().at(0).columns.empty());
        }
    }
}

TEST(DepGraph, IndexedHotListFollowsLaterAdds) {
    DepGraph g;
    const AreaRef p = cell(0, 0, 0);
    for (int i = 0; i < 60; ++i) g.add(p, CellKey::make(0, i, 1));
    for (int i = 0; i < 8; ++i) g.remove(p, CellKey::make(0, i, 1));  // the eighth builds the index
    // Sheet 0, row 0, column 0 packs to key 0, hence at(0).
    ASSERT_TRUE(g.hotSingles().at(0).index.has_value());
    g.add(p, CellKey::make(0, 500, 1));
    // The index maps a dependent to its position in the list. Of 60 added, 8 are gone, so
    // positions 0 to 51 are taken and the new one gets 52.
    EXPECT_EQ(g.hotSingles().at(0).index->at(CellKey::make(0, 500, 1)), 52);
    g.remove(p, CellKey::make(0, 500, 1));
    g.remove(p, CellKey::make(0, 30, 1));
    // Sorted before comparing, because this test settles which dependents remain and not their
    // order.
    auto d = sorted(deps(g, 0, 0, 0));
    std::vector<std::uint64_t> expected;
    for (int i = 8; i < 60; ++i)
        if (i != 30) expected.push_back(CellKey::make(0, i, 1));
    EXPECT_EQ(d, expected);
}

// A miss has to scan the whole list, so it counts like a successful removal; otherwise repeated
// misses would pay for a full scan each time.
TEST(DepGraph, UnknownPairOnLongListStillCountsTowardsTheHotList) {
    DepGraph g;
    const AreaRef p = cell(0, 0, 0);
    for (int i = 0; i < 40; ++i) g.add(p, CellKey::make(0, i, 1));
    g.remove(p, F3);
    ASSERT_EQ(g.hotSingles().count(0), 1u);
    EXPECT_EQ(g.hotSingles().at(0).linearRemovals, 1);
    for (int i = 0; i < 7; ++i) g.remove(p, F3);
    ASSERT_TRUE(g.hotSingles().at(0).index.has_value());  // the eighth attempt builds the index
    EXPECT_EQ(deps(g, 0, 0, 0).size(), 40u);
}

TEST(DepGraph, DuplicatesUnderAnIndexedListLeaveNoStaleDependent) {
    // A formula that reads the same area twice is registered twice and unregistered twice; both removals must
    // take effect even after the list has been indexed.
    DepGraph g;
    const AreaRef p = area(0, 0, 0, 99, 0);
    const std::uint64_t twice = CellKey::make(0, 0, 9);
    // Added first and again last, so the duplicates sit at both ends of a list of 52. The index
    // has one position per key, so removing one copy must still leave the other findable.
    g.add(p, twice);
    for (int i = 0; i < 50; ++i) g.add(p, CellKey::make(0, i, 1));
    g.add(p, twice);
    for (int i = 0; i < 10; ++i) g.remove(p, CellKey::make(0, i, 1));  // index is built
    g.remove(p, twice);
    g.remove(p, twice);
    auto d = deps(g, 0, 5, 0);
    EXPECT_EQ(std::count(d.begin(), d.end(), twice), 0);
    // Of 52 entries, ten single ones and both copies are gone, which leaves 40.
    EXPECT_EQ(d.size(), 40u);
    // Draining passes the point where the hot list is dropped and goes on to zero, after which the
    // list, the hot list and the column tree must all have disappeared.
    for (int i = 10; i < 50; ++i) g.remove(p, CellKey::make(0, i, 1));
    EXPECT_TRUE(deps(g, 0, 5, 0).empty());
    EXPECT_TRUE(g.ranges().at(0).deps.empty());
    EXPECT_TRUE(g.ranges().at(0).hot.empty());
    EXPECT_TRUE(g.ranges().at(0).columns.empty());
}

TEST(DepGraph, ManyOverlappingRangesMatchABruteForceModel) {
    // Random adds and removes of cell and range precedents on two sheets, checked against a plain list of
    // pairs after every step batch: same dependents (as a multiset) for every probed cell.
    std::mt19937_64 rng(12345);
    // Both bounds are inclusive. The fixed seed makes a failure repeatable, though standard
    // libraries may turn the same engine output into different picks.
    auto pick = [&](std::int64_t lo, std::int64_t hi) {
        return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
    };
    // The cases aim at the different stores: widths of 2 to 64 columns for blocks, 65 to 201 for
    // the wide set. A one-column range of height one becomes a one-cell precedent, and the
    // whole-column case spans one to four columns.
    auto randomArea = [&]() {
        const std::int64_t sheet = pick(0, 1);
        const std::int64_t r0 = pick(0, 60), c0 = pick(0, 150);
        switch (pick(0, 4)) {
            case 0:
                return cell(sheet, r0, c0);
            case 1:
                return area(sheet, r0, c0, r0 + pick(0, 30), c0);  // one column
            case 2:
                return area(sheet, r0, c0, r0 + pick(0, 30), c0 + pick(1, 63));  // block
            case 3:
                return area(sheet, r0, c0, r0 + pick(0, 30), c0 + pick(64, 200));  // wide
            default:
                return area(sheet, 0, c0, kLastRow, c0 + pick(0, 3));  // whole columns
        }
    };
    // A fixed pool of 40 areas makes the steps hit the same precedents again and again, which
    // lengthens their lists and creates duplicates.
    std::vector<AreaRef> areas;
    for (int i = 0; i < 40; ++i) areas.push_back(randomArea());

    DepGraph g;
    std::vector<std::pair<AreaRef, std::uint64_t>> model;
    for (int step = 0; step < 6000; ++step) {
        // Four steps in ten remove, and a tenth of those miss, so the model grows to roughly 1,400
        // pairs. That is about 36 per area, enough for hot lists to appear.
        const bool removing = !model.empty() && pick(0, 9) < 4;
        if (removing) {
            // Mostly stored pairs, sometimes one that was never added.
            if (pick(0, 9) == 0) {
                // Added dependents are all on sheet 0, so this key on sheet 3 cannot match, and
                // the model stays as it is.
                g.remove(areas[static_cast<std::size_t>(pick(0, 39))], CellKey::make(3, 0, 0));
            } else {
                const auto i = static_cast<std::size_t>(pick(0, static_cast<std::int64_t>(model.size()) - 1));
                // Must come before the erase, which would destroy or shift the pair being read
                // here.
                g.remove(model[i].first, model[i].second);
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(i));
            }
        } else {
            const AreaRef& a = areas[static_cast<std::size_t>(pick(0, 39))];
            const std::uint64_t dep = CellKey::make(0, pick(0, 9), 200);  // few dependents: many duplicates
            g.add(a, dep);
            model.emplace_back(a, dep);
        }
        // Comparing with the model is slow, so it is done on every 200th step, 30 times in all.
        if (step % 200 != 199) continue;
        for (int probe = 0; probe < 60; ++probe) {
            // Bounded areas end by row 90 and column 350, so these limits also probe cells beyond
            // them.
            const std::int64_t sheet = pick(0, 1), row = pick(0, 95), col = pick(0, 360);
            std::vector<std::uint64_t> expected;
            for (const auto& [a, dep] : model) {
                if (a.sheet == sheet && a.range.r0 <= row && row <= a.range.r1 && a.range.c0 <= col &&
                    col <= a.range.c1)
                    expected.push_back(dep);
            }
            ASSERT_EQ(sorted(deps(g, sheet, row, col)), sorted(expected))
                << "step " << step << " at " << sheet << "/" << row << "/" << col;
        }
        // A tree can answer the probes correctly and still be damaged inside, so its structure is
        // checked as well.
        for (const auto& [sheet, rs] : g.ranges()) {
            for (const auto& [c, tree] : rs.columns) ASSERT_TRUE(tree.checkInvariants());
            for (const auto& [b, tree] : rs.blocks) ASSERT_TRUE(tree.checkInvariants());
        }
    }
    // Drain everything: nothing may be left behind.
    for (const auto& [a, dep] : model) g.remove(a, dep);
    EXPECT_TRUE(g.singles().empty());
    EXPECT_TRUE(g.hotSingles().empty());
    // Sheet entries outlive their ranges, so each one's contents are checked rather than the map
    // itself.
    for (const auto& [sheet, rs] : g.ranges()) {
        EXPECT_TRUE(rs.deps.empty());
        EXPECT_TRUE(rs.hot.empty());
        EXPECT_TRUE(rs.columns.empty());
        EXPECT_TRUE(rs.blocks.empty());
        EXPECT_TRUE(rs.wide.empty());
    }
}

TEST(IntervalTree, QueryVisitsContainingRangesInOrder) {
    IntervalTree t;
    const std::vector<RangeRef> ranges = {RangeRef(0, 0, 9, 0), RangeRef(5, 0, 5, 0), RangeRef(3, 0, 20, 0),
                                          RangeRef(0, 0, kLastRow, 0), RangeRef(6, 0, 8, 0)};
    for (const auto& r : ranges) t.insert(r);
    EXPECT_EQ(t.count(), 5);
    std::vector<RangeRef> seen;
    // Results come by first row, then last row, whatever the order of insertion. At row 5 the
    // range of rows 6 to 8 is left out, and rows 0 to 9 come before the whole column.
    t.query(5, 0, [&](const RangeRef& r, IntervalTree::Payload) { seen.push_back(r); });
    EXPECT_EQ(seen, (std::vector<RangeRef>{RangeRef(0, 0, 9, 0), RangeRef(0, 0, kLastRow, 0),
                                           RangeRef(3, 0, 20, 0), RangeRef(5, 0, 5, 0)}));
    seen.clear();
    t.query(21, 0, [&](const RangeRef& r, IntervalTree::Payload) { seen.push_back(r); });
    EXPECT_EQ(seen, (std::vector<RangeRef>{RangeRef(0, 0, kLastRow, 0)}));
    seen.clear();
    t.query(5, 1, [&](const RangeRef& r, IntervalTree::Payload) { seen.push_back(r); });
    EXPECT_TRUE(seen.empty());
}

TEST(IntervalTree, ShapeDependsOnlyOnTheSetOfRanges) {
    std::vector<RangeRef> ranges;
    // The moduli 37, 5 and 11 repeat together only after 2,035 steps, so these 200 ranges differ
    // while many share a first row.
    for (int i = 0; i < 200; ++i) ranges.push_back(RangeRef(i % 37, i % 5, i % 37 + i % 11, i % 5 + 3));
    // Sorts by the tree's own order, so the first tree is filled in strictly ascending order,
    // which would degrade an unbalanced tree into a chain.
    std::sort(ranges.begin(), ranges.end(), [](const RangeRef& a, const RangeRef& b) {
        return std::tie(a.r0, a.r1, a.c0, a.c1) < std::tie(b.r0, b.r1, b.c0, b.c1);
    });
    ranges.erase(std::unique(ranges.begin(), ranges.end()), ranges.end());

    IntervalTree ascending, shuffled;
    for (const auto& r : ranges) ascending.insert(r);
    auto order = ranges;
    std::mt19937 rng(7);
    std::shuffle(order.begin(), order.end(), rng);
    for (const auto& r : order) shuffled.insert(r);
    EXPECT_TRUE(ascending.checkInvariants());
    EXPECT_TRUE(shuffled.checkInvariants());
    // Two search trees over the same ranges have the same shape if their preorder sequences agree,
    // so this compares structure and not just content.
    EXPECT_EQ(ascending.preorder(), shuffled.preorder());

    // Removing and re-inserting keeps the shape and reuses freed slots.
    const std::size_t slots = shuffled.slotCount();
    for (std::size_t i = 0; i < order.size(); i += 3) ASSERT_TRUE(shuffled.remove(order[i]));
    EXPECT_TRUE(shuffled.checkInvariants());
    EXPECT_GT(shuffled.freeCount(), 0u);
    for (std::size_t i = 0; i < order.size(); i += 3) shuffled.insert(order[i]);
    EXPECT_EQ(shuffled.slotCount(), slots);
    EXPECT_EQ(shuffled.freeCount(), 0u);
    EXPECT_EQ(ascending.preorder(), shuffled.preorder());
}

TEST(IntervalTree, RemovingTheLastRangeResetsTheTree) {
    IntervalTree t;
    t.insert(RangeRef(1, 1, 4, 1));
    t.insert(RangeRef(2, 1, 3, 1));
    // Differs from a stored range only in its last column; the match must be exact, and a miss
    // must leave the count alone.
    EXPECT_FALSE(t.remove(RangeRef(2, 1, 3, 2)));
    EXPECT_EQ(t.count(), 2);
    EXPECT_TRUE(t.remove(RangeRef(2, 1, 3, 1)));
    // While another range remains, the freed slot is kept for reuse. Removing the last range
    // instead discards all slots, so the free count then returns to 0 rather than rising to 2.
    EXPECT_EQ(t.freeCount(), 1u);
    EXPECT_TRUE(t.remove(RangeRef(1, 1, 4, 1)));
    EXPECT_EQ(t.count(), 0);
    EXPECT_EQ(t.root(), -1);
    EXPECT_EQ(t.slotCount(), 0u);
    EXPECT_EQ(t.freeCount(), 0u);
    EXPECT_FALSE(t.remove(RangeRef(1, 1, 4, 1)));
}

TEST(IntervalTree, PriorityIsADeterministicMix) {
    // Priorities must depend on the area alone for the shape to be repeatable: giving the rows in
    // reverse changes nothing, while one more column does.
    EXPECT_EQ(IntervalTree::priorityOf(RangeRef(0, 0, 9, 0)), IntervalTree::priorityOf(RangeRef(9, 0, 0, 0)));
    EXPECT_NE(IntervalTree::priorityOf(RangeRef(0, 0, 9, 0)), IntervalTree::priorityOf(RangeRef(0, 0, 9, 1)));
}

TEST(DepGraph, CopiesAreIndependentValues) {
    // One range each for the column, block and wide stores, so that a copy sharing any of them
    // with its source would show.
    DepGraph original;
    original.add(area(0, 0, 0, 9, 0), F1);
    original.add(area(0, 0, 0, 9, 5), F1);
    original.add(area(0, 0, 0, 9, 100), F1);
    DepGraph copy = original;
    original.remove(area(0, 0, 0, 9, 0), F1);
    original.remove(area(0, 0, 0, 9, 5), F1);
    original.remove(area(0, 0, 0, 9, 100), F1);
    original.add(area(0, 0, 0, 9, 0), F2);
    EXPECT_EQ(deps(copy, 0, 3, 0), (std::vector<std::uint64_t>{F1, F1, F1}));
    EXPECT_EQ(deps(original, 0, 3, 0), (std::vector<std::uint64_t>{F2}));
    DepGraph assigned;
    assigned = copy;
    // Clearing the source after the assignment would empty the target too if they shared storage.
    copy.clear();
    EXPECT_EQ(deps(assigned, 0, 3, 0), (std::vector<std::uint64_t>{F1, F1, F1}));
    DepGraph moved = std::move(assigned);
    EXPECT_EQ(deps(moved, 0, 3, 0), (std::vector<std::uint64_t>{F1, F1, F1}));
}

// Bulk adds (a large sheet's build) leave every list as adding one pair after the other does: runs of one
// shared range, a moving window, ranges of another sheet, one-cell precedents crowding one key; and with
// hot lists present, those learn every position as they do from add().
TEST(DepGraph, BulkAddsMatchAddingOnePairAfterTheOther) {
    const AreaRef shared = area(0, 0, 0, 9, 0);
    const AreaRef crowded = cell(0, 0, 0);
    // The second pass starts with hot lists already in place, so the bulk path must also keep
    // their indexes up to date.
    for (const bool hot : {false, true}) {
        SCOPED_TRACE(hot ? "hot lists" : "no hot list");
        DepGraph one, bulk;
        bulk.reserveSingles(100'000);
        if (hot) {
            // Both graphs get the same preparation. The 52 dependents left in each list are on
            // sheet 2, so they cannot coincide with those added in bulk from sheet 0.
            for (DepGraph* g : {&one, &bulk}) {
                for (int i = 0; i < 60; ++i) {
                    g->add(crowded, CellKey::make(2, i, 0));
                    g->add(shared, CellKey::make(2, i, 0));
                }
                for (int i = 0; i < 8; ++i) {  // the eighth removal builds the index
                    g->remove(crowded, CellKey::make(2, i, 0));
                    g->remove(shared, CellKey::make(2, i, 0));
                }
            }
        }
        constexpr int formulas = 40'000;
        DepGraph::Adder ranges(bulk);
        std::vector<std::vector<CellKeyTable::Append>> singles(3);
        for (int i = 0; i < formulas; ++i) {
            const std::uint64_t d = CellKey::make(0, i, 7);
            // Splits the formulas into three consecutive runs: 0 to 13,333 fall in piece 0, 13,334
            // to 26,666 in piece 1, the rest in piece 2. Read one after the other, the pieces keep
            // the order of the single adds.
            const std::size_t piece = static_cast<std::size_t>(i) * 3 / formulas;
            for (const AreaRef& a : {shared, area(0, i, 1, i + 5, 2), area(1, 0, 0, i % 7, 3)}) {
                ranges.add(a, d);
                one.add(a, d);
            }
            // One-cell pairs are only collected here and handed over in one call after the loop,
            // while the other graph takes them at once.
            for (const AreaRef& a : {crowded, cell(0, i, 1), cell(1, i % 100, 0)}) {
                singles[piece].push_back({CellKey::make(a.sheet, a.range.r0, a.range.c0), d});
                one.add(a, d);
            }
        }
        bulk.addSingles(singles, 4);
        EXPECT_EQ(bulk.edges(), one.edges());
        EXPECT_TRUE(bulk.checkIndex());
        // Lists are compared unsorted, so the order must match too. Cell (1, 3, 0) is reached
        // through both singles and ranges, and (1, 6, 3) only through the tallest of the seven
        // ranges on sheet 1.
        for (const AreaRef& probe :
             {crowded, cell(0, 5, 1), cell(0, 39'999, 2), cell(1, 3, 0), cell(1, 6, 3)})
            EXPECT_EQ(deps(bulk, probe.sheet, probe.range.r0, probe.range.c0),
                      deps(one, probe.sheet, probe.range.r0, probe.range.c0));
        // Equal indexes mean that each dependent has the same recorded position in both graphs, on
        // which later removals depend.
        if (hot) {
            const std::uint64_t key = CellKey::make(0, 0, 0);
            EXPECT_EQ(bulk.hotSingles().at(key).index, one.hotSingles().at(key).index);
            EXPECT_EQ(bulk.ranges().at(0).hot.at(shared.range).index,
                      one.ranges().at(0).hot.at(shared.range).index);
        }
    }
}
