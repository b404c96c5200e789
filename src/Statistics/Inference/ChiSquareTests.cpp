/*
 * Turns category counts into chi-square tests and converts a contingency result to a printable
 * table and to and from JSON. The probability form of goodness of fit only rescales its weights
 * into expected counts and hands over to the count form, which does the checking and summing. The
 * independence test derives expected counts from the row and column totals and fills the matrices
 * in the same pass that sums the statistic. Input is validated before a statistic is summed, and a
 * NaN statistic is refused before the p-value is taken from the upper tail of the gamma function.
 */
#include "Statistics/Inference/ChiSquareTests.hpp"
#include "Statistics/Core/Scaling.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "Platform/Json.hpp"
#include "Statistics/Core/JsonNumber.hpp"
#include "Statistics/Core/Report.hpp"
#include "Statistics/Core/SpecialFunctions.hpp"
#include "Statistics/Descriptive/Basic.hpp"
#include "Statistics/Inference/Detail/Checks.hpp"

namespace Statistics {

// Extends the rows of the inner test, so changes to HypothesisTest::table show up here too. The
// appended rows differ in width: the blank row has one cell while a grid row has one per column,
// hence the final call to rectangular.
Table ContingencyResult::table() const {
    Table out = test.table();
    out.push_back(Report::row("Minimum expected count", minimumExpected));
    out.push_back({DiduzCore::Value::blank()});
    out.push_back({Report::text("Expected counts")});
    for (std::int64_t i = 0; i < expected.rows(); ++i) {
        Row r;
        for (double e : expected.row(i)) r.push_back(Report::num(e));
        out.push_back(std::move(r));
    }
    return Report::rectangular(std::move(out));
}

void to_json(nlohmann::ordered_json& j, const ContingencyResult& r) {
    j = nlohmann::ordered_json::object();
    j["test"] = r.test;
    j["observed"] = r.observed;
    j["expected"] = r.expected;
    j["residuals"] = r.residuals;
    j["rowTotals"] = JsonNumber::encodeNumbers(r.rowTotals);
    j["columnTotals"] = JsonNumber::encodeNumbers(r.columnTotals);
    j["total"] = JsonNumber::encodeNumber(r.total);
    j["cramersV"] = JsonNumber::encodeNumber(r.cramersV);
    j["minimumExpected"] = JsonNumber::encodeNumber(r.minimumExpected);
}

// Decodes into a local and moves it into r only after the shape check, so a missing member or a
// mismatch throws with r still unchanged.
void from_json(const nlohmann::ordered_json& j, ContingencyResult& r) {
    namespace J = Platform::Json;
    ContingencyResult out;
    out.test = J::member(j, "test").get<HypothesisTest>();
    out.observed = J::member(j, "observed").get<Matrix>();
    out.expected = J::member(j, "expected").get<Matrix>();
    out.residuals = J::member(j, "residuals").get<Matrix>();
    out.rowTotals = JsonNumber::decodeNumbers(J::member(j, "rowTotals"));
    out.columnTotals = JsonNumber::decodeNumbers(J::member(j, "columnTotals"));
    out.total = JsonNumber::decodeNumber(J::member(j, "total"));
    out.cramersV = JsonNumber::decodeNumber(J::member(j, "cramersV"));
    out.minimumExpected = JsonNumber::decodeNumber(J::member(j, "minimumExpected"));
    // The observed matrix sets the shape that the other two matrices and both total lists are held
    // to; with 2 x 3 observed counts, rowTotals needs 2 entries and columnTotals 3.
    const auto sameShape = [&](const Matrix& m) {
        return m.rows() == out.observed.rows() && m.cols() == out.observed.cols();
    };
    if (!sameShape(out.expected) || !sameShape(out.residuals) ||
        static_cast<std::int64_t>(out.rowTotals.size()) != out.observed.rows() ||
        static_cast<std::int64_t>(out.columnTotals.size()) != out.observed.cols())
        J::fail("A contingency result needs observed, expected and residual tables of one shape, with one total "
                "per row and per column.");
    r = std::move(out);
}

}  // namespace Statistics

