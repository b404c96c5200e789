/*
 * Classifies a spreadsheet number-format code by the characters that remain once quoted text,
 * escapes and most bracketed parts are gone. kind() cuts the code at its first semicolon, passes
 * that section through significantCharacters() and runs an ordered series of tests on the
 * lower-cased result, where the first match wins; isDateTime() groups three of its answers. The id
 * lookups at the end draw on the built-in table of DiduzFormat.
 */
#include "DiduzIO/Support/NumberFormats.hpp"

#include "DiduzFormat/BuiltinFormats.hpp"

namespace DiduzIO::NumberFormats {

std::string_view toString(Kind kind) {
    switch (kind) {
        case Kind::general:
            return "general";
        case Kind::number:
            return "number";
        case Kind::percent:
            return "percent";
        case Kind::date:
            return "date";
        case Kind::time:
            return "time";
        case Kind::dateTime:
            return "dateTime";
        case Kind::text:
            return "text";
        case Kind::scientific:
            return "scientific";
        case Kind::fraction:
            return "fraction";
    }
    // Reached only by a value outside the enumerators, since the switch names each of them.
    return "general";
}

namespace {

// Length of the UTF-8 scalar starting with byte c (1 for stray bytes).
size_t scalarLength(unsigned char c) {
    if (c >= 0xF0 && c <= 0xF7) return 4;
    if (c >= 0xE0) return 3;
    if (c >= 0xC0) return 2;
    return 1;
}

// Only A to Z change; the bytes of multi-byte UTF-8 characters lie outside that range and pass
// through intact.
std::string lowerASCII(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

}  // namespace

std::vector<std::string> significantCharacters(std::string_view code) {
    std::vector<std::string> out;
    size_t i = 0;
    // Clamped to the end, so a character cut off there yields the bytes that remain and the index
    // cannot pass code.size().
    auto next = [&](size_t at) {
        return std::min(code.size(), at + scalarLength(static_cast<unsigned char>(code[at])));
    };
    while (i < code.size()) {
        char c = code[i];
        if (c == '"') {
            // Without a closing quote the rest of the code counts as literal.
            size_t close = code.find('"', i + 1);
            i = close == std::string_view::npos ? code.size() : close + 1;
            continue;
        }
        // Each of these takes the character after it along, as a whole UTF-8 character, so the d
        // in "_d" or "\d" is not mistaken for a day.
        if (c == '\\' || c == '_' || c == '*') {
            i = i + 1 < code.size() ? next(i + 1) : code.size();
            continue;
        }
        if (c == '[') {
            size_t close = code.find(']', i + 1);
            size_t stop = close == std::string_view::npos ? code.size() : close;
            std::string inside = lowerASCII(std::string(code.substr(i + 1, stop - i - 1)));
            i = close == std::string_view::npos ? code.size() : close + 1;
            // Brackets count only when they hold one repeated letter h, m or s: "[hh]" adds "h"
            // twice, "[Red]" adds nothing.
            if (!inside.empty() && inside.find_first_not_of(inside[0]) == std::string::npos &&
                (inside[0] == 'h' || inside[0] == 'm' || inside[0] == 's')) {
                for (char k : inside) out.emplace_back(1, k);
            }
            continue;
        }
        size_t n = next(i);
        out.emplace_back(code.substr(i, n - i));
        i = n;
    }
    return out;
}

Kind kind(std::string_view code) {
    if (code.empty() || equalsIgnoringCase(code, "General")) return Kind::general;
    // Later sections have no say: "0;yyyy" is a number.
    std::string_view first = code.substr(0, code.find(';'));
    std::vector<std::string> chars = significantCharacters(first);
    // The tests for "general", "e+" and "e-" span several characters and need the joined text; the
    // others look at single characters.
    std::string joined;
    for (auto& ch : chars) {
        ch = lowerASCII(ch);
        joined += ch;
    }
    auto any = [&](std::initializer_list<const char*> set) {
        for (const auto& ch : chars)
            for (const char* s : set)
                if (ch == s) return true;
        return false;
    };
    if (chars.size() == 1 && chars[0] == "@") return Kind::text;
    if (joined.find("general") != std::string::npos) return Kind::general;
    // An m may be a month or a minute, so it decides nothing here: "mm:ss" is a time through its
    // s, and "mmm yy" falls to the date test below.
    if (any({"h", "s"})) return any({"y", "d"}) ? Kind::dateTime : Kind::time;
    if (any({"y", "d", "m"})) return Kind::date;
    if (any({"%"})) return Kind::percent;
    if (joined.find("e+") != std::string::npos || joined.find("e-") != std::string::npos)
        return Kind::scientific;
    // Has to follow the date test, as "d/m/yy" holds a slash too.
    if (any({"/"})) return Kind::fraction;
    // What is left is a number, even a code of nothing but literals, unless it has an @ and no
    // digit placeholder.
    if (!any({"@"})) return Kind::number;
    if (any({"0", "#", "?"})) return Kind::number;
    return Kind::text;
}

bool isDateTime(std::string_view code) {
    Kind k = kind(code);
    return k == Kind::date || k == Kind::time || k == Kind::dateTime;
}

const std::map<int, std::string>& builtin() {
    return DiduzFormat::BuiltinFormats::codes();
}

std::optional<int> builtinID(std::string_view code) {
    return DiduzFormat::BuiltinFormats::canonicalID(code);
}

std::string code(int id, const std::map<int, std::string>& custom) {
    if (auto it = custom.find(id); it != custom.end()) return it->second;
    if (auto c = DiduzFormat::BuiltinFormats::code(id)) return *c;
    return "General";
}

}  // namespace DiduzIO::NumberFormats
