// Chart suggestions: an ordered list of chart definitions that fit the shape of a selection's
// data, each referring to the selected cells rather than copying them.

#include <algorithm>
#include <cctype>

#include "DiduzCharts/Suggest/ChartSuggest.hpp"
#include "DiduzCore/Model/Workbook.hpp"

namespace DiduzCharts {

using DiduzCore::RangeRef;
using Type = SelectionAnalysis::ColumnType;

namespace {

// Dated categories read as dates on every kind that shows them, not as their serial numbers: the date
// scale labels them so. A line or an area on that scale leaves its category axis for a continuous one (and
// its stacking with it), so one made from another suggestion keeps the category axis with a date format.
void datedLabels(ChartSpec& c) {
    if (c.kind != ChartKind::line && c.kind != ChartKind::area) {
        c.xAxis.scale = AxisScale::date;
    } else if (c.xAxis.numberFormat.empty()) {
        // Reached only when no number format is set; a line or area that already has one keeps
        // both its format and its scale.
        c.xAxis.scale = AxisScale::linear;
        c.xAxis.numberFormat = "yyyy-mm-dd";
    }
}

// Collects the charts for one analysis, which it holds by reference, so the analysis must outlive
// it. The rows and columns are absolute sheet positions, and first is the first row below any
// header. It is brace-initialised by position in three places, so adding or moving a field means
// changing them all.
struct Suggester {
    const SelectionAnalysis& a;
    std::string sheet;
    std::int64_t r0, c0, r1, c1, first;
    std::vector<std::int64_t> numeric;  // sheet columns of the numeric series
    // Copied into each chart as it is made, so a change here affects only the charts added
    // afterwards.
    std::optional<DataRef> categories;
    std::vector<ChartSpec> out;

    DataRef cells(std::int64_t ra, std::int64_t ca, std::int64_t rb, std::int64_t cb) const {
        return DataRef::range(sheet, RangeRef(ra, ca, rb, cb));
    }
    DataRef column(std::int64_t c) const { return cells(first, c, r1, c); }
    // Takes a sheet column, not an index: for a range starting at column 3, column 5 reads
    // headers[2].
    const std::string& header(std::int64_t c) const { return a.headers[static_cast<std::size_t>(c - c0)]; }

    // The name is stored as text, and with a header row also as a reference to the header cell.
    // Each call draws a new id, so the same column has a different id in each chart built from a
    // separate call.
    SeriesSpec series(std::int64_t c) const {
        SeriesSpec s;
        s.id = Platform::Uuid::random();
        s.name = header(c);
        if (a.hasHeaderRow) s.nameRef = cells(r0, c, r0, c);
        s.values = column(c);
        return s;
    }
    std::vector<SeriesSpec> mainSeries() const {
        std::vector<SeriesSpec> out;
        for (std::int64_t c : numeric) out.push_back(series(c));
        return out;
    }
    // A single series lends its name to the chart title; several series leave the title empty.
    std::string singleName() const { return numeric.size() == 1 ? header(numeric[0]) : std::string(); }

