/*
 * Turns Markdown text, whole or still arriving, into blocks and styled inline runs. Parser splits
 * the text into lines and walks them once: a step hands the current line to the reader of its
 * block kind or adds it to the open paragraph, and each block is stored with the byte offset of
 * its first line. MarkdownStream uses those offsets to keep the blocks that new text cannot change
 * and to parse the rest again. Inline styling is separate: styled() splits one text into runs and
 * keeps only web links.
 */
#include "FeatureAI/Markdown.hpp"

#include <algorithm>
#include <cctype>

#include <unicode/uchar.h>

#include "DiduzUI/Markdown/InlineMarkdown.hpp"
#include "Platform/Text/Unicode.hpp"

namespace FeatureAI {

MarkdownBlock MarkdownBlock::paragraph(std::string text) {
    MarkdownBlock b;
    b.kind = Kind::paragraph;
    b.text = std::move(text);
    return b;
}
MarkdownBlock MarkdownBlock::heading(int level, std::string text) {
    MarkdownBlock b;
    b.kind = Kind::heading;
    b.level = level;
    b.text = std::move(text);
    return b;
}
MarkdownBlock MarkdownBlock::bullet(std::vector<ListItem> items) {
    MarkdownBlock b;
    b.kind = Kind::bullet;
    b.items = std::move(items);
    return b;
}
MarkdownBlock MarkdownBlock::numbered(std::vector<ListItem> items) {
    MarkdownBlock b;
    b.kind = Kind::numbered;
    b.items = std::move(items);
    return b;
}
MarkdownBlock MarkdownBlock::quote(std::string text) {
    MarkdownBlock b;
    b.kind = Kind::quote;
    b.text = std::move(text);
    return b;
}
MarkdownBlock MarkdownBlock::code(std::optional<std::string> language, std::string text, bool closed) {
    MarkdownBlock b;
    b.kind = Kind::code;
    b.language = std::move(language);
    b.text = std::move(text);
    b.closed = closed;
    return b;
}
MarkdownBlock MarkdownBlock::table(std::vector<std::string> header, std::vector<std::vector<std::string>> rows) {
    MarkdownBlock b;
    b.kind = Kind::table;
    b.header = std::move(header);
    b.rows = std::move(rows);
    return b;
}
MarkdownBlock MarkdownBlock::rule() {
    MarkdownBlock b;
    b.kind = Kind::rule;
    return b;
}

namespace {

// Besides tab and the plain space this takes in spaces such as U+00A0 and U+3000, but no line
// ends.
bool isHorizontalSpace(char32_t cp) { return cp == U'\t' || u_charType(UChar32(cp)) == U_SPACE_SEPARATOR; }

bool isNumberChar(char32_t cp) {
    const auto type = u_charType(UChar32(cp));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// The byte offset where the code point ending at `end` starts (continuation bytes skipped).
std::size_t previousStart(std::string_view s, std::size_t end) {
    // end must be above 0. The walk goes back at most four bytes, the longest UTF-8 sequence, so
    // malformed input cannot carry it further.
    std::size_t i = end - 1;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80 && end - i < 4) --i;
    return i;
}

std::string_view trimStart(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] == ' ' || s[i] == '\t') {
            ++i;
            continue;
        }
        if (static_cast<unsigned char>(s[i]) < 0x80) break;
        std::size_t next = i;
        if (!isHorizontalSpace(Platform::decodeUTF8(s, next))) break;
        i = next;
    }
    return s.substr(i);
}

std::string_view trimEnd(std::string_view s) {
    std::size_t end = s.size();
    while (end > 0) {
        const char c = s[end - 1];
        if (c == ' ' || c == '\t') {
            --end;
            continue;
        }
        if (static_cast<unsigned char>(c) < 0x80) break;
        const std::size_t start = previousStart(s, end);
        std::size_t i = start;
        const char32_t cp = Platform::decodeUTF8(s, i);
        if (i != end || !isHorizontalSpace(cp)) break;
        end = start;
    }
    return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trimEnd(trimStart(s)); }

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The text split into lines with the byte offset of each; "\r\n" ends a line like "\n".
struct Line {
    std::string_view text;
    std::size_t offset;
};
// "a\n" gives the lines "a" at 0 and "" at 2, and empty text gives one empty line, so the result
// is never empty. The lines are views into text, which must outlive them.
std::vector<Line> splitLines(std::string_view text) {
    std::vector<Line> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            lines.push_back({text.substr(start), start});
            break;
        }
        std::size_t end = nl;
        if (end > start && text[end - 1] == '\r') --end;
        lines.push_back({text.substr(start, end - start), start});
        start = nl + 1;
    }
    return lines;
}

