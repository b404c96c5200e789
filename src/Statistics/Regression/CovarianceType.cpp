/*
 * Names, encodes and hashes the choice of covariance estimator, and computes the coefficient
 * covariance for that choice. The classical case scales the bread by sigma2; the robust cases put
 * a middle matrix, the meat, between two copies of the bread. That meat is built from squared
 * residuals, from lagged products of residuals or from sums per cluster. The kind decides which of
 * the other fields are read, both in the JSON payload and in the computation.
 */
#include "Statistics/Regression/CovarianceType.hpp"

#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "Platform/Hash.hpp"
#include "Platform/Json.hpp"
#include "Statistics/Core/StatError.hpp"
#include "Statistics/Regression/RegressionMath.hpp"

namespace Statistics {

namespace {

// Indexed by the numeric value of Kind, so the order must follow the enumerators. The decoder also
// turns an index found here back into a Kind.
constexpr const char* caseNames[] = {"nonrobust", "hc0", "hc1", "hc2", "hc3", "hac", "cluster"};

}  // namespace

// Labels may repeat and come in any order: 5, 9, 5 counts as 2 groups. Each call builds a set of
// the labels, so the cost grows with the number of observations.
std::int64_t CovarianceType::groupCount() const {
    return static_cast<std::int64_t>(std::set<std::int64_t>(groups.begin(), groups.end()).size());
}

std::string CovarianceType::label() const {
    const std::string small = smallSample ? ", small-sample" : "";
    switch (kind) {
    case Kind::nonrobust: return "nonrobust";
    case Kind::hc0: return "HC0";
    case Kind::hc1: return "HC1";
    case Kind::hc2: return "HC2";
    case Kind::hc3: return "HC3";
    case Kind::hac: return "HAC (Newey–West, Bartlett, " + std::to_string(maxLags) + " lags" + small + ")";
    case Kind::cluster: return "cluster (" + std::to_string(groupCount()) + " groups" + small + ")";
    }
    return {};
}

void to_json(nlohmann::ordered_json& j, const CovarianceType& c) {
    // The simple kinds keep this empty object as their payload, so HC1 is written as {"hc1": {}}.
    nlohmann::ordered_json payload = nlohmann::ordered_json::object();
    if (c.kind == CovarianceType::Kind::hac) {
        payload["maxLags"] = c.maxLags;
        payload["smallSample"] = c.smallSample;
    } else if (c.kind == CovarianceType::Kind::cluster) {
        payload["groups"] = c.groups;
        payload["smallSample"] = c.smallSample;
    }
    j = nlohmann::ordered_json::object();
    j[caseNames[static_cast<int>(c.kind)]] = std::move(payload);
}

void from_json(const nlohmann::ordered_json& j, CovarianceType& c) {
    using namespace Platform::Json;
    requireObject(j);
    int found = -1, count = 0;
    // All seven names are tried even after a match, so that an object naming two cases is rejected
    // instead of decoded as one of them.
    for (int k = 0; k < 7; ++k)
        if (j.contains(caseNames[k])) found = k, ++count;
    if (count != 1) fail("Invalid number of keys found, expected one.");
    const auto& p = j.at(caseNames[found]);
    requireObject(p);
    // Resets every field first, so no labels or lags from an earlier value of c survive and the
    // groups below are appended to an empty list.
    c = CovarianceType::simple(static_cast<CovarianceType::Kind>(found));
    if (c.kind == CovarianceType::Kind::hac) {
        c.maxLags = getInteger(member(p, "maxLags"));
        c.smallSample = getBool(member(p, "smallSample"));
    } else if (c.kind == CovarianceType::Kind::cluster) {
        const auto& g = member(p, "groups");
        if (!g.is_array()) typeMismatch("Array", g);
        for (const auto& v : g) c.groups.push_back(getInteger(v));
        c.smallSample = getBool(member(p, "smallSample"));
    }
}

}  // namespace Statistics

