// Chunks whose values live in a slab behave as chunks on the heap: edits that grow them move their
// values out, copies start on the heap, and the slab lives as long as the last chunk that uses it.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "DiduzCore/Model/CellStore.hpp"
#include "DiduzCore/Model/ColumnWriter.hpp"

using namespace DiduzCore;

namespace {

// Column `col` of chunk `index`: every other row, texts "t<row>" (a shared payload each).
void appendFromSlab(CellStore& store, const std::shared_ptr<ValueSlab>& slab, int64_t col, int64_t index) {
    ColumnWriter::Presence present{};
    ColumnWriter::Values values{SlabAllocator<Value>(slab)};
    values.reserve(ColumnBlocks::kBlockRows / 2);
    for (int64_t o = 0; o < ColumnBlocks::kBlockRows; o += 2) {
        present[static_cast<size_t>(o >> 6)] |= uint64_t{1} << (o & 63);
        values.push_back(Value::text("t" + std::to_string((index << ColumnBlocks::kBlockShift) + o)));
    }
    ASSERT_TRUE(slab->owns(values.data()));
    ColumnWriter(store).appendBlock(col, index, present, values);
    EXPECT_TRUE(values.empty());
}

void expectTexts(const CellStore& store, int64_t col, int64_t rows) {
    for (int64_t row = 0; row < rows; row += 2) {
        const auto v = store.find(row, col);
        ASSERT_TRUE(v) << row;
        EXPECT_EQ(v->value.textView(), "t" + std::to_string(row)) << row;
    }
}

}  // namespace

TEST(ValueSlabTest, SlabChunksEditCopyAndFreeLikeHeapChunks) {
    std::weak_ptr<ValueSlab> watch;
    CellStore copy;
    {
        auto slab = ValueSlab::make(1);
        ASSERT_TRUE(slab);
        watch = slab;
        CellStore store;
        for (int64_t index = 0; index < 4; ++index) appendFromSlab(store, slab, 0, index);
        slab->seal();
        EXPECT_EQ(slab->take(16), nullptr);
        slab.reset();
        EXPECT_FALSE(watch.expired());  // held by the chunks
        expectTexts(store, 0, 4 * ColumnBlocks::kBlockRows);

        // Filling a gap grows a chunk: its values move to the heap.
        store.set(1, 0, Cell(Value::num(1)));
        store.set(257, 0, Cell(Value::num(2)));
        copy = store;
        store.set(3, 0, Cell(Value::num(3)));  // the copy keeps its own chunk
        EXPECT_EQ(store.find(3, 0)->value.asNumber(), 3);
        EXPECT_FALSE(copy.find(3, 0));
        store.removeAll();
    }
    // The copy shares the untouched chunks with the slab; clearing it frees the slab.
    EXPECT_FALSE(watch.expired());
    expectTexts(copy, 0, 4 * ColumnBlocks::kBlockRows);
    EXPECT_EQ(copy.find(1, 0)->value.asNumber(), 1);
    EXPECT_EQ(copy.find(257, 0)->value.asNumber(), 2);
    copy.removeAll();
    EXPECT_TRUE(watch.expired());
}

TEST(ValueSlabTest, TakesAlignedStorageUntilFull) {
    auto slab = ValueSlab::make(100);
    ASSERT_TRUE(slab);
    const size_t room = slab->room();
    EXPECT_EQ(room, size_t{2} << 20);
    void* a = slab->take(24);
    void* b = slab->take(8);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % alignof(std::max_align_t), 0u);
    EXPECT_EQ(slab->take(room), nullptr);  // no longer fits
    EXPECT_TRUE(slab->owns(a) && slab->owns(b));
    int local = 0;
    EXPECT_FALSE(slab->owns(&local));
}
