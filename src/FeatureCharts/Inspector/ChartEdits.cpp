#include "FeatureCharts/Inspector/ChartEdits.hpp"

#include <algorithm>

namespace FeatureCharts::ChartEdits {

using DiduzCharts::ChartKind;
using DiduzCharts::ChartSpec;
using DiduzCharts::DataRef;
using DiduzCharts::SeriesSpec;
using DiduzCore::RangeRef;

namespace {
constexpr std::array<std::string_view, 11> titles{"Name", "Values", "Categories", "X values", "Size", "Open",
                                                  "High", "Low",    "Close",      "Lower",    "Upper"};
std::optional<DataRef> SeriesSpec::*member(Field f) {
    switch (f) {
    case Field::name: return &SeriesSpec::nameRef;
    case Field::values: return &SeriesSpec::values;
    case Field::categories: return &SeriesSpec::categories;
    case Field::x: return &SeriesSpec::x;
    case Field::size: return &SeriesSpec::size;
    case Field::open: return &SeriesSpec::open;
    case Field::high: return &SeriesSpec::high;
    case Field::low: return &SeriesSpec::low;
    case Field::close: return &SeriesSpec::close;
    case Field::lower: return &SeriesSpec::lower;
    case Field::upper: return &SeriesSpec::upper;
    }
    return &SeriesSpec::values;
}
}  // namespace

std::string_view title(Field f) { return titles[static_cast<std::size_t>(f)]; }

bool hasSecondaryAxis(const ChartSpec& spec) {
    return std::any_of(spec.series.begin(), spec.series.end(),
                       [](const SeriesSpec& s) { return s.axis == DiduzCharts::SeriesAxis::secondary; });
}

std::string displayName(const ChartSpec& spec, std::size_t i) {
    if (i < spec.series.size() && !spec.series[i].name.empty()) return spec.series[i].name;
    return "Series " + std::to_string(i + 1);
}

std::vector<Field> fields(ChartKind kind, std::size_t) {
    using K = ChartKind;
    switch (kind) {
    case K::scatter: return {Field::name, Field::x, Field::values};
    case K::bubble: return {Field::name, Field::x, Field::values, Field::size};
    case K::candlestick: return {Field::name, Field::open, Field::high, Field::low, Field::close};
    case K::heatmap: case K::surface3D: case K::contour: return {Field::values};
    case K::line: case K::area: case K::timeSeries: return {Field::name, Field::values, Field::categories, Field::lower, Field::upper};
    default: return {Field::name, Field::values, Field::categories};
    }
}

std::optional<DataRef> ref(const SeriesSpec& s, Field f) { return s.*member(f); }
void setRef(SeriesSpec& s, Field f, std::optional<DataRef> value) { s.*member(f) = std::move(value); }

bool canMove(const ChartSpec& spec, std::size_t index, int offset) {
    const auto target = static_cast<std::int64_t>(index) + offset;
    return index < spec.series.size() && target >= 0 && target < static_cast<std::int64_t>(spec.series.size());
}

void moveSeries(ChartSpec& spec, std::size_t index, int offset) {
    if (!canMove(spec, index, offset)) return;
    std::swap(spec.series[index], spec.series[static_cast<std::size_t>(static_cast<std::int64_t>(index) + offset)]);
}

bool addSeries(ChartSpec& spec) {
    for (auto it = spec.series.rbegin(); it != spec.series.rend(); ++it) {
        if (!it->values || !it->values->asRange()) continue;
        const auto& r = *it->values->asRange();
        const RangeRef& v = r.range;
        const bool column = v.c0 == v.c1;
        SeriesSpec s;
        s.id = Platform::Uuid::random();
        s.values = column ? DataRef::range(r.diduz, RangeRef::raw(v.r0, v.c1 + 1, v.r1, v.c1 + 1))
                          : DataRef::range(r.diduz, RangeRef::raw(v.r1 + 1, v.c0, v.r1 + 1, v.c1));
        if ((column ? v.c1 + 1 : v.r1 + 1) > (column ? 16383 : 1048575)) return false;
        if (it->nameRef && it->nameRef->asRange()) {
            const auto& n = *it->nameRef->asRange();
            s.nameRef = column ? DataRef::range(n.diduz, RangeRef::raw(n.range.r0, n.range.c0 + 1, n.range.r1, n.range.c1 + 1))
                               : DataRef::range(n.diduz, RangeRef::raw(n.range.r0 + 1, n.range.c0, n.range.r1 + 1, n.range.c1));
        }
        s.categories = it->categories;
        s.x = it->x;
        spec.series.push_back(std::move(s));
        return true;
    }
    return false;
}

bool switchRowsColumns(ChartSpec& spec) {
    // The block the series span: every series' values must be a single row or column of one sheet.
    std::optional<std::string> sheet;
    std::optional<RangeRef> block;
    bool columns = true;
    for (const auto& s : spec.series) {
        if (!s.values || !s.values->asRange()) return false;
        const auto& r = *s.values->asRange();
        if (sheet && *sheet != r.diduz) return false;
        sheet = r.diduz;
        columns = r.range.c0 == r.range.c1;
        block = block ? RangeRef(std::min(block->r0, r.range.r0), std::min(block->c0, r.range.c0),
                                 std::max(block->r1, r.range.r1), std::max(block->c1, r.range.c1))
                      : RangeRef(r.range.r0, r.range.c0, r.range.r1, r.range.c1);
    }
    if (!block) return false;
    std::vector<SeriesSpec> out;
    const std::int64_t n = columns ? block->r1 - block->r0 + 1 : block->c1 - block->c0 + 1;
    if (n > 256) return false;
    for (std::int64_t i = 0; i < n; ++i) {
        SeriesSpec s;
        s.id = Platform::Uuid::random();
        s.values = columns ? DataRef::range(*sheet, RangeRef::raw(block->r0 + i, block->c0, block->r0 + i, block->c1))
                           : DataRef::range(*sheet, RangeRef::raw(block->r0, block->c0 + i, block->r1, block->c0 + i));
        s.style = spec.series.front().style;
        out.push_back(std::move(s));
    }
    spec.series = std::move(out);
    spec.categories.reset();
    return true;
}

}  // namespace FeatureCharts::ChartEdits
