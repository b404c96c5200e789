/*
 * Builds repeatable demonstration charts from written-out tables and seeded pseudo-random numbers.
 * sample() prepares a bare spec and a generator seeded by the chart kind, then fixedTables fills
 * in the data itself, calls a helper, or passes the kind on to generated(). One generator travels
 * by reference along that path, so the order of draws decides the numbers: adding, removing or
 * moving a draw changes the later random values of that chart, but not those of other kinds. Ids
 * are random, so only the contents repeat between runs.
 */
#include "DiduzCharts/Samples/ChartSamples.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "DiduzCharts/Detail/SampleSeries.hpp"
#include "DiduzCharts/Stats/TrendFit.hpp"
#include "DiduzCore/Model/DateSerial.hpp"

namespace DiduzCharts {

// The state is a plain counter that grows by a fixed odd step, so it visits all 2^64 values before
// repeating. Unsigned overflow wraps by definition and is part of the method. The mixing below
// works on a copy and doesn't feed back into the state.
std::uint64_t SampleRandom::nextUInt64() {
    state += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state;
    // A xor with a right shift and a multiplication by an odd constant can both be undone, so
    // different states give different outputs.
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Keeps the top 53 bits, as many as a double holds exactly, and scales them by 2^-53. The result
// is at least 0 and strictly below 1.
double SampleRandom::uniform() { return static_cast<double>(nextUInt64() >> 11) * 1.1102230246251565e-16; }

// Box-Muller transform: two uniform draws become one value with mean 0 and variance 1. The sine
// partner is thrown away, so each call uses exactly two draws and keeps nothing for the next.
double SampleRandom::normal() {
    const double u1 = uniform();
    const double u2 = uniform();
    // uniform() can return 0, whose logarithm is minus infinity. The floor of 1e-300 limits the
    // result to about 37 and touches no other draw, because the smallest non-zero one is 2^-53.
    return std::sqrt(-2 * std::log(std::max(u1, 1e-300))) * std::cos(6.283185307179586 * u2);
}

namespace ChartSamples {

namespace {

// sample() adds the numeric value of the kind to this base, which gives each kind its own
// sequence.
constexpr std::uint64_t baseSeed = 0xC1A55ED;
using Numbers = std::vector<double>;
using Detail::labelledTrendline;
using Detail::literalSeries;
using Detail::roundTo;

// Built on the first call and shared afterwards, so callers get a reference to the same list.
const std::vector<std::string>& months() {
    static const std::vector<std::string> m{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return m;
}

AxisSpec axis(std::string title, std::string unit = {}) {
    AxisSpec a;
    a.title = std::move(title);
    a.unit = std::move(unit);
    return a;
}

double serial(int y, int m, int d) { return DiduzCore::DateSerial::serial(y, m, d, false); }

// Simulates 60 trading days of open, high, low and close prices, each day opening near the
// previous close, and adds a ten-day average as a second series. The price series is filled field
// by field, since it has four value columns instead of one.
void candlesticks(ChartSpec& c, SampleRandom& rng, const ChartTheme& theme) {
    Numbers open, high, low, close, days;
    double previous = 100;
    std::vector<std::optional<double>> closes;
    // Ends on the number of days collected, not on a date, because the skipped days don't count.
    for (double day = serial(2031, 3, 3); days.size() < 60; day += 1) {
        const int wd = DiduzCore::DateSerial::weekday(day, false);
        // Skipped before any draw, so these days use up no random numbers and the price carries
        // straight over them.
        if (wd == 1 || wd == 7) continue;
        const double o = previous + 0.4 * rng.normal();
        const double cl = o + 1.5 * rng.normal() + 0.08;
        // The absolute values keep the high at or above both open and close, and the low at or
        // below both. Rounding preserves that order.
        const double h = std::max(o, cl) + std::fabs(0.9 * rng.normal());
        const double l = std::min(o, cl) - std::fabs(0.9 * rng.normal());
        open.push_back(roundTo(o, 2));
        close.push_back(roundTo(cl, 2));
        high.push_back(roundTo(h, 2));
        low.push_back(roundTo(l, 2));
        // A second copy of the closes as optionals, the element type handed to movingAverage.
        closes.emplace_back(roundTo(cl, 2));
        // Carries the unrounded close, so rounding errors don't build up over the days.
        previous = cl;
        days.push_back(day);
    }
    c.categories = DataRef::literal(days);
    SeriesSpec price;
    price.id = Platform::Uuid::random();
    price.name = "Price";
    price.open = DataRef::literal(open);
    price.high = DataRef::literal(high);
    price.low = DataRef::literal(low);
    price.close = DataRef::literal(close);
    Numbers average;
    // Positions without an average become NaN instead of being left out. The average must keep one
    // value per day to stay aligned with the price series.
    for (const auto& v : Regression::movingAverage(closes, 10)) average.push_back(v.value_or(NAN));
    SeriesSpec avg = literalSeries("10-day average", average);
    avg.style.color = theme.neutralColor;
    avg.style.lineWidth = 1.4;
    avg.style.marker = MarkerShape::none;
    c.series = {price, avg};
    c.xAxis.numberFormat = "d mmm";
    c.yAxis = axis("Price");
    c.legend.position = LegendPosition::none;
}

// Samples a smooth function of x and y on an n x n grid over -3 to 3, with one series per y and
// its values running along x. n must be at least 2, since n = 1 would divide 0 by 0; the callers
// use 34 and 60.
void grid(ChartSpec& c, std::size_t n) {
    Numbers g(n), labels(n);
    for (std::size_t i = 0; i < n; ++i) {
        // With n = 34 the step is 6 / 33, so the second value is -2.8182. Only the labels are
        // rounded, and the function is evaluated at the exact positions.
        g[i] = static_cast<double>(i) * 6 / static_cast<double>(n - 1) - 3;
        labels[i] = roundTo(g[i], 4);
    }
    c.categories = DataRef::literal(labels);
    c.rowLabels = DataRef::literal(labels);
    for (std::size_t j = 0; j < n; ++j) {
        Numbers row(n);
        const double y = g[j];
        for (std::size_t i = 0; i < n; ++i) {
            const double x = g[i];
            // Three Gaussian bumps with polynomial factors, giving several hills and hollows. At x
            // = y = 0 the middle term vanishes and the rest is (3 - 1/3) / e, about 0.98.
            row[i] = 3 * (1 - x) * (1 - x) * std::exp(-x * x - (y + 1) * (y + 1)) -
                     10 * (x / 5 - x * x * x - std::pow(y, 5)) * std::exp(-x * x - y * y) -
                     (1.0 / 3) * std::exp(-(x + 1) * (x + 1) - y * y);
        }
        c.series.push_back(literalSeries("", row));
    }
    c.xAxis = axis("x");
    c.yAxis = axis("y");
}

// Generates 540 consecutive days of demand with an interval around it, a gap in the data, a
// highlighted season and a capacity line.
void timeSeries(ChartSpec& c, SampleRandom& rng) {
    Numbers values, x, lower, upper;
    double level = 220;
    const double start = serial(2030, 1, 1);
    for (int i = 0; i < 540; ++i) {
        // Only the random walk and its small upward drift accumulate in level. The weekly and
        // yearly waves are added to the day's value alone.
        level += 2.2 * rng.normal() + 0.12;
        const double v = level + 5 * std::sin(2 * std::numbers::pi * i / 7) +
                         24 * std::sin(2 * std::numbers::pi * i / 365.25 - 1.2);
        // Days 250 to 257 are NaN to give the series a gap of eight days. The walk and the
        // interval go on through it, so all four arrays keep the same length.
        values.push_back(i >= 250 && i <= 257 ? NAN : roundTo(v, 1));
        // The half-width grows from 10 on the first day to about 28.9 on the last, so the interval
        // widens with time.
        const double half = 10 + 0.035 * i;
        lower.push_back(roundTo(v - half, 1));
        upper.push_back(roundTo(v + half, 1));
        x.push_back(start + i);
    }
    SeriesSpec s = literalSeries("Demand", values);
    s.x = DataRef::literal(x);
    s.lower = DataRef::literal(lower);
    s.upper = DataRef::literal(upper);
    c.series = {s};
    c.yAxis = axis("Units");
    Annotation band;
    band.id = Platform::Uuid::random();
    band.kind = AnnotationKind::band;
    band.orientation = AnnotationOrientation::vertical;
    band.text = "Peak season";
    // The band's limits are date serials on the x axis and fall on days 323 and 369 of the series.
    // The capacity value below is on the y axis instead.
    band.value = serial(2030, 11, 20);
    band.value2 = serial(2031, 1, 5);
    Annotation capacity;
    capacity.id = Platform::Uuid::random();
    capacity.kind = AnnotationKind::referenceLine;
    capacity.text = "Capacity 270";
    capacity.value = 270;
    c.annotations = {band, capacity};
}

// Fills the kinds whose data comes from the generator. A kind without a case keeps its empty title
// and no series.
void generated(ChartSpec& c, SampleRandom& rng) {
    switch (c.kind) {
        case ChartKind::line: {
            c.title = "Monthly active users";
            c.categories = DataRef::labels(months());
            for (auto [name, base, slope] : {std::tuple{"North", 42.0, 3.1}, {"Central", 35.0, 1.9}, {"South", 24.0, 2.6}}) {
                Numbers v;
                // Linear growth plus noise: North would reach 42 + 3.1 * 11 = 76.1 in December
                // without the noise.
                for (int j = 0; j < 12; ++j) v.push_back(roundTo(base + slope * j + 2.5 * rng.normal(), 1));
                c.series.push_back(literalSeries(name, v));
            }
            c.yAxis = axis("Users", "thousands");
            break;
        }
        case ChartKind::area: {
            c.title = "Energy mix";
            Numbers years;
            // Gives 24 years, which must match the 24 values drawn per series below.
            for (int y = 2002; y <= 2025; ++y) years.push_back(y);
            c.categories = DataRef::literal(years);
            for (auto [name, base, slope] :
                 {std::tuple{"Hydro", 60.0, 0.2}, {"Wind", 4.0, 2.3}, {"Solar", 1.0, 1.6}, {"Gas", 38.0, -0.6}}) {
                Numbers v;
                // The floor of 0.5 keeps stacked layers positive. Solar needs it, as it starts at
                // 1.0 with noise of a similar size. The draw happens whether or not the floor
                // applies.
                for (int j = 0; j < 24; ++j) v.push_back(roundTo(std::max(base + slope * j + 1.2 * rng.normal(), 0.5), 1));
                c.series.push_back(literalSeries(name, v));
            }
            c.options.stacking = StackMode::stacked;
            c.yAxis = axis("Generation", "TWh");
            break;
        }
        case ChartKind::scatter: {
            c.title = "Dose and response";
            for (auto [name, slope, intercept] : {std::tuple{"Cohort A", 0.82, 4.0}, {"Cohort B", 0.47, 11.0}}) {
                Numbers x, y;
                // All x values of a cohort are drawn before its first y, and y is computed from
                // the rounded x, so the plotted pairs match the formula up to the noise. In Cohort
                // A a dose of 50 gives 45.
                for (int i = 0; i < 70; ++i) x.push_back(roundTo(5 + 45 * rng.uniform(), 2));
                for (double xi : x) y.push_back(roundTo(xi * slope + intercept + 3.2 * rng.normal(), 2));
                SeriesSpec s = literalSeries(name, y);
                s.x = DataRef::literal(x);
                s.trendline = labelledTrendline(TrendlineKind::linear);
                c.series.push_back(s);
            }
            c.xAxis = axis("Dose", "mg");
            c.yAxis = axis("Response");
            break;
        }
        case ChartKind::bubble: {
            c.title = "Market size, growth and share";
            for (const char* name : {"Consumer", "Enterprise"}) {
                Numbers x, y, size;
                // Each column has its own loop, so the draws run x first, then y, then size.
                // Joining the loops would give different bubbles.
                for (int i = 0; i < 9; ++i) x.push_back(roundTo(2 + 22 * rng.uniform(), 1));
                for (int i = 0; i < 9; ++i) y.push_back(roundTo(8 + 30 * rng.uniform(), 1));
                for (int i = 0; i < 9; ++i) {
                    // The product of two uniform draws favours small values, giving many small
                    // bubbles and few large ones. Sizes lie between 5 and 100 and average about
                    // 29.
                    const double u1 = rng.uniform(), u2 = rng.uniform();
                    size.push_back(roundTo(5 + 95 * u1 * u2, 1));
                }
                SeriesSpec s = literalSeries(name, y);
                s.x = DataRef::literal(x);
                s.size = DataRef::literal(size);
                c.series.push_back(s);
            }
            c.xAxis = axis("Growth", "%");
            c.yAxis = axis("Margin", "%");
            break;
        }
        case ChartKind::histogram: {
            c.title = "Response time distribution";
            Numbers v;
            for (int i = 0; i < 600; ++i) {
                const double n = rng.normal();
                // About 12 % of the requests are shifted by 70, which adds a smaller second hump
                // around 190 beside the main one at 120.
                const double t = rng.uniform() < 0.12 ? 70 : 0;
                v.push_back(roundTo(120 + 28 * n + t, 2));
            }
            c.series = {literalSeries("Requests", v)};
            c.xAxis = axis("Response time", "ms");
            c.yAxis = axis("Requests");
            c.options.binRule = BinRule::freedmanDiaconis;
            break;
        }
        case ChartKind::boxPlot: {
            c.title = "Yield by variety";
            for (auto [name, mean, sd] : {std::tuple{"Aurora", 6.2, 0.7}, {"Borealis", 7.1, 1.1}, {"Cascade", 5.4, 0.5},
                                          {"Dune", 6.8, 0.9}, {"Ember", 7.6, 0.6}}) {
                Numbers v;
                for (int i = 0; i < 48; ++i) v.push_back(roundTo(mean + sd * rng.normal(), 2));
                // Two fixed extremes follow the 48 random values, so each variety has outliers
                // whatever was drawn. For Aurora they are 8.72 and 3.89.
                v.push_back(roundTo(mean + 3.6 * sd, 2));
                v.push_back(roundTo(mean - 3.3 * sd, 2));
                c.series.push_back(literalSeries(name, v));
            }
            c.yAxis = axis("Yield", "t/ha");
            c.options.showMean = true;
            break;
        }
        case ChartKind::violin: {
            c.title = "Session length by platform";
            for (auto [name, mean, sd, p] : {std::tuple{"Web", 14.0, 4.0, 0.0}, {"iOS", 22.0, 5.0, 0.35},
                                             {"Android", 19.0, 6.0, 0.2}, {"Desktop", 31.0, 7.0, 0.0}}) {
                Numbers v;
                for (int i = 0; i < 220; ++i) {
                    // p is the share of sessions shifted by 16, which gives iOS and Android a
                    // second bulge. With p = 0 the test can't succeed, as uniform() is never
                    // negative, but the draw is still made.
                    const double s = rng.uniform() < p ? 16 : 0;
                    v.push_back(roundTo(std::max(mean + s + sd * rng.normal(), 0.5), 2));
                }
                c.series.push_back(literalSeries(name, v));
            }
            c.yAxis = axis("Session", "min");
            break;
        }
        case ChartKind::heatmap: {
            c.title = "Average load by weekday and hour";
            std::vector<std::string> hours;
            // Twelve columns, every second hour. The value loop further down must step through the
            // same hours, or cells and labels drift apart.
            for (int h = 0; h <= 22; h += 2) {
                char buf[16];
                std::snprintf(buf, sizeof buf, "%02d h", h);
                hours.emplace_back(buf);
            }
            const std::vector<std::string> days{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
            c.categories = DataRef::labels(hours);
            c.rowLabels = DataRef::labels(days);
            for (int d = 0; d < 7; ++d) {
                // The first five days, Mon to Fri, have a strong midday peak and a weak evening
                // one. On Sat and Sun the evening peak is the larger.
                const double A = d < 5 ? 78 : 34, B = d < 5 ? 22 : 46;
                Numbers v;
                for (int h = 0; h <= 22; h += 2) {
                    // The bumps are centred on 13 h and 20 h. On a Monday at 12 h the first gives
                    // about 74 and the second almost nothing, so the load is near 82 before noise.
                    // Rounding to whole numbers keeps the cell labels short.
                    const double a = (h - 13) / 4.5, b = (h - 20) / 2.5;
                    v.push_back(roundTo(8 + A * std::exp(-a * a) + B * std::exp(-b * b) + 3 * rng.normal(), 0));
                }
                c.series.push_back(literalSeries(days[static_cast<std::size_t>(d)], v));
            }
            c.options.heatmapCellLabels = true;
            c.options.colorMap = ColorMapName::viridis;
            break;
        }
        case ChartKind::density: {
            c.title = "Test score density";
            for (auto [name, mean, sd] : {std::tuple{"Group 1", 62.0, 9.0}, {"Group 2", 71.0, 7.0}, {"Group 3", 78.0, 11.0}}) {
                Numbers v;
                // The groups have means of 62, 71 and 78 and spreads of 7 to 11, so their curves
                // overlap.
                for (int i = 0; i < 260; ++i) v.push_back(roundTo(mean + sd * rng.normal(), 2));
                c.series.push_back(literalSeries(name, v));
            }
            c.xAxis = axis("Score");
            c.yAxis = axis("Density");
            break;
        }
        default:
            break;
    }
}

// Fills in the title, data and options for the kind. Tables written out here draw no random
// numbers; rng is only passed on to candlesticks, timeSeries and generated.
void fixedTables(ChartSpec& c, const ChartTheme& theme, SampleRandom& rng) {
    switch (c.kind) {
        case ChartKind::bar:
            c.title = "Support tickets by product";
            c.categories = DataRef::labels({"Atlas", "Meridian", "Compass", "Beacon", "Harbor", "Summit", "Lantern", "Quill"});
            c.series = {literalSeries("Tickets", {482, 431, 356, 298, 244, 187, 121, 76})};
            c.yAxis = axis("Tickets");
            c.options.dataLabels.show = true;
            break;
        case ChartKind::column:
            c.title = "Net cash flow by quarter";
            // Q1 and Q2 appear twice because the table runs into a second year. Categories
            // therefore go by position and can't serve as unique keys.
            c.categories = DataRef::labels({"Q1", "Q2", "Q3", "Q4", "Q1", "Q2"});
            c.series = {literalSeries("Operations", {12.4, 15.1, 9.8, 17.6, 14.2, 18.9}),
                        literalSeries("Investing", {-6.2, -9.5, -4.1, -11.8, -7.4, -5.6}),
                        literalSeries("Financing", {2.1, -3.4, 5.6, -1.2, -4.8, 1.5})};
            c.yAxis = axis("Cash flow", "M$");
            break;
        case ChartKind::waterfall:
            c.title = "From revenue to net income";
            c.categories = DataRef::labels({"Revenue", "COGS", "Gross profit", "R&D", "Sales", "G&A", "Other", "Net income"});
            c.series = {literalSeries("Amount", {184, -71, 0, -34, -29, -18, 6, 0})};
            // Positions of the total bars: Revenue, Gross profit and Net income. The last two hold
            // 0 in the data, and the running sum there is 184 - 71 = 113 and then 113 - 34 - 29 -
            // 18 + 6 = 38. Inserting a step means shifting these indices.
            c.options.waterfallTotals = {0, 2, 7};
            c.options.dataLabels.show = true;
            c.yAxis = axis("Amount", "M$");
            break;
        case ChartKind::candlestick:
            c.title = "Daily price";
            candlesticks(c, rng, theme);
            break;
        case ChartKind::pie:
            c.title = "Budget allocation";
            c.categories = DataRef::labels({"Engineering", "Sales", "Marketing", "Operations", "Support", "Research"});
            // The shares add up to 100, unlike the donut's values, which are plain counts.
            c.series = {literalSeries("Budget", {38, 22, 14, 11, 8, 7})};
            break;
        case ChartKind::donut:
            c.title = "Traffic sources";
            c.categories = DataRef::labels({"Organic search", "Direct", "Referral", "Social", "Email"});
            c.series = {literalSeries("Visits", {4310, 2650, 1480, 1120, 640})};
            break;
        case ChartKind::radar:
            c.title = "Product comparison";
            c.categories = DataRef::labels({"Speed", "Reliability", "Usability", "Features", "Support", "Value"});
            c.series = {literalSeries("Model A", {8.2, 6.9, 7.8, 9.1, 6.4, 5.8}), literalSeries("Model B", {6.1, 8.8, 8.4, 6.7, 8.2, 7.9})};
            // A fixed scale from 0 to 10 for the scores, independent of the values, which lie
            // between 5.8 and 9.1.
            c.yAxis.min = 0;
            c.yAxis.max = 10;
            break;
        case ChartKind::treemap:
            c.title = "Storage by folder";
            c.categories = DataRef::labels({"Media", "Projects", "Archives", "Datasets", "Backups", "Documents", "Builds",
                                            "Caches", "Mail", "Fonts", "Logs", "Misc"});
            c.series = {literalSeries("Size (GB)", {412, 286, 198, 164, 131, 96, 74, 58, 41, 27, 19, 12})};
            break;
        case ChartKind::surface3D: {
            c.title = "Response surface";
            // 34 points a side make 1156 values; the contour below uses 60 a side, so 3600.
            grid(c, 34);
            AxisSpec z;
            z.title = "z";
            // The secondary axis carries the title of the vertical direction here.
            c.y2Axis = z;
            c.options.colorMap = ColorMapName::viridis;
            break;
        }
        case ChartKind::contour:
            c.title = "Elevation contours";
            grid(c, 60);
            c.options.contourLevelCount = 12;
            c.options.colorMap = ColorMapName::rdBu;
            break;
        case ChartKind::timeSeries:
            c.title = "Daily demand with forecast interval";
            timeSeries(c, rng);
            break;
        case ChartKind::combo: {
            c.title = "Revenue and operating margin";
            c.categories = DataRef::labels({"2026", "2027", "2028", "2029", "2030", "2031", "2032"});
            SeriesSpec margin = literalSeries("Operating margin", {11.2, 12.8, 12.1, 14.6, 16.3, 15.9, 18.4});
            // Margins of 11 to 18 percent would be flattened beside revenues of up to 243, so this
            // series gets its own axis and is drawn as a line over the columns.
            margin.axis = SeriesAxis::secondary;
            margin.kind = SeriesKind::line;
            margin.style.marker = MarkerShape::circle;
            c.series = {literalSeries("Product revenue", {118, 134, 149, 171, 196, 214, 243}),
                        literalSeries("Services revenue", {42, 51, 63, 70, 84, 99, 117}), margin};
            c.yAxis = axis("Revenue", "M$");
            AxisSpec y2 = axis("Margin", "%");
            // Leaves one set of grid lines, that of the primary axis.
            y2.gridlines = false;
            y2.includeZero = true;
            c.y2Axis = y2;
            break;
        }
        default:
            generated(c, rng);
            break;
    }
}

}  // namespace

// The data depends on the kind alone. The theme is copied into the spec and colours the
// candlestick average, but it changes no numbers.
ChartSpec sample(ChartKind kind, const ChartTheme& theme) {
    ChartSpec c;
    c.schema = 1;
    c.id = Platform::Uuid::random();
    c.kind = kind;
    c.subtitle = std::string(caption);
    c.theme = theme;
    // A new generator per call, so a sample doesn't depend on which others were built before it.
    // Renumbering the kinds would change the random data.
    SampleRandom rng(baseSeed + static_cast<std::uint64_t>(kind));
    fixedTables(c, theme, rng);
    return c;
}

std::vector<ChartSpec> all(const ChartTheme& theme) {
    std::vector<ChartSpec> out;
    // Relies on the kinds being numbered without gaps from 0 and on combo being the last. A kind
    // added after combo would be left out until this bound is moved.
    for (int k = 0; k <= static_cast<int>(ChartKind::combo); ++k) out.push_back(sample(static_cast<ChartKind>(k), theme));
    return out;
}

}  // namespace ChartSamples

}  // namespace DiduzCharts
