#pragma once

// A computed pivot table: its two axes in display order, the shown and raw value of every slot, and the
// statement generator kept for drill-down. Slot (row item r, column item c, value v) is
// r * dataColumnCount() + c * valueCount() + v.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DiduzData/Pivot/PivotSQL.hpp"

namespace DiduzData::Pivot {

// Pivot keys compare and hash a NaN as one value and -0 as 0, as the engine groups them, so a NaN key
// is one item that sorts after every number.
bool sameKey(const DataValue& a, const DataValue& b);
bool samePath(const std::vector<DataValue>& a, const std::vector<DataValue>& b);
std::size_t pathHash(const std::vector<DataValue>& path);

struct PivotAxisItem {
    enum class Kind { item, group, subtotal, grandTotal };
    std::vector<DataValue> keys;  // one per field of the axis, outermost first; empty for the grand total
    Kind kind = Kind::item;
    std::vector<std::string> labels;
    std::size_t level() const noexcept { return keys.size(); }
    friend bool operator==(const PivotAxisItem&, const PivotAxisItem&) = default;
};
std::string_view toString(PivotAxisItem::Kind k) noexcept;
std::optional<PivotAxisItem::Kind> axisKindFromString(std::string_view s) noexcept;


struct PivotDrillQuery {
    std::string sql;
    std::vector<DataValue> parameters;
    friend bool operator==(const PivotDrillQuery&, const PivotDrillQuery&) = default;
};

// The cells of one text column that a value read as numbers and left out because they are not numbers.
struct PivotSkippedCells {
    std::string field;
    std::int64_t count = 0;
    std::optional<std::int64_t> firstRow;                           // zero-based row of the source's data
    std::optional<std::pair<std::int64_t, std::int64_t>> firstCell;  // (row, column) of a range source's sheet
    std::string firstText;
    friend bool operator==(const PivotSkippedCells&, const PivotSkippedCells&) = default;
};

struct PivotResult {
    std::vector<std::string> rowFields, columnFields, valueNames;
    std::vector<PivotAxisItem> rowItems, columnItems;
    std::vector<std::optional<double>> cells;
    std::vector<std::optional<double>> raw;
    std::int64_t groupCount = 0;
    std::vector<PivotSkippedCells> skipped;  // one per text column that holds cells that are not numbers
    std::optional<PivotSQL> drill;

    std::size_t valueCount() const noexcept { return valueNames.size(); }
    std::size_t dataColumnCount() const noexcept { return columnItems.size() * valueCount(); }
    // Indexes must lie inside the result.
    std::optional<double> value(std::size_t row, std::size_t column) const { return cells[row * dataColumnCount() + column]; }
    std::optional<double> value(std::size_t row, std::size_t columnItem, std::size_t value) const {
        return cells[row * dataColumnCount() + columnItem * valueCount() + value];
    }
    std::optional<double> rawValue(std::size_t row, std::size_t column) const { return raw[row * dataColumnCount() + column]; }
    std::optional<std::size_t> rowIndex(const std::vector<DataValue>& keys) const;
    std::optional<std::size_t> columnIndex(const std::vector<DataValue>& keys) const;
    // The source rows behind one value cell. Throws DataError::invalidArgument outside the value area.
    PivotDrillQuery drillDown(std::int64_t row, std::int64_t col) const;
};

}  // namespace DiduzData::Pivot
