#pragma once

// The studentized range Q = (max - min of k standard normals) / S with ν S² ~ χ²(ν): the distribution behind
// Tukey's comparisons. The distribution function is a double integral by fixed composite Gauss–Legendre
// rules; the quantile inverts it with Brent's method. Nothing throws: invalid arguments give NaN.

#include <array>
#include <cstdint>

#include <nlohmann/json_fwd.hpp>

namespace Statistics {

namespace GaussLegendre {
struct Rule {
    std::array<double, 16> nodes;    // ascending, on [-1, 1]
    std::array<double, 16> weights;
};
// The 16-point rule, computed once (thread-safe) on first use.
const Rule& rule16();
}  // namespace GaussLegendre

struct StudentizedRangeDistribution {
    std::int64_t k = 2;  // number of means, valid from 2
    double df = 1;       // ν, valid above 0

    double cdf(double q) const;
    double sf(double q) const;
    double quantile(double p) const;
    // The distribution of the range of k standard normals (the limit ν → ∞).
    static double rangeCDF(double r, std::int64_t k);
    bool operator==(const StudentizedRangeDistribution&) const = default;
};
void to_json(nlohmann::ordered_json& j, const StudentizedRangeDistribution& d);
// Stores k and df unchecked: invalid values give NaN results.
void from_json(const nlohmann::ordered_json& j, StudentizedRangeDistribution& d);

}  // namespace Statistics
