/*
 * Implements the descriptive statistics and linear regression commands on workbook ranges and
 * gathers the analysis commands into one list. Each of the two pairs a descriptor, which declares
 * the input and output schema, with a body that reads numeric columns through the scope, filters
 * them, calls the statistics library and hands its figures and report table to `finish`. Cells
 * without a number arrive as NaN, and the bodies rely on that to skip columns or rows. The keys
 * and defaults in a descriptor are repeated by hand in its body, so the two must be changed
 * together.
 */
#include "DiduzCommands/Commands/AnalysisCommands.hpp"

#include <algorithm>
#include <cmath>

#include "DiduzCommands/Commands/Detail/AnalysisSupport.hpp"
#include "DiduzCommands/Core/DiduzCommandError.hpp"
#include "DiduzCommands/Support/Fields.hpp"
#include "Statistics/Core/Report.hpp"
#include "Statistics/Descriptive/Summary.hpp"
#include "Statistics/Regression/LinearRegression.hpp"

namespace DiduzCommands::AnalysisCommands {

namespace {

using P = CommandSchema::Property;
using Code = DiduzCommandError::Code;

using namespace Detail::Analysis;

// ---- statistics.describe ----

JSONValue variableJSON(const Statistics::DescriptiveSummary& s) {
    // The three fields that are not doubles go in first; the rest come from the table below, so a
    // new figure needs only a pair there. The key names are also spelled out in the output schema
    // of `describeDescriptor`.
    JSONValue::Object o{{"name", JSONValue(s.name)}, {"count", JSONValue(s.count)}, {"missing", JSONValue(s.missing)}};
    const std::pair<const char*, double> numbers[] = {
        {"mean", s.mean},         {"standardError", s.standardError},
        {"median", s.median},     {"standardDeviation", s.standardDeviation},
        {"variance", s.variance}, {"kurtosis", s.kurtosis},
        {"skewness", s.skewness}, {"range", s.range},
        {"minimum", s.minimum},   {"maximum", s.maximum},
        {"sum", s.sum},           {"q1", s.q1},
        {"q3", s.q3},             {"iqr", s.iqr},
        {"coefficientOfVariation", s.coefficientOfVariation},
        {"confidenceLevel", s.confidenceLevel},
        {"confidenceHalfWidth", s.confidenceHalfWidth}};
    for (const auto& [key, value] : numbers) o.emplace(key, JSONValue(value));
    // A column with no repeated value has no mode: the key is left out. An undefined figure (NaN) keeps its
    // key, as null.
    if (s.mode) o.emplace("mode", JSONValue(*s.mode));
    return JSONValue(std::move(o));
}

// Reads the range, leaves out columns without numbers, and summarises the rest in one call.
// Skipped columns appear as warnings, and the command fails only when none is left.
JSONValue describeBody(const JSONValue& input, WorkbookScope& scope) {
    const auto [sheet, range] = scope.range(input, "range");
    auto data = scope.numericColumns(sheet, range, boolMember(input, "hasHeader", true));
    std::vector<std::vector<double>> columns;
    std::vector<std::string> names;
    for (std::size_t c = 0; c < data.columns.size(); ++c) {
        const auto& column = data.columns[c];
        // This is also true of a column with no rows at all, so a range holding just a header row
        // is reported the same way. Dropping such columns here matters for the listwise policy,
        // where one column of gaps would make every row incomplete.
        if (std::all_of(column.begin(), column.end(), [](double x) { return std::isnan(x); })) {
            scope.warn("Column \u201C" + data.names[c] + "\u201D holds no numbers and was skipped.");
            continue;
        }
        // The values are moved, not copied, so `data.columns[c]` must not be read after this.
        // Column and name are pushed together because the summary matches them by position.
        columns.push_back(std::move(data.columns[c]));
        names.push_back(data.names[c]);
    }
    // Names the range the values came from. It is worked out before the check below because the
    // error message needs it as well as the result.
    const std::string source = scope.describe(sheet, data.dataRange);
    if (columns.empty()) throw DiduzCommandError(Code::analysisError, source + " holds no numbers.");
    const auto* missing = input["missing"].stringValue();
    // Anything but the exact word "listwise", including no value, means pairwise. With columns 1,
    // 2, gap and 4, gap, 6, pairwise counts two values in each, while listwise keeps just the
    // first row.
    const auto policy = missing && *missing == "listwise" ? Statistics::MissingPolicy::listwise
                                                          : Statistics::MissingPolicy::pairwise;
    const auto summary = Statistics::Descriptive::summary(columns, names, policy, numberMember(input, "confidenceLevel", 0.95),
                                                          Statistics::QuantileMethod::linear);
    JSONValue::Array variables;
    for (const auto& s : summary.columns) variables.push_back(variableJSON(s));
    // The same summary leaves in two forms: as JSON fields and as a table, which can be written to
    // the workbook when the input names an output.
    return finish({{"variables", JSONValue(std::move(variables))}, {"source", JSONValue(source)}}, summary.table(),
                  input, scope);
}

// The defaults given here tell callers what to expect, but `describeBody` applies its own
// fallbacks when a member is absent. Changing one side alone would make the schema untrue.
CommandDescriptor describeDescriptor() {
    auto input = Fields::input(
        {Fields::sheet(), P::required("range", Fields::range("Data, one variable per column.")),
         P::optional("hasHeader", CommandSchema::boolean("The first row holds the variable names.").withDefault(true)),
         P::optional("confidenceLevel", levelSchema()),
         P::optional("missing", CommandSchema::enumeration({"listwise", "pairwise"},
                                                           "pairwise: each column on its own values; listwise: only "
                                                           "rows complete in every column.")
                                    .withDefault("pairwise")),
         Fields::outputTarget()});
    // The figures are listed as text for an open object, so the schema does not enforce them one
    // by one. That leaves room for `mode`, which is absent for some columns.
    auto output = outputSchema(
        {P::required("variables",
                     CommandSchema::array(CommandSchema::openObject(
                         "name, count, missing, mean, standardError, median, mode, standardDeviation, variance, "
                         "kurtosis, skewness, range, minimum, maximum, sum, q1, q3, iqr, coefficientOfVariation, "
                         "confidenceHalfWidth"))),
         P::required("source", CommandSchema::string())});
    return descriptor(
        "statistics.describe", "Descriptive statistics",
        "Summary of each numeric column of a range: count, mean, standard error, median, mode, standard deviation, "
        "variance, kurtosis, skewness, range, min, max, sum, quartiles, coefficient of variation and the confidence "
        "half-width of the mean. With \u201Coutput\u201D, the result table is also written into the workbook "
        "(workbook:write required).",
        std::move(input), std::move(output));
}

// ---- statistics.regression ----

Statistics::CovarianceType covarianceMember(const JSONValue& input) {
    using K = Statistics::CovarianceType::Kind;
    // The names are matched exactly, in lower case. A missing or unknown value falls through the
    // loop to the classical, nonrobust errors and raises nothing here.
    const auto* raw = input["covariance"].stringValue();
    const std::pair<const char*, K> robust[] = {{"hc0", K::hc0}, {"hc1", K::hc1}, {"hc2", K::hc2}, {"hc3", K::hc3}};
    for (const auto& [name, kind] : robust) {
        if (raw && *raw == name) return Statistics::CovarianceType::simple(kind);
    }
    return Statistics::CovarianceType::simple(K::nonrobust);
}

// The result holds parallel arrays, one entry per model term. `names` sets the length, so the
// other arrays must be at least as long.
JSONValue coefficientsJSON(const Statistics::LinearModelResult& r) {
    JSONValue::Array out;
    for (std::size_t i = 0; i < r.names.size(); ++i) {
        out.push_back(JSONValue::object({{"name", JSONValue(r.names[i])},
                                                  {"coefficient", JSONValue(r.coefficients[i])},
                                                  {"standardError", JSONValue(r.standardErrors[i])},
                                                  {"statistic", JSONValue(r.statistics[i])},
                                                  {"pValue", JSONValue(r.pValues[i])},
                                                  {"ciLower", JSONValue(r.ciLower[i])},
                                                  {"ciUpper", JSONValue(r.ciUpper[i])}}));
    }
    return JSONValue(std::move(out));
}

// Reads y and x separately, keeps the rows that are complete in all columns, fits the model on
// those and returns the figures with the regression table. Problems with the shape of the input
// are reported as invalid input with a path to the member, and a lack of usable numbers as an
// analysis error.
JSONValue regressionBody(const JSONValue& input, WorkbookScope& scope) {
    const bool header = boolMember(input, "hasHeader", true);
    const auto [ySheet, yRange] = scope.range(input, "y");
    const auto [xSheet, xRange] = scope.range(input, "x");
    auto y = scope.numericColumns(ySheet, yRange, header);
    auto x = scope.numericColumns(xSheet, xRange, header);
    // Counts the columns that were read, so both an empty result and a range two columns wide are
    // refused. After this, `y.columns[0]` and `y.names[0]` can be used freely.
    if (y.columns.size() != 1) {
        throw DiduzCommandError(Code::invalidInput,
                                "$.y: the dependent variable must be a single column (" +
                                    std::to_string(y.columns.size()) + " given)",
                                JSONValue::object({{"path", JSONValue("$.y")}}));
    }
    if (y.dataRange.r0 != x.dataRange.r0 && y.dataRange.rows() != x.dataRange.rows()) {
        throw DiduzCommandError(Code::invalidInput, "$.x: y and x must cover the same rows",
                                JSONValue::object({{"path", JSONValue("$.x")}}));
    }
    // The loop below indexes y and every regressor with the same `i`, so the shortest column sets
    // the limit and none is read past its end.
    std::size_t n = y.columns[0].size();
    for (const auto& c : x.columns) n = std::min(n, c.size());
    std::vector<double> yKept;
    // Stored by column, one vector per regressor, as the fit takes them. They all grow in the same
    // step as `yKept`, which keeps entry k of each vector on the same row.
    std::vector<std::vector<double>> xKept(x.columns.size());
    for (std::size_t i = 0; i < n; ++i) {
        // One gap anywhere removes the whole row from y and from all regressors. With y = 1, 2, 3
        // and a gap in the second x value, the fit sees rows one and three.
        const bool complete = !std::isnan(y.columns[0][i]) &&
                              std::none_of(x.columns.begin(), x.columns.end(), [&](const auto& c) { return std::isnan(c[i]); });
        if (!complete) continue;
        yKept.push_back(y.columns[0][i]);
        for (std::size_t c = 0; c < x.columns.size(); ++c) xKept[c].push_back(x.columns[c][i]);
    }
    // Must come before the fit, which would otherwise be handed empty columns. It also covers
    // ranges that hold nothing below the header.
    if (yKept.empty()) throw DiduzCommandError(Code::analysisError, "No row has a number in every column.");
    Statistics::LinearRegression::FitOptions options;
    // The names follow the order of `xKept`, which has one entry for each column of `x`, even if
    // few of its rows were kept.
    options.names = x.names;
    options.intercept = boolMember(input, "intercept", true);
    options.covariance = covarianceMember(input);
    options.confidenceLevel = numberMember(input, "confidenceLevel", 0.95);
    options.dependentName = y.names[0];
    const auto r = Statistics::LinearRegression::fit(yKept, xKept, options);
    const auto num = [](double v) { return JSONValue(v); };
    // `droppedRows` cannot wrap below zero, as at most `n` rows are kept: 10 rows with 7 complete
    // give 3. The F statistic and its p-value are optional in the result and go through
    // `optionalNumber`, so their keys are present even without a value.
    return finish({{"coefficients", coefficientsJSON(r)},
                   {"observations", JSONValue(r.nobs)},
                   {"droppedRows", JSONValue(static_cast<std::int64_t>(n - yKept.size()))},
                   {"rSquared", num(r.rSquared)},
                   {"adjustedRSquared", num(r.adjustedRSquared)},
                   {"fStatistic", optionalNumber(r.fStatistic)},
                   {"fPValue", optionalNumber(r.fPValue)},
                   {"residualStandardError", num(r.residualStandardError())},
                   {"dfModel", JSONValue(r.dfModel)},
                   {"dfResidual", JSONValue(r.dfResidual)},
                   {"aic", num(r.aic)},
                   {"bic", num(r.bic)},
                   {"conditionNumber", num(r.conditionNumber)},
                   {"dependent", JSONValue(r.dependentName)},
                   {"method", JSONValue(r.method)},
                   {"covariance", JSONValue(r.covarianceType.label())}},
                  r.table(), input, scope);
}

CommandDescriptor regressionDescriptor() {
    auto input = Fields::input(
        {Fields::sheet(), P::required("y", Fields::range("Dependent variable: one column.")),
         P::required("x", Fields::range("Regressors: one or more columns with as many rows as y.")),
         P::optional("hasHeader", CommandSchema::boolean("The first row of both ranges holds names.").withDefault(true)),
         P::optional("intercept", CommandSchema::boolean().withDefault(true)),
         P::optional("covariance",
                     CommandSchema::enumeration({"nonrobust", "hc0", "hc1", "hc2", "hc3"}).withDefault("nonrobust")),
         P::optional("confidenceLevel", levelSchema()), Fields::outputTarget()});
    // Figures may be undefined, and NaN is written as null, so the schema has to allow null. The
    // keys can still be required because they are written in every case.
    const auto number = CommandSchema::number().orNull();
    // Mirrors the list passed to `finish` in `regressionBody`; a key added or renamed there has to
    // be changed here too.
    auto output = outputSchema(
        {P::required("coefficients", CommandSchema::array(CommandSchema::openObject(
                                         "name, coefficient, standardError, statistic, pValue, ciLower, ciUpper"))),
         P::required("observations", CommandSchema::integer()), P::required("droppedRows", CommandSchema::integer()),
         P::required("rSquared", number), P::required("adjustedRSquared", number), P::required("fStatistic", number),
         P::required("fPValue", number), P::required("residualStandardError", number),
         P::required("dfModel", CommandSchema::integer()), P::required("dfResidual", CommandSchema::integer()),
         P::required("aic", number), P::required("bic", number), P::required("conditionNumber", number),
         P::required("dependent", CommandSchema::string()), P::required("method", CommandSchema::string()),
         P::required("covariance", CommandSchema::string())});
    return descriptor(
        "statistics.regression", "Linear regression",
        "Ordinary least squares of one dependent variable on one or more regressors, with classical or "
        "heteroskedasticity-robust (HC0\u2013HC3) standard errors. Rows with a missing or non-numeric value are "
        "dropped. With \u201Coutput\u201D, the result table is also written into the workbook (workbook:write "
        "required).",
        std::move(input), std::move(output));
}

}  // namespace

// Tells from the input alone whether a call will write to the workbook, which needs the write
// permission named in the descriptions. An explicit null counts as no output. The object test
// comes first so that the member lookups run only on an object.
bool writesOutput(const JSONValue& input) { return input.isObject() && input.contains("output") && !input["output"].isNull(); }

// Built on the first call and kept for the life of the program; later calls return the same
// pointer. C++ makes this initialisation happen once even when several threads arrive together.
const DiduzCommandPtr& describe() {
    static const DiduzCommandPtr c = std::make_shared<SyncCommand>(describeDescriptor(), describeBody,
                                                                   CommandFunctions{writesOutput, {}});
    return c;
}

const DiduzCommandPtr& regression() {
    // Shares `writesOutput` with the describe command, so both treat the `output` member alike.
    static const DiduzCommandPtr c = std::make_shared<SyncCommand>(regressionDescriptor(), regressionBody,
                                                                   CommandFunctions{writesOutput, {}});
    return c;
}

// Returns a new vector of shared pointers, so a caller may reorder or trim it without touching the
// commands. A command added to this namespace appears in the list only once it is named here.
std::vector<DiduzCommandPtr> all() { return {describe(), regression(), forecast(), dcf(), scenario(), sensitivity()}; }

}  // namespace DiduzCommands::AnalysisCommands
