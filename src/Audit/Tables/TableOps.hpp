#pragma once

// Stateless table and range operations over a sheet's current cells. Operations over a range take column
// offsets relative to the range's first column and return absolute zero-based sheet rows. Ranges passed in
// are normalised (r0 <= r1, c0 <= c1). They take no locks: the caller keeps the sheet unchanged during a
// call.

#include <cstdint>
#include <string>
#include <vector>

#include "Audit/Tables/TableFilter.hpp"
#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/IndexSet.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzCore/Model/Table.hpp"

namespace Audit::TableOps {

// The rows of `dataRange` (the filtered range without its header row) that the filters hide. Filters
// whose column lies outside the range are ignored; filters combine by conjunction.
DiduzCore::IndexSet filteredRows(const DiduzCore::Vedur& sheet, const DiduzCore::RangeRef& dataRange,
                                 const std::vector<ColumnFilter>& filters, bool date1904);
// The same over a table's data body; a table without data rows gives the empty set.
DiduzCore::IndexSet filteredRows(const DiduzCore::Vedur& sheet, const DiduzCore::TableDef& table,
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
DistinctValues distinctValues(const DiduzCore::Vedur& sheet, const DiduzCore::RangeRef& dataRange, std::int64_t column);

}  // namespace Audit::TableOps