namespace Statistics::LinearRegression {

namespace {

// The bread is an inverse cross-product matrix and so symmetric, which is why the right-hand
// factor is not transposed.
Matrix sandwich(const Matrix& bread, const Matrix& meat) { return (bread * meat) * bread; }

// The lag 0 term is the squared-residual gram matrix, so lags = 0 gives the same meat as HC0. Each
// further lag adds its cross products with a falling weight.
Matrix hacMeat(const Matrix& x, std::span<const double> e, std::int64_t lags) {
    const std::int64_t n = x.rows(), k = x.cols();
    std::vector<double> u2(e.size());
    for (std::size_t i = 0; i < e.size(); ++i) u2[i] = e[i] * e[i];
    Matrix s = RegressionMath::weightedGram(x, u2);
    for (std::int64_t l = 1; l <= lags; ++l) {
        Matrix gamma(k, k, 0.0);
        // Starts at l because row i is paired with row i - l, which leaves n - l pairs.
        for (std::int64_t i = l; i < n; ++i) {
            const double uu = e[static_cast<std::size_t>(i)] * e[static_cast<std::size_t>(i - l)];
            for (std::int64_t a = 0; a < k; ++a) {
                const double xa = uu * x(i, a);
                for (std::int64_t b = 0; b < k; ++b) gamma(a, b) += xa * x(i - l, b);
            }
        }
        // Bartlett weights fall linearly and stay above zero: with lags = 2, lag 1 gets 2/3 and
        // lag 2 gets 1/3.
        const double weight = 1 - static_cast<double>(l) / static_cast<double>(lags + 1);
        // gamma pairs a row with an earlier one and is not symmetric in general; adding its
        // transpose keeps the sum symmetric.
        s = s + (gamma + gamma.transposed()) * weight;
    }
    return s;
}

// Sums the rows of x times their residuals within each cluster before taking outer products, so
// products between observations of one cluster enter the meat and those between clusters do not.
// Needs one label per row of x.
Matrix clusterMeat(const Matrix& x, std::span<const double> e, const std::vector<std::int64_t>& groups) {
    const std::int64_t k = x.cols();
    std::map<std::int64_t, std::vector<double>> scores;
    for (std::int64_t i = 0; i < x.rows(); ++i) {
        // Inserts k zeros the first time a label is met and otherwise returns the running sum.
        auto [it, _] = scores.try_emplace(groups[static_cast<std::size_t>(i)], static_cast<std::size_t>(k), 0.0);
        for (std::int64_t a = 0; a < k; ++a) it->second[static_cast<std::size_t>(a)] += e[static_cast<std::size_t>(i)] * x(i, a);
    }
    if (scores.size() < 2) throw StatError::insufficientData("cluster-robust covariance needs at least 2 clusters");
    Matrix meat(k, k, 0.0);
    for (const auto& [label, s] : scores)
        for (std::int64_t a = 0; a < k; ++a)
            for (std::int64_t b = 0; b < k; ++b) meat(a, b) += s[static_cast<std::size_t>(a)] * s[static_cast<std::size_t>(b)];
    return meat;
}

}  // namespace

Matrix covarianceMatrix(const CovarianceType& type, const Matrix& x, std::span<const double> e,
                        std::span<const double> leverage, double sigma2, const Matrix& bread, std::int64_t n,
                        std::int64_t k) {
    using Kind = CovarianceType::Kind;
    const double dofScale = static_cast<double>(n) / static_cast<double>(n - k);
    // The weight function receives the squared residual and the leverage. At leverage 0.5, HC2
    // doubles the squared residual and HC3 multiplies it by four.
    auto hc = [&](auto weight) {
        std::vector<double> w(e.size());
        for (std::size_t i = 0; i < e.size(); ++i) w[i] = weight(e[i] * e[i], leverage[i]);
        return sandwich(bread, RegressionMath::weightedGram(x, w));
    };
    switch (type.kind) {
    case Kind::nonrobust: return bread * sigma2;
    case Kind::hc0: return hc([](double u2, double) { return u2; });
    case Kind::hc1: return hc([](double u2, double) { return u2; }) * dofScale;
    case Kind::hc2: return hc([](double u2, double h) { return u2 / (1 - h); });
    case Kind::hc3: return hc([](double u2, double h) { return u2 / ((1 - h) * (1 - h)); });
    case Kind::hac: {
        if (type.maxLags < 0 || type.maxLags >= n)
            throw StatError::invalidInput("HAC lags must be between 0 and n − 1");
        Matrix v = sandwich(bread, hacMeat(x, e, type.maxLags));
        return type.smallSample ? v * dofScale : v;
    }
    case Kind::cluster: {
        // Must come before clusterMeat, which reads a label for each row without checking bounds.
        if (static_cast<std::int64_t>(type.groups.size()) != n)
            throw StatError::invalidInput("one cluster label per observation is required");
        Matrix v = sandwich(bread, clusterMeat(x, e, type.groups));
        if (!type.smallSample) return v;
        // clusterMeat has already thrown for fewer than two clusters, so g - 1 is at least 1. With
        // g = 5, n = 20 and k = 3 the factor is 1.25 * 19/17, about 1.40.
        const double g = static_cast<double>(type.groupCount());
        return v * ((g / (g - 1)) * (static_cast<double>(n - 1) / static_cast<double>(n - k)));
    }
    }
    return bread * sigma2;
}

}  // namespace Statistics::LinearRegression

// Mixes in only the fields that the kind uses. Equal values still hash equally, because equality
// compares every field.
std::size_t std::hash<Statistics::CovarianceType>::operator()(const Statistics::CovarianceType& c) const noexcept {
    using Kind = Statistics::CovarianceType::Kind;
    std::size_t h = Platform::hashMix(std::size_t{0}, static_cast<std::uint64_t>(c.kind));
    if (c.kind == Kind::hac) h = Platform::hashMix(h, c.maxLags);
    if (c.kind == Kind::cluster) {
        h = Platform::hashMix(h, static_cast<std::uint64_t>(c.groups.size()));
        for (auto g : c.groups) h = Platform::hashMix(h, g);
    }
    if (c.kind == Kind::hac || c.kind == Kind::cluster) h = Platform::hashMix(h, static_cast<std::uint64_t>(c.smallSample));
    return h;
}
