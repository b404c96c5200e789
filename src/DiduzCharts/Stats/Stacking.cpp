/*
 * Turns values into base and top pairs, one category at a time, with later series resting on the
 * running totals left by earlier ones.
 */
#include "DiduzCharts/Stats/Stacking.hpp"

#include <algorithm>
#include <cmath>

namespace DiduzCharts::Stacking {

std::vector<std::vector<std::optional<StackSegment>>> stack(const std::vector<std::vector<std::optional<double>>>& series,
                                                            StackMode mode) {
    std::vector<std::vector<std::optional<StackSegment>>> out;
    out.reserve(series.size());
    std::size_t n = 0;
    for (const auto& s : series) {
        out.emplace_back(s.size());
        n = std::max(n, s.size());
    }
    if (mode == StackMode::grouped) {
        for (std::size_t k = 0; k < series.size(); ++k)
            for (std::size_t i = 0; i < series[k].size(); ++i)
                if (series[k][i]) out[k][i] = StackSegment{0, *series[k][i]};
        return out;
    }
    for (std::size_t i = 0; i < n; ++i) {
        double divisor = 1;
        if (mode == StackMode::percent) {
            double sum = 0;
            for (const auto& s : series)
                if (i < s.size() && s[i]) sum += std::fabs(*s[i]);
            // Values -1 and 3 have magnitude 4, so the divisor is 0.04 and they become -25 and 75.
            // A divisor of 0 marks an empty total and avoids dividing by it below.
            divisor = sum == 0 ? 0 : sum / 100;
        }
        double up = 0, down = 0;
        for (std::size_t k = 0; k < series.size(); ++k) {
            if (i >= series[k].size() || !series[k][i]) continue;
            const double w = divisor > 0 ? *series[k][i] / divisor : 0;
            // A reference, so adding w below moves the chosen stack: 3, -2, 4 give (0, 3), (0,
            // -2), (3, 7).
            double& total = w >= 0 ? up : down;
            out[k][i] = StackSegment{total, total + w};
            total += w;
        }
    }
    return out;
}

}  // namespace DiduzCharts::Stacking
