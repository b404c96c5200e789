/*
 * A single left-to-right scan cuts the text into a flat list of items, emphasis delimiters are
 * paired on that list, and a final walk over it turns the items into runs with attributes. Plain
 * characters gather in a pending buffer that has to be flushed before another item is appended, or
 * the text would land after it. Opening brackets are remembered by index and turned into link
 * starts in place once a destination is found. Delimiters inside a finished link are paired at
 * that moment, the rest after the scan, so the walk needs no lookahead.
 */
#include "DiduzUI/Markdown/InlineMarkdown.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "Platform/Text/UTF8.hpp"

namespace DiduzUI::Markdown {

namespace {

// One piece of the flat item list the parser builds. Emphasis is resolved on this list rather than on a
// tree: a matched pair of delimiters records the style it opens on the opener and the style it closes on
// the closer, and because the matching algorithm always removes the delimiters between a pair, those
// marks nest properly and a single walk can turn them into attributes.
enum class Style : std::uint8_t { emphasis, strong, strike };

// Which fields count depends on the kind. A bracket carries its own literal "[" or "![", so one
// that never becomes a link is shown as written.
struct Item {
    enum class Kind : std::uint8_t { text, code, delimiter, bracket, linkStart, linkEnd };
    Kind kind = Kind::text;
    std::string text;        // text, code
    char ch = 0;             // delimiter: '*', '_' or '~'
    int count = 0;           // delimiter: characters still unmatched
    // Stays fixed while count shrinks, because the rule of three is judged by the length as
    // written.
    int original = 0;        // delimiter: the run's length as written
    bool canOpen = false, canClose = false;
    bool active = true;      // delimiter and bracket: still on the stack
    bool image = false;      // bracket, linkStart
    std::string url;         // linkStart
    std::vector<Style> opens;   // delimiter: styles opened after its unmatched characters, outermost first
    std::vector<Style> closes;  // delimiter: styles closed before its unmatched characters, innermost first
};

// The four ASCII punctuation ranges. Bytes from 128 up fall outside them, so a non-ASCII letter or
// sign next to a delimiter counts as an ordinary character.
bool isPunct(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 33 && u <= 47) || (u >= 58 && u <= 64) || (u >= 91 && u <= 96) || (u >= 123 && u <= 126);
}
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

class Parser {
  public:
    // Keeps a view, so the text has to outlive run(); the items own copies of what they need.
    explicit Parser(std::string_view text) : s_(text) {}

    // Moves the item list out, so a parser serves for one run.
    std::vector<Item> run() {
        while (i_ < s_.size()) step();
        flushText();
        processEmphasis(0);
        return std::move(items_);
    }

  private:
    // Handles one construct at the current position. Each branch has to advance i_, or the loop in
    // run() would not end; a failed autolink leaves i_ alone and falls through to the last branch,
    // which takes "<" as text.
    void step() {
        const char c = s_[i_];
        // The escaped character goes straight to the pending text, so it cannot act as a marker. A
        // backslash before anything but punctuation stays, as in "\a".
        if (c == '\\' && i_ + 1 < s_.size() && isPunct(s_[i_ + 1])) {
            pending_ += s_[i_ + 1];
            i_ += 2;
        } else if (c == '`') {
            codeSpan();
        } else if (c == '*' || c == '_' || c == '~') {
            delimiterRun(c);
        } else if (c == '[' || (c == '!' && i_ + 1 < s_.size() && s_[i_ + 1] == '[')) {
            flushText();
            Item b;
            b.kind = Item::Kind::bracket;
            b.image = c == '!';
            b.text = b.image ? "![" : "[";
            items_.push_back(std::move(b));
            // An index, not a pointer, because appending items may reallocate the list.
            brackets_.push_back(items_.size() - 1);
            i_ += c == '!' ? 2 : 1;
        } else if (c == ']') {
            closeBracket();
        } else if (c == '<' && autolink()) {
        } else {
            pending_ += c;
            ++i_;
        }
    }

