#pragma once

// Model answers as Markdown blocks. A small line-oriented grammar chosen for what language models write:
// paragraphs, ATX headings, bullet and numbered lists (nesting only as an indent level per item), block
// quotes, fenced code, pipe tables and horizontal rules. Blocks never nest. Parsing never fails and
// accepts any prefix of an answer, including one that stops inside a fence, a table or a link, because
// answers are parsed again while they stream in.
//
// "Whitespace" here is horizontal whitespace only: the tab and the Unicode space separators (Zs). Lines
// are split on "\n" first ("\r\n" counts as "\n"; a lone "\r" is text).
//
// Inline text (a paragraph, a list item, a table cell) is styled by the shared inline reader
// (DiduzUI/Markdown); only web links (http, https) stay links.
//
// Pure functions and value types, any thread; MarkdownStream is a value owned by one thread.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace FeatureAI {

struct MarkdownBlock {
    enum class Kind { paragraph, heading, bullet, numbered, quote, code, table, rule };
    struct ListItem {
        std::string marker;  // "•" for an unordered item, the item's digits and "." for an ordered one
        std::string text;    // inline Markdown, continuation lines appended after a space
        int indent = 0;      // nesting level, 0 at the margin
        friend bool operator==(const ListItem&, const ListItem&) = default;
    };

    Kind kind = Kind::paragraph;
    // paragraph: the source lines as written, joined with "\n"; heading: the trimmed heading text;
    // quote: the lines without their ">" and trimmed, joined with "\n"; code: the body lines as written,
    // joined with "\n" (no trailing newline).
    std::string text;
    int level = 0;                           // heading: 1 to 6
    std::vector<ListItem> items;             // bullet, numbered
    std::optional<std::string> language;     // code: the opening fence's tag
    bool closed = false;                     // code: the closing fence was seen
    std::vector<std::string> header;         // table: at least one cell
    std::vector<std::vector<std::string>> rows;  // table: each exactly as wide as the header

    static MarkdownBlock paragraph(std::string text);
    static MarkdownBlock heading(int level, std::string text);
    static MarkdownBlock bullet(std::vector<ListItem> items);
    static MarkdownBlock numbered(std::vector<ListItem> items);
    static MarkdownBlock quote(std::string text);
    static MarkdownBlock code(std::optional<std::string> language, std::string text, bool closed);
    static MarkdownBlock table(std::vector<std::string> header, std::vector<std::vector<std::string>> rows);
    static MarkdownBlock rule();
    friend bool operator==(const MarkdownBlock&, const MarkdownBlock&) = default;
};

namespace MarkdownParser {

// The blocks of the whole text, in source order; the empty text and blank lines give none.
std::vector<MarkdownBlock> parse(std::string_view text);

struct ListMarker {
    std::string marker, text;
    int indent = 0;
    bool numbered = false;
    friend bool operator==(const ListMarker&, const ListMarker&) = default;
};
// One untrimmed line as a list item: leading spaces count 1 and tabs 4, two per level; "-", "*" or "+"
// and a space, or one to three Unicode digits, "." or ")" and a space ("3)" shows as "3."). None for
// anything else (a four-digit year followed by ". " is text).
std::optional<ListMarker> listMarker(std::string_view line);
// The cells of one table line, never empty: outer bars dropped, "\|" a literal bar, cells trimmed.
std::vector<std::string> cells(std::string_view line);
// A separator row: at least one "-" and one "|", and nothing but "|", "-", ":" and spaces.
bool isTableSeparator(std::string_view line);

// The blocks with the byte offset of the line each one starts on (MarkdownStream's checkpoints).
struct Located {
    std::vector<MarkdownBlock> blocks;
    std::vector<std::size_t> starts;
};
Located parseLocated(std::string_view text);

}  // namespace MarkdownParser

namespace MarkdownInline {

struct Run {
    std::string text;
    bool emphasis = false, strong = false, code = false, strikethrough = false;
    std::optional<std::string> link;  // only http and https addresses
    // The " (address)" added after a link whose visible text is not its address (drawn small, tertiary).
    bool addressSuffix = false;
    static Run plain(std::string text) {
        Run r;
        r.text = std::move(text);
        return r;
    }
    friend bool operator==(const Run&, const Run&) = default;
};
// The inline styling of one block's text. A link whose scheme is not http or https (mailto, file, a
// relative address) loses its link and stays text; a web link whose visible text differs from its
// address (with or without the scheme) is followed by " (address)". Unmatched markers stay literal.
std::vector<Run> styled(std::string_view text);
// Whether a link may be opened: its scheme, lower-cased, is http or https.
bool isWebLink(std::string_view address);

}  // namespace MarkdownInline

// A streaming answer's blocks, parsed again only from the start of the last block whose first two lines
// are complete (everything before such a block can no longer change: later text never reaches back over
// a finished line into a block that a later block has closed). Appending keeps the work per fragment
// proportional to the open tail of the answer, not to the whole answer.
class MarkdownStream {
  public:
    // Replaces the text: the next blocks() parses it from the start.
    void reset(std::string text);
    void append(std::string_view fragment);
    // Sets the text: an extension of the current text is appended, anything else resets.
    void update(std::string_view text);
    const std::string& text() const { return text_; }
    // The blocks of the current text, equal to MarkdownParser::parse(text()).
    const std::vector<MarkdownBlock>& blocks();
    // How many leading blocks the last blocks() kept from the call before it (they did not change); a
    // view need compare and redraw only the blocks after them.
    std::size_t keptBlocks() const { return kept_; }

  private:
    std::string text_;
    std::vector<MarkdownBlock> blocks_;
    std::vector<std::size_t> starts_;
    std::size_t parsedLength_ = 0;  // the length of the text the blocks were parsed from
    std::size_t kept_ = 0;
    bool dirty_ = false;
};

// Lets a streaming view redraw at most once per interval (20 per second by default); the final text is
// always drawn (flush).
class RefreshThrottle {
  public:
    using Clock = std::chrono::steady_clock;
    explicit RefreshThrottle(Clock::duration interval = std::chrono::milliseconds(50)) : interval_(interval) {}
    // Whether a change at `now` may be drawn at once; when not, the caller draws at `nextAllowed()`.
    bool admit(Clock::time_point now);
    Clock::time_point nextAllowed() const { return last_ + interval_; }
    Clock::duration interval() const { return interval_; }

  private:
    Clock::duration interval_;
    Clock::time_point last_{};
    bool started_ = false;
};

}  // namespace FeatureAI
