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

// A bulk fill gives every list the dependents in the order of the entries, as appending them one after the
// other would: with keys spread over the table, with keys crowded into long probe runs that cross the runs
// of slots the threads fill, with more new keys than the table has room for (it grows on the way), and with
// keys the table already holds.
TEST(CellKeyTable, AppendAllKeepsTheOrderOfTheEntries) {
    struct Case {
        const char* name;
        std::size_t reserved;  // keys the table is sized for first
        std::size_t keys;      // distinct keys appended to
        bool crowded;          // consecutive rows of one column (neighbouring slots), else spread at random
        std::size_t present;   // keys that already have a list before the fill
    };
    const std::vector<Case> cases = {
        {"spread", 120'000, 60'000, false, 0},
        {"crowded", 50'000, 50'000, true, 0},
        {"out of room", 10'000, 50'000, true, 0},
        {"present", 100'000, 40'000, false, 20'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937_64 random(c.keys);
        std::vector<std::uint64_t> keys;
        for (std::size_t i = 0; i < c.keys; ++i)
            keys.push_back(c.crowded ? CellKey::make(0, static_cast<std::int64_t>(i), 2)
                                     : CellKey::make(static_cast<std::int64_t>(random() % 3),
                                                     static_cast<std::int64_t>(random() % 1'000'000),
                                                     static_cast<std::int64_t>(random() % 200)));
        CellKeyTable table;
        table.reserve(c.reserved);
        std::map<std::uint64_t, std::vector<std::uint64_t>> model;
        for (std::size_t i = 0; i < c.present; ++i) {
            table[keys[i]].push_back(i);
            model[keys[i]].push_back(i);
        }
        // Three entries per key on average, in pieces of uneven sizes (one of them empty).
        std::vector<std::vector<CellKeyTable::Append>> pieces(6);
        for (std::uint64_t d = 0; d < 3 * c.keys; ++d) {
            const std::uint64_t key = keys[random() % keys.size()];
            pieces[d < c.keys ? 0 : d < 2 * c.keys ? 2 : 3 + d % 3].push_back({key, d});
        }
        for (const auto& piece : pieces)
            for (const auto& a : piece) model[a.key].push_back(a.dependent);
        table.appendAll(pieces, 4);
        EXPECT_LE(table.size() * 2, table.capacity());
        expectSame(table, model);
    }
}

// The count of the keys a bulk fill adds is exact: each absent key once however many entries of however many
// batches and pieces name it, keys the table holds not at all; it is what the fill then adds, so a table
// reserved for it does not grow. On one thread and on several (many entries), on an empty table and on one
// that holds some of the keys, with keys spread over the grid and in small blocks of a few sheets.
TEST(CellKeyTable, CountAbsentIsWhatAppendAllAdds) {
    struct Case {
        const char* name;
        std::size_t keys;     // distinct keys the entries name
        std::size_t entries;  // entries, over three batches
        std::size_t present;  // keys the table holds first
        std::size_t threads;
        // Where the keys lie: spread over the grid, in a block of 30 columns of three sheets (as a build's
        // cells lie in the sheets' used areas), or in such blocks with a few on a far sheet.
        enum class Keys { spread, blocks, farSheet } lie = Keys::spread;
    };
    const std::vector<Case> cases = {
        {"few entries", 500, 2'000, 0, 4},
        {"few entries, some present", 500, 2'000, 200, 4},
        {"many entries", 60'000, 150'000, 0, 4},
        {"many entries, some present", 60'000, 150'000, 25'000, 8},
        {"many entries, one thread", 60'000, 150'000, 25'000, 1},
        {"blocks", 60'000, 150'000, 0, 4, Case::Keys::blocks},
        {"blocks, some present", 60'000, 150'000, 25'000, 15, Case::Keys::blocks},
        {"blocks, one thread", 60'000, 150'000, 25'000, 1, Case::Keys::blocks},
        {"blocks and a far sheet", 60'000, 150'000, 0, 4, Case::Keys::farSheet},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937_64 random(c.entries + c.present);
        std::vector<std::uint64_t> keys;
        for (std::size_t i = 0; i < c.keys; ++i) {
            const auto n = static_cast<std::int64_t>(i);
            if (c.lie == Case::Keys::farSheet && i % 1000 == 7)
                keys.push_back(CellKey::make(5'000, n, 3));
            else if (c.lie != Case::Keys::spread)
                keys.push_back(CellKey::make(2 + n % 3, 40 + n / 3 / 30, 7 + n / 3 % 30));
            else
                keys.push_back(i % 2 ? CellKey::make(1, n, 4)
                                     : CellKey::make(static_cast<std::int64_t>(random() % 3),
                                                     static_cast<std::int64_t>(random() % 1'000'000),
                                                     static_cast<std::int64_t>(random() % 200)));
        }
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        // Keys the table holds among the others of their block.
        if (c.lie != Case::Keys::spread) std::shuffle(keys.begin(), keys.end(), random);
        CellKeyTable table;
        std::map<std::uint64_t, std::vector<std::uint64_t>> model;
        for (std::size_t i = 0; i < c.present; ++i) {
            table[keys[i]].push_back(i);
            model[keys[i]].push_back(i);
        }
        // Three batches of uneven pieces (one empty), every key named at least once.
        std::vector<std::vector<CellKeyTable::Append>> lists(10);
        for (std::uint64_t d = 0; d < c.entries; ++d) {
            const std::uint64_t key = d < keys.size() ? keys[d] : keys[random() % keys.size()];
            lists[d % 7 == 0 ? 8 : random() % 8].push_back({key, d});
        }
        std::vector<CellKeyTable::Batch> batches(3);
        for (std::size_t l = 0; l < lists.size(); ++l) batches[l % 3].emplace_back(lists[l]);
        for (const auto& batch : batches)
            for (const CellKeyTable::Piece& piece : batch)
                for (const auto& a : piece) model[a.key].push_back(a.dependent);

        const std::size_t absent = table.countAbsent(batches, c.threads);
        EXPECT_EQ(absent, keys.size() - c.present);
        table.reserve(table.size() + absent);
        const std::size_t reserved = table.capacity();
        for (const auto& batch : batches) table.appendAll(batch, c.threads);
        EXPECT_EQ(table.capacity(), reserved);
        expectSame(table, model);
    }
}
