/*
 * Turns an editing key into one Edit computed from the text and selection alone, and answers the
 * editor's questions about words, brackets and lines. Line operations rest on lineStart and
 * lineEnd, which also recognise terminators other than LF. shiftLines and toggleComment go through
 * Block, which splits the touched lines and rebuilds one replacement with its selection from the
 * changed copies. Collecting the script's words and matching brackets work on a mask made from the
 * tokens, so quoted or commented text does not count. No state is kept between calls.
 */
#include "FeaturePython/PythonEditing.hpp"

#include <algorithm>
#include <array>
#include <set>

namespace FeaturePython::PythonEditing {

namespace {

using namespace std::string_view_literals;
using PythonTokenizer::isIdentifierStart;
using PythonTokenizer::isIdentifierUnit;
using PythonTokenizer::Kind;
using PythonTokenizer::Token;

constexpr std::array dedentKeywords = {u"return"sv, u"pass"sv, u"break"sv, u"continue"sv, u"raise"sv};

constexpr bool isTerminator(char16_t c) {
    return c == u'\n' || c == u'\r' || c == 0x85 || c == 0x2028 || c == 0x2029;
}
constexpr bool isIndentSpace(char16_t c) { return c == u' ' || c == u'\t'; }
// The space separators of the trimming rule (space, tab and Unicode Zs), never line terminators.
constexpr bool isTrimSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::u16string_view trimmed(std::u16string_view s) {
    while (!s.empty() && isTrimSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isTrimSpace(s.back())) s.remove_suffix(1);
    return s;
}
bool isBlank(std::u16string_view line) { return trimmed(line).empty(); }

std::size_t lineStart(std::u16string_view t, std::size_t pos) {
    std::size_t j = std::min(pos, t.size());
    if (j < t.size() && j > 0 && t[j] == u'\n' && t[j - 1] == u'\r') --j;  // between CR and LF: that line
    while (j > 0 && !isTerminator(t[j - 1])) --j;
    return j;
}
// Just after the terminator of the line holding `pos`.
std::size_t lineEnd(std::u16string_view t, std::size_t pos) {
    std::size_t j = std::min(pos, t.size());
    while (j < t.size() && !isTerminator(t[j])) ++j;
    if (j == t.size()) return j;
    // CR LF counts as one terminator of two units: in "a\r\nb" position 0 gives 3.
    return t[j] == u'\r' && j + 1 < t.size() && t[j + 1] == u'\n' ? j + 2 : j + 1;
}

std::u16string_view leadingWhitespace(std::u16string_view line) {
    std::size_t k = 0;
    while (k < line.size() && isIndentSpace(line[k])) ++k;
    return line.substr(0, k);
}

std::size_t indentationWidth(std::u16string_view line) {
    std::size_t width = 0;
    // A tab advances to the next multiple of four, so two spaces and a tab measure 4 columns,
    // while four spaces and a tab measure 8.
    for (char16_t c : leadingWhitespace(line)) width = c == u' ' ? width + 1 : width / 4 * 4 + 4;
    return width;
}

// The code of a line without its comment, trimmed: a "#" outside a string literal ends it.
std::u16string codePart(std::u16string_view line) {
    std::u16string out;
    char16_t quote = 0;
    for (std::size_t k = 0; k < line.size(); ++k) {
        const char16_t c = line[k];
        if (quote) {
            out.push_back(c);
            // An escaped unit is copied together with its backslash, so \' inside a literal does
            // not end it.
            if (c == u'\\' && k + 1 < line.size()) {
                out.push_back(line[++k]);
            } else if (c == quote) {
                quote = 0;
            }
        } else if (c == u'#') {
            break;
        } else {
            if (c == u'"' || c == u'\'') quote = c;
            out.push_back(c);
        }
    }
    return std::u16string(trimmed(out));
}

// The lines touched by a selection, split at LF, and how to put them back.
struct Block {
    TextRange range;
    bool endsWithNewline = false;
    std::vector<std::u16string> lines;

    Block(std::u16string_view text, TextRange selection) : range(lineRange(text, selection)) {
        const auto block = text.substr(range.location, range.length);
        endsWithNewline = !block.empty() && block.back() == u'\n';
        std::size_t from = 0;
        for (;;) {
            const auto lf = block.find(u'\n', from);
            if (lf == std::u16string_view::npos) {
                lines.emplace_back(block.substr(from));
                break;
            }
            lines.emplace_back(block.substr(from, lf - from));
            from = lf + 1;
        }
        // A final LF leaves an empty piece after it, which is no line of the block: "a\nb\n" gives
        // two lines. At least one line remains even for an empty text, and finish relies on that
        // when it reads front().
        if (endsWithNewline) lines.pop_back();
    }

