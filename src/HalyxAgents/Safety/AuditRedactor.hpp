#pragma once

// What the agent engine shows or records (approval prompts, run events, failure texts) passes through
// here: credentials in texts are masked, members with secret-looking names are masked in JSON values,
// long strings are cut, and a call becomes a one-line summary. Safe from any thread; never throws.

#include <cstddef>
#include <set>
#include <string>
#include <string_view>

#include "HalyxCore/Domain/JSONValue.hpp"

namespace HalyxAgents::AuditRedactor {

inline constexpr std::string_view mask = "\u2022\u2022\u2022";

// The model layer's key patterns, then assignments of a value to a secret-looking name.
std::string redact(std::string_view text);
// Sensitive members (not null) become the mask; strings are redacted and cut to maxStringLength
// characters with a note of their length.
HalyxCore::JSONValue redact(const HalyxCore::JSONValue& value, std::size_t maxStringLength);
// "Run <tool> with <name>: <value>, …" over the first six member names, at most 400 characters.
std::string summary(std::string_view toolName, const HalyxCore::JSONValue& arguments);
// Whether a member's value must be masked: a word of the name (split at separators and lower-to-upper
// changes), or the whole name without separators, is a sensitive word.
bool isSensitive(std::string_view fieldName);
const std::set<std::string, std::less<>>& sensitiveWords();

}  // namespace HalyxAgents::AuditRedactor
