/*
 * Turns form values into a logistic regression of a 0/1 column and lays the result out as metrics,
 * tables, a histogram and an action that writes a column back. The descriptor carries the form
 * fields and run() as its callback. run() calls fit(), which first builds the design from the
 * complete rows, then checks the outcome values, and only after that calls the solver. Model and
 * design travel together in Fitted, because the design holds the row numbers that tie each fitted
 * probability to its source row.
 */
#include <cmath>

#include "AnalysisKit/Model/ChartKit.hpp"
#include "AnalysisKit/Model/Interpretation.hpp"
#include "StatsModels/Regression/RegressionDesign.hpp"
#include "StatsModels/Regression/RegressionOutput.hpp"
#include "StatsModels/StatsModelTools.hpp"
#include "StatsModels/Support.hpp"
#include "Statistics/Regression/LogisticRegression.hpp"

namespace StatsModels::LogisticRegressionTool {

using namespace AnalysisKit;
using Statistics::LogisticResult;

namespace {

ToolDescriptor make() {
    ToolDescriptor d;
    d.id = "regression.logistic";
    d.title = T("Logistic Regression");
    d.group = T("Regression");
    d.systemImage = "point.topleft.down.curvedto.point.bottomright.up";
    d.summary = T("Models a 0/1 outcome: coefficients, odds ratios, likelihood-ratio test and classification table.");
    // The ids given here are the keys that fit() reads back, so "cat", "intercept", "threshold"
    // and "level" must stay the same in both places. "y" and "x" are not named in fit(); they rely
    // on the defaults of RegressionDesign::Fields.
    d.fields = {FormField::range("data", T("Data range")),
                FormField::column("y", T("Dependent variable (0 / 1)"), "data", true).preferring(FieldKind::Prefer::binary),
                FormField::columns("x", T("Regressors (X)"), "data", true, true),
                FormField::columns("cat", T("Categorical regressors"), "data", false, false),
                FormField::toggle("intercept", T("Include an intercept"), true),
                FormField::number("threshold", T("Classification threshold"), 0.5, 0.01, 0.99, std::nullopt,
                                  T("A fitted probability at or above the threshold is classified as 1.")),
                FormField::percent("level", T("Confidence level"), 0.95, 0.5, 0.9999),
                FormField::alpha(T("Significance level α"))};
    d.info = {T("Estimates follow statsmodels Logit (validated to 1e-9); p-values are two-sided normal (Wald) tests."),
              T("Pseudo-R² is McFadden's: 1 − lnL / lnL of the intercept-only model."),
              T("Complete or quasi-complete separation has no finite maximum-likelihood estimate and is reported as “did not converge”.")};
    d.run = run;
    // Column positions count from zero within the range: in A1:G121, 6 is column G and {1, 2} are
    // B and C.
    d.demo = [](DiduzUI::WorkbookSession&, FormValues& v) {
        v.setRange("data", "Regression!A1:G121", true);
        v.setColumn("y", 6);
        v.setColumns("x", {1, 2});
    };
    return d;
}

// Keeps the design next to the model because the model's vectors have one entry per used row, and
// only design.rows says which frame rows those are.
struct Fitted {
    LogisticResult model;
    RegressionDesign design;
};

// Throws ToolError for an unusable outcome before the solver is started, so the user reads a
// message about the column rather than a failed fit.
Fitted fit(const ToolInput& input) {
    const auto& v = input.values;
    RegressionDesign::Fields fields;
    fields.categorical = "cat";
    // The model starts empty and is filled in at the end; the design has to exist first, since the
    // checks and the solver options read from it.
    Fitted f{{}, RegressionDesign::build(input, fields)};
    const auto& d = f.design;
    bool zero = false, one = false;
    for (double y : d.y) {
        // Exact comparison is enough because build() keeps only rows with a finite y. A value such
        // as 2 or 0.5 stops the run here. The conditional below picks which flag to set, so after
        // the loop each flag tells whether its value occurred.
        if (y != 0 && y != 1) throw ToolError(T("The dependent variable “%@” must contain only 0 and 1.", {d.yName}));
        (y == 0 ? zero : one) = true;
    }
    // With only zeros or only ones the likelihood has no finite maximum: the intercept could grow
    // without bound. Because dropped rows don't count, a column holding both values can still end
    // here.
    if (!zero || !one) throw ToolError(T("The dependent variable “%@” takes a single value in the rows used.", {d.yName}));
    Statistics::LogisticRegression::Options options;
    // The names come from the design and follow the column order of d.x, which lets the result
    // tables pair each name with its coefficient.
    options.names = d.names;
    options.intercept = v.boolean("intercept");
    options.threshold = v.number("threshold");
    options.confidenceLevel = Sup::level(v, "level");
    options.maxIterations = 100;
    options.tolerance = 1e-10;
    options.dependentName = d.yName;
    f.model = Statistics::LogisticRegression::fit(d.y, d.x, options);
    return f;
}

// Builds one row per term from parallel lists. The ratios arrive ready made, while the interval
// limits arrive on the log-odds scale and are exponentiated here. Limits of -0.2 and 1.6 become
// about 0.82 and 4.95; exp is increasing, so lower stays below upper, and an interval containing 0
// turns into one containing 1.
ReportTable oddsRatios(const LogisticResult& m, std::string_view locale) {
    using DiduzCore::Value;
    const std::string level = RegressionOutput::levelText(m.confidenceLevel, locale);
    std::vector<std::vector<Value>> rows{{Value::text(T("Term")), Value::text(T("Odds ratio")),
                                          Value::text(T("%@ CI lower", {level})), Value::text(T("%@ CI upper", {level}))}};
    for (std::size_t i = 0; i < m.names.size(); ++i) {
        // The intercept is not the effect of a regressor, so its row is left out. The index i
        // still advances, which keeps the remaining names aligned with their values.
        if (m.names[i] == "const") continue;
        // Reads one entry for the current term. A list shorter than the names yields an empty
        // optional instead of a read past its end; exp says whether the entry still has to be
        // taken off the log scale.
        auto at = [&](const std::vector<double>& list, bool exp) {
            return finiteValue(i < list.size() ? std::optional<double>(exp ? std::exp(list[i]) : list[i]) : std::nullopt);
        };
        rows.push_back({Value::text(m.names[i]), at(m.oddsRatios, false), at(m.ciLower, true), at(m.ciUpper, true)});
    }
    return ReportTable(T("Odds ratios"), std::move(rows), 1, true,
                       {{1, CellFormat::fixed(4)}, {2, CellFormat::fixed(4)}, {3, CellFormat::fixed(4)}}, {},
                       T("Odds ratio = exp(coefficient): multiplicative change of the odds for a one-unit increase of the regressor."));
}

// Lays out counts indexed as [observed][predicted]. The last column holds the share of each
// observed class that was classified correctly: with 40 and 10 in the row for observed 0,
// specificity is 40 / 50 = 80.0%.
ReportTable classification(const LogisticResult& m, std::string_view locale) {
    using DiduzCore::Value;
    const auto& t = m.classificationTable;
    // Both indices are checked, so a table with fewer rows or columns gives a blank cell.
    auto count = [&](std::size_t observed, std::size_t predicted) {
        return observed < t.size() && predicted < t[observed].size() ? Value::num(double(t[observed][predicted])) : Value();
    };
    std::vector<std::vector<Value>> rows{
        {Value(), Value::text(T("Predicted 0")), Value::text(T("Predicted 1")), Value::text(T("Correct"))},
        {Value::text(T("Observed 0")), count(0, 0), count(0, 1), finiteValue(m.specificity())},
        {Value::text(T("Observed 1")), count(1, 0), count(1, 1), finiteValue(m.sensitivity())},
        {Value::text(T("Overall")), Value(), Value(), finiteValue(m.accuracy())}};
    return ReportTable(T("Classification table (threshold %@)", {Fmt::fixed(m.threshold, 2, true, locale)}), std::move(rows), 1,
                       true, {{1, CellFormat::integerFormat()}, {2, CellFormat::integerFormat()}, {3, CellFormat::percent(1)}},
                       {},
                       T("Sensitivity %@, specificity %@.",
                         {Fmt::percent(m.sensitivity(), 1, locale), Fmt::percent(m.specificity(), 1, locale)}));
}

}  // namespace

const ToolDescriptor& descriptor() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid; C++ makes this initialization happen once even with concurrent callers.
    static const ToolDescriptor d = make();
    return d;
}

