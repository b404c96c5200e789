#pragma once

// Small readers shared by the built-in tools: parameter schemas written as JSON text, and the lenient
// reading of call arguments (a member of the wrong type counts as absent).

#include <optional>
#include <string>
#include <string_view>

#include "HalyxCore/Domain/JSONValue.hpp"

namespace HalyxAgents {

// The schema for a tool's parameters; the text is a literal of the tool, so a parse failure is a
// programming error and throws std::logic_error.
HalyxCore::JSONValue schemaFromText(std::string_view json);

// The member's text when it is a JSON string, otherwise the empty text.
std::string stringMember(const HalyxCore::JSONValue& arguments, std::string_view name);
// The member itself when it is a JSON string.
const std::string* stringMemberIfText(const HalyxCore::JSONValue& arguments, std::string_view name);
// The member as exactInt when present.
std::optional<std::int64_t> intMember(const HalyxCore::JSONValue& arguments, std::string_view name);

// Text of user-perceived characters: the first n of them.
std::string firstCharacters(std::string_view text, std::size_t n);
// The first code point of a character (0 for the empty text).
char32_t firstScalar(std::string_view character);
// Without spaces and tabs (U+0020, U+0009) at both ends.
std::string_view trimSpacesAndTabs(std::string_view s);
// Without Unicode space separators (category Zs) and tabs at both ends; line breaks stay.
std::string_view trimSpaceSeparators(std::string_view s);

}  // namespace HalyxAgents
