/*
 * Small helpers for the tools: they parse schemas, read arguments by name without throwing over a
 * missing one, and cut or trim text. The trimming functions return views into the caller's string,
 * which must stay alive.
 */
#include "HalyxAgents/Builtin/ToolSchemas.hpp"

#include <stdexcept>

#include <unicode/uchar.h>

#include "HalyxAgents/Tools/TextCut.hpp"
#include "HalyxAgents/Tools/ToolRuntime.hpp"
#include "Platform/Text/Unicode.hpp"

namespace HalyxAgents {

HalyxCore::JSONValue schemaFromText(std::string_view json) {
    auto v = HalyxCore::JSONValue::parse(json);
    // A schema is part of the program, so a bad one is a programming error and not a ToolError.
    if (!v) throw std::logic_error("a tool's parameter schema is not JSON");
    return *v;
}

const std::string* stringMemberIfText(const HalyxCore::JSONValue& arguments, std::string_view name) {
    const auto* m = arguments[name];
    return m ? m->stringValue() : nullptr;
}

// Missing and non-string members both come back as an empty string; stringMemberIfText tells them
// apart from a real empty one.
std::string stringMember(const HalyxCore::JSONValue& arguments, std::string_view name) {
    const auto* s = stringMemberIfText(arguments, name);
    return s ? *s : std::string();
}

std::optional<std::int64_t> intMember(const HalyxCore::JSONValue& arguments, std::string_view name) {
    const auto* m = arguments[name];
    return m ? exactInt(*m) : std::nullopt;
}

std::string firstCharacters(std::string_view text, std::size_t n) { return cutCharacters(text, n).prefix; }

char32_t firstScalar(std::string_view character) {
    std::size_t i = 0;
    return character.empty() ? 0 : Platform::decodeUTF8(character, i);
}

std::string_view trimSpacesAndTabs(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::string_view trimSpaceSeparators(std::string_view s) {
    // Line breaks are not in this Unicode category, so they stay and stop the trimming.
    const auto isSpace = [](char32_t c) { return c == '\t' || u_charType(UChar32(c)) == U_SPACE_SEPARATOR; };
    while (!s.empty()) {
        std::size_t i = 0;
        if (!isSpace(Platform::decodeUTF8(s, i))) break;
        s.remove_prefix(i);
    }
    while (!s.empty()) {
        // Step back over continuation bytes to the start of the last character. A no-break space
        // is C2 A0, so start moves from A0 to C2 and both bytes go together.
        std::size_t start = s.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        std::size_t i = start;
        if (!isSpace(Platform::decodeUTF8(s, i))) break;
        s.remove_suffix(s.size() - start);
    }
    return s;
}

}  // namespace HalyxAgents
