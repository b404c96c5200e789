/*
 * Finds the directions of greatest variance in a data matrix and projects rows onto them. fit
 * centres and optionally scales each column, takes the singular value decomposition of the result
 * and derives components, variances and scores from it. The means and scales it stores let
 * transform put new rows through the same preparation before projecting them. Components are
 * stored one per row, so projections multiply by their transpose. The remaining code derives
 * loadings, prints the result and converts it to and from JSON.
 */
#include "Statistics/Multivariate/PCA.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "Platform/Json.hpp"
#include "Statistics/Core/JsonNumber.hpp"
#include "Statistics/Core/LinearAlgebra.hpp"
#include "Statistics/Core/Report.hpp"
#include "Statistics/Descriptive/Basic.hpp"

namespace Statistics {

// Ratios of 0.6 and 0.3 give 0.6 and 0.9. The last value falls short of 1 when components that
// carry variance were left out, and a NaN ratio makes every later sum NaN.
std::vector<double> PCAResult::cumulativeVarianceRatio() const {
    std::vector<double> out;
    double s = 0;
    for (double r : explainedVarianceRatio) out.push_back(s += r);
    return out;
}

// Scales each unit-length component by the root of its variance and turns the layout round: the
// result has one row per variable and one column per component. A variance that is not above zero
// gives a column of zeros.
Matrix PCAResult::loadings() const {
    const std::int64_t k = components.rows(), p = components.cols();
    Matrix l(p, k, 0.0);
    for (std::int64_t i = 0; i < k; ++i) {
        const double v = explainedVariance[static_cast<std::size_t>(i)];
        const double root = v > 0 ? std::sqrt(v) : 0.0;
        for (std::int64_t j = 0; j < p; ++j) l(j, i) = components(i, j) * root;
    }
    return l;
}

// Expects data in the units given to fit. For rows from the fitted data it reproduces scores, up
// to rounding.
Matrix PCAResult::transform(const Matrix& data) const {
    const auto p = static_cast<std::int64_t>(means.size());
    if (data.cols() != p) throw StatError::invalidInput("data must have " + std::to_string(p) + " columns");
    Matrix z = data;
    for (std::int64_t i = 0; i < z.rows(); ++i)
        for (std::int64_t j = 0; j < p; ++j)
            z(i, j) = (z(i, j) - means[static_cast<std::size_t>(j)]) / scales[static_cast<std::size_t>(j)];
    return z * components.transposed();
}

Table PCAResult::table() const {
    const std::int64_t k = components.rows();
    Table t;
    t.push_back({Report::text(std::string("Principal component analysis (") +
                              (standardized ? "correlation" : "covariance") + " matrix)")});
    Row header{Report::text("")};
    // At least one component heading is written, even for a result without components.
    for (std::int64_t i = 0; i < std::max<std::int64_t>(k, 1); ++i) header.push_back(Report::text("PC" + std::to_string(i + 1)));
    t.push_back(std::move(header));
    auto values = [&](const char* label, const std::vector<double>& v) {
        Row r{Report::text(label)};
        for (double x : v) r.push_back(Report::num(x));
        t.push_back(std::move(r));
    };
    values("Eigenvalue", explainedVariance);
    values("Proportion of variance", explainedVarianceRatio);
    values("Cumulative proportion", cumulativeVarianceRatio());
    t.push_back({Report::text("Loadings (eigenvectors)")});
    for (std::size_t j = 0; j < variableNames.size(); ++j) {
        Row r{Report::text(variableNames[j])};
        // Prints the plain components, not the scaled values that loadings() returns.
        for (std::int64_t i = 0; i < k; ++i) r.push_back(Report::num(components(i, static_cast<std::int64_t>(j))));
        t.push_back(std::move(r));
    }
    return Report::rectangular(std::move(t));
}

void to_json(nlohmann::ordered_json& j, const PCAResult& r) {
    using JsonNumber::encodeNumbers;
    j = nlohmann::ordered_json::object();
    j["variableNames"] = r.variableNames;
    j["n"] = r.n;
    j["means"] = encodeNumbers(r.means);
    j["scales"] = encodeNumbers(r.scales);
    j["standardized"] = r.standardized;
    j["components"] = r.components;
    j["explainedVariance"] = encodeNumbers(r.explainedVariance);
    j["explainedVarianceRatio"] = encodeNumbers(r.explainedVarianceRatio);
    j["singularValues"] = encodeNumbers(r.singularValues);
    j["totalVariance"] = JsonNumber::encodeNumber(r.totalVariance);
    j["scores"] = r.scores;
}

void from_json(const nlohmann::ordered_json& j, PCAResult& r) {
    using namespace Platform::Json;
    const auto& names = member(j, "variableNames");
    if (!names.is_array()) typeMismatch("Array", names);
    r.variableNames.clear();
    for (const auto& s : names) r.variableNames.push_back(getString(s));
    r.n = getInteger(member(j, "n"), 0);
    r.means = JsonNumber::decodeNumbers(member(j, "means"));
    r.scales = JsonNumber::decodeNumbers(member(j, "scales"));
    r.standardized = getBool(member(j, "standardized"));
    r.components = member(j, "components").get<Matrix>();
    r.explainedVariance = JsonNumber::decodeNumbers(member(j, "explainedVariance"));
    r.explainedVarianceRatio = JsonNumber::decodeNumbers(member(j, "explainedVarianceRatio"));
    r.singularValues = JsonNumber::decodeNumbers(member(j, "singularValues"));
    r.totalVariance = JsonNumber::decodeNumber(member(j, "totalVariance"));
    r.scores = member(j, "scores").get<Matrix>();
    // means and components set the expected p and k. loadings and transform index the other
    // vectors by these sizes without bounds checks, so a mismatch has to be refused here.
    const auto p = r.means.size();
    const auto k = static_cast<std::size_t>(r.components.rows());
    if (r.variableNames.size() != p || r.scales.size() != p || static_cast<std::size_t>(r.components.cols()) != p ||
        r.explainedVariance.size() != k || r.explainedVarianceRatio.size() != k || r.singularValues.size() != k ||
        static_cast<std::size_t>(r.scores.cols()) != k || r.scores.rows() != r.n)
        fail("The shapes of a principal component result disagree.");
}

}  // namespace Statistics