    // The edit that writes the changed lines back, with the selection rule of block operations.
    Edit finish(const std::vector<std::u16string>& changed, TextRange selection) const {
        Edit edit;
        edit.range = range;
        for (std::size_t k = 0; k < changed.size(); ++k) {
            if (k) edit.replacement.push_back(u'\n');
            edit.replacement += changed[k];
        }
        if (endsWithNewline) edit.replacement.push_back(u'\n');
        if (selection.length > 0) {
            edit.selection = {range.location, edit.replacement.size() - (endsWithNewline ? 1 : 0)};
        } else {
            // A caret follows the change in length of the first line but never moves before the
            // block: with the line starting at 8 and the caret at 10, removing four spaces gives
            // 6, raised to 8. The sums are signed because the line may shrink.
            const auto delta = static_cast<long long>(changed.front().size()) - static_cast<long long>(lines.front().size());
            const long long moved = static_cast<long long>(selection.location) + delta;
            edit.selection = {static_cast<std::size_t>(std::max(moved, static_cast<long long>(range.location))), 0};
        }
        return edit;
    }
};

// Entries that start with the partial word and are not equal to it, or every entry for an empty one.
template <typename Range>
void appendMatching(std::vector<std::u16string>& out, const Range& entries, std::u16string_view partial) {
    for (const auto& entry : entries) {
        const std::u16string_view e(entry);
        if (partial.empty() || (e.starts_with(partial) && e != partial)) out.emplace_back(e);
    }
}

// Gives one flag for each UTF-16 unit of the text, set inside string and comment tokens. Token
// ends are clipped because a caller's tokens may reach past the text.
std::vector<bool> maskStringsAndComments(std::u16string_view text, const std::vector<Token>& tokens) {
    std::vector<bool> masked(text.size(), false);
    for (const auto& token : tokens) {
        if (token.kind != Kind::string && token.kind != Kind::comment) continue;
        const std::size_t end = std::min(token.range.end(), text.size());
        for (std::size_t k = token.range.location; k < end; ++k) masked[k] = true;
    }
    return masked;
}

}  // namespace

TextRange lineRange(std::u16string_view text, TextRange range) {
    const std::size_t start = lineStart(text, range.location);
    // The last selected unit decides the last line, so a selection that ends just after an LF
    // leaves the next line out: in "a\nb" the range {0, 2} covers the first line alone.
    const std::size_t last = range.length > 0 ? range.end() - 1 : range.location;
    const std::size_t end = lineEnd(text, std::max(last, start));
    return {start, end - start};
}

Edit newline(std::u16string_view text, TextRange selection) {
    const std::size_t caret = std::min(selection.location, text.size());
    // Only the text left of the caret counts, so Return in the middle of the indentation copies
    // just the part before it.
    const auto before = text.substr(lineStart(text, caret), caret - lineStart(text, caret));
    std::u16string indent;
    for (char16_t c : leadingWhitespace(before)) indent += c == u'\t' ? u"    " : u" ";
    const auto code = codePart(before);
    // The opener test comes first, so "return [" indents instead of dedenting. The comment is
    // already gone from code: after "    if x:  # why" the new line gets eight spaces.
    if (!code.empty() && std::u16string_view(u":([{").find(code.back()) != std::u16string_view::npos) {
        indent += u"    ";
    } else if (!code.empty()) {
        // The first word ends at a space or at the end of the code: "    return x" yields
        // "return", and the indentation falls from four to none.
        const auto first = std::u16string_view(code).substr(0, code.find(u' '));
        if (std::find(dedentKeywords.begin(), dedentKeywords.end(), first) != dedentKeywords.end() && indent.size() >= 4)
            indent.resize(indent.size() - 4);
    }
    Edit edit{selection, u"\n" + indent, {}};
    edit.selection = {selection.location + edit.replacement.size(), 0};
    return edit;
}

Edit tab(std::u16string_view text, TextRange selection) {
    if (selection.length > 0 && text.substr(selection.location, selection.length).find(u'\n') != std::u16string_view::npos)
        return shiftLines(text, selection, static_cast<int>(indentWidth));
    const std::size_t before = selection.location - lineStart(text, selection.location);
    // Gives 1 to 4 and never 0: after 6 units two spaces are inserted, after 8 a full four.
    const std::size_t n = indentWidth - before % indentWidth;
    return {selection, std::u16string(n, u' '), {selection.location + n, 0}};
}

Edit backTab(std::u16string_view text, TextRange selection) {
    return shiftLines(text, selection, -static_cast<int>(indentWidth));
}

Edit shiftLines(std::u16string_view text, TextRange selection, int delta) {
    const Block block(text, selection);
    std::vector<std::u16string> changed = block.lines;
    for (auto& line : changed) {
        // A delta of 0 takes this branch and removes nothing. Outdenting also shortens blank
        // lines, while indenting leaves them alone and so adds no trailing spaces.
        if (delta < 1) {
            std::size_t remove = 0;
            while (remove < line.size() && remove < static_cast<std::size_t>(-delta)) {
                if (line[remove] == u' ') {
                    ++remove;
                } else {
                    // A tab counts as the rest of the level, so it is removed and ends the loop:
                    // two spaces and a tab go together at a delta of -4.
                    if (line[remove] == u'\t') ++remove;
                    break;
                }
            }
            line.erase(0, remove);
        } else if (!isBlank(line)) {
            line.insert(0, static_cast<std::size_t>(delta), u' ');
        }
    }
    return block.finish(changed, selection);
}

std::optional<Edit> backspace(std::u16string_view text, TextRange selection) {
    if (selection.length > 0 || selection.location == 0 || selection.location > text.size()) return std::nullopt;
    const std::size_t start = lineStart(text, selection.location);
    const auto before = text.substr(start, selection.location - start);
    if (before.empty() || before.find_first_not_of(u' ') != std::u16string_view::npos) return std::nullopt;
    // Goes back to the previous stop: 6 spaces lose 2, 8 lose 4. With 5 the step is a single unit,
    // the same as an ordinary delete, so that is left to the caller.
    const std::size_t k = before.size() % indentWidth;
    if (k == 1) return std::nullopt;
    const std::size_t remove = k == 0 ? indentWidth : k;
    const std::size_t from = selection.location - remove;
    return Edit{{from, remove}, {}, {from, 0}};
}

Edit toggleComment(std::u16string_view text, TextRange selection) {
    const Block block(text, selection);
    bool anyNonBlank = false, allCommented = true;
    std::size_t least = SIZE_MAX;
    for (const auto& line : block.lines) {
        if (isBlank(line)) continue;
        anyNonBlank = true;
        // One non-blank line without a marker gets the whole block commented, including lines that
        // already start with "#": the lines "# a" and "b" become "# # a" and "# b", and a second
        // toggle restores both.
        if (!trimmed(line).starts_with(u'#')) allCommented = false;
        least = std::min(least, indentationWidth(line));
    }
    allCommented = allCommented && anyNonBlank;
    if (!anyNonBlank) least = 0;

    std::vector<std::u16string> changed = block.lines;
    for (auto& line : changed) {
        if (isBlank(line)) continue;
        if (allCommented) {
            const auto hash = line.find(u'#');
            line.erase(hash, hash + 1 < line.size() && line[hash + 1] == u' ' ? 2 : 1);
        } else {
            // After the leading whitespace worth `least` columns; a tab that passes the column is kept
            // before the marker, so the marker never splits the indentation.
            std::size_t at = 0, width = 0;
            while (width < least && at < line.size() && isIndentSpace(line[at])) {
                width = line[at] == u' ' ? width + 1 : width / 4 * 4 + 4;
                ++at;
            }
            line.insert(at, u"# ");
        }
    }
    return block.finish(changed, selection);
}

TextRange partialWord(std::u16string_view text, std::size_t position) {
    const std::size_t end = std::min(position, text.size());
    std::size_t start = end;
    while (start > 0 && isIdentifierUnit(text[start - 1])) --start;
    return {start, end - start};
}

std::vector<std::u16string> bufferWords(std::u16string_view text, bool attributes) {
    const auto masked = maskStringsAndComments(text, PythonTokenizer::tokenize(text));
    // The views point into text, which outlives the set; copies are made at the return.
    std::set<std::u16string_view> words;
    std::size_t i = 0;
    while (i < text.size()) {
        if (masked[i] || !isIdentifierStart(text[i])) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < text.size() && isIdentifierUnit(text[j]) && !masked[j]) ++j;
        // Only the unit directly before counts: in "a.b_c" the name b_c is an attribute, but a
        // space after the dot would make it a plain word.
        const bool afterDot = i > 0 && text[i - 1] == u'.';
        if (j - i >= 2 && afterDot == attributes) words.insert(text.substr(i, j - i));
        i = j;
    }
    return {words.begin(), words.end()};
}

