#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "DiduzCore/Engine/DepGraph.hpp"
#include "DiduzCore/Engine/Detail/DirtySet.hpp"

namespace DiduzCore {
namespace {

// The dirty list's sort gives std::sort's order for every shape of list a pass can meet: a few ascending
// runs (merged), many runs (sorted by digits), keys that differ only in high or in scattered bytes,
// duplicates, the extremes, and sizes around the point where the digit sort takes over; and lists that
// come sheet by sheet, or nearly.
TEST(DirtySetSort, GivesTheAscendingOrderForEveryShapeOfList) {
    std::mt19937_64 random(7);
    const auto runs = [&](std::size_t n, std::size_t count) {
        std::vector<std::uint64_t> keys;
        for (std::size_t r = 0; r < count; ++r)
            for (std::size_t i = 0; i < n / count; ++i) keys.push_back((r << 40) ^ (i * 3) ^ (count - r));
        std::shuffle(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(keys.size() / 3), random);
        return keys;
    };
    std::vector<std::vector<std::uint64_t>> cases{{}, {5}, {9, 3}};
    for (const std::size_t n : {2047u, 2048u, 2049u, 100'000u}) {
        std::vector<std::uint64_t> full(n), high(n), scattered(n), duplicates(n), extremes(n);
        for (std::size_t i = 0; i < n; ++i) {
            full[i] = random();
            high[i] = (random() & 0xFF) << 56 | 0x1234;
            scattered[i] = (random() & 0xF) << 4 | (random() & 0x3) << 33 | (random() & 0x7) << 61;
            duplicates[i] = random() % 5;
            extremes[i] = random() % 2 ? ~std::uint64_t{0} : 0;
        }
        for (auto* k : {&full, &high, &scattered, &duplicates, &extremes}) cases.push_back(*k);
        cases.push_back(runs(n, 40));   // fewer runs than the merge takes
        cases.push_back(runs(n, 600));  // one run per column of twenty sheets of thirty columns
    }
    // Marking's order, sheet by sheet and column by column, whose sheets' stretches are sorted each on
    // its own: as marked, with a sheet marked again at the end (no longer sheet by sheet), and with a sheet
    // left out.
    // Long enough lists are scanned in pieces on several threads, whose edges fall inside runs and sheets.
    const auto marked = [](std::vector<std::int64_t> sheets, std::int64_t rows) {
        std::vector<std::uint64_t> keys;
        for (const std::int64_t sheet : sheets)
            for (std::int64_t col = 0; col < 30; ++col)
                for (std::int64_t row = 0; row < rows; ++row) keys.push_back(CellKey::make(sheet, row, col));
        return keys;
    };
    for (const std::int64_t rows : {120, 700}) {
        std::vector<std::int64_t> sheets(20);
        for (std::int64_t s = 0; s < 20; ++s) sheets[static_cast<std::size_t>(s)] = s;
        cases.push_back(marked(sheets, rows));
        sheets.push_back(3);
        cases.push_back(marked(sheets, rows));
        sheets.erase(sheets.begin() + 5);
        sheets.pop_back();
        cases.push_back(marked(sheets, rows));
    }
    for (std::vector<std::uint64_t>& keys : cases) {
        std::vector<std::uint64_t> want = keys;
        std::sort(want.begin(), want.end());
        DirtySet::sortKeys(keys);
        ASSERT_EQ(keys, want) << keys.size() << " keys";
    }
}

// Booking a long list of marked keys counts each column's formulas and the pending ones, also where a
// column's keys come in several runs and where the list is counted in pieces on several threads.
TEST(DirtySetBook, CountsEveryColumnOfALongList) {
    std::vector<std::uint64_t> keys;
    std::map<std::pair<std::int64_t, std::int64_t>, std::int64_t> want;
    for (std::int64_t sheet = 0; sheet < 3; ++sheet)
        for (std::int64_t col = 0; col < 40; ++col)
            for (std::int64_t row = 0; row < 3000 + 7 * col; ++row) {
                keys.push_back(CellKey::make(sheet, row, col));
                ++want[{sheet, col}];
            }
    for (std::int64_t row = 5000; row < 5100; ++row) {  // more of a column after the others
        keys.push_back(CellKey::make(1, row, 4));
        ++want[{1, 4}];
    }
    keys.push_back(CellKey::make(7, 0, 0));  // a sheet the set was not sized for
    DirtySet set;
    set.reset(3);
    set.addMarked(keys);
    EXPECT_EQ(set.pending(), static_cast<std::int64_t>(keys.size()));
    for (std::int64_t sheet = 0; sheet < 3; ++sheet) {
        const DirtySet::ColumnCounts& counts = set.columns()[static_cast<std::size_t>(sheet)];
        EXPECT_EQ(counts.size(), 40u) << sheet;
        for (const auto& [col, n] : counts) EXPECT_EQ(n, (want[{sheet, col}])) << sheet << ":" << col;
    }
}

// Settling n formulas of a column at once leaves the counts and the results stamps as n single settles
// do: fewer than the column holds, all of them, more, a column with no count, a column past every stamp
// so far, and a sheet the set was not sized for.
TEST(DirtySetSettle, ColumnCountsAtOnceAsOneByOne) {
    struct Case {
        std::int64_t sheet, col, n;
    };
    const Case cases[] = {{0, 2, 1}, {0, 2, 3},   {0, 2, 5}, {0, 2, 7}, {1, 0, 4},
                          {1, 9, 2}, {1, 300, 1}, {2, 4, 6}, {5, 1, 2}, {0, 7, 0}};
    for (const Case& c : cases) {
        DirtySet one, many;
        for (DirtySet* set : {&one, &many}) {
            set->reset(3);
            std::vector<std::uint64_t> keys;
            for (std::int64_t row = 0; row < 5; ++row) keys.push_back(CellKey::make(0, row, 2));
            for (std::int64_t row = 0; row < 4; ++row) keys.push_back(CellKey::make(1, row, 0));
            keys.push_back(CellKey::make(0, 0, 7));
            set->addMarked(keys);
            set->renewStamp(1, 0);
        }
        for (std::int64_t i = 0; i < c.n; ++i) one.settleColumnCount(c.sheet, c.col);
        many.settleColumnCounts(c.sheet, c.col, c.n);
        const std::string what =
            std::to_string(c.sheet) + ":" + std::to_string(c.col) + " n " + std::to_string(c.n);
        EXPECT_EQ(many.columns(), one.columns()) << what;
        for (std::int64_t sheet = 0; sheet < 6; ++sheet)
            for (const std::int64_t col : {0, 2, 4, 7, 9, 300})
                EXPECT_EQ(many.resultsStamp(sheet, col).settled, one.resultsStamp(sheet, col).settled)
                    << what << " at " << sheet << ":" << col;
    }
}

}  // namespace
}  // namespace DiduzCore
