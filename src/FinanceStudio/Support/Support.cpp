/*
 * Small helpers shared by the tools: text lookup in one module bundle, a single set of view hooks,
 * chart lines, joined strings and safe integer conversion. The bundle and the hooks are
 * function-local statics, created on first use and shared by all callers after that.
 */
#include "FinanceStudio/Support/Support.hpp"

#include <algorithm>
#include <cmath>

namespace FinanceStudio {

const AnalysisKit::Bundle& bundle() {
    static const AnalysisKit::Bundle b("FinanceStudio");
    return b;
}

std::string T(std::string_view key, std::vector<std::string> texts, std::vector<std::int64_t> numbers) {
    return AnalysisKit::AnalysisLocalization::format(key, bundle(), texts, numbers);
}

ViewHooks& ViewHooks::shared() {
    static ViewHooks hooks;
    return hooks;
}

AnalysisKit::ChartKit::Line line(std::string name, std::vector<double> y, std::vector<double> x, DiduzCharts::LineDash dash) {
    return AnalysisKit::ChartKit::Line{std::move(name), std::move(y), std::move(x), std::nullopt, std::nullopt, dash,
                                       DiduzCharts::MarkerShape::none};
}

std::string join(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) out += separator;
        out += item;
    }
    return out;
}

std::int64_t boundedInt(double x, std::int64_t lo, std::int64_t hi) {
    // NaN and both infinities give the lower bound, even positive infinity.
    if (!std::isfinite(x)) return lo;
    // Clamping happens before the cast because converting an out-of-range double to an integer is
    // undefined. With bounds 1 and 10, 12.4 rounds to 12 and becomes 10.
    const double c = std::clamp(std::round(x), static_cast<double>(lo), static_cast<double>(hi));
    return static_cast<std::int64_t>(c);
}

}  // namespace FinanceStudio
