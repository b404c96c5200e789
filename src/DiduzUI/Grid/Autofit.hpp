#pragma once

// Fitting a column's width to its widest shown value and a row's height to its tallest cell, measured
// exactly as the grid shows them (through a cell painter at scale 1, so the zoom plays no part).

#include <cstdint>
#include <optional>

#include "DiduzUI/Grid/GridInteraction.hpp"
#include "DiduzUI/Grid/TextCache.hpp"

namespace DiduzUI {

// The width autofit gives a column (widest + 14, at most 600), or nothing for a column of empty cells.
// At most 20,000 non-empty cells are measured.
std::optional<double> fittedColumnWidth(GridModel& model, TextCache& cache, std::int64_t col);
// The height autofit gives a row: never below the default row height.
double fittedRowHeight(GridModel& model, TextCache& cache, std::int64_t row);

// Both as one undoable step ("Column Width", "Row Height").
void autofitColumn(GridInteraction& interaction, GridModel& model, TextCache& cache, std::int64_t col);
void autofitRow(GridInteraction& interaction, GridModel& model, TextCache& cache, std::int64_t row);

}  // namespace DiduzUI
