/*
 * Tests a fitted linear model, or a bare residual series, for unequal error variance, serial
 * correlation, non-normality and a wrong functional form, and turns the results into tables and
 * JSON. The tests that take a model first pass it through nearOne, except the Jarque–Bera
 * overload, and mostly work on the whitened design and residuals. Several then run an auxiliary
 * regression and compare its residual sum of squares with a total or restricted one. chi2Test
 * fills the main result and withF adds the F form beside it; RESET does the reverse, with F as the
 * main figure and chi-squared as the alternative. Nothing is kept between calls.
 */
#include "Statistics/Regression/RegressionDiagnostics.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "Platform/Json.hpp"
#include "Statistics/Core/JsonNumber.hpp"
#include "Statistics/Core/Report.hpp"
#include "Statistics/Core/Scaling.hpp"
#include "Statistics/Core/SpecialFunctions.hpp"
#include "Statistics/Descriptive/Basic.hpp"
#include "Statistics/Distributions/ContinuousDistribution.hpp"
#include "Statistics/Regression/RegressionMath.hpp"

namespace Statistics {

// Optional parts leave no blank rows: without a p-value both the p-value and tail rows are
// dropped, as happens for Durbin–Watson. The alternative form appears when its statistic,
// distribution and p-value are all present, so a partly filled one is not shown.
Table RegressionDiagnostic::table() const {
    Table t;
    t.push_back({Report::text(name), DiduzCore::Value::blank()});
    t.push_back(Report::row("Statistic", statistic));
    if (!distribution.empty()) t.push_back(Report::row("Distribution", distribution));
    if (pValue) {
        t.push_back(Report::row("p-value", *pValue));
        t.push_back(Report::row("Tail", tail));
    }
    if (alternativeStatistic && alternativeDistribution && alternativePValue) {
        t.push_back(Report::row("Alternative form", *alternativeDistribution));
        t.push_back(Report::row("Statistic", *alternativeStatistic));
        t.push_back(Report::row("p-value", *alternativePValue));
    }
    t.push_back(Report::row("H0", nullHypothesis));
    t.push_back(Report::row("Assumptions", assumptions));
    return t;
}

void to_json(nlohmann::ordered_json& j, const RegressionDiagnostic& d) {
    using JsonNumber::encodeNumber;
    // Assigning a fresh object drops whatever j held before. The ordered type keeps keys in
    // insertion order, so moving a line below changes the layout of the output.
    j = nlohmann::ordered_json{{"name", d.name},
                               {"statistic", encodeNumber(d.statistic)},
                               {"distribution", d.distribution},
                               {"df", JsonNumber::encodeNumbers(d.df)}};
    // An absent optional leaves its key out instead of writing null, which is what lets from_json
    // restore it as empty. Each alternative field is written on its own here, whereas the table
    // wants all three.
    if (d.pValue) j["pValue"] = encodeNumber(*d.pValue);
    j["tail"] = d.tail;
    j["nullHypothesis"] = d.nullHypothesis;
    j["assumptions"] = d.assumptions;
    if (d.alternativeStatistic) j["alternativeStatistic"] = encodeNumber(*d.alternativeStatistic);
    if (d.alternativeDistribution) j["alternativeDistribution"] = *d.alternativeDistribution;
    if (d.alternativePValue) j["alternativePValue"] = encodeNumber(*d.alternativePValue);
}

void from_json(const nlohmann::ordered_json& j, RegressionDiagnostic& d) {
    using namespace Platform::Json;
    // A null pointer from optionalMember becomes an empty optional, so a result saved without a
    // p-value reads back without one.
    auto optNumber = [&](const char* key) -> std::optional<double> {
        const auto* v = optionalMember(j, key);
        return v ? std::optional(JsonNumber::decodeNumber(*v)) : std::nullopt;
    };
    d.name = getString(member(j, "name"));
    d.statistic = JsonNumber::decodeNumber(member(j, "statistic"));
    d.distribution = getString(member(j, "distribution"));
    d.df = JsonNumber::decodeNumbers(member(j, "df"));
    d.pValue = optNumber("pValue");
    d.tail = getString(member(j, "tail"));
    d.nullHypothesis = getString(member(j, "nullHypothesis"));
    d.assumptions = getString(member(j, "assumptions"));
    d.alternativeStatistic = optNumber("alternativeStatistic");
    const auto* ad = optionalMember(j, "alternativeDistribution");
    d.alternativeDistribution = ad ? std::optional(getString(*ad)) : std::nullopt;
    d.alternativePValue = optNumber("alternativePValue");
}

}  // namespace Statistics

