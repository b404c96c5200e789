#pragma once

// The pivot engine's entry points: load a pivot's source into the data engine, compute a result with
// one grouping-sets statement, drill into a cell's source rows, release a sheet range's relation, lay a
// result out as a grid and write the grid into a sheet as one undoable edit.

#include <cstdint>
#include <optional>

#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/Value.hpp"
#include "DiduzData/Engine/DataEngine.hpp"
#include "DiduzData/Pivot/PivotLayoutBuilder.hpp"

namespace DiduzCore {
class CalcEngine;
}

namespace DiduzData::Pivot {

enum class PivotCellRole { corner, columnHeader, rowHeader, value, subtotal, grandTotal, blank };
std::string_view toString(PivotCellRole r) noexcept;
std::optional<PivotCellRole> cellRoleFromString(std::string_view s) noexcept;

struct PivotGrid {
    std::vector<std::vector<DiduzCore::Value>> cells;
    std::vector<std::vector<PivotCellRole>> roles;
    std::int64_t headerRows = 0, headerColumns = 0;
    std::vector<std::optional<std::string>> columnFormats;
    std::int64_t rowCount() const noexcept { return static_cast<std::int64_t>(cells.size()); }
    std::int64_t columnCount() const noexcept { return cells.empty() ? 0 : static_cast<std::int64_t>(cells.front().size()); }
    struct Coordinates {
        std::int64_t row, col;
        friend bool operator==(const Coordinates&, const Coordinates&) = default;
    };
    // The row item and data column of a grid cell inside the value area; nothing elsewhere.
    std::optional<Coordinates> dataCoordinates(std::int64_t gridRow, std::int64_t gridColumn) const;
};

namespace PivotEngine {

inline constexpr std::int64_t maxCells = maxPivotCells;
inline constexpr std::size_t maxAxisFields = 16;

// Imports a range source into its relation (replacing an older copy); nothing for a dataset source.
void loadSource(const PivotSpec& spec, DiduzCore::CalcEngine* calc, DataEngine& data);
// Drops a range source's relation; never fails.
void releaseSource(const PivotSpec& spec, DataEngine& data) noexcept;
// Loads the source, runs the aggregation statement (streamed, so a result past the cell limit stops
// early) and builds the result. A result of more than `maxCells` value cells is refused with the size
// of the whole table, totals and subtotals included.
PivotResult compute(const PivotSpec& spec, DiduzCore::CalcEngine* calc, DataEngine& data,
                    std::int64_t maxCells = maxPivotCells);
// The text columns of `sql` whose cells are not all numbers, counted over the whole source.
std::vector<PivotSkippedCells> skippedCells(const PivotSpec& spec, const PivotSQL& sql, DataEngine& data);
// "2 cells of “Units” are not numbers and were left out; the first is in row 20 (C20: “=SUM(C2:C19)”)."
std::string describe(const PivotSkippedCells& skipped);
DataTable records(const PivotDrillQuery& query, DataEngine& data, std::optional<std::size_t> limit = std::nullopt);

PivotGrid renderGrid(const PivotResult& result, const PivotSpec& spec);
std::vector<std::vector<DiduzCore::Value>> render(const PivotResult& result, const PivotSpec& spec);
// Writes the grid at `at` in one transaction labelled "Pivot Table"; refuses, before changing anything,
// a bad sheet, an empty grid, a grid past the sheet's edges or one of more than `maxCells` cells (the
// data engine's materialisation budget).
DiduzCore::RangeRef write(const PivotGrid& grid, DiduzCore::CalcEngine& calc, std::int64_t sheet, DiduzCore::CellRef at,
                          std::int64_t maxCells = DataEngineOptions{}.maxMaterializedCells);

}  // namespace PivotEngine

}  // namespace DiduzData::Pivot