namespace Statistics::PCA {

PCAResult fit(const Matrix& data, bool standardize, std::optional<std::int64_t> components,
              const std::optional<std::vector<std::string>>& names) {
    const std::int64_t n = data.rows(), p = data.cols();
    if (n < 2 || p < 1) throw StatError::insufficientData("PCA needs at least 2 observations and 1 variable");
    for (double v : data.data())
        if (!std::isfinite(v)) throw StatError::invalidInput("data contain non-finite values");
    if (names && static_cast<std::int64_t>(names->size()) != p)
        throw StatError::invalidInput("one name per variable is required");
    // Centring makes the rows sum to zero, so n rows span at most n - 1 directions: 5 rows of 10
    // variables allow 4 components.
    const std::int64_t kmax = std::min(p, n - 1);
    const std::int64_t k = components.value_or(kmax);
    if (k < 1 || k > kmax) throw StatError::invalidInput("components must be between 1 and " + std::to_string(kmax));

    PCAResult r;
    r.n = n;
    r.standardized = standardize;
    Matrix z = data;
    for (std::int64_t j = 0; j < p; ++j) {
        std::vector<double> col = data.column(j);
        // Standardised data do not depend on the unit: the column is first brought to magnitudes near 1 by a
        // power of two (exact), so that neither the variance of values near the largest double overflows nor
        // that of tiny ones vanishes.
        double unit = 1;
        if (standardize) {
            double largest = 0;
            for (double x : col) largest = std::max(largest, std::fabs(x));
            // For a largest magnitude of 1000, ilogb gives 9 and unit is 512, which brings the
            // value to about 1.95. A column of zeros has no usable exponent, so it keeps unit 1
            // and is refused as constant below.
            if (largest > 0) unit = std::ldexp(1.0, std::ilogb(largest));
            for (double& x : col) x /= unit;
        }
        const double mean = Descriptive::mean(col);
        double scale = 1;
        if (standardize) {
            const double v = Descriptive::variance(col, true);
            // Written as a negation so that a NaN variance is refused too.
            if (!(v > 0))
                throw StatError::invalidInput("variable " + std::to_string(j + 1) + " is constant: it cannot be standardised");
            scale = std::sqrt(v);
        }
        // Multiplying by unit returns both values to the original units, which transform needs
        // because it receives unscaled data. The line filling z uses the reduced ones, since col
        // was divided by unit.
        r.means.push_back(mean * unit);
        r.scales.push_back(scale * unit);
        for (std::int64_t i = 0; i < n; ++i) z(i, j) = (col[static_cast<std::size_t>(i)] - mean) / scale;
    }
    // Finite input can still overflow while a column is summed or centred, so the prepared matrix
    // is checked before the decomposition.
    for (double v : z.data())
        if (!std::isfinite(v))
            throw StatError::invalidInput(
                "the values overflow: rescale the data or standardise the variables");
    const auto svd = LinearAlgebra::svd(z);
    // A singular value can be finite while its square is not: 1e200 squared exceeds the range of a
    // double.
    for (double s : svd.s)
        if (!std::isfinite(s * s))
            throw StatError::invalidInput(
                "the values overflow: rescale the data or standardise the variables");
    // Sums over all singular values, not just the k kept, so the ratios below are shares of the
    // whole variance.
    for (double s : svd.s) r.totalVariance += s * s / static_cast<double>(n - 1);
    r.components = Matrix(k, p, 0.0);
    for (std::int64_t i = 0; i < k; ++i) {
        // A decomposition fixes each direction only up to its sign. Making the entry of largest
        // magnitude positive settles it: (-0.8, 0.6) becomes (0.8, -0.6). On a tie the lowest
        // column decides.
        std::int64_t top = 0;
        for (std::int64_t j = 1; j < p; ++j)
            if (std::fabs(svd.vt(i, j)) > std::fabs(svd.vt(i, top))) top = j;
        const double sign = svd.vt(i, top) < 0 ? -1.0 : 1.0;
        for (std::int64_t j = 0; j < p; ++j) r.components(i, j) = sign * svd.vt(i, j);
        const double s = svd.s[static_cast<std::size_t>(i)];
        r.singularValues.push_back(s);
        // The squared singular value over n - 1 is the variance along the component: s = 6 with n
        // = 10 gives 36 / 9 = 4. The total is zero when all rows are equal and not standardised,
        // and the ratio is then NaN.
        r.explainedVariance.push_back(s * s / static_cast<double>(n - 1));
        r.explainedVarianceRatio.push_back(r.totalVariance > 0 ? r.explainedVariance.back() / r.totalVariance
                                                               : std::numeric_limits<double>::quiet_NaN());
    }
    // Uses the components after their signs were settled, so scores and components agree in
    // direction.
    r.scores = z * r.components.transposed();
    if (names) {
        r.variableNames = *names;
    } else {
        for (std::int64_t j = 0; j < p; ++j) r.variableNames.push_back("X" + std::to_string(j + 1));
    }
    return r;
}

}  // namespace Statistics::PCA
