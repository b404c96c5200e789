#pragma once

// A non-fatal finding of a reader, a writer or the save preflight: something left out, approximated,
// dropped or changed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace DiduzIO {

struct CompatibilityIssue {
    enum class Severity : std::uint8_t {
        info,     // kept but shown differently or approximated
        warning,  // may not survive as the user expects
        loss,     // dropped or damaged
    };

    Severity severity = Severity::info;
    std::string feature;                  // short label: "Encoding", "Formulas", "Format", ...
    std::string detail;                   // the sentence shown to the user
    std::optional<std::string> location;  // a sheet, a cell or range, a part name, or several joined by ", "

    friend bool operator==(const CompatibilityIssue&, const CompatibilityIssue&) = default;

    // {"severity", "feature", "detail"[, "location"]}; "location" left out when there is none.
    nlohmann::ordered_json toJSON() const;
    // Requires the first three keys; a missing or null "location" means none. Throws
    // Platform::JsonDecodeError on malformed input.
    static CompatibilityIssue fromJSON(const nlohmann::json& json);
};

std::string_view toString(CompatibilityIssue::Severity severity);
std::optional<CompatibilityIssue::Severity> severityFromString(std::string_view text);

}  // namespace DiduzIO

template <>
struct std::hash<DiduzIO::CompatibilityIssue> {
    std::size_t operator()(const DiduzIO::CompatibilityIssue& issue) const noexcept;
};
