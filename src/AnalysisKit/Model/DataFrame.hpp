#pragma once

// A rectangular block of a sheet read into typed columns, the operations tools use on it (listwise
// deletion, grouping by a label column, spreading per-row results back), and one cell of the workbook.
// Plain values: a frame may be handed to a tool's background run.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/Value.hpp"

namespace AnalysisKit {

struct CellAddress {
    std::int64_t sheet = 0;
    DiduzCore::CellRef cell;
    friend bool operator==(const CellAddress&, const CellAddress&) = default;
};

// One column of a frame. `numbers` has a slot for every cell: the finite numbers, NaN elsewhere. The
// cells themselves are kept only when some cell is neither a number nor blank: a column of numbers
// and blanks (most data) is its numbers alone, and `value(i)` gives each cell back as it was read.
struct DataColumn {
    std::string name;
    std::int64_t index = 0;        // position within the frame
    std::int64_t sheetColumn = 0;  // column on the sheet
    std::vector<double> numbers;
    std::int64_t numericCount = 0, textCount = 0, blankCount = 0;
    bool dates = false;  // its first number is shown as a date or a time on the sheet

    DataColumn() = default;
    DataColumn(std::string name, std::int64_t index, std::int64_t sheetColumn, std::vector<DiduzCore::Value> values);
    // Appends one value, keeping the numbers and counts.
    void append(const DiduzCore::Value& v);

    std::int64_t count() const { return static_cast<std::int64_t>(numbers.size()); }
    // Cell i (0 ≤ i < count()) as read: a number, a blank, or any other value.
    DiduzCore::Value value(std::size_t i) const;
    std::int64_t missingCount() const { return count() - numericCount; }
    bool isNumeric() const { return numericCount > 0 && numericCount >= textCount; }
    // Some number, and every number 0 or 1: an outcome a binary model takes.
    bool isBinary() const;
    std::vector<double> present() const;
    // Each cell as a label (trimmed text, a number in general form, "" for a blank); `poll` (when given)
    // is called every few thousand cells, so a caller can stop a long run.
    std::vector<std::string> labels(const std::function<void()>& poll = {}) const;
    // Whether the cells are the same, number for number to the bit (so unlike ==, blanks match).
    bool sameCells(const DataColumn& other) const;
    friend bool operator==(const DataColumn&, const DataColumn&) = default;

  private:
    friend class ColumnFiller;
    // Every cell, parallel to `numbers`, once the column holds a value that is neither a number nor blank;
    // empty before.
    std::vector<DiduzCore::Value> cells_;
    bool holdsCells() const { return cells_.size() == numbers.size() && !numbers.empty(); }
    void keepCells();  // starts keeping the cells, rebuilt from the numbers
};

// Fills a column of `rows` cells in place, cell by cell in any order (cells never set stay blank), as a
// reader of the sheet does; `finish` counts.
class ColumnFiller {
  public:
    ColumnFiller(DataColumn& column, std::size_t rows);
    void set(std::size_t row, const DiduzCore::Value& v) {
        if (v.isNumber() && !column_.holdsCells()) column_.numbers[row] = v.asNumber();
        else if (!v.isBlank()) setOther(row, v);
    }
    void finish();

  private:
    void setOther(std::size_t row, const DiduzCore::Value& v);
    DataColumn& column_;
};

struct Group {
    std::string label;
    std::vector<double> values;
    friend bool operator==(const Group&, const Group&) = default;
};

struct Listwise {
    std::vector<std::int64_t> rows;
    std::vector<std::vector<double>> columns;
};

struct DataFrame {
    std::int64_t sheet = 0;
    std::int64_t sheetID = 0;  // the sheet's stable id at the time of reading
    std::string sheetName;
    DiduzCore::RangeRef range;  // header row included
    bool hasHeader = false;
    std::int64_t cutRows = 0;  // data rows of the area below `range` that the reader's row limit left out
    std::vector<DataColumn> columns;

    std::int64_t rowCount() const { return columns.empty() ? 0 : columns.front().count(); }
    std::int64_t firstDataRow() const { return range.r0 + (hasHeader ? 1 : 0); }
    std::vector<std::string> names() const;
    std::vector<const DataColumn*> numericColumns() const;
    // The sheet name as a reference writes it, "!", the range in A1 form.
    std::string label() const;
    const DataColumn* column(std::string_view named) const;  // case-insensitive (ASCII), first match

    static Listwise listwise(const std::vector<std::vector<double>>& columns);
    static std::vector<Group> groups(const DataColumn& values, const DataColumn& by);
    // The same, giving up (none) as soon as a group beyond `limit` would be made.
    static std::optional<std::vector<Group>> groups(const DataColumn& values, const DataColumn& by, std::int64_t limit);
    std::vector<DiduzCore::Value> expand(const std::vector<double>& values, const std::vector<std::int64_t>& rows) const;
    friend bool operator==(const DataFrame&, const DataFrame&) = default;
};

// Trims horizontal tabs and Unicode space separators at both ends (line breaks stay).
std::string_view trimSpaces(std::string_view text);

}  // namespace AnalysisKit
