#pragma once

// The reference language of step settings: {{name}} or {{name.modifier...}}, replaced by text from a
// variable table just before a step runs. Path modifiers take a value apart as a file path; the SQL
// modifiers quote it through the data engine's quoting, for templates that build queries from
// parameters: "sqlIdentifier" as a quoted name, "sqlString" as a string literal.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Calendar.hpp"

namespace DiduzAutomation::WorkflowVariables {

struct Reference {
    std::string name;                    // empty when malformed
    std::vector<std::string> modifiers;  // empty when malformed
    std::string text;                    // as written, braces included
    friend bool operator==(const Reference&, const Reference&) = default;
};

using Values = std::map<std::string, std::string>;

inline const std::vector<std::string_view> builtIns = {"date", "time", "month", "year", "workbook", "input", "index", "last"};
inline const std::vector<std::string_view> modifiers = {"basename", "name", "folder", "ext", "sqlIdentifier", "sqlString"};
inline const std::vector<std::string_view> lastKeys = {"range", "diduz", "path", "rows", "dataset"};

std::vector<Reference> references(std::string_view text);
// Throws WorkflowError (step).
std::string value(const Reference& reference, const Values& values);
// The largest substituted settings of one step, and the longest resolved parameter value (characters).
inline constexpr std::size_t maxSubstitutedBytes = 1 << 20;
inline constexpr std::size_t maxParameterCharacters = 65'536;
std::size_t characterCount(std::string_view text) noexcept;

// Replaces every reference in one left-to-right pass over `text` (values are not scanned again). Throws
// WorkflowError (step) on the first malformed or unknown reference, or when the result passes `maxBytes`.
std::string substitute(std::string_view text, const Values& values, std::size_t maxBytes = maxSubstitutedBytes);

// The clock entries of a moment: "date" (2025-03-05), "time" (093015: hours 00 to 23, minutes and
// seconds, fractions dropped), "month" (2025-03) and "year" (2025), in the process's time zone or the one
// named. The workflow engine passes the run's start, read once, so that every step of a run sees the
// same values; nothing here reads the clock. A moment the calendar cannot represent gives no entries.
Values clock(Platform::Instant moment);
Values clock(Platform::Instant moment, std::string_view timeZoneID);

}  // namespace DiduzAutomation::WorkflowVariables
