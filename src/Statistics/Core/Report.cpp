/*
 * Turns doubles, counts and strings into sheet cells and assembles them into rows and grids.
 * Doubles go through num(double), which swaps a NaN or an infinity for an error cell; integer
 * needs no such check, since a converted int64 is finite. The row overloads and labelled build on
 * these cell makers, so one rule holds throughout.
 */
#include "Statistics/Core/Report.hpp"

#include <algorithm>
#include <cmath>

#include "Platform/Text/NumberText.hpp"

namespace Statistics::Report {

using DiduzCore::CellError;
using DiduzCore::Value;

Value num(double x) {
    if (std::isnan(x)) return Value::error(CellError::na);
    if (std::isinf(x)) return Value::error(CellError::num);
    return Value::num(x);
}

Value num(std::optional<double> x) { return x ? num(*x) : Value::blank(); }

// Integers beyond 2^53 in magnitude round to the nearest double.
Value integer(std::int64_t x) { return Value::num(static_cast<double>(x)); }

Value text(std::string_view s) { return Value::text(s); }

Row row(std::string_view label, double value) { return {text(label), num(value)}; }
Row row(std::string_view label, std::string_view value) { return {text(label), text(value)}; }
// The pointer must not be null: string_view finds the length by reading up to the terminator.
Row row(std::string_view label, const char* value) { return row(label, std::string_view(value)); }
Row row(std::string_view label, std::int64_t value) { return {text(label), integer(value)}; }
// Without this overload an int argument would convert equally well to double and to int64_t, and
// the call would be ambiguous.
Row row(std::string_view label, int value) { return row(label, static_cast<std::int64_t>(value)); }

Table rectangular(Table rows) {
    std::size_t width = 0;
    for (const Row& r : rows) width = std::max(width, r.size());
    for (Row& r : rows)
        if (r.size() < width) r.resize(width, Value::blank());
    return rows;
}

Table labelled(std::string_view corner, const std::vector<std::string>& rows, const std::vector<std::string>& cols,
               const std::function<double(std::size_t, std::size_t)>& cell) {
    Table out;
    out.reserve(rows.size() + 1);
    Row header{text(corner)};
    for (const std::string& c : cols) header.push_back(text(c));
    out.push_back(std::move(header));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        Row r{text(rows[i])};
        for (std::size_t j = 0; j < cols.size(); ++j) r.push_back(num(cell(i, j)));
        out.push_back(std::move(r));
    }
    return out;
}

std::string formatG(double x) { return Platform::formatDouble(x, 'g', 6); }

}  // namespace Statistics::Report
