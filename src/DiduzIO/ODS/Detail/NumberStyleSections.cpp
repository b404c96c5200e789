#include "DiduzIO/ODS/Detail/NumberStyleSections.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "DiduzIO/Support/DecimalNumber.hpp"
#include "DiduzIO/XML/XMLText.hpp"
#include "Platform/Text/NumberText.hpp"

namespace DiduzIO::NumberStyleSections {

namespace {

// What a section shows, in order: literal text, the currency symbol, the number, the cell's text.
struct Piece {
    enum class Kind { text, currency, number, content, fill } kind;
    std::string value;
    // Of a number: texts among its integer digits, each with the count of digit placeholders before it.
    std::vector<std::pair<std::size_t, std::string>> embedded = {};
};

struct Section {
    std::vector<Piece> pieces;
    std::optional<std::string> color;      // "#rrggbb"
    std::optional<std::string> condition;  // "value()>=100", unescaped
    bool percent = false;
    bool currency = false;
    bool content = false;
    bool fill = false;
    bool padded = false;  // integer digits padded with spaces ("??0"), written as optional digits
};

std::size_t scalarLength(unsigned char lead) {
    return lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
}

std::string lowerASCII(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::optional<std::string> colorOf(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> colors = {{
        {"black", "#000000"}, {"blue", "#0000ff"}, {"cyan", "#00ffff"}, {"green", "#00ff00"},
        {"magenta", "#ff00ff"}, {"red", "#ff0000"}, {"white", "#ffffff"}, {"yellow", "#ffff00"}}};
    const std::string lower = lowerASCII(name);
    for (const auto& [n, hex] : colors)
        if (n == lower) return std::string(hex);
    return std::nullopt;
}

// "[>=100]" as an OpenDocument condition ("value()>=100"); nothing for anything else.
std::optional<std::string> conditionOf(std::string_view inside) {
    std::size_t op = 0;
    while (op < inside.size() && (inside[op] == '<' || inside[op] == '>' || inside[op] == '=')) ++op;
    std::string_view comparison = inside.substr(0, op);
    if (comparison != "<" && comparison != ">" && comparison != "=" && comparison != "<=" && comparison != ">=" &&
        comparison != "<>")
        return std::nullopt;
    const auto number = DecimalNumber::parse(inside.substr(op));
    if (!number) return std::nullopt;
    return "value()" + std::string(comparison == "<>" ? "!=" : comparison) + std::string(inside.substr(op));
}

bool isDigitPlaceholder(char c) { return c == '0' || c == '#'; }

std::optional<Section> parseSection(std::string_view s) {
    Section out;
    bool numberSeen = false;
    const auto addText = [&out](std::string_view t) {
        if (!out.pieces.empty() && out.pieces.back().kind == Piece::Kind::text) out.pieces.back().value += t;
        else out.pieces.push_back({Piece::Kind::text, std::string(t)});
    };
    // A number is one run of placeholders; a text between its integer digits ("000-00-0000") is an
    // embedded text of the number, and one anywhere else between digits has no OpenDocument form.
    const auto addNumber = [&](std::string_view t) {
        if (!out.pieces.empty() && out.pieces.back().kind == Piece::Kind::number) {
            out.pieces.back().value += t;
            return true;
        }
        if (numberSeen && out.pieces.size() >= 2 && out.pieces.back().kind == Piece::Kind::text &&
            out.pieces[out.pieces.size() - 2].kind == Piece::Kind::number && t != "." && t != ",") {
            Piece& number = out.pieces[out.pieces.size() - 2];
            const std::string text = out.pieces.back().value;
            if (number.value == "General" || number.value.find_first_of(".Ee") != std::string::npos ||
                text.find('%') != std::string::npos)
                return false;
            const auto digits = static_cast<std::size_t>(std::count_if(number.value.begin(), number.value.end(), isDigitPlaceholder));
            number.embedded.emplace_back(digits, text);
            number.value += t;
            out.pieces.pop_back();
            return true;
        }
        if (numberSeen) return false;
        numberSeen = true;
        out.pieces.push_back({Piece::Kind::number, std::string(t)});
        return true;
    };
    for (std::size_t i = 0; i < s.size();) {
        const char c = s[i];
        const bool inNumber = !out.pieces.empty() && out.pieces.back().kind == Piece::Kind::number;
        if ((c == 'G' || c == 'g') && lowerASCII(s.substr(i, 7)) == "general") {
            // The number as General shows it: a number element without a count of decimals.
            if (numberSeen) return std::nullopt;
            numberSeen = true;
            out.pieces.push_back({Piece::Kind::number, "General"});
            i += 7;
        } else if (c == '?' && !(inNumber && out.pieces.back().value.find('.') != std::string::npos)) {
            // A data style has no integer digit padded with a space: it is written as an optional digit.
            out.padded = true;
            if (!addNumber("#")) return std::nullopt;
            ++i;
        } else if (isDigitPlaceholder(c) || (c == '?' && inNumber) ||
            ((c == '.' || c == ',') && (inNumber || (i + 1 < s.size() && isDigitPlaceholder(s[i + 1]))))) {
            if (!addNumber(s.substr(i, 1))) return std::nullopt;
            ++i;
        } else if ((c == 'E' || c == 'e') && inNumber && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-')) {
            out.pieces.back().value += s.substr(i, 2);
            i += 2;
        } else if (c == '%') {
            out.percent = true;
            addText("%");
            ++i;
        } else if (c == '@') {
            out.content = true;
            out.pieces.push_back({Piece::Kind::content, {}});
            ++i;
        } else if (c == '"') {
            const std::size_t close = s.find('"', i + 1);
            if (close == std::string_view::npos) return std::nullopt;
            addText(s.substr(i + 1, close - i - 1));
            i = close + 1;
        } else if (c == '\\' || c == '_') {
            if (i + 1 >= s.size()) return std::nullopt;
            const std::size_t n = scalarLength(static_cast<unsigned char>(s[i + 1]));
            addText(c == '\\' ? s.substr(i + 1, n) : std::string_view(" "));  // "_x": the width of x, as a space
            i += 1 + n;
        } else if (c == '*') {
            // A fill repeats its character across the cell's width; a data style holds one.
            if (i + 1 >= s.size() || out.fill) return std::nullopt;
            const std::size_t n = std::min(scalarLength(static_cast<unsigned char>(s[i + 1])), s.size() - i - 1);
            out.fill = true;
            out.pieces.push_back({Piece::Kind::fill, std::string(s.substr(i + 1, n))});
            i += 1 + n;
        } else if (c == '[') {
            const std::size_t close = s.find(']', i + 1);
            if (close == std::string_view::npos) return std::nullopt;
            const std::string_view inside = s.substr(i + 1, close - i - 1);
            if (auto color = colorOf(inside)) {
                out.color = std::move(color);
            } else if (!inside.empty() && (inside[0] == '<' || inside[0] == '>' || inside[0] == '=')) {
                out.condition = conditionOf(inside);
                if (!out.condition) return std::nullopt;
            } else if (!inside.empty() && inside[0] == '$') {
                // [$€-407]: the symbol, then the locale, which a number's text does not depend on here.
                const std::string_view symbol = inside.substr(1, inside.find('-', 1) - 1);
                if (!symbol.empty()) {
                    out.currency = true;
                    out.pieces.push_back({Piece::Kind::currency, std::string(symbol)});
                }
            } else {
                return std::nullopt;  // elapsed times, colour numbers, calendars
            }
            i = close + 1;
        } else if (c == '$') {
            out.currency = true;
            out.pieces.push_back({Piece::Kind::currency, "$"});
            ++i;
        } else if (static_cast<unsigned char>(c) >= 0x80) {
            const std::size_t n = std::min(scalarLength(static_cast<unsigned char>(c)), s.size() - i);
            const std::string_view scalar = s.substr(i, n);
            if (scalar == "\u20AC" || scalar == "\u00A3" || scalar == "\u00A5") {
                out.currency = true;
                out.pieces.push_back({Piece::Kind::currency, std::string(scalar)});
            } else {
                addText(scalar);
            }
            i += n;
        } else if (std::string_view(" -+():/!^&'~{}<>=.,").find(c) != std::string_view::npos) {
            addText(s.substr(i, 1));
            ++i;
        } else {
            return std::nullopt;  // letters of dates and General, "?" of fractions and aligned digits
        }
    }
    // Text with the cell's text, or a number with neither: a section is one or the other.
    if (out.content && (numberSeen || out.percent || out.currency)) return std::nullopt;
    if (out.percent && !numberSeen) return std::nullopt;
    return out;
}

std::string decimal(std::size_t n) { return Platform::formatInt(static_cast<std::int64_t>(n)); }

// The number element of a run of placeholders: "#,##0.00", "0.0##", "0.0??" (decimals padded with
// spaces, as LibreOffice marks them by a blank decimal replacement), "0.00E+00", "##0.0E+0" (the
// engineering form: an exponent interval of the integer digits), with its embedded texts.
std::optional<std::string> numberElement(const Piece& piece) {
    std::string_view pattern = piece.value;
    if (pattern == "General") return "<number:number number:min-integer-digits=\"1\"/>";
    if (const std::size_t e = pattern.find_first_of("Ee"); e != std::string_view::npos) {
        const std::string_view mantissa = pattern.substr(0, e);
        const std::string_view exponent = pattern.substr(e + 2);
        if (pattern[e + 1] != '+' || exponent.empty() || exponent.find_first_not_of('0') != std::string_view::npos)
            return std::nullopt;
        const std::size_t dot = mantissa.find('.');
        const std::string_view integer = mantissa.substr(0, dot);
        const std::string_view decimals = dot == std::string_view::npos ? std::string_view() : mantissa.substr(dot + 1);
        const std::size_t optional = integer.find_first_not_of('#');
        if (!piece.embedded.empty() || integer.empty() || optional == std::string_view::npos ||
            integer.substr(optional).find_first_not_of('0') != std::string_view::npos ||
            decimals.find_first_not_of('0') != std::string_view::npos)
            return std::nullopt;
        std::string element = "<number:scientific-number number:decimal-places=\"" + decimal(decimals.size()) +
                              "\" number:min-decimal-places=\"" + decimal(decimals.size()) + "\" number:min-integer-digits=\"" +
                              decimal(integer.size() - optional) + "\" number:min-exponent-digits=\"" + decimal(exponent.size()) + "\"";
        if (optional > 0) element += " number:exponent-interval=\"" + decimal(integer.size()) + "\"";
        return element + "/>";
    }
    // Commas after the last digit divide by a thousand each: the display factor.
    std::size_t scaling = 0;
    while (!pattern.empty() && pattern.back() == ',') {
        pattern.remove_suffix(1);
        ++scaling;
    }
    if (pattern.empty() || scaling > 5) return std::nullopt;
    const std::size_t dot = pattern.find('.');
    std::string integer(pattern.substr(0, dot));
    const std::string_view decimals = dot == std::string_view::npos ? std::string_view() : pattern.substr(dot + 1);
    if (decimals.find_first_of(".,") != std::string_view::npos) return std::nullopt;
    const bool grouping = integer.find(',') != std::string::npos;
    std::erase(integer, ',');
    // Optional digits before required ones: "#0" but not "0#".
    if (integer.find("0#") != std::string::npos) return std::nullopt;
    if (decimals.find("#0") != std::string_view::npos || decimals.find("?0") != std::string_view::npos) return std::nullopt;
    const bool padded = decimals.find('?') != std::string_view::npos;
    if (padded && decimals.find('#') != std::string_view::npos) return std::nullopt;
    if (integer.empty() && decimals.empty()) return std::nullopt;
    const std::size_t minInteger = static_cast<std::size_t>(std::count(integer.begin(), integer.end(), '0'));
    const std::size_t minDecimals = static_cast<std::size_t>(std::count(decimals.begin(), decimals.end(), '0'));
    std::string element = "<number:number number:decimal-places=\"" + decimal(decimals.size()) +
                          "\" number:min-decimal-places=\"" + decimal(minDecimals) +
                          "\" number:min-integer-digits=\"" + decimal(minInteger) + "\"";
    if (padded) element += " number:decimal-replacement=\" \"";
    if (grouping) element += " number:grouping=\"true\"";
    if (scaling > 0) element += " number:display-factor=\"1" + std::string(3 * scaling, '0') + "\"";
    if (piece.embedded.empty()) return element + "/>";
    // A text's position counts the integer digits to its right; the nearest to the point first.
    element += ">";
    for (auto it = piece.embedded.rbegin(); it != piece.embedded.rend(); ++it)
        element += "<number:embedded-text number:position=\"" + decimal(integer.size() - it->first) + "\">" +
                   XMLText::escape(it->second) + "</number:embedded-text>";
    return element + "</number:number>";
}

// One section as a data-style element named `name`, with `maps` (style:map elements) at its end; the
// section for texts is a text style whatever it shows.
std::optional<std::string> styleElement(std::string_view name, const Section& section, const std::string& maps,
                                        bool forText = false) {
    const std::string_view element = section.content || forText ? "number:text-style"
                                     : section.currency ? "number:currency-style"
                                     : section.percent  ? "number:percentage-style"
                                                        : "number:number-style";
    std::string out = "<" + std::string(element) + " style:name=\"" + std::string(name) + "\">";
    if (section.color) out += "<style:text-properties fo:color=\"" + *section.color + "\"/>";
    for (const Piece& p : section.pieces) {
        switch (p.kind) {
            case Piece::Kind::text: out += "<number:text>" + XMLText::escape(p.value) + "</number:text>"; break;
            case Piece::Kind::currency:
                out += "<number:currency-symbol>" + XMLText::escape(p.value) + "</number:currency-symbol>";
                break;
            case Piece::Kind::content: out += "<number:text-content/>"; break;
            case Piece::Kind::fill: out += "<number:fill-character>" + XMLText::escape(p.value) + "</number:fill-character>"; break;
            case Piece::Kind::number: {
                auto number = numberElement(p);
                if (!number) return std::nullopt;
                out += *number;
                break;
            }
        }
    }
    // A section that shows nothing ("#,##0;;;" hides zeros and texts) holds an empty text.
    if (section.pieces.empty()) out += "<number:text></number:text>";
    return out + maps + "</" + std::string(element) + ">";
}

}  // namespace

std::string map(const std::string& condition, std::string_view style) {
    return "<style:map style:condition=\"" + XMLText::escape(condition) + "\" style:apply-style-name=\"" +
           std::string(style) + "\"/>";
}

std::optional<std::string> textSection(std::string_view name, std::string_view section, const std::string& maps) {
    const auto parsed = parseSection(section);
    if (!parsed || !parsed->content || parsed->condition) return std::nullopt;
    return styleElement(name, *parsed, maps, true);
}

bool isTextSection(std::string_view section) {
    const auto parsed = parseSection(section);
    return parsed && parsed->content && !parsed->condition;
}

std::vector<std::string_view> split(std::string_view code) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    bool quoted = false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (quoted) {
            continue;
        } else if (c == '\\' || c == '_' || c == '*') {
            ++i;
        } else if (c == '[') {
            const std::size_t close = code.find(']', i + 1);
            if (close == std::string_view::npos) break;
            i = close;
        } else if (c == ';') {
            out.push_back(code.substr(start, i - start));
            start = i + 1;
        }
    }
    out.push_back(code.substr(start));
    return out;
}

