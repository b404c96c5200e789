#include "FeatureAutomation/Workflows/AutomationStrings.hpp"

#include <cmath>
#include <limits>
#include <mutex>

#include <unicode/datefmt.h>
#include <unicode/unistr.h>

namespace FeatureAutomation {

namespace {

struct State {
    std::mutex lock;
    AutomationStrings::Source source;
    AutomationStrings::TablePtr forced;
};

State& state() {
    static State s;
    return s;
}

}  // namespace

void AutomationStrings::install(Source source) {
    std::lock_guard guard(state().lock);
    state().source = std::move(source);
}

void AutomationStrings::forceLanguage(std::optional<std::string_view> language) {
    Source source;
    {
        std::lock_guard guard(state().lock);
        source = state().source;
    }
    TablePtr table = language && source ? source(*language) : nullptr;
    std::lock_guard guard(state().lock);
    state().forced = std::move(table);
}

AutomationStrings::TablePtr AutomationStrings::current() {
    std::lock_guard guard(state().lock);
    return state().forced;
}

std::string AutomationStrings::string(std::string_view key) {
    // The table is held by this call for as long as it reads it: a swap meanwhile frees nothing under it.
    const TablePtr table = current();
    if (table) {
        const auto it = table->strings.find(key);
        if (it != table->strings.end() && !it->second.empty()) return it->second;
    }
    return std::string(key);
}

std::string AutomationStrings::format(std::string_view key, const std::vector<DiduzUI::FormatArgument>& args) {
    return DiduzUI::formatString(string(key), args);
}

namespace Auto {

std::string duration(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) return "\u2014";
    if (seconds < 0.0005) return AT("< 1 ms");
    if (seconds < 1) return AT("%d ms", {static_cast<long long>(std::round(seconds * 1000))});
    if (seconds < 60) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.1f", seconds);
        return AT("%@ s", {std::string(buffer)});
    }
    constexpr double limit = static_cast<double>(std::numeric_limits<long long>::max() / 2);
    const long long whole = seconds >= limit ? static_cast<long long>(limit) : static_cast<long long>(seconds);
    return AT("%d min %d s", {whole / 60, whole % 60});
}

std::string label(std::optional<DiduzAutomation::StepStatus> status) {
    using S = DiduzAutomation::StepStatus;
    if (!status) return AT("Running");
    switch (*status) {
        case S::succeeded: return AT("Succeeded");
        case S::failed: return AT("Failed");
        case S::skipped: return AT("Skipped");
        case S::cancelled: return AT("Cancelled");
    }
    return {};
}

std::string label(DiduzAutomation::RunStatus status) {
    using S = DiduzAutomation::RunStatus;
    switch (status) {
        case S::succeeded: return AT("Succeeded");
        case S::completedWithErrors: return AT("Finished with errors");
        case S::failed: return AT("Failed");
        case S::cancelled: return AT("Cancelled");
    }
    return {};
}

std::string dateTime(std::int64_t millis) {
    std::unique_ptr<icu::DateFormat> f(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort));
    if (!f) return {};
    icu::UnicodeString out;
    f->format(static_cast<UDate>(millis), out);
    std::string s;
    out.toUTF8String(s);
    return s;
}

}  // namespace Auto

}  // namespace FeatureAutomation
