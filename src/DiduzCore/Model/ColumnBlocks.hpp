#pragma once

// The blocks of rows in which a cell store keeps each column: the unit in which ColumnReader hands out
// stored cells and ColumnWriter takes them.

#include <cstdint>

#include "DiduzCore/Model/CellStore.hpp"

namespace DiduzCore {

/// Block b of a column holds rows b * kBlockRows ... (b + 1) * kBlockRows - 1; the row at offset o of a
/// block has bit o % 64 of word o / 64 in the block's presence bitmap.
struct ColumnBlocks {
    static constexpr int kBlockShift = CellStore::kChunkShift;
    static constexpr int64_t kBlockRows = CellStore::kChunkRows;
    /// Words of a block's presence bitmap.
    static constexpr int kBlockWords = CellStore::kChunkWords;

    /// The block holding `row` (row >= 0).
    static constexpr int64_t blockOf(int64_t row) { return row >> kBlockShift; }
    /// The first row of block `block`.
    static constexpr int64_t firstRowOf(int64_t block) { return block << kBlockShift; }
    /// The offset of `row` in its block.
    static constexpr int offsetOf(int64_t row) { return static_cast<int>(row & (kBlockRows - 1)); }
};

}  // namespace DiduzCore
