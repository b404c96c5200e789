#include "FunctionsNumeric/StatsKernel.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "DiduzCore/Engine/CompensatedSum.hpp"

namespace FunctionsNumeric::Stats {

using DiduzCore::CompensatedSum;

double sum(std::span<const double> values) {
    CompensatedSum s;
    for (double v : values) s.add(v);
    return s.value();
}

double devsq(std::span<const double> values) {
    if (values.empty()) return 0;
    const double mean = sum(values) / static_cast<double>(values.size());
    CompensatedSum s;
    for (double v : values) s.add((v - mean) * (v - mean));
    return s.value();
}

std::vector<double> sortedAscending(std::span<const double> values) {
    std::vector<double> copy(values.begin(), values.end());
    std::stable_sort(copy.begin(), copy.end(), std::less<double>());
    return copy;
}

Result median(std::span<const double> values) {
    if (values.empty()) return std::unexpected(CellError::num);
    const std::size_t n = values.size();
    // Selecting the middle values gives what sorting would, except which of 0 and -0 lands in the
    // middle; lists where that (or a NaN) matters take the sort.
    std::vector<double> copy(values.begin(), values.end());
    bool ordered = true;
    for (double x : copy) ordered &= !std::isnan(x);
    if (ordered) {
        const auto mid = copy.begin() + static_cast<std::ptrdiff_t>(n / 2);
        std::nth_element(copy.begin(), mid, copy.end());
        const double upper = *mid;
        if (n % 2 == 1) {
            if (upper != 0) return upper;
        } else {
            const double lower = *std::max_element(copy.begin(), mid);
            if (upper != 0 && lower != 0) return (lower + upper) * 0.5;
        }
    }
    const auto s = sortedAscending(values);
    if (n % 2 == 1) return s[n / 2];
    return (s[n / 2 - 1] + s[n / 2]) * 0.5;
}

std::vector<double> modes(std::span<const double> values) {
    std::unordered_map<double, std::int64_t> counts;
    std::int64_t best = 0;
    for (double v : values) {
        const double key = v == 0 ? 0.0 : v;  // 0 and -0 are one value
        best = std::max(best, ++counts[key]);
    }
    std::vector<double> out;
    if (best < 2) return out;
    std::unordered_set<double> reported;
    for (double v : values) {
        const double key = v == 0 ? 0.0 : v;
        if (counts[key] == best && reported.insert(key).second) out.push_back(v);
    }
    return out;
}

namespace {

Result kth(std::span<const double> values, double k, bool largest) {
    if (std::isnan(k)) return std::unexpected(CellError::num);
    k = std::clamp(std::ceil(k), -1.0, 1e15);
    const auto n = static_cast<double>(values.size());
    if (values.empty() || k < 1 || k > n) return std::unexpected(CellError::num);
    std::vector<double> copy(values.begin(), values.end());
    if (largest)
        std::stable_sort(copy.begin(), copy.end(), std::greater<double>());
    else
        std::stable_sort(copy.begin(), copy.end(), std::less<double>());
    return copy[static_cast<std::size_t>(k) - 1];
}

}  // namespace

Result large(std::span<const double> values, double k) {
    return kth(values, k, true);
}
Result small(std::span<const double> values, double k) {
    return kth(values, k, false);
}

Result percentileInc(std::span<const double> sorted, double p) {
    const std::size_t n = sorted.size();
    if (n == 0 || !(p >= 0 && p <= 1)) return std::unexpected(CellError::num);
    const double h = p * static_cast<double>(n - 1);
    const auto i = static_cast<std::size_t>(std::floor(h));
    if (i + 1 >= n) return sorted[n - 1];
    const double f = h - static_cast<double>(i);
    if (f == 0) return sorted[i];
    return sorted[i] + f * (sorted[i + 1] - sorted[i]);
}

Result percentileExc(std::span<const double> sorted, double p) {
    const std::size_t n = sorted.size();
    if (n == 0 || !(p > 0 && p < 1)) return std::unexpected(CellError::num);
    const double h = p * static_cast<double>(n + 1);
    if (h < 1 || h > static_cast<double>(n)) return std::unexpected(CellError::num);
    const auto i = static_cast<std::size_t>(std::floor(h));
    if (i >= n) return sorted[n - 1];
    const double f = h - static_cast<double>(i);
    if (f == 0) return sorted[i - 1];
    return sorted[i - 1] + f * (sorted[i] - sorted[i - 1]);
}

Result quartileInc(std::span<const double> values, double quart) {
    if (std::isnan(quart)) return std::unexpected(CellError::num);
    const double q = std::trunc(quart);
    if (q < 0 || q > 4) return std::unexpected(CellError::num);
    const auto s = sortedAscending(values);
    return percentileInc(s, q * 0.25);
}

Result quartileExc(std::span<const double> values, double quart) {
    if (std::isnan(quart)) return std::unexpected(CellError::num);
    const double q = std::trunc(quart);
    if (q < 1 || q > 3) return std::unexpected(CellError::num);
    const auto s = sortedAscending(values);
    return percentileExc(s, q * 0.25);
}

Result skew(std::span<const double> values, bool population) {
    const auto n = static_cast<double>(values.size());
    if (population ? values.empty() : values.size() <= 2) return std::unexpected(CellError::div0);
    const double mean = sum(values) / n;
    const double v = devsq(values) / (population ? n : n - 1);
    if (!(v > 0)) return std::unexpected(CellError::div0);
    const double sd = std::sqrt(v);
    CompensatedSum s;
    for (double x : values) {
        const double z = (x - mean) / sd;
        s.add(z * z * z);
    }
    if (population) return s.value() / n;
    return s.value() * n / ((n - 1) * (n - 2));
}

Result kurt(std::span<const double> values) {
    const auto n = static_cast<double>(values.size());
    if (values.size() <= 3) return std::unexpected(CellError::div0);
    const double mean = sum(values) / n;
    const double s2 = devsq(values) / (n - 1);
    if (!(s2 > 0)) return std::unexpected(CellError::div0);
    const double sd = std::sqrt(s2);
    CompensatedSum s;
    for (double x : values) {
        const double z = (x - mean) / sd;
        s.add(z * z * z * z);
    }
    return n * (n + 1) * s.value() / ((n - 1) * (n - 2) * (n - 3)) -
           3 * (n - 1) * (n - 1) / ((n - 2) * (n - 3));
}

}  // namespace FunctionsNumeric::Stats
