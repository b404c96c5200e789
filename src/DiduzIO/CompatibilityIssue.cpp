/*
 * Converts compatibility issues to and from JSON and hashes them for unordered containers.
 * Severities travel as words, so toString() and severityFromString() must stay in step for a
 * written issue to be read back.
 */
#include "DiduzIO/CompatibilityIssue.hpp"

#include <functional>

#include "Platform/Json.hpp"

namespace DiduzIO {

std::string_view toString(CompatibilityIssue::Severity severity) {
    switch (severity) {
        case CompatibilityIssue::Severity::info:
            return "info";
        case CompatibilityIssue::Severity::warning:
            return "warning";
        case CompatibilityIssue::Severity::loss:
            return "loss";
    }
    // Reached only by a value outside the enum.
    return "info";
}

// The match is exact and case-sensitive: "Loss" gives nullopt, which fromJSON() turns into an
// error.
std::optional<CompatibilityIssue::Severity> severityFromString(std::string_view text) {
    if (text == "info") return CompatibilityIssue::Severity::info;
    if (text == "warning") return CompatibilityIssue::Severity::warning;
    if (text == "loss") return CompatibilityIssue::Severity::loss;
    return std::nullopt;
}

nlohmann::ordered_json CompatibilityIssue::toJSON() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["severity"] = std::string(toString(severity));
    out["feature"] = feature;
    out["detail"] = detail;
    if (location) out["location"] = *location;
    return out;
}

namespace {

// The reference points into `json` and is good only while that lives unchanged. The code relies on
// fail() and typeMismatch() throwing, since the iterator is dereferenced right after them.
const std::string& requireString(const nlohmann::json& json, const char* key) {
    auto it = json.find(key);
    if (it == json.end()) Platform::Json::fail(std::string("No value associated with key \"") + key + "\".");
    if (!it->is_string()) Platform::Json::typeMismatch("String", *it);
    return it->get_ref<const std::string&>();
}

}  // namespace

CompatibilityIssue CompatibilityIssue::fromJSON(const nlohmann::json& json) {
    if (!json.is_object()) Platform::Json::typeMismatch("Dictionary", json);
    CompatibilityIssue issue;
    const std::string& severityText = requireString(json, "severity");
    auto severity = severityFromString(severityText);
    if (!severity)
        Platform::Json::fail("Cannot initialize Severity from invalid String value " + severityText);
    issue.severity = *severity;
    issue.feature = requireString(json, "feature");
    issue.detail = requireString(json, "detail");
    // Null is accepted although toJSON() leaves the key out instead; any other type than a string
    // is an error.
    if (auto it = json.find("location"); it != json.end() && !it->is_null()) {
        if (!it->is_string()) Platform::Json::typeMismatch("String", *it);
        issue.location = it->get<std::string>();
    }
    return issue;
}

}  // namespace DiduzIO

std::size_t std::hash<DiduzIO::CompatibilityIssue>::operator()(
    const DiduzIO::CompatibilityIssue& issue) const noexcept {
    // Covers the same four fields that operator== compares, so equal issues hash alike; a field
    // added to the struct may be added here too, but nothing that equality ignores may be. Mixing
    // depends on order, so feature and detail are not interchangeable.
    std::size_t h = static_cast<std::size_t>(issue.severity);
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<std::string>{}(issue.feature));
    mix(std::hash<std::string>{}(issue.detail));
    // A missing location is mixed in as a fixed value, since it is not equal to an empty string.
    mix(issue.location ? std::hash<std::string>{}(*issue.location) : 0x51ed27);
    return h;
}
