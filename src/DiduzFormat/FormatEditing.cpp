/*
 * Builds format codes and changes the number of decimals in existing ones. To edit a code, it is
 * split into sections, each section is scanned by shape for its digit placeholders and decimal
 * point, changed on its own, and the sections are joined again. Sections that shape marks as not
 * editable, such as dates, text and fractions, pass through unchanged. The currency, percent and
 * thousands builders only assemble strings.
 */
#include "DiduzFormat/FormatEditing.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "DiduzFormat/FormatParser.hpp"

namespace DiduzFormat::FormatEditing {

namespace {

using Characters = FormatParser::Characters;

constexpr int kMaxDecimals = 30;

inline bool is(const std::string& c, char ch) {
    return c.size() == 1 && c[0] == ch;
}

// Positions are indexes into the scanned characters and go stale after an insertion or removal
// before them, so a Shape serves one edit.
struct Shape {
    std::optional<std::size_t> point;
    std::optional<std::size_t> lastIntegerDigit;
    std::optional<std::size_t> lastFractionDigit;
    int fractionDigits = 0;
    bool editable = false;
    bool allQuestionMarks = true;
    int digits = 0;
};

Shape shape(const Characters& chars) {
    Shape s;
    if (FormatParser::isDateSection(chars)) return s;
    const std::size_t n = chars.size();
    bool blocked = false;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& c = chars[i];
        if (is(c, '"')) {
            // Leaves i on the closing quote, and the loop's own step moves past it. Digits and
            // points inside quoted text are therefore not taken for placeholders.
            ++i;
            while (i < n && !is(chars[i], '"')) ++i;
        } else if (is(c, '\\') || is(c, '_') || is(c, '*')) {
            // The character after a backslash, underscore or asterisk belongs to that mark, so the
            // 0 in "\0" is not a placeholder.
            ++i;
        } else if (is(c, '[')) {
            while (i < n && !is(chars[i], ']')) ++i;
        } else if (is(c, '0') || is(c, '#') || is(c, '?')) {
            ++s.digits;
            if (!is(c, '?')) s.allQuestionMarks = false;
            if (!s.point) {
                s.lastIntegerDigit = i;
            } else {
                s.lastFractionDigit = i;
                ++s.fractionDigits;
            }
        } else if (is(c, '.')) {
            if (!s.point) s.point = i;
        } else if ((is(c, 'E') || is(c, 'e')) && i + 1 < n &&
                   (is(chars[i + 1], '+') || is(chars[i + 1], '-'))) {
            // Stops before the exponent so its digits do not count as decimals: "0.00E+00" has two
            // fraction digits, and a new one goes before the E.
            break;
        } else if (is(c, '@')) {
            blocked = true;
            break;
        } else if (is(c, '/') && s.lastIntegerDigit) {
            // A slash after a digit placeholder means a fraction such as "# ?/?", which has no
            // decimals to change.
            blocked = true;
            break;
        }
    }
    s.editable = !blocked && (s.lastIntegerDigit || s.lastFractionDigit);
    return s;
}

bool isGeneral(std::string_view code) {
    if (code.size() != 7) return false;
    static constexpr std::string_view word = "general";
    for (std::size_t i = 0; i < 7; ++i) {
        char c = code[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    return true;
}

std::string join(const std::vector<Characters>& sections) {
    std::string out;
    for (std::size_t k = 0; k < sections.size(); ++k) {
        if (k > 0) out += ';';
        for (const auto& c : sections[k]) out += c;
    }
    return out;
}

// The index must refer to an existing character; the items keep their order.
void insertAfter(Characters& chars, std::size_t index, std::initializer_list<const char*> items) {
    auto pos = chars.begin() + static_cast<std::ptrdiff_t>(index + 1);
    chars.insert(pos, items.begin(), items.end());
}

void increaseSection(Characters& chars) {
    Shape s = shape(chars);
    if (!s.editable || s.fractionDigits >= kMaxDecimals) return;
    if (s.allQuestionMarks && !s.point && s.lastIntegerDigit) {
        insertAfter(chars, *s.lastIntegerDigit, {"?"});
    } else if (s.lastFractionDigit) {
        insertAfter(chars, *s.lastFractionDigit, {"0"});
    } else if (s.point && s.fractionDigits == 0) {
        insertAfter(chars, *s.point, {"0"});
    } else if (s.lastIntegerDigit) {
        insertAfter(chars, *s.lastIntegerDigit, {".", "0"});
    }
}

void decreaseSection(Characters& chars) {
    Shape s = shape(chars);
    if (!s.editable) return;
    if (s.allQuestionMarks && !s.point && s.lastIntegerDigit) {
        chars.erase(chars.begin() + static_cast<std::ptrdiff_t>(*s.lastIntegerDigit));
        return;
    }
    if (!s.point || s.fractionDigits == 0 || !s.lastFractionDigit) return;
    // The digit goes first: it lies after the point, so the point's index is still valid. For
    // "0.0" this leaves "0.", and removing the point then gives "0".
    chars.erase(chars.begin() + static_cast<std::ptrdiff_t>(*s.lastFractionDigit));
    if (s.fractionDigits == 1) chars.erase(chars.begin() + static_cast<std::ptrdiff_t>(*s.point));
}

std::string quotedSymbol(std::string_view symbol) {
    if (symbol.empty() || symbol == "$") return std::string(symbol);
    // The brackets also protect later edits: shape skips them, so the point in "[$kr.]" is not
    // mistaken for a decimal point.
    return "[$" + std::string(symbol) + "]";
}

// Zero or negative counts give no point at all, 2 gives ".00", and larger counts stop at
// kMaxDecimals.
std::string decimalsPart(int decimals) {
    if (decimals <= 0) return {};
    return "." + std::string(static_cast<std::size_t>(std::min(decimals, kMaxDecimals)), '0');
}

}  // namespace

std::string increaseDecimals(std::string_view code) {
    // General has no digit placeholder to extend, so it is replaced by a number format that has
    // one.
    if (code.empty() || isGeneral(code)) return "0.0";
    auto sections = FormatParser::splitSections(code);
    for (auto& s : sections) increaseSection(s);
    return join(sections);
}

std::string decreaseDecimals(std::string_view code) {
    if (code.empty() || isGeneral(code)) return "0";
    auto sections = FormatParser::splitSections(code);
    for (auto& s : sections) decreaseSection(s);
    return join(sections);
}

std::string currency(std::string_view symbol, int decimals) {
    const std::string s = quotedSymbol(symbol);
    const std::string f = decimalsPart(decimals);
    // In the first section "_)" leaves a gap as wide as the closing parenthesis, so positive
    // numbers line up with negative ones shown in parentheses.
    return s + "#,##0" + f + "_);(" + s + "#,##0" + f + ")";
}

std::string percent(int decimals) {
    return "0" + decimalsPart(decimals) + "%";
}

std::string thousands(int decimals) {
    return "#,##0" + decimalsPart(decimals);
}

}  // namespace DiduzFormat::FormatEditing
