/*
 * Derives the sorted list, the counts and the clipboard text from the report's issues. Each is
 * computed afresh on every call and leaves `issues` in the order given. The clipboard text is
 * built from the sorted copy, so both show the same sequence.
 */
#include "Shell/CompatibilityReport.hpp"

#include <algorithm>

namespace ZelkVedur {

using Severity = DiduzIO::CompatibilityIssue::Severity;

namespace {
// Fixes the order here, independent of the enumerators' numeric values; the lowest rank comes
// first.
int rank(Severity s) {
    switch (s) {
    case Severity::loss: return 0;
    case Severity::warning: return 1;
    case Severity::info: return 2;
    }
    return 2;
}
}  // namespace

std::string severityLabel(Severity severity) {
    switch (severity) {
    case Severity::loss: return "Lost";
    case Severity::warning: return "Changed";
    case Severity::info: return "Note";
    }
    return "Note";
}

std::vector<DiduzIO::CompatibilityIssue> CompatibilityReport::ordered() const {
    auto out = issues;
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return rank(a.severity) < rank(b.severity); });
    return out;
}

std::vector<CompatibilityReport::Count> CompatibilityReport::counts() const {
    std::vector<Count> out;
    for (Severity s : {Severity::loss, Severity::warning, Severity::info}) {
        const auto n = std::count_if(issues.begin(), issues.end(), [&](const auto& i) { return i.severity == s; });
        // A severity without issues gets no entry, so a report with no issues yields an empty
        // list.
        if (n > 0) out.push_back(Count{s, static_cast<std::int64_t>(n)});
    }
    return out;
}

std::string CompatibilityReport::copyText() const {
    std::string out;
    for (const auto& issue : ordered()) {
        // Every issue adds at least its brackets, so `out` is empty only before the first one.
        if (!out.empty()) out += '\n';
        out += "[" + std::string(DiduzIO::toString(issue.severity)) + "] " + issue.feature;
        if (issue.location) out += " (" + *issue.location + ")";
        out += ": " + issue.detail;
    }
    return out;
}

}  // namespace ZelkVedur
