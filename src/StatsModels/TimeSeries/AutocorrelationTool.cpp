/*
 * Builds the form description of an autocorrelation tool and runs it. A run reads one series,
 * differences it if asked, computes ACF and PACF on the same values and turns both results into a
 * chart each, one joint table and notes. The two results are read in parallel by index, with lag 0
 * at the front, so they have to keep the same lag order. The PACF may stop at a shorter lag than
 * the ACF, and the table leaves its cells empty from there on.
 */
#include <cmath>

#include "AnalysisKit/Model/ChartKit.hpp"
#include "StatsModels/StatsModelTools.hpp"
#include "StatsModels/Support.hpp"
#include "Statistics/TimeSeries/Autocorrelation.hpp"

namespace StatsModels::AutocorrelationTool {

using namespace AnalysisKit;

namespace {

ToolDescriptor make() {
    ToolDescriptor d;
    d.id = "timeseries.acf";
    d.title = T("Autocorrelation (ACF / PACF)");
    d.group = T("Time series");
    d.systemImage = "waveform.path.ecg";
    d.summary = T("Autocorrelation and partial autocorrelation functions of an equally spaced series, with significance bounds.");
    // A stored maximum lag of 0 means automatic, so run tests for values below 1 before it treats
    // the number as a lag.
    d.fields = {FormField::range("data", T("Data range")), FormField::column("series", T("Series"), "data", true),
                FormField::integer("maxLag", T("Maximum lag"), 0, 0, 500, T("0 = automatic: 10·log10(n).")),
                FormField::integer("diff", T("Difference the series first (order)"), 0, 0, 3),
                FormField::percent("level", T("Confidence level"), 0.95, 0.5, 0.9999)};
    d.info = {T("ACF uses divisor-n autocovariances with Bartlett standard errors; PACF uses the Durbin–Levinson recursion with "
                "standard error 1/√n (statsmodels acf / pacf, method “ldb”)."),
              T("The dashed bounds are ±z/√n: coefficients outside them differ from zero at the chosen level under the white-noise hypothesis.")};
    d.run = run;
    d.demo = [](DiduzUI::WorkbookSession&, FormValues& v) {
        v.setRange("data", "Series!A1:B85", true);
        v.setColumn("series", 1);
        v.setInt("maxLag", 24);
    };
    return d;
}

// Shared by both functions, so the caller passes the title and short name. T fills %@ from the
// first list and %d from the second, each in order; a reworded text must keep that order.
ChartBlock chart(const Statistics::AutocorrelationResult& r, const std::string& title, const std::string& name,
                 std::string_view locale) {
    std::vector<std::string> categories;
    std::vector<double> values;
    std::int64_t outside = 0;
    // Starts at index 1 to leave out lag 0, where the coefficient is 1 by definition and would
    // dwarf the other columns.
    for (std::size_t i = 1; i < r.lags.size(); ++i) {
        categories.push_back(std::to_string(r.lags[i]));
        values.push_back(r.values[i]);
        // The comparison is strict: with a bound of 0.214, a coefficient of -0.3 counts as outside
        // and one of exactly 0.214 does not.
        if (std::fabs(r.values[i]) > r.whiteNoiseBound) ++outside;
    }
    return {title, ChartKit::columns(categories, {{name, values}}, T("Lag"), name, r.whiteNoiseBound, ""),
            T("%@ for lags 1 to %d; %d coefficients lie outside the ±%@ bounds.", {name, Fmt::fixed(r.whiteNoiseBound, 3, true, locale)},
              {r.lags.empty() ? 0 : r.lags.back(), outside}),
            220};
}

}  // namespace

const ToolDescriptor& descriptor() {
    // Built on the first call and kept for the life of the program, so callers may hold the
    // reference.
    static const ToolDescriptor d = make();
    return d;
}

ToolResult run(const ToolInput& input) {
    const auto series = Sup::series(input, "series", 4);
    const std::int64_t order = input.values.int64("diff");
    // Order 0 uses the series as it is. Each pass at lag 1 costs one value, so 10 values at order
    // 2 leave 8.
    const auto values = order >= 1 ? Statistics::TimeSeries::difference(series.values, 1, order) : series.values;
    const auto m = static_cast<std::int64_t>(values.size());
    // The length is tested again because differencing shortened the series. With at least 4 values
    // the lag caps below stay positive: m = 4 gives 2 for the ACF and 1 for the PACF.
    if (m < 4) throw ToolError(T("Too few observations after differencing."));
    const double level = Sup::level(input.values, "level");
    const std::int64_t g = input.values.int64("maxLag");
    const auto acf = Statistics::TimeSeries::acf(values, g < 1 ? std::nullopt : std::optional<std::int64_t>(std::min(g, m - 2)), level);
    // Repeats the lag choice made for the ACF, because the PACF call needs an actual number. Its
    // own cap is m / 2 - 1: with m = 20 and a requested lag of 15, the ACF runs to 15 and the PACF
    // to 9, so the table rows for lags 10 to 15 have no PACF.
    const std::int64_t h = g >= 1 ? std::min(g, m - 2) : Statistics::TimeSeries::defaultLags(m);
    const auto pacf = Statistics::TimeSeries::pacf(values, std::min(m / 2 - 1, h), level);
    input.checkCancelled();
    std::vector<std::vector<Value>> rows{{Value::text(T("Lag")), Value::text("ACF"), Value::text(T("ACF std. error")),
                                          Value::text(T("ACF lower")), Value::text(T("ACF upper")), Value::text("PACF")}};
    for (std::size_t i = 0; i < acf.lags.size(); ++i) {
        // Skips lag 0 but still advances i, which keeps the index valid for both acf and pacf.
        if (acf.lags[i] <= 0) continue;
        rows.push_back({Value::num(double(acf.lags[i])), finiteValue(acf.values[i]), finiteValue(acf.standardErrors[i]),
                        finiteValue(acf.lower[i]), finiteValue(acf.upper[i]),
                        i < pacf.values.size() ? finiteValue(pacf.values[i]) : Value()});
    }
    // Keys are column positions: 0 is the lag, 1 to 5 are the five coefficient columns of the
    // header row. A new column needs its format here too.
    std::map<std::int64_t, CellFormat> formats{{0, CellFormat::integerFormat()}};
    for (std::int64_t c = 1; c <= 5; ++c) formats[c] = CellFormat::fixed(4);
    std::vector<std::string> notes{T("Significance bound ±%@ (%@ level, n = %d).",
                                     {Fmt::fixed(acf.whiteNoiseBound, 4, true, input.locale), Fmt::percent(level, 0, input.locale)},
                                     {acf.n})};
    if (order > 0) notes.push_back(T("The series was differenced %d time(s) before the analysis.", {}, {order}));
    if (auto dn = Sup::droppedNote(series)) notes.push_back(*dn);
    return ToolResult(T("Autocorrelation of %@", {series.name}), series.frame.label(),
                      {{ResultBlock::Charts{chart(acf, T("Autocorrelation function (ACF)"), "ACF", input.locale),
                                            chart(pacf, T("Partial autocorrelation function (PACF)"), "PACF", input.locale)}},
                       {ReportTable(T("Autocorrelations"), std::move(rows), 1, false, std::move(formats))},
                       ResultBlock::note(notes)},
                      {}, T("Autocorrelation"));
}

}  // namespace StatsModels::AutocorrelationTool
