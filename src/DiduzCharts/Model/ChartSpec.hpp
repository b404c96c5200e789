#pragma once

// The stored definition of a chart: its kind, titles, series and where they take their data
// from, axes, legend, annotations, theme and options. A spec holds references to data, never the
// data. Its JSON form is written and read through SpecCoding (stored specs are always completed
// from the defaults when read, see decoded()).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "DiduzCharts/Model/Annotation.hpp"
#include "DiduzCharts/Model/AxisSpec.hpp"
#include "DiduzCharts/Model/ChartKind.hpp"
#include "DiduzCharts/Model/ChartOptions.hpp"
#include "DiduzCharts/Model/ChartTheme.hpp"
#include "DiduzCharts/Model/DataRef.hpp"
#include "DiduzCharts/Model/SeriesStyle.hpp"
#include "DiduzCore/Model/SheetObject.hpp"
#include "Platform/Uuid.hpp"

namespace DiduzCharts {

struct SeriesSpec {
    Platform::Uuid id;  // series lists are keyed by it
    std::string name;
    std::optional<DataRef> nameRef;  // first non-blank value names the series in place of `name`
    std::optional<DataRef> values;   // for matrix kinds, the whole grid
    std::optional<DataRef> categories;
    std::optional<DataRef> x;
    std::optional<DataRef> size;
    std::optional<DataRef> open;
    std::optional<DataRef> high;
    std::optional<DataRef> low;
    std::optional<DataRef> close;
    std::optional<DataRef> lower;  // band around the series
    std::optional<DataRef> upper;
    SeriesStyle style;
    SeriesAxis axis = SeriesAxis::primary;
    std::optional<SeriesKind> kind;  // the mark in a combination chart
    std::optional<TrendlineSpec> trendline;
    std::optional<ErrorBarSpec> errorBars;
    std::optional<bool> showDataLabels;  // absent: options.dataLabels.show decides

    auto fields() const {
        return std::tie(id, name, nameRef, values, categories, x, size, open, high, low, close, lower, upper, style,
                        axis, kind, trendline, errorBars, showDataLabels);
    }
    friend bool operator==(const SeriesSpec& a, const SeriesSpec& b);
    std::size_t hash() const;
    nlohmann::ordered_json toJSON() const;
    // Requires id, name, style and axis; the rest may be absent (or null).
    static SeriesSpec fromJSON(const nlohmann::ordered_json& j, std::string_view path = {});
};

// A sheet and a rectangle on it, as the spec's range references name them.
struct SheetRange {
    std::string sheet;
    RangeRef range;
    friend bool operator==(const SheetRange& a, const SheetRange& b) {
        return a.sheet == b.sheet && a.range.r0 == b.range.r0 && a.range.c0 == b.range.c0 &&
               a.range.r1 == b.range.r1 && a.range.c1 == b.range.c1;
    }
};

struct ChartSpec {
    static constexpr std::int64_t currentSchema = 1;
    static constexpr std::string_view objectKind = "chart";

    std::int64_t schema = currentSchema;
    Platform::Uuid id = Platform::Uuid::random();
    ChartKind kind = ChartKind::column;
    std::string title;
    std::string subtitle;
    std::vector<SeriesSpec> series;  // drawing and legend order
    std::optional<DataRef> categories;
    std::optional<DataRef> rowLabels;  // matrix kinds
    AxisSpec xAxis;
    AxisSpec yAxis;
    std::optional<AxisSpec> y2Axis;  // used by series on the secondary axis
    LegendSpec legend;
    std::vector<Annotation> annotations;
    ChartTheme theme = ChartTheme::light();
    ChartOptions options;

    // Returns absent to keep a reference, or the sheet and rectangle it becomes.
    using RangeTransform = std::function<std::optional<SheetRange>(const std::string& sheet, const RangeRef&)>;

    // Re-maps every range reference in this order: the chart's categories and rowLabels, then per
    // series nameRef, values, categories, x, size, open, high, low, close, lower, upper and the
    // error bars' plus and minus. Inline references are skipped.
    void mapRanges(const RangeTransform& transform);
    // Every range reference, in the order of mapRanges, duplicates kept.
    std::vector<SheetRange> referencedRanges() const;

    auto fields() const {
        return std::tie(schema, id, kind, title, subtitle, series, categories, rowLabels, xAxis, yAxis, y2Axis,
                        legend, annotations, theme, options);
    }
    friend bool operator==(const ChartSpec& a, const ChartSpec& b);
    std::size_t hash() const;

    // The record's own strict form: every non-optional member required.
    nlohmann::ordered_json toJSON() const;
    static ChartSpec fromJSON(const nlohmann::ordered_json& j, std::string_view path = {});

    // The stored bytes: compact, keys sorted, non-finite reals as "inf"/"-inf"/"nan".
    std::string encoded() const;
    // A chart from stored bytes, completed from the default chart; a stored chart without "id"
    // gets a fresh one, and schema is always currentSchema. Throws DiduzCore::DecodingError.
    static ChartSpec decoded(std::string_view bytes);

    // The sheet object storing this chart: same id, kind "chart", named `name` when given, else
    // the title, else the kind's display name.
    DiduzCore::SheetObject sheetObject(std::optional<std::string> name, double x, double y, double width,
                                       double height) const;
    // The chart stored in `object`; absent unless its kind is exactly "chart" and it decodes.
    static std::optional<ChartSpec> fromSheetObject(const DiduzCore::SheetObject& object);
};

}  // namespace DiduzCharts
