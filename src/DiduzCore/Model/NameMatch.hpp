#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace DiduzCore {

/// Whether two names of sheets, tables or table columns match ignoring case, by Unicode default
/// case folding (independent of the user's locale).
bool namesMatch(std::string_view a, std::string_view b);

/// The form under which namesMatch compares: two names match exactly when their keys are equal, so
/// that a set of keys finds a name among many without comparing it with each.
std::string nameMatchKey(std::string_view name);

/// The name converted to upper case by the Unicode default case mapping, independent of the
/// user's locale ("ß" becomes "SS"); the form under which defined names are keyed.
std::string upperCaseName(std::string_view name);

/// Number of user-perceived characters (extended grapheme clusters) of UTF-8 text.
int64_t userCharacterCount(std::string_view text);

}  // namespace DiduzCore