    void flushText() {
        if (pending_.empty()) return;
        Item t;
        t.text = std::move(pending_);
        items_.push_back(std::move(t));
        // A moved-from string has unspecified content, so it is emptied before reuse.
        pending_.clear();
    }

    // A run of n backticks opens a code span closed by the next run of exactly n; without one the
    // backticks are literal. Line feeds become spaces, and one space is stripped from each end when both
    // ends have one and the content is not only spaces.
    void codeSpan() {
        const std::size_t start = i_;
        while (i_ < s_.size() && s_[i_] == '`') ++i_;
        const std::size_t n = i_ - start;
        std::size_t j = i_;
        while (j < s_.size()) {
            if (s_[j] != '`') {
                ++j;
                continue;
            }
            const std::size_t runStart = j;
            while (j < s_.size() && s_[j] == '`') ++j;
            // A run of another length is content, and j is already past all of it, so part of a
            // longer run cannot close the span. In "`` a`b ``" the single backtick is skipped and
            // the final two close it.
            if (j - runStart != n) continue;
            std::string content(s_.substr(i_, runStart - i_));
            std::replace(content.begin(), content.end(), '\n', ' ');
            const bool allSpaces = content.find_first_not_of(' ') == std::string::npos;
            if (!allSpaces && content.size() >= 2 && content.front() == ' ' && content.back() == ' ')
                content = content.substr(1, content.size() - 2);
            flushText();
            Item code;
            code.kind = Item::Kind::code;
            code.text = std::move(content);
            items_.push_back(std::move(code));
            i_ = j;
            return;
        }
        // i_ stands just after the opening backticks, so what follows them is read again as
        // ordinary markup.
        pending_.append(s_.substr(start, n));
    }

    void delimiterRun(char c) {
        const std::size_t start = i_;
        while (i_ < s_.size() && s_[i_] == c) ++i_;
        const int n = static_cast<int>(i_ - start);
        // Tildes strike through in runs of one or two; longer runs are text.
        if (c == '~' && n > 2) {
            pending_.append(s_.substr(start, static_cast<std::size_t>(n)));
            return;
        }
        // The start and the end of the text count as whitespace.
        const char before = start == 0 ? ' ' : s_[start - 1];
        const char after = i_ >= s_.size() ? ' ' : s_[i_];
        const bool afterSpace = isSpace(after), beforeSpace = isSpace(before);
        const bool afterPunct = isPunct(after), beforePunct = isPunct(before);
        // A run is left-flanking when it leans on the content after it, right-flanking when it
        // leans on the content before it. In "a * b" there are spaces on both sides, so it is
        // neither and stays literal.
        const bool left = !afterSpace && (!afterPunct || beforeSpace || beforePunct);
        const bool right = !beforeSpace && (!beforePunct || afterSpace || afterPunct);
        flushText();
        Item d;
        d.kind = Item::Kind::delimiter;
        d.ch = c;
        d.count = d.original = n;
        // Underscores are stricter, so that words keep theirs: in "snake_case" the run flanks both
        // ways with no punctuation beside it, and can neither open nor close.
        if (c == '_') {
            d.canOpen = left && (!right || beforePunct);
            d.canClose = right && (!left || afterPunct);
        } else {
            d.canOpen = left;
            d.canClose = right;
        }
        items_.push_back(std::move(d));
    }

    // Returns false before changing any state, so the caller can still treat "<" as text.
    bool autolink() {
        const std::size_t close = s_.find('>', i_ + 1);
        if (close == std::string_view::npos) return false;
        const std::string_view inner = s_.substr(i_ + 1, close - i_ - 1);
        if (inner.empty() || inner.find_first_of(" \t\n<") != std::string_view::npos) return false;
        std::string url;
        if (isURI(inner)) url = std::string(inner);
        else if (isEmail(inner)) url = "mailto:" + std::string(inner);
        else return false;
        flushText();
        Item start;
        start.kind = Item::Kind::linkStart;
        start.url = url;
        items_.push_back(std::move(start));
        // The address goes in as a finished text item, so markers such as "_" inside it are not
        // read as emphasis.
        Item t;
        t.text = std::string(inner);
        items_.push_back(std::move(t));
        Item end;
        end.kind = Item::Kind::linkEnd;
        items_.push_back(std::move(end));
        i_ = close + 1;
        return true;
    }

