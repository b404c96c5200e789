#pragma once

// The row-by-row view of a sheet's column-wise cell store: one sorted key per visited cell
// (row × 65,536 + column), so that cells are walked in reading order without a per-row search.

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "DiduzCore/Model/CellStore.hpp"
#include "DiduzCore/Model/EffectiveStyle.hpp"
#include "DiduzCore/Model/Formula.hpp"

namespace DiduzIO {

class RowMajorCells {
  public:
    using RowCells = std::vector<std::pair<std::int64_t, DiduzCore::CellView>>;

    // Visits the cells on the grid that hold a formula or a non-blank value, and with contentOnly
    // false also those with a style other than 0; without spills, not the cells a spill wrote. The store
    // must not change while the view is used. With `layout`, the cells handed out carry their effective
    // style (their own, else their row's or column's), which exports that show a cell's text need.
    RowMajorCells(const DiduzCore::CellStore& store, bool contentOnly, bool withSpills = true,
                  const DiduzCore::SheetMeta* layout = nullptr);

    const std::vector<std::int64_t>& keys() const { return keys_; }
    const DiduzCore::CellStore& store() const { return store_; }
    std::int64_t lastRow() const { return lastRow_; }
    std::int64_t lastCol() const { return lastCol_; }

    // Calls `visit(row, cells)` for every row from 0 through lastRow, also for rows without cells,
    // with the row's (column, cell) pairs in column order. An exception from the callback ends the
    // walk and reaches the caller.
    template <class Visitor>
    void forEachRow(Visitor&& visit) const {
        forEachRowIn(0, lastRow_ + 1, visit);
    }

    // forEachRow for the rows [first, end) only (end past lastRow is taken as lastRow + 1). Walks of
    // disjoint row ranges may run on several threads at once.
    template <class Visitor>
    void forEachRowIn(std::int64_t first, std::int64_t end, Visitor&& visit) const {
        end = std::min(end, lastRow_ + 1);
        // Rows are gathered a few ahead of the one visited, and the formula records of the gathered
        // cells fetched then: the records lie wherever their loader put them, and a visitor that reads
        // a formula's value would otherwise wait on each in turn.
        constexpr std::int64_t ahead = 4;
        std::array<RowCells, ahead + 1> ring;
        size_t k =
            static_cast<size_t>(std::lower_bound(keys_.begin(), keys_.end(), first * 65'536) - keys_.begin());
        auto gather = [&](std::int64_t row) {
            RowCells& cells = ring[static_cast<size_t>(row % (ahead + 1))];
            cells.clear();
            while (k < keys_.size() && (keys_[k] >> 16) == row) {
                std::int64_t col = keys_[k] & 0xFFFF;
                if (auto view = store_.find(row, col)) {
                    if (view->formula) __builtin_prefetch(&view->formula->value);
                    const std::int32_t style = layout_ ? effectiveStyle(*layout_, row, col, view->style) : view->style;
                    cells.emplace_back(col, DiduzCore::CellView{view->value, view->formula, style, view->isSpill});
                }
                ++k;
            }
        };
        for (std::int64_t row = first; row < first + ahead && row < end; ++row) gather(row);
        for (std::int64_t row = first; row < end; ++row) {
            if (row + ahead < end) gather(row + ahead);
            visit(row, static_cast<const RowCells&>(ring[static_cast<size_t>(row % (ahead + 1))]));
        }
    }

  private:
    std::vector<std::int64_t> keys_;
    const DiduzCore::CellStore& store_;
    const DiduzCore::SheetMeta* layout_ = nullptr;
    std::int64_t lastRow_ = -1;
    std::int64_t lastCol_ = -1;
};

}  // namespace DiduzIO
