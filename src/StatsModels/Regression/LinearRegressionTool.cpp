/*
 * Fits a linear regression, ordinary or weighted, and reports coefficients, fit statistics,
 * diagnostics, residual charts and notes. run() calls fit(), which builds the design from the
 * form, turns the chosen kind of standard error into fit options and returns model and design
 * together. The design supplies the names and row positions needed to label the output and to
 * write fitted values and residuals back. One table of covariance options feeds both the form and
 * the fit. The cluster count travels beside the model because the label for the standard errors
 * needs it.
 */
#include <algorithm>
#include <cmath>

#include "AnalysisKit/Model/Interpretation.hpp"
#include "StatsModels/Regression/RegressionDesign.hpp"
#include "StatsModels/Regression/RegressionOutput.hpp"
#include "StatsModels/StatsModelTools.hpp"
#include "StatsModels/Support.hpp"
#include "Statistics/Regression/LinearRegression.hpp"

namespace StatsModels::LinearRegressionTool {

using namespace AnalysisKit;
using Statistics::CovarianceType;
using Statistics::LinearModelResult;

namespace {

// Ties one form choice to the estimator it selects. id is the stored form value, compared as text
// in fit(), and kind is what the statistics library receives.
struct CovarianceOption {
    const char* id;
    const char* label;  // looked up unless it is an estimator's short name
    CovarianceType::Kind kind;
};
// The order here is the order in the form. Plain kinds need only an entry in this table, but "hac"
// and "cluster" take extra inputs and are also named in the visibility rules, in fit() and in
// covarianceLabel().
constexpr CovarianceOption covarianceOptions[] = {
    {"classical", "Classical", CovarianceType::Kind::nonrobust}, {"hc0", "HC0", CovarianceType::Kind::hc0},
    {"hc1", "HC1", CovarianceType::Kind::hc1},                   {"hc2", "HC2", CovarianceType::Kind::hc2},
    {"hc3", "HC3", CovarianceType::Kind::hc3},                   {"hac", "HAC (Newey–West)", CovarianceType::Kind::hac},   {"cluster", "Clustered", CovarianceType::Kind::cluster},
};

// Several fields appear only for some choices of "cov": the lags for HAC, the cluster column for
// clustered errors and the small-sample switch for both. The lambdas that decide this compare ids
// from the option table, so a renamed id has to change here too.
ToolDescriptor make() {
    ToolDescriptor d;
    d.id = "regression.linear";
    d.title = T("Linear Regression");
    d.group = T("Regression");
    d.systemImage = "chart.line.uptrend.xyaxis";
    d.summary = T("Ordinary or weighted least squares with classical, heteroskedasticity-robust, HAC or clustered standard errors, diagnostics and residual plots.");
    std::vector<FieldOption> cov;
    // Labels starting with "HC" are shown untranslated. "HAC (Newey–West)" has an A in second
    // place, so it goes through T like "Classical" and "Clustered".
    for (const auto& o : covarianceOptions) cov.push_back({o.id, o.label[0] == 'H' && o.label[1] == 'C' ? o.label : T(o.label)});
    d.fields = {FormField::range("data", T("Data range")),
                FormField::column("y", T("Dependent variable (y)"), "data", true),
                FormField::columns("x", T("Regressors (X)"), "data", true, true),
                FormField::columns("cat", T("Categorical regressors"), "data", false, false,
                                   T("Each chosen column is expanded into indicator variables; the first level (sorted) is the reference.")),
                FormField::column("weights", T("Weights (WLS)"), "data", true, true, std::nullopt,
                                  T("Positive weights proportional to the inverse error variances. None = ordinary least squares.")),
                FormField::toggle("intercept", T("Include an intercept"), true),
                FormField::choice("cov", T("Standard errors"), cov),
                FormField::integer("hacLags", T("HAC lags"), 4, 0, 200, std::nullopt,
                                   [](const FormValues& v) { return v.choice("cov") == "hac"; }),
                FormField::column("cluster", T("Cluster by"), "data", false, true, std::nullopt, {},
                                  [](const FormValues& v) { return v.choice("cov") == "cluster"; }),
                FormField::toggle("smallSample", T("Small-sample correction"), true, std::nullopt, [](const FormValues& v) {
                    const auto c = v.choice("cov");
                    return c == "hac" || c == "cluster";
                }),
                FormField::percent("level", T("Confidence level"), 0.95, 0.5, 0.9999),
                FormField::integer("lags", T("Lags for the autocorrelation tests"), 2, 1, 60),
                FormField::alpha(T("Significance level α"))};
    d.info = {T("Coefficients, standard errors and fit statistics follow statsmodels OLS / WLS (validated to 1e-10)."),
              T("With a robust covariance, p-values and intervals use the normal distribution and F is the robust Wald test."),
              T("HAC uses the Bartlett kernel on observations in sheet order; the clustered estimator uses the statsmodels scaling G/(G−1)·(n−1)/(n−k) (Stata's xtreg scaling is not shipped)."),
              T("For WLS only HC1 and HC3 are validated among the heteroskedasticity-robust estimators."),
              T("Durbin–Watson is reported as a statistic only (no p-value)."),
              T("Studentized residuals are internally studentized; externally studentized residuals, DFFITS and DFBETAS are not shipped.")};
    d.run = run;
    // Positions count from 0: the first column of the range is y, the next three are regressors
    // and the fifth is categorical.
    d.demo = [](DiduzUI::WorkbookSession&, FormValues& v) {
        v.setRange("data", "Regression!A1:G121", true);
        v.setColumn("y", 0);
        v.setColumns("x", {1, 2, 3});
        v.setColumns("cat", {4});
        v.setChoice("cov", "hc3");
    };
    return d;
}

// Keeps the model with the design it came from, since fitted values and residuals only make sense
// beside design.rows and design.yName. clusters stays 0 unless clustered errors were chosen.
struct Fitted {
    LinearModelResult model;
    RegressionDesign design;
    std::int64_t clusters = 0;
};

// Builds the design, translates the form into options and runs the regression. Bad weights, a
// missing cluster column or fewer than two clusters end in a ToolError before the regression runs.
Fitted fit(const ToolInput& input) {
    const auto& v = input.values;
    const std::string cov = v.choice("cov");
    RegressionDesign::Fields fields;
    fields.categorical = "cat";
    // Weights are read as part of the design so that they line up with the rows of y and X.
    fields.numericExtras = {"weights"};
    // Asked for only with clustered errors, so a cluster column still selected under another
    // choice has no effect.
    if (cov == "cluster") fields.labelExtras = {"cluster"};
    // The model starts empty and is filled at the end; d refers to the design already stored
    // inside f, so nothing is copied.
    Fitted f{{}, RegressionDesign::build(input, fields), 0};
    const auto& d = f.design;
    Statistics::LinearRegression::FitOptions options;
    options.names = d.names;
    options.intercept = v.boolean("intercept");
    // If no weights column was chosen, options.weights is left unset, which the form describes as
    // ordinary least squares.
    if (auto w = d.numericExtras.find("weights"); w != d.numericExtras.end()) {
        // Written as a negated comparison so that NaN is refused along with zero and negative
        // values; a test for x <= 0 would let NaN through.
        for (double x : w->second)
            if (!(x > 0)) throw ToolError(T("Weights must be strictly positive."));
        options.weights = w->second;
    }
    // Sets the kinds that need no further input. "hac" matches here as well and is replaced just
    // below by a version with lags and correction, so this loop has to come first. Clustered
    // errors are skipped because they need the group codes.
    for (const auto& o : covarianceOptions)
        if (cov == o.id && o.kind != CovarianceType::Kind::cluster) options.covariance = CovarianceType::simple(o.kind);
    if (cov == "hac") options.covariance = CovarianceType::hac(v.int64("hacLags"), v.boolean("smallSample"));
    if (cov == "cluster") {
        // The form lets the cluster column stay empty, so its absence is caught here with a
        // message that says what to choose.
        const auto labels = d.labelExtras.find("cluster");
        if (labels == d.labelExtras.end()) throw ToolError(T("Choose the column that identifies the clusters."));
        // Turns the labels into integer codes plus a list of distinct levels: A, B, A, C has three
        // levels. The count is taken before the codes are moved into the options.
        auto coded = Sup::codes(labels->second);
        f.clusters = static_cast<std::int64_t>(coded.levels.size());
        if (f.clusters < 2) throw ToolError(T("At least two clusters are needed."));
        options.covariance = CovarianceType::cluster(std::move(coded.codes), v.boolean("smallSample"));
    }
    options.confidenceLevel = Sup::level(v, "level");
    options.dependentName = d.yName;
    f.model = Statistics::LinearRegression::fit(d.y, d.x, options);
    return f;
}

// Words the choice of standard errors for the fit table. The first test accepts "hc0" to "hc3";
// "hac" also has three letters and starts with h, but its second letter differs and it falls
// through to its own case. Any id without a case reads as classical.
std::string covarianceLabel(const FormValues& v, const Fitted& f) {
    const std::string cov = v.choice("cov");
    if (cov.size() == 3 && cov[0] == 'h' && cov[1] == 'c') {
        std::string upper = cov;
        // toupper is undefined for negative values, which a plain char can hold, hence the cast to
        // unsigned char first.
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return T("heteroskedasticity-robust (%@)", {upper});
    }
    if (cov == "hac") return T("HAC Newey–West, %d lags", {}, {v.int64("hacLags")});
    if (cov == "cluster") {
        // A missing column name becomes an empty string instead of a read through the end
        // iterator.
        const auto name = f.design.labelExtraNames.find("cluster");
        return T("clustered by %@ (%d clusters)", {name == f.design.labelExtraNames.end() ? std::string() : name->second},
                 {f.clusters});
    }
    return T("classical");
}

}  // namespace

const ToolDescriptor& descriptor() {
    static const ToolDescriptor d = make();
    return d;
}


// Fits first, then adds the blocks in the order in which they appear in the report. The statistics
// come from the one fitted model, and the frame and rows from its design, so tables, charts and
// written columns describe the same rows.
ToolResult run(const ToolInput& input) {
    const auto& v = input.values;
    const auto fitted = fit(input);
    const auto& m = fitted.model;
    const auto& design = fitted.design;
    const auto& frame = design.frame;
    input.checkCancelled();
    const double alpha = Sup::alpha(v);
    const std::string_view locale = input.locale;

    const double rse = m.residualStandardError();
    // The F statistic and its p-value can be absent; NAN stands in for them here, while the fit
    // table below passes the optionals to finiteValue directly.
    std::vector<Metric> metrics{Metric::number(T("Observations"), double(m.nobs), CellFormat::integerFormat()),
                                Metric::number("R²", m.rSquared, CellFormat::fixed(4)),
                                Metric::number(T("Adjusted R²"), m.adjustedRSquared, CellFormat::fixed(4)),
                                Metric::number(T("Residual std. error"), rse),
                                Metric::number(T("F statistic"), m.fStatistic.value_or(NAN), CellFormat::fixed(3)),
                                Metric::number(T("p-value (F)"), m.fPValue.value_or(NAN), CellFormat::pValue())};
    // The braces fill the argument by position, so names, estimates, errors, statistics, p-values
    // and interval bounds must keep this order. The confidence level and usesT go along with them.
    auto coefficients = RegressionOutput::coefficientTable(
        T("Coefficients"),
        {m.names, m.coefficients, m.standardErrors, m.statistics, m.pValues, m.ciLower, m.ciUpper, m.confidenceLevel, m.usesT},
        locale);
    const std::string covLabel = covarianceLabel(v, fitted);
    using E = ReportTable::Entry;
    // Repeats the headline figures with more decimals, six instead of four for R², and adds the
    // rest. The remark under the table appears only for a model without a constant.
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
    // Without a p-value for F there is nothing to decide, so the sentence is left out rather than
    // built from a missing number.
    if (m.fPValue)
        blocks.push_back(ResultBlock::interpretation(
            Interpret::decision(*m.fPValue, alpha, T("all slope coefficients are zero"), locale)));
    // One result feeds three places: the table is moved out now, the null hypotheses follow the
    // charts and the notes join the list at the end. Only the moved members are spent, so the
    // others remain valid until then.
    auto diag = RegressionOutput::diagnostics(m, v.int64("lags"), alpha, locale);
    blocks.push_back({std::move(diag.table)});
    // The table is optional and its block is added only when there is one.
    if (auto vif = RegressionOutput::vifTable(m)) blocks.push_back({std::move(*vif)});
    // Gives a pending cancellation another chance to take effect before the residual charts are
    // built.
    input.checkCancelled();
    blocks.push_back({RegressionOutput::residualCharts(m, locale)});
    if (!diag.nulls.empty()) blocks.push_back(ResultBlock::assumptions(diag.nulls, T("Null hypotheses of the diagnostic tests")));
    std::vector<std::string> notes = design.notes();
    if (auto blank = Sup::blankSquareNote(T("sum of squared residuals"), m.ssr, m.residuals))
        notes.push_back(std::move(*blank));
    for (auto& n : diag.notes) notes.push_back(std::move(n));
    // The gap follows from one extra parameter: AIC adds 2 for each and BIC adds log(n), which for
    // 120 observations is about 4.79.
    notes.push_back(T("AIC and BIC count the coefficients as parameters, not the error variance σ²; R counts it too, so "
                      "its AIC is 2 larger and its BIC log(n) larger."));
    // The inference line closes the notes.
    notes.push_back(m.usesT ? T("Inference uses Student's t with %@ degrees of freedom.", {Fmt::df(m.dfInference, locale)})
                            : T("Inference uses the normal distribution (robust covariance)."));
    blocks.push_back(ResultBlock::note(notes));

    const std::string title = T("Write Fitted Values and Residuals");
    // Fitted values and residuals have one entry per row used in the fit. Expanding both with
    // design.rows puts them beside the observations they belong to in the frame.
    auto action = Sup::writeColumns("write-fitted", title, frame,
                                    {T("Fitted %@", {design.yName}), T("Residual %@", {design.yName})},
                                    {frame.expand(m.fitted, design.rows), frame.expand(m.residuals, design.rows)});
    return ToolResult(T("Linear Regression (%@)", {m.method}),
                      T("%@ — dependent variable: %@", {frame.label(), design.yName}), std::move(blocks), {std::move(action)},
                      std::string("Regression"));
}

}  // namespace StatsModels::LinearRegressionTool