namespace Statistics::Inference {

namespace {

// The chi-square survival function is the regularized upper gamma Q(df/2, x/2). With df 2 and
// statistic 2 this is Q(1, 1) = e^-1, about 0.368. A statistic of 0, a perfect fit, gives 1
// without calling gammaPQ. NaN fails the comparison and would reach gammaPQ, so callers run
// checkDefined first.
double upperTail(double df, double statistic) {
    return statistic <= 0 ? 1 : SpecialFunctions::gammaPQ(df / 2, statistic / 2).q;
}

std::string tailText(double df) { return "upper tail of χ²(" + Detail::integerText(df) + ")"; }

}  // namespace

// Sums (O - E)²/E over the categories. Observed 10, 20, 30 without expected counts gives E = 20
// each, χ² = 5 + 0 + 5 = 10, df = 2, p = e^-5 or about 0.0067, and Cohen's w = sqrt(10 / 60),
// about 0.41.
HypothesisTest chiSquareGoodnessOfFit(const std::vector<double>& observed,
                                      const std::optional<std::vector<double>>& expected,
                                      std::int64_t estimatedParameters) {
    const std::size_t k = observed.size();
    // NaN fails o >= 0 and is reported here; positive infinity passes and is caught by the next
    // check.
    if (k < 2 || !std::all_of(observed.begin(), observed.end(), [](double o) { return o >= 0; }))
        throw StatError::invalidInput("need at least two non-negative observed counts");
    if (!std::all_of(observed.begin(), observed.end(), [](double o) { return std::isfinite(o); }))
        throw StatError::invalidInput("counts must be finite");
    const double n = Descriptive::sum(observed);
    // With all counts zero the default expected counts are zero as well, and the positivity check
    // below rejects them before they can become divisors.
    const std::vector<double> e = expected ? *expected : std::vector<double>(k, n / static_cast<double>(k));
    if (e.size() != k || !std::all_of(e.begin(), e.end(), [](double v) { return v > 0 && std::isfinite(v); }))
        throw StatError::invalidInput("expected counts must be positive, one per category");
    const double et = Descriptive::sum(e);
    // The tolerance is relative to the larger total, which leaves room for rounding in fractional
    // expected counts: for totals near 100 a difference up to about 1e-6 passes.
    if (std::fabs(et - n) > 1e-8 * std::max(std::fabs(et), std::fabs(n)))
        throw StatError::invalidInput("observed and expected counts must have the same total");
    // In double: a huge negative count of estimated parameters cannot overflow the subtraction.
    const double df = static_cast<double>(k) - 1 - static_cast<double>(estimatedParameters);
    // Three categories with two estimated parameters leave 3 - 1 - 2 = 0 and are refused.
    if (df <= 0) throw StatError::insufficientData("no degrees of freedom left");
    // χ² is linear in the counts: counts far from 1 are summed scaled near it by a power of two, where
    // squares of 1e-308 differences do not vanish; Cohen's w does not depend on the scale.
    const int shift = Scaling::shift(Scaling::exponent(observed, e));
    double near = 0;
    for (std::size_t i = 0; i < k; ++i) {
        // Dividing both counts by 2^shift makes each term smaller by that same single factor,
        // which the ldexp after the loop restores. With shift 4, counts 32 and 16 become 2 and 1,
        // the term is 1, and scaling back gives 16 = (32 - 16)²/16.
        const double o = std::ldexp(observed[i], -shift), x = std::ldexp(e[i], -shift);
        near += (o - x) * (o - x) / x;
    }
    const double chi2 = std::ldexp(near, shift);
    Detail::checkDefined(chi2);
    return HypothesisTest("Chi-square goodness-of-fit test", "χ²", chi2, df, std::nullopt,
                          upperTail(df, chi2), Alternative::greater, tailText(df), std::nullopt, std::nullopt,
                          NamedValue("Cohen's w", std::sqrt(near / std::ldexp(n, -shift))),
                          {{"Categories", static_cast<double>(k)},
                           {"Total count", n},
                           {"Minimum expected count", *std::min_element(e.begin(), e.end())}},
                          {"Observations are independent and each falls in exactly one category",
                           "Expected counts are large enough (rule of thumb: all ≥ 5)"},
                          {});
}

// Weights need not add up to 1, since they are divided by their own total: 1, 2, 1 with 40
// observations expect 10, 20, 10. The observed counts are validated only in the function called at
// the end.
HypothesisTest chiSquareGoodnessOfFitProbabilities(const std::vector<double>& observed,
                                                   const std::vector<double>& probabilities,
                                                   std::int64_t estimatedParameters) {
    if (probabilities.size() != observed.size() ||
        !std::all_of(probabilities.begin(), probabilities.end(), [](double p) { return p > 0 && std::isfinite(p); }))
        throw StatError::invalidInput("one positive probability per category is required");
    const double n = Descriptive::sum(observed), total = Descriptive::sum(probabilities);
    std::vector<double> e;
    e.reserve(probabilities.size());
    for (double p : probabilities) e.push_back(p / total * n);
    return chiSquareGoodnessOfFit(observed, e, estimatedParameters);
}

// For rows {10, 20} and {30, 40} the expected counts are 12, 18, 28, 42 and each deviation is 2.
// The plain statistic is about 0.794, the Yates one uses 1.5 instead of 2 and is about 0.446, and
// df is 1.
ContingencyResult chiSquareIndependence(const std::vector<std::vector<double>>& table, bool yatesCorrection) {
    // The size test comes first because front() on an empty table is undefined.
    if (table.size() < 2 || table.front().size() < 2 ||
        !std::all_of(table.begin(), table.end(), [&](const auto& r) { return r.size() == table.front().size(); }))
        throw StatError::invalidInput("need a rectangular table with at least 2 rows and 2 columns");
    for (const auto& r : table)
        for (double v : r) {
            if (!(v >= 0)) throw StatError::invalidInput("counts must be non-negative");
            if (!std::isfinite(v)) throw StatError::invalidInput("counts must be finite");
        }
    const std::size_t rows = table.size(), cols = table.front().size();
    ContingencyResult res;
    res.observed = Matrix(table);
    for (const auto& r : table) res.rowTotals.push_back(Descriptive::sum(r));
    for (std::size_t j = 0; j < cols; ++j) res.columnTotals.push_back(Descriptive::sum(res.observed.column(static_cast<std::int64_t>(j))));
    res.total = Descriptive::sum(res.rowTotals);
    // A zero total would make the expected counts of that row or column zero, and they are
    // divisors below.
    for (double t : res.rowTotals)
        if (!(t > 0)) throw StatError::invalidInput("every row and column needs a positive total");
    for (double t : res.columnTotals)
        if (!(t > 0)) throw StatError::invalidInput("every row and column needs a positive total");
    const auto r64 = static_cast<std::int64_t>(rows), c64 = static_cast<std::int64_t>(cols);
    res.expected = Matrix(r64, c64, 0.0);
    res.residuals = Matrix(r64, c64, 0.0);
    // The correction applies to 2 x 2 tables alone; for larger ones the request is ignored without
    // an error.
    const bool yates = yatesCorrection && rows == 2 && cols == 2;
    double plain = 0, corrected = 0;
    res.minimumExpected = std::numeric_limits<double>::infinity();
    for (std::int64_t i = 0; i < r64; ++i)
        for (std::int64_t j = 0; j < c64; ++j) {
            const double e = res.columnTotals[j] * res.rowTotals[i] / res.total, o = res.observed(i, j);
            res.expected(i, j) = e;
            // Residuals stay uncorrected even under Yates, so their squares add up to the plain
            // sum, not to the corrected one.
            res.residuals(i, j) = (o - e) / std::sqrt(e);
            res.minimumExpected = std::min(res.minimumExpected, e);
            plain += (o - e) * (o - e) / e;
            // The deviation shrinks by 0.5 but not past zero: 0.3 becomes 0, where squaring -0.2
            // would add a spurious contribution.
            double d = std::fabs(o - e) - 0.5;
            d = d > 0 ? d : 0;
            corrected += d * d / e;
        }
    const double statistic = yates ? corrected : plain;
    Detail::checkDefined(statistic);
    const double df = static_cast<double>((rows - 1) * (cols - 1));
    // Cramér's V uses the plain sum even when the reported statistic is corrected. The divisor is
    // positive, as both dimensions are at least 2.
    res.cramersV = std::sqrt(plain / (res.total * static_cast<double>(std::min(rows - 1, cols - 1))));
    res.test = HypothesisTest(
        yates ? "Chi-square test of independence (Yates correction)" : "Chi-square test of independence", "χ²",
        statistic, df, std::nullopt, upperTail(df, statistic), Alternative::greater, tailText(df), std::nullopt,
        std::nullopt, NamedValue("Cramér's V", res.cramersV),
        {{"Rows", static_cast<double>(rows)}, {"Columns", static_cast<double>(cols)}, {"Total count", res.total}},
        {"Observations are independent and each is counted in exactly one cell",
         "Expected counts are large enough (rule of thumb: all ≥ 5, else consider Fisher's exact test)"},
        {});
    return res;
}

}  // namespace Statistics::Inference
