#pragma once

// One walk of one column of a range that works out everything the column readers report (TableProfile.hpp):
// the inferred type with its counts by kind, the summary with its distinct values, the missing values, and
// the column's numbers for order statistics. Each stored cell is read once, in place; a text seen before
// costs one probe of a table keyed by its bytes, since its trimmed, lower-cased and counted forms are made
// once per distinct text, and the display text of a value only for the values reported.

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Audit/Tables/TableProfile.hpp"

namespace Audit::TableOps {

struct ColumnPass {
    ColumnProfile profile;
    ColumnSummary summary;                 // its name left empty
    std::optional<MissingValues> missing;  // only when placeholders were given
    std::vector<double> numbers;           // the column's numbers in row order, as stored (-0 kept)
    // Equal values with the first row holding one and how many cells hold one.
    struct Group {
        std::int64_t firstRow = 0;
        std::int64_t count = 0;
    };
    std::vector<std::pair<double, Group>> numberGroups;  // by value, -0 with 0
    std::vector<Group> textGroups;                       // by exact text, empty ones included
    std::vector<Group> otherGroups;                      // logicals, arrays and functions by display text
};

// The pass over column `column` (an offset in `range`) of the sheet at `sheet`. Dates are told by the cells'
// number formats (the row's, then the column's style where a cell has none). Placeholders: see missingValues.
// A sheet index or column offset that does not exist gives the pass of an empty column without missing values.
ColumnPass readColumn(const DiduzCore::Workbook& workbook, std::int64_t sheet, const DiduzCore::RangeRef& range,
                      std::int64_t column, const std::set<std::string>* placeholders = nullptr);
// The same over a sheet whose cells' styles are `styles`; without styles no number counts as a date.
ColumnPass readColumn(const DiduzCore::Sheet& sheet, const DiduzCore::StyleTable* styles, const DiduzCore::RangeRef& range,
                      std::int64_t column, const std::set<std::string>* placeholders = nullptr);

// The display texts of the column's values other than errors and blanks with how many cells show each, in the
// order they first appear (Value::description of each cell).
std::vector<std::pair<std::string, std::int64_t>> shownValueCounts(const ColumnPass& pass, const DiduzCore::Sheet& sheet,
                                                                   std::int64_t sheetColumn);

// The pass's numbers by rank in ascending order (0-based), without sorting them all: read off the distinct
// values when they are few, else selected from a copy. Of equal zeros, each rank gets the sign a stable sort
// of the numbers in row order would give it.
class RankedNumbers {
  public:
    explicit RankedNumbers(const ColumnPass& pass);
    std::size_t size() const { return numbers_->size(); }
    double at(std::size_t rank);

  private:
    double find(std::size_t rank);
    double signedZero(std::size_t rank);

    const std::vector<double>* numbers_;
    std::vector<std::pair<double, std::int64_t>> below_;  // distinct values ascending, with the count below each
    std::vector<double> copy_;                            // the selection's copy, made on first use
    std::int64_t negatives_ = -1;                         // counted on first need
    // The last ranks read: a quantile reads each of its ranks more than once.
    std::array<std::pair<std::size_t, double>, 4> recent_;
    std::size_t next_ = 0;
};

}  // namespace Audit::TableOps
