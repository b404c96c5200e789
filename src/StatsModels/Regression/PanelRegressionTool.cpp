/*
 * Runs a fixed-effects regression on long-format panel data and reports coefficients, fit
 * statistics, estimated effects and residuals. run() calls fit(), which has RegressionDesign read
 * the entity and time columns as labels alongside the numeric data. The solver takes time as
 * numbers, so periods() turns the labels into sortable values first, and fit() translates the
 * period labels of the result back afterwards. run() then formats the finished result and uses the
 * row numbers in the design to align the written columns with the sheet.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

#include "AnalysisKit/Model/ChartKit.hpp"
#include "AnalysisKit/Model/Interpretation.hpp"
#include "StatsModels/Regression/RegressionDesign.hpp"
#include "StatsModels/Regression/RegressionOutput.hpp"
#include "StatsModels/StatsModelTools.hpp"
#include "StatsModels/Support.hpp"
#include "Statistics/Regression/PanelRegression.hpp"

namespace StatsModels::PanelRegressionTool {

using namespace AnalysisKit;
using Statistics::PanelCovariance;
using Statistics::PanelResult;

namespace {

ToolDescriptor make() {
    ToolDescriptor d;
    d.id = "regression.panel";
    d.title = T("Fixed-Effects Panel Regression");
    d.group = T("Regression");
    d.systemImage = "square.stack.3d.up";
    d.summary = T("Within estimator with entity fixed effects and optional time effects, for balanced or unbalanced panels in long format.");
    // The keys "entity", "time", "timeEffects", "cov" and "level" are read again in fit(), and
    // "cov" in run() as well. The time-effects toggle carries a condition that holds only while a
    // time column is chosen.
    d.fields = {FormField::range("data", T("Data range"), T("Long format: one row per entity and period.")),
                FormField::column("y", T("Dependent variable (y)"), "data", true),
                FormField::columns("x", T("Regressors (X)"), "data", true, true),
                FormField::column("entity", T("Entity identifier"), "data", false)
                    .preferring(FieldKind::Prefer::labels),
                FormField::column("time", T("Time identifier"), "data", false, true),
                FormField::toggle("timeEffects", T("Include time fixed effects"), false, std::nullopt,
                                  [](const FormValues& v) { return v.columnIndex("time").has_value(); }),
                FormField::choice("cov", T("Standard errors"),
                                  {{"unadjusted", T("Classical")},
                                   {"robust", T("Heteroskedasticity-robust")},
                                   {"cluster", T("Clustered by entity")}}),
                FormField::percent("level", T("Confidence level"), 0.95, 0.5, 0.9999),
                FormField::alpha(T("Significance level α"))};
    d.info = {T("Validated against linearmodels PanelOLS and statsmodels LSDV (coefficients and standard errors to 1e-9)."),
              T("R² is the within R²: variation of y after the included effects are removed."),
              T("Clustered standard errors use the linearmodels scaling; Stata's xtreg, fe vce(cluster) scaling is not shipped."),
              T("Time-invariant regressors are not identified by the within estimator and are reported as a singular problem."),
              T("Random-effects, between and first-difference estimators and the Hausman test are not shipped.")};
    d.run = run;
    // Positions count from zero within A1:E61: the entity is column A, the time B, y is C and the
    // regressors are D and E.
    d.demo = [](DiduzUI::WorkbookSession&, FormValues& v) {
        v.setRange("data", "Panel!A1:E61", true);
        v.setColumn("y", 2);
        v.setColumns("x", {3, 4});
        v.setColumn("entity", 0);
        v.setColumn("time", 1);
        v.setChoice("cov", "cluster");
    };
    return d;
}

// A label read whole as a finite floating-point literal, in the C locale.
std::optional<double> finiteNumber(const std::string& label) {
    double x = 0;
    const auto* end = label.data() + label.size();
    // from_chars ignores the user's locale and skips no leading blanks, so the same label reads
    // the same way on every machine.
    const auto [ptr, ec] = std::from_chars(label.data(), end, x);
    // The three tests cover different cases: ec rejects text with no number at its start or one
    // out of range, ptr != end rejects leftovers as in "2019Q1", and isfinite rejects "inf" and
    // "nan", which from_chars accepts.
    if (ec != std::errc() || ptr != end || !std::isfinite(x)) return std::nullopt;
    return x;
}

// The periods in the order they run: numerically when every label is a number, else as text (each label
// then stands as its rank, and the result's period labels are turned back into the texts).
struct Periods {
    // One entry per input label, in the input order and with repeats kept, so it lines up with the
    // rows of the design.
    std::vector<double> values;
    std::vector<std::string> texts;  // empty when the labels are numbers
};
// Labels "2001", "1999", "2001" give those three numbers and no texts. Labels "Q2", "Q1", "Q2"
// give the texts {"Q1", "Q2"} and the values 1, 0, 1.
Periods periods(const std::vector<std::string>& labels) {
    Periods p;
    for (const auto& l : labels) {
        const auto x = finiteNumber(l);
        if (!x) {
            // One label that isn't a number makes the whole column text. Clearing drops the
            // numbers already read, so that ranks and literal values never mix and the size test
            // below fails.
            p.values.clear();
            break;
        }
        p.values.push_back(*x);
    }
    if (p.values.size() == labels.size()) return p;
    p.texts = labels;
    // Sorting must come first: unique removes only adjacent repeats, and lower_bound needs a
    // sorted list. After that, the position of a label in texts is its rank.
    std::sort(p.texts.begin(), p.texts.end());
    p.texts.erase(std::unique(p.texts.begin(), p.texts.end()), p.texts.end());
    for (const auto& l : labels)
        p.values.push_back(static_cast<double>(std::lower_bound(p.texts.begin(), p.texts.end(), l) - p.texts.begin()));
    return p;
}

struct Fitted {
    PanelResult model;
    RegressionDesign design;
};

// Builds the design, maps the form choices to solver options and runs the estimator. It throws
// ToolError when no entity column is chosen.
Fitted fit(const ToolInput& input) {
    const auto& v = input.values;
    const bool hasTime = input.optionalColumn("time", "data") != nullptr;
    RegressionDesign::Fields fields;
    // Each label extra must be filled in for a row to be used. Choosing a time column therefore
    // drops rows with an empty period, even when time effects are switched off.
    fields.labelExtras = hasTime ? std::vector<std::string_view>{"entity", "time"} : std::vector<std::string_view>{"entity"};
    Fitted f{{}, RegressionDesign::build(input, fields)};
    const auto& d = f.design;
    const auto entity = d.labelExtras.find("entity");
    // build() leaves out an extra whose column isn't chosen, so a missing key is how that shows up
    // here.
    if (entity == d.labelExtras.end()) throw ToolError(T("Choose the column that identifies the entities."));
    Statistics::PanelRegression::Options options;
    options.names = d.names;
    const std::string cov = v.choice("cov");
    // "unadjusted" matches neither branch and leaves the solver's default covariance in place.
    // covarianceLabel() tests the same strings, so a new choice has to be added to both.
    if (cov == "robust") options.covariance = {PanelCovariance::Kind::robust, Statistics::PanelClusterCorrection::none};
    else if (cov == "cluster")
        options.covariance = {PanelCovariance::Kind::clusteredByEntity, Statistics::PanelClusterCorrection::linearmodels};
    options.confidenceLevel = Sup::level(v, "level");
    options.dependentName = d.yName;
    // The callback refers to input without copying it. That holds because options is local to this
    // function and input outlives the call.
    options.checkCancelled = [&input] { input.checkCancelled(); };
    Periods p;
    // The toggle is read only inside this branch, so a value left over in the form can't request
    // time effects when there is no time column.
    if (const auto time = d.labelExtras.find("time"); time != d.labelExtras.end()) {
        p = periods(time->second);
        input.checkCancelled();
        options.time = p.values;
        options.timeEffects = v.boolean("timeEffects");
    }
    f.model = Statistics::PanelRegression::fixedEffects(d.y, d.x, entity->second, options);
    // Texts are present only if ranks were passed to the solver, so numeric periods keep the
    // labels they came back with. With texts {"Q1", "Q2"} a returned label that reads as 1 becomes
    // "Q2". The range check protects the index; a label that is no valid rank stays unchanged.
    if (!p.texts.empty())
        for (auto& label : f.model.timeLabels)
            if (const auto rank = finiteNumber(label); rank && *rank >= 0 && *rank < double(p.texts.size()))
                label = p.texts[static_cast<std::size_t>(*rank)];
    return f;
}

// Falls back to "classical" for any other value, in step with fit(), which keeps the default
// there.
std::string covarianceLabel(const std::string& cov) {
    if (cov == "robust") return T("heteroskedasticity-robust");
    if (cov == "cluster") return T("clustered by entity");
    return T("classical");
}

// Pairs labels with effects by position and stops at the shorter list, so neither is read past its
// end.
ReportTable effectTable(const std::string& title, const std::string& header, const std::vector<std::string>& labels,
                        const std::vector<double>& effects, std::optional<std::string> note) {
    using DiduzCore::Value;
    std::vector<std::vector<Value>> rows{{Value::text(header), Value::text(T("Effect"))}};
    for (std::size_t i = 0; i < labels.size() && i < effects.size(); ++i)
        rows.push_back({Value::text(labels[i]), finiteValue(effects[i])});
    return ReportTable(title, std::move(rows), 1, true, {{1, CellFormat::fixed(4)}}, {}, std::move(note));
}

}  // namespace

const ToolDescriptor& descriptor() {
    static const ToolDescriptor d = make();
    return d;
}

ToolResult run(const ToolInput& input) {
    using DiduzCore::Value;
    // The local vector named fit further down hides this function for the rest of the block, so
    // the call has to come before it.
    const auto fitted = fit(input);
    input.checkCancelled();
    const auto& m = fitted.model;
    const auto& design = fitted.design;
    const double alpha = Sup::alpha(input.values);
    const std::string_view locale = input.locale;

    std::vector<Metric> metrics{Metric::number(T("Observations"), double(m.nobs), CellFormat::integerFormat()),
                                Metric::number(T("Entities"), double(m.entityCount), CellFormat::integerFormat()),
                                Metric::number(T("Within R²"), m.rSquared, CellFormat::fixed(4)),
                                Metric::number(T("F statistic"), m.fStatistic, CellFormat::fixed(3)),
                                Metric::number(T("p-value (F)"), m.fPValue, CellFormat::pValue())};
    auto coefficients = RegressionOutput::coefficientTable(
        T("Coefficients"),
        {m.names, m.coefficients, m.standardErrors, m.statistics, m.pValues, m.ciLower, m.ciUpper, m.confidenceLevel, m.usesT},
        locale);
    using E = ReportTable::Entry;
    // Collected in a vector rather than passed straight to keyValue, because some rows depend on
    // what the model returned.
    std::vector<E> fit{E{T("Effects"), Value::text(m.timeEffects ? T("entity and time") : T("entity")), {}},
                       E{T("Standard errors"), Value::text(covarianceLabel(input.values.choice("cov"))), {}},
                       E{T("Observations"), Value::num(double(m.nobs)), CellFormat::integerFormat()},
                       E{T("Entities"), Value::num(double(m.entityCount)), CellFormat::integerFormat()}};
    if (m.timeCount > 0) fit.push_back(E{T("Periods"), Value::num(double(m.timeCount)), CellFormat::integerFormat()});
    fit.insert(fit.end(), {E{T("Degrees of freedom (residual)"), Value::num(double(m.dfResidual)), CellFormat::integerFormat()},
                           E{T("Within R²"), finiteValue(m.rSquared), CellFormat::fixed(6)},
                           E{T("Residual variance"), finiteValue(m.sigma2), {}},
                           E{T("F statistic (all slopes zero)"), finiteValue(m.fStatistic), CellFormat::fixed(4)},
                           E{T("p-value (F)"), finiteValue(m.fPValue), CellFormat::pValue()}});
    // The robust pair is shown only when the model supplies that statistic; the classical F above
    // is listed either way.
    if (m.robustFStatistic) {
        fit.push_back(E{T("Robust F statistic"), finiteValue(m.robustFStatistic), CellFormat::fixed(4)});
        fit.push_back(E{T("p-value (robust F)"), finiteValue(m.robustFPValue), CellFormat::pValue()});
    }
    fit.push_back(E{T("Poolability F (all effects equal)"), finiteValue(m.poolabilityF), CellFormat::fixed(4)});
    fit.push_back(E{T("p-value (poolability)"), finiteValue(m.poolabilityPValue), CellFormat::pValue()});

    std::vector<ResultBlock> blocks{{std::move(metrics)}, {std::move(coefficients)},
                                    {ReportTable::keyValue(T("Fit statistics"), std::pair{T("Quantity"), T("Value")}, fit)}};
    // The null hypothesis is that the effects don't differ. A p-value of 0.01 at alpha 0.05
    // therefore speaks against pooling the entities, not against the regressors.
    blocks.push_back(ResultBlock::interpretation(Interpret::decision(
        m.poolabilityPValue, alpha, T("all fixed effects are equal (pooled OLS is adequate)"), locale)));
    blocks.push_back({effectTable(T("Estimated entity effects"), T("Entity"), m.entityLabels, m.entityEffects, std::nullopt)});
    // The labels have already been turned back into the sheet's texts by fit(), so they can be
    // printed as they are.
    if (m.timeEffects && !m.timeLabels.empty())
        blocks.push_back({effectTable(T("Estimated time effects"), T("Period"), m.timeLabels, m.timeEffectValues,
                                      T("The first period is the reference (effect 0)."))});
    // NAN marks that no effect has been seen. The isnan tests are needed because std::min(NAN, e)
    // returns its first argument, so NAN would never be replaced. Effects of 0.4 and -1.2 give lo
    // = -1.2 and hi = 0.4.
    double lo = NAN, hi = NAN;
    for (double e : m.entityEffects) {
        lo = std::isnan(lo) ? e : std::min(lo, e);
        hi = std::isnan(hi) ? e : std::max(hi, e);
    }
    blocks.push_back({std::vector<ChartBlock>{
        {T("Entity effects"),
         ChartKit::columns(m.entityLabels, {{T("Effect"), m.entityEffects}}, T("Entity"), T("Effect"), std::nullopt, ""),
         T("Bar chart of %d estimated entity effects, from %@ to %@.", {Fmt::number(lo, locale), Fmt::number(hi, locale)},
           {m.entityCount}),
         210}}});
    auto notes = design.notes();
    if (auto blank = Sup::blankSquareNote(T("residual variance"), m.sigma2, m.residuals))
        notes.push_back(std::move(*blank));
    // Tests the same usesT flag that was given to the coefficient table, which keeps this sentence
    // in agreement with the p-values and intervals shown there.
    notes.push_back(m.usesT ? T("Inference uses Student's t with %@ degrees of freedom.", {Fmt::df(m.dfInference, locale)})
                            : T("Inference uses the normal distribution (robust covariance)."));
    blocks.push_back(ResultBlock::note(notes));

    // Both vectors hold one value per used row, so they are expanded with the same design.rows and
    // end up side by side on matching rows.
    auto action = Sup::writeColumns("write-residuals", T("Write Residuals and Estimated Effects"), design.frame,
                                    {T("Residual %@", {design.yName}), T("Fixed effect")},
                                    {design.frame.expand(m.residuals, design.rows),
                                     design.frame.expand(m.estimatedEffects, design.rows)});
    return ToolResult(T("Fixed-Effects Panel Regression"),
                      T("%@ — dependent variable: %@", {design.frame.label(), design.yName}), std::move(blocks),
                      {std::move(action)}, T("Panel regression"));
}

}  // namespace StatsModels::PanelRegressionTool
