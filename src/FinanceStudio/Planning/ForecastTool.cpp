/*
 * Forecasts one column of a data range by linear trend, Holt–Winters, seasonal naive or drift, and
 * offers to write the result under the data. run() drops missing observations, fits the chosen
 * method on a rescaled copy of the series and converts figures that carry the data's unit back
 * before they are shown. Each method fills the same few variables, forecasts, fitted values,
 * interval and model rows, and leaves empty what it does not produce; the chart and tables adapt
 * to what is there. The append action runs later, on request, and therefore checks the workbook
 * again before it writes.
 */
#include <cmath>

#include "AnalysisKit/Model/ChartKit.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FinanceModels/Forecasting.hpp"
#include "FinanceStudio/FinanceTools.hpp"
#include "FinanceStudio/Support/Support.hpp"
#include "Statistics/Core/Scaling.hpp"
#include "Statistics/TimeSeries/ExponentialSmoothing.hpp"

namespace FinanceStudio::ForecastTool {

using namespace AnalysisKit;
namespace FC = FinanceModels::Forecasting;

namespace {

// The field keys and the choice values "trend", "hw", "hwm", "snaive" and "drift" are matched as
// plain strings in the conditions below and in run(), so they must change together.
ToolDescriptor make() {
    ToolDescriptor d;
    d.id = "finance.forecast";
    d.title = T("Forecasting Helpers");
    d.group = T("Statements & planning");
    d.systemImage = "chart.line.flattrend.xyaxis";
    d.summary = T("Compound annual growth rate of a series and forecasts by linear trend, Holt–Winters, seasonal naive or drift.");
    d.fields = {FormField::range("data", T("Data range")),
                // A date column is the time axis, never the series to forecast.
                FormField::column("series", T("Series"), "data", true, false, std::nullopt, T("Observations in time order, one per period."))
                    .preferring(FieldKind::Prefer::values),
                FormField::choice("method", T("Method"),
                                  {{"trend", T("Linear trend")}, {"hw", T("Holt–Winters (additive seasonality)")},
                                   {"hwm", T("Holt–Winters (multiplicative seasonality)")}, {"snaive", T("Seasonal naive")}, {"drift", T("Drift")}}),
                FormField::integer("season", T("Season length"), 12, 2, 366, T("Periods per seasonal cycle (12 for monthly data)."),
                                   [](const FormValues& v) {
                                       // The season length matters only to the methods that look
                                       // back a whole cycle. Trend and drift never read it.
                                       const auto m = v.choice("method");
                                       return m == "hw" || m == "hwm" || m == "snaive";
                                   }),
                FormField::integer("horizon", T("Forecast horizon"), 12, 1, 600, T("Number of periods ahead.")),
                FormField::percent("level", T("Interval confidence level"), 0.95, 0.5, 0.999, std::nullopt, [](const FormValues& v) {
                    // True for the methods that can give an interval: "hw", and anything outside
                    // the four named choices, which means the linear trend. "hwm", "snaive" and
                    // "drift" reach the second comparison and yield false. Treating an unknown
                    // choice as the trend agrees with the last branch in run().
                    const auto m = v.choice("method");
                    return m != "hw" && m != "hwm" && m != "snaive" && m != "drift" ? true : m == "hw";
                })};
    d.conventions = {T("CAGR = (last / first)^(1/(n − 1)) − 1 per period; it is not defined when the first or last value is not positive."),
                     T("Linear trend: ordinary least squares of y on t = 1…n; forecast ŷ(n+h) = a + b(n+h); prediction interval ŷ ± t(1−α/2; n−2)·s·√(1 + 1/n + (t₀ − t̄)²/S_tt), assuming independent normal errors."),
                     T("Holt–Winters: additive trend with additive or multiplicative seasonality; smoothing parameters minimise the in-sample sum of squared errors; needs two full seasons. Intervals exist only for additive seasonality."),
                     T("Seasonal naive: ŷ(n+h) = the value one season earlier. Drift: ŷ(n+h) = y_n + h·(y_n − y_1)/(n − 1)."),
                     T("Missing values are dropped before fitting; observations are assumed equally spaced.")};
    d.runTitle = T("Forecast");
    d.run = run;
    d.demo = [](DiduzUI::WorkbookSession&, FormValues& v) {
        v.setRange("data", "Series!A1:B85", true);
        v.setColumn("series", 1);
        v.setChoice("method", "hw");
    };
    return d;
}

// Writes the forecasts under the series on the sheet the data came from, found by its id, only while the
// data are as the run read them and the cells below are empty and inside the grid.
ResultAction appendAction(const DataFrame& frame, std::int64_t column, std::vector<double> forecasts) {
    // The action outlives the run that creates it, so the lambda keeps its own copy of the frame
    // and owns the forecasts instead of referring to locals of run().
    ResultAction a;
    a.id = "append-forecasts";
    a.title = T("Append Forecasts Below the Series");
    a.systemImage = "arrow.down.to.line";
    a.help = T("Writes the forecasts as values under the last observation (italic). One step to undo.");
    a.perform = [frame, column, forecasts = std::move(forecasts)](DiduzUI::WorkbookSession& s) -> std::optional<std::string> {
        // Tested first so that a deleted sheet gets its own message. The sheet is looked up by id,
        // while the index used for reading and writing comes from the check that follows.
        if (!s.workbook().sheetIndex(frame.sheetID)) throw ToolError(T("The sheet of the series no longer exists."));
        const std::int64_t sheet = checkFrameUnchanged(s, frame);
        const auto h = static_cast<std::int64_t>(forecasts.size());
        // The first row under the data range. With r1 = 84 and 12 forecasts, start is 85 and the
        // last row written is 96, which must not exceed maxRows − 1, the last row index.
        const std::int64_t start = frame.range.r1 + 1;
        if (h < 1 || start + h - 1 > DiduzCore::Limits::maxRows - 1)
            throw ToolError(T("The forecasts do not fit below the series on the sheet; nothing was written."));
        const DiduzCore::RangeRef target(start, column, start + h - 1, column);
        // One filled cell anywhere in the target is enough to refuse. Like the checks before it,
        // this runs ahead of the edit, so a refusal leaves the sheet as it was.
        bool occupied = false;
        s.workbook().sheets[static_cast<std::size_t>(sheet)]->data.cells.forEach(
            target, [&](std::int64_t, std::int64_t, const DiduzCore::CellView& v) { occupied = occupied || v.hasContent(); });
        if (occupied) throw ToolError(T("The cells below the series are not empty; nothing was written."));
        // Values and italics go into a single perform call, which makes them one undo step.
        s.perform(T("Append Forecasts"), DiduzUI::MutationOrigin::interface, [&](DiduzCore::CalcEngine& e) {
            // A forecast that is not finite is skipped but keeps its row, so the later ones still
            // stand at their own period. The italic style covers the whole target, skipped cells
            // included.
            for (std::int64_t i = 0; i < h; ++i)
                if (std::isfinite(forecasts[static_cast<std::size_t>(i)]))
                    e.set(sheet, start + i, column, DiduzCore::CellInput::value(Value::num(forecasts[static_cast<std::size_t>(i)])));
            e.setStyle(sheet, target, [](DiduzCore::CellStyle& st) { st.italic = true; });
        });
        s.select(target, std::nullopt, sheet);
        return T("%d forecasts written to %@", {target.a1()}, {h});
    };
    return a;
}

}  // namespace

const ToolDescriptor& descriptor() {
    static const ToolDescriptor d = make();
    return d;
}

ToolResult run(const ToolInput& input) {
    const auto& frame = input.frame("data");
    const auto& column = input.column("series", "data");
    // Missing values are gone from here on, so n counts the observations present and not the rows
    // of the range. Periods are numbered by that count, which closes any gap in the data.
    const auto y = column.present();
    if (y.size() < 3) throw ToolError(T("At least three observations are needed."));
    const auto n = static_cast<std::int64_t>(y.size());
    const FormValues& v = input.values;
    // The limits repeat those of the form fields in make(), so a change to one belongs in the
    // other.
    const std::int64_t h = boundedInt(v.number("horizon"), 1, 600);
    const std::int64_t m = boundedInt(v.number("season"), 2, 366);
    const double level = v.number("level");
    const std::string choice = v.choice("method");
    // Only the display name is chosen here. The fitting below branches on the raw choice, and in
    // both places whatever is not one of the four named choices falls to the linear trend.
    const std::string method = choice == "hw" ? T("Holt–Winters (additive seasonality)")
                               : choice == "hwm" ? T("Holt–Winters (multiplicative seasonality)")
                               : choice == "snaive" ? T("Seasonal naive")
                               : choice == "drift" ? T("Drift")
                                                   : T("Linear trend");
    // Filled by the branch that runs. Seasonal naive and drift set only f, so their results have
    // no fitted line, no bounds and no extra model rows.
    std::vector<double> f, fitted;
    std::optional<std::pair<std::vector<double>, std::vector<double>>> band;
    std::vector<ReportTable::Entry> methodRows;
    std::vector<std::string> notes;
    // Every method is linear in the series: it is fitted brought near 1 by a power of two, exact in binary,
    // and each level figure brought back to the unit of the data, blank where no double holds it there.
    const Statistics::Scaling::NearOne near(y);
    // This object also carries the above and below flags that decide two of the notes. All
    // conversions therefore share it, and they have to be finished before the flags are read.
    Statistics::Scaling::BackToUnit back{near};
    const auto backAll = [&](std::vector<double> xs) { return back.all(std::move(xs)); };
    if (choice == "hw" || choice == "hwm") {
        const auto fit = FC::holtWinters(near.data, m, choice == "hwm", false, input.context());
        f = backAll(fit.forecast(h));
        // The interval is optional: without one, band stays empty, the bound columns disappear and
        // a note explains why.
        if (auto iv = fit.forecastInterval(h, level)) band = std::make_pair(backAll(iv->lower), backAll(iv->upper));
        fitted = backAll(fit.fitted);
        // The smoothing parameters and the percentage error have no unit and are shown as fitted,
        // while the root mean squared error is in scaled units and must be converted. The
        // percentage is divided by 100 because the format expects a fraction: 4.2 becomes 0.042
        // and shows as 4.20%.
        methodRows = {{T("Level smoothing (α)"), finiteValue(fit.parameters.alpha), CellFormat::fixed(4)},
                      {T("Trend smoothing (β)"), finiteValue(fit.parameters.beta), CellFormat::fixed(4)},
                      {T("Seasonal smoothing (γ)"), finiteValue(fit.parameters.gamma), CellFormat::fixed(4)},
                      {T("Root mean squared error"), finiteValue(back(fit.rmse())), CellFormat::autoFormat()},
                      {T("Mean absolute percentage error"), finiteValue(fit.mape() / 100), CellFormat::percent(2)}};
        if (!band) notes.push_back(T("No prediction interval: closed formulas exist only for additive seasonality."));
        if (!fit.converged) notes.push_back(T("The parameter search did not fully converge; check the fit."));
    } else if (choice == "snaive") {
        f = backAll(FC::seasonalNaive(near.data, m, h));
    } else if (choice == "drift") {
        f = backAll(FC::drift(near.data, h));
    } else {
        const auto trend = FC::linearTrend(near.data);
        f = backAll(trend.forecasts(h));
        std::vector<double> lo, hi;
        // The step i counts periods ahead from 1 while the vectors start at 0, so lo[0] and hi[0]
        // belong to period n + 1, like f[0].
        for (std::int64_t i = 1; i <= h; ++i) {
            const auto [l, u] = trend.predictionInterval(i, level);
            lo.push_back(back(l));
            hi.push_back(back(u));
        }
        band = std::make_pair(lo, hi);
        fitted = backAll(trend.fitted);
        // Slope, intercept and standard error scale with the data and are converted back. R² is a
        // ratio and stays as it is.
        methodRows = {{T("Slope per period"), finiteValue(back(trend.slope)), CellFormat::autoFormat()},
                      {T("Intercept"), finiteValue(back(trend.intercept)), CellFormat::autoFormat()},
                      {T("R²"), finiteValue(trend.rSquared), CellFormat::fixed(4)},
                      {T("Residual standard error"), finiteValue(back(trend.standardError)), CellFormat::autoFormat()}};
    }
    // Taken from the unscaled series, since a growth rate depends only on the ratio of last to
    // first. For 100, 110, 121 it is 1.21^(1/2) − 1 = 10% per period.
    const auto cagr = FC::cagr(y);
    if (!cagr) notes.push_back(T("CAGR is not defined: the first and last values must be positive."));
    if (back.above)
        notes.push_back(T("Forecasts, bounds and errors beyond the largest number a cell holds (about 1.8E+308) are left blank; they are computed on the series brought near 1."));
    if (back.below)
        notes.push_back(T("Forecasts, bounds and errors below the smallest number a cell holds (about 4.9E-324) are left blank; they are computed on the series brought near 1."));
    // NaN stands for "no last forecast" when f is empty. The chart description tests for a finite
    // value before it quotes the number.
    const double last = f.empty() ? std::nan("") : f.back();
    ResultBlock::Metrics metrics{Metric::number(T("Observations"), double(n), CellFormat::integerFormat()),
                                 cagr ? Metric::number(T("CAGR per period"), *cagr, CellFormat::percent(3)) : Metric::text(T("CAGR per period"), "\xE2\x80\x94"),
                                 Metric::number(T("Forecast, period n + %d", {}, {h}), last, CellFormat::autoFormat())};
    // Observations sit at 1…n and forecasts continue at n + 1, so the two never share a position.
    // With 84 observations and 12 periods ahead the forecasts run from 85 to 96.
    std::vector<double> xs, xf;
    for (std::int64_t t = 1; t <= n; ++t) xs.push_back(double(t));
    for (std::int64_t i = 1; i <= static_cast<std::int64_t>(f.size()); ++i) xf.push_back(double(n + i));
    std::vector<ChartKit::Line> lines{line(column.name, y, xs)};
    // The fitted values are drawn only when there is one per observation, because they are paired
    // with the x values of the history.
    if (!fitted.empty() && static_cast<std::int64_t>(fitted.size()) == n)
        lines.push_back(line(T("Fitted"), fitted, xs, DiduzCharts::LineDash::dot));
    ChartKit::Line forecastLine = line(T("Forecast"), f, xf, DiduzCharts::LineDash::dash);
    if (band) {
        forecastLine.lower = band->first;
        forecastLine.upper = band->second;
    }
    lines.push_back(std::move(forecastLine));
    auto spec = ChartKit::lines(lines, T("Period"), column.name, "", false);
    // Half a period past the last observation, so the line falls between history and forecast: at
    // 84.5 for 84 observations.
    spec.annotations.push_back(DiduzCharts::Annotation::referenceLine(DiduzCharts::AnnotationOrientation::vertical, double(n) + 0.5, "", std::nullopt,
                                                                      DiduzCharts::SeriesAxis::primary));
    std::vector<ReportTable::Entry> model{{T("Method"), Value::text(method), CellFormat::autoFormat()},
                                         {T("First value"), Value::num(y.front()), CellFormat::autoFormat()},
                                         {T("Last value"), Value::num(y.back()), CellFormat::autoFormat()},
                                         {T("CAGR per period"), finiteValue(cagr), CellFormat::percent(4)}};
    model.insert(model.end(), methodRows.begin(), methodRows.end());
    // Row 0 is the header. It gains two columns when there is a band, and each row below must then
    // gain two as well to keep the table rectangular.
    std::vector<std::vector<Value>> table{{Value::text(T("Period")), Value::text(T("Forecast"))}};
    if (band) {
        table[0].push_back(Value::text(T("Lower bound")));
        table[0].push_back(Value::text(T("Upper bound")));
    }
    for (std::size_t i = 0; i < f.size(); ++i) {
        std::vector<Value> line{Value::num(double(n) + double(i + 1)), finiteValue(f[i])};
        if (band) {
            // A bound with no counterpart for this forecast becomes an empty value, which holds
            // the column in place.
            line.push_back(i < band->first.size() ? finiteValue(band->first[i]) : Value());
            line.push_back(i < band->second.size() ? finiteValue(band->second[i]) : Value());
        }
        table.push_back(std::move(line));
    }
    std::optional<std::string> tableNote;
    if (band) {
        // The level as a whole percentage where it is one (95 %), else with the decimal it needs: a level
        // corrected to 99.9 % is not a 100 % interval.
        int digits = 0;
        // Adds a decimal until the percentage is whole at that precision, up to two. For 0.95, 95
        // is already whole and digits stays 0; for 0.999, 99.9 is not but 999 is, so digits
        // becomes 1. The tolerance of 1e-9 absorbs binary rounding in the products.
        while (digits < 2 && std::fabs(level * 100 * std::pow(10, digits) - std::round(level * 100 * std::pow(10, digits))) > 1e-9)
            ++digits;
        tableNote = T("Bounds of the %@ prediction interval.", {Fmt::percent(level, digits, input.locale)});
    }
    std::vector<ResultBlock> blocks{
        {std::move(metrics)},
        {ChartBlock{T("History and forecast"), std::move(spec),
                    std::isfinite(last)
                        ? T("%d observations of %@ followed by %d forecast periods by %@; the last forecast is %@.", {column.name, method, Fmt::number(last, input.locale)},
                            {n, h})
                        : T("%d observations of %@ followed by %d forecast periods by %@; the last forecast lies beyond the numbers a cell holds.",
                            {column.name, method}, {n, h}),
                    260}},
        {ReportTable::keyValue(T("Model"), std::nullopt, model)},
        {ReportTable(T("Forecasts"), std::move(table), 1, false, {{0, CellFormat::integerFormat()}}, {}, tableNote)}};
    if (!notes.empty()) blocks.push_back(ResultBlock::note(std::move(notes)));
    // The action receives the column's position on the sheet and the converted forecasts, so what
    // it writes is in the unit of the data.
    return ToolResult(T("Forecast"), T("%@ — %@, %d periods ahead", {column.name, method}, {h}), std::move(blocks),
                      {appendAction(frame, column.sheetColumn, f)}, T("Forecast"));
}

}  // namespace FinanceStudio::ForecastTool
