/*
 * Builds the text content of a data point's tooltip from the spec, the resolved data and the
 * layout. The overload taking a view point finds the mark first and then calls the one taking a
 * hit item, which writes the title and rows. There, a switch finishes the kinds with rows of their
 * own and returns; category charts, radar and the other candlestick series fall through to a
 * shared tail that makes one row per item. Small lambdas supply number codes, colours and names,
 * so that a series index without data gives an empty name instead of a bad read.
 */
#include "FeatureCharts/Viewer/ChartTooltip.hpp"

#include <algorithm>
#include <cmath>

#include "FeatureCharts/Core/ChartFormat.hpp"
#include "FeatureCharts/Viewer/SeriesVisibility.hpp"

namespace FeatureCharts {

using DiduzCharts::ChartHitItem;
using DiduzCharts::ChartKind;
using K = DiduzCharts::ChartKind;

namespace {

// The index stays signed so that a negative one is caught here and gives null, like one past the
// end. The pointer is good as long as the vector is unchanged.
template <class T>
const T* at(const std::vector<T>& v, std::int64_t i) {
    return i >= 0 && i < static_cast<std::int64_t>(v.size()) ? &v[static_cast<std::size_t>(i)] : nullptr;
}

// An index out of range and a stored gap both come back as nullopt.
std::optional<double> element(const std::vector<std::optional<double>>& v, std::int64_t i) {
    const auto* e = at(v, i);
    return e ? *e : std::nullopt;
}

// The kinds whose tooltip lists several series at once and that answer between marks, not just on
// them.
bool isCategoryKind(ChartKind k) {
    return k == K::line || k == K::bar || k == K::column || k == K::area || k == K::timeSeries || k == K::combo;
}

}  // namespace

ChartTooltip ChartTooltip::make(const DiduzCharts::ChartSpec& spec, const DiduzCharts::ChartData& data,
                                const DiduzCharts::ChartLayout& layout, const ChartHitItem& p,
                                const std::optional<std::vector<ChartHitItem>>& aligned,
                                const DiduzFormat::FormatLocale& locale) {
    const bool d1904 = data.date1904;
    // The axis's own format wins; a date axis without one falls back to a plain date, and other
    // axes pass an empty code.
    const std::string xCode = !spec.xAxis.numberFormat.empty() ? spec.xAxis.numberFormat
                              : spec.kind == K::timeSeries || spec.xAxis.scale == DiduzCharts::AxisScale::date
                                  ? std::string("yyyy-mm-dd")
                                  : std::string();
    auto yCode = [&](std::int64_t i) -> std::string {
        // A series on the secondary axis does not borrow the primary format: with no second axis
        // in the spec its code is empty.
        if (const auto* s = at(spec.series, i); s && s->axis == DiduzCharts::SeriesAxis::secondary)
            return spec.y2Axis ? spec.y2Axis->numberFormat : std::string();
        return spec.yAxis.numberFormat;
    };
    auto color = [&](std::int64_t i) {
        // The legend comes first, so the swatch matches what the chart shows. Entries with a point
        // index stand for single slices and are passed over.
        for (const auto& e : layout.legend)
            if (e.seriesIndex == i && !e.pointIndex) return e.color;
        return SeriesVisibility::color(spec, i);
    };
    auto name = [&](std::int64_t i) {
        const auto* s = at(data.series, i);
        return s ? s->name : std::string();
    };
    auto fmt = [&](std::optional<double> v, const std::string& code, bool date) {
        // The 1904 date system is applied just where `date` is set; counts, sizes and densities
        // pass false because they are plain numbers.
        return ChartFormat::display(v, code, locale, date && d1904);
    };
    // A negative index is read as 0 before the cast, which would otherwise turn it into a huge
    // unsigned number.
    auto category = [&](std::int64_t i) { return data.categoryLabel(static_cast<std::size_t>(std::max<std::int64_t>(i, 0))); };

    // Starts with the hovered point as the sole item; only the shared tail replaces that list.
    ChartTooltip t{{}, {}, p, {p}};
    auto row = [&](std::optional<DiduzCore::RGBA> c, std::string n, std::string v, bool e) {
        t.rows.push_back({c, std::move(n), std::move(v), e});
    };
    switch (spec.kind) {
    case K::scatter: case K::bubble: {
        t.title = name(p.seriesIndex);
        row(std::nullopt, spec.xAxis.title.empty() ? "x" : spec.xAxis.title, fmt(p.x, xCode, true), false);
        // The y axis title names the row only when there is at most one series; with more, the row
        // is plain "y".
        row(color(p.seriesIndex), !spec.yAxis.title.empty() && spec.series.size() <= 1 ? spec.yAxis.title : "y",
            fmt(p.y, yCode(p.seriesIndex), true), true);
        if (spec.kind == K::bubble)
            if (const auto* s = at(data.series, p.seriesIndex))
                if (const auto size = element(s->size, p.pointIndex)) row(std::nullopt, "Size", fmt(size, "", false), false);
        return t;
    }
    case K::histogram: {
        t.title = name(p.seriesIndex);
        row(std::nullopt, "Bin", !p.label.empty() ? p.label : fmt(p.x, xCode, true), false);
        const char* measure = spec.options.histogramNormalization == DiduzCharts::HistogramNormalization::density       ? "Density"
                              : spec.options.histogramNormalization == DiduzCharts::HistogramNormalization::probability ? "Probability"
                                                                                                                        : "Count";
        row(color(p.seriesIndex), measure, fmt(p.y, "", false), true);
        return t;
    }
    case K::boxPlot: case K::violin:
        t.title = !p.label.empty() ? p.label : name(p.seriesIndex);
        // Point index 0 of a series is its median; other indices are outliers.
        row(color(p.seriesIndex), p.pointIndex == 0 ? "Median" : "Outlier", fmt(p.y, yCode(p.seriesIndex), true), true);
        return t;
    case K::waterfall:
        t.title = category(p.pointIndex);
        row(std::nullopt, data.series.empty() ? std::string() : data.series[0].name, fmt(p.y, yCode(0), true), true);
        return t;
    case K::pie: case K::donut: case K::treemap: {
        t.title = !p.label.empty() ? p.label : category(p.pointIndex);
        std::optional<DiduzCore::RGBA> slice;
        // The slice's colour is looked up by point, not by series; without a legend entry the row
        // has no swatch.
        for (const auto& e : layout.legend)
            if (e.pointIndex == p.pointIndex) {
                slice = e.color;
                break;
            }
        row(slice, "Value", fmt(p.y, yCode(0), true), true);
        // Shares are taken of the positive values alone. With values 30, 50, -20 and 20 the total
        // is 100, so 30 shows as 30.0%. A total of zero leaves the row out, which also avoids the
        // division.
        double total = 0;
        if (!data.series.empty())
            for (const auto& v : data.series[0].values)
                if (v && *v > 0) total += *v;
        if (p.y && total > 0) row(std::nullopt, "Share", ChartFormat::display(*p.y / total, "0.0%", locale), false);
        return t;
    }
    case K::density:
        t.title = name(p.seriesIndex);
        row(std::nullopt, "Value", fmt(p.x, xCode, true), false);
        row(color(p.seriesIndex), "Density", fmt(p.y, "", false), true);
        return t;
    case K::heatmap: case K::surface3D: case K::contour: {
        // At least 1, so the division and remainder below are defined for an empty matrix.
        const std::int64_t cols = data.matrix.empty() ? 1 : std::max<std::int64_t>(1, static_cast<std::int64_t>(data.matrix[0].size()));
        // Cells are numbered row by row. With 3 columns, index 7 is row 2 and column 1 counted
        // from zero, titled "Row 3 · Column 2" when there are no labels.
        const std::int64_t r = p.pointIndex / cols, c = p.pointIndex % cols;
        const auto* rowName = at(data.rowLabels, r);
        const auto* colName = at(data.categories, c);
        t.title = (rowName ? *rowName : "Row " + std::to_string(r + 1)) + " \u00B7 " +
                  (colName ? *colName : "Column " + std::to_string(c + 1));
        row(std::nullopt, "Value", fmt(p.y, yCode(0), true), true);
        return t;
    }
    case K::candlestick:
        // Series 0 holds the candles; a higher index leaves the switch and is treated like an
        // ordinary series.
        if (p.seriesIndex == 0) {
            t.title = category(p.pointIndex);
            const auto* s = data.series.empty() ? nullptr : &data.series[0];
            auto price = [&](const std::vector<std::optional<double>> DiduzCharts::SeriesData::*member) {
                return s ? element(s->*member, p.pointIndex) : std::nullopt;
            };
            const auto open = price(&DiduzCharts::SeriesData::open), close = price(&DiduzCharts::SeriesData::close);
            const double c = close.value_or(0);
            // An equal open and close counts as rising. Without an open the sign of the close
            // decides, and a missing close is read as 0.
            const bool rising = p.pointIndex < 0 || (open ? c >= *open : c >= 0);
            const DiduzCore::RGBA candle = rising ? spec.options.candleUpColor.value_or(spec.theme.positiveColor)
                                                  : spec.options.candleDownColor.value_or(spec.theme.negativeColor);
            row(std::nullopt, "Open", fmt(open, yCode(0), true), false);
            row(std::nullopt, "High", fmt(price(&DiduzCharts::SeriesData::high), yCode(0), true), false);
            row(std::nullopt, "Low", fmt(price(&DiduzCharts::SeriesData::low), yCode(0), true), false);
            row(candle, "Close", fmt(close, yCode(0), true), true);
            return t;
        }
        break;
    default: break;
    }

    // Category charts, radar, and candlestick series other than the candles.
    const bool bandX = !layout.xAxis || layout.xAxis->scale.isBand;
    std::vector<ChartHitItem> candidates;
    if (bandX) {
        for (const auto& h : layout.hitItems)
            if (h.pointIndex == p.pointIndex) candidates.push_back(h);
    } else {
        // Searches the layout only when the caller passed no list, as an empty list still counts
        // as given.
        candidates = aligned ? *aligned : layout.items(p.anchor);
    }
    // Other kinds, and a category with no match, keep the single hovered point.
    if (isCategoryKind(spec.kind) && !candidates.empty()) t.items = std::move(candidates);
    // Puts rows in series order whatever order the layout listed the marks in; being stable, it
    // keeps the order of marks within one series.
    std::stable_sort(t.items.begin(), t.items.end(), [](const auto& a, const auto& b) { return a.seriesIndex < b.seriesIndex; });
    t.title = !bandX && spec.kind != K::radar ? fmt(p.x, xCode, true) : category(p.pointIndex);
    // Items are already sorted, so rows and items correspond one to one. The hovered series is
    // emphasised only when there is another row to set it apart from.
    for (const auto& item : t.items)
        row(color(item.seriesIndex), name(item.seriesIndex), fmt(item.y, yCode(item.seriesIndex), true),
            item.seriesIndex == p.seriesIndex && t.items.size() >= 2);
    return t;
}

std::optional<ChartTooltip> ChartTooltip::make(const DiduzCharts::ChartSpec& spec, const DiduzCharts::ChartData& data,
                                               const DiduzCharts::ChartLayout& layout, DiduzCharts::Point at,
                                               double maxDistance, const DiduzFormat::FormatLocale& locale) {
    const ChartHitItem* hit = layout.hitTest(at, maxDistance);
    if (!isCategoryKind(spec.kind)) {
        if (!hit) return std::nullopt;
        // These kinds do not use aligned items, so an empty list is passed to save a search of the
        // layout.
        return make(spec, data, layout, *hit, std::vector<ChartHitItem>{}, locale);
    }
    const DiduzCharts::Rect grown = layout.plotRect.insetBy(-4, -4);
    const bool inside = at.x >= grown.minX() && at.x <= grown.maxX() && at.y >= grown.minY() && at.y <= grown.maxY();
    if (!inside && !hit) return std::nullopt;
    // Collected around the hit mark's anchor and not the pointer, so the rows belong to the mark
    // that was hit even when the pointer is nearer to a neighbouring category.
    std::vector<ChartHitItem> aligned = layout.items(hit ? hit->anchor : at);
    const ChartHitItem* primary = hit;
    if (!primary) {
        if (aligned.empty()) return std::nullopt;
        // Without a direct hit the aligned mark nearest to the pointer becomes primary; on a tie
        // the earlier one stays.
        primary = &aligned.front();
        for (const auto& a : aligned)
            if (std::hypot(a.anchor.x - at.x, a.anchor.y - at.y) < std::hypot(primary->anchor.x - at.x, primary->anchor.y - at.y))
                primary = &a;
    }
    // `primary` may point into `aligned`, which is moved from in the next line, so the item is
    // copied out first.
    const ChartHitItem chosen = *primary;
    return make(spec, data, layout, chosen, std::move(aligned), locale);
}

std::string ChartTooltip::text() const {
    std::string out;
    auto line = [&](const std::string& l) {
        // Skipping empty lines before adding the separator means an empty title leaves no blank
        // first line, and the text has no newline at its end.
        if (l.empty()) return;
        if (!out.empty()) out += "\n";
        out += l;
    };
    line(title);
    for (const auto& r : rows) line(r.name.empty() ? r.value : r.name + ": " + r.value);
    return out;
}

}  // namespace FeatureCharts
