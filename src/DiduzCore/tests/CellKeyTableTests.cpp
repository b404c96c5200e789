// The graph's table of single-cell dependents against a standard map, under random insertions and
// removals that crowd keys into few probe runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "DiduzCore/Engine/DepGraph.hpp"

using namespace DiduzCore;

namespace {

std::vector<std::uint64_t> asVector(const CellKeyTable::List& list) { return {list.begin(), list.end()}; }

void expectSame(const CellKeyTable& table, const std::map<std::uint64_t, std::vector<std::uint64_t>>& model) {
    ASSERT_EQ(table.size(), model.size());
    std::map<std::uint64_t, std::vector<std::uint64_t>> seen;
    for (const auto& [key, list] : table) EXPECT_TRUE(seen.emplace(key, asVector(list)).second) << key;
    EXPECT_EQ(seen, model);
    for (const auto& [key, list] : model) {
        auto it = table.find(key);
        ASSERT_NE(it, table.end()) << key;
        EXPECT_EQ(asVector(it->second), list);
    }
}

TEST(CellKeyTable, MatchesAStandardMapUnderRandomInsertionsAndRemovals) {
    // Few distinct keys per table size, so probe runs are long and wrap around the slot array's end.
    for (const std::uint64_t spread : {40u, 1000u, 100000u}) {
        std::mt19937_64 random(spread);
        CellKeyTable table;
        std::map<std::uint64_t, std::vector<std::uint64_t>> model;
        for (int step = 0; step < 20000; ++step) {
            const std::uint64_t key = CellKey::make(static_cast<std::int64_t>(random() % 3),
                                                    static_cast<std::int64_t>(random() % spread),
                                                    static_cast<std::int64_t>(random() % 7));
            switch (random() % 4) {
                case 0:
                case 1:
                    table[key].push_back(static_cast<std::uint64_t>(step));
                    model[key].push_back(static_cast<std::uint64_t>(step));
                    break;
                case 2:
                    EXPECT_EQ(table.erase(key), model.erase(key));
                    break;
                default:
                    EXPECT_EQ(table.count(key), model.count(key));
                    break;
            }
            EXPECT_EQ(table.capacity() == 0 || table.size() * 2 <= table.capacity(), true);
        }
        expectSame(table, model);
        // Emptied key by key, then refilled.
        std::vector<std::uint64_t> keys;
        for (const auto& [key, list] : model) keys.push_back(key);
        std::shuffle(keys.begin(), keys.end(), random);
        for (std::size_t i = 0; i < keys.size(); ++i) {
            ASSERT_EQ(table.erase(keys[i]), 1u);
            model.erase(keys[i]);
            if (i % 97 == 0) expectSame(table, model);
        }
        EXPECT_TRUE(table.empty());
        EXPECT_EQ(table.begin(), table.end());
        table[CellKey::make(0, 1, 1)].push_back(5);
        EXPECT_EQ(table.count(CellKey::make(0, 1, 1)), 1u);
    }
}

TEST(CellKeyTable, EmplaceKeepsAPresentList) {
    CellKeyTable table;
    EXPECT_TRUE(table.emplace(7, {1, 2}).second);
    auto [at, inserted] = table.emplace(7, {3});
    EXPECT_FALSE(inserted);
    EXPECT_EQ(asVector(at->second), (std::vector<std::uint64_t>{1, 2}));
    CellKeyTable moved = std::move(table);
    EXPECT_TRUE(table.empty());  // NOLINT(bugprone-use-after-move): a moved-from table is empty
    EXPECT_EQ(table.find(7), table.end());
    EXPECT_EQ(moved.count(7), 1u);
}

}  // namespace

// Room made for a large sheet's cells, first while the table is empty (its pages are touched on several
// threads) and then while it holds keys (they move to the larger array): every key goes in without the
// table growing again, and every one is found with its list.
TEST(CellKeyTable, ReservedRoomHoldsEveryKeyWithoutGrowing) {
    constexpr std::uint64_t n = 150'000;
    CellKeyTable table;
    table.reserve(n);
    const std::size_t reserved = table.capacity();
    EXPECT_TRUE(table.empty());
    EXPECT_GE(reserved, 2 * n);
    std::map<std::uint64_t, std::vector<std::uint64_t>> model;
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint64_t key = CellKey::make(0, static_cast<std::int64_t>(i), 3);
        table[key].push_back(i);
        model[key].push_back(i);
    }
    EXPECT_EQ(table.capacity(), reserved);
    table.reserve(4 * n);
    EXPECT_GT(table.capacity(), reserved);
    expectSame(table, model);
}