std::optional<MarkdownBlock> headingOf(std::string_view t) {
    std::size_t n = 0;
    while (n < t.size() && t[n] == '#') ++n;
    if (n == 0 || n > 6) return std::nullopt;
    const std::string_view rest = t.substr(n);
    if (rest.empty() || rest.front() != ' ') return std::nullopt;
    return MarkdownBlock::heading(static_cast<int>(n), std::string(trim(rest)));
}

bool isRule(std::string_view t) {
    if (t.size() < 3) return false;
    const char c = t.front();
    if (c != '-' && c != '*' && c != '_') return false;
    // Only an unbroken row counts: "***" is a rule, while "* * *" goes on to listMarker() and
    // becomes a bullet with the text "* *".
    return std::all_of(t.begin(), t.end(), [c](char x) { return x == c; });
}

class Parser {
  public:
    explicit Parser(std::string_view text) : lines_(splitLines(text)) {}

    MarkdownParser::Located run() {
        while (index_ < lines_.size()) step();
        flush();
        return std::move(out_);
    }

  private:
    // blocks and starts grow together, so starts[i] belongs to blocks[i]; MarkdownStream relies on
    // this.
    void emit(MarkdownBlock block, std::size_t lineIndex) {
        out_.blocks.push_back(std::move(block));
        out_.starts.push_back(lines_[lineIndex].offset);
    }
    // Ends the open paragraph. The block readers call it first, so that blocks come out in text
    // order; the lines are joined untrimmed.
    void flush() {
        if (pending_.empty()) return;
        std::string joined;
        for (std::size_t i = 0; i < pending_.size(); ++i) {
            if (i) joined += '\n';
            joined += lines_[pending_[i]].text;
        }
        emit(MarkdownBlock::paragraph(std::move(joined)), pending_.front());
        pending_.clear();
    }

    // Each path must move index_ forward, or run() would not end. The order of the checks settles
    // doubtful lines: a fence wins over all else, and a table header over a quote or list marker.
    void step() {
        const std::string_view line = lines_[index_].text;
        const std::string_view t = trim(line);
        if (startsWith(t, "```") || startsWith(t, "~~~")) return fence(t);
        if (t.empty()) {
            flush();
            ++index_;
            return;
        }
        if (t.front() == '#') {
            if (auto h = headingOf(t)) {
                flush();
                emit(std::move(*h), index_++);
                return;
            }
        }
        // Under an open paragraph "---" is not a rule; it fits no later check and joins the
        // paragraph.
        if (pending_.empty() && isRule(t)) {
            emit(MarkdownBlock::rule(), index_++);
            return;
        }
        // A table header is known only by the line below it, so where a block starts can depend on
        // two lines; MarkdownStream::blocks() waits for both.
        if (t.find('|') != std::string_view::npos && index_ + 1 < lines_.size() &&
            MarkdownParser::isTableSeparator(lines_[index_ + 1].text))
            return table();
        if (t.front() == '>') return quote();
        if (auto marker = MarkdownParser::listMarker(line)) return list(marker->numbered);
        pending_.push_back(index_++);
    }

    void fence(std::string_view t) {
        flush();
        const std::size_t first = index_;
        // Closing needs the same three characters as the opening, so "~~~" inside a "```" block is
        // code.
        const std::string_view mark = t.substr(0, 3);
        const std::string_view tag = trim(t.substr(3));
        std::optional<std::string> language;
        if (!tag.empty()) language = std::string(tag);
        std::string body;
        bool closed = false;
        // Tells an empty first line from no line yet: the body lines "" and "x" must give "\nx",
        // which a test for an empty body would shorten to "x".
        bool any = false;
        for (++index_; index_ < lines_.size(); ++index_) {
            if (startsWith(trim(lines_[index_].text), mark)) {
                closed = true;
                ++index_;
                break;
            }
            if (any) body += '\n';
            body += lines_[index_].text;
            any = true;
        }
        emit(MarkdownBlock::code(std::move(language), std::move(body), closed), first);
    }

    void table() {
        flush();
        const std::size_t first = index_;
        auto header = MarkdownParser::cells(lines_[index_].text);
        std::vector<std::vector<std::string>> rows;
        for (index_ += 2; index_ < lines_.size(); ++index_) {
            const std::string_view line = lines_[index_].text;
            if (line.find('|') == std::string_view::npos || trim(line).empty()) break;
            auto row = MarkdownParser::cells(line);
            // Rows take the header's width: under two columns "| 1 |" becomes "1" and "", and a
            // third cell is dropped.
            row.resize(header.size());
            rows.push_back(std::move(row));
        }
        emit(MarkdownBlock::table(std::move(header), std::move(rows)), first);
    }

    void quote() {
        flush();
        const std::size_t first = index_;
        std::string joined;
        for (; index_ < lines_.size(); ++index_) {
            const std::string_view t = trim(lines_[index_].text);
            if (t.empty() || t.front() != '>') break;
            if (index_ != first) joined += '\n';
            joined += trim(t.substr(1));
        }
        emit(MarkdownBlock::quote(std::move(joined)), first);
    }

