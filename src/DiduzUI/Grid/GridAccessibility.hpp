#pragma once

// What the grid tells assistive technologies, as texts and cell lists the toolkit's accessibility
// layer hands on: the grid's label, help and value, each cell's spoken label (its address and column
// header) and value (display text, formula, note, link, merge), the visible cells worth reading out,
// and selecting or pressing a cell. Main thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "DiduzUI/Grid/GridModel.hpp"

namespace DiduzUI {

class GridAccessibility {
  public:
    explicit GridAccessibility(GridModel& model) : model_(model) {}

    std::string label() const;  // "<sheet>, spreadsheet grid"
    std::string help() const;
    std::string value();        // the active cell and the selection
    std::int64_t rowCount() const;
    std::int64_t columnCount() const;

    std::string displayText(std::int64_t row, std::int64_t col) const;
    std::optional<std::int64_t> headerRow(DiduzCore::CellRef cell);
    std::string cellLabel(DiduzCore::CellRef cell);
    std::string cellValue(DiduzCore::CellRef cell) const;

    DiduzCore::RangeRef visibleRange();
    // The non-empty cells the user sees, at least in part (at most 600), and the active cell when it is
    // seen, by row then column; a cell under the headers or under the frozen rows and columns is not.
    std::vector<DiduzCore::CellRef> children();
    void select(DiduzCore::CellRef cell);
    bool press(DiduzCore::CellRef cell);

  private:
    std::optional<std::int64_t> guessHeaderRow() const;
    GridModel& model_;
    std::string headerKey_;
    std::optional<std::int64_t> headerRow_;
};

}  // namespace DiduzUI