// Everything below the fit only formats its result. The order in which blocks are appended is the
// order of the report.
ToolResult run(const ToolInput& input) {
    using DiduzCore::Value;
    const auto fitted = fit(input);
    // fit() hands the solver no cancel callback, so Cancel is looked at again as soon as the fit
    // returns and before the report is built.
    input.checkCancelled();
    const auto& m = fitted.model;
    const auto& design = fitted.design;
    const double alpha = Sup::alpha(input.values);
    const std::string_view locale = input.locale;

    // The likelihood-ratio p-value is optional; NAN stands in for it here because the metric takes
    // a plain number.
    std::vector<Metric> metrics{Metric::number(T("Observations"), double(m.nobs), CellFormat::integerFormat()),
                                Metric::number(T("McFadden pseudo-R²"), m.pseudoRSquared, CellFormat::fixed(4)),
                                Metric::number(T("LR statistic (χ²)"), m.lrStatistic, CellFormat::fixed(3)),
                                Metric::number(T("p-value (LR)"), m.lrPValue.value_or(NAN), CellFormat::pValue()),
                                Metric::number(T("Accuracy"), m.accuracy(), CellFormat::percent(1))};
    // Wald inference of a logit is always on the normal distribution.
    auto coefficients = RegressionOutput::coefficientTable(
        T("Coefficients (log-odds)"),
        {m.names, m.coefficients, m.standardErrors, m.statistics, m.pValues, m.ciLower, m.ciUpper, m.confidenceLevel, false},
        locale);
    using E = ReportTable::Entry;
    auto fitTable = ReportTable::keyValue(
        T("Fit statistics"), std::pair{T("Quantity"), T("Value")},
        {E{T("Observations"), Value::num(double(m.nobs)), CellFormat::integerFormat()},
         E{T("Log-likelihood"), finiteValue(m.logLikelihood), CellFormat::fixed(4)},
         E{T("Log-likelihood (intercept only)"), finiteValue(m.nullLogLikelihood), CellFormat::fixed(4)},
         E{T("McFadden pseudo-R²"), finiteValue(m.pseudoRSquared), CellFormat::fixed(6)},
         E{T("LR statistic (χ²)"), finiteValue(m.lrStatistic), CellFormat::fixed(4)},
         E{T("Degrees of freedom"), Value::num(double(m.dfModel)), CellFormat::integerFormat()},
         E{T("p-value (LR)"), finiteValue(m.lrPValue), CellFormat::pValue()},
         E{"AIC", finiteValue(m.aic), CellFormat::fixed(4)}, E{"BIC", finiteValue(m.bic), CellFormat::fixed(4)},
         E{T("Iterations"), Value::num(double(m.iterations)), CellFormat::integerFormat()}});

    std::vector<ResultBlock> blocks{{std::move(metrics)}, {std::move(coefficients)}, {oddsRatios(m, locale)}, {std::move(fitTable)}};
    // Without a p-value there is nothing to compare with alpha, so the decision text is left out.
    if (m.lrPValue)
        blocks.push_back(ResultBlock::interpretation(
            Interpret::decision(*m.lrPValue, alpha, T("all slope coefficients are zero"), locale)));
    blocks.push_back({classification(m, locale)});
    const auto& p = m.fittedProbabilities;
    // NAN means that no value has been seen yet. Comparisons with NAN are false, so the negated
    // tests below let the first value through. For 0.2, 0.7, 0.4 the first sets both limits to
    // 0.2, the second raises hi to 0.7 and the third changes nothing.
    double lo = NAN, hi = NAN;
    for (double x : p) {
        if (!(x >= lo)) lo = std::isnan(lo) ? x : std::min(lo, x);
        if (!(x <= hi)) hi = std::isnan(hi) ? x : std::max(hi, x);
    }
    // Text and integer arguments go to T in separate lists: the %d is filled from {m.nobs},
    // although it comes before both %@ in the sentence.
    blocks.push_back({std::vector<ChartBlock>{
        {T("Fitted probabilities"),
         ChartKit::histogram(p, T("Fitted probability of 1"), T("Frequency"), DiduzCharts::BinRule::auto_, 10),
         T("Histogram of %d fitted probabilities between %@ and %@.",
           {Fmt::fixed(lo, 3, true, locale), Fmt::fixed(hi, 3, true, locale)}, {m.nobs}),
         200}}});
    blocks.push_back(ResultBlock::note(design.notes()));

    // The probabilities cover only the used rows, so expand() needs design.rows to place them. If
    // rows is {0, 2, 3}, p[1] belongs to frame row 2, not row 1.
    auto action = Sup::writeColumns("write-probabilities", T("Write Fitted Probabilities"), design.frame,
                                    {T("P(%@ = 1)", {design.yName})}, {design.frame.expand(p, design.rows)});
    return ToolResult(T("Logistic Regression"), T("%@ — dependent variable: %@", {design.frame.label(), design.yName}),
                      std::move(blocks), {std::move(action)}, T("Logistic regression"));
}

}  // namespace StatsModels::LogisticRegressionTool