    void list(bool numbered) {
        flush();
        const std::size_t first = index_;
        std::vector<MarkdownBlock::ListItem> items;
        for (; index_ < lines_.size(); ++index_) {
            const std::string_view line = lines_[index_].text;
            if (auto m = MarkdownParser::listMarker(line)) {
                // At the outer level a change between bullets and numbers starts a new list;
                // deeper items of either kind stay, each with its own marker.
                if (m->indent == 0 && m->numbered != numbered) break;
                items.push_back({std::move(m->marker), std::move(m->text), m->indent});
                continue;
            }
            const std::string_view t = trim(line);
            // t is tested first so that line.front() is never read on an empty line. An indented
            // line continues the last item: "- a" and "  b" give "a b".
            if (t.empty() || line.front() != ' ' || items.empty()) break;
            items.back().text += ' ';
            items.back().text += t;
        }
        emit(numbered ? MarkdownBlock::numbered(std::move(items)) : MarkdownBlock::bullet(std::move(items)), first);
    }

    std::vector<Line> lines_;
    std::size_t index_ = 0;
    std::vector<std::size_t> pending_;
    MarkdownParser::Located out_;
};

}  // namespace

namespace MarkdownParser {

Located parseLocated(std::string_view text) { return Parser(text).run(); }

std::vector<MarkdownBlock> parse(std::string_view text) { return parseLocated(text).blocks; }

std::optional<ListMarker> listMarker(std::string_view line) {
    int width = 0;
    std::size_t i = 0;
    for (; i < line.size() && (line[i] == ' ' || line[i] == '\t'); ++i) width += line[i] == '\t' ? 4 : 1;
    const std::string_view rest = line.substr(i);
    if (rest.empty()) return std::nullopt;
    // Two columns make one level and a tab counts as four: three spaces give 1, a tab gives 2. The
    // line must therefore come in untrimmed.
    const int indent = width / 2;
    // The required space keeps "**bold**" from being read as a bullet.
    if ((rest[0] == '-' || rest[0] == '*' || rest[0] == '+') && rest.size() >= 2 && rest[1] == ' ')
        return ListMarker{"•", std::string(rest.substr(2)), indent, false};
    std::size_t j = 0;
    int digits = 0;
    while (j < rest.size()) {
        std::size_t next = j;
        const char32_t cp = Platform::decodeUTF8(rest, next);
        if (!isNumberChar(cp)) break;
        ++digits;
        j = next;
    }
    // The limit of three keeps a line such as "2024. A year" as text. Characters are counted here,
    // not bytes.
    if (digits < 1 || digits > 3) return std::nullopt;
    if (j >= rest.size() || (rest[j] != '.' && rest[j] != ')')) return std::nullopt;
    // "1.5 kg" stops here, while "12) x" passes and gets the marker "12.".
    if (j + 1 >= rest.size() || rest[j + 1] != ' ') return std::nullopt;
    return ListMarker{std::string(rest.substr(0, j)) + ".", std::string(rest.substr(j + 2)), indent, true};
}

// "| a \| b | c |" loses its outer bars and gives the cells "a | b" and "c". There is always at
// least one cell, an empty one for an empty line.
std::vector<std::string> cells(std::string_view line) {
    std::string_view t = trim(line);
    if (!t.empty() && t.front() == '|') t.remove_prefix(1);
    if (!t.empty() && t.back() == '|' && !(t.size() >= 2 && t[t.size() - 2] == '\\')) t.remove_suffix(1);
    std::vector<std::string> out;
    std::string cell;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '\\') {
            // The backslash goes and the next character is taken literally, so an escaped bar does
            // not end the cell; a backslash at the very end just goes.
            if (i + 1 < t.size()) cell += t[++i];
            continue;
        }
        if (t[i] == '|') {
            out.emplace_back(trim(cell));
            cell.clear();
            continue;
        }
        cell += t[i];
    }
    out.emplace_back(trim(cell));
    return out;
}

bool isTableSeparator(std::string_view line) {
    const std::string_view t = trim(line);
    // The bar is required, so "---" alone stays a rule or paragraph text and never makes a table.
    if (t.find('-') == std::string_view::npos || t.find('|') == std::string_view::npos) return false;
    return std::all_of(t.begin(), t.end(), [](char c) { return c == '|' || c == '-' || c == ':' || c == ' '; });
}

}  // namespace MarkdownParser