std::vector<std::u16string> completions(std::u16string_view text, TextRange partialRange) {
    const std::size_t location = std::min(partialRange.location, text.size());
    const auto partial = text.substr(location, std::min(partialRange.length, text.size() - location));
    const auto prefix = text.substr(0, location);
    std::vector<std::u16string> out;
    if (prefix.ends_with(u'.')) {
        // Steps over the dot and takes the identifier that ends just before it; a call such as
        // "f()." gives an empty name and so the general members.
        const auto object = partialWord(prefix, prefix.size() - 1);
        if (prefix.substr(object.location, object.length) == u"zelk") {
            appendMatching(out, zelkMembers, partial);
            return out;
        }
        appendMatching(out, objectMembers, partial);
        auto attributes = bufferWords(text, true);
        std::erase(attributes, std::u16string(partial));
        std::ranges::sort(attributes);
        std::vector<std::u16string> own;
        appendMatching(own, attributes, partial);
        for (auto& name : own)
            if (std::ranges::find(objectMembers, std::u16string_view(name)) == objectMembers.end())
                out.push_back(std::move(name));
        return out;
    }
    if (partial.empty()) return out;

    auto words = bufferWords(text, false);
    std::erase(words, std::u16string(partial));
    std::ranges::sort(words);
    std::vector<std::u16string> all;
    appendMatching(all, words, partial);
    appendMatching(all, std::array{u"zelk"sv}, partial);
    appendMatching(all, PythonTokenizer::keywords(), partial);
    appendMatching(all, PythonTokenizer::constants(), partial);
    appendMatching(all, PythonTokenizer::builtins(), partial);
    // The first occurrence wins, so a script word that is also a builtin keeps its earlier place.
    // The set holds views into all, whose entries must therefore not be moved or changed during
    // the loop.
    std::set<std::u16string_view> seen;
    for (const auto& entry : all)
        if (seen.insert(entry).second) out.push_back(entry);
    return out;
}

