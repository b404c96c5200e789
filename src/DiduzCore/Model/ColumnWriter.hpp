#pragma once

// Bulk writing of a cell store for loaders that fill a sheet in row order: whole blocks of rows of one
// column appended in one step, and the gathering of such a block cell by cell.

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "DiduzCore/Model/CellStore.hpp"
#include "DiduzCore/Model/ColumnBlocks.hpp"

namespace DiduzCore {

/// Appends blocks of rows of single columns to a store.
class ColumnWriter : public ColumnBlocks {
  public:
    /// A block's presence bitmap: bit o % 64 of word o / 64 for a cell at offset o.
    using Presence = std::array<uint64_t, kBlockWords>;
    /// The values of a block as the store keeps them: their storage may come from a ValueSlab.
    using Values = std::vector<Value, SlabAllocator<Value>>;

    explicit ColumnWriter(CellStore& store) : store_(&store) {}

    /// Stores block `block` of column `col` given whole, as append() of each of its cells in row order
    /// would: the cells at the offsets set in `present`, with `values` in row order, and `styles` empty
    /// (every style 0) or parallel to them. A block below every cell already stored in its column becomes
    /// the column's next block in one step; its storage is that of `values` when `values` has no spare
    /// capacity (wherever it was allocated), else the values are moved. Either way `values` is left empty.
    /// Throws std::invalid_argument when the counts of bits, values and styles differ.
    void appendBlock(int64_t col, int64_t block, const Presence& present, Values& values,
                     std::span<const int32_t> styles = {}) {
        store_->appendChunk(col, block, present, values, styles);
    }

    /// The plain cells (no formula, no spill mark) of one column that fall into one block, gathered in
    /// ascending row order and stored as one block.
    class Run {
      public:
        /// Whether the cell at (row, col) continues the run.
        bool continues(int64_t row, int64_t col) const {
            return col == col_ && blockOf(row) == index_ && row > lastRow_;
        }
        /// Starts a run (the run must be empty) at the cell at (row, col).
        void start(int64_t row, int64_t col) {
            col_ = col;
            index_ = blockOf(row);
            if (values_.capacity() == 0) values_.reserve(kBlockRows);
        }
        /// Adds the cell at `row` of the run's column (continues(row, col) must hold, or start() must just
        /// have been called for it).
        void add(int64_t row, Value value, int32_t style) {
            const int offset = offsetOf(row);
            present_[static_cast<size_t>(offset >> 6)] |= uint64_t{1} << (offset & 63);
            if (style != 0 && styles_.size() < values_.size()) styles_.resize(values_.size(), 0);
            if (style != 0 || !styles_.empty()) styles_.push_back(style);
            values_.push_back(std::move(value));
            lastRow_ = row;
        }
        /// Stores the run (as appending its cells one by one would) and empties it.
        void flush(CellStore& into) {
            if (!values_.empty()) {
                ColumnWriter(into).appendBlock(col_, index_, present_, values_, styles_);
                values_.clear();
                styles_.clear();
                present_ = {};
            }
            col_ = -1;
            lastRow_ = -1;
        }

      private:
        int64_t col_ = -1, index_ = 0, lastRow_ = -1;
        Presence present_{};
        Values values_;
        std::vector<int32_t> styles_;
    };

  private:
    CellStore* store_;
};

}  // namespace DiduzCore
