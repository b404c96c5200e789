#pragma once

// Removes API keys and other credentials from text before it is stored, shown or logged. Sixteen fixed
// patterns (vendor key formats, then header, bearer, assignment and query forms) run in order; the longer
// vendor prefixes run before the generic secret-key prefix that begins them, so a key keeps its most
// specific prefix followed by "•••".

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace HalyxCore::Redactor {

std::string redact(std::string_view text);

// Values of the sensitive headers become "•••"; other values are redacted; names stay as written.
std::vector<std::pair<std::string, std::string>> redactHeaders(
    const std::vector<std::pair<std::string, std::string>>& headers);
std::map<std::string, std::string> redactHeaders(const std::map<std::string, std::string>& headers);

// The masked display form of a key: bullets only for short keys, else a known vendor prefix, eight
// bullets and the last four characters.
std::string mask(std::string_view key);

// Lower-case header names whose values are credentials.
const std::set<std::string, std::less<>>& sensitiveHeaders();

}  // namespace HalyxCore::Redactor
