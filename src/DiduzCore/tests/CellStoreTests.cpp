/*
 * Checks the cell store by building small stores, editing them and comparing walks, single reads,
 * counts and bounds with known results, with a second way to the same result or with an ordered
 * map. Cells lie by column, in chunks of 256 rows, and many row numbers are picked to fall on both
 * sides of a chunk's edge. Several tests take a copy before an edit and read it afterwards, since
 * copies share storage until one side writes. Bounds follow a rule of their own: removals leave
 * them high until recomputeBounds is called.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Model/CellStore.hpp"

using namespace DiduzCore;

namespace {

// A constant cell: no formula record, and a style only when one is given.
Cell num(double x, int32_t style = 0) {
    return Cell(Value::num(x), nullptr, style);
}

using Visit = std::tuple<int64_t, int64_t, double>;

// Flattens a walk into a list that can be compared, in the order of the visits. A value that is
// not a number comes out as -1, so it looks like a stored -1, and differences in style, formula or
// spill mark do not show.
std::vector<Visit> collect(const CellStore& s, const RangeRef& r) {
    std::vector<Visit> out;
    s.forEach(r, [&](int64_t row, int64_t col, const CellView& v) {
        out.emplace_back(row, col, v.value.numberValue().value_or(-1));
    });
    return out;
}

// Both corners belong to the rectangle, hence the last valid row and column instead of the limits
// themselves.
const RangeRef kWholeSheet(0, 0, Limits::maxRows - 1, Limits::maxCols - 1);

}  // namespace

TEST(CellTest, DerivedProperties) {
    auto f = makeFormula(Expr::number(1));
    EXPECT_EQ(f->state, FormulaState::dirty);
    EXPECT_TRUE(f->value.isBlank());
    EXPECT_FALSE(f->spill.has_value());
    EXPECT_EQ(f->evalCount, 0u);

    Cell spill(Value(), nullptr, 0, true);
    EXPECT_TRUE(spill.isEmpty());  // the spill mark is not content
    EXPECT_FALSE(spill.hasContent());

    Cell styled(Value(), nullptr, 3);
    // A style alone makes a cell worth storing but gives it no content; usedRange(true) and
    // usedRange(false) differ by the same distinction.
    EXPECT_FALSE(styled.isEmpty());
    EXPECT_FALSE(styled.hasContent());

    Cell formula(Value(), f);
    EXPECT_TRUE(formula.hasContent());  // even with a blank cached value
    f->value = Value::num(42);
    EXPECT_EQ(formula.computed(), Value::num(42));  // read through the shared record
    Cell copy = formula;
    // Copying a cell copies the pointer, not the record, so a result later written to the record
    // shows through both cells.
    EXPECT_EQ(copy.formula.get(), f.get());
    // Without a formula the cell's own value is the computed one.
    EXPECT_EQ(Cell(Value::num(5)).computed(), Value::num(5));
}

TEST(CellStoreTest, SetReplaceRemoveKeepCountAndColumns) {
    CellStore s;
    EXPECT_EQ(s.count(), 0);
    EXPECT_EQ(s.maxRow(), -1);
    EXPECT_EQ(s.maxCol(), -1);

    s.set(3, 2, num(1));
    EXPECT_EQ(s.count(), 1);
    s.set(3, 2, num(2));  // replace
    EXPECT_EQ(s.count(), 1);
    EXPECT_EQ(s.cell(3, 2)->value, Value::num(2));
    // Neither this nor the next removal may leave a column behind: after the later write at (4, 5)
    // the column count must be 2, for columns 2 and 5.
    s.set(7, 7, std::nullopt);  // removal at a free position
    s.remove(3, 9);
    EXPECT_EQ(s.count(), 1);

    s.set(4, 5, num(3));
    EXPECT_EQ(s.columnCount(), 2);
    s.remove(4, 5);  // only cell of its column
    EXPECT_EQ(s.columnCount(), 1);
    EXPECT_FALSE(s.hasColumn(5));
    EXPECT_FALSE(s.cell(4, 5).has_value());
    EXPECT_EQ(s.maxCol(), 5);  // bounds are not lowered by removals

    // Unlike single removals, clearing the whole store does reset the bounds to -1.
    s.removeAll();
    EXPECT_EQ(s.count(), 0);
    EXPECT_EQ(s.columnCount(), 0);
    EXPECT_EQ(s.maxRow(), -1);
}

TEST(CellStoreTest, FieldsRoundTripInEveryMix) {
    // Style ids, formula records and spill marks live beside the packed values; every mix of them
    // must read back, including after neighbours are inserted and removed.
    CellStore s;
    auto f = makeFormula(Expr::number(1));
    for (int64_t r = 0; r < 600; ++r) {
        // The periods 7, 5 and 3 share no factor, so the fields combine in every way: r = 0 has a
        // formula and a spill mark with style 0, r = 21 has both with style 1, r = 1 has style 1
        // alone.
        Cell c(Value::num(static_cast<double>(r)), r % 7 == 0 ? f : nullptr, static_cast<int32_t>(r % 5),
               r % 3 == 0);
        // 7 and 600 have no common factor, so each row is written exactly once: r = 85 goes to row
        // 595, r = 86 to row 2.
        s.set(r * 7 % 600, 0, c);  // a permutation: scattered order of insertion
    }
    for (int64_t r = 0; r < 600; r += 2) s.remove(r, 0);
    EXPECT_EQ(s.count(), 300);
    for (int64_t r = 0; r < 600; ++r) {
        int64_t orig = -1;
        // Undoes the permutation by search, to learn which r wrote this row. Row 1 gives 343, as
        // 343 * 7 = 2401 = 4 * 600 + 1.
        for (int64_t k = 0; k < 600; ++k)
            if (k * 7 % 600 == r) orig = k;
        auto c = s.cell(r, 0);
        if (r % 2 == 0) {
            EXPECT_FALSE(c.has_value()) << r;
            continue;
        }
        ASSERT_TRUE(c.has_value()) << r;
        EXPECT_EQ(c->value, Value::num(static_cast<double>(orig)));
        EXPECT_EQ(c->style, orig % 5);
        EXPECT_EQ(c->isSpill, orig % 3 == 0);
        EXPECT_EQ(c->formula.get(), orig % 7 == 0 ? f.get() : nullptr);
    }
    // Clearing a style and a formula in place.
    s.set(1, 0, Cell(Value::text("x")));
    // Row 1 was written by r = 343, so it had style 3 and a formula record until the overwrite. A
    // set replaces the whole cell: fields left out go back to their defaults and do not keep what
    // was there.
    auto c = s.cell(1, 0);
    EXPECT_EQ(c->style, 0);
    EXPECT_EQ(c->formula, nullptr);
    EXPECT_FALSE(c->isSpill);
    EXPECT_EQ(c->value, Value::text("x"));
}

// The extent of the cells with content is found from the ends of each column; it is the extent of
// every such cell, whatever style-only cells lie around them in the same chunk or in other chunks.
TEST(CellStoreTest, ContentExtentMatchesEveryCellWithContent) {
    std::mt19937 random(11);
    for (int round = 0; round < 40; ++round) {
        CellStore s;
        const int cells = 1 + static_cast<int>(random() % 60);
        for (int i = 0; i < cells; ++i) {
            // 1200 rows reach over five chunks, and at most 60 cells in five columns leave gaps,
            // so the first or last cell with content is often not at the end of its column.
            const auto row = static_cast<int64_t>(random() % 1200), col = static_cast<int64_t>(random() % 5);
            switch (random() % 3) {
                case 0:
                    s.set(row, col, Cell(Value(), nullptr, 3));  // style only
                    break;
                case 1:
                    s.set(row, col, num(static_cast<double>(i)));
                    break;
                default:
                    s.set(row, col, Cell(Value(), makeFormula(Expr::number(1))));
                    break;
            }
        }
        int64_t r0 = INT64_MAX, c0 = INT64_MAX, r1 = -1, c1 = -1;
        // The expected extent is taken from the stored cells and not from the writes, because a
        // later write may put a style-only cell where content stood. The start values let the
        // first cell with content set all four sides.
        s.forEachAll([&](int64_t row, int64_t col, const CellView& v) {
            if (!v.hasContent()) return;
            r0 = std::min(r0, row), r1 = std::max(r1, row), c0 = std::min(c0, col), c1 = std::max(c1, col);
        });
        // No cell with content was met, as when a round writes style-only cells and nothing else;
        // then there is no range at all, rather than an empty one.
        if (r1 < 0)
            EXPECT_FALSE(s.usedRange(true).has_value()) << round;
        else
            EXPECT_EQ(s.usedRange(true), RangeRef(r0, c0, r1, c1)) << round;
    }
}

TEST(CellStoreTest, BoundsAndUsedRange) {
    CellStore s;
    EXPECT_FALSE(s.usedRange(false).has_value());
    EXPECT_FALSE(s.usedRange(true).has_value());

    s.set(0, 1, num(1));
    s.set(100, 1, num(2));
    s.remove(100, 1);
    EXPECT_EQ(s.maxRow(), 100);
    // The used range is found from the cells present, so it is already down to row 0 while maxRow
    // still says 100.
    EXPECT_EQ(s.usedRange(false), RangeRef(0, 1, 0, 1));
    s.recomputeBounds();
    EXPECT_EQ(s.maxRow(), 0);
    EXPECT_EQ(s.maxCol(), 1);

    CellStore styled;
    styled.set(5, 5, Cell(Value(), nullptr, 9));
    EXPECT_FALSE(styled.usedRange(true).has_value());
    EXPECT_EQ(styled.usedRange(false), RangeRef(5, 5, 5, 5));

    styled.set(2, 8, num(1));
    styled.set(900, 3, Cell(Value(), makeFormula(Expr::number(1))));
    // The two cells with content, (2, 8) and (900, 3), span rows 2 to 900 and columns 3 to 8. The
    // style-only cell at (5, 5) lies inside that box, so both kinds of used range agree.
    EXPECT_EQ(styled.usedRange(true), RangeRef(2, 3, 900, 8));
    EXPECT_EQ(styled.usedRange(false), RangeRef(2, 3, 900, 8));

    CellStore empty;
    empty.recomputeBounds();
    EXPECT_EQ(empty.maxRow(), -1);
}

// The content stamp of a range of constants: renewed by every write to its column, shared by a copy until
// either side writes, 0 once a formula stands in the range's chunks, 1 for a column with no cells.
TEST(CellStoreTest, ConstantsStampNamesTheContent) {
    CellStore s;
    for (int64_t r = 0; r < 600; ++r) s.set(r, 0, Cell(Value::num(static_cast<double>(r))));
    // The arguments are the column, the first row and the last row. It must be above 1 because 0
    // and 1 have meanings of their own.
    const uint64_t first = s.constantsStamp(0, 0, 599);
    EXPECT_GT(first, 1u);
    // The stamp belongs to the column's content and not to the rows asked for, so a part of the
    // column gives the same number.
    EXPECT_EQ(s.constantsStamp(0, 10, 20), first);
    EXPECT_EQ(s.constantsStamp(3, 0, 599), 1u);
    // Rows 5 to 4 are an empty range, which gets 0, the same answer as a range with a formula.
    EXPECT_EQ(s.constantsStamp(0, 5, 4), 0u);
    CellStore copy = s;
    EXPECT_EQ(copy.constantsStamp(0, 0, 599), first);
    copy.set(1, 0, Cell(Value::num(-1)));
    EXPECT_NE(copy.constantsStamp(0, 0, 599), first);
    EXPECT_EQ(s.constantsStamp(0, 0, 599), first);
    s.set(700, 0, Cell(Value::num(1)));  // another chunk of the column
    // Row 700 lies outside the rows asked for, yet the stamp differs: a write anywhere in the
    // column renews it, so an equal stamp means an unchanged column.
    const uint64_t second = s.constantsStamp(0, 0, 599);
    EXPECT_NE(second, first);
    // Row 300 lies in the chunk of rows 256 to 511. The range 0 to 599 touches that chunk and gets
    // 0; 0 to 200 and 520 to 599 do not, and still share one stamp.
    s.set(300, 0, Cell(Value(), makeFormula(FormulaParser::parse("1+1"))));
    EXPECT_EQ(s.constantsStamp(0, 0, 599), 0u);
    EXPECT_EQ(s.constantsStamp(0, 0, 200), s.constantsStamp(0, 520, 599));  // chunks without the formula
    EXPECT_NE(s.constantsStamp(0, 0, 200), 0u);
}

TEST(CellStoreTest, ReplaceColumn) {
    CellStore s;
    for (int64_t r = 0; r < 5; ++r) s.set(r, 2, num(1));
    s.set(0, 0, num(1));
    // An empty load removes the column itself, not just its five cells; what is left is the one
    // cell of column 0.
    s.replaceColumn(2, std::map<int64_t, Cell>{});
    EXPECT_EQ(s.count(), 1);
    EXPECT_FALSE(s.hasColumn(2));
    EXPECT_EQ(s.maxRow(), 4);  // bounds as they were
    EXPECT_EQ(s.maxCol(), 2);

    s.replaceColumn(4, std::map<int64_t, Cell>{{10, num(1)}, {7000, num(2)}});
    EXPECT_EQ(s.count(), 3);
    EXPECT_EQ(s.maxRow(), 7000);
    EXPECT_EQ(s.maxCol(), 4);
    EXPECT_EQ(s.cell(7000, 4)->value, Value::num(2));

    // Unsorted pairs; the later of two for one row wins; replacing shrinks the count.
    s.replaceColumn(4, std::vector<std::pair<int64_t, Cell>>{{9, num(1)}, {3, num(2)}, {9, num(3)}});
    // Rows 3 and 9 of column 4 and the cell at (0, 0): the two pairs for row 9 count once, and the
    // two cells loaded before are gone.
    EXPECT_EQ(s.count(), 3);
    EXPECT_EQ(s.columnSize(4), 2);
    EXPECT_EQ(s.cell(9, 4)->value, Value::num(3));
    EXPECT_FALSE(s.cell(7000, 4).has_value());
    EXPECT_EQ(s.maxRow(), 7000);  // never lowered

    // Every field of loaded cells reads back, whichever cell of a chunk first needs it.
    auto f = makeFormula(Expr::number(1));
    // Rows 0 to 2 share a chunk, 300 and 301 the next. The spill mark is first needed by the third
    // cell of its chunk and the style by the second cell of the other, so cells stored before them
    // must read back as having none.
    std::map<int64_t, Cell> loaded{{0, Cell(Value(), f, 4)},
                                   {1, num(1)},
                                   {2, Cell(Value::num(2), nullptr, 0, true)},
                                   {300, num(3)},
                                   {301, Cell(Value::text("s"), nullptr, 6)}};
    s.replaceColumn(8, loaded);
    for (const auto& [row, cell] : loaded) EXPECT_EQ(s.cell(row, 8), cell) << row;
}

TEST(CellStoreTest, OffGridWritesFailAndChangeNothing) {
    CellStore s;
    // A cell stored first, so that the checks after the throws can tell an unchanged store from an
    // emptied one.
    s.set(0, 0, num(1));
    EXPECT_THROW(s.set(-1, 0, num(1)), std::out_of_range);
    EXPECT_THROW(s.set(0, Limits::maxCols, num(1)), std::out_of_range);
    EXPECT_THROW(s.set(Limits::maxRows, 0, num(1)), std::out_of_range);
    EXPECT_THROW(s.replaceColumn(-3, std::map<int64_t, Cell>{{0, num(1)}}), std::out_of_range);
    // The good pair stands before the bad row, so the load must be checked as a whole before the
    // old column is given up.
    EXPECT_THROW(s.replaceColumn(0, std::vector<std::pair<int64_t, Cell>>{{0, num(1)}, {-1, num(2)}}),
                 std::out_of_range);
    EXPECT_EQ(s.count(), 1);
    EXPECT_EQ(s.cell(0, 0)->value, Value::num(1));
    // Reads off the grid find nothing and do not throw, unlike writes.
    EXPECT_FALSE(s.cell(-1, 0).has_value());
    EXPECT_FALSE(s.cell(0, 1 << 20).has_value());
    s.remove(-1, -1);  // removals off the grid are silent no-ops
    EXPECT_EQ(s.count(), 1);
}

TEST(CellStoreTest, TraversalVisitsExactlyTheCellsInsideInOrder) {
    CellStore s;
    s.set(5, 3, num(1));
    s.set(1048575, 16383, num(2));
    s.set(0, 0, num(3));
    EXPECT_EQ(collect(s, kWholeSheet).size(), 3u);
    EXPECT_TRUE(collect(s, RangeRef(10, 10, 20, 20)).empty());
    EXPECT_TRUE(collect(CellStore(), kWholeSheet).empty());

    // A dense block and boundaries of the rectangle across chunk edges.
    CellStore d;
    for (int64_t c = 0; c < 4; ++c)
        for (int64_t r = 0; r < 1000; ++r) d.set(r, c, num(static_cast<double>(r * 10 + c)));
    auto v = collect(d, RangeRef(250, 1, 513, 2));
    // Rows 250 to 513 are 264 rows: the last six of the first chunk, the whole second chunk and
    // the first two of the third.
    ASSERT_EQ(v.size(), 2u * 264u);
    // Ascending column, then ascending row.
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end(), [](const Visit& a, const Visit& b) {
        return std::tie(std::get<1>(a), std::get<0>(a)) < std::tie(std::get<1>(b), std::get<0>(b));
    }));
    // Each value is row * 10 + column, so it names its own position: 250 * 10 + 1 = 2501. A walk
    // that reported a neighbour's value would show.
    EXPECT_EQ(v.front(), Visit(250, 1, 2501));
    EXPECT_EQ(v.back(), Visit(513, 2, 5132));
    for (const auto& [row, col, x] : v) EXPECT_EQ(x, static_cast<double>(row * 10 + col));

    // forEachAll visits everything once.
    int64_t n = 0;
    // The visitor takes a Cell here instead of a CellView; both forms are accepted.
    d.forEachAll([&](int64_t, int64_t, const Cell&) { ++n; });
    EXPECT_EQ(n, 4000);
    // An inverted rectangle is empty.
    RangeRef inverted;
    inverted.r0 = 5;
    inverted.r1 = 1;
    inverted.c0 = 0;
    inverted.c1 = 3;
    EXPECT_TRUE(collect(d, inverted).empty());
}

TEST(CellStoreTest, VisitorFailureAndEarlyStop) {
    CellStore s;
    for (int64_t r = 0; r < 10; ++r) s.set(r, 0, num(1));
    int seen = 0;
    // The exception passes through the walk to the caller, and no cell is visited after the third.
    EXPECT_THROW(s.forEach(RangeRef(0, 0, 9, 0),
                           [&](int64_t, int64_t, const CellView&) {
                               if (++seen == 3) throw std::runtime_error("stop");
                           }),
                 std::runtime_error);
    EXPECT_EQ(seen, 3);
    seen = 0;
    // A visitor that returns a bool stops the walk with false: it returns true for the first three
    // cells and false at the fourth, which is why four are seen. Visitors that return nothing go
    // through to the end.
    s.forEach(RangeRef(0, 0, 9, 0), [&](int64_t, int64_t, const CellView&) { return ++seen < 4; });
    EXPECT_EQ(seen, 4);
    EXPECT_EQ(s.count(), 10);
}

TEST(CellStoreTest, PollingEvery4096Cells) {
    CellStore small;
    // 4000 cells stay under the 4096 at which the walk polls, so the callback is not called at
    // all.
    for (int64_t r = 0; r < 4000; ++r) small.set(r, 0, num(1));
    int polls = 0;
    small.forEach(
        kWholeSheet, [&] { ++polls; }, [](int64_t, int64_t, const CellView&) {});
    EXPECT_EQ(polls, 0);

    CellStore big;
    for (int64_t r = 0; r < 10000; ++r) big.set(r, 1, num(1));
    int visitedBeforePoll = -1, visited = 0;
    big.forEach(
        RangeRef(0, 1, Limits::maxRows - 1, 1),
        [&] {
            ++polls;
            visitedBeforePoll = visited;
        },
        [&](int64_t, int64_t, const CellView&) { ++visited; });
    // The cells of a column are added to the estimate as a whole, before its first cell is
    // visited. A column of 10000 cells therefore brings one poll and not two, and none in the
    // middle of it.
    EXPECT_EQ(polls, 1);
    EXPECT_EQ(visitedBeforePoll, 0);  // before that column is visited
    EXPECT_EQ(visited, 10000);

    // Columns of 3000: the estimate reaches 4096 at the second column, then restarts at 0.
    CellStore cols;
    for (int64_t c = 0; c < 4; ++c)
        for (int64_t r = 0; r < 3000; ++r) cols.set(r, c, num(1));
    // The counter is shared with the walks above and has to start again at 0.
    polls = 0;
    cols.forEach(
        kWholeSheet, [&] { ++polls; }, [](int64_t, int64_t, const CellView&) {});
    // Column 0 brings the estimate to 3000, column 1 to 6000, which polls and resets it; columns 2
    // and 3 repeat this.
    EXPECT_EQ(polls, 2);  // columns 1 and 3

    // A failing poll stops the walk.
    visited = 0;
    EXPECT_THROW(big.forEach(
                     kWholeSheet, [] { throw std::runtime_error("cancelled"); },
                     [&](int64_t, int64_t, const CellView&) { ++visited; }),
                 std::runtime_error);
    // The poll comes before the column, so its failure leaves every cell unvisited.
    EXPECT_EQ(visited, 0);
}

TEST(CellStoreTest, CopiesShareColumnsUntilWritten) {
    CellStore a;
    auto f = makeFormula(Expr::number(1));
    // 2000 cells here and one in each of the columns 1 and 2 make the 2002 counted below.
    for (int64_t r = 0; r < 2000; ++r) a.set(r, 0, num(static_cast<double>(r)));
    a.set(0, 1, Cell(Value(), f));
    a.set(0, 2, num(7));

    CellStore b = a;
    EXPECT_TRUE(b.sharesColumnWith(a, 0));
    EXPECT_TRUE(b.sharesColumnWith(a, 1));

    b.set(5, 0, num(-1));  // writes clone column 0 only
    EXPECT_FALSE(b.sharesColumnWith(a, 0));
    EXPECT_TRUE(b.sharesColumnWith(a, 1));
    EXPECT_EQ(a.cell(5, 0)->value, Value::num(5));
    EXPECT_EQ(b.cell(5, 0)->value, Value::num(-1));
    EXPECT_EQ(a.cell(1999, 0)->value, b.cell(1999, 0)->value);

    // Takes the only cell of column 2 out of the copy; the original must keep both the cell and
    // its count.
    b.remove(0, 2);
    EXPECT_TRUE(a.cell(0, 2).has_value());
    EXPECT_EQ(a.count(), 2002);
    EXPECT_EQ(b.count(), 2001);

    // The copy is independent of the original, but the formula record is shared.
    EXPECT_EQ(b.cell(0, 1)->formula.get(), f.get());
    a.set(1, 0, num(100));
    EXPECT_EQ(b.cell(1, 0)->value, Value::num(1));

    // Writing to the original after copying leaves the copy's view intact.
    CellStore c = a;
    // Clearing gives up only this store's hold on the columns; `c` still reads the 100 written
    // just before it was taken.
    a.removeAll();
    EXPECT_EQ(c.count(), 2002);
    EXPECT_EQ(c.cell(1, 0)->value, Value::num(100));
}

TEST(CellStoreTest, MatchesAReferenceModelUnderRandomEdits) {
    // Random writes, removals, column loads and copies against a plain ordered map; every field
    // of every cell, the count and rectangle walks must agree, and copies must stay unchanged.
    std::mt19937_64 rng(1234);
    // A number from 0 to n - 1; n must be above 0, being the divisor.
    auto pick = [&](int64_t n) { return static_cast<int64_t>(rng() % static_cast<uint64_t>(n)); };
    // Two records, so that a cell which ends up with another cell's formula is noticed.
    std::vector<FormulaPtr> formulas{makeFormula(Expr::number(1)), makeFormula(Expr::number(2))};
    auto randomCell = [&] {
        // The cell may come out with no value, style or formula. Setting such a cell still stores
        // it and the model counts it; only a removal or an empty optional takes a cell away.
        Cell c(pick(4) == 0 ? Value() : Value::num(static_cast<double>(pick(1000))));
        if (pick(3) == 0) c.style = static_cast<int32_t>(pick(4));
        if (pick(4) == 0) c.formula = formulas[static_cast<size_t>(pick(2))];
        c.isSpill = pick(5) == 0;
        return c;
    };
    using Model = std::map<std::pair<int64_t, int64_t>, Cell>;  // (col, row) -> cell
    // The model's key is (column, row), so the map's own order is the order a walk must have, and
    // positions can be compared one by one.
    auto check = [](const CellStore& s, const Model& m) {
        ASSERT_EQ(s.count(), static_cast<int64_t>(m.size()));
        for (const auto& [pos, cell] : m) ASSERT_EQ(s.cell(pos.second, pos.first), cell);
        std::vector<std::pair<int64_t, int64_t>> walked;
        s.forEachAll([&](int64_t r, int64_t c, const CellView&) { walked.emplace_back(c, r); });
        // Checked before the loop below, whose iterator would run past the model's end if the walk
        // gave more cells.
        ASSERT_EQ(walked.size(), m.size());
        auto it = m.begin();
        for (auto& w : walked) ASSERT_EQ(w, (it++)->first);  // column, then row order
    };
    CellStore s;
    Model model;
    std::vector<std::pair<CellStore, Model>> copies;
    for (int round = 0; round < 40; ++round) {
        for (int i = 0; i < 300; ++i) {
            int64_t r = pick(1200), c = pick(6);
            if (pick(3) == 0) {
                s.remove(r, c);
                model.erase({c, r});
            } else {
                Cell cell = randomCell();
                s.set(r, c, cell);
                model[{c, r}] = cell;
            }
        }
        if (round % 7 == 3) {
            int64_t c = pick(6);
            std::vector<std::pair<int64_t, Cell>> load;
            // The limit is drawn again at each pass, so the load ends at the first draw not above
            // i: it may be empty and has 49 pairs at most. Rows come unsorted and may repeat.
            for (int i = 0; i < pick(50); ++i) load.emplace_back(pick(1200), randomCell());
            for (auto it = model.begin(); it != model.end();)
                it = it->first.first == c ? model.erase(it) : std::next(it);
            // Pairs are applied in their order after the column has been emptied, so the later of
            // two for one row wins, as replaceColumn promises.
            for (auto& [r, cell] : load) model[{c, r}] = cell;
            s.replaceColumn(c, load);
        }
        // Each copy is kept with the model as it was at that moment and is checked only after the
        // last round, when many later writes could have reached a chunk it shares.
        if (round % 5 == 0) copies.emplace_back(s, model);
        check(s, model);
        // A random rectangle walk agrees with the model.
        int64_t r0 = pick(1200), r1 = r0 + pick(600), c0 = pick(6), c1 = c0 + pick(3);
        // Counts the expected cells by going through the whole model. The rectangle may reach past
        // the data, to row 1798 and column 7, where the walk must simply find nothing.
        size_t expected = 0;
        for (const auto& [pos, cell] : model)
            if (pos.first >= c0 && pos.first <= c1 && pos.second >= r0 && pos.second <= r1) ++expected;
        size_t seen = 0;
        s.forEach(RangeRef(r0, c0, r1, c1), [&](int64_t r, int64_t c, const CellView& v) {
            ++seen;
            // `at` throws if the walk reports a position the model does not have.
            EXPECT_EQ(Cell(v), model.at({c, r}));
        });
        EXPECT_EQ(seen, expected);
    }
    for (auto& [copy, m] : copies) check(copy, m);
    // Formula cells alone, in the same order.
    std::vector<std::pair<int64_t, int64_t>> withFormula, expectedFormulas;
    s.forEachFormula([&](int64_t r, int64_t c, const CellView& v) {
        EXPECT_TRUE(v.formula);
        withFormula.emplace_back(c, r);
    });
    for (const auto& [pos, cell] : model)
        if (cell.formula) expectedFormulas.push_back(pos);
    EXPECT_EQ(withFormula, expectedFormulas);
    // Random removals may have left the bounds too high; only after this call must they equal the
    // model's extent.
    s.recomputeBounds();
    int64_t maxRow = -1, maxCol = -1;
    for (const auto& [pos, cell] : model) {
        maxCol = std::max(maxCol, pos.first);
        maxRow = std::max(maxRow, pos.second);
    }
    EXPECT_EQ(s.maxRow(), maxRow);
    EXPECT_EQ(s.maxCol(), maxCol);
}

TEST(CellStoreTest, ShiftRowsMovesCellsAndKeepsTheUntouchedChunksShared) {
    CellStore s;
    auto f = makeFormula(Expr::number(7));
    for (int64_t r = 0; r < 1000; ++r) s.set(r, 2, num(static_cast<double>(r), r % 7 == 0 ? 3 : 0));
    // Replaces the constant at row 600, so one moved cell carries a formula and a style that can
    // be followed to row 603.
    s.set(600, 2, Cell(Value(), f, 5));
    const CellStore before = s;

    // Insert 3 rows at 520: rows >= 520 move down; the last row is pushed off a short grid by the map.
    s.shiftRows(2, 520, [](int64_t r) -> std::optional<int64_t> {
        // An empty result drops the cell: row 999 goes, which leaves 999 of the 1000 cells.
        if (r == 999) return std::nullopt;
        return r + 3;
    });
    EXPECT_EQ(s.count(), 999);
    EXPECT_EQ(s.columnSize(2), 999);
    // All of these lie above row 520 and must stay, 519 even though it shares its chunk, rows 512
    // to 767, with cells that move.
    for (int64_t r : {0, 255, 256, 519}) {
        ASSERT_TRUE(s.find(r, 2)) << r;
        EXPECT_EQ(s.find(r, 2)->value.asNumber(), static_cast<double>(r));
    }
    for (int64_t r : {520, 521, 522}) EXPECT_FALSE(s.find(r, 2)) << r;
    ASSERT_TRUE(s.find(523, 2));
    EXPECT_EQ(s.find(523, 2)->value.asNumber(), 520.0);
    // 520 % 7 is 2, so this is row 528, where old row 525 = 75 * 7 has moved with its style 3.
    EXPECT_EQ(s.find(523 + 7 - 520 % 7, 2)->style, 3);
    ASSERT_TRUE(s.find(603, 2));
    EXPECT_EQ(s.find(603, 2)->formula, f);
    EXPECT_EQ(s.find(603, 2)->style, 5);
    EXPECT_EQ(s.find(1001, 2)->value.asNumber(), 998.0);
    EXPECT_FALSE(s.find(1002, 2));

    // The copy taken before is unchanged, and writing the untouched rows of one store leaves the other alone.
    EXPECT_EQ(before.count(), 1000);
    EXPECT_EQ(before.find(600, 2)->formula, f);
    s.set(3, 2, num(-1));
    EXPECT_EQ(before.find(3, 2)->value.asNumber(), 3.0);

    // A map that moves cells above the kept chunks is refused before anything changes.
    const CellStore kept = s;
    // Row 300 would go to row 100, in the first chunk, but a shift from 300 leaves the chunks
    // before its own as they are and cannot put cells there.
    EXPECT_THROW(s.shiftRows(2, 300, [](int64_t r) -> std::optional<int64_t> { return r - 200; }),
                 std::invalid_argument);
    EXPECT_EQ(collect(s, kWholeSheet), collect(kept, kWholeSheet));
    // Absent columns and rows past the data change nothing.
    s.shiftRows(9, 0, [](int64_t r) -> std::optional<int64_t> { return r + 1; });
    s.shiftRows(2, 5000, [](int64_t r) -> std::optional<int64_t> { return r + 1; });
    EXPECT_EQ(collect(s, kWholeSheet), collect(kept, kWholeSheet));
}

TEST(CellStoreTest, ShiftRowsByGivesWhatShiftRowsGivesForTheSameMapping) {
    // One column with sparse and dense stretches over several chunks, styles, formulas and spill marks
    // here and there, and cells at the very end of the grid.
    CellStore base;
    // Two records compared by address, so a formula that lands on the wrong row shows.
    auto f = makeFormula(Expr::number(1));
    auto g = makeFormula(Expr::number(2));
    for (int64_t r = 0; r < 1400; ++r) {
        if (r % 5 == 3 && (r < 200 || r > 700)) continue;  // holes
        if (r > 900 && r < 1100 && r % 31 != 0) continue;  // sparse
        const int32_t style = r % 11 == 0 ? 4 : 0;
        // The second record stands on rows 511 and 512, the two sides of a chunk's edge; neither
        // is a multiple of 13.
        const FormulaPtr formula = r % 13 == 0 ? f : (r == 511 || r == 512 ? g : nullptr);
        base.set(r, 1, Cell(Value::num(static_cast<double>(r)), formula, style, r % 17 == 0));
    }
    // Cells on the last two rows, which a shift down pushes off the grid.
    base.set(Limits::maxRows - 2, 1, num(-2, 6));
    base.set(Limits::maxRows - 1, 1, num(-1));
    base.set(7, 3, num(70));  // another column, left alone

    using Full = std::tuple<int64_t, int64_t, double, const Formula*, int32_t, bool>;
    // Takes in every field, unlike collect. Values that are not numbers become -99 because -1 and
    // -2 are stored above.
    auto full = [](const CellStore& s) {
        std::vector<Full> out;
        s.forEachAll([&](int64_t row, int64_t col, const CellView& v) {
            out.emplace_back(row, col, v.value.numberValue().value_or(-99), v.formula.get(), v.style,
                             v.isSpill);
        });
        return out;
    };
    struct Case {
        // `drop` rows are deleted starting at `from`, and the cells below them move by `by`,
        // upwards when it is negative.
        int64_t from, drop, by;
    };
    // Shifts by a multiple of 256 can keep rows at the same place within a chunk; the others cut
    // chunks apart and join them. The last case sends row 1300 to Limits::maxRows, one past the
    // end, so every cell from there on is lost.
    const std::vector<Case> cases = {
        {0, 0, 1},    {0, 0, 256},  {256, 0, 512}, {0, 256, -256},   {512, 512, -512},
        {300, 5, -5}, {520, 0, 3},  {255, 1, -1},  {256, 1, -1},     {511, 0, 300},
        {1000, 0, 1}, {5000, 0, 1}, {100, 0, 700}, {0, 1500, -1500}, {1300, 0, Limits::maxRows - 1300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " " + std::to_string(c.drop) + " " + std::to_string(c.by));
        CellStore expected = base, got = base;
        // The same shift written as a mapping: the deleted rows and those pushed past the grid's
        // end have no target, the rest move by a fixed distance.
        expected.shiftRows(1, c.from, [&](int64_t r) -> std::optional<int64_t> {
            if (r < c.from + c.drop) return std::nullopt;
            if (r + c.by >= Limits::maxRows) return std::nullopt;
            return r + c.by;
        });
        got.shiftRowsBy(1, c.from, c.drop, c.by);
        EXPECT_EQ(full(got), full(expected));
        EXPECT_EQ(got.count(), expected.count());
        EXPECT_EQ(got.columnSize(1), expected.columnSize(1));
        // Bounds are brought down to the cells on both sides before they are compared, as a shift
        // may leave them higher than the data.
        got.recomputeBounds();
        expected.recomputeBounds();
        EXPECT_EQ(got.maxRow(), expected.maxRow());
        EXPECT_EQ(full(base).size(), base.count() + 0u);  // the source is untouched
    }
}

TEST(CellStoreTest, ReplaceFormulasSwapsRecordsInPlaceAndLeavesCopiesAlone) {
    CellStore s;
    auto f = makeFormula(Expr::number(1));
    for (int64_t r = 0; r < 600; ++r)
        s.set(r, 0,
              Cell(Value::num(static_cast<double>(r)), r % 3 == 0 ? f : nullptr, r % 4 == 0 ? 2 : 0, r == 9));
    s.set(5, 2, Cell(Value(), f));
    const CellStore before = s;
    auto g = makeFormula(Expr::number(2));
    std::vector<std::pair<int64_t, int64_t>> seen;
    // Called for formula cells only. Null keeps the record, so in column 0 only rows from 300 on
    // change to `g`.
    s.replaceFormulas([&](int64_t row, int64_t col, const CellView& v) -> FormulaPtr {
        EXPECT_EQ(v.formula, f);
        seen.emplace_back(row, col);
        return row >= 300 || col == 2 ? g : nullptr;
    });
    // 200 rows of column 0 are multiples of 3, and column 2 adds one. Walking by column puts (5,
    // 2) last, although its row is small.
    EXPECT_EQ(seen.size(), 201u);
    EXPECT_EQ(seen.front(), std::make_pair(int64_t{0}, int64_t{0}));
    EXPECT_EQ(seen.back(), std::make_pair(int64_t{5}, int64_t{2}));
    for (int64_t r = 0; r < 600; ++r) {
        const auto v = s.find(r, 0);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->value.asNumber(), static_cast<double>(r));
        EXPECT_EQ(v->style, r % 4 == 0 ? 2 : 0);
        EXPECT_EQ(v->isSpill, r == 9);
        EXPECT_EQ(v->formula, r % 3 != 0 ? nullptr : (r >= 300 ? g : f)) << r;
        // The copy shared these chunks when the records were swapped, and must still hold the old
        // ones.
        EXPECT_EQ(before.find(r, 0)->formula, r % 3 == 0 ? f : nullptr);
    }
    EXPECT_EQ(s.find(5, 2)->formula, g);
    EXPECT_EQ(before.find(5, 2)->formula, f);
    EXPECT_EQ(s.count(), before.count());
}

TEST(CellStoreTest, ShiftColumnsMovesWholeColumnsAndDropsUnmapped) {
    CellStore s;
    // Six cells a column, with the old column in the thousands: 4050 is row 50 of column 4
    // wherever it ends up.
    for (int64_t c = 0; c < 6; ++c)
        for (int64_t r = 0; r < 300; r += 50) s.set(r, c, num(static_cast<double>(c * 1000 + r)));
    const CellStore before = s;

    // Delete columns 2..3: column 2 and 3 go, 4 and 5 move left by two.
    s.shiftColumns(2, [](int64_t c) -> std::optional<int64_t> {
        if (c < 4) return std::nullopt;
        return c - 2;
    });
    // Needed for the maxCol check below, since bounds are not lowered on their own.
    s.recomputeBounds();
    EXPECT_EQ(s.columnCount(), 4);
    EXPECT_EQ(s.count(), 4 * 6);
    EXPECT_EQ(s.maxCol(), 3);
    EXPECT_EQ(s.find(50, 1)->value.asNumber(), 1050.0);
    EXPECT_EQ(s.find(50, 2)->value.asNumber(), 4050.0);
    EXPECT_EQ(s.find(250, 3)->value.asNumber(), 5250.0);
    EXPECT_FALSE(s.hasColumn(4));
    EXPECT_FALSE(s.hasColumn(5));
    EXPECT_EQ(before.count(), 6 * 6);
    EXPECT_EQ(before.find(50, 2)->value.asNumber(), 2050.0);

    // Insert one column at 0: everything moves right; an off-grid target is refused unchanged.
    s.shiftColumns(0, [](int64_t c) -> std::optional<int64_t> { return c + 1; });
    EXPECT_FALSE(s.hasColumn(0));
    EXPECT_EQ(s.find(0, 1)->value.asNumber(), 0.0);
    // This cell began in column 5, went to 3 with the deletion and to 4 with the insertion.
    EXPECT_EQ(s.find(50, 4)->value.asNumber(), 5050.0);
    const CellStore kept = s;
    EXPECT_THROW(s.shiftColumns(0, [](int64_t c) -> std::optional<int64_t> { return c + Limits::maxCols; }),
                 std::out_of_range);
    EXPECT_EQ(collect(s, kWholeSheet), collect(kept, kWholeSheet));
}

TEST(CellStoreTest, ShiftRowsPullsCellsFromLaterChunksIntoTheFirstOne) {
    // Deleting rows 10..599 moves row 600 to row 10, into the chunk that also keeps rows 0..5.
    CellStore s;
    for (int64_t r = 0; r < 6; ++r) s.set(r, 0, num(static_cast<double>(r)));
    s.set(300, 0, num(300));
    s.set(600, 0, num(600));
    // Rows 10 to 599, row 300 among them, have no target, and 600 - 590 = 10. The moved cell comes
    // from another chunk and must be placed behind the rows that stay in the first one.
    s.shiftRows(0, 10, [](int64_t r) -> std::optional<int64_t> {
        if (r < 600) return std::nullopt;
        return r - 590;
    });
    // Without this the last row would still be given as 600.
    s.recomputeBounds();
    EXPECT_EQ(
        collect(s, kWholeSheet),
        (std::vector<Visit>{{0, 0, 0}, {1, 0, 1}, {2, 0, 2}, {3, 0, 3}, {4, 0, 4}, {5, 0, 5}, {10, 0, 600}}));
    EXPECT_EQ(s.count(), 7);
    EXPECT_EQ(s.maxRow(), 10);
}
