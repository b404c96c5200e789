/*
 * Compares the column walks with slower paths over the same CellStore. A helper fills a store
 * whose columns are packed differently, and the tests read it through ColumnScan::values, a
 * ColumnScan::Cursor and ColumnReader::forEachRun. The expected answers come from forEach and
 * find, or from hand-computed numbers where chunk layout is the point. Rows are grouped in chunks
 * of 256, so many of the chosen rows sit on or beside multiples of 256.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "DiduzCore/Model/ColumnScan.hpp"

using namespace DiduzCore;

namespace {

// (row, computed value) pairs as the store's general walk gives them.
std::vector<std::pair<int64_t, Value>> reference(const CellStore& s, int64_t col, int64_t r0, int64_t r1) {
    std::vector<std::pair<int64_t, Value>> out;
    // The range is one column wide, so the walk's column argument carries nothing and is dropped.
    s.forEach(RangeRef(r0, col, r1, col),
              [&](int64_t row, int64_t, const CellView& v) { out.emplace_back(row, v.computed()); });
    return out;
}

std::vector<std::pair<int64_t, Value>> scanned(const CellStore& s, int64_t col, int64_t r0, int64_t r1) {
    std::vector<std::pair<int64_t, Value>> out;
    // The fifth argument is the poll callback, empty here. The visitor has to return true to go
    // on, since false ends the walk early.
    ColumnScan::values(
        s, col, r0, r1, [] {},
        [&](int64_t row, const Value& v) {
            out.emplace_back(row, v);
            return true;
        });
    return out;
}

// Column 0 dense (full chunks), column 1 sparse, column 2 dense with formula cells and styles, column 3
// dense but with holes in some chunks.
CellStore mixedStore(std::vector<FormulaPtr>& formulas) {
    // Rows 0 to 1999 fill seven chunks of 256 and leave the eighth with 208 rows, so a partly
    // filled last chunk is covered too.
    CellStore s;
    for (int64_t r = 0; r < 2000; ++r) {
        s.set(r, 0, Cell(Value::num(static_cast<double>(r))));
        if (r % 37 == 0) s.set(r, 1, Cell(Value::text("t" + std::to_string(r))));
        if (r % 5 == 0) {
            auto f = makeFormula(Expr::number(1));
            // The formula's value and the cell's own value differ on purpose: row 5 holds 0.5
            // beside a formula value of -5, so a walk that picks the wrong one fails the
            // comparison.
            f->value = Value::num(static_cast<double>(-r));
            formulas.push_back(f);
            s.set(r, 2, Cell(Value::num(0.5), f));
        } else {
            s.set(r, 2, Cell(Value::num(static_cast<double>(r)), nullptr, r % 3 == 0 ? 2 : 0));
        }
        // The holes fall at rows 7, 307, 607 and so on up to 1807. Chunk 6 (rows 1536 to 1791)
        // gets none, so the column mixes chunks with and without gaps.
        if (r % 300 != 7) s.set(r, 3, Cell(r % 2 ? Value::num(1) : Value()));
    }
    return s;
}

}  // namespace

TEST(ColumnScanTest, ValuesAgreeWithTheGeneralWalkOnEveryChunkShape) {
    std::vector<FormulaPtr> formulas;
    const CellStore s = mixedStore(formulas);
    // The fixed seed makes the same ranges come up on each run, so a failure can be repeated.
    std::mt19937_64 rng(7);
    // The fixed ranges cover the whole sheet, a single row, two rows across a chunk edge, exactly
    // one chunk, a range running past the last stored row 1999, and one starting before row 0.
    std::vector<std::pair<int64_t, int64_t>> ranges = {
        {0, Limits::maxRows - 1}, {0, 0}, {255, 256}, {256, 511}, {3, 1990}, {1999, 5000}, {-5, 10}};
    EXPECT_TRUE(scanned(s, 0, 40, 30).empty());  // an inverted range holds nothing
    for (int i = 0; i < 60; ++i) {
        auto a = static_cast<int64_t>(rng() % 2100), b = static_cast<int64_t>(rng() % 2100);
        // The two rows are put in order first, because an inverted range would be empty and test
        // nothing.
        ranges.emplace_back(std::min(a, b), std::max(a, b));
    }
    // Column 4 is never written, so both walks must come back empty for it.
    for (int64_t col = 0; col <= 4; ++col)
        for (auto [r0, r1] : ranges)
            ASSERT_EQ(scanned(s, col, r0, r1), reference(s, col, r0, r1))
                << "column " << col << " rows " << r0 << ".." << r1;
}

TEST(ColumnScanTest, VisitorStopsTheWalkAndPollRuns) {
    std::vector<FormulaPtr> formulas;
    const CellStore s = mixedStore(formulas);
    int polls = 0, seen = 0;
    // The comma operator counts the row before deciding, so the row that says stop is counted as
    // well.
    const bool completed = ColumnScan::values(
        s, 0, 0, Limits::maxRows - 1, [&] { ++polls; },
        [&](int64_t row, const Value&) { return ++seen, row < 1500; });
    EXPECT_FALSE(completed);
    EXPECT_EQ(seen, 1501);  // rows 0..1500; the visit at row 1500 said stop
    int all = 0;
    EXPECT_TRUE(ColumnScan::values(
        s, 0, 0, Limits::maxRows - 1, [&] { ++polls; }, [&](int64_t, const Value&) { return ++all, true; }));
    EXPECT_EQ(all, 2000);
    CellStore tall;
    for (int64_t r = 0; r < 8192; ++r) tall.set(r, 0, Cell(Value::num(1)));
    // The earlier scans also raised this counter, so it is reset before the exact count. The 8192
    // rows make 32 chunks, which gives two polls.
    polls = 0;
    ColumnScan::values(
        tall, 0, 0, 8191, [&] { ++polls; }, [](int64_t, const Value&) { return true; });
    EXPECT_EQ(polls, 2);  // every 16 chunks of 256 rows
}

TEST(ColumnScanTest, CursorReadsWhatFindReads) {
    std::vector<FormulaPtr> formulas;
    const CellStore s = mixedStore(formulas);
    std::mt19937_64 rng(11);
    for (int64_t col = 0; col <= 4; ++col) {
        ColumnScan::Cursor cursor(s, col);
        std::vector<int64_t> rows;
        // Rows rise in steps of 1 to 3 from -2, which moves the cursor forward through chunks and
        // also asks for rows before the sheet and after the last stored cell.
        for (int64_t r = -2; r < 2100; r += 1 + static_cast<int64_t>(rng() % 3)) rows.push_back(r);
        for (int i = 0; i < 200; ++i) rows.push_back(static_cast<int64_t>(rng() % 2100));  // out of order
        rows.push_back(Limits::maxRows + 5);
        for (int64_t r : rows) {
            const Value* got = cursor.at(r);
            auto want = s.find(r, col);
            // Presence is compared before the values, so neither side is read when there is no
            // cell.
            ASSERT_EQ(got != nullptr, want.has_value()) << col << "," << r;
            if (got) {
                ASSERT_EQ(*got, want->computed()) << col << "," << r;
            }
        }
    }
}

TEST(ColumnScanTest, ChunkRunsDescribeThePackedCells) {
    CellStore s;
    // Rows 256 to 511 fill chunk 1 completely, while row 600 is alone in chunk 2.
    for (int64_t r = 256; r < 512; ++r) s.set(r, 0, Cell(Value::num(static_cast<double>(r))));
    s.set(600, 0, Cell(Value::num(600)));
    std::vector<ColumnReader::Run> runs;
    // Starting at row 300 cuts into the filled chunk: lo is 300 - 256 = 44, and 256 - 44 = 212
    // cells remain.
    ColumnReader(s, 0).forEachRun(300, Limits::maxRows - 1, [&](const ColumnReader::Run& run) {
        runs.push_back(run);
        return true;
    });
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].base, 256);
    EXPECT_EQ(runs[0].lo, 44);
    EXPECT_EQ(runs[0].count, 212);
    EXPECT_TRUE(runs[0].full());
    // Slot is the index in values of the run's first cell, so it leads to row 300 and not to the
    // chunk's first row 256.
    EXPECT_EQ(runs[0].values[runs[0].slot].asNumber(), 300);
    EXPECT_EQ(runs[1].count, 1);
    EXPECT_FALSE(runs[1].full());
    EXPECT_EQ(runs[1].formulas, nullptr);
}
