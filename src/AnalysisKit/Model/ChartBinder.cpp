/*
 * Spreads the literal numbers and label texts of a chart over adjacent sheet columns and points
 * the chart at them. The chart-wide references come first, then those of each series, and a shared
 * column counter moves right after every reference that is bound, so the order of the calls is the
 * order of the columns.
 */
#include "AnalysisKit/Model/ChartBinder.hpp"

#include <cmath>

#include "AnalysisKit/Localization/AnalysisLocalization.hpp"

namespace AnalysisKit::ChartBinder {

using DiduzCharts::DataRef;
using DiduzCore::Value;

Bound bind(const DiduzCharts::ChartSpec& spec, const std::string& sheetName, DiduzCore::CellRef origin) {
    Bound out{spec, DiduzCore::RangeRef(origin), {}};
    std::int64_t column = origin.col, longest = 0;
    // Binds one reference, or leaves it as it is and uses no column when it is absent, empty, or
    // neither literal numbers nor labels.
    auto write = [&](std::optional<DataRef>& ref, const std::string& header) {
        if (!ref) return;
        std::vector<Value> values;
        if (auto* lit = ref->asLiteral()) {
            for (double x : lit->values) values.push_back(std::isfinite(x) ? Value::num(x) : Value::blank());
        } else if (auto* labels = ref->asLabels()) {
            for (const auto& t : labels->texts) values.push_back(Value::text(t));
        } else {
            return;
        }
        if (values.empty()) return;
        out.plan.write(origin.row, column, Value::text(header));
        out.plan.style(DiduzCore::RangeRef(origin.row, column, origin.row, column), ReportStyle::headerRule);
        // A number that is not finite gets no cell but still counts as a row, so later points stay
        // level with their categories: 1, NaN, 3 fill the first and third rows.
        for (std::size_t j = 0; j < values.size(); ++j)
            if (!values[j].isBlank()) out.plan.write(origin.row + 1 + static_cast<std::int64_t>(j), column, values[j]);
        const auto count = static_cast<std::int64_t>(values.size());
        ref = DataRef::range(sheetName, DiduzCore::RangeRef(origin.row + 1, column, origin.row + count, column));
        ++column;
        longest = std::max(longest, count);
    };
    write(out.spec.categories, L("Category"));
    write(out.spec.rowLabels, L("Row"));
    const std::string dash = " \xE2\x80\x93 ";  // en dash
    for (std::size_t i = 0; i < out.spec.series.size(); ++i) {
        auto& s = out.spec.series[i];
        const std::string name = s.name.empty()
                                     ? AnalysisLocalization::format("Series %d", kitBundle(), {}, {static_cast<std::int64_t>(i + 1)})
                                     : s.name;
        write(s.categories, name + dash + L("category"));
        write(s.x, name + dash + "x");
        write(s.values, name);
        write(s.lower, name + dash + L("lower"));
        write(s.upper, name + dash + L("upper"));
        write(s.size, name + dash + L("size"));
        write(s.open, name + dash + "open");
        write(s.high, name + dash + "high");
        write(s.low, name + dash + "low");
        write(s.close, name + dash + "close");
    }
    // With nothing bound, longest is 0 and column is still origin.col, so the range is the origin
    // alone. Two bound columns of 3 and 5 values give 6 rows by 2 columns.
    out.range = DiduzCore::RangeRef(origin.row, origin.col, origin.row + longest, std::max(origin.col, column - 1));
    return out;
}

}  // namespace AnalysisKit::ChartBinder