namespace Statistics::RegressionDiagnostics {

namespace {

constexpr const char* upperTail = "upper-tail (one-sided)";
// At 8 bytes a double this caps the columns of White's auxiliary regression at about 1.6 GB.
constexpr double maxAuxiliaryValues = 2e8;

std::string str(std::int64_t v) { return std::to_string(v); }

// The upper tail is the regularised incomplete gamma Q(d/2, x/2). With d = 2 it reduces to
// exp(-x/2), so x = 6 gives about 0.0498. A statistic of zero, or one that rounding has pushed
// slightly below it, gives 1.
double chi2P(double x, double d) { return x <= 0 ? 1.0 : SpecialFunctions::gammaPQ(d / 2, x / 2).q; }
double fP(double f, double d1, double d2) {
    if (f <= 0) return 1.0;
    // An auxiliary regression that fits exactly has a zero residual sum, which makes the ratio
    // infinite; the tail probability is then 0 without asking the distribution.
    if (f == std::numeric_limits<double>::infinity()) return 0.0;
    return FisherFDistribution(d1, d2).sf(f);
}

std::vector<double> squares(std::span<const double> e) {
    std::vector<double> s(e.size());
    for (std::size_t i = 0; i < e.size(); ++i) s[i] = e[i] * e[i];
    return s;
}

// Finds an intercept column, whatever its nonzero value. A column starting with 0 is refused at
// once, because an all-zero column is constant too but cannot stand for an intercept. The
// comparison is exact, with no tolerance.
bool isConstantColumn(const Matrix& x, std::int64_t j) {
    if (x.rows() == 0 || x(0, j) == 0) return false;
    for (std::int64_t i = 1; i < x.rows(); ++i)
        if (x(i, j) != x(0, j)) return false;
    return true;
}

// Builds the common result for a statistic referred to the upper tail of chi-squared with d
// degrees of freedom. The alternative fields stay empty until withF fills them.
RegressionDiagnostic chi2Test(std::string name, double lm, std::int64_t d, std::string h0, std::string assumptions) {
    RegressionDiagnostic r;
    r.name = std::move(name);
    r.statistic = lm;
    r.distribution = "chi2(" + str(d) + ")";
    r.df = {static_cast<double>(d)};
    r.pValue = chi2P(lm, static_cast<double>(d));
    r.tail = upperTail;
    r.nullHypothesis = std::move(h0);
    r.assumptions = std::move(assumptions);
    return r;
}

// Adds the F form to a result that chi2Test has already built, leaving the main statistic and
// p-value untouched. d1 counts the restrictions tested and d2 the residual degrees of freedom of
// the larger regression.
void withF(RegressionDiagnostic& r, double f, std::int64_t d1, std::int64_t d2) {
    r.alternativeStatistic = f;
    r.alternativeDistribution = "F(" + str(d1) + ", " + str(d2) + ")";
    r.alternativePValue = fP(f, static_cast<double>(d1), static_cast<double>(d2));
}

// The result as it would be on its data brought near 1, y by 2^-b and each design column by its own power of
// two (exact in binary), when the squares of the data as they stand would leave the normal doubles; the
// result itself otherwise. Every test here is a figure of the data that does not depend on their unit.
const LinearModelResult& nearOne(const LinearModelResult& r, std::optional<LinearModelResult>& held) {
    const std::optional<RegressionMath::Shifts> s = RegressionMath::shiftsToNearOne(r.y, r.design);
    // No shift needed means no copy: the reference is to the caller's own model and held stays
    // empty. Otherwise it points into held, so held must outlive every use of the result.
    if (!s) return r;
    // The shifts are applied to a full copy, so the given model is unchanged. Just the fields
    // reassigned below are brought to the new unit; a test that reads any other unit-dependent
    // field, such as a standard error, would get one in the old unit.
    LinearModelResult& c = held.emplace(r);
    const int b = s->y;
    for (std::int64_t i = 0; i < c.design.rows(); ++i)
        for (std::int64_t j = 0; j < c.design.cols(); ++j)
            c.design(i, j) = std::ldexp(c.design(i, j), -s->columns[static_cast<std::size_t>(j)]);
    for (auto* v : {&c.y, &c.fitted, &c.residuals})
        for (double& e : *v) e = std::ldexp(e, -b);
    // A coefficient has the unit of y over that of its column, so it moves by the column's shift
    // minus b. For example x = 32, y = 64 and coefficient 2, with shifts 5 and 3, become x = 1, y
    // = 8 and coefficient 2 · 2^(5-3) = 8, which still fits.
    for (std::size_t j = 0; j < c.coefficients.size() && j < s->columns.size(); ++j)
        c.coefficients[j] = std::ldexp(c.coefficients[j], s->columns[j] - b);
    // The variances from the data near 1 again, rather than figures that may have left the doubles.
    double ssr = 0;
    // This must follow the rescaling above, since the sum has to come from the residuals in their
    // new unit. RESET later subtracts an auxiliary sum from this ssr, and the two must share that
    // unit.
    const auto e = c.whitened().e;
    for (double v : e) ssr += v * v;
    c.ssr = ssr;
    c.sigma2 = ssr / static_cast<double>(c.dfResidual);
    return c;
}

}  // namespace

// Regresses the squared whitened residuals on the whitened design and asks how much of their
// variation it explains. The studentized form uses n times the R² of that regression; the original
// form uses half the explained sum of squares after dividing by the mean square.
RegressionDiagnostic breuschPagan(const LinearModelResult& given, bool studentized) {
    std::optional<LinearModelResult> held;
    const LinearModelResult& r = nearOne(given, held);
    // Two columns at least, one of them covering the constant, keep the k - 1 degrees of freedom
    // at 1 or more; they also divide the F numerator.
    if (!r.hasConstant || r.names.size() < 2)
        throw StatError::invalidInput("Breusch–Pagan needs a constant and at least one regressor");
    const auto w = r.whitened();
    const auto n = static_cast<double>(w.x.rows());
    const auto k = static_cast<std::int64_t>(r.names.size());
    const std::int64_t nk = w.x.rows() - k;
    std::vector<double> s = squares(w.e);
    double lm, f;
    if (studentized) {
        const double ssr = RegressionMath::solve(w.x, s, {}, RegressionMath::KeepQ::no).ssr;
        const double t = RegressionMath::centeredSS(s);
        // n times R². With n = 100, k = 3, t = 50 and ssr = 45 the statistic is 100 · 0.1 = 10 on
        // 2 degrees of freedom, and F is (5/2) / (45/97), about 5.39.
        lm = n * (1 - ssr / t);
        f = ((t - ssr) / static_cast<double>(k - 1)) / (ssr / static_cast<double>(nk));
    } else {
        // The variance here divides by the number of observations, not by the residual degrees of
        // freedom. It sets the scale of the chi-squared figure; the F ratio is unaffected, since
        // both of its sums shrink alike.
        const double sigma2 = Descriptive::sum(s) / static_cast<double>(r.nobs);
        for (double& v : s) v /= sigma2;
        const double ssr = RegressionMath::solve(w.x, s, {}, RegressionMath::KeepQ::no).ssr;
        const double t = RegressionMath::centeredSS(s);
        lm = (t - ssr) / 2;
        f = ((t - ssr) / static_cast<double>(k - 1)) / (ssr / static_cast<double>(nk));
    }
    RegressionDiagnostic d = chi2Test(
        studentized ? "Breusch–Pagan (Koenker studentized)" : "Breusch–Pagan (original)", lm, k - 1,
        "homoskedasticity: the error variance does not depend on the regressors",
        studentized ? "Linear model correctly specified; variance a function of the regressors under H1; no "
                      "normality needed (Koenker)."
                    : "Linear model correctly specified; normally distributed errors (use the studentized version "
                      "otherwise).");
    withF(d, f, k - 1, nk);
    return d;
}

// Regresses the squared whitened residuals on the squares and cross products of the whitened
// columns, after dropping those that depend linearly on others. The degrees of freedom therefore
// come from the columns kept, not from a formula in k.
RegressionDiagnostic white(const LinearModelResult& given) {
    std::optional<LinearModelResult> held;
    const LinearModelResult& r = nearOne(given, held);
    if (!r.hasConstant || r.names.size() < 2)
        throw StatError::invalidInput("White's test needs a constant and at least one regressor");
    const auto w = r.whitened();
    const std::int64_t n = w.x.rows(), k = w.x.cols();
    // The candidates are dense n-long columns, one per pair of regressors: bound their storage up front.
    const double values = (static_cast<double>(k) * static_cast<double>(k + 1) / 2 + 1) * static_cast<double>(n);
    // Counted in doubles before anything is allocated, so a large k cannot overflow an integer
    // product. For k = 20 and n = 1,000,000 there are 210 products and one constant, 211,000,000
    // values, and the test is refused.
    if (values > maxAuxiliaryValues)
        throw StatError::invalidInput("White's auxiliary regression would hold more than 200000000 values");
    std::vector<std::vector<double>> candidates;
    for (std::int64_t j = 0; j < r.design.cols(); ++j)
        if (isConstantColumn(r.design, j)) {
            // The constant is looked for in the raw design, because whitening can turn an
            // intercept into a column that varies. One column of ones is enough, hence the break.
            candidates.emplace_back(static_cast<std::size_t>(n), 1.0);
            break;
        }
    const auto cols = w.x.columnArrays();
    // Starting b at a takes each pair once and includes the squares. Where the design has an
    // intercept, its products with the other columns also bring in the regressors themselves.
    for (std::int64_t a = 0; a < k; ++a)
        for (std::int64_t b = a; b < k; ++b) {
            std::vector<double> p(static_cast<std::size_t>(n));
            for (std::size_t i = 0; i < p.size(); ++i) p[i] = cols[a][i] * cols[b][i];
            candidates.push_back(std::move(p));
        }
    // Duplicates are expected: an unweighted intercept of 1 times itself repeats the column of
    // ones, and a 0/1 dummy equals its own square. Left in, they would make the regression
    // singular and inflate the degrees of freedom.
    const auto kept = RegressionMath::independentColumns(candidates, 1e-9);
    const auto m = static_cast<std::int64_t>(kept.size());
    // At least one column beyond the constant is needed for m - 1 to be positive, and fewer
    // columns than observations for the residual degrees of freedom to be.
    if (!(m > 1 && m < r.nobs)) throw StatError::insufficientData("not enough observations for White's auxiliary regression");
    std::vector<std::vector<double>> z;
    // The columns are moved out to avoid a second copy of a large block, so candidates must not be
    // read after this loop.
    for (auto i : kept) z.push_back(std::move(candidates[static_cast<std::size_t>(i)]));
    const std::vector<double> s = squares(w.e);
    const double ssr = RegressionMath::solve(Matrix::fromColumns(z), s, {}, RegressionMath::KeepQ::no).ssr;
    const double t = RegressionMath::centeredSS(s);
    RegressionDiagnostic d = chi2Test("White", static_cast<double>(n) * (1 - ssr / t), m - 1,
                                      "homoskedasticity (and correct functional form)",
                                      "No specific form of heteroskedasticity assumed; large-sample test; also reacts "
                                      "to misspecification.");
    withF(d, ((t - ssr) / static_cast<double>(m - 1)) / (ssr / static_cast<double>(n - m)), m - 1, n - m);
    return d;
}

// Sum of squared successive differences over the sum of squares. Residuals 1, -1, 1 give (4 + 4) /
// 3, about 2.67, above 2 because neighbours alternate in sign. Fewer than two residuals give NaN
// instead of an exception.
double durbinWatson(std::span<const double> residuals) {
    // Exact powers of two bring residuals far from 1 near it: the statistic does not depend on their unit.
    const Scaling::NearOne unit(residuals);
    const std::span<const double> e(unit.data);
    if (e.size() < 2) return std::numeric_limits<double>::quiet_NaN();
    double num = 0, den = 0;
    for (std::size_t i = 1; i < e.size(); ++i) num += (e[i] - e[i - 1]) * (e[i] - e[i - 1]);
    for (double v : e) den += v * v;
    return num / den;
}

// Sets no p-value, distribution or degrees of freedom, so readers of the result must allow for an
// empty p-value. The order of the observations is taken as the time order.
RegressionDiagnostic durbinWatson(const LinearModelResult& given) {
    std::optional<LinearModelResult> held;
    const LinearModelResult& r = nearOne(given, held);
    RegressionDiagnostic d;
    d.name = "Durbin–Watson";
    d.statistic = durbinWatson(r.whitened().e);
    d.nullHypothesis = "no first-order autocorrelation of the errors (statistic near 2)";
    d.assumptions = "Observations in time order; regressors strictly exogenous (no lagged dependent variable); model "
                    "has a constant.";
    return d;
}

// Regresses the whitened residuals on their own p lags together with the whitened design. The
// statistic is nobs times the R² of that regression, and the F form compares it with the
// regression on the design alone.
RegressionDiagnostic breuschGodfrey(const LinearModelResult& given, std::int64_t p) {
    std::optional<LinearModelResult> held;
    const LinearModelResult& r = nearOne(given, held);
    const auto k = static_cast<std::int64_t>(r.names.size());
    // Keeps nobs - k - p, the denominator degrees of freedom of the F form, at 1 or more: 30
    // observations, 3 coefficients and 2 lags leave 25.
    if (p < 1 || p + k >= r.nobs) throw StatError::invalidInput("Breusch–Godfrey needs 1 ≤ lags < n − k");
    const auto w = r.whitened();
    const std::int64_t n = w.x.rows();
    Matrix z(n, p + k, 0.0);
    for (std::int64_t t = 0; t < n; ++t) {
        // Lags that reach before the first observation keep the zero the matrix was filled with,
        // so no rows are lost. With p = 2, row 1 holds the first residual as lag 1 and 0 as lag 2.
        for (std::int64_t l = 1; l <= p; ++l)
            if (t - l >= 0) z(t, l - 1) = w.e[static_cast<std::size_t>(t - l)];
        for (std::int64_t j = 0; j < k; ++j) z(t, p + j) = w.x(t, j);
    }
    const double ssr = RegressionMath::solve(z, w.e, {}, RegressionMath::KeepQ::no).ssr;
    double total = 0;
    // R² is measured about the mean when the model has a constant and about zero otherwise.
    if (r.hasConstant) {
        total = RegressionMath::centeredSS(w.e);
    } else {
        for (double v : w.e) total += v * v;
    }
    const double restricted = RegressionMath::solve(w.x, w.e, {}, RegressionMath::KeepQ::no).ssr;
    const auto dn = static_cast<double>(r.nobs);
    RegressionDiagnostic d = chi2Test("Breusch–Godfrey (" + str(p) + (p == 1 ? " lag)" : " lags)"), dn * (1 - ssr / total),
                                      p, "no serial correlation of the errors up to order " + str(p),
                                      "Observations in time order; valid with lagged dependent variables among the "
                                      "regressors; large-sample test.");
    const std::int64_t d2 = r.nobs - k - p;
    withF(d, ((restricted - ssr) / static_cast<double>(p)) / (ssr / static_cast<double>(d2)), p, d2);
    return d;
}

// Sums the squared autocorrelations up to lag h. q is the number of parameters already fitted to
// the series and is taken off the degrees of freedom, so h = 10 with q = 2 is judged against
// chi2(8); this is why q must stay below h.
RegressionDiagnostic ljungBox(std::span<const double> residuals, std::int64_t h, std::int64_t q,
                              bool boxPierce) {
    // Exact powers of two bring residuals far from 1 near it: the statistic does not depend on their unit.
    const Scaling::NearOne unit(residuals);
    const std::span<const double> e(unit.data);
    const auto n = static_cast<std::int64_t>(e.size());
    if (h < 1 || h >= n) throw StatError::invalidInput("Ljung–Box needs 1 ≤ lags < n");
    if (q < 0 || q >= h) throw StatError::invalidInput("lags must exceed modelDF");
    const double mean = Descriptive::mean(e);
    std::vector<double> d(e.size());
    double den = 0;
    for (std::size_t i = 0; i < e.size(); ++i) d[i] = e[i] - mean, den += d[i] * d[i];
    double sum = 0;
    for (std::int64_t j = 1; j <= h; ++j) {
        double num = 0;
        for (std::int64_t i = j; i < n; ++i) num += d[static_cast<std::size_t>(i)] * d[static_cast<std::size_t>(i - j)];
        // The denominator is the full sum of squares at each lag, although the numerator has just
        // n - j terms; the Ljung–Box weight 1/(n - j) allows for that.
        const double rj = num / den;
        sum += boxPierce ? rj * rj : rj * rj / static_cast<double>(n - j);
    }
    const auto dn = static_cast<double>(n);
    // With n = 100, h = 1 and an autocorrelation of 0.2, Box–Pierce gives 100 · 0.04 = 4 and
    // Ljung–Box 100 · 102 · 0.04 / 99, about 4.12. The gap narrows as n grows.
    const double stat = boxPierce ? dn * sum : dn * (dn + 2) * sum;
    return chi2Test(std::string(boxPierce ? "Box–Pierce (" : "Ljung–Box (") + str(h) + " lags)", stat, h - q,
                    "the first " + str(h) + " autocorrelations are all zero (white noise)",
                    std::string("Stationary series in time order; large-sample χ² approximation") +
                        (boxPierce ? " (Ljung–Box is preferable in small samples)" : "") + ".");
}

// Returns skewness and kurtosis from central moments divided by n, not n - 1. Kurtosis is not
// reduced by 3, so a normal distribution has 3; the series -1, 1 gives skewness 0 and kurtosis 1.
Moments residualMoments(std::span<const double> residuals) {
    // Exact powers of two bring residuals far from 1 near it: the statistic does not depend on their unit.
    const Scaling::NearOne unit(residuals);
    const std::span<const double> e(unit.data);
    const auto n = static_cast<double>(e.size());
    const double mean = Descriptive::mean(e);
    double m2 = 0, m3 = 0, m4 = 0;
    for (double v : e) {
        const double d = v - mean, d2 = d * d;
        m2 += d2, m3 += d2 * d, m4 += d2 * d2;
    }
    m2 /= n, m3 /= n, m4 /= n;
    return {m3 / std::pow(m2, 1.5), m4 / (m2 * m2)};
}

RegressionDiagnostic jarqueBera(std::span<const double> residuals) {
    // Exact powers of two bring residuals far from 1 near it: the statistic does not depend on their unit.
    const Scaling::NearOne unit(residuals);
    const std::span<const double> e(unit.data);
    if (e.size() < 3) throw StatError::insufficientData("Jarque–Bera needs at least 3 observations");
    const double mean = Descriptive::mean(e);
    double m2 = 0;
    for (double v : e) m2 += (v - mean) * (v - mean);
    // A zero variance would make both moments 0/0. Writing the test as a negated comparison also
    // turns away a NaN variance.
    if (!(m2 / static_cast<double>(e.size()) > 0)) throw StatError::invalidInput("the series is constant");
    // residualMoments scales the series again, which does no harm because neither moment depends
    // on the unit.
    const auto [s, k] = residualMoments(e);
    // With 60 observations, skewness 0.5 and kurtosis 4 this is 10 · (0.25 + 1/4) = 5, on 2
    // degrees of freedom, one for each moment.
    const double jb = static_cast<double>(e.size()) / 6 * (s * s + (k - 3) * (k - 3) / 4);
    return chi2Test("Jarque–Bera", jb, 2, "the data are normally distributed (skewness 0, kurtosis 3)",
                    "Independent observations; asymptotic χ² approximation, unreliable in small samples.");
}

// nearOne is not needed here, as the overload for a series does its own scaling.
RegressionDiagnostic jarqueBera(const LinearModelResult& r) { return jarqueBera(r.whitened().e); }

// Adds powers 2 to power of the fitted values to the design, refits y, and tests with F whether
// the residual sum of squares falls by more than chance would explain.
RegressionDiagnostic reset(const LinearModelResult& given, std::int64_t power) {
    std::optional<LinearModelResult> held;
    const LinearModelResult& r = nearOne(given, held);
    if (power < 2) throw StatError::invalidInput("RESET needs power ≥ 2");
    // The regression below uses the raw design, y and fitted values, not whitened ones, so a
    // weighted model is refused.
    if (r.weights) throw StatError::invalidInput("RESET is implemented for OLS models");
    const std::int64_t m = power - 1, k = static_cast<std::int64_t>(r.names.size());
    // Leaves at least one residual degree of freedom. With n = 50, k = 3 and power = 3 there are m
    // = 2 added columns and 45 degrees of freedom.
    if (k + m >= r.nobs) throw StatError::insufficientData("not enough observations for the RESET regression");
    const std::int64_t n = r.nobs;
    Matrix z(n, k + m, 0.0);
    for (std::int64_t i = 0; i < n; ++i) {
        for (std::int64_t j = 0; j < k; ++j) z(i, j) = r.design(i, j);
        double p = r.fitted[static_cast<std::size_t>(i)];
        for (std::int64_t c = 0; c < m; ++c) {
            // p starts as the fitted value and is multiplied before it is stored, so the first
            // added column is already the square. The first power is left out because it is a
            // linear combination of the design columns.
            p *= r.fitted[static_cast<std::size_t>(i)];
            z(i, k + c) = p;
        }
    }
    // High powers can dwarf the other columns, so each is brought to unit length. That changes its
    // coefficient but not the space spanned, so the residual sum of squares stays the same. A
    // column of zeros is left alone to avoid dividing by zero.
    for (std::int64_t c = k; c < k + m; ++c) {
        double s = 0;
        for (std::int64_t i = 0; i < n; ++i) s += z(i, c) * z(i, c);
        if (s > 0)
            for (std::int64_t i = 0; i < n; ++i) z(i, c) /= std::sqrt(s);
    }
    const double ssr = RegressionMath::solve(z, r.y, {}, RegressionMath::KeepQ::no).ssr;
    const std::int64_t d2 = n - k - m;
    // r.ssr is the restricted sum from the original fit, so it must be in the same unit as r.y;
    // nearOne recomputes it whenever it rescales the data.
    const double f = ((r.ssr - ssr) / static_cast<double>(m)) / (ssr / static_cast<double>(d2));
    RegressionDiagnostic d;
    d.name = "Ramsey RESET (powers 2…" + str(power) + " of fitted values)";
    d.statistic = f;
    d.distribution = "F(" + str(m) + ", " + str(d2) + ")";
    d.df = {static_cast<double>(m), static_cast<double>(d2)};
    d.pValue = fP(f, static_cast<double>(m), static_cast<double>(d2));
    d.tail = upperTail;
    d.nullHypothesis = "the linear functional form is adequate (powers of the fitted values add nothing)";
    d.assumptions = "Homoskedastic errors for the classical F form; detects neglected non-linearity, not omitted "
                    "variables in general.";
    // The large-sample form multiplies F by its numerator degrees of freedom: F = 4 with m = 2
    // becomes 8 on chi2(2).
    d.alternativeStatistic = static_cast<double>(m) * f;
    d.alternativeDistribution = "chi2(" + str(m) + ")";
    d.alternativePValue = chi2P(static_cast<double>(m) * f, static_cast<double>(m));
    return d;
}

}  // namespace Statistics::RegressionDiagnostics
