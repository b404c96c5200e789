/*
 * Turns UTF-8 text into XML text and back in two notations. appendEscaped() is the plain XML path,
 * and escape() wraps it. ooxmlNotation() holds the other path: ooxmlEscape() has it write the
 * entities itself, while ooxmlAttribute() has it write only the "_xHHHH_" escapes and leaves the
 * entities to escape(). isEscapeAt() decides what counts as an escape for both writing and
 * reading, so the two directions must keep using the same test.
 */
#include "DiduzIO/XML/XMLText.hpp"

#include "Platform/Text/Unicode.hpp"

namespace DiduzIO {

namespace {

bool isHex(char32_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
uint32_t hexValue(char32_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

std::u32string scalars(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) out.push_back(Platform::decodeUTF8(text, i));
    return out;
}

// Whether the scalars at `i` read "_x" + four hex digits + "_" (lower-case x only when `lowerOnly`).
bool isEscapeAt(const std::u32string& s, size_t i, bool lowerOnly) {
    // The length test comes first because the later reads reach s[i + 6].
    if (i + 7 > s.size() || s[i] != '_' || s[i + 6] != '_') return false;
    if (s[i + 1] != 'x' && (lowerOnly || s[i + 1] != 'X')) return false;
    for (size_t k = 2; k < 6; ++k)
        if (!isHex(s[i + k])) return false;
    return true;
}

}  // namespace

std::string XMLText::escape(std::string_view text) {
    std::string out;
    appendEscaped(out, text);
    return out;
}

void XMLText::appendEscaped(std::string& out, std::string_view text) {
    std::size_t plain = 0;  // the leading run that needs nothing, copied in one go
    while (plain < text.size()) {
        const auto c = static_cast<unsigned char>(text[plain]);
        // 0xEF leads the UTF-8 form of U+F000 to U+FFFF, so text that may hold U+FFFE or U+FFFF
        // leaves the fast run and is decoded.
        if (c < 0x20 || c == '"' || c == '&' || c == '<' || c == '>' || c == 0xEF) break;
        ++plain;
    }
    out.append(text.substr(0, plain));
    if (plain == text.size()) return;
    for (size_t i = plain; i < text.size();) {
        const size_t start = i;
        const char32_t c = Platform::decodeUTF8(text, i);
        switch (c) {
            case '\t':
                out += "&#9;";
                break;
            case '\n':
                out += "&#10;";
                break;
            case '\r':
                out += "&#13;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                if (c < 0x20 || c == 0xFFFE || c == 0xFFFF) break;
                // decodeUTF8 has moved `i` past the scalar, so the source bytes from `start` are
                // copied without encoding them again.
                out.append(text.substr(start, i - start));
        }
    }
}

int64_t XMLText::unrepresentableCount(std::string_view text) {
    int64_t n = 0;
    for (size_t i = 0; i < text.size();) {
        const char32_t c = Platform::decodeUTF8(text, i);
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF) ++n;
    }
    return n;
}

std::string XMLText::ooxmlEscape(std::string_view text) { return ooxmlNotation(text, true); }

// With entities on, "&" would first become "&amp;" and escape() would then make it "&amp;amp;".
// Controls are already in "_xHHHH_" form when escape() runs, so it doesn't drop them.
std::string XMLText::ooxmlAttribute(std::string_view text) { return escape(ooxmlNotation(text, false)); }

std::string XMLText::ooxmlNotation(std::string_view text, bool entities) {
    bool needs = false;
    for (unsigned char c : text) {
        if (c < 0x20 || c == '_' || c == '&' || c == '<' || c == '>' || c >= 0xEF) {
            needs = true;
            break;
        }
    }
    if (!needs) return std::string(text);
    const std::u32string s = scalars(text);
    std::string out;
    out.reserve(text.size() + 16);
    static const char* hex = "0123456789ABCDEF";
    for (size_t i = 0; i < s.size(); ++i) {
        const char32_t c = s[i];
        // Tab and line feed pass through, but carriage return is escaped: 0x0D gives the digits 0,
        // 0, 0, D and so "_x000D_".
        if ((c <= 0x08) || (c >= 0x0B && c <= 0x1F) || c == 0xFFFE || c == 0xFFFF) {
            out += "_x";
            for (int shift = 12; shift >= 0; shift -= 4) out += hex[(c >> shift) & 15];
            out += "_";
        } else if (c == '&' && entities) {
            out += "&amp;";
        } else if (c == '<' && entities) {
            out += "&lt;";
        } else if (c == '>' && entities) {
            out += "&gt;";
        } else if (c == '_' && isEscapeAt(s, i, true)) {
            // Only the low line is replaced: a literal "_x0041_" becomes "_x005F_x0041_", which
            // ooxmlUnescape() reads as "_" followed by the plain text "x0041_".
            out += "_x005F_";
        } else {
            Platform::appendUTF8(out, c);
        }
    }
    return out;
}

std::string XMLText::ooxmlUnescape(std::string_view text) {
    // The shortest escape has seven characters, so shorter text cannot hold one.
    if (text.size() <= 6 || text.find("_x") == std::string_view::npos) return std::string(text);
    const std::u32string s = scalars(text);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '_' && isEscapeAt(s, i, true)) {
            uint32_t v = 0;
            for (size_t k = 2; k < 6; ++k) v = v * 16 + hexValue(s[i + k]);
            if (v < 0xD800 || v > 0xDFFF) {
                Platform::appendUTF8(out, v);
                // Six here and one from the loop step over the seven scalars of the escape, so a
                // decoded "_" is never read as the start of another one.
                i += 6;
                continue;
            }
        }
        Platform::appendUTF8(out, s[i]);
    }
    return out;
}

void attr(std::string& xml, std::string_view name, int64_t value) {
    xml += ' ';
    xml.append(name);
    xml += "=\"";
    xml += std::to_string(value);
    xml += '"';
}

}  // namespace DiduzIO
