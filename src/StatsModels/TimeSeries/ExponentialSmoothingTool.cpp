/*
 * Fits an exponential-smoothing model to a series and reports fitted values, forecasts, parameters
 * and accuracy. The chosen model id is translated into trend, seasonality and period; the fit then
 * runs on the series brought near 1, and its level figures are scaled back before they are shown.
 * One converter does that scaling for nearly all of them and gathers flags for lost figures, so
 * the notes on blanks come after the last conversion. The prediction interval is optional, and
 * chart, table and write action each have to cope without it.
 */
#include <cmath>
#include <numbers>

#include "AnalysisKit/Model/ChartKit.hpp"
#include "Statistics/Core/Scaling.hpp"
#include "Statistics/TimeSeries/ExponentialSmoothing.hpp"
#include "StatsModels/StatsModelTools.hpp"
#include "StatsModels/Support.hpp"
#include "StatsModels/TimeSeries/ForecastSupport.hpp"

namespace StatsModels::ExponentialSmoothingTool {

using namespace AnalysisKit;
namespace ES = Statistics::ExponentialSmoothing;

namespace {

// The ids are matched as text in configuration and in the form's visibility test, and run looks up
// the label by id. Renaming one means changing those places too.
std::vector<FieldOption> models() {
    return {{"simple", T("Simple (level only)")},
            {"holt", T("Holt (linear trend)")},
            {"damped", T("Damped Holt")},
            {"hwAdditive", T("Holt–Winters, additive seasonality")},
            {"hwMultiplicative", T("Holt–Winters, multiplicative seasonality")}};
}

ToolDescriptor make() {
    ToolDescriptor d;
    d.id = "timeseries.smoothing";
    d.title = T("Exponential Smoothing");
    d.group = T("Time series");
    d.systemImage = "chart.line.flattrend.xyaxis";
    d.summary = T("Fits an exponential-smoothing model with optimised parameters and forecasts the next periods.");
    // A prefix test: season length and damping are offered for ids that begin with "hw". A new
    // seasonal model needs that prefix to get these fields.
    const auto hw = [](const FormValues& v) { return v.choice("model").rfind("hw", 0) == 0; };
    d.fields = {FormField::range("data", T("Data range")),
                FormField::column("series", T("Series"), "data", true).preferring(FieldKind::Prefer::values),
                FormField::column("time", T("Dates or x values"), "data", true, true, std::nullopt,
                                  T("Optional increasing dates or numbers for the chart axis."))
                    .preferring(FieldKind::Prefer::dates),
                FormField::choice("model", T("Model"), models(), std::string("hwAdditive")),
                FormField::integer("period", T("Season length"), 12, 2, 366, std::nullopt, hw),
                FormField::toggle("dampedSeasonal", T("Damped trend"), false, std::nullopt, hw),
                FormField::integer("horizon", T("Forecast horizon"), 12, 1, 500),
                FormField::percent("level", T("Prediction level"), 0.95, 0.5, 0.9999)};
    d.info = {T("Parameters minimise the sum of squared one-step errors (bounded Nelder–Mead, 5 starts); the damping parameter φ "
                "is searched in [0.8, 0.995]. With a season, the initial states start from the first two seasons and are then estimated with the parameters."),
              T("Prediction intervals are available for the additive (linear) models only; none is shipped for multiplicative seasonality."),
              T("Multiplicative trend and multiplicative-error (ETS) models are not shipped.")};
    d.run = run;
    d.demo = [](DiduzUI::WorkbookSession&, FormValues& v) {
        // Columns are counted from 0 within the range, so the series is column B and the time axis
        // column A.
        v.setRange("data", "Series!A1:B85", true);
        v.setColumn("series", 1);
        v.setColumn("time", 0);
    };
    return d;
}

struct Configuration {
    ES::Trend trend;
    ES::Seasonal seasonal;
    std::int64_t period;
};

// Ids other than the three non-seasonal ones fall through to the seasonal branch, with additive
// seasonality unless the id is "hwMultiplicative". Models without a season take period 1. A stored
// season length below 2 is raised to 2, the shortest that can hold a pattern.
Configuration configuration(const FormValues& v) {
    const std::string m = v.choice("model");
    if (m == "simple") return {ES::Trend::none, ES::Seasonal::none, 1};
    if (m == "holt") return {ES::Trend::additive, ES::Seasonal::none, 1};
    if (m == "damped") return {ES::Trend::dampedAdditive, ES::Seasonal::none, 1};
    const std::int64_t p = v.int64("period");
    return {v.boolean("dampedSeasonal") ? ES::Trend::dampedAdditive : ES::Trend::additive,
            m == "hwMultiplicative" ? ES::Seasonal::multiplicative : ES::Seasonal::additive, p >= 3 ? p : 2};
}

}  // namespace

const ToolDescriptor& descriptor() {
    static const ToolDescriptor d = make();
    return d;
}

ToolResult run(const ToolInput& input) {
    const auto& v = input.values;
    const auto series = Sup::series(input, "series", 4);
    const auto config = configuration(v);
    const auto n = static_cast<std::int64_t>(series.values.size());
    // With a season length of 12 at least 24 observations are needed, because the initial states
    // start from the first two seasons.
    if (config.seasonal != ES::Seasonal::none && n < 2 * config.period)
        throw ToolError(T("A seasonal model needs at least two full seasons (%d observations); the series has %d.", {}, {2 * config.period, n}));
    // Fitted on the series brought near 1 by a power of two, exact in binary: the parameters and the
    // percentage error are the same at any scale, and every level figure (states, forecasts, bounds, errors)
    // is brought back to the unit of the data, blank where no double holds it there.
    const Statistics::Scaling::NearOne near(series.values);
    const auto fit = ES::fit(near.data, config.trend, config.seasonal, config.period, std::nullopt,
                             ES::Initialization::heuristic(), input.context());
    input.checkCancelled();
    const std::int64_t horizon = std::max<std::int64_t>(1, v.int64("horizon"));
    const double level = Sup::level(v, "level");
    // The converter is stateful: each figure that passes through it may set above or below. The
    // initial level and trend further down use it too, so the flags are not final until then.
    Statistics::Scaling::BackToUnit back{near};
    const auto backAll = [&](std::vector<double> xs) { return back.all(std::move(xs)); };
    // Comes back empty when the model has no interval. The point forecasts are therefore taken
    // from forecast below and not from the interval's mean.
    auto interval = fit.forecastInterval(horizon, level);
    if (interval) {
        interval->mean = backAll(interval->mean);
        interval->lower = backAll(interval->lower);
        interval->upper = backAll(interval->upper);
        interval->standardError = backAll(interval->standardError);
    }
    const auto points = backAll(fit.forecast(horizon));
    const auto fitted = backAll(fit.fitted);
    const double rmse = back(fit.rmse()), mae = back(fit.mae());
    // The sum of squared errors in the unit of the data: blank where it leaves the normal doubles.
    const double sse = std::ldexp(fit.sse, 2 * near.shift);
    // A true zero counts as held, and so does a sum that was not finite before scaling, since the
    // scaling did not cause it. Otherwise the result must be a normal double; infinity, zero or a
    // subnormal with lost digits leaves the cell blank.
    const bool sseHeld = fit.sse == 0 || !std::isfinite(fit.sse) || std::isnormal(sse);
    // Built from the rows the series kept, so that axis positions and observations match by index.
    const auto axis = Sup::axis(input, "time", series.rows);
    std::string modelLabel;
    for (const auto& o : models())
        if (o.id == v.choice("model")) modelLabel = o.label;
    const std::string_view locale = input.locale;
    const auto& p = fit.parameters;
    using E = ReportTable::Entry;
    std::vector<E> parameters{{T("Level smoothing α"), finiteValue(p.alpha), CellFormat::fixed(4)}};
    // The optional parameters are present just where the fitted model has them, so the table has
    // no rows for unused ones.
    if (p.beta) parameters.push_back({T("Trend smoothing β"), finiteValue(p.beta), CellFormat::fixed(4)});
    if (p.gamma) parameters.push_back({T("Seasonal smoothing γ"), finiteValue(p.gamma), CellFormat::fixed(4)});
    if (p.phi) parameters.push_back({T("Damping φ"), finiteValue(p.phi), CellFormat::fixed(4)});
    parameters.push_back({T("Initial level"), finiteValue(back(fit.initialLevel)), {}});
    if (fit.initialTrend)
        parameters.push_back({T("Initial trend"), finiteValue(back(*fit.initialTrend)), {}});
    const double fn = static_cast<double>(fit.n), k = static_cast<double>(fit.parameterCount());
    // This is 2n·ln(RMSE) in the unit of the data, worked out in logarithms so that extreme scales
    // cannot overflow. With shift 3 and an RMSE of 0.5 near 1, ln 0.5 + 3·ln 2 = ln 4, and 4 is
    // the RMSE in the data. AIC then adds 2 per parameter and BIC ln(n), which is the heavier
    // penalty from n = 8 upwards. An RMSE of zero makes both minus infinity before finiteValue
    // sees them.
    const double base = fn * 2 * (std::log(fit.rmse()) + near.shift * std::numbers::ln2);
    // The percentage error does not depend on scale, so it skips the converter. It is divided by
    // 100 because the percent format expects a fraction: 4.2 becomes 0.042 and shows as 4.20%.
    std::vector<E> accuracy{
        {T("Observations"), Value::num(fn), CellFormat::integerFormat()},
        {T("Sum of squared errors"), sseHeld ? finiteValue(sse) : Value(), {}},
        {T("Root mean squared error"), finiteValue(rmse), {}},
        {T("Mean absolute error"), finiteValue(mae), {}},
        {T("Mean absolute percentage error"), finiteValue(fit.mape() / 100), CellFormat::percent(2)},
        {"AIC", finiteValue(base + 2 * k), CellFormat::fixed(3)},
        {"BIC", finiteValue(base + std::log(fn) * k), CellFormat::fixed(3)}};
    std::vector<std::string> notes;
    if (!interval) notes.push_back(T("No prediction interval is available for multiplicative seasonality; only point forecasts are shown."));
    if (!fit.converged) notes.push_back(T("The parameter optimisation did not report convergence; the best parameters found are shown."));
    if (auto dn = Sup::droppedNote(series)) notes.push_back(*dn);
    // The sign of the scaled binary exponent tells the two cases apart. A sum near 1 with shift
    // 600 has exponent 1200, beyond the largest double; with shift -600 it has -1200, below the
    // smallest normal one.
    if (!sseHeld)
        notes.push_back(std::ilogb(fit.sse) + 2 * near.shift > 0
                            ? T("The sum of squared errors is beyond the largest number a cell holds (about 1.8E+308) and is left blank.")
                            : T("The sum of squared errors is below the smallest number a cell holds to its digits (about 2.2E-308) and is left blank."));
    // Read here because the tables above have by now made the last conversions through back.
    if (back.above)
        notes.push_back(
            T("Forecasts, bounds and errors beyond the largest number a cell holds (about 1.8E+308) are left blank; they are computed on the series brought near 1."));
    if (back.below)
        notes.push_back(
            T("Forecasts, bounds and errors below the smallest number a cell holds (about 4.9E-324) are left blank; they are computed on the series brought near 1."));
    notes.push_back(T("Errors are one-step-ahead, in-sample."));

    const double last = series.values.back();
    // The forecast line starts at the last observation, so it joins the observed line without a
    // gap. With horizon 12, fx and fy hold 13 points each.
    std::vector<double> fx{axis.values.back()}, fy{last};
    for (double x : axis.extended(horizon)) fx.push_back(x);
    fy.insert(fy.end(), points.begin(), points.end());
    std::optional<std::vector<double>> lo, hi;
    if (interval) {
        // The band starts at the last observed value with zero width and widens from there. The
        // extra point also keeps lo and hi as long as fy, which the chart line needs to pair them.
        lo = std::vector<double>{last};
        hi = std::vector<double>{last};
        lo->insert(lo->end(), interval->lower.begin(), interval->lower.end());
        hi->insert(hi->end(), interval->upper.begin(), interval->upper.end());
    }
    using ChartKit::Line;
    const auto none = DiduzCharts::MarkerShape::none;
    std::vector<Line> lines{
        {series.name, series.values, axis.values, std::nullopt, std::nullopt, DiduzCharts::LineDash::solid,
         none},
        {T("Fitted"), fitted, axis.values, std::nullopt, std::nullopt, DiduzCharts::LineDash::dot, none},
        {T("Forecast"), fy, fx, lo, hi, DiduzCharts::LineDash::dash, none}};
    const std::string band = interval ? T("with a %@ prediction band", {Fmt::percent(level, 0, locale)}) : T("without a prediction band");
    // The last forecast may have left the range of a double when it was scaled back, so the
    // caption then says so instead of printing a number.
    const std::string summary =
        std::isfinite(points.back())
            ? T("%d observations of %@ followed by %d forecasts %@; the last forecast is %@.",
                {series.name, band, Fmt::number(points.back(), locale)}, {n, horizon})
            : T("%d observations of %@ followed by %d forecasts %@; the last forecast lies beyond the numbers a cell holds.",
                {series.name, band}, {n, horizon});
    ChartBlock chart{T("%@ — fitted values and forecast", {series.name}),
                     ChartKit::lines(lines, axis.title, series.name, "", axis.isDate), summary, 290};
    // Holds the horizon forecasts without the joining point used in the chart. Table and write
    // action share it, so both show the same figures; the bounds stay unset when there is no
    // interval.
    ForecastSupport::Forecast forecast{points, std::nullopt, std::nullopt, std::nullopt};
    if (interval) {
        forecast.lower = interval->lower;
        forecast.upper = interval->upper;
        forecast.standardErrors = interval->standardError;
    }
    // The chart is moved into its block and must not be used afterwards. The forecast is still
    // needed for the write action below, so it is passed on without a move.
    std::vector<ResultBlock> blocks{
        {std::vector<Metric>{Metric::number("RMSE", rmse), Metric::number("MAE", mae),
                             Metric::number("MAPE", fit.mape() / 100, CellFormat::percent(2)),
                             Metric::number("α", p.alpha, CellFormat::fixed(4))}},
        {std::move(chart)},
        {ReportTable::keyValue(T("Parameters"), std::pair{T("Parameter"), L("Value")}, parameters)},
        {ReportTable::keyValue(T("Accuracy"), std::pair{T("Measure"), L("Value")}, accuracy)},
        {ForecastSupport::table(axis, forecast, level, locale)},
        ResultBlock::note(notes)};
    return ToolResult(T("Exponential Smoothing"), T("%@ — %@", {series.frame.label(), modelLabel}), std::move(blocks),
                      {ForecastSupport::writeAction(series, input.column("series", "data"), forecast)}, T("Smoothing"));
}

}  // namespace StatsModels::ExponentialSmoothingTool
