#pragma once

// Tables: named rectangles of a sheet with an optional header and totals row and named columns.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "DiduzCore/Model/Address.hpp"

namespace DiduzCore {

struct TableColumn {
    std::string name;                              // the header text
    std::optional<std::string> totalsFunction;     // function the totals row shows under the column
    std::optional<std::string> calculatedFormula;  // formula text of a calculated column

    TableColumn() = default;
    explicit TableColumn(std::string name, std::optional<std::string> totalsFunction = std::nullopt,
                         std::optional<std::string> calculatedFormula = std::nullopt)
        : name(std::move(name)),
          totalsFunction(std::move(totalsFunction)),
          calculatedFormula(std::move(calculatedFormula)) {}

    friend bool operator==(const TableColumn&, const TableColumn&) = default;
    std::size_t hash() const;

    // {"name", "totalsFunction"?, "calculatedFormula"?}. fromJSON throws DecodingError.
    nlohmann::ordered_json toJSON() const;
    static TableColumn fromJSON(const nlohmann::ordered_json& j, std::string_view path = {});
};

struct TableDef {
    static constexpr std::string_view defaultStyleName = "TableStyleMedium2";

    std::int64_t id = 0;  // unique across the workbook
    std::string name;
    RangeRef range;  // header row, data rows and totals row
    bool hasHeader = true;
    bool hasTotals = false;
    std::vector<TableColumn> columns;  // left to right
    std::optional<std::string> styleName = std::string(defaultStyleName);
    bool showRowStripes = true;
    bool autoFilter = true;

    TableDef() = default;
    TableDef(std::int64_t id, std::string name, RangeRef range, std::vector<TableColumn> columns)
        : id(id), name(std::move(name)), range(range), columns(std::move(columns)) {}

    // The data body: the rows between the header and the totals row over the table's columns;
    // absent when the table has no data row.
    std::optional<RangeRef> dataRange() const;
    // The first column whose name matches ignoring case (Unicode case folding); failing that, the first whose
    // name matches with the whitespace at the ends of both names left out.
    std::optional<std::size_t> columnIndex(std::string_view columnName) const;

    friend bool operator==(const TableDef&, const TableDef&) = default;
    std::size_t hash() const;

    // All keys required on reading except "styleName" (missing: no style name). Throws DecodingError.
    nlohmann::ordered_json toJSON() const;
    static TableDef fromJSON(const nlohmann::ordered_json& j, std::string_view path = {});
};

void to_json(nlohmann::ordered_json& j, const TableColumn& v);
void from_json(const nlohmann::ordered_json& j, TableColumn& v);
void to_json(nlohmann::ordered_json& j, const TableDef& v);
void from_json(const nlohmann::ordered_json& j, TableDef& v);

}  // namespace DiduzCore

template <>
struct std::hash<DiduzCore::TableColumn> {
    std::size_t operator()(const DiduzCore::TableColumn& v) const { return v.hash(); }
};
template <>
struct std::hash<DiduzCore::TableDef> {
    std::size_t operator()(const DiduzCore::TableDef& v) const { return v.hash(); }
};
