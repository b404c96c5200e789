#include <algorithm>
#include <cmath>

#include "AnalysisKit/Model/Caps.hpp"
#include "AnalysisKit/Model/ChartKit.hpp"
#include "AnalysisKit/Model/Interpretation.hpp"
#include "StatsModels/StatsModelTools.hpp"
#include "StatsModels/Support.hpp"
#include "Statistics/Descriptive/Basic.hpp"
#include "Statistics/Regression/LinearRegression.hpp"
#include "Statistics/Regression/RegressionDiagnostics.hpp"

namespace StatsModels::LinearRegressionTool {

using namespace AnalysisKit;
using Statistics::CovarianceType;
using Statistics::LinearModelResult;

namespace {

struct CovarianceOption {
    const char* id;
    const char* label;  // looked up unless it is an estimator's short name
    CovarianceType::Kind kind;
};
constexpr CovarianceOption covarianceOptions[] = {
    {"classical", "Classical", CovarianceType::Kind::nonrobust}, {"hc0", "HC0", CovarianceType::Kind::hc0},
    {"hc1", "HC1", CovarianceType::Kind::hc1},                   {"hc2", "HC2", CovarianceType::Kind::hc2},
    {"hc3", "HC3", CovarianceType::Kind::hc3},                   {"hac", "HAC (Newey–West)", CovarianceType::Kind::hac},
};

ToolDescriptor make() {
    ToolDescriptor d;
    d.id = "regression.linear";
    d.title = T("Linear Regression");
    d.group = T("Regression");
    d.systemImage = "chart.line.uptrend.xyaxis";
    d.summary = T("Ordinary or weighted least squares with classical, heteroskedasticity-robust, HAC or clustered standard errors, diagnostics and residual plots.");
    std::vector<FieldOption> cov;
    for (const auto& o : covarianceOptions) cov.push_back({o.id, o.label[0] == 'H' && o.label[1] == 'C' ? o.label : T(o.label)});
    d.fields = {FormField::range("data", T("Data range")),
                FormField::column("y", T("Dependent variable (y)"), "data", true),
                FormField::columns("x", T("Regressors (X)"), "data", true, true),
                FormField::column("weights", T("Weights (WLS)"), "data", true, true, std::nullopt,
                                  T("Positive weights proportional to the inverse error variances. None = ordinary least squares.")),
                FormField::toggle("intercept", T("Include an intercept"), true),
                FormField::choice("cov", T("Standard errors"), cov),
                FormField::integer("hacLags", T("HAC lags"), 4, 0, 200, std::nullopt,
                                   [](const FormValues& v) { return v.choice("cov") == "hac"; }),
                FormField::toggle("smallSample", T("Small-sample correction"), true, std::nullopt,
                                  [](const FormValues& v) { return v.choice("cov") == "hac"; }),
                FormField::percent("level", T("Confidence level"), 0.95, 0.5, 0.9999),
                FormField::integer("lags", T("Lags for the autocorrelation tests"), 2, 1, 60),
                FormField::alpha(T("Significance level α"))};
    d.info = {T("Coefficients, standard errors and fit statistics follow statsmodels OLS / WLS (validated to 1e-10)."),
              T("With a robust covariance, p-values and intervals use the normal distribution and F is the robust Wald test."),
              T("HAC uses the Bartlett kernel on observations in sheet order."),
              T("Durbin–Watson is reported as a statistic only (no p-value).")};
    d.run = run;
    d.demo = [](DiduzUI::WorkbookSession&, FormValues& v) {
        v.setRange("data", "Regression!A1:G121", true);
        v.setColumn("y", 0);
        v.setColumns("x", {1, 2, 3});
        v.setChoice("cov", "hc3");
    };
    return d;
}

std::vector<ChartBlock> residualCharts(const LinearModelResult& m, std::string_view locale) {
    const double s = Statistics::Descriptive::standardDeviation(m.residuals, true);
    const auto n = static_cast<std::int64_t>(m.residuals.size());
    std::vector<ChartBlock> out;
    out.push_back({T("Residuals vs fitted values"),
                   ChartKit::scatter({{T("Residuals"), m.fitted, m.residuals}}, T("Fitted value"), T("Residual"), {0}, {}, false),
                   T("Scatter of %d residuals against fitted values; residual standard deviation %@.", {Fmt::number(s, locale)}, {n}),
                   220});
    const auto qq = ChartKit::normalQQ(m.studentizedResiduals);
    out.push_back({T("Normal Q–Q plot of studentized residuals"),
                   ChartKit::scatter({{T("Studentized residuals"), qq.theoretical, qq.ordered}},
                                     T("Theoretical normal quantile"), T("Studentized residual"), {}, {}, false),
                   T("Ordered studentized residuals against normal quantiles; smallest %@, largest %@.",
                     {Fmt::number(qq.ordered.empty() ? NAN : qq.ordered.front(), locale),
                      Fmt::number(qq.ordered.empty() ? NAN : qq.ordered.back(), locale)}),
                   220});
    out.push_back({T("Histogram of residuals"),
                   ChartKit::histogram(m.residuals, T("Residual"), T("Frequency"), DiduzCharts::BinRule::auto_, 10),
                   T("Histogram of %d residuals centred on zero with standard deviation %@.", {Fmt::number(s, locale)}, {n}),
                   220});
    double largest = 0;
    std::int64_t at = 0;
    for (std::size_t i = 0; i < m.cooksDistance.size(); ++i)
        if (std::isfinite(m.cooksDistance[i]) && (at == 0 || m.cooksDistance[i] > largest)) {
            largest = m.cooksDistance[i];
            at = static_cast<std::int64_t>(i + 1);
        }
    out.push_back({T("Leverage and Cook's distance"),
                   ChartKit::scatter({{T("Observations"), m.leverage, m.cooksDistance}}, T("Leverage"), T("Cook's distance"), {}, {}, false),
                   T("Cook's distance against leverage; the largest Cook's distance is %@ (observation %d).",
                     {Fmt::number(largest, locale)}, {at}),
                   220});
    return out;
}

// Diagnostic tests as rows of a table, with their null hypotheses and the notes of those that failed.
struct Diagnostics {
    ReportTable table;
    std::vector<std::string> nulls, notes;
};

Diagnostics diagnostics(const LinearModelResult& m, std::int64_t requestedLags, double alpha, std::string_view locale) {
    namespace RD = Statistics::RegressionDiagnostics;
    const auto k = static_cast<std::int64_t>(m.names.size());
    std::int64_t cap = m.nobs - k - 2;
    if (cap < 2) cap = 1;
    const std::int64_t lags = requestedLags <= 0 ? 1 : std::min(requestedLags, cap);
    struct Test {
        std::string name;
        std::function<Statistics::RegressionDiagnostic()> run;
    };
    const std::vector<Test> tests = {
        {T("Breusch–Pagan"), [&] { return RD::breuschPagan(m, true); }},
        {T("White"), [&] { return RD::white(m); }},
        {T("Durbin–Watson"), [&] { return RD::durbinWatson(m); }},
        {T("Breusch–Godfrey"), [&] { return RD::breuschGodfrey(m, lags); }},
        {T("Jarque–Bera"), [&] { return RD::jarqueBera(m); }},
    };
    Diagnostics out;
    std::vector<std::vector<Value>> rows{{Value::text(T("Test")), Value::text(T("Statistic")),
                                          Value::text(T("Reference distribution")), Value::text(T("p-value")),
                                          Value::text(T("Decision at α = %@", {Fmt::fixed(alpha, alpha < 0.01 ? 4 : 2, true, locale)}))}};
    for (const auto& t : tests) {
        try {
            const auto r = t.run();
            std::string dist = r.distribution;
            for (std::size_t at = dist.find("chi2"); at != std::string::npos; at = dist.find("chi2"))
                dist.replace(at, 4, "χ²");
            rows.push_back({Value::text(t.name), finiteValue(r.statistic), Value::text(dist), finiteValue(r.pValue),
                            Sup::decision(r.pValue, alpha)});
            if (!r.nullHypothesis.empty() && r.pValue) out.nulls.push_back(t.name + " — " + r.nullHypothesis);
        } catch (const std::exception& e) {
            rows.push_back({Value::text(t.name), Value::text("—"), Value(), Value(), Value()});
            out.notes.push_back(T("%@ could not be computed: %@", {t.name, ToolError::describe(e)}));
        }
    }
    out.table = ReportTable(T("Diagnostics"), std::move(rows), 1, true, {{1, CellFormat::fixed(4)}, {3, CellFormat::pValue()}});
    return out;
}

}  // namespace

const ToolDescriptor& descriptor() {
    static const ToolDescriptor d = make();
    return d;
}

ToolResult run(const ToolInput& input) {
    const auto& v = input.values;
    const auto& frame = input.frame("data");
    const auto& y = input.column("y", "data");
    auto xs = input.columns("x", "data", 1);
    xs.erase(std::remove_if(xs.begin(), xs.end(), [&](const DataColumn* c) { return c->index == y.index; }), xs.end());
    if (xs.empty()) throw ToolError(T("Choose at least one regressor other than the dependent variable."));
    const DataColumn* w = input.optionalColumn("weights", "data");
    const auto rowsTotal = frame.rowCount();
    if (rowsTotal * static_cast<std::int64_t>(xs.size() + 1) > Caps::designCells)
        throw ToolError(T("The design has more than 50,000,000 cells; choose fewer rows or regressors."));
    std::vector<std::vector<double>> columns{y.numbers};
    for (const auto* c : xs) columns.push_back(c->numbers);
    if (w) columns.push_back(w->numbers);
    const auto kept = DataFrame::listwise(columns);
    if (kept.rows.size() < 2) throw ToolError(T("At least two complete rows are needed."));
    Statistics::LinearRegression::FitOptions options;
    options.names = std::vector<std::string>{};
    for (const auto* c : xs) options.names->push_back(c->name);
    options.intercept = v.boolean("intercept");
    if (w) {
        options.weights = kept.columns.back();
        for (double x : *options.weights)
            if (!(x > 0)) throw ToolError(T("Weights must be strictly positive."));
    }
    const std::string cov = v.choice("cov");
    for (const auto& o : covarianceOptions)
        if (cov == o.id) options.covariance = CovarianceType::simple(o.kind);
    if (cov == "hac") options.covariance = CovarianceType::hac(v.int64("hacLags"), v.boolean("smallSample"));
    options.confidenceLevel = Sup::level(v, "level");
    options.dependentName = y.name;
    std::vector<std::vector<double>> x(kept.columns.begin() + 1, kept.columns.begin() + 1 + static_cast<std::ptrdiff_t>(xs.size()));
    const auto m = Statistics::LinearRegression::fit(kept.columns.front(), x, options);
    input.checkCancelled();
    const double alpha = Sup::alpha(v);
    const std::string_view locale = input.locale;

    const double rse = m.residualStandardError();
    std::vector<Metric> metrics{Metric::number(T("Observations"), double(m.nobs), CellFormat::integerFormat()),
                                Metric::number("R²", m.rSquared, CellFormat::fixed(4)),
                                Metric::number(T("Adjusted R²"), m.adjustedRSquared, CellFormat::fixed(4)),
                                Metric::number(T("Residual std. error"), rse),
                                Metric::number(T("F statistic"), m.fStatistic.value_or(NAN), CellFormat::fixed(3)),
                                Metric::number(T("p-value (F)"), m.fPValue.value_or(NAN), CellFormat::pValue())};
    const double pct = m.confidenceLevel * 100;
    const std::string levelText = Fmt::percent(m.confidenceLevel, std::round(pct) == pct ? 0 : 1, locale);
    std::vector<std::vector<Value>> coef{{Value::text(T("Term")), Value::text(T("Estimate")), Value::text(T("Std. error")),
                                          Value::text(m.usesT ? "t" : "z"), Value::text(T("p-value")),
                                          Value::text(T("%@ CI lower", {levelText})), Value::text(T("%@ CI upper", {levelText}))}};
    auto at = [](const std::vector<double>& list, std::size_t i) {
        return finiteValue(i < list.size() ? std::optional<double>(list[i]) : std::nullopt);
    };
    for (std::size_t i = 0; i < m.names.size(); ++i)
        coef.push_back({Value::text(m.names[i] == "const" ? T("Intercept") : m.names[i]), at(m.coefficients, i),
                        at(m.standardErrors, i), at(m.statistics, i), at(m.pValues, i), at(m.ciLower, i), at(m.ciUpper, i)});
    ReportTable coefficients(T("Coefficients"), std::move(coef), 1, true,
                             {{1, CellFormat::fixed(4)}, {2, CellFormat::fixed(4)}, {3, CellFormat::fixed(3)},
                              {4, CellFormat::pValue()}, {5, CellFormat::fixed(4)}, {6, CellFormat::fixed(4)}});
    std::string covLabel = T("classical");
    if (cov.size() == 3 && cov[0] == 'h' && cov[1] == 'c') {
        std::string upper = cov;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        covLabel = T("heteroskedasticity-robust (%@)", {upper});
    } else if (cov == "hac") {
        covLabel = T("HAC Newey–West, %d lags", {}, {v.int64("hacLags")});
    }
    using E = ReportTable::Entry;
    auto fitTable = ReportTable::keyValue(
        T("Fit statistics"), std::pair{L("Quantity"), L("Value")},
        {E{T("Method"), Value::text(m.method), {}}, E{T("Standard errors"), Value::text(covLabel), {}},
         E{T("Observations"), Value::num(double(m.nobs)), CellFormat::integerFormat()},
         E{T("Degrees of freedom (model)"), Value::num(double(m.dfModel)), CellFormat::integerFormat()},
         E{T("Degrees of freedom (residual)"), Value::num(double(m.dfResidual)), CellFormat::integerFormat()},
         E{"R²", finiteValue(m.rSquared), CellFormat::fixed(6)},
         E{T("Adjusted R²"), finiteValue(m.adjustedRSquared), CellFormat::fixed(6)},
         E{T("F statistic"), finiteValue(m.fStatistic), CellFormat::fixed(4)},
         E{T("p-value (F)"), finiteValue(m.fPValue), CellFormat::pValue()},
         E{T("Residual std. error"), finiteValue(rse), {}},
         E{T("Sum of squared residuals"), finiteValue(m.ssr), {}},
         E{T("Log-likelihood"), finiteValue(m.logLikelihood), CellFormat::fixed(4)},
         E{"AIC", finiteValue(m.aic), CellFormat::fixed(4)}, E{"BIC", finiteValue(m.bic), CellFormat::fixed(4)},
         E{T("Condition number"), finiteValue(m.conditionNumber), CellFormat::fixed(2)}},
        m.hasConstant ? std::nullopt : std::optional<std::string>(T("No constant in the model: R² is uncentred.")));

    std::vector<ResultBlock> blocks{{std::move(metrics)}, {std::move(coefficients)}, {std::move(fitTable)}};
    if (m.fPValue)
        blocks.push_back(ResultBlock::interpretation(
            Interpret::decision(*m.fPValue, alpha, T("all slope coefficients are zero"), locale)));
    auto diag = diagnostics(m, v.int64("lags"), alpha, locale);
    blocks.push_back({std::move(diag.table)});
    input.checkCancelled();
    blocks.push_back({residualCharts(m, locale)});
    if (!diag.nulls.empty()) blocks.push_back(ResultBlock::assumptions(diag.nulls, T("Null hypotheses of the diagnostic tests")));
    std::vector<std::string> notes;
    const auto used = static_cast<std::int64_t>(kept.rows.size());
    notes.push_back(used == rowsTotal ? T("All %d rows were used.", {}, {used})
                                      : T("Listwise deletion: %d of %d rows are complete and were used.", {}, {used, rowsTotal}));
    for (auto& n : diag.notes) notes.push_back(std::move(n));
    notes.push_back(m.usesT ? T("Inference uses Student's t with %@ degrees of freedom.", {Fmt::df(m.dfInference, locale)})
                            : T("Inference uses the normal distribution (robust covariance)."));
    blocks.push_back(ResultBlock::note(notes));

    const std::string title = T("Write Fitted Values and Residuals");
    auto action = Sup::writeColumns("write-fitted", title, frame,
                                    {T("Fitted %@", {y.name}), T("Residual %@", {y.name})},
                                    {frame.expand(m.fitted, kept.rows), frame.expand(m.residuals, kept.rows)});
    return ToolResult(T("Linear Regression (%@)", {m.method}),
                      T("%@ — dependent variable: %@", {frame.label(), y.name}), std::move(blocks), {std::move(action)},
                      std::string("Regression"));
}

}  // namespace StatsModels::LinearRegressionTool
