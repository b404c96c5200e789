// The parser's text operations, and the check whether a formula needs the deep stack.

#include "DiduzCore/Formula/Detail/ParserText.hpp"

#include "DiduzCore/Formula/Parser.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzCore {

namespace ParserText {

bool isAscii(std::string_view bytes) {
    for (unsigned char c : bytes) {
        if (c >= 0x80) return false;
    }
    return true;
}

std::string decodeText(std::string_view bytes) {
    if (isAscii(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        Platform::appendUTF8(out, Platform::decodeUTF8(bytes, i));
    }
    return out;
}

std::string upperText(std::string_view s) {
    if (!isAscii(s)) return Platform::toUpper(s);
    std::string out(s);
    for (char& c : out) c = static_cast<char>(upperAscii(static_cast<unsigned char>(c)));
    return out;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (upperAscii(static_cast<unsigned char>(a[k])) != upperAscii(static_cast<unsigned char>(b[k]))) {
            return false;
        }
    }
    return true;
}

namespace {

// Unicode space separators and tab (no line breaks).
bool isTrimSpace(char32_t cp) {
    return cp == U'\t' || cp == U' ' || cp == 0x00A0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
           cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

}  // namespace

std::string_view trimSpaces(std::string_view s) {
    std::size_t b = 0;
    while (b < s.size()) {
        std::size_t j = b;
        if (!isTrimSpace(Platform::decodeUTF8(s, j))) break;
        b = j;
    }
    std::size_t e = s.size();
    while (e > b) {
        // step back to the start of the last code point
        std::size_t start = e - 1;
        while (start > b && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        std::size_t j = start;
        if (!isTrimSpace(Platform::decodeUTF8(s, j)) || j != e) break;
        e = start;
    }
    return s.substr(b, e - b);
}

std::string unescapeStructured(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t k = 0; k < s.size(); ++k) {
        if (s[k] == '\'' && k + 1 < s.size()) {
            out.push_back(s[k + 1]);
            ++k;
        } else {
            out.push_back(s[k]);
        }
    }
    return out;
}

}  // namespace ParserText

namespace {

constexpr int kDeepParenCount = 12;
constexpr int kDeepRunLength = 32;

}  // namespace

bool FormulaParser::needsLargeStack(std::string_view text) {
    // Nesting deeper than kDeepParenCount needs more "(" than that in all, and a run of more than
    // kDeepRunLength prefix characters covers one of every (kDeepRunLength + 1)-th positions: most
    // texts are cleared by one count and a few probes.
    const auto isRunChar = [](char ch) { return ch == ' ' || ch == '+' || ch == '-' || ch == '@'; };
    int opened = 0;  // counted by memchr hops: most formulas have a few "(", not a few per byte
    for (auto k = text.find('('); k != std::string_view::npos && opened <= kDeepParenCount;
         k = text.find('(', k + 1)) {
        ++opened;
    }
    if (opened > kDeepParenCount) {
        int parens = 0;
        for (const char ch : text) {
            if (ch == '(') {
                if (++parens > kDeepParenCount) return true;
            } else if (ch == ')') {
                --parens;
            }
        }
    }
    constexpr auto longest = static_cast<std::size_t>(kDeepRunLength);
    for (std::size_t k = longest; k < text.size(); k += longest + 1) {
        if (!isRunChar(text[k])) continue;
        std::size_t begin = k;
        while (begin > 0 && isRunChar(text[begin - 1])) --begin;
        std::size_t end = k + 1;
        while (end < text.size() && isRunChar(text[end])) ++end;
        if (end - begin > longest) return true;
    }
    return false;
}

}  // namespace DiduzCore
