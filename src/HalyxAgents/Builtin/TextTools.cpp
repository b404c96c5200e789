/*
 * Counts a text and searches it by regular expression, both in terms of user-visible characters
 * (grapheme clusters) rather than bytes. The counts come from a single pass that keeps a little
 * state about the current word, sentence and line. A search goes through length checks, a textual
 * check for nested repeats and compilation before it runs against a deadline, and matches that
 * would split a character are dropped. The tools on top read their arguments, call these parts and
 * format the result as text.
 */
#include "HalyxAgents/Builtin/TextTools.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "HalyxAgents/Builtin/ToolSchemas.hpp"
#include "HalyxAgents/Safety/BoundedRegex.hpp"
#include "Platform/Text/Unicode.hpp"
#include "Platform/Text/Whitespace.hpp"

namespace HalyxAgents {

namespace {

// LF, VT, FF, CR, NEL and the Unicode line and paragraph separators. CR LF is one grapheme cluster
// that starts with CR, so the caller counts it once.
bool isLineBreak(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}
// The numeric type takes in more than the decimal digits, such as fractions and superscripts.
bool isLetterOrNumber(char32_t c) {
    return u_isUAlphabetic(UChar32(c)) || u_getIntPropertyValue(UChar32(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

}  // namespace

TextStatistics::TextStatistics(std::string_view text) {
    bytes = std::int64_t(text.size());
    const auto bounds = Platform::graphemeBoundaries(text);
    // The boundaries include both ends of the text, so n characters give n + 1 entries.
    characters = std::int64_t(bounds.size() - 1);
    bool inWord = false, wordCounts = false, sentenceFlag = false;
    bool lineBlank = true, previousLineBlank = true;
    char32_t last = 0;
    for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
        const std::string_view ch = text.substr(bounds[k], bounds[k + 1] - bounds[k]);
        // A cluster is judged by its first code point: an "e" with a combining accent is a letter.
        const char32_t c = firstScalar(ch);
        last = c;
        const bool space = Platform::isWhiteSpace(c);
        const bool letterOrNumber = isLetterOrNumber(c);
        if (!space) ++charactersWithoutSpaces;
        if (space) {
            // A run without a letter or number is no word, so "a - b" counts two.
            if (inWord && wordCounts) ++words;
            inWord = wordCounts = false;
        } else {
            inWord = true;
            wordCounts = wordCounts || letterOrNumber;
        }
        if (letterOrNumber) sentenceFlag = true;
        // A mark ends a sentence only if a letter or number came since the last mark, so
        // "Really?!" is one sentence. The rule is rough: "3.5" counts as two.
        if (ch == "." || ch == "!" || ch == "?" || ch == "\u2026") {
            if (sentenceFlag) ++sentences;
            sentenceFlag = false;
        }
        if (isLineBreak(c)) {
            ++lines;
            // A paragraph is counted at the end of a line with text that follows a blank line or
            // the start. In "a\nb\n\nc" that happens at "a" and at "c", so there are two.
            if (!lineBlank && previousLineBlank) ++paragraphs;
            previousLineBlank = lineBlank;
            lineBlank = true;
        } else if (!space) {
            lineBlank = false;
        }
    }
    // The text may end without a space, mark or break, so the open word, sentence and paragraph
    // are closed here.
    if (inWord && wordCounts) ++words;
    if (sentenceFlag) ++sentences;
    if (!lineBlank && previousLineBlank) ++paragraphs;
    // n line breaks make n + 1 pieces; a final break opens no line.
    if (characters > 0) lines = lines + 1 - (isLineBreak(last) ? 1 : 0);
}

HalyxCore::ToolDefinition TextStatsTool::definition() const {
    static const auto parameters = schemaFromText(
        R"J({"type":"object","required":["text"],"additionalProperties":false,"properties":{"text":{"type":"string"}}})J");
    return {"text_stats",
            "Counts characters, words, lines, sentences, paragraphs and UTF-8 bytes of a text, exactly. Use it instead "
            "of estimating lengths.",
            parameters};
}

ToolOutput TextStatsTool::run(const HalyxCore::JSONValue& a, const ToolContext&) const {
    const std::string text = stringMember(a, "text");
    // Tested in bytes before the counting starts, so an oversized text costs no segmentation.
    if (text.size() > maxBytes) throw ToolError("The text is larger than 2 MB.");
    const TextStatistics s(text);
    return {fmt::format("characters: {}\ncharacters_without_spaces: {}\nwords: {}\nlines: {}\nsentences: {} "
                        "(approximate)\nparagraphs: {}\nutf8_bytes: {}",
                        s.characters, s.charactersWithoutSpaces, s.words, s.lines, s.sentences, s.paragraphs, s.bytes)};
}

namespace BoundedRegex {

namespace {

// Whether a repeat that counts as unbounded starts at j: "+", "*", an open "{n,}", or braces whose
// last number is above 16. "{2,40}" therefore qualifies and "{3}" does not. Braces without a
// closing one or with other content give false.
bool unboundedAt(const std::vector<std::string_view>& p, std::size_t j) {
    if (j >= p.size()) return false;
    if (p[j] == "+" || p[j] == "*") return true;
    if (p[j] != "{") return false;
    std::size_t close = j + 1;
    while (close < p.size() && p[close] != "}") ++close;
    if (close >= p.size()) return false;
    std::string inner;
    for (std::size_t k = j + 1; k < close; ++k) inner += p[k];
    if (!inner.empty() && inner.back() == ',') return true;
    // The last non-empty piece between commas is the upper limit, or the fixed count when there is
    // only one number.
    std::string last;
    for (std::size_t start = 0; start <= inner.size();) {
        const std::size_t end = std::min(inner.find(',', start), inner.size());
        if (end > start) last = inner.substr(start, end - start);
        start = end + 1;
    }
    if (last.empty()) return false;
    std::size_t i = (last[0] == '+' || last[0] == '-') ? 1 : 0;
    if (i == last.size()) return false;
    long long value = 0;
    for (; i < last.size(); ++i) {
        if (last[i] < '0' || last[i] > '9') return false;
        // The cap keeps a long row of digits from overflowing, and is still far above the
        // threshold of 16.
        value = std::min(value * 10 + (last[i] - '0'), 1000000LL);
    }
    if (last[0] == '-') value = -value;
    return value > 16;
}

// The views point into the given text, which must outlive them.
std::vector<std::string_view> characters(std::string_view text) {
    const auto bounds = Platform::graphemeBoundaries(text);
    std::vector<std::string_view> out;
    for (std::size_t k = 0; k + 1 < bounds.size(); ++k) out.push_back(text.substr(bounds[k], bounds[k + 1] - bounds[k]));
    return out;
}

}  // namespace

// Keeps one flag for each open group, telling whether the group holds an unbounded repeat so far.
// In "(a+)+" the "(" pushes false, "a" sees the "+" behind it and sets the flag, and ")" finds the
// flag set with another "+" behind it, so the answer is true. A repeat outside groups sets
// nothing.
bool looksCatastrophic(std::string_view pattern) {
    const auto p = characters(pattern);
    std::vector<bool> stack;
    bool inClass = false;
    const auto mark = [&] {
        if (!stack.empty()) stack.back() = true;
    };
    for (std::size_t i = 0; i < p.size();) {
        // An escape is passed over as a pair, so "\\(" opens no group and "\\]" closes no class.
        // Its repeat sign stands two places on.
        if (p[i] == "\\") {
            if (!inClass && unboundedAt(p, i + 2)) mark();
            i += 2;
            continue;
        }
        if (inClass) {
            if (p[i] == "]") {
                inClass = false;
                // A class repeats as a whole, so only the sign after its "]" matters; a "+" or "("
                // inside it is an ordinary character.
                if (unboundedAt(p, i + 1)) mark();
            }
            ++i;
            continue;
        }
        if (p[i] == "[") {
            inClass = true;
        } else if (p[i] == "(") {
            stack.push_back(false);
        } else if (p[i] == ")") {
            if (!stack.empty()) {
                const bool held = stack.back();
                stack.pop_back();
                if (held) {
                    if (unboundedAt(p, i + 1)) return true;
                    // The repeat also lies inside the enclosing group, which may itself be
                    // repeated, as in "((a+)b)*".
                    mark();
                } else if (!stack.empty() && unboundedAt(p, i + 1)) {
                    // The group held no repeat but is repeated itself, which makes it one for the
                    // group around it: "((ab)+)*" is refused.
                    mark();
                }
            }
        } else if (unboundedAt(p, i + 1)) {
            mark();
        }
        ++i;
    }
    return false;
}

std::vector<Match> matches(std::string_view pattern, std::string_view text, bool caseInsensitive,
                           std::int64_t maxMatches, double timeLimit, bool refuseRiskyPatterns) {
    // The cheap checks come first, and the pattern is compiled only when they have passed.
    const std::size_t patternLength = Platform::graphemeCount(pattern);
    if (patternLength == 0 || patternLength > maxPatternLength)
        throw ToolError(fmt::format("The pattern must have between 1 and {} characters.", maxPatternLength));
    const std::size_t textLength = Platform::graphemeCount(text);
    if (textLength > maxInputCharacters)
        throw ToolError(fmt::format("The text has {} characters; regular expressions are limited to {}. Work on a "
                                    "part of it.",
                                    textLength, maxInputCharacters));
    if (refuseRiskyPatterns && looksCatastrophic(pattern))
        throw ToolError("This pattern nests a repeat inside a repeated group (like (a+)+), which can take exponential "
                        "time. Rewrite it without the nested repeat.");
    const auto compiled = compileRegex(pattern, caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0);
    if (!compiled)
        throw ToolError("The pattern is not a valid regular expression (ICU syntax): " + firstCharacters(pattern, 80));
    // ICU works on UTF-16, so match positions are code unit offsets and the byte boundaries must
    // be converted before they can be compared.
    const icu::UnicodeString haystack = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    // A range that starts or ends inside a grapheme cluster cuts a character.
    const auto bounds = Platform::graphemeBoundaries(text);
    // One more than the length, because a match may end at the very end of the text.
    std::vector<bool> boundary(std::size_t(haystack.length()) + 1, false);
    for (std::size_t b : bounds) boundary[Platform::utf16OffsetOfByte(text, b)] = true;
    const auto onBoundaries = [&](int32_t start, int32_t end) {
        return start >= 0 && end >= start && boundary[std::size_t(start)] && boundary[std::size_t(end)];
    };
    const auto slice = [&](int32_t start, int32_t end) {
        std::string out;
        haystack.tempSubStringBetween(start, end).toUTF8String(out);
        return out;
    };
    std::vector<Match> kept;
    // The time starts here, so it limits the search and not the compilation or the preparation of
    // the text.
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeLimit));
    const SearchEnd end = searchAll(*compiled, haystack, deadline, [&](const icu::RegexMatcher& m) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t start = m.start(status), stop = m.end(status);
        // Returning true continues the search. With "e" and a combining accent in the text, the
        // pattern "e" matches only the first half of that character, so the match is skipped and
        // does not count towards the limit.
        if (U_FAILURE(status) || !onBoundaries(start, stop)) return true;
        Match match{slice(start, stop), {}, start};
        for (int32_t g = 0; g <= m.groupCount(); ++g) {
            const int32_t gs = m.start(g, status), ge = m.end(g, status);
            // A group that took no part has a start of -1. It is stored as an empty entry so that
            // the later groups keep their numbers.
            if (U_FAILURE(status) || gs < 0 || !onBoundaries(gs, ge)) match.groups.emplace_back(std::nullopt);
            else match.groups.emplace_back(slice(gs, ge));
        }
        kept.push_back(std::move(match));
        // Returns false to stop once enough matches are kept. With a limit of 0 or less, one match
        // is still returned.
        return std::int64_t(kept.size()) < std::max<std::int64_t>(maxMatches, 1);
    });
    // Running out of time is an error even when matches were found: they are discarded and only
    // their number is reported.
    if (end == SearchEnd::timedOut) {
        std::string message = fmt::format("The pattern took longer than {} ms and was stopped", std::int64_t(timeLimit * 1000));
        if (!kept.empty()) message += fmt::format(" after {} match(es)", kept.size());
        throw ToolError(message + ". Simplify it or shorten the text.");
    }
    return kept;
}

}  // namespace BoundedRegex

