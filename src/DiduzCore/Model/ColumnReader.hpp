#pragma once

// Bulk reading of one column of a cell store: its stored cells a block of rows at a time, read in place
// (no cell view per cell) by range scans. ColumnScan.hpp builds the value walks and a single-cell cursor
// on it.

#include <algorithm>
#include <cstdint>

#include "DiduzCore/Model/CellStore.hpp"
#include "DiduzCore/Model/ColumnBlocks.hpp"

namespace DiduzCore {

/// Reads the stored cells of column `col` of a store, block by block. Costs nothing to make and is
/// inline throughout, so a walk compiles to loops over the store's own arrays. What it hands out is valid
/// until the store is next changed.
class ColumnReader : public ColumnBlocks {
  public:
    /// The stored cells of one block of the column, or of the part of it inside a range of rows.
    /// `values` holds the block's present cells packed in row order; `formulas` runs parallel to it, or is
    /// null when no cell of the block has a formula (every computed value is then the stored value).
    struct Run {
        int64_t base = 0;                   // row of offset 0
        const uint64_t* present = nullptr;  // kBlockRows presence bits (kBlockWords words), by offset
        const Value* values = nullptr;
        const FormulaPtr* formulas = nullptr;
        const int32_t* styles = nullptr;    // parallel to values, or null when every cell's style is 0
        int lo = 0;     // first offset inside the range
        int hi = 0;     // last offset inside the range
        int slot = 0;   // packed position of the first present cell at or after lo
        int count = 0;  // present cells at offsets lo..hi
        /// Every offset lo..hi holds a cell: the cell at offset o is values[slot + o - lo].
        bool full() const { return count == hi - lo + 1; }
    };

    ColumnReader(const CellStore& store, int64_t col) : store_(&store), col_(col) {}

    /// Calls f(const Run&) for the stored blocks of the column that meet rows r0..r1 (clipped to the
    /// grid), in row order, each run limited to those rows; blocks without a cell there are skipped. f
    /// returns bool, false stops. False when f stopped.
    template <class F>
    bool forEachRun(int64_t r0, int64_t r1, F&& f) const {
        using Entry = CellStore::ChunkEntry;
        const CellStore::Column* column = store_->columnAt(col_);
        r0 = std::max<int64_t>(r0, 0);
        r1 = std::min<int64_t>(r1, Limits::maxRows - 1);
        if (!column || r1 < r0) return true;
        const int64_t first = blockOf(r0), last = blockOf(r1);
        auto it = column->chunks.begin();
        if (first > 0)
            it = std::lower_bound(column->chunks.begin(), column->chunks.end(), first,
                                  [](const Entry& e, int64_t v) { return e.index < v; });
        for (; it != column->chunks.end() && it->index <= last; ++it) {
            const int lo = it->index == first ? offsetOf(r0) : 0;
            const int hi = it->index == last ? offsetOf(r1) : static_cast<int>(kBlockRows - 1);
            Run run = runOf(*it->chunk, it->index);
            run.lo = lo;
            run.hi = hi;
            if (lo != 0 || hi != kBlockRows - 1) {
                run.slot = it->chunk->rank(lo);
                run.count = it->chunk->rank(hi) + (it->chunk->has(hi) ? 1 : 0) - run.slot;
            }
            if (run.count == 0) continue;
            if (!f(static_cast<const Run&>(run))) return false;
        }
        return true;
    }

    /// The whole block `block` of the column; false when it holds no cell.
    bool runAt(int64_t block, Run& out) const {
        const CellStore::Column* column = store_->columnAt(col_);
        if (!column || block < 0) return false;
        const int64_t at = column->findChunk(block);
        if (at < 0) return false;
        const CellStore::ChunkEntry& e = column->chunks[static_cast<size_t>(at)];
        out = runOf(*e.chunk, e.index);
        return true;
    }

  private:
    static Run runOf(const CellStore::Chunk& ch, int64_t index) {
        Run run;
        run.base = firstRowOf(index);
        run.present = ch.present.data();
        run.values = ch.values.data();
        if (ch.extras && ch.extras->withFormula > 0 && !ch.extras->formulas.empty())
            run.formulas = ch.extras->formulas.data();
        if (ch.extras && !ch.extras->styles.empty()) run.styles = ch.extras->styles.data();
        run.lo = 0;
        run.hi = static_cast<int>(kBlockRows - 1);
        run.slot = 0;
        run.count = static_cast<int>(ch.values.size());
        return run;
    }

    const CellStore* store_;
    int64_t col_;
};

}  // namespace DiduzCore
