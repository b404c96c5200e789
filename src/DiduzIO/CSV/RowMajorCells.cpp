#include "DiduzIO/CSV/RowMajorCells.hpp"

namespace DiduzIO {

RowMajorCells::RowMajorCells(const DiduzCore::CellStore& store, bool contentOnly, bool withSpills,
                             const DiduzCore::SheetMeta* layout)
    : store_(store), layout_(layout) {
    constexpr std::int64_t maxRow = 1'048'575, maxCol = 16'383;
    // The store walks column by column and, within a column, row by row; a counting sort by row
    // therefore yields the keys in ascending order in two linear passes.
    std::vector<std::int64_t> columnMajor;
    columnMajor.reserve(static_cast<size_t>(store.count()));
    store.forEachAll([&](std::int64_t row, std::int64_t col, const DiduzCore::CellView& cell) {
        if (col > maxCol || row > maxRow || row < 0 || col < 0) return;
        if (!(cell.formula || !cell.value.isBlank() || (!contentOnly && cell.style != 0))) return;
        if (!withSpills && cell.isSpill && !cell.formula) return;
        columnMajor.push_back(row * 65'536 + col);
        if (row > lastRow_) lastRow_ = row;
        if (col > lastCol_) lastCol_ = col;
    });
    if (columnMajor.empty()) return;
    std::vector<std::uint32_t> start(static_cast<size_t>(lastRow_) + 2, 0);
    for (std::int64_t key : columnMajor) ++start[static_cast<size_t>(key >> 16) + 1];
    for (size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
    keys_.resize(columnMajor.size());
    for (std::int64_t key : columnMajor) keys_[start[static_cast<size_t>(key >> 16)]++] = key;
}

}  // namespace DiduzIO
