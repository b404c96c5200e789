#pragma once

// The text conventions of the chart feature: numbers shown with a number-format code (axis and data
// labels, tooltips, descriptions), and chart data references written into and read back from a text
// field ("Data!B2:B10", "{1; 2; 3}", "{\"a\"; \"b\"}"). Pure functions, any thread.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "DiduzCharts/Data/ChartData.hpp"
#include "DiduzCharts/Model/DataRef.hpp"
#include "DiduzFormat/FormatLocale.hpp"

namespace DiduzCore {
class Workbook;
}

namespace FeatureCharts::ChartFormat {

struct Parsed {
    enum class Kind { ref, empty, invalid };
    Kind kind = Kind::empty;
    std::optional<DiduzCharts::DataRef> ref;
    static Parsed invalid() { return {Kind::invalid, std::nullopt}; }
    friend bool operator==(const Parsed&, const Parsed&) = default;
};

// Nothing for General, an empty code or a non-finite number: the caller's own default applies.
DiduzCharts::LabelFormatter formatter(const DiduzFormat::FormatLocale& locale, bool date1904);
// "—" for no number; the code's text; else automatic (scientific below 1e-4 or from 1e12).
std::string display(std::optional<double> value, std::string_view code,
                    const DiduzFormat::FormatLocale& locale = DiduzFormat::FormatLocale::enUS(), bool date1904 = false);
// The field text of a reference; the sheet is left out when it is `currentSheet` (ignoring case).
std::string text(const std::optional<DiduzCharts::DataRef>& ref, std::string_view currentSheet);
// Reads a field; with a workbook, a named sheet must exist and takes the workbook's spelling.
Parsed parse(std::string_view field, const std::string& currentSheet, const DiduzCore::Workbook* workbook);

}  // namespace FeatureCharts::ChartFormat
