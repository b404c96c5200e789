#pragma once

// Python Studio's texts, looked up by their English key. Every user-visible text of the studio goes
// through text(); a text with values is one key whose placeholders ("%@" for a text, "%d" or "%lld" for
// a whole number) are filled after the lookup, so that a translation may reorder nothing but words.
// The English table is the keys themselves.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace FeaturePython::PythonStrings {

std::string text(std::string_view key);

using Value = std::variant<std::string, std::int64_t>;
// The key's text with its placeholders filled in order; a placeholder without a value stays as it is.
std::string format(std::string_view key, const std::vector<Value>& values);

// "250 ms" below one second, "3.50 s" from there (the same in every language).
std::string duration(double seconds);

}  // namespace FeaturePython::PythonStrings