    static bool isURI(std::string_view t) {
        const std::size_t colon = t.find(':');
        // The colon's index equals the scheme's length, so schemes of 2 to 32 characters pass and
        // "a:b" does not.
        if (colon == std::string_view::npos || colon < 2 || colon > 32) return false;
        if (!std::isalpha(static_cast<unsigned char>(t[0]))) return false;
        for (std::size_t k = 1; k < colon; ++k) {
            const char c = t[k];
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '.' && c != '-') return false;
        }
        return std::none_of(t.begin(), t.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
    }
    static bool isEmail(std::string_view t) {
        const std::size_t at = t.find('@');
        // Guarantees a non-empty domain, which the front() and back() calls below rely on. A
        // second "@" fails the domain's character test.
        if (at == 0 || at == std::string_view::npos || at + 1 >= t.size()) return false;
        const auto localOK = [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || std::string_view(".!#$%&'*+/=?^_`{|}~-").find(c) != std::string_view::npos;
        };
        if (!std::all_of(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(at), localOK)) return false;
        const std::string_view domain = t.substr(at + 1);
        return domain.front() != '.' && domain.back() != '.' && domain.back() != '-' &&
               std::all_of(domain.begin(), domain.end(), [](char c) {
                   return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-';
               });
    }

    // Each "]" uses up at most the innermost open bracket, whether or not a link results. When
    // none results, only the "]" becomes text and scanning goes on right after it, so a following
    // "(...)" is read as ordinary text.
    void closeBracket() {
        ++i_;
        if (brackets_.empty()) {
            pending_ += ']';
            return;
        }
        const std::size_t opener = brackets_.back();
        if (!items_[opener].active) {
            brackets_.pop_back();
            pending_ += ']';
            return;
        }
        std::string url;
        const std::size_t resume = inlineDestination(i_, url);
        // Zero can stand for failure because a real result lies at least two characters past i_.
        if (resume == 0) {
            brackets_.pop_back();
            pending_ += ']';
            return;
        }
        // Puts the rest of the link text before the end item, and has to come before the reference
        // below is taken, since appending may reallocate the list.
        flushText();
        Item& start = items_[opener];
        start.kind = Item::Kind::linkStart;
        start.url = std::move(url);
        start.text.clear();
        const bool image = start.image;
        brackets_.pop_back();
        processEmphasis(opener + 1);
        Item end;
        end.kind = Item::Kind::linkEnd;
        items_.push_back(std::move(end));
        // Links do not contain links: every earlier opening bracket becomes text.
        if (!image)
            for (std::size_t b : brackets_)
                if (!items_[b].image) items_[b].active = false;
        i_ = resume;
    }

