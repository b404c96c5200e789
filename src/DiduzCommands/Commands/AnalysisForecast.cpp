// statistics.forecast: the next periods of a series held in one column or one row, by a linear trend,
// exponential smoothing, drift or seasonal naive, with prediction intervals where the model has them.

#include <cmath>

#include "DiduzCommands/Commands/AnalysisCommands.hpp"
#include "DiduzCommands/Commands/Detail/AnalysisSupport.hpp"
#include "DiduzCommands/Core/DiduzCommandError.hpp"
#include "DiduzCommands/Support/Fields.hpp"
#include "FinanceModels/Forecasting.hpp"
#include "Statistics/Core/Report.hpp"
#include "Statistics/TimeSeries/ExponentialSmoothing.hpp"

namespace DiduzCommands::AnalysisCommands {

namespace {

using namespace Detail::Analysis;
using P = CommandSchema::Property;
using Code = DiduzCommandError::Code;
namespace ES = Statistics::ExponentialSmoothing;

// One forecast as run() returns it. lower and upper are either both set or both empty, and when
// set they need one entry per forecast value, because grid() indexes all three vectors together.
struct Forecast {
    std::vector<double> values;
    std::optional<std::vector<double>> lower, upper;
    JSONValue::Object fit;
};

// check() and body() both take the method from here, so they agree on the default, which must also
// match the one in the input schema.
std::string methodOf(const JSONValue& input) {
    const auto* m = input["method"].stringValue();
    return m ? *m : "linearTrend";
}

// The schema cannot tie "seasonLength" to the method and leaves it optional. Without this test
// run() would fall back to a season of 1 for the two seasonal methods.
void check(const JSONValue& input) {
    const std::string method = methodOf(input);
    if ((method == "holtWinters" || method == "seasonalNaive") && input["seasonLength"].isNull()) {
        throw DiduzCommandError(Code::invalidInput, "$.seasonLength: is required for " + method,
                                JSONValue::object({{"path", JSONValue("$.seasonLength")}}));
    }
}

// The series: the clipped range read down its column or along its row, header and trailing blanks removed.
std::vector<double> readSeries(const JSONValue& input, WorkbookScope& scope) {
    const auto [sheet, range] = scope.range(input, "range");
    auto clipped = scope.analysedArea(range, sheet);
    // No area left after clipping means there is nothing to forecast from; the message names the
    // range as it was requested.
    if (!clipped) throw DiduzCommandError(Code::analysisError, scope.describe(sheet, range) + " holds no data.");
    // A series is cut to the cells that hold content on every side, so A1:B10 over data in column A alone
    // is that one column, not a two-column range.
    if (const auto used = scope.workbook.sheets[static_cast<std::size_t>(sheet)]->data.cells.usedRange(true))
        if (const auto inner = clipped->intersection(*used)) clipped = *inner;
    // Tested after the cut, so only content counts: A1:B10 with values in both columns stays two
    // wide and is refused as 10 × 2.
    if (clipped->rows() > 1 && clipped->cols() > 1) {
        throw DiduzCommandError(Code::invalidInput,
                                "$.range: a series is one column or one row (" + std::to_string(clipped->rows()) +
                                    " \u00D7 " + std::to_string(clipped->cols()) + " given)",
                                JSONValue::object({{"path", JSONValue("$.range")}}));
    }
    // Placed after the shape checks and before the first cell value is read.
    scope.settle();
    std::vector<DiduzCore::Value> cells;
    const auto& s = *scope.workbook.sheets[static_cast<std::size_t>(sheet)];
    // One dimension is 1 at this point, so the nested loops yield the cells in time order, down
    // the column or along the row.
    for (std::int64_t r = clipped->r0; r <= clipped->r1; ++r) {
        for (std::int64_t c = clipped->c0; c <= clipped->c1; ++c) cells.push_back(s.value(r, c).scalar());
    }
    // The header goes before the trailing blanks are trimmed. If the title is the only content,
    // the list ends up empty and so does the returned series.
    if (boolMember(input, "hasHeader", false) && !cells.empty()) cells.erase(cells.begin());
    while (!cells.empty() && cells.back().isBlank()) cells.pop_back();
    std::vector<double> series;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        // Blanks at the end are already gone, so a blank found here is a gap inside the series.
        // Skipping it would move every later observation one period forward in time, so it is an
        // error. The number in the message counts from the first value after the header: with a
        // header in A1, observation 3 is cell A4.
        if (!cells[i].isNumber()) {
            const std::string what = cells[i].isBlank() ? "empty" : cells[i].description();
            throw DiduzCommandError(Code::analysisError, "Observation " + std::to_string(i + 1) +
                                                             " of the series is not a number (" + what + ").");
        }
        series.push_back(cells[i].asNumber());
    }
    return series;
}

// beta, gamma and phi are optional in the fit and go through optionalNumber(), while alpha is
// always present. The keys stay the same for every smoothing method.
JSONValue::Object smoothingFit(const Statistics::ExponentialSmoothingFit& f) {
    return {{"alpha", JSONValue(f.parameters.alpha)},
            {"beta", optionalNumber(f.parameters.beta)},
            {"gamma", optionalNumber(f.parameters.gamma)},
            {"phi", optionalNumber(f.parameters.phi)},
            {"rmse", JSONValue(f.rmse())},
            {"mae", JSONValue(f.mae())},
            {"aic", JSONValue(f.aic())},
            {"bic", JSONValue(f.bic())},
            {"converged", JSONValue(f.converged)},
            {"trend", JSONValue(ES::toString(f.trend))},
            {"seasonal", JSONValue(ES::toString(f.seasonal))}};
}

// Common end of the smoothing methods. When the fit offers no interval, both bounds stay unset,
// which later gives null in the answer and a table without bound columns.
Forecast smoothed(const Statistics::ExponentialSmoothingFit& f, std::int64_t horizon, double confidence) {
    Forecast out{f.forecast(horizon), {}, {}, smoothingFit(f)};
    if (auto interval = f.forecastInterval(horizon, confidence)) {
        out.lower = std::move(interval->lower);
        out.upper = std::move(interval->upper);
    }
    return out;
}

// Picks the model by name; each branch returns, and whatever matches none of them ends in the
// linear trend at the bottom. The defaults of 12 periods and 0.95 repeat those used elsewhere in
// the command and have to change together with them.
Forecast run(const std::string& method, const std::vector<double>& series, const JSONValue& input) {
    const std::int64_t horizon = input["horizon"].intValue().value_or(12);
    const double confidence = numberMember(input, "confidence", 0.95);
    const std::int64_t season = input["seasonLength"].intValue().value_or(1);
    // Covers the three methods without a season, which differ only in their trend; the season
    // length of 1 goes with Seasonal::none.
    const auto smooth = [&](ES::Trend trend) {
        return smoothed(ES::fit(series, trend, ES::Seasonal::none, 1, std::nullopt, ES::Initialization::heuristic()),
                        horizon, confidence);
    };
    namespace F = FinanceModels::Forecasting;
    if (method == "simpleExponential") return smooth(ES::Trend::none);
    if (method == "holt") return smooth(ES::Trend::additive);
    if (method == "holtDamped") return smooth(ES::Trend::dampedAdditive);
    if (method == "holtWinters") {
        return smoothed(F::holtWinters(series, season, boolMember(input, "multiplicative", false), false), horizon,
                        confidence);
    }
    if (method == "drift") {
        auto values = F::drift(series, horizon);
        // The average step between the first and last observation: 10, 12, 16 gives (16 - 10) / 2
        // = 3. The size test avoids a division by zero for one value and access to the ends of an
        // empty series.
        const double perPeriod = series.size() < 2 ? NAN
                                                   : (series.back() - series.front()) / static_cast<double>(series.size() - 1);
        return {std::move(values), {}, {}, {{"driftPerPeriod", JSONValue(perPeriod)}}};
    }
    if (method == "seasonalNaive") return {F::seasonalNaive(series, season, horizon), {}, {}, {{"seasonLength", JSONValue(season)}}};
    // Reached for linearTrend, the default method.
    const auto trend = F::linearTrend(series);
    // The bounds start as empty vectors and not as unset optionals, because the loop below appends
    // through them.
    Forecast out{trend.forecasts(horizon), std::vector<double>{}, std::vector<double>{},
                 {{"slope", JSONValue(trend.slope)},
                  {"intercept", JSONValue(trend.intercept)},
                  {"rSquared", JSONValue(trend.rSquared)},
                  {"standardError", JSONValue(trend.standardError)}}};
    // Steps count from 1, the first period after the last observation, matching the order of the
    // forecast values.
    for (std::int64_t step = 1; step <= horizon; ++step) {
        const auto [lo, hi] = trend.predictionInterval(step, confidence);
        out.lower->push_back(lo);
        out.upper->push_back(hi);
    }
    return out;
}

// Lays the forecast out as a header and one row per period, two columns wide, or four when both
// bounds exist.
Statistics::Table grid(const Forecast& f, std::size_t observations, double confidence) {
    namespace R = Statistics::Report;
    const bool bounds = f.lower && f.upper;
    // Rounding matters because a product such as 0.57 * 100 can fall just below 57 in binary and
    // would be cut to 56. Only the column title is rounded; the bounds were computed with the
    // exact level.
    const std::string percent = std::to_string(std::lround(confidence * 100)) + "%";
    Statistics::Table rows{{R::text("Period"), R::text("Forecast")}};
    if (bounds) {
        rows[0].push_back(R::text("Lower " + percent));
        rows[0].push_back(R::text("Upper " + percent));
    }
    for (std::size_t i = 0; i < f.values.size(); ++i) {
        // Periods continue the numbering of the series: after 24 observations the first forecast
        // row is period 25.
        Statistics::Row row{R::integer(static_cast<std::int64_t>(observations + i + 1)), R::num(f.values[i])};
        if (bounds) {
            row.push_back(R::num((*f.lower)[i]));
            row.push_back(R::num((*f.upper)[i]));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Reads the series, runs the model and passes both the JSON members and the table to finish(),
// which completes the answer.
JSONValue body(const JSONValue& input, WorkbookScope& scope) {
    const auto series = readSeries(input, scope);
    const std::string method = methodOf(input);
    const auto f = run(method, series, input);
    // Missing bounds become null and keep their keys, as the output schema requires lower and
    // upper but lets them be null.
    const auto bounds = [](const std::optional<std::vector<double>>& v) { return v ? JSONArrays::numbers(*v) : JSONValue(); };
    // The reported horizon is the number of values produced, not the number asked for.
    return finish({{"method", JSONValue(method)},
                   {"observations", JSONValue(static_cast<std::int64_t>(series.size()))},
                   {"horizon", JSONValue(static_cast<std::int64_t>(f.values.size()))},
                   {"forecast", JSONArrays::numbers(f.values)},
                   {"lower", bounds(f.lower)},
                   {"upper", bounds(f.upper)},
                   {"fit", JSONValue(f.fit)}},
                  grid(f, series.size(), numberMember(input, "confidence", 0.95)), input, scope);
}

CommandDescriptor forecastDescriptor() {
    // The minimum of 2 for "seasonLength" applies only when it is given; whether it is needed
    // depends on the method and is decided in check().
    auto input = Fields::input(
        {Fields::sheet(), P::required("range", Fields::range("The series: one column (or one row), in time order.")),
         P::optional("hasHeader", CommandSchema::boolean("The first cell is a title.").withDefault(false)),
         P::optional("method", CommandSchema::enumeration({"linearTrend", "simpleExponential", "holt", "holtDamped",
                                                           "holtWinters", "drift", "seasonalNaive"})
                                   .withDefault("linearTrend")),
         P::optional("horizon", CommandSchema::integer("Periods to forecast.", 1, 10000).withDefault(12)),
         P::optional("seasonLength", CommandSchema::integer("Periods per season (holtWinters, seasonalNaive).", 2, 10000)),
         P::optional("multiplicative",
                     CommandSchema::boolean("Multiplicative seasonality (holtWinters).").withDefault(false)),
         P::optional("confidence", levelSchema()), Fields::outputTarget()});
    // Single items may be null as well as whole bound arrays, so a reader has to handle both.
    const auto numbers = CommandSchema::array(CommandSchema::number().orNull());
    auto output = outputSchema({P::required("method", CommandSchema::string()),
                                P::required("observations", CommandSchema::integer()),
                                P::required("horizon", CommandSchema::integer()), P::required("forecast", numbers),
                                P::required("lower", numbers.orNull()), P::required("upper", numbers.orNull()),
                                P::required("fit", CommandSchema::openObject(
                                                       "Parameters and error measures of the fitted model."))});
    return descriptor(
        "statistics.forecast", "Forecast a series",
        "Forecasts the next periods of a series: linear trend, exponential smoothing (simple, Holt, damped Holt, "
        "Holt\u2013Winters with parameters fitted by least squares), naive with drift, or seasonal naive. Prediction "
        "intervals are returned where the model defines them. With \u201Coutput\u201D, the result table is also "
        "written into the workbook (workbook:write required).",
        std::move(input), std::move(output));
}

}  // namespace

// Built once on the first call; check is handed over with body so that the seasonal rule belongs
// to the command itself.
const DiduzCommandPtr& forecast() {
    static const DiduzCommandPtr c =
        std::make_shared<SyncCommand>(forecastDescriptor(), body, CommandFunctions{writesOutput, check});
    return c;
}

}  // namespace DiduzCommands::AnalysisCommands