    // The recipe: fresh id, default axes, light theme; category and value titles unless `plain`.
    ChartSpec& chart(ChartKind kind, std::vector<SeriesSpec> s, std::string title, bool plain = false) {
        ChartSpec c;
        c.schema = 1;
        c.id = Platform::Uuid::random();
        c.kind = kind;
        c.title = std::move(title);
        c.series = std::move(s);
        c.categories = categories;
        c.theme = ChartTheme::light();
        // Line and area are passed over because the date scale would take them off the category
        // axis; suggest sets that scale itself on the line chart it offers for dates. Charts
        // without categories, such as the distributions from forKind, skip this too.
        if (a.hasCategoryColumn && a.categoryIsDate && !a.seriesInRows && c.categories && kind != ChartKind::line &&
            kind != ChartKind::area)
            datedLabels(c);
        if (!plain) {
            // A category column is always the first column of the range, so its header is the
            // front one.
            if (a.hasCategoryColumn) c.xAxis.title = a.headers.front();
            if (c.series.size() == 1 && kind != ChartKind::pie && kind != ChartKind::donut && kind != ChartKind::treemap)
                c.yAxis.title = c.series[0].name;
        }
        out.push_back(std::move(c));
        // The reference points into the vector and may dangle once another chart is added, so
        // callers finish their changes before the next call.
        return out.back();
    }
    ChartSpec& standard(ChartKind kind) { return chart(kind, mainSeries(), singleName()); }
    ChartSpec& untitled(ChartKind kind) { return chart(kind, mainSeries(), ""); }
    // The numeric columns are gathered in rising order, so they are contiguous when their span
    // equals their count: 3, 4, 5 span 5 - 3 + 1 = 3 columns, while 3, 4, 6 span 4 and fail.
    bool adjacent() const {
        return !numeric.empty() && static_cast<std::int64_t>(numeric.size()) == numeric.back() - numeric.front() + 1;
    }
    // One series over the whole rectangle from the first to the last numeric column. Callers check
    // adjacent() first: it ensures that there is a column at all and that no text or date column
    // lies inside the rectangle.
    SeriesSpec block() const {
        SeriesSpec s;
        s.id = Platform::Uuid::random();
        s.values = cells(first, numeric.front(), r1, numeric.back());
        return s;
    }
    // Compares the whole header, trimmed and in lower case, so " Open" matches "open" but "Open
    // price" does not. The word must be passed in lower case, and with duplicate headers the
    // leftmost numeric column wins.
    std::optional<std::int64_t> find(std::string_view word) const {
        for (std::int64_t c : numeric) {
            std::string h = header(c);
            const auto b = h.find_first_not_of(" \t"), e = h.find_last_not_of(" \t");
            // A header that is empty or all blanks has no first character, and substr would throw
            // on npos.
            h = b == std::string::npos ? std::string() : h.substr(b, e - b + 1);
            // The unsigned char parameter matters for non-ASCII header bytes, which can be
            // negative as plain char and are then outside what tolower accepts.
            std::transform(h.begin(), h.end(), h.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
            if (h == word) return c;
        }
        return std::nullopt;
    }
    // The first numeric column supplies x and column c supplies y, so callers pass columns from
    // the second onwards.
    SeriesSpec scatterSeries(std::int64_t c) const {
        SeriesSpec s = series(c);
        s.x = column(numeric[0]);
        return s;
    }
};

bool isDistribution(ChartKind kind) {
    return kind == ChartKind::histogram || kind == ChartKind::boxPlot || kind == ChartKind::violin || kind == ChartKind::density;
}

}  // namespace

namespace {

// A scatter or bubble chart made from another kind's suggestion reads its series as coordinates, as the
// window's chart editor shapes them: the category column (or else the first series) gives every
// series its x, and a bubble takes its size from the series after its own. A series in rows, or a
// chart that already has its coordinates, stays as it is.
void asCoordinates(ChartSpec& c) {
    auto& series = c.series;
    // A single series with an x is enough to treat the chart as already shaped.
    const bool hasX = std::any_of(series.begin(), series.end(), [](const SeriesSpec& s) { return s.x.has_value(); });
    if (hasX || series.empty()) return;
    if (c.kind == ChartKind::scatter) {
        if (c.categories) {
            for (auto& s : series) s.x = c.categories;
            // These cells now serve as x values and must not label the points as well.
            c.categories.reset();
        } else if (series.size() >= 2) {
            // Copied rather than referenced, because the erase that follows would invalidate a
            // reference to the front element.
            const SeriesSpec first = series.front();
            series.erase(series.begin());
            for (auto& s : series) s.x = first.values;
            c.xAxis.title = first.name;
        }
        // Two columns without categories end here with one series, the first having become x, so
        // the remaining name titles the value axis.
        if (series.size() == 1) c.yAxis.title = series[0].name;
    } else if (c.kind == ChartKind::bubble) {
        // The first series gives y and the second the size; further series are dropped. With only
        // one series there is nothing to size by, and the chart stays as it is.
        if (c.categories && series.size() >= 2) {
            SeriesSpec b = series[0];
            b.x = c.categories;
            b.size = series[1].values;
            series = {b};
            c.categories.reset();
        } else if (!c.categories && series.size() >= 3) {
            // Without categories the first three series become x, y and size in that order, and
            // any others are dropped.
            SeriesSpec b = series[1];
            b.x = series[0].values;
            b.size = series[2].values;
            c.xAxis.title = series[0].name;
            c.yAxis.title = series[1].name;
            series = {b};
        }
    }
}

}  // namespace

// Tries four sources in turn: a ready suggestion of that kind, a sample per column for
// distributions, the number block for grid kinds, and last the first suggestion with its kind
// replaced. A grid kind whose numeric columns have a gap between them falls through to the last
// one.
std::optional<ChartSpec> ChartSuggest::forKind(ChartKind kind, const DiduzCore::AreaRef& area, const DiduzCore::Workbook& workbook) {
    auto suggestions = suggest(area, workbook);
    // suggest returns charts only when analyze found data, so the code below can dereference its
    // own analysis after this return.
    if (suggestions.empty()) return std::nullopt;
    for (auto& c : suggestions)
        if (c.kind == kind) return std::move(c);
    if (isDistribution(kind)) {
        // A distribution reads every column of numbers as a sample of its own: a numeric first column is a
        // sample too, not the labels of the others.
        const auto analysis = analyze(area, workbook);
        const SelectionAnalysis& a = *analysis;
        // The categories stay unset here, so the recipe attaches no labels and no date scale.
        Suggester s{a, workbook.sheets[static_cast<std::size_t>(area.sheet)]->name(), a.range.r0, a.range.c0, a.range.r1,
                    a.range.c1, a.range.r0 + (a.hasHeaderRow ? 1 : 0), {}, std::nullopt, {}};
        for (std::size_t i = 0; i < a.columnTypes.size(); ++i)
            if (a.columnTypes[i] == Type::numeric) s.numeric.push_back(s.c0 + static_cast<std::int64_t>(i));
        if (s.numeric.empty()) return std::nullopt;
        ChartSpec c = s.chart(kind, s.mainSeries(), s.singleName(), true);
        // The plain recipe sets no axis titles. A histogram or density runs its values along x, so
        // a single column's name belongs there.
        if (c.series.size() == 1 && kind != ChartKind::boxPlot && kind != ChartKind::violin) c.xAxis.title = c.series[0].name;
        return c;
    }
    if (isMatrix(kind)) {
        // A grid chart reads the block of numbers as the sheet shows it, one grid row per sheet row, labelled
        // by the header row and the category column. The first suggestion's column series would instead
        // become the grid's rows and draw the sheet turned on its side.
        const auto analysis = analyze(area, workbook);
        const SelectionAnalysis& a = *analysis;
        Suggester s{a, workbook.sheets[static_cast<std::size_t>(area.sheet)]->name(), a.range.r0, a.range.c0, a.range.r1,
                    a.range.c1, a.range.r0 + (a.hasHeaderRow ? 1 : 0), {}, std::nullopt, {}};
        // A category column is skipped because it becomes the row labels below instead of part of
        // the grid.
        for (std::size_t i = a.hasCategoryColumn ? 1 : 0; i < a.columnTypes.size(); ++i)
            if (a.columnTypes[i] == Type::numeric) s.numeric.push_back(s.c0 + static_cast<std::int64_t>(i));
        if (s.adjacent()) {
            ChartSpec c = s.chart(kind, {s.block()}, "", true);
            if (a.hasHeaderRow) c.categories = s.cells(s.r0, s.numeric.front(), s.r0, s.numeric.back());
            if (a.hasCategoryColumn) c.rowLabels = s.column(s.c0);
            return c;
        }
    }
    ChartSpec c = std::move(suggestions.front());
    // Noted before the kind changes. Dated data starts with a chart on the date scale, and since
    // suggest offers no area for such data, an area request arrives here and gets the category
    // axis with a date format.
    const bool dated = c.xAxis.scale == AxisScale::date && c.categories;
    c.kind = kind;
    if (dated && (kind == ChartKind::line || kind == ChartKind::area)) datedLabels(c);
    // Series that run along rows are left alone, and the chart itself does not record the
    // orientation, so the analysis is asked again.
    if (const auto analysis = analyze(area, workbook); analysis && !analysis->seriesInRows) asCoordinates(c);
    return c;
}

// Charts are added in order of preference, and that order is part of the result: forKind takes the
// first one of a kind. For text categories with several series the unstacked column chart
// therefore has to come before the stacked one.
std::vector<ChartSpec> ChartSuggest::suggest(const DiduzCore::AreaRef& area, const DiduzCore::Workbook& workbook) {
    const auto analysis = analyze(area, workbook);
    if (!analysis || analysis->dataRows < 1) return {};
    const SelectionAnalysis& a = *analysis;
    Suggester s{a, workbook.sheets[static_cast<std::size_t>(area.sheet)]->name(), a.range.r0, a.range.c0, a.range.r1,
                a.range.c1, a.range.r0 + (a.hasHeaderRow ? 1 : 0), {}, std::nullopt, {}};
    // Only numeric columns become series; date, text and empty columns give none. The category
    // column is left out even when it is numeric, so that it is not plotted against itself.
    for (std::size_t i = a.hasCategoryColumn ? 1 : 0; i < a.columnTypes.size(); ++i)
        if (a.columnTypes[i] == Type::numeric) s.numeric.push_back(s.c0 + static_cast<std::int64_t>(i));
    if (s.numeric.empty()) return {};
    if (a.hasCategoryColumn) s.categories = s.column(s.c0);

    // The signs decide which kinds are offered: stacking needs values without negatives, and pie,
    // donut and treemap also need something above zero. At most 2000 rows per column are read, so
    // a negative further down does not count.
    bool noNegatives = true, somePositive = false;
    const auto& sheet = *workbook.sheets[static_cast<std::size_t>(area.sheet)];
    for (std::int64_t c : s.numeric)
        for (std::int64_t r = s.first; r <= std::min(s.first + 1999, s.r1); ++r) {
            const auto v = sheet.value(r, c).scalar();
            if (!v.isNumber()) continue;
            if (v.asNumber() < 0) noNegatives = false;
            if (v.asNumber() > 0) somePositive = true;
        }

    // Each row becomes a series named by its first cell, with the header cells as the shared
    // categories: 3 rows under 12 month headers give 3 series of 12 points.
    if (a.seriesInRows) {
        std::vector<SeriesSpec> rows;
        for (std::int64_t r = s.first; r <= s.r1; ++r) {
            SeriesSpec row;
            row.id = Platform::Uuid::random();
            row.nameRef = s.cells(r, s.c0, r, s.c0);
            row.values = s.cells(r, s.numeric.front(), r, s.numeric.back());
            rows.push_back(std::move(row));
        }
        // Replaces the first column, set above, before the two charts copy it.
        s.categories = s.cells(s.r0, s.numeric.front(), s.r0, s.numeric.back());
        s.chart(ChartKind::line, rows, "", true);
        s.chart(ChartKind::column, rows, "", true);
        return s.out;
    }
    // All four headers are needed for a candlestick. It then comes first, and the usual
    // suggestions still follow it.
    const auto open = s.find("open"), high = s.find("high"), low = s.find("low"), close = s.find("close");
    if (open && high && low && close) {
        SeriesSpec price;
        price.id = Platform::Uuid::random();
        price.name = "Price";
        price.open = s.column(*open);
        price.high = s.column(*high);
        price.low = s.column(*low);
        price.close = s.column(*close);
        ChartSpec& c = s.chart(ChartKind::candlestick, {price}, "", true);
        c.legend.position = LegendPosition::none;
        if (a.categoryIsDate) c.xAxis.scale = AxisScale::date;
    }

    const std::size_t n = s.numeric.size();
    const std::int64_t rows = a.dataRows;
    const bool textCategories = a.hasCategoryColumn && a.columnTypes[0] == Type::text;
    if (a.hasCategoryColumn && a.categoryIsDate) {
        s.standard(ChartKind::timeSeries);
        // The recipe leaves line charts off the date scale, so it is set here.
        s.standard(ChartKind::line).xAxis.scale = AxisScale::date;
        // Up to 40 dates also get a column chart; from 41 on the list ends with the line.
        if (rows > 40) return s.out;
        s.standard(ChartKind::column);
    } else if (a.hasCategoryColumn && a.columnTypes[0] == Type::numeric) {
        s.standard(ChartKind::line);
        s.standard(ChartKind::column);
        // Stacking a single series would show nothing new, and negative values would break the
        // running total.
        if (n >= 2 && noNegatives) s.untitled(ChartKind::area).options.stacking = StackMode::stacked;
    } else if (textCategories && n == 1) {
        // Up to 8 categories put the column chart first and the bar chart second; from 9 on they
        // swap.
        const ChartKind firstKind = rows < 9 ? ChartKind::column : ChartKind::bar;
        s.standard(firstKind);
        s.standard(firstKind == ChartKind::column ? ChartKind::bar : ChartKind::column);
        // Shares of a whole need 2 to 8 parts and a positive total; all zeros would leave nothing
        // to divide.
        if (rows != 1 && rows < 9 && noNegatives && somePositive) {
            s.standard(ChartKind::pie);
            s.standard(ChartKind::donut);
        }
        // Has no upper limit on rows, so 6 to 8 categories get pie, donut and treemap, and 9 or
        // more only the treemap.
        if (rows >= 6 && noNegatives && somePositive) s.standard(ChartKind::treemap);
        s.standard(ChartKind::line);
    } else if (textCategories) {
        s.standard(ChartKind::column);
        if (noNegatives) s.untitled(ChartKind::column).options.stacking = StackMode::stacked;
        s.untitled(ChartKind::line);
        s.untitled(ChartKind::bar);
        if (rows < 3) return s.out;
        // Together with the return above this means 3 to 10 categories, as fewer than three spokes
        // enclose no area.
        if (rows <= 10 && n <= 4) s.untitled(ChartKind::radar);
        if (n >= 3 && s.adjacent()) {
            ChartSpec& h = s.chart(ChartKind::heatmap, {s.block()}, "", true);
            // The recipe has put the category column here, but a grid needs the header cells
            // across and that column as its row labels.
            h.categories = a.hasHeaderRow ? std::optional(s.cells(s.r0, s.numeric.front(), s.r0, s.numeric.back())) : std::nullopt;
            h.rowLabels = s.column(s.c0);
        }
    } else if (n == 1) {
        // From 20 values on, the spread of a lone column is offered ahead of its sequence.
        if (rows >= 20) {
            ChartSpec& h = s.standard(ChartKind::histogram);
            h.xAxis.title = s.header(s.numeric[0]);
            // Overrides the column's name, which the recipe put on the value axis; the values run
            // along x here.
            h.yAxis.title = "Count";
            s.standard(ChartKind::boxPlot);
            ChartSpec& d = s.standard(ChartKind::density);
            d.xAxis.title = s.header(s.numeric[0]);
            d.yAxis.title = "Density";
        }
        s.standard(ChartKind::line);
        if (rows > 40) return s.out;
        s.standard(ChartKind::column);
    } else if (n == 2) {
        ChartSpec& sc = s.chart(ChartKind::scatter, {s.scatterSeries(s.numeric[1])}, "");
        sc.xAxis.title = s.header(s.numeric[0]);
        sc.yAxis.title = s.header(s.numeric[1]);
        s.untitled(ChartKind::line);
    } else if (n == 3) {
        // Three columns are read in two ways: two series over a shared x, then one series whose
        // third column is the bubble size.
        ChartSpec& sc = s.chart(ChartKind::scatter, {s.scatterSeries(s.numeric[1]), s.scatterSeries(s.numeric[2])}, "");
        sc.xAxis.title = s.header(s.numeric[0]);
        sc.yAxis.title.clear();
        SeriesSpec bubble = s.scatterSeries(s.numeric[1]);
        bubble.size = s.column(s.numeric[2]);
        ChartSpec& b = s.chart(ChartKind::bubble, {bubble}, "");
        b.xAxis.title = s.header(s.numeric[0]);
        b.yAxis.title = s.header(s.numeric[1]);
        s.untitled(ChartKind::line);
    } else {
        // Four or more unbroken columns of bare numbers may be a grid, so the grid kinds go ahead
        // of the rest; a header row suggests separate series instead.
        if (rows >= 3 && !a.hasHeaderRow && s.adjacent())
            for (ChartKind k : {ChartKind::heatmap, ChartKind::contour, ChartKind::surface3D}) s.chart(k, {s.block()}, "", true).categories.reset();
        if (rows >= 8) s.untitled(ChartKind::boxPlot);
        s.untitled(ChartKind::line);
        std::vector<SeriesSpec> many;
        // Starts at 1 because the first numeric column is the x of every series.
        for (std::size_t i = 1; i < n; ++i) many.push_back(s.scatterSeries(s.numeric[i]));
        ChartSpec& sc = s.chart(ChartKind::scatter, std::move(many), "");
        sc.xAxis.title = s.header(s.numeric[0]);
        sc.yAxis.title.clear();
    }
    return s.out;
}

}  // namespace DiduzCharts
