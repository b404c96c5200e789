// The store's generation (which read-side caches check) and lookups through a cursor, which must answer
// exactly what plain lookups answer whatever happened to the store in between.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "DiduzCore/Model/CellStore.hpp"
#include "DiduzCore/Model/Formula.hpp"

using namespace DiduzCore;

namespace {

// Each call asks makeFormula for a record of its own while the value stays 0, so the record is
// what tells one formula cell from the next when a lookup lands on the wrong row.
Cell formulaCell() {
    return Cell(Value::num(0), makeFormula(Expr()));
}

// Column 1 holds rows 0, 3, ... 597 with the row number as value, column 2 holds formulas on the
// even rows. Columns 0 and 3 stay without cells, so lookups there go through an absent column.
CellStore sample() {
    CellStore s;
    for (std::int64_t r = 0; r < 600; r += 3) s.set(r, 1, Cell(Value::num(static_cast<double>(r))));
    for (std::int64_t r = 0; r < 600; r += 2) s.set(r, 2, formulaCell());
    return s;
}

}  // namespace

TEST(CellStoreCursor, EveryWriteChangesTheGenerationAndNoTwoStoresShareOne) {
    const std::vector<std::pair<std::string, std::function<void(CellStore&)>>> writes = {
        {"set", [](CellStore& s) { s.set(5, 1, Cell(Value::num(1))); }},
        {"remove", [](CellStore& s) { s.remove(3, 1); }},
        {"append", [](CellStore& s) { s.append(900, 1, Value::num(2)); }},
        {"appendCell", [](CellStore& s) { s.appendCell(901, 2, formulaCell()); }},
        {"replaceColumn", [](CellStore& s) { s.replaceColumn(1, std::map<std::int64_t, Cell>{}); }},
        {"shiftRowsBy", [](CellStore& s) { s.shiftRowsBy(1, 10, 0, 4); }},
        {"shiftAllRowsBy", [](CellStore& s) { s.shiftAllRowsBy(10, 2, -2); }},
        {"shiftColumns",
         [](CellStore& s) { s.shiftColumns(2, [](std::int64_t c) { return std::optional(c + 1); }); }},
        {"replaceFormulas",
         [](CellStore& s) {
             // A null result keeps the record the cell has, so no cell changes here; the call must
             // give the store a new generation all the same.
             s.replaceFormulas([](std::int64_t, std::int64_t, const CellView&) { return nullptr; });
         }},
        {"removeAll", [](CellStore& s) { s.removeAll(); }},
    };
    for (const auto& [name, write] : writes) {
        // A fresh store for each write, so the change of generation can come from that write
        // alone.
        CellStore s = sample();
        const std::uint64_t before = s.generation();
        write(s);
        EXPECT_NE(s.generation(), before) << name;
        EXPECT_NE(s.generation(), 0u) << name;
    }

    CellStore a = sample();
    CellStore copy = a;
    EXPECT_NE(copy.generation(), a.generation());
    CellStore assigned;
    assigned = a;
    EXPECT_NE(assigned.generation(), a.generation());
    const std::uint64_t beforeMove = a.generation();
    CellStore moved = std::move(a);
    EXPECT_NE(moved.generation(), beforeMove);
    EXPECT_NE(a.generation(), beforeMove);  // the emptied store no longer answers as before
    CellStore from = sample();
    CellStore into;
    // Both generations are read before the call because adopting a column counts as a write to the
    // source as well as to the target.
    const std::uint64_t fromBefore = from.generation(), intoBefore = into.generation();
    into.adoptColumn(2, from);
    EXPECT_NE(from.generation(), fromBefore);
    EXPECT_NE(into.generation(), intoBefore);
}

TEST(CellStoreCursor, CursorLookupsAnswerWhatPlainLookupsAnswerAcrossEdits) {
    CellStore s = sample();
    std::vector<CellStore> copies;
    std::mt19937 random(7);
    std::vector<CellStore::Cursor> cursors(4);
    auto check = [&](const CellStore& store, std::int64_t row, std::int64_t col) {
        const CellStore::Found plain = store.lookup(row, col);
        // Each of the columns 0 to 3 keeps its own cursor from round to round, so a cursor carries
        // what it remembers across the writes in between. A failed assertion leaves only this
        // lambda; the reads after it go on.
        const CellStore::Found through = store.lookup(row, col, cursors[static_cast<std::size_t>(col) % 4]);
        ASSERT_EQ(through.value, plain.value) << row << "," << col;
        ASSERT_EQ(through.formula, plain.formula) << row << "," << col;
    };
    for (int round = 0; round < 400; ++round) {
        // A run of reads down a few columns, as a pass makes them, then one write.
        const std::int64_t start = static_cast<std::int64_t>(random() % 700);
        for (std::int64_t r = start; r < start + 40; ++r)
            for (std::int64_t c : {0, 1, 2, 3}) check(s, r, c);
        // An off-grid row right after a run through the same cursor: it has to answer as a plain
        // lookup does, not from the place it last stood at.
        check(s, -1, 1);
        const std::int64_t row = static_cast<std::int64_t>(random() % 700);
        switch (random() % 6) {
            case 0:
                s.set(row, 1, Cell(Value::num(static_cast<double>(round))));
                break;
            case 1:
                s.remove(row, static_cast<std::int64_t>(random() % 3));
                break;
            case 2:
                s.set(row, 2, formulaCell());
                break;
            case 3:
                copies.push_back(s);  // the next write copies a shared chunk
                break;
            case 4:
                // Drops the one cell at this row, if there is one, and moves the rest by 0, so the
                // column goes through the shift while its other cells keep their rows.
                s.shiftRowsBy(static_cast<std::int64_t>(random() % 3), row, 1, 0);
                break;
            // Column 2 uses the cursor that has just read `s`. Until the first copy is taken there
            // is no second store to read, hence the test for empty.
            default:
                // The cursors also serve a store they have not seen.
                for (std::int64_t r = row; r < row + 20; ++r)
                    if (!copies.empty()) check(copies.back(), r, 2);
                break;
        }
    }
}
