/*
 * Turns one finished simulation into the blocks of a report. The entry point asks simulate for the
 * plan and the result, adds metrics, charts and tables for each output, and ends with the input
 * assumptions, the achieved correlation if there is one, and notes on the run. The helpers above
 * it read only their arguments, so they can be called in another order without changing the
 * figures. Output cells, output statistics and raw samples are three separate lists joined by
 * position, so their order has to stay the same from setup to here.
 */
#include <algorithm>
#include <cmath>
#include <numeric>

#include "AnalysisKit/Model/ChartKit.hpp"
#include "AnalysisKit/Model/Formatting.hpp"
#include "DiduzCharts/Model/Annotation.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "WhatIfTools/Detail/MonteCarloSetup.hpp"
#include "WhatIfTools/Support.hpp"
#include "WhatIfTools/WhatIfToolList.hpp"

namespace WhatIfTools::MonteCarloTool {

using namespace AnalysisKit;
namespace S = WhatIfSupport;
using Statistics::MonteCarloOutput;
using Statistics::MonteCarloSensitivity;

namespace {

// Tables hold numbers as doubles, which are exact for integers up to 2^53, far above the 1,000,000
// trials the form offers.
Value count(std::int64_t n) { return Value::num(static_cast<double>(n)); }

// Largest absolute rank correlation first; equal magnitudes keep the engine's order.
std::vector<MonteCarloSensitivity> ranked(std::vector<MonteCarloSensitivity> entries) {
    // Only the magnitude is compared, so -0.8 comes before 0.5 and strong negative inputs are not
    // pushed to the end. The sort has to be the stable one, or inputs with equal magnitude could
    // change places.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return std::fabs(a.rankCorrelation) > std::fabs(b.rankCorrelation);
    });
    return entries;
}

// Looks the two percentiles up by probability instead of by position, so the list may hold other
// percentiles in any order. The tolerance absorbs rounding: 1 - 0.95 is not exactly 0.05 in binary
// but still matches. A percentile that is not in the list shows as a dash, and the other end of
// the range is still printed.
std::string percentileRange(const MonteCarloOutput& o, const CellFormat& f, std::string_view locale) {
    auto at = [&](double p) {
        for (const auto& q : o.percentiles)
            if (std::fabs(q.probability - p) < 1e-9) return Fmt::text(Value::num(q.value), f, locale);
        return std::string(Fmt::dash);
    };
    return at(0.05) + " \xE2\x80\x93 " + at(0.95);
}

