// Sorting the rows of a range by key columns.

#include "DiduzCore/Engine/Edit/SortRange.hpp"

#include <algorithm>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <utility>
#include <vector>

namespace DiduzCore {

void CalcEngine::sort(std::int64_t sheet, const RangeRef& range, const std::vector<SortKey>& keys,
                      bool hasHeader) {
    if (sheet < 0 || sheet >= static_cast<std::int64_t>(workbook_->sheets.size()))
        throw std::out_of_range("sheet index " + std::to_string(sheet) + " is outside the workbook");
    if (!range.topLeft().isValid() || !range.bottomRight().isValid())
        throw std::out_of_range("sort range " + range.a1() + " is outside the sheet");
    if (keys.empty()) return;

    // Everything runs under the exclusive lock: the key values are read after the key cells are up to date,
    // with no pass or other writer running meanwhile. An unchanged order leaves the group empty (no step).
    transaction("Sort", [&] {
        Sheet& sh = *workbook_->sheets[static_cast<std::size_t>(sheet)];
        const CellStore& store = sh.cells();

        std::int64_t last = range.r1;
        if (range.isWholeColumns() || last > store.maxRow()) last = std::max(store.maxRow(), range.r0);
        const std::int64_t first = hasHeader ? range.r0 + 1 : range.r0;
        if (last - first + 1 < 2) return;
        const auto n = static_cast<std::size_t>(last - first + 1);

        auto keyArea = [&](const SortKey& key) { return RangeRef(first, key.column, last, key.column); };
        auto validColumn = [](const SortKey& key) { return key.column >= 0 && key.column < Limits::maxCols; };

        // Formulas of the key columns that still wait for calculation are calculated first.
        bool stale = false;
        for (const SortKey& key : keys) {
            if (!validColumn(key) || stale) continue;
            store.forEach(keyArea(key), [&](std::int64_t, std::int64_t, const CellView& v) {
                if (v.formula && v.formula->state != FormulaState::clean) stale = true;
                return !stale;
            });
        }
        if (stale) recalculate();

        std::vector<std::vector<Value>> values(keys.size(), std::vector<Value>(n));
        {
            std::lock_guard guard(lock_);
            for (std::size_t k = 0; k < keys.size(); ++k) {
                if (!validColumn(keys[k])) continue;
                store.forEach(keyArea(keys[k]), [&](std::int64_t r, std::int64_t, const CellView& v) {
                    values[k][static_cast<std::size_t>(r - first)] = v.computed();
                });
            }
        }

        std::vector<std::size_t> order(n);
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            for (std::size_t k = 0; k < keys.size(); ++k) {
                const Value& va = values[k][a];
                const Value& vb = values[k][b];
                const int ca = sortClass(va);
                const int cb = sortClass(vb);
                if (ca == 4 && cb == 4) continue;
                if (ca == 4) return false;
                if (cb == 4) return true;
                const bool asc = keys[k].ascending;
                if (ca != cb) return asc ? ca < cb : ca > cb;
                const int c = compareValues(va, vb);
                if (c != 0) return asc ? c < 0 : c > 0;
            }
            return false;
        });
        bool changed = false;
        for (std::size_t i = 0; i < n && !changed; ++i) changed = order[i] != i;
        if (!changed) return;

        // The stored cells of the data rows within the range's columns, by row; spilled values stay behind.
        std::vector<std::vector<std::pair<std::int64_t, Cell>>> byRow(n);
        store.forEach(RangeRef(first, range.c0, last, range.c1),
                      [&](std::int64_t r, std::int64_t c, const CellView& v) {
                          if (!v.isSpill) byRow[static_cast<std::size_t>(r - first)].emplace_back(c, Cell(v));
                      });
        // Each data row i receives the cells of row order[i]; a column that row has no cell in is removed.
        // (Writing over a position is the same as removing it first and writing it then: the group keeps
        // the first before-state and the last after-state, and the old formula leaves the graph either way.)
        const std::string sheetName = sh.name();
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t p = order[i];
            // A row that stays where it is keeps its cells as they are (its formula records included).
            if (p == i) continue;
            const std::int64_t row = first + static_cast<std::int64_t>(i);
            const auto dRow = static_cast<std::int64_t>(i) - static_cast<std::int64_t>(p);
            const auto& incoming = byRow[p];  // ascending by column, as the walk visits them
            const auto& outgoing = byRow[i];
            std::size_t a = 0;
            for (const auto& [col, cell] : incoming) {
                for (; a < outgoing.size() && outgoing[a].first < col; ++a)
                    writeCell(sheet, row, outgoing[a].first, std::nullopt);
                if (a < outgoing.size() && outgoing[a].first == col) ++a;
                Cell moved = cell;
                if (moved.formula && dRow != 0) {
                    // The moved formula stands for the same one: a value its file stored goes with it.
                    FormulaPtr fresh =
                        makeFormula(RefTransform::shift(dRow, 0).apply(moved.formula->expr(), sheetName));
                    if (moved.formula->keepsStoredValue) {
                        fresh->value = moved.formula->value;
                        fresh->keepsStoredValue = true;
                    }
                    moved.formula = std::move(fresh);
                }
                writeCell(sheet, row, col, std::move(moved));
            }
            for (; a < outgoing.size(); ++a) writeCell(sheet, row, outgoing[a].first, std::nullopt);
        }
    });
}

}  // namespace DiduzCore
