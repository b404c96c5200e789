#pragma once

// The text of a JSON string for well-formed UTF-8, as the JSON library writes it: the short escapes for
// the usual controls, "\u00xx" in lower case for the other controls, everything else ("/", DEL and every
// character beyond ASCII) as it is. Runs that need no escape go in whole. The writers of the model layer
// and the command engine share it. The files that write "/" as "\/" pass their writer's whole text
// through escapeSolidus.

#include <string>
#include <string_view>

namespace Platform {

inline void appendJSONString(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s.substr(run, i - run));
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 15]);
        }
    }
    out.append(s.substr(run));
    out.push_back('"');
}

// The JSON text with every "/" written as "\/". Outside its strings a JSON text holds no "/", so the
// result is the same value: any JSON reader reads it back as the text it was made from.
inline std::string escapeSolidus(std::string_view json) {
    std::string out;
    out.reserve(json.size() + json.size() / 16);
    for (char c : json) {
        if (c == '/') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

}  // namespace Platform
