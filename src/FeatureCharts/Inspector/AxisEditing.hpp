#pragma once

// What the inspector's Axes tab shows about an axis, apart from its controls: the axes a chart's kind
// offers and their titles, the number-format presets and the sample value their preview formats, the
// names of the scales, and the warnings about bounds. Pure functions, any thread.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzCharts/Model/ChartSpec.hpp"

namespace FeatureCharts {

// The axis the tab edits.
enum class AxisChoice { x, y, y2 };

struct NumberFormatPreset {
    std::string_view sample, code;
};
// The presets of the format menu, in menu order.
inline constexpr std::array<NumberFormatPreset, 10> numberFormatPresets{{{"1,235", "#,##0"},
                                                                         {"1,234.57", "#,##0.00"},
                                                                         {"1234.6", "0.0"},
                                                                         {"12 %", "0%"},
                                                                         {"12.3 %", "0.0%"},
                                                                         {"$1,235", "$#,##0"},
                                                                         {"1.23E+03", "0.00E+00"},
                                                                         {"2026-03-15", "yyyy-mm-dd"},
                                                                         {"Mar 2026", "mmm yyyy"},
                                                                         {"15 Mar", "d mmm"}}};

namespace AxisEditing {

// The axes the picker offers: x and y, and y2 where the kind can have a secondary axis. None for the
// kinds drawn without axes.
std::vector<AxisChoice> choices(DiduzCharts::ChartKind kind);
// "Category / X", "Value / Y", "Secondary"; "Columns" and "Rows" for the matrix kinds.
std::string_view title(AxisChoice axis, DiduzCharts::ChartKind kind);
// A horizontal chart draws its category axis on the left: a horizontal orientation, or a bar chart
// left to choose.
bool flipped(const DiduzCharts::ChartSpec& spec);
// "Linear", "Logarithmic (base 10)", "Logarithmic (base 2)", "Date".
std::string_view scaleName(DiduzCharts::AxisScale scale);
// The value the format preview shows: noon of 15 March 2026 for a date axis or a date code, 0.1234 for
// a percentage, 1234.5678 otherwise.
double sampleValue(const DiduzCharts::AxisSpec& axis);
// "Automatic" for no code; the sample in the code; "—" when the code gives no text.
std::string preview(const DiduzCharts::AxisSpec& axis);
// The warnings under the bounds, in order; empty when the bounds are fine.
std::vector<std::string_view> boundWarnings(const DiduzCharts::AxisSpec& axis);
// The axis a chart edits as its secondary axis: the stored one, or the default specification.
DiduzCharts::AxisSpec secondary(const DiduzCharts::ChartSpec& spec);
// The axis of the chart the choice names, for reading and for a change in place (y2 is stored complete
// on its first change).
const DiduzCharts::AxisSpec& axis(const DiduzCharts::ChartSpec& spec, AxisChoice choice);
DiduzCharts::AxisSpec& axis(DiduzCharts::ChartSpec& spec, AxisChoice choice);

}  // namespace AxisEditing

}  // namespace FeatureCharts
