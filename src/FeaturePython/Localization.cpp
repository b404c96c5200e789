/*
 * Passes keys and typed values on to DiduzUI's lookup, and formats run times without it.
 */
#include "FeaturePython/Localization.hpp"

#include <cmath>
#include <cstdio>

#include "DiduzUI/Design/Localization.hpp"

namespace FeaturePython::PythonStrings {

std::string text(std::string_view key) { return DiduzUI::L(key); }

std::string format(std::string_view key, const std::vector<Value>& values) {
    std::vector<DiduzUI::FormatArgument> args;
    args.reserve(values.size());
    for (const auto& v : values) {
        // A value that is not a string is a whole number, as Value has just these two
        // alternatives.
        if (std::holds_alternative<std::string>(v))
            args.emplace_back(std::get<std::string>(v));
        else
            args.emplace_back(static_cast<long long>(std::get<std::int64_t>(v)));
    }
    return DiduzUI::L(key, args);
}

std::string duration(double seconds) {
    char buffer[64];
    // Infinity and NaN are shown as "0 ms"; this comes first because NaN would fail the comparison
    // below and print as seconds.
    if (!std::isfinite(seconds)) seconds = 0;
    if (seconds < 1)
        std::snprintf(buffer, sizeof buffer, "%.0f ms", seconds * 1000);
    else
        std::snprintf(buffer, sizeof buffer, "%.2f s", seconds);
    return buffer;
}

}  // namespace FeaturePython::PythonStrings
