// Blocks written whole and gathered cell by cell land as appending their cells one by one would, and a
// block handed over with no spare capacity keeps its storage.

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "DiduzCore/Model/ColumnReader.hpp"
#include "DiduzCore/Model/ColumnWriter.hpp"

using namespace DiduzCore;

namespace {

// A cell position and style without a value; the test derives the value from the position.
struct Placed {
    int64_t row, col;
    int32_t style;
};

// (row, column, value, style) of every stored cell, in walk order.
std::vector<std::tuple<int64_t, int64_t, double, int32_t>> contents(const CellStore& s) {
    std::vector<std::tuple<int64_t, int64_t, double, int32_t>> out;
    // Reads the stored value with asNumber, which is enough because the cells in these tests hold
    // plain numbers.
    s.forEachAll([&](int64_t row, int64_t col, const CellView& v) {
        out.emplace_back(row, col, v.value.asNumber(), v.style);
    });
    return out;
}

}  // namespace

// Feeds the same cells to a ColumnWriter::Run and to CellStore::append, then compares the two
// stores by content, count and last row.
TEST(ColumnWriterTest, GatheredRunsStoreWhatAppendStores) {
    const int64_t B = ColumnWriter::kBlockRows;
    struct Case {
        const char* name;
        std::vector<Placed> before;  // stored with set() first
        std::vector<Placed> cells;   // in walk order
    };
    // The cases put a break in different places: a style that first appears on the third cell, a
    // step from row B - 1 to B, a jump over whole blocks, a new column that goes back to row 0,
    // rows smaller than those already stored, and a block that already holds a cell.
    const Case cases[] = {
        {"one block", {}, {{0, 0, 0}, {5, 0, 0}, {B - 1, 0, 0}}},
        {"styles from the middle", {}, {{1, 0, 0}, {2, 0, 0}, {3, 0, 7}, {9, 0, 0}}},
        {"blocks and columns", {}, {{B - 1, 0, 1}, {B, 0, 0}, {3 * B + 2, 0, 0}, {0, 2, 0}, {B, 2, 0}}},
        {"above stored cells", {{5 * B, 1, 0}}, {{3, 1, 0}, {4, 1, 2}, {6 * B, 1, 0}}},
        {"into a stored block", {{10, 0, 0}}, {{11, 0, 0}, {12, 0, 3}}},
    };
    for (const Case& c : cases) {
        CellStore gathered, appended;
        for (const Placed& p : c.before) {
            // Cells stored beforehand hold -1, while added ones hold row * 10 + col, which is
            // never negative, so the two groups stay distinguishable.
            gathered.set(p.row, p.col, Cell(Value::num(-1), nullptr, p.style));
            appended.set(p.row, p.col, Cell(Value::num(-1), nullptr, p.style));
        }
        ColumnWriter::Run run;
        for (const Placed& p : c.cells) {
            const double v = static_cast<double>(p.row * 10 + p.col);
            if (!run.continues(p.row, p.col)) {
                // A run gathers cells of one stretch, so it must be written out before start
                // begins the next. On the first cell nothing has been gathered yet, and this flush
                // must store nothing.
                run.flush(gathered);
                run.start(p.row, p.col);
            }
            run.add(p.row, Value::num(v), p.style);
            appended.append(p.row, p.col, Value::num(v), p.style);
        }
        // The last stretch has no following cell to trigger its flush, so without this call its
        // cells would be missing.
        run.flush(gathered);
        EXPECT_EQ(contents(gathered), contents(appended)) << c.name;
        EXPECT_EQ(gathered.count(), appended.count()) << c.name;
        EXPECT_EQ(gathered.maxRow(), appended.maxRow()) << c.name;
    }
}

TEST(ColumnWriterTest, WholeBlocksTakeTheirStorageOrFailOnMismatch) {
    CellStore store;
    ColumnWriter writer(store);
    ColumnWriter::Presence present{};
    ColumnWriter::Values values;
    // Reserving exactly three keeps push_back from growing the buffer and leaving spare room,
    // which the storage check below depends on.
    values.reserve(3);
    for (int o : {1, 64, 200}) {
        // Row offset o becomes bit o & 63 of word o >> 6: offset 200 sets bit 8 of word 3. The
        // values are pushed in the same ascending order as the bits.
        present[static_cast<size_t>(o >> 6)] |= uint64_t{1} << (o & 63);
        values.push_back(Value::num(o));
    }
    // The address is noted before the call because appendBlock empties the vector.
    const Value* storage = values.data();
    writer.appendBlock(4, 2, present, values);
    EXPECT_TRUE(values.empty());
    ColumnReader::Run run;
    // ASSERT ends the test here if the block is absent, since the next checks read the run.
    ASSERT_TRUE(ColumnReader(store, 4).runAt(2, run));
    EXPECT_EQ(run.values, storage);  // no spare capacity: the block keeps the storage
    EXPECT_EQ(run.count, 3);
    EXPECT_EQ(store.find(ColumnWriter::firstRowOf(2) + 200, 4)->value.asNumber(), 200);

    values.push_back(Value::num(1));  // one value for three bits
    // The mask still has its three bits from above, so the counts disagree. The check after it
    // shows that the rejected block 3 was not stored.
    EXPECT_THROW(writer.appendBlock(4, 3, present, values), std::invalid_argument);
    EXPECT_FALSE(ColumnReader(store, 4).runAt(3, run));
}
