#pragma once

// Column walks over a cell store that read the chunks in place: the computed values of the stored cells
// of one column range in row order, without building a cell view per cell, and a cursor that reads single
// cells of one column cheaply when the rows come in (mostly) increasing order.

#include <bit>
#include <cstdint>
#include <optional>

#include "DiduzCore/Model/CellStore.hpp"
#include "DiduzCore/Model/ColumnReader.hpp"

namespace DiduzCore::ColumnScan {

using ChunkRun = ColumnReader::Run;

/// The computed value (a formula's cached result, else the stored value) of the packed cell `slot`.
inline const Value& computedAt(const ChunkRun& run, int slot) {
    if (run.formulas) {
        const FormulaPtr& f = run.formulas[slot];
        if (f) return f->value;
    }
    return run.values[slot];
}

/// Calls visit(row, const Value& computed) for every present cell of the run, in row order; visit
/// returns bool, false stops. With `withFormula` the visitor also gets the cell's formula record
/// (const Formula*, null for a plain value). False when the visitor stopped.
template <bool withFormula = false, class Visit>
bool visitRun(const ChunkRun& run, Visit&& visit) {
    if (!run.formulas && run.full()) {
        const Value* v = run.values + run.slot;
        const int64_t row0 = run.base + run.lo;
        for (int i = 0, n = run.count; i < n; ++i) {
            if constexpr (withFormula) {
                if (!visit(row0 + i, v[i], static_cast<const Formula*>(nullptr))) return false;
            } else {
                if (!visit(row0 + i, v[i])) return false;
            }
        }
        return true;
    }
    int slot = run.slot;
    for (int w = run.lo >> 6; w <= (run.hi >> 6); ++w) {
        uint64_t bits = run.present[w];
        if (w == (run.lo >> 6) && (run.lo & 63)) bits &= ~((uint64_t{1} << (run.lo & 63)) - 1);
        if (w == (run.hi >> 6) && (run.hi & 63) != 63) bits &= (uint64_t{1} << ((run.hi & 63) + 1)) - 1;
        while (bits) {
            const int offset = (w << 6) + std::countr_zero(bits);
            bits &= bits - 1;
            if constexpr (withFormula) {
                const Formula* f = run.formulas ? run.formulas[slot].get() : nullptr;
                if (!visit(run.base + offset, f ? f->value : run.values[slot], f)) return false;
            } else {
                if (!visit(run.base + offset, computedAt(run, slot))) return false;
            }
            ++slot;
        }
    }
    return true;
}

/// Calls visit(row, const Value& computed) for every stored cell of column `col` at rows r0..r1, in row
/// order (blank stored values included); false stops. `poll` is called about every 4096 rows of stored
/// chunks. False when the visitor stopped.
template <class Poll, class Visit>
bool values(const CellStore& store, int64_t col, int64_t r0, int64_t r1, Poll&& poll, Visit&& visit) {
    int chunks = 0;
    return ColumnReader(store, col).forEachRun(r0, r1, [&](const ChunkRun& run) {
        if ((++chunks & 15) == 0) poll();
        return visitRun(run, visit);
    });
}

/// As values, the visitor taking (row, const Value& computed, const Formula* formula).
template <class Poll, class Visit>
bool cells(const CellStore& store, int64_t col, int64_t r0, int64_t r1, Poll&& poll, Visit&& visit) {
    int chunks = 0;
    return ColumnReader(store, col).forEachRun(r0, r1, [&](const ChunkRun& run) {
        if ((++chunks & 15) == 0) poll();
        return visitRun<true>(run, visit);
    });
}

/// Reads single cells of one column; consecutive reads in one chunk cost a bit test and one count.
class Cursor {
  public:
    Cursor() = default;
    Cursor(const CellStore& store, int64_t col) : store_(&store), col_(col) {}

    /// The computed value at `row`, or null when no cell is stored there.
    const Value* at(int64_t row) {
        if (!store_ || row < 0) return nullptr;
        const int64_t index = ColumnReader::blockOf(row);
        if (index != index_) load(index);
        if (!stored_) return nullptr;
        const int offset = ColumnReader::offsetOf(row);
        const int w = offset >> 6;
        const uint64_t word = run_.present[w];
        const uint64_t bit = uint64_t{1} << (offset & 63);
        if (!(word & bit)) return nullptr;
        const int slot = full_ ? offset : below_[w] + bitCount(word & (bit - 1));
        return &computedAt(run_, slot);
    }

  private:
    void load(int64_t index) {
        index_ = index;
        stored_ = ColumnReader(*store_, col_).runAt(index, run_);
        if (!stored_) return;
        full_ = run_.count == ColumnReader::kBlockRows;
        int n = 0;
        for (int w = 0; w < ColumnReader::kBlockWords; ++w) {
            below_[w] = n;
            n += bitCount(run_.present[w]);
        }
    }

    const CellStore* store_ = nullptr;
    int64_t col_ = 0;
    int64_t index_ = -1;
    bool stored_ = false;
    bool full_ = false;  // every row of the chunk is stored: the packed position is the offset
    ChunkRun run_;
    int below_[ColumnReader::kBlockWords] = {};
};

}  // namespace DiduzCore::ColumnScan
