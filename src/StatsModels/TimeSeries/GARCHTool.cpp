/*
 * Describes the GARCH(1,1) tool to the form and runs it. The descriptor carries the form fields
 * together with run, which reads those fields back by their ids, fits the chosen mean model and
 * turns the fit into metrics, a chart, tables, notes and an action that writes the volatility.
 * Scaling comes before the fit and reaches all that follows: with percent on, the volatilities in
 * the chart, the tables and the written column are in percent.
 */
#include <algorithm>
#include <cmath>

#include "AnalysisKit/Model/ChartKit.hpp"
#include "AnalysisKit/Model/Formatting.hpp"
#include "StatsModels/StatsModelTools.hpp"
#include "StatsModels/Support.hpp"
#include "Statistics/TimeSeries/GARCH.hpp"

namespace StatsModels::GARCHTool {

using namespace AnalysisKit;

namespace {

ToolDescriptor make() {
    ToolDescriptor d;
    d.id = "timeseries.garch";
    d.title = T("GARCH(1,1)");
    d.group = T("Time series");
    d.systemImage = "waveform";
    d.summary = T("Fits a GARCH(1,1) model to a series of returns by Gaussian maximum likelihood and shows the conditional "
                  "volatility.");
    // run looks these ids up by the same strings and compares the choice value "zero" literally,
    // so a renamed id or value has to change in both places.
    d.fields = {FormField::range("data", T("Data range")), FormField::column("series", T("Returns"), "data", true),
                FormField::toggle("percent", T("Returns are decimals: estimate on percent returns (\u00D7100)"), true,
                                  T("Very small numbers make \u03C9 hard to optimise; volatility is then reported in percent.")),
                FormField::choice("mean", T("Mean model"), {{"constant", T("Constant mean")}, {"zero", T("Zero mean")}}),
                FormField::integer("horizon", T("Variance forecast horizon"), 10, 1, 250)};
    d.info = {T("Model: r = \u03BC + \u03B5, \u03C3\u00B2(t) = \u03C9 + \u03B1\u00B7\u03B5\u00B2(t\u22121) + "
                "\u03B2\u00B7\u03C3\u00B2(t\u22121), Gaussian innovations, recursion started by the backcast of the arch "
                "package."),
              T("At fixed parameters the log-likelihood and variance path match arch 8 to 1e-10. Optimised parameters agree "
                "with arch to about 5e-3 (relative), the log-likelihood to 1e-4."),
              T("Standard errors of the parameters are NOT shipped (no validated robust standard errors), so no "
                "significance tests are shown."),
              T("Other orders and Student-t or skewed innovations are not shipped.")};
    d.run = run;
    d.demo = [](DiduzUI::WorkbookSession&, FormValues& v) {
        v.setRange("data", "Returns!A1:B501", true);
        v.setColumn("series", 1);
    };
    return d;
}

}  // namespace

// The static local is built on the first call, and later calls return a reference to that same
// object.
const ToolDescriptor& descriptor() {
    static const ToolDescriptor d = make();
    return d;
}

ToolResult run(const ToolInput& input) {
    const auto& v = input.values;
    const auto series = Sup::series(input, "series", 30);
    const bool percent = v.boolean("percent");
    std::vector<double> returns = series.values;
    // The scaling touches the copy, and series.values keeps its numbers. A return of 0.01 becomes
    // 1; volatility grows by 100 and ω, a variance, by 10,000, while α and β have no unit.
    if (percent)
        for (double& r : returns) r *= 100;
    const bool zeroMean = v.choice("mean") == "zero";
    const auto fit = Statistics::GARCH::fit(returns, zeroMean ? Statistics::GARCH::MeanModel::zero : Statistics::GARCH::MeanModel::constant,
                                            std::nullopt, input.context());
    const std::int64_t h = std::max<std::int64_t>(1, v.int64("horizon"));
    const std::string unit = T(percent ? "percent per period" : "return units per period");
    const auto volatility = fit.conditionalVolatility();
    const auto forecasts = fit.forecastVariance(h);
    const auto& p = fit.parameters;
    // With ω = 0.05, α = 0.10 and β = 0.85, a shock ε = 2 on a variance of 1 gives 0.05 + 0.40 +
    // 0.85 = 1.30 for the next period. The expected excess over the long-run level then shrinks by
    // the factor 0.95 each period.
    const double persistence = p.alpha + p.beta;
    // Solves persistence^k = 1/2 for k: at 0.95, 0.6931 / 0.0513 is about 13.5 periods. At 1 the
    // logarithm is 0 and above 1 the quotient turns negative, so outside the open interval the
    // value is NAN.
    const double halfLife = persistence > 0 && persistence < 1 ? -std::log(2.0) / std::log(persistence) : NAN;
    // Root of the long-run variance: ω = 0.05 with persistence 0.95 gives 0.05 / 0.05, a
    // volatility of 1. From persistence 1 upwards the divisor is zero or negative.
    const double longRun = persistence < 1 ? std::sqrt(p.omega / (1 - persistence)) : NAN;

    using E = ReportTable::Entry;
    const auto f6 = CellFormat::fixed(6), f4 = CellFormat::fixed(4);
    std::vector<E> rows;
    if (!zeroMean) rows.push_back({T("Mean \u03BC"), finiteValue(p.mu), f6});
    // The log-likelihood, AIC and BIC belong to the returns as fitted, so the percent option
    // changes them for the same data; compare models under one setting.
    rows.insert(rows.end(), {{"\u03C9", finiteValue(p.omega), f6},
                             {T("\u03B1 (reaction to shocks)"), finiteValue(p.alpha), f6},
                             {T("\u03B2 (variance persistence)"), finiteValue(p.beta), f6},
                             {T("Persistence \u03B1 + \u03B2"), finiteValue(persistence), f6},
                             {T("Half-life of a variance shock (periods)"), finiteValue(halfLife), CellFormat::fixed(2)},
                             {T("Unconditional volatility"), finiteValue(longRun), f4},
                             {T("Log-likelihood"), finiteValue(fit.logLikelihood), f4},
                             {"AIC", finiteValue(fit.aic), f4},
                             {"BIC", finiteValue(fit.bic), f4},
                             {T("Observations"), Value::num(double(fit.n)), CellFormat::integerFormat()}});
    std::vector<std::vector<Value>> forecastRows{
        {Value::text(T("Horizon")), Value::text(T("Variance forecast")), Value::text(T("Volatility forecast"))}};
    // Forecasts arrive as variances in squared units; the root returns them to the unit of the
    // returns, as 2.25 becomes 1.5.
    for (std::size_t i = 0; i < forecasts.size(); ++i)
        forecastRows.push_back({Value::num(double(i + 1)), finiteValue(forecasts[i]), finiteValue(std::sqrt(forecasts[i]))});

    std::vector<std::string> notes{T("Volatility is the conditional standard deviation, in %@.", {unit}),
                                   T("No standard errors are shipped for GARCH parameters; estimates are approximate to the "
                                     "documented tolerance (5e-3 against arch).")};
    // The negation of the condition behind longRun, so the note appears exactly when that formula
    // was not applied.
    if (!(persistence < 1)) notes.push_back(T("\u03B1 + \u03B2 \u2265 1: the unconditional variance does not exist."));
    if (!fit.converged)
        notes.push_back(T("The likelihood optimisation did not report convergence; the best parameters found are shown."));
    if (auto dropped = Sup::droppedNote(series)) notes.push_back(*dropped);

    std::vector<double> x(volatility.size());
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = double(i + 1);
    // On an empty vector min_element returns end(), which must not be dereferenced, so both limits
    // become NAN; the call to back() below has the same guard.
    const auto [low, high] = volatility.empty() ? std::pair<double, double>{NAN, NAN}
                                                : std::pair{*std::min_element(volatility.begin(), volatility.end()),
                                                            *std::max_element(volatility.begin(), volatility.end())};
    ChartBlock chart{T("Conditional volatility"),
                     ChartKit::lines({ChartKit::Line{T("Conditional volatility"), volatility, x, std::nullopt, std::nullopt,
                                                     DiduzCharts::LineDash::solid, DiduzCharts::MarkerShape::none}},
                                     T("Observation"), T("Volatility (%@)", {unit}), "", false),
                     T("Conditional volatility over %d observations, between %@ and %@; last value %@.",
                       std::vector<std::string>{Fmt::number(low, input.locale), Fmt::number(high, input.locale),
                                                Fmt::number(volatility.empty() ? NAN : volatility.back(), input.locale)},
                       {static_cast<std::int64_t>(volatility.size())}),
                     260};
    // chart and forecastRows are moved from here and must not be read afterwards. volatility was
    // handed to the chart without a move because the write action below still needs it.
    std::vector<ResultBlock> blocks{
        {std::vector<Metric>{Metric::number("\u03B1", p.alpha, f4), Metric::number("\u03B2", p.beta, f4),
                             Metric::number(T("Persistence \u03B1 + \u03B2"), persistence, f4),
                             Metric::number(T("Unconditional volatility"), longRun, f4)}},
        {std::move(chart)},
        {ReportTable::keyValue(T("Estimates"), std::pair{T("Quantity"), T("Value")}, rows)},
        {ReportTable(T("Variance forecasts"), std::move(forecastRows), 1, false,
                     {{0, CellFormat::integerFormat()}, {1, f6}, {2, f4}})},
        ResultBlock::note(notes)};
    // The values go out together with series.rows, which ties them to the rows of the frame they
    // came from. They keep the unit of the chart, so the column is in percent when that option is
    // on.
    auto action = Sup::writeColumns("write-volatility", T("Write Conditional Volatility"), series.frame,
                                    {T("Conditional volatility")}, {series.frame.expand(volatility, series.rows)});
    return ToolResult("GARCH(1,1)", T("%@ \u2014 series: %@", {series.frame.label(), series.name}), std::move(blocks),
                      {std::move(action)}, std::string("GARCH"));
}

}  // namespace StatsModels::GARCHTool
