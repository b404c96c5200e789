/*
 * Differences a series at a chosen lag and order and reports the result beside the original. The
 * differences are computed twice: once in the unit of the data, for the chart and the column
 * written back, and once on the series brought near 1, for the statistics. Both summaries share
 * one converter that records figures lost on the way back, so the notes about blank cells can be
 * put together after both have run. The lost leading observations shift the rows and the chart
 * positions of the differenced series by the same amount.
 */
#include <algorithm>
#include <cmath>

#include "AnalysisKit/Model/ChartKit.hpp"
#include "Statistics/Core/Scaling.hpp"
#include "Statistics/Descriptive/Basic.hpp"
#include "Statistics/TimeSeries/Autocorrelation.hpp"
#include "StatsModels/StatsModelTools.hpp"
#include "StatsModels/Support.hpp"

namespace StatsModels::DifferencingTool {

using namespace AnalysisKit;

namespace {

ToolDescriptor make() {
    ToolDescriptor d;
    d.id = "timeseries.difference";
    d.title = T("Differencing");
    d.group = T("Time series");
    d.systemImage = "minus.forwardslash.plus";
    d.summary = T("Applies (1 − B^lag)^order to a series: lag 1 removes a trend, the season length removes a seasonal pattern.");
    d.fields = {FormField::range("data", T("Data range")), FormField::column("series", T("Series"), "data", true),
                FormField::integer("lag", T("Lag"), 1, 1, 366, T("1 = regular difference; season length (e.g. 12) = seasonal difference.")),
                FormField::integer("order", T("Order"), 1, 1, 3)};
    d.info = {T("Each pass shortens the series by “lag” observations (identical to numpy.diff for lag 1).")};
    d.run = run;
    d.demo = [](DiduzUI::WorkbookSession&, FormValues& v) {
        v.setRange("data", "Series!A1:B85", true);
        v.setColumn("series", 1);
        v.setInt("lag", 12);
    };
    return d;
}

// The count, mean, standard deviation, minimum and maximum of x (on the series brought near 1) in the unit
// of the data; `unit` remembers whether a figure was left blank because it overflows there or falls to zero.
std::vector<Value> summary(const std::vector<double>& x, Statistics::Scaling::BackToUnit& unit) {
    // An empty vector has no smallest or largest element to dereference, so those two cells stay
    // empty. The five cells follow the order of the header in run, after its label column.
    const bool any = !x.empty();
    // Captures unit by reference, since each conversion may set its above or below flag, which run
    // reads later.
    const auto back = [&](double v) { return finiteValue(unit(v)); };
    return {Value::num(double(x.size())), back(Statistics::Descriptive::mean(x)),
            back(Statistics::Descriptive::standardDeviation(x, true)),
            any ? back(*std::min_element(x.begin(), x.end())) : Value(),
            any ? back(*std::max_element(x.begin(), x.end())) : Value()};
}

}  // namespace

const ToolDescriptor& descriptor() {
    static const ToolDescriptor d = make();
    return d;
}

ToolResult run(const ToolInput& input) {
    const auto series = Sup::series(input, "series", 3);
    const auto n = static_cast<std::int64_t>(series.values.size());
    // Stored values below 1 are raised to 1. The next test first holds lag and order to at most n,
    // then demands lag * order + 2 observations: lag 12 at order 1 needs 14, which leaves two
    // differences.
    const std::int64_t lag = std::max<std::int64_t>(1, input.values.int64("lag")), order = std::max<std::int64_t>(1, input.values.int64("order"));
    // lag ≤ 366 and order ≤ 3 by the form, but the product is checked in 64 bits whatever was stored.
    if (lag > n || order > n || lag * order + 1 >= n) throw ToolError(T("The series is too short for this lag and order."));
    const auto d = Statistics::TimeSeries::difference(series.values, lag, order);
    const auto m = static_cast<std::int64_t>(d.size());
    // Equals lag * order: 84 observations at lag 12 and order 2 leave 60, so 24 are lost.
    const std::int64_t lost = n - m;
    std::vector<std::vector<Value>> rows{{Value::text(T("Series")), Value::text(T("Observations")), Value::text(T("Mean")),
                                          Value::text(T("Standard deviation")), Value::text(T("Minimum")), Value::text(T("Maximum"))}};
    // The differences of values near the largest double may overflow where their mean and spread do not:
    // the figures are those of the series brought near 1.
    const Statistics::Scaling::NearOne near(series.values);
    const auto dNear = Statistics::TimeSeries::difference(near.data, lag, order);
    // One converter serves both summaries, so its flags cover the original as well as the
    // differenced figures.
    Statistics::Scaling::BackToUnit unit{near};
    auto before = summary(near.data, unit), after = summary(dNear, unit);
    // The label goes in front of the five figures to fill the six columns of the header.
    before.insert(before.begin(), Value::text(series.name));
    after.insert(after.begin(), Value::text(T("Differenced")));
    rows.push_back(std::move(before));
    rows.push_back(std::move(after));
    // The heading for the written column. Lag 1 with order 1 gives the short form; lag 12 with
    // order 1 on a series named Sales gives "Δ(lag 12, order 1) Sales".
    const std::string name = input.values.int64("lag") < 2 && input.values.int64("order") < 2
                                 ? T("Δ %@", {series.name})
                                 : T("Δ(lag %d, order %d) %@", {series.name}, {lag, order});
    // Difference i belongs to observation i + lost, the latest one that enters it. Dropping the
    // first lost rows pairs d and laterRows element by element, so the written values land beside
    // the right observations.
    const std::vector<std::int64_t> laterRows(series.rows.begin() + lost, series.rows.end());
    // Positions count from 1. With n = 84 and lost = 12, x runs from 1 to 84 and dx from 13 to 84,
    // so a difference sits at the same position in its chart as its observation does in the other.
    std::vector<double> x(static_cast<std::size_t>(n)), dx;
    for (std::int64_t i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] = double(i + 1);
    for (std::int64_t i = lost; i < n; ++i) dx.push_back(double(i + 1));
    using ChartKit::Line;
    const auto none = DiduzCharts::MarkerShape::none;
    // The lines show values in the unit of the data, while the mean in the second caption comes
    // from dNear and is scaled back. Taking it from d could fail where single differences
    // overflow.
    ResultBlock::Charts charts{
        ChartBlock{T("Original series"),
                   ChartKit::lines({Line{series.name, series.values, x, std::nullopt, std::nullopt,
                                         DiduzCharts::LineDash::solid, none}},
                                   T("Observation"), series.name, "", false),
                   T("Line chart of %d observations of %@.", {series.name}, {n}), 210},
        ChartBlock{T("Differenced series"),
                   ChartKit::lines({Line{T("Differenced"), d, dx, std::nullopt, std::nullopt,
                                         DiduzCharts::LineDash::solid, none}},
                                   T("Observation"), T("Difference"), "", false),
                   T("Line chart of the %d differences; mean %@.",
                     {Fmt::number(near.back(Statistics::Descriptive::mean(dNear)), input.locale)}, {m}),
                   210}};
    std::vector<std::string> notes{T("%d observations are lost at the start of the series.", {}, {lost})};
    if (auto dn = Sup::droppedNote(series)) notes.push_back(*dn);
    // The flags are complete only after both calls to summary, so these tests have to stay below
    // them.
    if (unit.above)
        notes.push_back(
            T("Figures beyond the largest number a cell holds (about 1.8E+308) are left blank; the others are computed on the series brought near 1."));
    if (unit.below)
        notes.push_back(
            T("Figures below the smallest number a cell holds (about 4.9E-324) are left blank; the others are computed on the series brought near 1."));
    const std::string title = T("Write Differenced Series");
    // The write action receives the differences spread over the frame by laterRows, with one
    // heading for the one column.
    return ToolResult(T("Differencing of %@", {series.name}), T("%@ — lag %d, order %d", {series.frame.label()}, {lag, order}),
                      {{ReportTable(T("Before and after"), std::move(rows), 1, true, {{1, CellFormat::integerFormat()}})},
                       {std::move(charts)},
                       ResultBlock::note(notes)},
                      {Sup::writeColumns("write-differences", title, series.frame, {name}, {series.frame.expand(d, laterRows)})},
                      T("Differencing"));
}

}  // namespace StatsModels::DifferencingTool
