/*
 * Turns the text of one console line into a ConsoleLine, or into nothing for a blank or comment
 * line, and reports failures as a ConsoleError with a column. One scanner walks the line; the
 * functions that read from it share its position and leave it just behind what they took. The
 * parts come in a fixed order: loop, capture, command id, then options and arguments until the
 * end. Positions count user-perceived characters, so a position is also the column shown in an
 * error.
 */
#include "AutomationConsole/ConsoleParser.hpp"

#include <charconv>
#include <limits>

#include <unicode/uchar.h>

#include "DiduzCommands/Core/DiduzCommand.hpp"
#include "Platform/Text/Unicode.hpp"

namespace AutomationConsole {

std::string ConsoleArgument::keyText() const {
    std::string out;
    for (std::size_t i = 0; i < key.size(); ++i) {
        if (i) out += '.';
        out += key[i];
    }
    return out;
}

// Looks only at how the values were written: an "@" variable does not count, and a "$" inside a
// JSON string is plain text.
bool ConsoleLine::usesBindings() const {
    if (assign || loop) return true;
    for (const auto& a : arguments)
        if (a.value.kind == ConsoleValue::Kind::reference) return true;
    return false;
}

namespace ConsoleParser {

namespace {

// Gives 0 for an empty character, which the classifying functions take as neither letter nor
// number. A character of several code points is judged by its first, so e with a combining accent
// counts as e.
char32_t firstCodePoint(std::string_view c) {
    if (c.empty()) return 0;
    std::size_t i = 0;
    return Platform::decodeUTF8(c, i);
}

std::string joined(const std::vector<std::string_view>& chars, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to && i < chars.size(); ++i) out += chars[i];
    return out;
}

// A decimal integer of 64 bits with an optional leading sign.
std::optional<std::int64_t> integer64(std::string_view text) {
    // from_chars takes a minus sign but no plus, so one plus is removed here; a second one is
    // refused.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole text has to be used: 12a stops early and 9223372036854775808 overflows, and both
    // give nullopt.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

// Keeps views into the line's text, which has to outlive the scanner. Looking past the end gives
// an empty view, so callers can compare the next character without checking the size.
class Scanner {
  public:
    explicit Scanner(std::string_view line) : chars_(characters(line)) {}

    std::size_t pos = 0;

    bool atEnd() const { return pos >= chars_.size(); }
    std::string_view at(std::size_t i) const { return i < chars_.size() ? chars_[i] : std::string_view(); }
    std::string_view current() const { return at(pos); }
    bool is(std::string_view c) const { return !atEnd() && chars_[pos] == c; }
    void skipBlanks() {
        while (!atEnd() && isBlank(chars_[pos])) ++pos;
    }
    std::int64_t column() const { return static_cast<std::int64_t>(pos); }
    std::size_t size() const { return chars_.size(); }
    std::string text(std::size_t from, std::size_t to) const { return joined(chars_, from, to); }

    // The end of the token that starts at `from`: the first blank, or one of `stops`, or the end.
    std::size_t tokenEnd(std::size_t from, std::string_view stops = {}) const {
        // Quotes and brackets mean nothing to this search, which is why values that begin with one
        // are read by json or singleQuoted instead.
        std::size_t i = from;
        while (i < chars_.size() && !isBlank(chars_[i]) &&
               !(chars_[i].size() == 1 && stops.find(chars_[i][0]) != std::string_view::npos))
            ++i;
        return i;
    }

    // A keyword matches when its characters stand here and a blank follows them.
    bool matchWord(std::string_view word) {
        const auto w = characters(word);
        // At least one character must follow the word, hence >=; a line that is just "for" goes on
        // to be read as a command id. On a mismatch pos is unchanged.
        if (pos + w.size() >= chars_.size()) return false;
        for (std::size_t i = 0; i < w.size(); ++i)
            if (chars_[pos + i] != w[i]) return false;
        if (!isBlank(chars_[pos + w.size()])) return false;
        pos += w.size();
        return true;
    }

    bool match(std::string_view c) {
        if (!is(c)) return false;
        ++pos;
        return true;
    }

    // Returns the name without its "$". The name in $1x passes the character loop but fails the
    // identifier check, and the error then points at the "$".
    std::string binding() {
        if (!is("$")) throw ConsoleError("expected a $name", column());
        const std::int64_t dollar = column();
        ++pos;
        const std::size_t start = pos;
        while (!atEnd() && isNameCharacter(chars_[pos])) ++pos;
        std::string name = text(start, pos);
        if (!isIdentifier(name)) throw ConsoleError("expected a name after $", dollar);
        return name;
    }

    // Without this check x="a"b=1 would be read as two arguments with no blank between them.
    void endOfValue() const {
        if (!atEnd() && !isBlank(chars_[pos]))
            throw ConsoleError("unexpected “" + std::string(chars_[pos]) + "” after the value (separate arguments with a space)",
                               column());
    }

    // Finds the end of the value first and parses only that stretch, because the rest of the line
    // holds other arguments. Expects pos at a double quote or an opening bracket.
    JSONValue json() {
        const std::size_t start = pos;
        int depth = 0, deepest = 0;
        bool inString = false, escaped = false;
        std::size_t i = pos;
        std::optional<std::size_t> end;
        for (; i < chars_.size() && !end; ++i) {
            const std::string_view c = chars_[i];
            if (inString) {
                if (escaped) escaped = false;
                else if (c == "\\") escaped = true;
                else if (c == "\"") {
                    inString = false;
                    if (depth == 0) end = i;
                }
            } else if (c == "\"") {
                inString = true;
            } else if (c == "{" || c == "[") {
                deepest = std::max(deepest, ++depth);
            } else if (c == "}" || c == "]") {
                // Kinds of bracket are not paired here, so [1} ends the scan too and is left for
                // the JSON parser to judge.
                if (--depth <= 0) end = i;
            }
        }
        if (!end)
            throw ConsoleError(inString ? "this string is not closed (missing \")" : "this JSON value is not closed (missing ] or })",
                               static_cast<std::int64_t>(start));
        pos = *end + 1;
        endOfValue();
        // Checked before parsing, so the JSON parser is not given text nested beyond the limit;
        // [[1]] counts as 2. Brackets inside strings do not add to the depth.
        if (deepest > maxConsoleJSONDepth)
            throw ConsoleError("this is not valid JSON: it nests deeper than " + std::to_string(maxConsoleJSONDepth) + " levels",
                               static_cast<std::int64_t>(start));
        try {
            return JSONValue::parse(text(start, pos));
        } catch (const DiduzCommands::JSONDecodingError& e) {
            throw ConsoleError("this is not valid JSON: " + e.explanation(), static_cast<std::int64_t>(start));
        }
    }

    // Only a doubled quote is special and a backslash stays as written: 'it''s' gives it's. The
    // result is a JSON string, so '5' is text, while an unquoted 5 is kept as a bare word.
    ConsoleValue singleQuoted() {
        const std::int64_t open = column();
        ++pos;
        std::string out;
        for (;;) {
            if (atEnd()) throw ConsoleError("this string is not closed (missing ')", open);
            if (chars_[pos] == "'") {
                if (at(pos + 1) == "'") {
                    out += '\'';
                    pos += 2;
                    continue;
                }
                ++pos;
                break;
            }
            out += chars_[pos++];
        }
        endOfValue();
        return ConsoleValue::ofJSON(JSONValue(std::move(out)));
    }

    ConsoleValue value() {
        // Blanks after "=" are not skipped, so "name= x" fails here.
        if (atEnd() || isBlank(chars_[pos])) throw ConsoleError("expected a value after “=”", column());
        const std::string_view c = chars_[pos];
        if (c == "{" || c == "[" || c == "\"") return ConsoleValue::ofJSON(json());
        if (c == "'") return singleQuoted();
        // The remaining forms run to the next blank, so a bare word may contain "=":
        // formula==A1+B1 gives the name formula and the value =A1+B1.
        const std::size_t start = pos, end = tokenEnd(pos);
        pos = end;
        if (c == "@") {
            std::string name = text(start + 1, end);
            if (!isIdentifier(name))
                throw ConsoleError("expected a variable name after @ (@active, @sheet, @selection, @cell)",
                                   static_cast<std::int64_t>(start));
            return ConsoleValue::variable(std::move(name));
        }
        if (c == "$") return reference(text(start, end), static_cast<std::int64_t>(start));
        return ConsoleValue::bare(text(start, end));
    }

  private:
    std::vector<std::string_view> chars_;
};

// Expects pos at "--". The word also ends at "=", so both "--expect 3" and "--expect=3" are
// accepted.
void readOption(Scanner& s, ConsoleLine& line) {
    const std::size_t start = s.pos, end = s.tokenEnd(s.pos, "=");
    const std::string word = s.text(start, end);
    const auto startColumn = static_cast<std::int64_t>(start);
    s.pos = end;
    if (word == "--preview") {
        // Takes no value: in --preview=1 the "=1" is left for readArgument, which refuses the
        // empty name.
        line.preview = true;
        return;
    }
    auto toArgument = [&] {
        if (!s.match("=")) s.skipBlanks();
    };
    if (word == "--json") {
        toArgument();
        if (!s.is("{")) throw ConsoleError("--json takes a JSON object, e.g. --json {\"range\":\"A1\"}", s.column());
        JSONValue object = s.json();
        // The second object has been read by now, so a syntax error in it is reported before the
        // repetition.
        if (line.rawJSON) throw ConsoleError("--json is given twice", startColumn);
        line.rawJSON = std::move(object);
        return;
    }
    if (word == "--expect") {
        toArgument();
        const std::size_t tokenStart = s.pos, tokenEnd = s.tokenEnd(s.pos);
        const auto revision = integer64(s.text(tokenStart, tokenEnd));
        if (!revision || *revision < 0)
            throw ConsoleError("--expect takes a revision number", static_cast<std::int64_t>(tokenStart));
        line.expectedRevision = *revision;
        s.pos = tokenEnd;
        return;
    }
    throw ConsoleError("unknown option " + word + " (options: --preview, --json {…}, --expect <revision>)", startColumn);
}

void readArgument(Scanner& s, ConsoleLine& line) {
    const std::size_t start = s.pos, end = s.tokenEnd(s.pos, "=");
    const auto column = static_cast<std::int64_t>(start);
    const std::string name = s.text(start, end);
    if (!(end < s.size() && s.at(end) == "=")) throw ConsoleError("expected name=value; got “" + name + "”", column);
    s.pos = end + 1;
    // Empty parts are kept, so a..b and .a reach the identifier check and fail there.
    std::vector<std::string> key;
    std::size_t from = 0;
    for (;;) {
        const std::size_t dot = name.find('.', from);
        key.push_back(name.substr(from, dot == std::string::npos ? std::string::npos : dot - from));
        if (dot == std::string::npos) break;
        from = dot + 1;
    }
    for (const auto& part : key)
        if (!isIdentifier(part)) throw ConsoleError("“" + name + "” is not a parameter name", column);
    // Whole paths are compared, so a.b and a.c can stand together. The check comes before the
    // value is read, so a repeated name is reported ahead of an error in its value.
    for (const auto& earlier : line.arguments)
        if (earlier.key == key) throw ConsoleError(name + " is given twice", column);
    ConsoleValue value = s.value();
    line.arguments.push_back(ConsoleArgument{std::move(key), std::move(value), column});
}

}  // namespace

// The views point into text and are valid only as long as it is. Each pair of neighbouring
// boundaries encloses one character.
std::vector<std::string_view> characters(std::string_view text) {
    const auto bounds = Platform::graphemeBoundaries(text);
    std::vector<std::string_view> out;
    out.reserve(bounds.size());
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) out.push_back(text.substr(bounds[i], bounds[i + 1] - bounds[i]));
    return out;
}

bool isBlank(std::string_view c) { return c == " " || c == "\t"; }
bool isLetter(std::string_view c) {
    const char32_t cp = firstCodePoint(c);
    return cp && u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ALPHABETIC);
}
// Accepts any character with a Unicode numeric type, such as ½, not just 0 to 9, so code that
// converts digits has to check them again.
bool isNumber(std::string_view c) {
    const char32_t cp = firstCodePoint(c);
    return cp && u_getIntPropertyValue(static_cast<UChar32>(cp), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}
bool isNameCharacter(std::string_view c) { return c == "_" || isLetter(c) || isNumber(c); }

bool isIdentifier(std::string_view text) {
    const auto chars = characters(text);
    if (chars.empty() || !(chars.front() == "_" || isLetter(chars.front()))) return false;
    for (auto c : chars)
        if (!isNameCharacter(c)) return false;
    return true;
}

// Splits a token such as $list.items[0] into the name list, the member items and the index 0. The
// token has to begin with "$", which is skipped unread; column is its place in the line, so that
// errors point into the line and not into the token.
ConsoleValue reference(std::string_view token, std::int64_t column) {
    const auto chars = characters(token);
    // Position i of the token is column `column + i`; the "$" is at 0.
    auto columnOf = [&](std::size_t i) { return column + static_cast<std::int64_t>(i); };
    std::size_t i = 1;
    while (i < chars.size() && isNameCharacter(chars[i])) ++i;
    std::string name = joined(chars, 1, i);
    if (!isIdentifier(name)) throw ConsoleError("expected a name after $", column);
    std::vector<ConsolePathStep> path;
    const std::string whole(token);
    while (i < chars.size()) {
        if (chars[i] == ".") {
            const std::size_t start = ++i;
            while (i < chars.size() && isNameCharacter(chars[i])) ++i;
            if (i == start) throw ConsoleError("expected a member name after “.” in " + whole, columnOf(start));
            path.push_back(ConsolePathStep::member(joined(chars, start, i)));
        } else if (chars[i] == "[") {
            const std::size_t start = ++i;
            while (i < chars.size() && isNumber(chars[i])) ++i;
            // Stays empty unless digits are closed by "]" and fit 64 bits. [-1] fails because a
            // minus is no number, so an index is never negative; [½] passes isNumber but not
            // from_chars.
            std::optional<std::int64_t> index;
            if (i > start && i < chars.size() && chars[i] == "]") {
                const std::string digits = joined(chars, start, i);
                std::int64_t v = 0;
                const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
                if (ec == std::errc() && end == digits.data() + digits.size()) index = v;
            }
            if (!index) throw ConsoleError("expected [index] in " + whole, columnOf(start));
            path.push_back(ConsolePathStep::index(*index));
            ++i;  // the "]"
        } else {
            throw ConsoleError("unexpected “" + std::string(chars[i]) + "” in " + whole, columnOf(i));
        }
    }
    return ConsoleValue::reference(std::move(name), std::move(path));
}

std::optional<ConsoleLine> parse(std::string_view text) {
    Scanner s(text);
    s.skipBlanks();
    // A "#" marks a comment only as the first character after the blanks; further on it is read as
    // part of a word.
    if (s.atEnd() || s.is("#")) return std::nullopt;
    ConsoleLine line;
    if (s.matchWord("for")) {
        s.skipBlanks();
        std::string variable = s.binding();
        s.skipBlanks();
        if (!s.matchWord("in")) throw ConsoleError("expected “in” after $" + variable, s.column());
        s.skipBlanks();
        // Stopping at ":" separates the list from the colon in "$list:"; blanks before the colon
        // are accepted as well.
        const std::size_t start = s.pos, end = s.tokenEnd(s.pos, ":");
        const std::string token = s.text(start, end);
        if (!token.starts_with('$'))
            throw ConsoleError("a loop runs over a captured list, e.g. for $w in $list.workbooks: …", static_cast<std::int64_t>(start));
        ConsoleValue source = reference(token, static_cast<std::int64_t>(start));
        s.pos = end;
        s.skipBlanks();
        if (!s.match(":")) throw ConsoleError("expected “:” after the list of the loop", s.column());
        s.skipBlanks();
        line.loop = ConsoleLoop{std::move(variable), std::move(source)};
    }
    // Tested after the loop prefix, so a looped command can have its result captured, as in "for
    // $w in $list: $r = range.read".
    if (s.is("$")) {
        std::string name = s.binding();
        s.skipBlanks();
        if (!s.match("=")) throw ConsoleError("expected “=” after $" + name + " (a capture is written $name = command …)", s.column());
        s.skipBlanks();
        line.assign = std::move(name);
    }
    const std::size_t start = s.pos, end = s.tokenEnd(s.pos);
    if (end == start) throw ConsoleError("expected a command, e.g. range.read", s.column());
    line.command = s.text(start, end);
    if (!DiduzCommands::DiduzCommandRegistry::isValidID(line.command))
        throw ConsoleError("“" + line.command + "” is not a command identifier (lowercase dotted words, e.g. range.write)",
                           static_cast<std::int64_t>(start));
    s.pos = end;
    // Options and arguments may be mixed in any order. Each reader moves pos forward or throws, so
    // the loop ends.
    for (;;) {
        s.skipBlanks();
        if (s.atEnd()) return line;
        if (s.is("-") && s.at(s.pos + 1) == "-") readOption(s, line);
        else readArgument(s, line);
    }
}

}  // namespace ConsoleParser
}  // namespace AutomationConsole
