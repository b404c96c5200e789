#pragma once

// Fitting a column's width to its widest shown value and a row's height to its tallest cell, measured
// exactly as the grid shows them (through a cell painter at scale 1, so the zoom plays no part).

#include <cstdint>
#include <optional>
#include <vector>

#include "DiduzUI/Grid/GridInteraction.hpp"
#include "DiduzUI/Grid/TextCache.hpp"
#include "DiduzUI/Session/Providers.hpp"

namespace DiduzUI {

// The width autofit gives a column (widest + 14, at most 600), or nothing for a column of empty cells.
// At most 20,000 non-empty cells are measured.
std::optional<double> fittedColumnWidth(GridModel& model, TextCache& cache, std::int64_t col);
// The same for each column of `range` (first column first), measuring only the cells of `range`, at most
// 20,000 non-empty ones per column, with the sheet's own formats through `provider`. The caller holds the
// workbook still (a read or the edit that just wrote the cells).
std::vector<std::optional<double>> fittedColumnWidths(const DiduzCore::Workbook& workbook, std::int64_t sheetIndex,
                                                      const DiduzCore::RangeRef& range, const CellDisplayProvider& provider,
                                                      TextCache& cache);
// The height autofit gives a row: never below the default row height.
double fittedRowHeight(GridModel& model, TextCache& cache, std::int64_t row);

// Both as one undoable step ("Column Width", "Row Height").
void autofitColumn(GridInteraction& interaction, GridModel& model, TextCache& cache, std::int64_t col);
void autofitRow(GridInteraction& interaction, GridModel& model, TextCache& cache, std::int64_t row);

}  // namespace DiduzUI
