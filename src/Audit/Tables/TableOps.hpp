#pragma once

// Stateless table and range operations over a sheet's current cells. Operations over a range take column
// offsets relative to the range's first column and return absolute zero-based sheet rows. Ranges passed in
// are normalised (r0 <= r1, c0 <= c1). They take no locks: the caller keeps the sheet unchanged during a
// call.

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Audit/Tables/TableFilter.hpp"
#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/IndexSet.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzCore/Model/Table.hpp"
#include "DiduzCore/Model/Workbook.hpp"

namespace DiduzCore {
class CalcEngine;
}

namespace Audit {

// Why a table could not be made. `what()` is the sentence users and API clients see.
class TableError : public std::exception {
  public:
    enum class Kind : std::uint8_t { overlapsTable, invalidName, duplicateName, invalidRange, overlapsMergedCells };
    static TableError overlapsTable(std::string table) { return TableError(Kind::overlapsTable, std::move(table)); }
    static TableError invalidName(std::string name) { return TableError(Kind::invalidName, std::move(name)); }
    static TableError duplicateName(std::string name) { return TableError(Kind::duplicateName, std::move(name)); }
    static TableError invalidRange() { return TableError(Kind::invalidRange, {}); }
    static TableError overlapsMergedCells() { return TableError(Kind::overlapsMergedCells, {}); }

    Kind kind() const { return kind_; }
    const std::string& payload() const { return payload_; }  // the table or name concerned; empty otherwise
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }
    friend bool operator==(const TableError& a, const TableError& b) {
        return a.kind_ == b.kind_ && a.payload_ == b.payload_;
    }

  private:
    TableError(Kind kind, std::string payload);
    Kind kind_;
    std::string payload_;
    std::string description_;
};

// The function of a totals-row cell, as a SUBTOTAL code that ignores hidden rows.
enum class TotalsFunction : std::uint8_t { none, sum, average, count, countNumbers, max, min, stdDev, variance };
std::string_view toString(TotalsFunction f);
// Exactly a raw value ("none", "sum", ..., "countNumbers", "stdDev", "variance").
std::optional<TotalsFunction> totalsFunctionFromRawValue(std::string_view text);
// Lower-cased first; also the short forms of workbook files ("countnums", "stddev", "var") and "" for none.
std::optional<TotalsFunction> totalsFunctionNamed(std::string_view name);
std::optional<std::int64_t> subtotalCode(TotalsFunction f);
std::span<const TotalsFunction> allTotalsFunctions();

// How a table grows when the user types next to it.
struct TableExpansion {
    struct Row {
        DiduzCore::RangeRef range;  // the table's new range
        friend bool operator==(const Row&, const Row&) = default;
    };
    struct Column {
        DiduzCore::RangeRef range;
        std::string name;  // the new column's name
        friend bool operator==(const Column&, const Column&) = default;
    };
    std::variant<Row, Column> growth;
    friend bool operator==(const TableExpansion&, const TableExpansion&) = default;
};

}  // namespace Audit

namespace Audit::TableOps {

// The block of filled cells around a cell, diagonal neighbours included; nothing for an isolated empty
// cell. The result may exclude the starting cell.
std::optional<DiduzCore::RangeRef> currentRegion(const DiduzCore::Sheet& sheet, DiduzCore::CellRef around);
// Whether the first row of the range reads as a header row (distinct non-blank texts over a body that
// holds numbers or Booleans, or a bold header over a plain body, or a body that never repeats a header).
// `sheet` must be the index of an existing sheet.
bool detectHeader(const DiduzCore::Workbook& workbook, std::int64_t sheet, const DiduzCore::RangeRef& range);
// One name per column: the trimmed header text (with a header) or "Column<k>", made unique ignoring case
// by appending 2, 3, ...
std::vector<std::string> columnNames(const DiduzCore::Sheet& sheet, const DiduzCore::RangeRef& range, bool hasHeader);
bool isValidTableName(std::string_view name);
// The first "Table<n>" (n = 1, 2, ...) that no table and no workbook-level name of the workbook bears.
std::string freeTableName(const DiduzCore::Workbook& workbook);
// A table definition for the range, checked in this order: range (invalidRange), other tables
// (overlapsTable), merged cells (overlapsMergedCells), the name (invalidName, then duplicateName). Without a
// name the first free "Table<n>"; without `hasHeader`, detectHeader. Does not change the workbook.
DiduzCore::TableDef makeTable(const DiduzCore::Workbook& workbook, std::int64_t sheet, const DiduzCore::RangeRef& range,
                              const std::optional<std::string>& name, std::optional<bool> hasHeader);
// makeTable, then one undoable metadata edit appending the table. Throws TableError with nothing changed.
DiduzCore::TableDef addTable(DiduzCore::CalcEngine& engine, std::int64_t sheet, const DiduzCore::RangeRef& range,
                             const std::optional<std::string>& name, std::optional<bool> hasHeader);
// How typing `text` at `typingAt` grows the table, if it does.
std::optional<TableExpansion> expansion(const DiduzCore::TableDef& table, DiduzCore::CellRef typingAt,
                                        std::string_view text, const DiduzCore::Sheet& sheet);
DiduzCore::TableDef applying(const TableExpansion& growth, const DiduzCore::TableDef& table);
// "=SUBTOTAL(<code>,<table>[<column>])" with the column name escaped for structured references; nothing for
// `none` or a column outside the table.
std::optional<std::string> totalsFormula(const DiduzCore::TableDef& table, std::int64_t column, TotalsFunction function);
// The formulas of the columns whose stored totals function names a function other than none.
std::map<std::int64_t, std::string> totalsRowFormulas(const DiduzCore::TableDef& table);
std::optional<std::int64_t> totalsRow(const DiduzCore::TableDef& table);

// The rows of `dataRange` (the filtered range without its header row) that the filters hide. Filters
// whose column lies outside the range are ignored; filters combine by conjunction.
DiduzCore::IndexSet filteredRows(const DiduzCore::Sheet& sheet, const DiduzCore::RangeRef& dataRange,
                                 const std::vector<ColumnFilter>& filters, bool date1904);
// The same over a table's data body; a table without data rows gives the empty set.
DiduzCore::IndexSet filteredRows(const DiduzCore::Sheet& sheet, const DiduzCore::TableDef& table,
                                 const std::vector<ColumnFilter>& filters, bool date1904);

struct DistinctValue {
    std::string text;  // the display text of the first cell with this (lower-cased) text
    std::int64_t count = 0;
    friend bool operator==(const DistinctValue&, const DistinctValue&) = default;
};
struct DistinctValues {
    std::vector<DistinctValue> values;  // numbers, texts, Booleans, errors, others; each kind in value order
    std::int64_t blanks = 0;            // empty cells (none stored, blank, or a text of length zero)
    friend bool operator==(const DistinctValues&, const DistinctValues&) = default;
};
// The distinct display texts of one column of the range (case ignored), for a filter's value list.
DistinctValues distinctValues(const DiduzCore::Sheet& sheet, const DiduzCore::RangeRef& dataRange, std::int64_t column);

}  // namespace Audit::TableOps