HalyxCore::ToolDefinition RegexExtractTool::definition() const {
    static const auto parameters = schemaFromText(R"J({"type":"object","required":["text","pattern"],
      "additionalProperties":false,"properties":{
        "text":{"type":"string"},
        "pattern":{"type":"string","minLength":1,"maxLength":500},
        "group":{"type":"integer","minimum":0,"maximum":20,"description":"Capture group to return. Default 0: the whole match."},
        "case_insensitive":{"type":"boolean"},
        "max_matches":{"type":"integer","minimum":1,"maximum":200,"description":"Default 50."}}})J");
    return {"regex_extract",
            "Finds every match of a regular expression (ICU syntax) in a text and returns the matches, or one capture "
            "group of each. Bounded: limited text size, limited time, patterns with nested repeats are refused.",
            parameters};
}

ToolOutput RegexExtractTool::run(const HalyxCore::JSONValue& a, const ToolContext&) const {
    const std::int64_t maxMatches = intMember(a, "max_matches").value_or(50);
    const std::int64_t group = intMember(a, "group").value_or(0);
    const auto* ci = a["case_insensitive"];
    // A JSON number is not accepted as a truth value; anything but a real true leaves the search
    // case-sensitive.
    const bool caseInsensitive = ci && !ci->isNumber() && ci->boolValue().value_or(false);
    const auto found = BoundedRegex::matches(stringMember(a, "pattern"), stringMember(a, "text"), caseInsensitive,
                                             maxMatches, timeLimit_, true);
    // Without a match there is no entry to read the group count from, so a wrong group number is
    // not reported in this case.
    if (found.empty()) return {"No match."};
    // Entry 0 is the whole match: "(a)(b)" gives three entries, of which two are capture groups.
    const std::int64_t ranges = std::int64_t(found.front().groups.size());
    if (group < 0 || group >= ranges)
        throw ToolError(fmt::format("The pattern has {} capture group(s); group {} does not exist.", ranges - 1, group));
    std::string out = fmt::format("matches: {}", found.size());
    // The search ends on reaching the limit, so this also appears when the text holds exactly that
    // many matches.
    if (std::int64_t(found.size()) >= maxMatches) out += " (stopped at the limit)";
    for (std::size_t k = 0; k < found.size(); ++k) {
        const auto& entry = std::size_t(group) < found[k].groups.size() ? found[k].groups[std::size_t(group)] : std::nullopt;
        out += fmt::format("\n{}. {}", k + 1, entry ? *entry : std::string("(group did not participate)"));
    }
    return {out};
}

}  // namespace HalyxAgents
