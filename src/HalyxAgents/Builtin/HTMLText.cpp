/*
 * Turns a page into text in two stages. A scan over the raw bytes copies the text between tags and
 * writes spaces, line breaks and bullets in place of certain tags; then the result is repaired to
 * valid UTF-8, its character references are decoded and its white space is tidied, in that order.
 * The page title is found by a separate search over the same raw markup and goes through the same
 * decoding and tidying. Nothing is kept between calls except a constant table of references.
 */
#include "HalyxAgents/Builtin/HTMLText.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <vector>

#include "HalyxAgents/Tools/TextCut.hpp"
#include "Platform/Text/UTF8.hpp"
#include "Platform/Text/Unicode.hpp"

namespace HalyxAgents::HTMLText {

namespace {

// Elements dropped together with their content. Names must be lower case here, because the tag
// name is folded before the lookup. Since head is in the list, a title inside it does not reach
// the extracted text; title() reads it instead.
constexpr std::array<std::string_view, 10> skipped = {"script", "style",  "noscript", "svg",    "template",
                                                      "iframe", "head",   "object",   "select", "canvas"};
// Both the opening and the closing tag of these add a break, so "</p><p>" writes two and leaves
// one empty line between paragraphs after collapse().
constexpr std::array<std::string_view, 23> lineBreaking = {
    "p",       "div",     "br",     "h1",     "h2",         "h3",  "h4", "h5", "h6", "section", "article", "header",
    "footer",  "blockquote", "pre", "table",  "ul",         "ol",  "dd", "dt", "hr", "figcaption", "title"};

// Names are matched with their case, so "&AMP;" is not found and stays as written. The transparent
// std::less<> allows a lookup by string_view without building a string.
const std::map<std::string, std::string, std::less<>>& entities() {
    static const std::map<std::string, std::string, std::less<>> table = {
        {"amp", "&"},        {"lt", "<"},         {"gt", ">"},         {"quot", "\""},      {"apos", "'"},
        {"nbsp", " "},       {"mdash", "\u2014"}, {"ndash", "\u2013"}, {"hellip", "\u2026"}, {"rsquo", "\u2019"},
        {"lsquo", "\u2018"}, {"rdquo", "\u201D"}, {"ldquo", "\u201C"}, {"eacute", "\u00E9"}, {"egrave", "\u00E8"},
        {"ecirc", "\u00EA"}, {"agrave", "\u00E0"}, {"acirc", "\u00E2"}, {"ccedil", "\u00E7"}, {"ocirc", "\u00F4"},
        {"ugrave", "\u00F9"}, {"ucirc", "\u00FB"}, {"icirc", "\u00EE"}, {"iuml", "\u00EF"},  {"euml", "\u00EB"},
        {"ouml", "\u00F6"},  {"uuml", "\u00FC"},  {"auml", "\u00E4"},  {"szlig", "\u00DF"}, {"ntilde", "\u00F1"},
        {"copy", "\u00A9"},  {"reg", "\u00AE"},   {"trade", "\u2122"}, {"laquo", "\u00AB"}, {"raquo", "\u00BB"},
        {"deg", "\u00B0"},   {"euro", "\u20AC"},  {"pound", "\u00A3"}, {"times", "\u00D7"}, {"middot", "\u00B7"},
        {"bull", "\u2022"}};
    return table;
}

// Folds ASCII only, whatever the locale; bytes of multi-byte UTF-8 sequences pass unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }
bool isAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Position of needle in s at or after from, ASCII letters compared case-insensitively.
std::size_t findFolded(std::string_view s, std::string_view needle, std::size_t from) {
    // A start beyond the end would form an invalid iterator below.
    if (needle.empty() || from > s.size()) return std::string_view::npos;
    auto it = std::search(s.begin() + std::ptrdiff_t(from), s.end(), needle.begin(), needle.end(),
                          [](char a, char b) { return lower(a) == lower(b); });
    return it == s.end() ? std::string_view::npos : std::size_t(it - s.begin());
}

template <std::size_t N>
bool in(const std::array<std::string_view, N>& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

// Scans bytes, not characters: the markup signs are ASCII and never occur inside a multi-byte
// UTF-8 sequence. Each round handles one text run, comment or tag and moves p forward, so the loop
// ends on broken markup too.
std::string extract(std::string_view s) {
    std::string out;
    out.reserve(s.size() / 2);
    std::size_t p = 0;
    while (p < s.size()) {
        if (s[p] != '<') {
            // The min turns "not found" into the end of the input, so the last run is copied
            // whole.
            const std::size_t next = std::min(s.find('<', p), s.size());
            out.append(s.substr(p, next - p));
            p = next;
            continue;
        }
        if (s.substr(p, 4) == "<!--") {
            const std::size_t end = s.find("-->", p + 4);
            // An unclosed comment swallows the rest of the page; the text gathered so far is still
            // returned.
            if (end == std::string_view::npos) break;
            p = end + 3;
            continue;
        }
        const bool closing = p + 1 < s.size() && s[p + 1] == '/';
        const std::size_t q = p + (closing ? 2 : 1);
        std::size_t nameEnd = q;
        while (nameEnd < s.size() && isAlnum(s[nameEnd])) ++nameEnd;
        // "<!DOCTYPE html>" and "<?xml ... ?>" have no name directly after the bracket, but must
        // still be skipped as tags.
        const bool declaration = q < s.size() && (s[q] == '!' || s[q] == '?');
        // A bracket that starts no tag is text: in "3 < 5" a space follows it, so it is copied and
        // the scan goes on one byte later.
        if (q >= s.size() || (nameEnd == q && !declaration)) {
            out += '<';
            ++p;
            continue;
        }
        std::string name(s.substr(q, nameEnd - q));
        for (char& c : name) c = lower(c);
        // Find the ">" that ends the tag, ignoring those inside quoted attribute values, as in <a
        // title="x > y">. A quote that is never closed makes the tag run to the end of the input.
        std::size_t e = nameEnd;
        char quote = 0;
        for (; e < s.size(); ++e) {
            if (quote) {
                if (s[e] == quote) quote = 0;
            } else if (s[e] == '"' || s[e] == '\'') {
                quote = s[e];
            } else if (s[e] == '>') {
                break;
            }
        }
        p = e < s.size() ? e + 1 : s.size();
        if (name.empty()) continue;
        if (in(skipped, name)) {
            if (!closing) {
                // Jump straight to the closing tag, so that a "<" inside a script or style is not
                // taken for markup. Without a closing tag the rest of the page is dropped.
                const std::size_t close = findFolded(s, "</" + name, p);
                if (close == std::string_view::npos) {
                    p = s.size();
                } else {
                    const std::size_t gt = s.find('>', close);
                    p = gt == std::string_view::npos ? s.size() : gt + 1;
                }
                // Keeps the words on both sides apart: "a<script>...</script>b" gives "a b".
                out += ' ';
            }
        } else if (name == "li") {
            if (!closing) out += "\n\u2022 ";
        } else if (name == "tr") {
            // Cells are separated by spaces, so a table row comes out as one line that ends at its
            // closing tag.
            if (closing) out += '\n';
        } else if (in(lineBreaking, name)) {
            out += '\n';
        } else if (name == "td" || name == "th") {
            out += ' ';
        }
    }
    // Tags must be gone before references are decoded, or "&lt;b&gt;" would turn into markup and
    // vanish. Tidying comes last, so white space that came from references is collapsed as well.
    return collapse(decodeEntities(Platform::UTF8::decodeLossy(out)));
}

// Goes over the text once and does not read its own output again, so "&amp;lt;" becomes "&lt;" and
// not "<". An unknown or malformed reference stays as written.
std::string decodeEntities(std::string_view text) {
    if (text.find('&') == std::string_view::npos) return std::string(text);
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t amp = text.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, amp - i));
        // look at most 10 characters ahead for the ";"
        std::size_t j = amp + 1, semicolon = std::string_view::npos;
        for (int n = 0; n < 10 && j < text.size(); ++n) {
            if (text[j] == ';') {
                semicolon = j;
                break;
            }
            // Advances j by a whole character, so the limit counts characters and not bytes.
            Platform::decodeUTF8(text, j);
        }
        // Copies only the "&" and resumes right behind it, so a real reference that follows is
        // still found: in "&&lt;" the first "&" stays and the rest becomes "<".
        const auto literal = [&] {
            out += '&';
            i = amp + 1;
        };
        if (semicolon == std::string_view::npos) {
            literal();
            continue;
        }
        const std::string_view name = text.substr(amp + 1, semicolon - amp - 1);
        std::optional<std::string> replacement;
        if (name.size() > 1 && name[0] == '#') {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            const std::string_view digits = name.substr(hex ? 2 : 1);
            // Checking the bound after each digit keeps v from wrapping in 64 bits, however many
            // digits come. "&#x41;" gives 4 * 16 + 1 = 65, the letter A.
            std::uint64_t v = 0;
            bool ok = !digits.empty();
            for (char c : digits) {
                int d = -1;
                if (c >= '0' && c <= '9') d = c - '0';
                else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
                else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
                if (d < 0) ok = false;
                else v = v * (hex ? 16 : 10) + std::uint64_t(d);
                if (v > 0xFFFFFFFFull) ok = false;
                if (!ok) break;
            }
            // Surrogates and values above 0x10FFFF are not characters that UTF-8 can hold, so such
            // references are left as text.
            if (ok && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
                std::string cp;
                Platform::appendUTF8(cp, char32_t(v));
                replacement = cp;
            }
        } else if (const auto it = entities().find(name); it != entities().end()) {
            replacement = it->second;
        }
        if (!replacement) {
            literal();
            continue;
        }
        out += *replacement;
        i = semicolon + 1;
    }
    return out;
}

