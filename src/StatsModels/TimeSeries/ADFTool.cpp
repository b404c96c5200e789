/*
 * Tests a series for a unit root and lays the outcome out as a report. The descriptor supplies the
 * form and points at `run`, so the field ids in the one must match the strings read in the other.
 * A run extracts the numeric series, maps the form's choices to library settings and calls the
 * test once; what follows only presents that result. The significance level affects just the
 * worded decision, while the critical values shown stay at 1, 5 and 10 %.
 */
#include <cmath>

#include "AnalysisKit/Model/ChartKit.hpp"
#include "AnalysisKit/Model/Interpretation.hpp"
#include "StatsModels/StatsModelTools.hpp"
#include "StatsModels/Support.hpp"
#include "Statistics/TimeSeries/UnitRoot.hpp"

namespace StatsModels::ADFTool {

using namespace AnalysisKit;
namespace UR = Statistics::UnitRootTest;

namespace {

// The first option of the two choice fields is also what `run` falls back to for a value it does
// not recognise: a constant term, and AIC for the lag.
ToolDescriptor make() {
    ToolDescriptor d;
    d.id = "timeseries.adf";
    d.title = T("Augmented Dickey–Fuller Test");
    d.group = T("Time series");
    d.systemImage = "arrow.triangle.turn.up.right.diamond";
    d.summary = T("Tests whether a series has a unit root (is non-stationary).");
    d.fields = {FormField::range("data", T("Data range")), FormField::column("series", T("Series"), "data", true),
                FormField::choice("regression", T("Deterministic terms"), {{"c", T("Constant")}, {"ct", T("Constant and trend")}, {"n", T("None")}}),
                FormField::choice("lagRule", T("Lag selection"), {{"aic", "AIC"}, {"bic", "BIC"}, {"fixed", T("Fixed")}}),
                FormField::integer("lags", T("Lags"), 0, 0, 100,
                                   T("Fixed: the number of lagged differences. AIC / BIC: the maximum lag (0 = automatic, 12·(n/100)^¼).")),
                FormField::alpha(T("Significance level α"))};
    d.info = {T("The statistic, the selected lag and the number of observations match statsmodels adfuller (validated on 72 cases)."),
              T("p-values use MacKinnon's (1994) response surfaces; critical values use MacKinnon (2010)."),
              T("The test rejects for large negative statistics (lower tail). Failing to reject does not prove that a unit root is present."),
              T("The “ctt” regression, t-statistic lag selection, KPSS and Phillips–Perron tests are not shipped.")};
    d.run = run;
    d.demo = [](DiduzUI::WorkbookSession&, FormValues& v) {
        v.setRange("data", "Series!A1:B85", true);
        // Columns are counted from 0 within the range, so 1 picks column B.
        v.setColumn("series", 1);
        v.setChoice("regression", "ct");
    };
    return d;
}

}  // namespace

// The descriptor is built on the first call and kept, so its texts are looked up once and the
// returned reference stays valid for later callers.
const ToolDescriptor& descriptor() {
    static const ToolDescriptor d = make();
    return d;
}

ToolResult run(const ToolInput& input) {
    const auto& v = input.values;
    // Fewer than 12 numeric values ends the run here with a ToolError, before the test is
    // attempted.
    const auto series = Sup::series(input, "series", 12);
    const std::string reg = v.choice("regression");
    // The setting and its displayed name come from two parallel tests on `reg`. A new option must
    // be added to both, or the report would name the wrong terms.
    const auto regression = reg == "n" ? UR::Regression::none : reg == "ct" ? UR::Regression::constantTrend : UR::Regression::constant;
    const std::string terms = reg == "n" ? T("none") : reg == "ct" ? T("constant and trend") : T("constant");
    const std::int64_t lags = v.int64("lags");
    const std::string rule = v.choice("lagRule");
    // Zero has two meanings. Under AIC or BIC it becomes an empty maximum, which leaves the limit
    // to the library; under the fixed rule `lags` is passed on directly, so 0 asks for no lagged
    // differences at all.
    const auto max = lags > 0 ? std::optional<std::int64_t>(lags) : std::nullopt;
    const auto selection = rule == "fixed" ? UR::LagSelection::fixed(lags) : rule == "bic" ? UR::LagSelection::bic(max) : UR::LagSelection::aic(max);
    const auto r = UR::augmentedDickeyFuller(series.values, regression, selection, input.context());
    const double alpha = Sup::alpha(v);
    using E = ReportTable::Entry;
    // A series fitted to its rounding (a perfect alternation) gives a τ of 1e15 and more: four decimals of it
    // would be digits no double holds.
    const CellFormat tau = std::fabs(r.statistic) < 1e12 ? CellFormat::fixed(4) : CellFormat::scientific();
    std::vector<E> rows{{T("ADF statistic (τ)"), finiteValue(r.statistic), tau},
                        {T("p-value (MacKinnon, lower tail)"), finiteValue(r.pValue), CellFormat::pValue()},
                        {T("Lags used"), Value::num(double(r.usedLag)), CellFormat::integerFormat()},
                        {T("Observations used"), Value::num(double(r.nobs)), CellFormat::integerFormat()},
                        {T("Deterministic terms"), Value::text(terms), {}},
                        {T("Critical value 1 %"), finiteValue(r.critical1), CellFormat::fixed(4)},
                        {T("Critical value 5 %"), finiteValue(r.critical5), CellFormat::fixed(4)},
                        {T("Critical value 10 %"), finiteValue(r.critical10), CellFormat::fixed(4)}};
    // This row is added only when the test returned a criterion.
    if (r.informationCriterion)
        rows.push_back({T("Information criterion at the selected lag"), finiteValue(r.informationCriterion), CellFormat::fixed(4)});
    std::vector<std::string> notes{T("The alternative hypothesis is stationarity (around the chosen deterministic terms); the p-value is a lower-tail probability.")};
    // Skipped rows are worth a note because the test takes neighbouring values as consecutive in
    // time, even where a gap lay between them.
    if (auto dn = Sup::droppedNote(series)) notes.push_back(*dn);
    // Counts the values charted, which can exceed `r.nobs`: differencing costs one observation and
    // each lag another, so 84 values with 2 lags leave 81 for the regression.
    const auto n = static_cast<std::int64_t>(series.values.size());
    // Blocks are given in reading order, from headline figures to notes. The empty braces after
    // them are the actions, as this tool has no columns to write back.
    return ToolResult(
        T("Augmented Dickey–Fuller Test"), T("%@ — series: %@", {series.frame.label(), series.name}),
        {{std::vector<Metric>{Metric::number(T("ADF statistic (τ)"), r.statistic, tau),
                              Metric::number(T("p-value"), r.pValue, CellFormat::pValue(), T("(lower tail)")),
                              Metric::number(T("Lags used"), double(r.usedLag), CellFormat::integerFormat()),
                              Metric::number(T("Critical value 5 %"), r.critical5, CellFormat::fixed(4))}},
         {ReportTable::keyValue(T("Augmented Dickey–Fuller test"), std::pair{L("Quantity"), L("Value")}, rows)},
         ResultBlock::interpretation(Interpret::decision(r.pValue, alpha, T("the series has a unit root (it is non-stationary)"), input.locale)),
         {ChartBlock{series.name,
                     ChartKit::lines({ChartKit::Line{series.name, series.values, std::nullopt, std::nullopt, std::nullopt,
                                                     DiduzCharts::LineDash::solid, DiduzCharts::MarkerShape::none}},
                                     T("Observation"), series.name, "", false),
                     T("Line chart of %d observations of %@.", {series.name}, {n}), 210}},
         ResultBlock::assumptions({T("Equally spaced observations in time order."),
                                   T("The lagged differences capture the serial correlation of the errors."),
                                   T("The chosen deterministic terms match the data (a trending series needs “constant and trend”).")},
                                  T("Assumptions")),
         ResultBlock::note(notes)},
        {}, T("Unit root"));
}

}  // namespace StatsModels::ADFTool
