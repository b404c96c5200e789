#pragma once

// Building blocks of the report tables that result records render: cells for numbers and text, two-cell
// label rows, padding to rectangles and labelled grids. No function throws.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Statistics/Core/StatError.hpp"

namespace Statistics::Report {

// A finite number as a number cell; either infinity as the "#NUM!" error cell; NaN as "#N/A". No
// non-finite number ever reaches a cell.
DiduzCore::Value num(double x);
// An absent number as a blank cell, a present one as num(x).
DiduzCore::Value num(std::optional<double> x);
DiduzCore::Value integer(std::int64_t x);
DiduzCore::Value text(std::string_view s);

// Two cells: the label as text, then the value.
Row row(std::string_view label, double value);
Row row(std::string_view label, std::string_view value);
Row row(std::string_view label, const char* value);
Row row(std::string_view label, std::int64_t value);
Row row(std::string_view label, int value);

// Pads every row with blank cells at its end to the longest row's length; never cuts a row.
Table rectangular(Table rows);

// A header row (corner, column labels...), then one row per row label with num(cell(i, j)) for each
// column. The cell function runs row by row, left to right, rows.size() * cols.size() times.
Table labelled(std::string_view corner, const std::vector<std::string>& rows, const std::vector<std::string>& cols,
               const std::function<double(std::size_t, std::size_t)>& cell);

// printf's "%g" of x in the C locale ("95" for 95.0, "99.9" for 99.9).
std::string formatG(double x);

}  // namespace Statistics::Report