// Adds up to three charts in a fixed order: histogram, convergence, sensitivity. One without
// enough data is left out, so the returned list can be empty.
std::vector<ChartBlock> charts(const MonteCarloOutput& o, std::string_view locale) {
    std::vector<ChartBlock> out;
    const auto& h = o.histogram;
    if (!h.counts.empty()) {
        auto spec = ChartKit::binned(h.edges, h.counts, o.name, T("Trials"), locale);
        // Replaces the categories of the finished chart with labels made from the same edges that
        // were used for binning, so bars and labels keep matching if the edges change.
        spec.categories = DiduzCharts::DataRef::labels(S::binLabels(h.edges, locale));
        out.push_back({T("Distribution of %@", {o.name}), std::move(spec),
                       T("Histogram of %@ over %@ trials: mean %@, standard deviation %@, from %@ to %@.",
                         {o.name, Fmt::integer(o.count, locale), Fmt::number(o.mean, locale), Fmt::number(o.standardDeviation, locale),
                          Fmt::number(o.minimum, locale), Fmt::number(o.maximum, locale)}),
                       230});
    }
    // The four lists are parallel: index i is the same point in all of them. A point is therefore
    // added to all four or to none, and one whose mean or standard error is not finite is skipped
    // as a whole.
    std::vector<double> xs, means, lower, upper;
    for (const auto& p : o.convergence)
        if (std::isfinite(p.mean) && std::isfinite(p.standardError)) {
            xs.push_back(static_cast<double>(p.trials));
            means.push_back(p.mean);
            // The band is one standard error wide on either side: a mean of 100 with an error of 2
            // runs from 98 to 102.
            lower.push_back(p.mean - p.standardError);
            upper.push_back(p.mean + p.standardError);
        }
    // One or two usable points do not show a trend, so the chart needs at least three. The count
    // is taken after non-finite points were dropped.
    if (means.size() >= 3) {
        ChartKit::Line line{T("Running mean"), means, xs, lower, upper, DiduzCharts::LineDash::solid, DiduzCharts::MarkerShape::circle};
        out.push_back({T("Convergence of the mean (\xC2\xB1 1 standard error)"),
                       ChartKit::lines({line}, T("Trials"), T("Mean of %@", {o.name}), "", false),
                       T("Running mean of %@ against the number of trials; it ends at %@ with a standard error of %@.",
                         {o.name, Fmt::number(o.mean, locale), Fmt::number(o.standardError, locale)}),
                       230});
    }
    // Inputs without a finite correlation have no bar to draw. Dropping them before the ranking
    // also keeps them from taking one of the twelve places below.
    std::vector<MonteCarloSensitivity> finiteEntries;
    for (const auto& s : o.sensitivities)
        if (std::isfinite(s.rankCorrelation)) finiteEntries.push_back(s);
    if (!finiteEntries.empty()) {
        auto top = ranked(std::move(finiteEntries));
        // Cutting after the ranking keeps the twelve strongest inputs; cutting earlier would keep
        // whichever came first. The sensitivity table still lists the others.
        if (top.size() > 12) top.resize(12);
        std::vector<std::string> names;
        std::vector<double> values;
        std::string list;
        for (const auto& s : top) {
            names.push_back(s.input);
            values.push_back(s.rankCorrelation);
            // Builds the text for the chart's description in the same loop as the bars, so both
            // name the same inputs in the same order. The separator is left out before the first
            // entry.
            list += (list.empty() ? "" : ", ") + s.input + " " + Fmt::fixed(s.rankCorrelation, 2, true, locale);
        }
        auto spec = ChartKit::bars(names, values, T("Rank correlation with %@", {o.name}), "");
        // A rank correlation lies between -1 and 1, so the axis is fixed to that range. Bars of
        // different outputs can then be compared by length, which an axis fitted to the data would
        // prevent.
        spec.yAxis.min = -1;
        spec.yAxis.max = 1;
        spec.annotations = {DiduzCharts::Annotation::referenceLine(DiduzCharts::AnnotationOrientation::horizontal, 0, "", std::nullopt,
                                                                   DiduzCharts::SeriesAxis::primary)};
        // The last value grows with the number of bars: up to three inputs give 3 * 26 + 90 = 168,
        // and twelve give 402. The other two charts use a fixed 230.
        out.push_back({T("Sensitivity (rank correlation)"), std::move(spec),
                       T("Bar chart of the Spearman rank correlation of each input with %@: %@.", {o.name, list}),
                       static_cast<double>(std::max<std::size_t>(3, top.size()) * 26 + 90)});
    }
    return out;
}

// The samples are read only when a threshold is set; the other rows come from statistics already
// in the output. Skewness and kurtosis have no unit, so they use four decimals instead of the
// output cell's format.
ReportTable summaryTable(const MonteCarloOutput& o, const CellFormat& f, std::optional<double> threshold,
                         std::span<const double> samples) {
    std::vector<ReportTable::Entry> rows{{T("Valid trials"), count(o.count), CellFormat::integerFormat()},
                                         {T("Invalid trials"), count(o.invalidCount), CellFormat::integerFormat()},
                                         {T("Mean"), finiteValue(o.mean), f},
                                         {T("Standard error of the mean"), finiteValue(o.standardError), f},
                                         {T("Standard deviation"), finiteValue(o.standardDeviation), f},
                                         {T("Minimum"), finiteValue(o.minimum), f},
                                         {T("Median"), finiteValue(o.median), f},
                                         {T("Maximum"), finiteValue(o.maximum), f},
                                         {T("Skewness"), finiteValue(o.skewness), CellFormat::fixed(4)},
                                         {T("Excess kurtosis"), finiteValue(o.excessKurtosis), CellFormat::fixed(4)}};
    if (threshold) {
        // p is the share at or below the threshold, so the share above it is the complement: p =
        // 0.3 gives 70 % and 30 %. Deriving both rows from one p makes them add up to 100 %.
        const double p = MonteCarloOutput::probability(*threshold, samples);
        rows.push_back({T("Threshold"), finiteValue(*threshold), f});
        rows.push_back({T("Probability of exceeding the threshold"), finiteValue(1 - p), CellFormat::percent(2)});
        rows.push_back({T("Probability at or below the threshold"), finiteValue(p), CellFormat::percent(2)});
    }
    return ReportTable::keyValue(T("Summary of %@", {o.name}), std::pair{T("Statistic"), T("Value")}, rows);
}

