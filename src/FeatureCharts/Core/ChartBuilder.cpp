#include "FeatureCharts/Core/ChartBuilder.hpp"

#include <algorithm>

#include "DiduzCore/Model/Workbook.hpp"

namespace FeatureCharts {

using DiduzCharts::ChartKind;
using DiduzCharts::ChartSpec;
using DiduzCharts::DataRef;
using DiduzCharts::SeriesSpec;
using DiduzCore::RangeRef;
using ColumnType = DiduzCharts::SelectionAnalysis::ColumnType;

bool SeriesDetection::isAutomatic() const {
    return firstRowIsHeader == detected.hasHeaderRow && firstColumnIsCategories == detected.hasCategoryColumn &&
           seriesInRows == detected.seriesInRows;
}

RangeRef SeriesDetection::dataRange() const {
    RangeRef r = RangeRef::raw(range.r0, range.c0, range.r1, range.c1);
    r.r0 = std::min(range.r0 + (firstRowIsHeader ? 1 : 0), range.r1);
    r.c0 = std::min(range.c0 + (firstColumnIsCategories ? 1 : 0), range.c1);
    return r;
}

bool SeriesDetection::hasData() const {
    return range.r1 - range.r0 + 1 > (firstRowIsHeader ? 1 : 0) && range.c1 - range.c0 + 1 > (firstColumnIsCategories ? 1 : 0);
}

std::vector<std::int64_t> SeriesDetection::numericColumns() const {
    std::vector<std::int64_t> out;
    const RangeRef d = dataRange();
    for (std::int64_t c = d.c0; c <= d.c1; ++c) {
        const auto offset = static_cast<std::size_t>(c - range.c0);
        // A column of dates places the values (the category or x column); it is never a series of values.
        if (offset < detected.columnTypes.size() && detected.columnTypes[offset] == ColumnType::numeric)
            out.push_back(c);
    }
    return out;
}

std::int64_t SeriesDetection::seriesCount() const {
    if (!hasData()) return 0;
    const RangeRef d = dataRange();
    return seriesInRows ? d.r1 - d.r0 + 1 : static_cast<std::int64_t>(numericColumns().size());
}

std::string SeriesDetection::header(std::int64_t column) const {
    if (!firstRowIsHeader || !detected.hasHeaderRow || column < range.c0 || column > range.c1) return {};
    const auto offset = static_cast<std::size_t>(column - range.c0);
    return offset < detected.headers.size() ? detected.headers[offset] : std::string();
}

namespace ChartBuilder {

std::optional<SeriesDetection> detect(const DiduzCore::AreaRef& area, const DiduzCore::Workbook& workbook) {
    auto analysis = DiduzCharts::ChartSuggest::analyze(area, workbook);
    if (!analysis || area.sheet < 0 || area.sheet >= static_cast<std::int64_t>(workbook.sheets.size()))
        return std::nullopt;
    // A block of text alone holds nothing to chart.
    const auto& types = analysis->columnTypes;
    if (std::none_of(types.begin(), types.end(), [](ColumnType t) { return t == ColumnType::numeric || t == ColumnType::date; }))
        return std::nullopt;
    SeriesDetection d;
    d.sheetName = workbook.sheets[static_cast<std::size_t>(area.sheet)]->name();
    d.range = analysis->range;
    d.firstRowIsHeader = analysis->hasHeaderRow;
    d.firstColumnIsCategories = analysis->hasCategoryColumn;
    d.seriesInRows = analysis->seriesInRows;
    d.detected = *analysis;
    return d;
}

namespace {

std::vector<ChartKind> fallbackKinds(const SeriesDetection& d) {
    using K = ChartKind;
    const std::int64_t n = d.seriesCount();
    if (d.firstColumnIsCategories || d.seriesInRows) {
        std::vector<K> kinds = n == 1 ? std::vector<K>{K::column, K::bar, K::line, K::pie, K::donut}
                                      : std::vector<K>{K::column, K::line, K::bar, K::area, K::radar};
        if (d.detected.categoryIsDate && d.firstColumnIsCategories) kinds.insert(kinds.begin(), K::timeSeries);
        return kinds;
    }
    if (n == 3) return {K::scatter, K::bubble, K::line};
    if (n == 2) return {K::scatter, K::line};
    if (n == 1) {
        const RangeRef r = d.dataRange();
        if (r.r1 - r.r0 + 1 < 20) return {K::line, K::column};
        return {K::histogram, K::boxPlot, K::density, K::line};
    }
    return {K::line, K::boxPlot, K::scatter, K::heatmap};
}

SeriesSpec newSeries() {
    SeriesSpec s;
    s.id = Platform::Uuid::random();
    return s;
}

std::string trimmedLower(const std::string& s) {
    std::size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
    std::string out = s.substr(a, b - a);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

void candlestick(ChartSpec& spec, const SeriesDetection& d) {
    const auto& series = spec.series;
    auto named = [&](std::string_view name) -> const SeriesSpec* {
        for (const auto& s : series)
            if (trimmedLower(s.name) == name) return &s;
        return nullptr;
    };
    SeriesSpec price = newSeries();
    price.name = "Price";
    const SeriesSpec *o = named("open"), *h = named("high"), *l = named("low"), *c = named("close");
    if (o && h && l && c) {
        price.open = o->values, price.high = h->values, price.low = l->values, price.close = c->values;
    } else if (series.size() >= 4) {
        price.open = series[0].values, price.high = series[1].values, price.low = series[2].values,
        price.close = series[3].values;
    } else {
        price.open = price.high = price.low = price.close = series[0].values;
    }
    spec.series = {price};
    spec.legend.position = DiduzCharts::LegendPosition::none;
    if (d.firstColumnIsCategories && d.detected.categoryIsDate) spec.xAxis.numberFormat = "yyyy-mm-dd";
}

void shapeForKind(ChartSpec& spec, const SeriesDetection& d, const std::optional<DataRef>& categoryColumn) {
    using K = ChartKind;
    auto& series = spec.series;
    const bool inColumns = !d.seriesInRows;
    switch (spec.kind) {
    case K::line: case K::bar: case K::column: case K::area: case K::radar:
        if (series.size() == 1) spec.title = spec.yAxis.title = series[0].name;
        break;
    case K::scatter: case K::timeSeries: {
        if (!inColumns) break;
        const auto& types = d.detected.columnTypes;
        const bool categoryNotText = types.empty() || types.front() != ColumnType::text;
        if (d.firstColumnIsCategories && categoryColumn && categoryNotText) {
            for (auto& s : series) s.x = categoryColumn;
            spec.categories.reset();
        } else if (spec.kind == K::scatter && series.size() >= 2) {
            const SeriesSpec first = series.front();
            series.erase(series.begin());
            for (auto& s : series) s.x = first.values;
            spec.xAxis.title = first.name;
            spec.categories.reset();
        }
        if (series.size() == 1) spec.yAxis.title = series[0].name;
        break;
    }
    case K::bubble:
        if (!inColumns || series.size() == 1 || (series.size() == 2 && !d.firstColumnIsCategories)) break;
        if (series.size() >= 3) {
            SeriesSpec b = series[1];
            b.x = series[0].values;
            b.size = series[2].values;
            spec.xAxis.title = series[0].name;
            spec.yAxis.title = series[1].name;
            series = {b};
            spec.categories.reset();
        } else if (series.size() == 2 && d.firstColumnIsCategories) {
            SeriesSpec b = series[0];
            b.x = categoryColumn;
            b.size = series[1].values;
            series = {b};
            spec.categories.reset();
        }
        break;
    case K::histogram: case K::boxPlot: case K::violin: case K::density:
        spec.categories.reset();
        if ((spec.kind == K::histogram || spec.kind == K::density) && series.size() == 1) spec.xAxis.title = series[0].name;
        break;
    case K::waterfall: case K::pie: case K::donut: case K::treemap:
        series.resize(1);
        spec.title = series[0].name;
        break;
    case K::candlestick:
        candlestick(spec, d);
        break;
    case K::combo:
        if (series.size() >= 2) {
            for (std::size_t i = 0; i + 1 < series.size(); ++i) series[i].kind = DiduzCharts::SeriesKind::column;
            series.back().kind = DiduzCharts::SeriesKind::line;
            series.back().axis = DiduzCharts::SeriesAxis::secondary;
        }
        break;
    default:
        break;
    }
}

}  // namespace

std::vector<ChartSpec> suggestions(const SeriesDetection& d, const DiduzCore::AreaRef& area,
                                   const DiduzCore::Workbook& workbook) {
    if (d.isAutomatic()) {
        auto out = DiduzCharts::ChartSuggest::suggest(area, workbook);
        if (!out.empty()) return out;
    }
    if (!d.hasData()) return {};
    std::vector<ChartSpec> out;
    for (ChartKind k : fallbackKinds(d)) out.push_back(spec(k, d));
    return out;
}

ChartSpec spec(ChartKind kind, const SeriesDetection& d) {
    ChartSpec spec;
    spec.id = Platform::Uuid::random();
    spec.kind = kind;
    if (!d.hasData()) return spec;
    const RangeRef data = d.dataRange();
    auto ref = [&](std::int64_t r0, std::int64_t c0, std::int64_t r1, std::int64_t c1) {
        return DataRef::range(d.sheetName, RangeRef::raw(r0, c0, r1, c1));
    };
    std::optional<DataRef> categoryColumn, headerRow;
    if (d.firstColumnIsCategories) categoryColumn = ref(data.r0, d.range.c0, data.r1, d.range.c0);
    if (d.firstRowIsHeader) headerRow = ref(d.range.r0, data.c0, d.range.r0, data.c1);
    if (DiduzCharts::isMatrix(kind)) {
        SeriesSpec s = newSeries();
        s.values = ref(data.r0, data.c0, data.r1, data.c1);
        spec.series = {s};
        spec.categories = headerRow;
        spec.rowLabels = categoryColumn;
        return spec;
    }
    if (d.seriesInRows) {
        for (std::int64_t r = data.r0; r <= data.r1; ++r) {
            SeriesSpec s = newSeries();
            if (d.firstColumnIsCategories) s.nameRef = ref(r, d.range.c0, r, d.range.c0);
            s.values = ref(r, data.c0, r, data.c1);
            spec.series.push_back(std::move(s));
        }
        spec.categories = headerRow;
    } else {
        for (std::int64_t c : d.numericColumns()) {
            SeriesSpec s = newSeries();
            s.name = d.header(c);
            if (d.firstRowIsHeader) s.nameRef = ref(d.range.r0, c, d.range.r0, c);
            s.values = ref(data.r0, c, data.r1, c);
            spec.series.push_back(std::move(s));
        }
        spec.categories = categoryColumn;
        if (categoryColumn) spec.xAxis.title = d.header(d.range.c0);
    }
    if (spec.series.empty()) return spec;
    shapeForKind(spec, d, categoryColumn);
    // A dated category column labels the chart with dates rather than their serial numbers, whether it
    // became the categories or the x values (the candlestick carries its own date format).
    const bool datedCategories = categoryColumn && !d.seriesInRows && d.detected.categoryIsDate;
    const bool readsCategoryColumn =
        spec.categories == categoryColumn ||
        std::any_of(spec.series.begin(), spec.series.end(), [&](const SeriesSpec& s) { return s.x == categoryColumn; });
    if (datedCategories && readsCategoryColumn && spec.kind != ChartKind::candlestick &&
        spec.xAxis.scale == DiduzCharts::AxisScale::linear) {
        // On the date scale a line or an area would leave its category axis for a continuous one, and its
        // stacking with it; it keeps the categories and formats them as dates.
        const bool banded = (spec.kind == ChartKind::line || spec.kind == ChartKind::area) && spec.categories;
        if (!banded) spec.xAxis.scale = DiduzCharts::AxisScale::date;
        else if (spec.xAxis.numberFormat.empty()) spec.xAxis.numberFormat = "yyyy-mm-dd";
    }
    return spec;
}

std::pair<double, double> defaultSize(ChartKind kind) {
    using K = ChartKind;
    switch (kind) {
    case K::heatmap: case K::treemap: case K::surface3D: case K::contour: return {460, 330};
    case K::candlestick: case K::timeSeries: return {560, 310};
    case K::pie: case K::donut: case K::radar: return {400, 300};
    default: return {480, 300};
    }
}

}  // namespace ChartBuilder

}  // namespace FeatureCharts
