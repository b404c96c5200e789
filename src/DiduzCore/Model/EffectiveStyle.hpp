#pragma once

#include <cstdint>

#include "DiduzCore/Model/SheetMeta.hpp"

namespace DiduzCore {

/// The effective style of the cell at (row, col) whose own style is `own`: `own` when not 0, else the
/// row's style (even 0: an explicit default row style hides the column's), else the column's, else 0.
/// Views, copies, exports and writers all ask this, so that a cell formatted through its column (as
/// LibreOffice stores every cell of a column formatted as a whole, and as a value typed into such a
/// column is stored) shows, copies and saves with the same format. Reads only; takes no lock.
inline std::int32_t effectiveStyle(const SheetMeta& meta, std::int64_t row, std::int64_t col, std::int32_t own) {
    if (own != 0) return own;
    if (!meta.rowStyles.empty())
        if (auto it = meta.rowStyles.find(row); it != meta.rowStyles.end()) return it->second;
    if (!meta.colStyles.empty())
        if (auto it = meta.colStyles.find(col); it != meta.colStyles.end()) return it->second;
    return 0;
}

}  // namespace DiduzCore
