/*
 * Divides one numeric column into equal-width bins and reports key figures, a histogram and a
 * frequency table. run() first asks binCount() how many bins to use, passing it the values brought
 * near 1 where they can be rescaled, and then bins the original values with that number. The Scott
 * and Freedman–Diaconis rules turn the spread of the data into a bin width and fromWidth() turns
 * the width into a count; Sturges needs just the number of values. The edges and counts that come
 * back feed the table, the labels and the chart's description alike.
 */
#include <algorithm>
#include <cmath>

#include "AnalysisKit/Model/ChartKit.hpp"
#include "Statistics/Core/Scaling.hpp"
#include "Statistics/Descriptive/Basic.hpp"
#include "Statistics/Descriptive/Moments.hpp"
#include "Statistics/Descriptive/Summary.hpp"
#include "StatsBasic/StatsBasicTools.hpp"
#include "StatsBasic/Support.hpp"

namespace StatsBasic::HistogramTool {

using namespace AnalysisKit;

namespace {

// Upper limit for the form field, a fixed count and counts derived from a width. Sturges isn't
// clamped, but it grows with log₂ n and stays far below this.
constexpr std::int64_t maxBins = 500;

ToolDescriptor make() {
    ToolDescriptor d;
    d.id = "describe.histogram";
    d.title = T("Frequency Histogram");
    d.group = T("Describe");
    d.systemImage = "chart.bar";
    d.summary = T("Frequency table and histogram of one numeric column over equal-width bins.");
    d.fields = {FormField::range("data", T("Data range")), FormField::column("x", T("Variable"), "data", true),
                FormField::choice("rule", T("Bin rule"),
                                  {{"auto", T("Automatic (larger of Sturges and Freedman–Diaconis)")},
                                   {"sturges", T("Sturges")},
                                   {"scott", T("Scott")},
                                   {"fd", T("Freedman–Diaconis")},
                                   {"fixed", T("Fixed number of bins")}}),
                FormField::integer("bins", T("Number of bins"), 10, 1, maxBins, std::nullopt,
                                   [](const FormValues& v) { return v.choice("rule") == "fixed"; })};
    d.info = {T("Bins have equal width and span the minimum to the maximum; every bin is closed on the left and the "
                "last bin is also closed on the right (NumPy convention)."),
              T("Sturges: ⌈log₂ n⌉ + 1 bins. Scott: width 3.49·s·n^(−1/3). Freedman–Diaconis: width 2·IQR·n^(−1/3)."),
              T("Blank cells, text and error values are treated as missing.")};
    d.run = run;
    d.demo = [](DiduzUI::WorkbookSession&, FormValues& v) {
        v.setRange("data", "Regression!A1:G121", true);
        v.setColumn("x", 0);
    };
    return d;
}

// A bin count from a width, clamped in double before it becomes an integer.
std::int64_t fromWidth(double w, double span, std::int64_t sturges) {
    // A width of zero is ordinary: when more than half of the values are equal, the interquartile
    // range can be 0. Sturges' count then steps in and avoids a division by zero.
    if (!(std::isfinite(w) && w > 0)) return sturges;
    // A span of 10 with width 3 gives ⌈3.33⌉ = 4 bins; with width 0.001 it gives 10,000, which is
    // cut to 500.
    const double k = std::ceil(span / w);
    return static_cast<std::int64_t>(std::clamp(std::isfinite(k) ? k : double(maxBins), 1.0, double(maxBins)));
}

}  // namespace

const ToolDescriptor& descriptor() {
    static const ToolDescriptor d = make();
    return d;
}

// Returns at least 1 whatever the input, which run() relies on when it reads the first two edges.
std::int64_t binCount(const std::vector<double>& values, std::string_view rule, std::int64_t fixed) {
    const auto n = static_cast<double>(values.size());
    // A count the user fixed holds even without spread: the bins then share a span of 1 around the value.
    const bool chosen = rule != "sturges" && rule != "scott" && rule != "fd" && rule != "auto";
    if (chosen) return std::clamp<std::int64_t>(fixed, 1, maxBins);
    if (values.size() < 2) return 1;
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    if (!(*hi > *lo)) return 1;
    const double span = *hi - *lo;
    // For 100 values: log₂ 100 ≈ 6.64, rounded up to 7, plus 1 makes 8 bins.
    const auto sturges = static_cast<std::int64_t>(std::ceil(std::log2(n))) + 1;
    // A lambda, so the quartiles are computed just for the two rules that need them. With n =
    // 1,000, n^(−1/3) is 0.1; an interquartile range of 5 gives width 1, and a span of 19.5 gives
    // 20 bins. Sturges gives 11 there, so the automatic rule picks 20.
    auto fd = [&] {
        const double iqr = Statistics::Descriptive::interquartileRange(values, Statistics::QuantileMethod::linear);
        return fromWidth(2 * iqr * std::pow(n, -1.0 / 3), span, sturges);
    };
    if (rule == "sturges") return sturges;
    if (rule == "scott")
        return fromWidth(3.49 * Statistics::Descriptive::standardDeviation(values, true) * std::pow(n, -1.0 / 3), span, sturges);
    if (rule == "fd") return fd();
    if (rule == "auto") return std::max(sturges, fd());
    return std::clamp<std::int64_t>(fixed, 1, maxBins);
}

ToolResult run(const ToolInput& input) {
    const auto& frame = input.frame("data");
    const auto& column = input.column("x", "data");
    const auto values = column.present();
    // Stops an empty column before the division by n and the dereferenced minimum and maximum
    // below.
    if (values.empty()) throw ToolError(T("The column “%@” contains no numbers.", {column.name}));
    // The number of bins is the one of the data brought near 1: spans, spreads and quartiles of values near
    // the largest or the smallest double lose nothing there.
    const std::int64_t count = binCount(Statistics::Scaling::rescaled(values).value_or(values),
                                        input.values.choice("rule"), input.values.int64("bins"));
    // Scaling changes span and bin width by the same factor, so the count fits the original values
    // too, and the edges come out in the data's own units.
    const auto hist = Statistics::Descriptive::histogram(values, count);
    const auto n = static_cast<double>(values.size());
    const double width = hist.edges[1] - hist.edges[0];

    std::vector<std::vector<Value>> rows;
    rows.push_back({Value::text(T("Bin")), Value::text(T("From")), Value::text(T("To")), Value::text(T("Frequency")),
                    Value::text(T("Relative frequency")), Value::text(T("Cumulative frequency")),
                    Value::text(T("Cumulative relative frequency"))});
    std::int64_t running = 0, fullest = 0;
    for (std::size_t i = 0; i < hist.counts.size(); ++i) {
        running += hist.counts[i];
        // Strictly greater, so the first of several equally full bins wins: counts 3, 7, 7 give
        // index 1.
        if (hist.counts[i] > hist.counts[static_cast<std::size_t>(fullest)]) fullest = static_cast<std::int64_t>(i);
        rows.push_back({Value::num(double(i + 1)), Value::num(hist.edges[i]), Value::num(hist.edges[i + 1]),
                        Value::num(double(hist.counts[i])), Value::num(double(hist.counts[i]) / n),
                        Value::num(double(running)), Value::num(double(running) / n)});
    }
    ReportTable table(T("Frequency table"), std::move(rows), 1, false,
                      {{0, CellFormat::integerFormat()},
                       {3, CellFormat::integerFormat()},
                       {4, CellFormat::percent(1)},
                       {5, CellFormat::integerFormat()},
                       {6, CellFormat::percent(1)}});

    // Finer bins need more decimals to keep neighbouring labels apart: width 12 gives none, 2.5
    // one, 0.25 two and 0.05 four.
    const int decimals = width >= 10 ? 0 : width >= 1 ? 1 : width >= 0.1 ? 2 : 4;
    // Bins narrower than the four decimals or wider than the digits a fixed figure shows are labelled by
    // their middles as figures of their own magnitude.
    const bool ownMagnitude = !(width >= 1e-4 && width < 1e15);
    auto spec = ChartKit::binned(hist.edges, hist.counts, column.name, T("Frequency"), input.locale);
    std::vector<std::string> labels;
    for (std::size_t i = 0; i + 1 < hist.edges.size(); ++i) {
        // Halved before adding, because the sum of two edges near the largest double would
        // overflow: 1.2e308 and 1.6e308 give 1.4e308 this way.
        const double middle = hist.edges[i] / 2 + hist.edges[i + 1] / 2;
        labels.push_back(
            ownMagnitude ? Fmt::number(middle, input.locale)
                         : Fmt::fixed((hist.edges[i] + hist.edges[i + 1]) / 2, decimals, true, input.locale));
    }
    spec.categories = DiduzCharts::DataRef::labels(std::move(labels));
    const auto f = static_cast<std::size_t>(fullest);
    ChartBlock chart{T("Histogram of %@", {column.name}), std::move(spec),
                     T("Histogram of %@ with %d bins of width %@; the fullest bin runs from %@ to %@ and holds %d of %d values.",
                       {column.name, Fmt::number(width, input.locale), Fmt::number(hist.edges[f], input.locale),
                        Fmt::number(hist.edges[f + 1], input.locale)},
                       {count, hist.counts[f], static_cast<std::int64_t>(values.size())}),
                     250};
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    std::vector<Metric> metrics{Metric::number(T("Observations"), n, CellFormat::integerFormat()),
                                Metric::number(T("Bins"), double(count), CellFormat::integerFormat()),
                                Metric::number(T("Bin width"), width), Metric::number(T("Minimum"), *lo),
                                Metric::number(T("Maximum"), *hi)};
    std::vector<ResultBlock> blocks{{std::move(metrics)}, {std::move(chart)}, {std::move(table)}};
    if (auto note = Common::missingNote({&column})) blocks.push_back(ResultBlock::note({*note}));
    return ToolResult(T("Frequency Histogram"), Common::source(frame) + " — " + column.name, std::move(blocks), {},
                      std::string("Histogram"));
}

}  // namespace StatsBasic::HistogramTool
