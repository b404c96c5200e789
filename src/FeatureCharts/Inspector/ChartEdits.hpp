#pragma once

// The chart edit operations of the inspector, as pure functions over a ChartSpec: series names, the data
// fields a kind's series has, reading and writing one of them, reordering, adding and swapping rows and
// columns. The inspector applies every one through ChartEditor.apply/live; nothing here is stored.

#include <optional>
#include <string>
#include <vector>

#include "DiduzCharts/Model/ChartSpec.hpp"

namespace DiduzCore {
class Workbook;
}

namespace FeatureCharts::ChartEdits {

enum class Field { name, values, categories, x, size, open, high, low, close, lower, upper };
std::string_view title(Field field);  // "Name", "Values", "Categories", "X values", "Size", ...

bool hasSecondaryAxis(const DiduzCharts::ChartSpec& spec);
// The series' name, else "Series N" (one-based).
std::string displayName(const DiduzCharts::ChartSpec& spec, std::size_t seriesIndex);
// The data fields of one series of this kind, in display order.
std::vector<Field> fields(DiduzCharts::ChartKind kind, std::size_t seriesIndex);
std::optional<DiduzCharts::DataRef> ref(const DiduzCharts::SeriesSpec& series, Field field);
void setRef(DiduzCharts::SeriesSpec& series, Field field, std::optional<DiduzCharts::DataRef> value);
bool canMove(const DiduzCharts::ChartSpec& spec, std::size_t index, int offset);
void moveSeries(DiduzCharts::ChartSpec& spec, std::size_t index, int offset);
// A series for the next column (or row) after the last series' values, built as chart-from-selection
// builds series; nothing when the chart has no range-backed series to extend.
bool addSeries(DiduzCharts::ChartSpec& spec);
// Series that ran down columns run along rows, and back, over the same block.
bool switchRowsColumns(DiduzCharts::ChartSpec& spec);

}  // namespace FeatureCharts::ChartEdits