// The probability stays a fraction in the cell and only its format turns 0.05 into 5 %. The format
// keys are column positions counted from 0, so they must move along if a column is added in front.
ReportTable percentileTable(const MonteCarloOutput& o, const CellFormat& f) {
    std::vector<std::vector<Value>> rows{{Value::text(T("Percentile")), Value::text(T("Value"))}};
    for (const auto& p : o.percentiles) rows.push_back({finiteValue(p.probability), finiteValue(p.value)});
    return ReportTable(T("Percentiles of %@", {o.name}), std::move(rows), 1, false, {{0, CellFormat::percent(0)}, {1, f}});
}

// Ranks a copy of the whole list, so the order matches the bar chart but the table is not cut at
// twelve inputs.
ReportTable sensitivityTable(const MonteCarloOutput& o) {
    std::vector<std::vector<Value>> rows{
        {Value::text(T("Input")), Value::text(T("Rank correlation (Spearman)")), Value::text(T("Contribution to variance"))}};
    for (const auto& s : ranked(o.sensitivities))
        rows.push_back({Value::text(s.input), finiteValue(s.rankCorrelation), finiteValue(s.contributionToVariance)});
    // By the formula in the note, correlations of 0.8 and -0.6 give squares of 0.64 and 0.36, so
    // 64 % and 36 %. The sign is lost in the share and has to be read from the correlation column.
    return ReportTable(T("Sensitivity of %@ to the inputs", {o.name}), std::move(rows), 1, true,
                       {{1, CellFormat::fixed(3)}, {2, CellFormat::percent(1)}}, {},
                       T("Contribution = \xCF\x81\xC2\xB2 normalised to sum to 100 %; it is an approximation that ignores interactions."));
}

// Describes the distributions as they were set up in the plan, not the values that were drawn, so
// the table is the same for a cancelled run. The standard deviation is the root of the variance: a
// variance of 4 is shown as 2.
ReportTable inputTable(const Setup& plan, const DiduzCore::Workbook& wb) {
    std::vector<std::vector<Value>> rows{{Value::text(T("Input")), Value::text(T("Cell")), Value::text(T("Distribution")),
                                          Value::text(T("Mean")), Value::text(T("Standard deviation"))}};
    for (const auto& in : plan.inputs)
        rows.push_back({Value::text(in.name), Value::text(in.cell.label(wb)), Value::text(in.distribution.label()),
                        finiteValue(in.distribution.mean()), finiteValue(std::sqrt(in.distribution.variance()))});
    return ReportTable(T("Input assumptions"), std::move(rows), 1, true);
}

}  // namespace