namespace MarkdownInline {

// Schemes are compared in lower case, so HTTPS counts; an address without a colon is no web link.
bool isWebLink(std::string_view address) {
    const auto colon = address.find(':');
    if (colon == std::string_view::npos) return false;
    std::string scheme(address.substr(0, colon));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme == "http" || scheme == "https";
}

namespace {
std::string withoutAll(std::string s, std::string_view what) {
    // what must not be empty, since find() would then succeed forever. The search restarts at the
    // front, so an occurrence formed by an erase goes too.
    for (std::size_t at; (at = s.find(what)) != std::string::npos;) s.erase(at, what.size());
    return s;
}
}  // namespace

std::vector<Run> styled(std::string_view text) {
    std::vector<Run> out;
    const auto runs = DiduzUI::Markdown::parseInline(text, DiduzUI::Markdown::FailurePolicy::plainText);
    if (!runs) return {Run::plain(std::string(text))};
    for (const auto& r : *runs) {
        Run run = Run::plain(r.text);
        run.emphasis = r.emphasis;
        run.strong = r.strong;
        run.code = r.code;
        run.strikethrough = r.strikethrough;
        const bool web = r.link && !r.image && isWebLink(*r.link);
        if (web) run.link = r.link;
        out.push_back(std::move(run));
        if (!web) continue;
        const std::string& address = *r.link;
        const std::string bare = withoutAll(withoutAll(address, "https://"), "http://");
        // The address is written out after a text that differs from it; a text that is the address
        // itself, with or without its scheme, gets no suffix.
        if (r.text != address && r.text != bare) {
            Run suffix;
            suffix.text = " (" + address + ")";
            suffix.addressSuffix = true;
            out.push_back(std::move(suffix));
        }
    }
    // Links dropped above leave neighbours with equal attributes: merge them as the reader does.
    std::vector<Run> merged;
    for (auto& run : out) {
        if (!merged.empty()) {
            Run& last = merged.back();
            // For the comparison last borrows run's text, so that == decides on the other fields
            // alone; its own text is put back before either outcome.
            const std::string text = std::move(last.text);
            last.text = run.text;
            const bool same = last == run;
            last.text = text;
            if (same) {
                last.text += run.text;
                continue;
            }
        }
        merged.push_back(std::move(run));
    }
    return merged;
}

}  // namespace MarkdownInline

// The offsets and parsedLength_ describe the old text and must go with it, or blocks() would cut
// the new text at wrong places.
void MarkdownStream::reset(std::string text) {
    text_ = std::move(text);
    blocks_.clear();
    starts_.clear();
    parsedLength_ = 0;
    kept_ = 0;
    dirty_ = true;
}

void MarkdownStream::append(std::string_view fragment) {
    if (fragment.empty()) return;
    text_ += fragment;
    dirty_ = true;
}

void MarkdownStream::update(std::string_view text) {
    // Text that only grew is appended, which keeps the finished blocks; the same text again
    // appends nothing and leaves the parsed blocks in use.
    if (text.size() >= text_.size() && text.substr(0, text_.size()) == text_)
        append(text.substr(text_.size()));
    else
        reset(std::string(text));
}

const std::vector<MarkdownBlock>& MarkdownStream::blocks() {
    if (!dirty_) return blocks_;
    dirty_ = false;
    // The last block whose first line and the line after it were complete when it was parsed: the blocks
    // before it were decided by finished lines only. The text parsed then is a prefix of the text now.
    std::size_t keep = 0;
    // For "a\n\nb\n\nc" the blocks start at 0, 3 and 6 and the parsed length is 7. When "d"
    // follows, the block at 6 has no line end yet, while the one at 3 has its two at 4 and 5, both
    // below 7: keep becomes 1, "a" stays and the text from 3 on is parsed again.
    for (std::size_t k = starts_.size(); k-- > 0;) {
        const std::size_t first = text_.find('\n', starts_[k]);
        if (first == std::string::npos || first >= parsedLength_) continue;
        const std::size_t second = text_.find('\n', first + 1);
        if (second == std::string::npos || second >= parsedLength_) continue;
        keep = k;
        break;
    }
    const std::size_t from = keep < starts_.size() ? starts_[keep] : 0;
    kept_ = keep;
    blocks_.resize(keep);
    starts_.resize(keep);
    auto tail = MarkdownParser::parseLocated(std::string_view(text_).substr(from));
    for (std::size_t i = 0; i < tail.blocks.size(); ++i) {
        blocks_.push_back(std::move(tail.blocks[i]));
        // The tail's offsets count from its own start; adding from turns them into offsets in
        // text_, which the next call needs.
        starts_.push_back(from + tail.starts[i]);
    }
    parsedLength_ = text_.size();
    return blocks_;
}

bool RefreshThrottle::admit(Clock::time_point now) {
    // The first call passes whatever its time. A refused call leaves last_ alone, so with an
    // interval of 100 ms calls at 0, 60 and 100 give yes, no, yes.
    if (started_ && now < last_ + interval_) return false;
    started_ = true;
    last_ = now;
    return true;
}

}  // namespace FeatureAI