    // "(destination "title")" after a closing bracket: the index after ")" with the destination in `url`,
    // or 0 when the text there is not an inline link.
    std::size_t inlineDestination(std::size_t at, std::string& url) const {
        if (at >= s_.size() || s_[at] != '(') return 0;
        std::size_t k = skipSpace(at + 1);
        // The angle-bracket form may hold spaces and unbalanced parentheses, but no line feed and
        // no unescaped "<".
        if (k < s_.size() && s_[k] == '<') {
            ++k;
            while (k < s_.size() && s_[k] != '>') {
                if (s_[k] == '\n' || s_[k] == '<') return 0;
                if (s_[k] == '\\' && k + 1 < s_.size() && isPunct(s_[k + 1])) ++k;
                url += s_[k++];
            }
            if (k >= s_.size()) return 0;
            ++k;
        } else {
            // Counts parentheses opened inside the destination. For "(a_(b))" the depth goes to 1
            // at the inner "(", back to 0 at the first ")", and the second ")" ends the
            // destination. Escaped parentheses are not counted.
            int depth = 0;
            while (k < s_.size()) {
                const char c = s_[k];
                if (c == '\\' && k + 1 < s_.size() && isPunct(s_[k + 1])) {
                    url += s_[k + 1];
                    k += 2;
                    continue;
                }
                if (isSpace(c) || static_cast<unsigned char>(c) < 0x20) break;
                if (c == '(') ++depth;
                if (c == ')') {
                    if (depth == 0) break;
                    --depth;
                }
                url += c;
                ++k;
            }
            if (depth != 0) return 0;
        }
        const std::size_t beforeTitle = k;
        k = skipSpace(k);
        // A title needs whitespace before it. It is checked for its closing mark and skipped, not
        // kept.
        if (k < s_.size() && k > beforeTitle && (s_[k] == '"' || s_[k] == '\'' || s_[k] == '(')) {
            const char closeCh = s_[k] == '(' ? ')' : s_[k];
            ++k;
            while (k < s_.size() && s_[k] != closeCh) {
                if (s_[k] == '\\' && k + 1 < s_.size()) ++k;
                ++k;
            }
            if (k >= s_.size()) return 0;
            k = skipSpace(k + 1);
        }
        if (k >= s_.size() || s_[k] != ')') return 0;
        return k + 1;
    }

    std::size_t skipSpace(std::size_t k) const {
        while (k < s_.size() && isSpace(s_[k])) ++k;
        return k;
    }

    // CommonMark's "process emphasis" over the delimiters from `bottom` on.
    void processEmphasis(std::size_t bottom) {
        for (std::size_t c = bottom; c < items_.size(); ++c) {
            Item& closer = items_[c];
            if (closer.kind != Item::Kind::delimiter || !closer.active || !closer.canClose) continue;
            while (closer.count > 0) {
                const std::optional<std::size_t> o = findOpener(bottom, c);
                if (!o) break;
                Item& opener = items_[*o];
                Style style = Style::emphasis;
                int use = 1;
                if (closer.ch == '~') {
                    style = Style::strike;
                    // findOpener matches tildes only at equal counts, so both runs are used up.
                    use = closer.count;
                } else if (opener.count >= 2 && closer.count >= 2) {
                    style = Style::strong;
                    use = 2;
                }
                opener.count -= use;
                closer.count -= use;
                // A later match of the same opener encloses the earlier ones, so it goes in front;
                // on the closer it goes to the back for the same reason.
                opener.opens.insert(opener.opens.begin(), style);
                closer.closes.push_back(style);
                // Retiring the delimiters in between keeps pairs from overlapping without nesting.
                for (std::size_t k = *o + 1; k < c; ++k)
                    if (items_[k].kind == Item::Kind::delimiter) items_[k].active = false;
                if (opener.count == 0) opener.active = false;
            }
            // A run with characters left stays available as an opener for later closers, if it can
            // open.
            if (closer.count == 0 || !closer.canOpen) closer.active = false;
        }
        for (std::size_t k = bottom; k < items_.size(); ++k)
            if (items_[k].kind == Item::Kind::delimiter) items_[k].active = false;
    }

    std::optional<std::size_t> findOpener(std::size_t bottom, std::size_t c) const {
        const Item& closer = items_[c];
        // The test comes before the decrement, so the search runs from c - 1 down to bottom and
        // ends properly when bottom is 0.
        for (std::size_t k = c; k-- > bottom;) {
            const Item& o = items_[k];
            if (o.kind != Item::Kind::delimiter || !o.active || !o.canOpen || o.ch != closer.ch || o.count == 0) continue;
            if (closer.ch == '~') {
                if (o.count == closer.count) return k;
                continue;
            }
            // The rule of three: a run that can both open and close matches only when the sum of the
            // lengths is not a multiple of three, unless both are.
            const bool either = o.canClose || closer.canOpen;
            // In "*a**b*" the middle run can open and close, and 1 + 2 is a multiple of three, so
            // it pairs with neither neighbour and the outer asterisks pair around it.
            if (either && (o.original + closer.original) % 3 == 0 && (o.original % 3 != 0 || closer.original % 3 != 0))
                continue;
            return k;
        }
        return std::nullopt;
    }

