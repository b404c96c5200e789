/*
 * Fits an ARIMA model to one series and reports its parameters, a forecast with a prediction band
 * and a check of the residuals. A run first rejects a series that is too short or does not vary,
 * then fits, forecasts and builds the axis. The axis depends on the rows the series kept, so the
 * series must come first. Chart, forecast table and write action draw on the same forecast. A
 * failed residual test or a fit that did not converge adds a note, whereas unusable data stops the
 * run.
 */
#include <algorithm>
#include <cmath>

#include "AnalysisKit/Model/ChartKit.hpp"
#include "AnalysisKit/Model/Interpretation.hpp"
#include "StatsModels/StatsModelTools.hpp"
#include "StatsModels/Support.hpp"
#include "StatsModels/TimeSeries/ForecastSupport.hpp"
#include "Statistics/Regression/RegressionDiagnostics.hpp"
#include "Statistics/TimeSeries/ARIMA.hpp"

namespace StatsModels::ARIMATool {

using namespace AnalysisKit;

namespace {

// The ids are the keys `run` reads, so renaming one means changing it there too. The upper limits
// on p, d and q also bound the data needed: at most 8 + 2 + 8 + 8 = 26 values.
ToolDescriptor make() {
    ToolDescriptor d;
    d.id = "timeseries.arima";
    d.title = T("ARIMA(p, d, q)");
    d.group = T("Time series");
    d.systemImage = "function";
    d.summary = T("Fits a non-seasonal ARIMA model by exact Gaussian maximum likelihood and forecasts with prediction intervals.");
    d.fields = {FormField::range("data", T("Data range")),
                FormField::column("series", T("Series"), "data", true).preferring(FieldKind::Prefer::values),
                FormField::column("time", T("Dates or x values"), "data", true, true, std::nullopt,
                                  T("Optional increasing dates or numbers for the chart axis."))
                    .preferring(FieldKind::Prefer::dates),
                FormField::integer("p", T("AR order p"), 1, 0, 8),
                FormField::integer("d", T("Differencing order d"), 1, 0, 2),
                FormField::integer("q", T("MA order q"), 1, 0, 8),
                FormField::choice("mean", T("Constant term"), {{"auto", T("Automatic")}, {"yes", T("Include")}, {"no", T("Omit")}},
                                  std::nullopt, T("Automatic: a mean when d = 0, no drift when d > 0.")),
                FormField::integer("horizon", T("Forecast horizon"), 12, 1, 500),
                FormField::percent("level", T("Prediction level"), 0.95, 0.5, 0.9999),
                FormField::integer("lags", T("Ljung–Box lags"), 10, 1, 100),
                FormField::alpha(T("Significance level α"))};
    d.info = {T("Estimation: exact Gaussian likelihood (Kalman filter on the differenced series) maximised by "
                "Nelder–Mead from 3 starts. Conditional sum of squares is not offered."),
              T("At fixed parameters the log-likelihood matches statsmodels to 1e-10. Optimised estimates agree with "
                "statsmodels ARIMA.fit() to about 2e-3 in the parameters and 1e-4 in the log-likelihood."),
              T("Standard errors come from the numerically differentiated observed information and agree with "
                "statsmodels to about 2 %."),
              T("Seasonal ARIMA (P, D, Q)m and exogenous regressors are not shipped."),
              T("Prediction intervals include state uncertainty but ignore parameter uncertainty.")};
    d.run = run;
    d.demo = [](DiduzUI::WorkbookSession&, FormValues& v) {
        v.setRange("data", "Series!A1:B85", true);
        v.setColumn("series", 1);
        v.setColumn("time", 0);
        v.setInt("p", 2);
        v.setInt("d", 1);
        v.setInt("q", 1);
    };
    return d;
}

}  // namespace

// Cuts the four-character prefix and keeps the lag, so "ar.L2" becomes "φ2 (AR)". A name not
// recognised is returned unchanged and still labels its row.
std::string parameterName(const std::string& name) {
    if (name == "mean") return T("Mean μ");
    if (name == "drift") return T("Drift μ");
    if (name == "sigma2") return T("Innovation variance σ²");
    if (name.starts_with("ar.L")) return "φ" + name.substr(4) + " (AR)";
    if (name.starts_with("ma.L")) return "θ" + name.substr(4) + " (MA)";
    return name;
}

const ToolDescriptor& descriptor() {
    static const ToolDescriptor d = make();
    return d;
}

ToolResult run(const ToolInput& input) {
    const auto& v = input.values;
    const std::int64_t p = v.int64("p"), d = v.int64("d"), q = v.int64("q");
    // The minimum grows with the model: ARIMA(2, 1, 1) needs 2 + 1 + 1 + 8 = 12 numeric values.
    const auto series = Sup::series(input, "series", p + d + q + 8);
    // Stays empty for "auto", which leaves the decision to the fit.
    std::optional<bool> includeMean;
    if (v.choice("mean") == "yes") includeMean = true;
    if (v.choice("mean") == "no") includeMean = false;
    // A series that does not vary (once differenced d times) leaves no innovation to estimate.
    std::vector<double> differenced = series.values;
    // Differences in place from left to right, so each step reads its right neighbour before that
    // is overwritten; the last slot has no neighbour and is dropped. With d = 2, the squares 1, 4,
    // 9, 16 become 3, 5, 7 and then 2, 2, which the check below rejects.
    for (std::int64_t k = 0; k < d && differenced.size() > 1; ++k) {
        for (std::size_t i = 0; i + 1 < differenced.size(); ++i)
            differenced[i] = differenced[i + 1] - differenced[i];
        differenced.pop_back();
    }
    // Equality is exact here. front() is valid because the minimum length leaves at least eight
    // values after differencing.
    if (std::all_of(differenced.begin(), differenced.end(),
                    [&](double x) { return x == differenced.front(); }))
        throw ToolError(
            d == 0
                ? T("“%@” is constant: there is no variation for an ARIMA model to fit.", {series.name})
                : T("“%@” does not vary once differenced: there is no variation for an ARIMA model to fit.",
                    {series.name}));
    // The fit gets the original values together with d; the differenced copy served only for the
    // check above.
    const auto fit = Statistics::ARIMA::fit(series.values, {p, d, q}, includeMean, std::nullopt, input.context());
    input.checkCancelled();
    // At least one step, so the forecast is not empty when the chart's description reads its last
    // mean.
    const std::int64_t horizon = std::max<std::int64_t>(1, v.int64("horizon"));
    const double level = Sup::level(v, "level");
    // α affects only the worded Ljung–Box decision; the width of the forecast band comes from
    // `level`.
    const double alpha = Sup::alpha(v);
    const auto interval = fit.forecast(horizon, level);
    // Built from the rows the series kept, so position i on the axis belongs to value i.
    const auto axis = Sup::axis(input, "time", series.rows);

    std::vector<std::vector<Value>> params{{Value::text(T("Parameter")), Value::text(T("Estimate")),
                                            Value::text(T("Std. error")), Value::text("z"), Value::text(T("p-value"))}};
    const auto z = fit.zStatistics();
    const auto pv = fit.pValues();
    bool missingSE = false;
    // The names decide the rows. Standard errors, z and p-values may be shorter or lack entries,
    // but `estimates` is indexed directly and must be as long as the names.
    for (std::size_t i = 0; i < fit.parameterNames.size(); ++i) {
        // The variance row leaves z and p empty: a variance cannot be negative, so the usual
        // two-sided test against zero does not suit it.
        const bool sigma = fit.parameterNames[i] == "sigma2";
        const auto se = i < fit.standardErrors.size() ? fit.standardErrors[i] : std::nullopt;
        if (!se) missingSE = true;
        params.push_back({Value::text(parameterName(fit.parameterNames[i])), finiteValue(fit.estimates[i]), finiteValue(se),
                          sigma ? Value() : finiteValue(i < z.size() ? z[i] : std::nullopt),
                          sigma ? Value() : finiteValue(i < pv.size() ? pv[i] : std::nullopt)});
    }
    ReportTable paramTable(T("Parameters"), std::move(params), 1, true,
                           {{1, CellFormat::fixed(4)}, {2, CellFormat::fixed(4)}, {3, CellFormat::fixed(3)}, {4, CellFormat::pValue()}});
    if (missingSE) paramTable.note = T("A standard error is missing where the information matrix could not be inverted.");

    std::vector<Metric> metrics{Metric::number(T("Log-likelihood"), fit.logLikelihood, CellFormat::fixed(3)),
                                Metric::number("AIC", fit.aic, CellFormat::fixed(3)),
                                Metric::number("BIC", fit.bic, CellFormat::fixed(3)),
                                Metric::number(T("Observations used"), double(fit.nobs), CellFormat::integerFormat())};

    const double last = series.values.back();
    // The first d observations have no value to be differenced against, so the fitted line skips
    // their positions: 84 values with d = 1 leave 83. The min keeps the iterator inside the axis.
    std::vector<double> fittedX(axis.values.begin() + std::min<std::ptrdiff_t>(d, static_cast<std::ptrdiff_t>(axis.values.size())),
                                axis.values.end());
    std::vector<double> fitted(fit.fitted.begin(), fit.fitted.end());
    // The line needs as many points as positions, so a shortfall is filled with NaN and a surplus
    // cut off.
    fitted.resize(fittedX.size(), NAN);
    // The forecast line starts at the last observation with a band of zero width, which joins it
    // to the series.
    std::vector<double> fx{axis.values.back()}, fy{last}, lo{last}, hi{last};
    for (double x : axis.extended(horizon)) fx.push_back(x);
    for (std::size_t i = 0; i < interval.mean.size(); ++i) {
        fy.push_back(interval.mean[i]);
        lo.push_back(interval.lower[i]);
        hi.push_back(interval.upper[i]);
    }
    std::vector<ChartKit::Line> lines{
        {series.name, series.values, axis.values, std::nullopt, std::nullopt, DiduzCharts::LineDash::solid, DiduzCharts::MarkerShape::none},
        {T("Fitted"), fitted, fittedX, std::nullopt, std::nullopt, DiduzCharts::LineDash::dot, DiduzCharts::MarkerShape::none},
        {T("Forecast"), fy, fx, lo, hi, DiduzCharts::LineDash::dash, DiduzCharts::MarkerShape::none}};
    ChartBlock chart{T("%@ — one-step predictions and forecast", {series.name}),
                     ChartKit::lines(lines, axis.title, series.name, "", axis.isDate),
                     T("%d observations of %@ followed by %d forecasts %@; the last forecast is %@.",
                       {series.name, T("with a %@ prediction band", {Fmt::percent(level, 0, input.locale)}),
                        Fmt::number(interval.mean.back(), input.locale)},
                       {static_cast<std::int64_t>(series.values.size()), horizon}),
                     290};

    std::vector<ResultBlock> blocks{{std::move(metrics)}, {std::move(chart)}, {std::move(paramTable)}};
    std::vector<std::string> notes;
    const auto r = static_cast<std::int64_t>(fit.residuals.size());
    // At least p + q + 1 lags leaves one degree of freedom, and the cap then keeps the lag below
    // the residual count. For ARIMA(2, 1, 1) with 83 residuals, a request of 1 becomes 4 and a
    // request of 100 becomes 81.
    const std::int64_t lags = std::min(std::max(v.int64("lags"), p + q + 1), r >= 4 ? r - 2 : 1);
    // A failure in here turns into a note, so the parameters and the forecast are still reported.
    try {
        // Ljung–Box takes the p + q fitted coefficients off the lags to get its degrees of
        // freedom: 10 lags with p = 2 and q = 1 leave 7.
        const auto lb = Statistics::RegressionDiagnostics::ljungBox(fit.residuals, lags, p + q, false);
        blocks.push_back({ReportTable::keyValue(
            T("Ljung–Box test on the residuals"), std::pair{L("Quantity"), L("Value")},
            {{T("Lags"), Value::num(double(lags)), CellFormat::integerFormat()},
             {T("Q statistic"), finiteValue(lb.statistic), CellFormat::fixed(4)},
             {T("Degrees of freedom"), finiteValue(lb.df.empty() ? std::nullopt : std::optional<double>(lb.df.front())),
              CellFormat::integerFormat()},
             {T("p-value"), finiteValue(lb.pValue), CellFormat::pValue()}})});
        // The null hypothesis is the favourable outcome here: a small p-value points to structure
        // in the residuals that the model did not capture.
        if (lb.pValue)
            blocks.push_back(ResultBlock::interpretation(Interpret::decision(
                *lb.pValue, alpha, T("the residuals are not autocorrelated up to the chosen lag"), input.locale)));
    } catch (const std::exception& e) {
        notes.push_back(T("%@ could not be computed: %@", {"Ljung–Box", ToolError::describe(e)}));
    }
    // One object feeds both the table and the write action, so the two work from the same numbers.
    ForecastSupport::Forecast forecast{interval.mean, interval.lower, interval.upper, interval.standardError};
    blocks.push_back({ForecastSupport::table(axis, forecast, level, input.locale)});
    if (!fit.converged) notes.push_back(T("The likelihood optimisation did not report convergence; the best parameters found are shown."));
    if (auto n = Sup::droppedNote(series)) notes.push_back(*n);
    notes.push_back(T("Estimates are approximate to the documented tolerances (about 2e-3 against statsmodels); see the method notes."));
    blocks.push_back(ResultBlock::note(notes));
    return ToolResult(T("ARIMA(%d, %d, %d)", {}, {p, d, q}), T("%@ — series: %@", {series.frame.label(), series.name}),
                      std::move(blocks), {ForecastSupport::writeAction(series, input.column("series", "data"), forecast)},
                      std::string("ARIMA"));
}

}  // namespace StatsModels::ARIMATool