// Splits at line breaks first, then rebuilds each line from its words with single spaces, and at
// last joins the lines that are kept. A run of blank lines shrinks to one; blank lines at the
// start and end disappear.
std::string collapse(std::string_view text) {
    std::vector<std::string> lines;
    std::string current;
    const auto endLine = [&] {
        lines.push_back(std::move(current));
        current.clear();
    };
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t from = i;
        const char32_t c = Platform::decodeUTF8(text, i);
        // CR LF is one break; counted as two it would add a blank line after each line.
        if (c == '\r' && i < text.size() && text[i] == '\n') ++i;
        if (c == '\n' || c == 0x0B || c == 0x0C || c == '\r' || c == 0x85 || c == 0x2028 || c == 0x2029) endLine();
        else current.append(text.substr(from, i - from));
    }
    // The last line has no break behind it and is stored here.
    endLine();
    std::vector<std::string> kept;
    bool pendingEmpty = false;
    for (auto& line : lines) {
        std::string tidy;
        std::string_view l = line;
        for (std::size_t i = 0; i < l.size();) {
            std::size_t j = i;
            const char32_t c = Platform::decodeUTF8(l, j);
            // 0xA0 is the no-break space. Other Unicode spaces are not separators here and stay
            // inside the word.
            if (c == ' ' || c == '\t' || c == 0xA0) {
                i = j;
                continue;
            }
            std::size_t end = i;
            while (end < l.size()) {
                std::size_t k = end;
                const char32_t d = Platform::decodeUTF8(l, k);
                if (d == ' ' || d == '\t' || d == 0xA0) break;
                end = k;
            }
            if (!tidy.empty()) tidy += ' ';
            tidy.append(l.substr(i, end - i));
            i = end;
        }
        if (tidy.empty()) {
            // A blank line is only remembered, and written once a line with text follows.
            // "a\n\n\nb" thus becomes "a\n\nb", and trailing blanks are never written.
            if (!kept.empty()) pendingEmpty = true;
            continue;
        }
        if (pendingEmpty) kept.emplace_back();
        pendingEmpty = false;
        kept.push_back(std::move(tidy));
    }
    std::string out;
    for (std::size_t k = 0; k < kept.size(); ++k) out += (k ? "\n" : "") + kept[k];
    return out;
}

// Returns nullopt when the opening tag, its ">" or the closing tag is missing, and also when
// nothing but white space is inside.
std::optional<std::string> title(std::string_view html) {
    const std::size_t open = findFolded(html, "<title", 0);
    if (open == std::string_view::npos) return std::nullopt;
    // The 6 is the length of "<title"; searching on from there passes over attributes.
    const std::size_t gt = html.find('>', open + 6);
    if (gt == std::string_view::npos) return std::nullopt;
    const std::size_t close = findFolded(html, "</title", gt);
    if (close == std::string_view::npos) return std::nullopt;
    const std::string inner = Platform::UTF8::decodeLossy(html.substr(gt + 1, close - gt - 1));
    // The cut comes before decoding, so "&amp;" counts as five characters towards the 300.
    std::string t = collapse(decodeEntities(cutCharacters(inner, 300).prefix));
    if (t.empty()) return std::nullopt;
    return t;
}

}  // namespace HalyxAgents::HTMLText