ToolResult run(const ToolInput& input) {
    // simulate throws if the form is rejected or the run was cancelled almost at once, so the code
    // below can rely on having both a plan and a result.
    auto [plan, result] = simulate(input);
    const auto& wb = input.requireModel().workbook();
    const auto& loc = input.locale;
    std::vector<ResultBlock> blocks;
    // A cancelled run still gets the full report from the trials it completed. The warning goes in
    // first so that it is read before the figures.
    if (result.cancelled)
        blocks.push_back(ResultBlock::warning(
            T("Partial results: the simulation was cancelled after %@ of %@ trials. The workbook was not modified.",
              {Fmt::integer(result.trialsCompleted, loc), Fmt::integer(result.trialsRequested, loc)})));
    for (std::size_t i = 0; i < result.outputs.size(); ++i) {
        const auto& o = result.outputs[i];
        // The position is checked before use: an output beyond the planned cells falls back to a
        // default address, and below to an empty list of samples, instead of reading past the end.
        const CellAddress cell = i < plan.outputCells.size() ? plan.outputCells[i] : CellAddress{};
        const auto f = S::format(cell, wb);
        // The span only points into result and copies nothing, so result must not be moved or
        // changed while the loop runs.
        const std::span<const double> samples =
            i < result.outputSamples.size() ? std::span<const double>(result.outputSamples[i]) : std::span<const double>();
        // With a single output the heading would add nothing, so it appears from two outputs on,
        // numbered from 1.
        if (result.outputs.size() >= 2)
            blocks.push_back(ResultBlock::note({S::nameWithAddress(cell, wb)}, T("Output %d", {}, {static_cast<std::int64_t>(i + 1)})));
        ResultBlock::Metrics metrics{Metric::number(T("Mean"), o.mean, f), Metric::number(T("Std. deviation"), o.standardDeviation, f),
                                     Metric::number(T("Median"), o.median, f),
                                     Metric::text(T("5th \xE2\x80\x93 95th percentile"), percentileRange(o, f, loc))};
        // Uses the same samples and the same complement as the summary table, so the two figures
        // agree apart from rounding to one decimal here and two there.
        if (plan.threshold)
            metrics.push_back(Metric::number(T("P(%@ > %@)", {o.name, Fmt::text(Value::num(*plan.threshold), f, loc)}),
                                             1 - MonteCarloOutput::probability(*plan.threshold, samples), CellFormat::percent(1)));
        blocks.push_back({std::move(metrics)});
        if (o.invalidCount >= 1)
            blocks.push_back(ResultBlock::warning(T("%@ of the trials did not produce a number for %@ (errors or text) and are excluded from the statistics.",
                                                    {Fmt::integer(o.invalidCount, loc), o.name})));
        blocks.push_back({charts(o, loc)});
        blocks.push_back({summaryTable(o, f, plan.threshold, samples)});
        blocks.push_back({percentileTable(o, f)});
        if (!o.sensitivities.empty()) blocks.push_back({sensitivityTable(o)});
    }
    blocks.push_back({inputTable(plan, wb)});
    // Both tests are needed: the result supplies the matrix, and the requested correlation
    // supplies the method named under the table.
    if (plan.options.correlation && result.achievedInputRankCorrelation) {
        const auto& m = *result.achievedInputRankCorrelation;
        // The header row starts with an empty corner because the first column holds names. Two
        // inputs therefore give three rows of three cells.
        std::vector<std::vector<Value>> rows(1, {Value::text("")});
        for (const auto& in : result.inputs) rows[0].push_back(Value::text(in.name));
        std::map<std::int64_t, CellFormat> formats;
        for (std::size_t i = 0; i < m.size(); ++i) {
            std::vector<Value> row{Value::text(i < result.inputs.size() ? result.inputs[i].name : "")};
            for (double x : m[i]) row.push_back(finiteValue(x));
            rows.push_back(std::move(row));
        }
        // Counting starts at 1 to leave out the name column, so the last key equals the number of
        // inputs.
        for (std::size_t c = 1; c <= result.inputs.size(); ++c) formats[static_cast<std::int64_t>(c)] = CellFormat::fixed(3);
        const bool copula = plan.options.correlation->method == Statistics::MonteCarloCorrelation::Method::gaussianCopula;
        blocks.push_back({ReportTable(T("Achieved rank correlation of the inputs (Spearman)"), std::move(rows), 1, true, formats, {},
                                      T("Method: %@.", {copula ? T("Gaussian copula") : T("Iman\xE2\x80\x93" "Conover")}))});
    }
    // The seed is written as plain digits, without the grouping given to the trial counts, so it
    // can be typed back into the form as it stands.
    blocks.push_back(ResultBlock::note({T("Trials: %@ completed of %@ requested; seed %@.",
                                          {Fmt::integer(result.trialsCompleted, loc), Fmt::integer(result.trialsRequested, loc),
                                           std::to_string(plan.options.seed)}),
                                        T("Inputs are sampled by inversion (xoshiro256**); the same seed reproduces these results exactly."),
                                        T("The simulation ran on a private copy of the workbook: input cells keep their values.")}));
    // One input or output needs its own wording, so the singular is a separate text instead of a
    // number put into the plural one.
    return ToolResult(T("Monte Carlo Simulation"),
                      T("%@ trials, %@, %@",
                        {Fmt::integer(result.trialsCompleted, loc),
                         result.inputs.size() == 1 ? T("1 input") : T("%d inputs", {}, {static_cast<std::int64_t>(result.inputs.size())}),
                         result.outputs.size() == 1 ? T("1 output")
                                                    : T("%d outputs", {}, {static_cast<std::int64_t>(result.outputs.size())})}),
                      std::move(blocks), {}, T("Simulation"), true);
}

}  // namespace WhatIfTools::MonteCarloTool
