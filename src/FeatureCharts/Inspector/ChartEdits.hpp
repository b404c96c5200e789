#pragma once

// The chart edit operations of the inspector, as pure functions over a ChartSpec: series names, the data
// roles a kind's series has, reading and writing one of them, reordering, adding series from cells and
// swapping rows and columns. The inspector applies every one through ChartEditor.apply/live; nothing here
// is stored.

#include <optional>
#include <string>
#include <vector>

#include "DiduzCharts/Model/ChartSpec.hpp"
#include "DiduzCore/Model/Address.hpp"

namespace DiduzCore {
class Workbook;
}

namespace FeatureCharts::ChartEdits {

// The data roles of a series, in display order.
enum class Field { name, values, categories, x, size, open, high, low, close, lower, upper, errorPlus, errorMinus };
// The row title: "Name cell", "Values", "Categories", "X values", "Sizes", "Open", ..., "Minus amounts".
std::string_view title(Field field);

// Line, bar, column, area, scatter, time series and combination charts can put series on a second value
// axis.
bool hasSecondaryAxis(DiduzCharts::ChartKind kind);
// True when at least one series is drawn against the secondary axis.
bool usesSecondary(const DiduzCharts::ChartSpec& spec);
// The first cell of the series' name cell when it holds something (a sheet that exists in `workbook`,
// names compared ignoring case), else the stored name when not empty, else "Series N" (one-based).
std::string displayName(const DiduzCharts::SeriesSpec& series, std::size_t index, const DiduzCore::Workbook* workbook);
std::string displayName(const DiduzCharts::ChartSpec& spec, std::size_t index, const DiduzCore::Workbook* workbook = nullptr);
// The range roles of one series of this kind after its name and name cell, in display order.
std::vector<Field> fields(DiduzCharts::ChartKind kind, std::size_t seriesIndex);
std::optional<DiduzCharts::DataRef> ref(const DiduzCharts::SeriesSpec& series, Field field);
// For errorPlus and errorMinus a series without error bars first gets custom error bars.
void setRef(DiduzCharts::SeriesSpec& series, Field field, std::optional<DiduzCharts::DataRef> value);
bool canMove(const DiduzCharts::ChartSpec& spec, const Platform::Uuid& id, int step);
// Takes the series out and puts it back `step` places further; false (and no change) when no series has
// the id, the step is 0 or the place lies outside the list.
bool moveSeries(DiduzCharts::ChartSpec& spec, const Platform::Uuid& id, int step);
// The series a chart of the spec's kind would draw from the block of cells: appended with fresh ids (the
// categories taken too when the chart had neither series nor categories), or, for a matrix kind, in place
// of the series, categories and row labels. The number of series added; 0 (no change) when the block
// holds nothing chartable.
std::size_t addSeries(DiduzCharts::ChartSpec& spec, const DiduzCore::AreaRef& area, const DiduzCore::Workbook& workbook);
// Series that read single rows of one block read its columns, and back; false (no change) for a matrix
// kind, a chart without series and series that do not exactly fill one block of one sheet.
bool switchRowsColumns(DiduzCharts::ChartSpec& spec);

}  // namespace FeatureCharts::ChartEdits
