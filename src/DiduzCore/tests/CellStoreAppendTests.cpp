// The append path of the cell store must leave exactly the store that set() builds.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "DiduzCore/Model/CellStore.hpp"

using namespace DiduzCore;

namespace {

using Entry = std::tuple<int64_t, int64_t, double, int32_t, bool>;

std::vector<Entry> dump(const CellStore& s) {
    std::vector<Entry> out;
    s.forEachAll([&](int64_t row, int64_t col, const CellView& v) {
        out.emplace_back(row, col, v.value.numberValue().value_or(-1), v.style, v.formula != nullptr);
    });
    return out;
}

void expectSame(const CellStore& a, const CellStore& b) {
    EXPECT_EQ(dump(a), dump(b));
    EXPECT_EQ(a.count(), b.count());
    EXPECT_EQ(a.maxRow(), b.maxRow());
    EXPECT_EQ(a.maxCol(), b.maxCol());
    EXPECT_EQ(a.columnCount(), b.columnCount());
}

}  // namespace

// Dense and sparse columns filled in row order, with styles starting mid-chunk, a formula cell
// already in the chunk, and positions above or at stored cells (the general path).
TEST(CellStoreAppendTest, MatchesSetInEveryOrder) {
    std::mt19937 rng(7);
    CellStore appended, reference;
    std::vector<std::pair<int64_t, int64_t>> positions;
    for (int64_t row = 0; row < 2000; ++row) positions.emplace_back(row, 0);          // dense
    for (int64_t row = 3; row < 200'000; row += 997) positions.emplace_back(row, 5);  // sparse
    for (int i = 0; i < 300; ++i)                                                     // any order
        positions.emplace_back(static_cast<int64_t>(rng() % 600), static_cast<int64_t>(rng() % 3));
    auto formula = makeFormula(Expr::number(1));
    appended.set(10, 2, Cell(Value(), formula));
    reference.set(10, 2, Cell(Value(), formula));
    int i = 0;
    for (auto [row, col] : positions) {
        if (row == 10 && col == 2) continue;  // keeps the formula cell
        const int32_t style = (i % 7 == 3) ? 2 : 0;
        const double x = static_cast<double>(i++);
        appended.append(row, col, Value::num(x), style);
        reference.set(row, col, Cell(Value::num(x), nullptr, style));
    }
    expectSame(appended, reference);
    ASSERT_TRUE(appended.find(10, 2).has_value());
    EXPECT_EQ(appended.find(10, 2)->formula, formula);
}

// A store shared with a copy is cloned before the append writes, and the copy stays as it was.
TEST(CellStoreAppendTest, CopiesAreNotChanged) {
    CellStore store;
    for (int64_t row = 0; row < 300; ++row) store.append(row, 1, Value::num(1));
    const CellStore copy = store;
    store.append(300, 1, Value::num(2));
    store.append(5, 1, Value::num(3));
    EXPECT_EQ(copy.count(), 300);
    EXPECT_EQ(copy.find(5, 1)->value.asNumber(), 1);
    EXPECT_FALSE(copy.contains(300, 1));
    EXPECT_EQ(store.count(), 301);
    EXPECT_EQ(store.find(5, 1)->value.asNumber(), 3);
}

TEST(CellStoreAppendTest, PositionsOffTheGridThrowAndChangeNothing) {
    CellStore store;
    EXPECT_THROW(store.append(Limits::maxRows, 0, Value::num(1)), std::out_of_range);
    EXPECT_THROW(store.append(0, -1, Value::num(1)), std::out_of_range);
    EXPECT_EQ(store.count(), 0);
    EXPECT_EQ(store.columnCount(), 0);
}

// Columns adopted piece after piece, as a loader splices its stretches of rows, hold what appending their
// cells one by one holds, also after later appends and edits, and a copy taken between pieces keeps its
// cells: pieces that follow row after row (which get room for the rest of their chunk), pieces with a gap
// between them or inside, formulas and styles in some pieces only, and pieces that end at a chunk's end.
TEST(CellStoreAppendTest, AdoptedPiecesMatchCellByCell) {
    struct Piece {
        int64_t col, first, last, step;
        bool formulas, styled;
    };
    std::vector<Piece> pieces;
    for (int64_t r = 0; r < 2000; r += 97) pieces.push_back({0, r, std::min<int64_t>(r + 96, 1999), 1, true, r % 3 == 0});
    for (int64_t r = 0; r < 1200; r += 98) pieces.push_back({1, r, r + 96, 1, r % 2 == 0, false});  // a row between
    for (int64_t r = 0; r < 1200; r += 90) pieces.push_back({2, r, r + 89, 4, true, true});         // gaps inside
    for (int64_t r = 0; r < 1200; r += 60) pieces.push_back({3, r, r + 59, 1, r >= 300, r < 300});
    for (const auto& [first, last] : {std::pair<int64_t, int64_t>{100, 255}, {256, 300}, {301, 511}, {512, 512}})
        pieces.push_back({4, first, last, 1, true, false});
    std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.first < b.first; });

    const auto formula = makeFormula(Expr::number(1));
    CellStore adopted, reference;
    std::vector<std::pair<CellStore, std::vector<Entry>>> copies;
    double x = 0;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const Piece& p = pieces[k];
        CellStore piece;
        for (int64_t row = p.first; row <= p.last; row += p.step) {
            const int32_t style = p.styled && row % 5 != 0 ? 3 : 0;
            Cell cell(Value::num(++x), p.formulas && row % 2 == 0 ? formula : nullptr, style);
            reference.set(row, p.col, cell);
            piece.appendCell(row, p.col, std::move(cell));
        }
        adopted.adoptColumn(p.col, piece);
        if (k % 9 == 4) copies.emplace_back(adopted, dump(adopted));
    }
    expectSame(adopted, reference);
    for (const auto& [copy, cells] : copies) EXPECT_EQ(dump(copy), cells);
    // Appends into the room of a chunk, and edits inside it.
    for (const auto& [row, col] : {std::pair<int64_t, int64_t>{2000, 0}, {2001, 0}, {513, 4}, {1200, 3}}) {
        adopted.appendCell(row, col, Cell(Value::num(++x), formula, 1));
        reference.set(row, col, Cell(Value::num(x), formula, 1));
    }
    for (const auto& [row, col] : {std::pair<int64_t, int64_t>{1990, 0}, {150, 4}, {97, 1}, {42, 2}}) {
        adopted.set(row, col, Cell(Value::num(++x), nullptr, 2));
        reference.set(row, col, Cell(Value::num(x), nullptr, 2));
    }
    adopted.remove(500, 4);
    reference.remove(500, 4);
    expectSame(adopted, reference);
}