std::optional<std::string> xml(std::string_view name, std::string_view code, bool* unpadded) {
    const std::vector<std::string_view> texts = split(code);
    if (texts.size() > 4) return std::nullopt;
    std::vector<Section> sections;
    for (const std::string_view text : texts) {
        auto section = parseSection(text);
        if (!section) return std::nullopt;
        if (unpadded && section->padded) *unpadded = true;
        sections.push_back(std::move(*section));
    }
    // A section for numbers and one for texts ("0.00;@"): the first shows every number.
    if (sections.size() == 2 && !sections[0].content && sections[1].content && !sections[0].condition &&
        !sections[1].condition) {
        const std::string sub = std::string(name) + "P0";
        auto numbers = styleElement(sub, sections[0], {});
        auto forTexts = styleElement(name, sections[1], map(std::string(everyNumber), sub), true);
        if (!numbers || !forTexts) return std::nullopt;
        return *numbers + *forTexts;
    }
    // Only the last of four sections shows text; a number section shows no text.
    for (std::size_t i = 0; i < sections.size(); ++i)
        if (sections[i].content && !(i == 3 || (sections.size() == 1 && !sections[i].condition))) return std::nullopt;
    if (sections.size() == 1 && !sections[0].condition) return styleElement(name, sections[0], {});

    // The style of the name is the one that applies when no condition holds; the others are chosen by
    // conditions in their order: the sections' own conditions, else positive, negative and zero.
    const bool explicitConditions = std::any_of(sections.begin(), sections.end(), [](const Section& s) { return s.condition; });
    std::size_t main = sections.size() - 1;
    std::vector<std::pair<std::size_t, std::string>> chosen;  // section, condition
    if (explicitConditions) {
        for (std::size_t i = 0; i < sections.size(); ++i)
            if (sections[i].condition) chosen.emplace_back(i, *sections[i].condition);
        const auto unconditioned = std::find_if(sections.rbegin(), sections.rend(), [](const Section& s) { return !s.condition; });
        if (unconditioned == sections.rend()) return std::nullopt;  // no section for the values that match none
        main = static_cast<std::size_t>(sections.rend() - unconditioned) - 1;
        if (std::any_of(sections.begin(), sections.end(), [&](const Section& s) { return !s.condition && &s != &sections[main]; }))
            return std::nullopt;
    } else if (sections.size() == 2) {
        chosen = {{0, "value()>=0"}};
    } else if (sections.size() == 3) {
        chosen = {{0, "value()>0"}, {1, "value()<0"}};
    } else {
        chosen = {{0, "value()>0"}, {1, "value()<0"}, {2, "value()=0"}};
    }
    std::string out, maps;
    for (std::size_t k = 0; k < chosen.size(); ++k) {
        const std::string sub = std::string(name) + "P" + std::to_string(k);
        auto element = styleElement(sub, sections[chosen[k].first], {});
        if (!element) return std::nullopt;
        out += *element;
        maps += map(chosen[k].second, sub);
    }
    auto element = styleElement(name, sections[main], maps, sections.size() == 4 && !explicitConditions);
    if (!element) return std::nullopt;
    return out + *element;
}

}  // namespace DiduzIO::NumberStyleSections