std::optional<BracketPair> matchingBracket(std::u16string_view text, std::size_t position, const std::vector<Token>* tokens) {
    if (text.empty()) return std::nullopt;
    const auto masked = maskStringsAndComments(text, tokens ? *tokens : PythonTokenizer::tokenize(text));
    static constexpr std::u16string_view opening = u"([{", closing = u")]}";
    // Also checks the range, which lets position be the end of the text or beyond.
    auto counts = [&](std::size_t k) {
        return k < text.size() && !masked[k] && (opening.find(text[k]) != opening.npos || closing.find(text[k]) != closing.npos);
    };
    std::size_t at;
    if (position > 0 && counts(position - 1)) {
        at = position - 1;
    } else if (counts(position)) {
        at = position;
    } else {
        return std::nullopt;
    }
    const char16_t c = text[at];
    if (const auto kind = opening.find(c); kind != opening.npos) {
        const char16_t partner = closing[kind];
        int depth = 0;
        // Starts on the bracket itself, which raises depth to 1. Only brackets of the same kind
        // are counted: in "f(a(b))" from unit 1, depth goes 1, 2, 1, 0 and the pair is 1 and 6.
        for (std::size_t k = at; k < text.size(); ++k) {
            if (masked[k]) continue;
            if (text[k] == c) ++depth;
            if (text[k] == partner && --depth == 0) return BracketPair{at, k};
        }
        return std::nullopt;
    }
    const char16_t partner = opening[closing.find(c)];
    int depth = 0;
    // The decrement sits in the test, so k runs from at down to 0 without the unsigned index
    // wrapping inside the loop.
    for (std::size_t k = at + 1; k-- > 0;) {
        if (masked[k]) continue;
        if (text[k] == c) ++depth;
        if (text[k] == partner && --depth == 0) return BracketPair{k, at};
    }
    return std::nullopt;
}

std::optional<TextRange> rangeOfLine(long long line, std::u16string_view text) {
    if (line < 1) return std::nullopt;
    std::size_t pos = 0;
    for (long long k = 1; k < line; ++k) {
        if (pos >= text.size()) return std::nullopt;
        pos = lineEnd(text, pos);
        if (pos == text.size() && text.back() != u'\n' && text.back() != u'\r') return std::nullopt;
    }
    if (pos == text.size()) return TextRange{pos, 0};
    std::size_t end = lineEnd(text, pos);
    while (end > pos && (text[end - 1] == u'\n' || text[end - 1] == u'\r')) --end;
    return TextRange{pos, end - pos};
}

}  // namespace FeaturePython::PythonEditing
