#pragma once

// Turning a selected rectangle of a sheet into charts: the analysis of where its data lie and
// what they hold, and an ordered list of ready chart definitions that refer to its cells (the
// first is the one to take when a single chart is wanted). Both only read the workbook.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "DiduzCharts/Model/ChartSpec.hpp"
#include "DiduzCore/Model/Address.hpp"

namespace DiduzCore {
class Workbook;
}

namespace DiduzCharts {

struct SelectionAnalysis {
    enum class ColumnType { numeric, date, text, empty };

    DiduzCore::RangeRef range;  // the selection trimmed to its non-blank cells
    bool hasHeaderRow = false;
    bool hasCategoryColumn = false;
    bool categoryIsDate = false;
    std::vector<ColumnType> columnTypes;  // one per column of range
    std::vector<std::string> headers;     // one per column; empty texts without a header row
    std::int64_t dataRows = 0;            // rows below the header row
    bool seriesInRows = false;            // the series run along the rows

    friend bool operator==(const SelectionAnalysis& a, const SelectionAnalysis& b) {
        return a.range == b.range && a.hasHeaderRow == b.hasHeaderRow && a.hasCategoryColumn == b.hasCategoryColumn &&
               a.categoryIsDate == b.categoryIsDate && a.columnTypes == b.columnTypes && a.headers == b.headers &&
               a.dataRows == b.dataRows && a.seriesInRows == b.seriesInRows;
    }
};

std::string_view toString(SelectionAnalysis::ColumnType t);
std::optional<SelectionAnalysis::ColumnType> columnTypeFrom(std::string_view raw);

namespace ChartSuggest {

// Nothing when the sheet index is out of range or the selection holds no non-blank value.
std::optional<SelectionAnalysis> analyze(const DiduzCore::AreaRef& area, const DiduzCore::Workbook& workbook);
// Charts that fit the selection's data, best first; empty when nothing fits.
std::vector<ChartSpec> suggest(const DiduzCore::AreaRef& area, const DiduzCore::Workbook& workbook);
// A chart of that kind over the selection, read the way the kind reads data: the suggestion of that kind
// where there is one; for a distribution (histogram, box plot, violin, density), every column of numbers
// as a sample, without category labels; otherwise the best suggestion's data in that kind. Nothing when
// nothing fits.
std::optional<ChartSpec> forKind(ChartKind kind, const DiduzCore::AreaRef& area, const DiduzCore::Workbook& workbook);

}  // namespace ChartSuggest

}  // namespace DiduzCharts