    std::string_view s_;
    std::size_t i_ = 0;
    std::string pending_;
    std::vector<Item> items_;
    // Indices into items_ of the open brackets, innermost last. They stay valid because items are
    // appended but not removed during the scan.
    std::vector<std::size_t> brackets_;
};

struct Attributes {
    // Nesting depths rather than flags: in "*a *b* c*" the inner close takes emphasis from 2 to 1,
    // and " c" is still emphasized.
    int emphasis = 0, strong = 0, strike = 0;
    std::vector<std::pair<std::string, bool>> links;  // destination, image
};

// Empty text, such as that of a fully matched delimiter, adds nothing, so a link without text
// leaves no run. Literal leftovers merge with equal neighbours; two adjacent links with the same
// destination and attributes merge as well.
void append(std::vector<InlineRun>& runs, const std::string& text, const Attributes& a, bool code) {
    if (text.empty()) return;
    InlineRun r;
    r.text = text;
    r.emphasis = a.emphasis > 0;
    r.strong = a.strong > 0;
    r.strikethrough = a.strike > 0;
    r.code = code;
    if (!a.links.empty()) {
        r.link = a.links.back().first;
        // A link inside an image's alternative text keeps its own destination but still counts as
        // image text.
        r.image = std::any_of(a.links.begin(), a.links.end(), [](const auto& l) { return l.second; });
    }
    if (!runs.empty()) {
        InlineRun& last = runs.back();
        if (last.emphasis == r.emphasis && last.strong == r.strong && last.strikethrough == r.strikethrough &&
            last.code == r.code && last.link == r.link && last.image == r.image) {
            last.text += r.text;
            return;
        }
    }
    runs.push_back(std::move(r));
}

void adjust(Attributes& a, Style s, int by) {
    switch (s) {
    case Style::emphasis: a.emphasis += by; break;
    case Style::strong: a.strong += by; break;
    case Style::strike: a.strike += by; break;
    }
}

}  // namespace

std::optional<std::vector<InlineRun>> parseInline(std::string_view text, FailurePolicy policy) {
    // The parser works on bytes. In valid UTF-8 the bytes of a multi-byte character do not equal
    // any ASCII marker, so cutting at markers cannot split a character.
    if (!Platform::UTF8::isValid(text)) {
        if (policy == FailurePolicy::fail) return std::nullopt;
        return std::vector<InlineRun>{InlineRun::plain(std::string(text))};
    }
    std::vector<Item> items = Parser(text).run();
    std::vector<InlineRun> runs;
    Attributes a;
    for (const Item& item : items) {
        switch (item.kind) {
        case Item::Kind::text: append(runs, item.text, a, false); break;
        case Item::Kind::code: append(runs, item.text, a, true); break;
        case Item::Kind::bracket: append(runs, item.text, a, false); break;
        case Item::Kind::linkStart: a.links.emplace_back(item.url, item.image); break;
        case Item::Kind::linkEnd:
            if (!a.links.empty()) a.links.pop_back();
            break;
        case Item::Kind::delimiter:
            // One run may close and then open: in "*a***b**" the middle run first ends the
            // emphasis on "a", then starts strong for "b", so the closes have to be applied before
            // the opens.
            for (Style s : item.closes) adjust(a, s, -1);
            // Matched characters sit next to the content: an opener's unmatched ones are to their left,
            // a closer's to their right.
            append(runs, std::string(static_cast<std::size_t>(item.count), item.ch), a, false);
            for (Style s : item.opens) adjust(a, s, +1);
            break;
        }
    }
    return runs;
}

// Link destinations are left out, so a link contributes just its visible text and an image its
// alternative text.
std::string plainText(const std::vector<InlineRun>& runs) {
    std::string out;
    for (const auto& r : runs) out += r.text;
    return out;
}

}  // namespace DiduzUI::Markdown
