// CONCAT, TEXTJOIN, TEXTBEFORE, TEXTAFTER and TEXTSPLIT.

#include <cmath>

#include "FunctionsText/DelimiterMatcher.hpp"
#include "FunctionsText/TextFunctions.hpp"
#include "FunctionsText/UnitText.hpp"
#include "Platform/Text/Unicode.hpp"

namespace FunctionsText::TextFunctions {

namespace {

using Ops = std::span<const Operand>;

// The largest array a function builds.
constexpr std::int64_t maxRows = 1'048'576;
constexpr std::int64_t maxCols = 16'384;
// Needed besides the other two limits, whose product is far larger. It is tested after them, so
// the multiplication works on bounded values and cannot overflow.
constexpr std::int64_t maxCells = 20'000'000;

// A joined text that refuses to grow beyond the length limit: once past it, nothing more is kept, but the
// caller goes on walking its items so that an error item still wins where it comes first.
class Joiner {
  public:
    // The limit counts UTF-16 units, not the UTF-8 bytes that are stored: "é" adds one unit but
    // two bytes. The caller passes the ASCII flag so that utf16Length need not work it out.
    void append(std::string_view s, bool ascii) {
        if (tooLong_) return;
        units_ += utf16Length(s, ascii);
        if (units_ > maxTextLength) {
            tooLong_ = true;
            // Clearing alone would keep the capacity, so shrink_to_fit asks for the memory back
            // while the caller walks the remaining items.
            out_.clear();
            out_.shrink_to_fit();
            return;
        }
        out_ += s;
    }
    bool tooLong() const { return tooLong_; }
    // Moves the text out, so it is meant to be called once, at the end, after tooLong() has been
    // checked.
    std::string take() { return std::move(out_); }

  private:
    std::string out_;
    std::size_t units_ = 0;
    bool tooLong_ = false;
};

// The text of one item (an error item raises it).
Eval<std::pair<std::string, bool>> itemText(const Value& item) {
    if (item.isError()) return std::unexpected(item.asError());
    // Text values already know whether they are ASCII; other kinds are converted first and then
    // scanned.
    if (item.isText()) return std::make_pair(std::string(item.textView()), item.textIsASCII());
    auto s = item.str();
    if (!s) return std::unexpected(s.error());
    const bool ascii = Platform::isASCII(*s);
    return std::make_pair(std::move(*s), ascii);
}

Eval<Operand> concat(EvalContext& ctx, Ops args) {
    Joiner joined;
    for (const Operand& arg : args) {
        auto array = ctx.array(arg);
        if (!array) return std::unexpected(array.error());
        for (const Value& item : array->items()) {
            if (item.isBlank()) continue;
            auto t = itemText(item);
            if (!t) return std::unexpected(t.error());
            joined.append(t->first, t->second);
        }
        // Checked only after all items of the argument, so an error among them wins over the
        // length error. An error in a later argument is not reached.
        if (joined.tooLong()) return std::unexpected(CellError::value);
    }
    return Operand::value(Value::text(joined.take()));
}

Eval<Operand> textjoin(EvalContext& ctx, Ops args) {
    auto delimiters = strings(ctx, args[0]);
    if (!delimiters) return std::unexpected(delimiters.error());
    // Worked out once per delimiter, because each one may be appended many times.
    std::vector<bool> delimiterASCII;
    for (const std::string& d : *delimiters) delimiterASCII.push_back(Platform::isASCII(d));
    auto skipValue = ctx.scalar(args[1]);
    if (!skipValue) return std::unexpected(skipValue.error());
    auto skip = skipValue->truth();
    if (!skip) return std::unexpected(skip.error());
    Joiner joined;
    std::size_t kept = 0;
    for (std::size_t i = 2; i < args.size(); ++i) {
        auto array = ctx.array(args[i]);
        if (!array) return std::unexpected(array.error());
        for (const Value& item : array->items()) {
            auto t = itemText(item);
            if (!t) return std::unexpected(t.error());
            // Skipped items leave before the delimiter is written and are not counted, so they
            // leave no doubled delimiters. Without skipping, "a", "" and "b" joined by "," give
            // "a,,b".
            if (*skip && t->first.empty()) continue;
            if (kept > 0 && !delimiters->empty()) {
                // Delimiters are used in turn and start over at the end of the list. With "," and
                // ";" four items join as a,b;c,d. Counting kept items rather than all items keeps
                // the cycle regular when empty ones are skipped.
                const std::size_t k = (kept - 1) % delimiters->size();
                joined.append((*delimiters)[k], delimiterASCII[k]);
            }
            ++kept;
            joined.append(t->first, t->second);
        }
        if (joined.tooLong()) return std::unexpected(CellError::value);
    }
    return Operand::value(Value::text(joined.take()));
}

// An operand that holds no direct value reads as blank, so the conversions that follow need no
// null check.
Value valueOf(const Operand& op) {
    const Value* v = op.valueIf();
    return v ? *v : Value::blank();
}

// An argument left out at the end and one left empty in the middle are treated alike: the default
// stays in force.
bool given(Ops args, std::size_t index) {
    return index < args.size() && !args[index].isMissing();
}

// Serves both TEXTBEFORE and TEXTAFTER; the flag only chooses which side of the match found is
// returned. A positive instance counts from the left, a negative one from the right.
Eval<Operand> beforeAfter(EvalContext& ctx, Ops args, bool after) {
    auto text = valueOf(args[0]).str();
    if (!text) return std::unexpected(text.error());
    auto delimiters = strings(ctx, args[1]);
    if (!delimiters) return std::unexpected(delimiters.error());
    std::int64_t instance = 1;
    if (given(args, 2)) {
        auto n = valueOf(args[2]).integer();
        if (!n) return std::unexpected(n.error());
        instance = *n;
    }
    auto ignoreCase = matchMode(args, 3);
    if (!ignoreCase) return std::unexpected(ignoreCase.error());
    bool matchEnd = false;
    if (given(args, 4)) {
        auto t = valueOf(args[4]).truth();
        if (!t) return std::unexpected(t.error());
        matchEnd = *t;
    }
    const auto length = static_cast<std::int64_t>(Platform::utf16Length(*text));
    // A non-empty delimiter cannot occur more often than the text has units, so larger instances
    // fail at once. The minimum of 1 lets instances 1 and -1 through for an empty text.
    if (instance == 0 || std::llabs(instance) > std::max<std::int64_t>(length, 1))
        return std::unexpected(CellError::value);
    const Value whole = Value::text(*text);
    const Value empty = Value::text("");
    // An empty delimiter anywhere in the list matches at the edge where the search begins. From
    // the left nothing lies before it and the whole text after it; from the right it is the
    // reverse. This must be settled here, as the matcher ignores empty delimiters.
    for (const std::string& d : *delimiters) {
        if (d.empty()) {
            if (instance > 0) return Operand::value(after ? whole : empty);
            return Operand::value(after ? empty : whole);
        }
    }
    DelimiterMatcher matcher(*text, *delimiters, *ignoreCase);
    const std::vector<DelimiterMatcher::Match> matches =
        instance > 0 ? matcher.matchesFromLeft() : matcher.matchesFromRight();
    // Right-hand matches come rightmost first, so the same index works in both directions. For
    // "a-b-c" and instance -1 the match is [3, 4), with "a-b" before it and "c" after.
    const auto n = static_cast<std::size_t>(std::llabs(instance));
    const std::u16string_view units(matcher.text());
    if (matches.size() >= n) {
        const DelimiterMatcher::Match& m = matches[n - 1];
        return Operand::value(
            Value::text(after ? rebuild(units.substr(m.second)) : rebuild(units.substr(0, m.first))));
    }
    // The far edge of the text counts as one extra match, and only one. In "a-b" instance 2 then
    // returns "a-b" as the text before and an empty text after; instance 3 has no match.
    if (matchEnd && n == matches.size() + 1) {
        if (instance > 0) return Operand::value(after ? empty : whole);
        return Operand::value(after ? whole : empty);
    }
    if (given(args, 5)) return Operand::value(valueOf(args[5]));
    return std::unexpected(CellError::na);
}

// The delimiter list of a TEXTSPLIT argument; none when absent, missing or a lone blank.
Eval<std::vector<std::string>> splitDelimiters(EvalContext& ctx, Ops args, std::size_t index) {
    if (!given(args, index)) return std::vector<std::string>();
    auto list = strings(ctx, args[index]);
    if (!list) return std::unexpected(list.error());
    // A single empty string may come from a blank cell or from a real empty text. The argument is
    // read again to tell them apart: blank means no delimiters, while empty text falls through to
    // the error below.
    if (list->size() == 1 && list->front().empty()) {
        auto v = ctx.scalar(args[index]);
        if (v && v->isBlank()) return std::vector<std::string>();
    }
    for (const std::string& d : *list)
        if (d.empty()) return std::unexpected(CellError::value);
    return list;
}

std::vector<std::string> split(const std::string& text, const std::vector<std::string>& delimiters,
                               bool ignoreCase, bool skipEmpty) {
    // Without delimiters the text is one piece. When empties are skipped, an empty text gives no
    // piece at all.
    if (delimiters.empty()) {
        if (skipEmpty && text.empty()) return {};
        return {text};
    }
    DelimiterMatcher matcher(text, delimiters, ignoreCase);
    const std::u16string_view units(matcher.text());
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (const DelimiterMatcher::Match& m : matcher.matchesFromLeft()) {
        // A match that starts where the last one ended encloses an empty piece. "a--b" split at
        // "-" gives "a", "" and "b", or just "a" and "b" when empties are skipped.
        if (!(skipEmpty && m.first == from)) pieces.push_back(rebuild(units.substr(from, m.first - from)));
        from = m.second;
    }
    // The rest after the last match is a piece too, so a text ending in a delimiter gives a final
    // empty piece unless empties are skipped.
    if (!(skipEmpty && from == units.size())) pieces.push_back(rebuild(units.substr(from)));
    return pieces;
}

Eval<Operand> textsplit(EvalContext& ctx, Ops args) {
    auto first = ctx.scalar(args[0]);
    if (!first) return std::unexpected(first.error());
    if (first->isError()) return std::unexpected(first->asError());
    auto text = first->str();
    if (!text) return std::unexpected(text.error());
    auto columns = splitDelimiters(ctx, args, 1);
    if (!columns) return std::unexpected(columns.error());
    auto rowsDelims = splitDelimiters(ctx, args, 2);
    if (!rowsDelims) return std::unexpected(rowsDelims.error());
    // One kind of delimiter is enough, but at least one must be given.
    if (columns->empty() && rowsDelims->empty()) return std::unexpected(CellError::value);
    bool skip = false;
    if (given(args, 3)) {
        auto v = ctx.scalar(args[3]);
        if (!v) return std::unexpected(v.error());
        if (v->isError()) return std::unexpected(v->asError());
        auto t = v->truth();
        if (!t) return std::unexpected(t.error());
        skip = *t;
    }
    bool ignoreCase = false;
    if (given(args, 4)) {
        auto v = ctx.scalar(args[4]);
        if (!v) return std::unexpected(v.error());
        if (v->isError()) return std::unexpected(v->asError());
        auto n = v->num();
        if (!n) return std::unexpected(n.error());
        // The fraction is dropped first, so 1.7 counts as 1. Anything other than 0 or 1 afterwards
        // is an error, NaN included.
        const double t = std::trunc(*n);
        if (t == 1)
            ignoreCase = true;
        else if (t != 0)
            return std::unexpected(CellError::value);
    }
    Value pad = Value::error(CellError::na);
    if (given(args, 5)) {
        auto v = ctx.scalar(args[5]);
        // An error in this argument does not end the function. It becomes the padding itself and
        // shows only in cells that need filling.
        pad = v ? *v : Value::error(v.error());
    }

    std::vector<std::vector<std::string>> rows;
    // Rows are cut first and each row is then cut into columns, so a column delimiter never joins
    // text across two rows.
    for (const std::string& line : split(*text, *rowsDelims, ignoreCase, skip)) {
        std::vector<std::string> cells = split(line, *columns, ignoreCase, skip);
        // A row whose pieces were all skipped is dropped instead of becoming a row of padding.
        if (skip && cells.empty()) continue;
        rows.push_back(std::move(cells));
    }
    std::size_t width = 0;
    for (const auto& r : rows) width = std::max(width, r.size());
    // This happens when skipping removed everything, as with an empty text; there is no array of
    // size zero to return.
    if (rows.empty() || width == 0) return std::unexpected(CellError::calc);
    const auto nRows = static_cast<std::int64_t>(rows.size());
    const auto nCols = static_cast<std::int64_t>(width);
    if (nRows > maxRows || nCols > maxCols || nRows * nCols > maxCells)
        return std::unexpected(CellError::calc);
    // A single piece is returned as plain text, not as an array of one cell.
    if (nRows == 1 && nCols == 1) return Operand::value(Value::text(rows[0][0]));
    // Every cell starts as padding and the pieces are then written over it row by row. "a,b;c"
    // gives a 2 by 2 array whose last cell keeps the padding, #N/A by default.
    std::vector<Value> items(static_cast<std::size_t>(nRows * nCols), pad);
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t k = 0; k < rows[r].size(); ++k) items[r * width + k] = Value::text(rows[r][k]);
    return Operand::value(Value::array(ArrayValue(nRows, nCols, std::move(items))));
}

}  // namespace

void registerJoinSplit(FunctionRegistry& registry) {
    const std::vector<ParamKind> any = {ParamKind::any};
    // The order has to follow the argument indexes used in beforeAfter. The delimiter, at index 1,
    // is of kind any because it may be a whole list.
    const std::vector<ParamKind> beforeAfterKinds = {ParamKind::scalar, ParamKind::any,
                                                     ParamKind::scalar, ParamKind::scalar,
                                                     ParamKind::scalar, ParamKind::scalarOrError};
    registry.raw("CONCAT", Arity(1, 255), FunctionCategory::text, any, "CONCAT(text1, [text2], …)",
                 "Joins text from several ranges or strings.", false, concat);
    registry.raw("TEXTJOIN", Arity(3, 255), FunctionCategory::text, any,
                 "TEXTJOIN(delimiter, ignore_empty, text1, [text2], …)",
                 "Joins text with a delimiter, optionally skipping empty values.", false, textjoin);
    registry.raw("TEXTBEFORE", Arity(2, 6), FunctionCategory::text, beforeAfterKinds,
                 "TEXTBEFORE(text, delimiter, [instance_num], [match_mode], [match_end], [if_not_found])",
                 "Text before a delimiter.", false,
                 [](EvalContext& ctx, Ops args) { return beforeAfter(ctx, args, false); });
    registry.raw("TEXTAFTER", Arity(2, 6), FunctionCategory::text, beforeAfterKinds,
                 "TEXTAFTER(text, delimiter, [instance_num], [match_mode], [match_end], [if_not_found])",
                 "Text after a delimiter.", false,
                 [](EvalContext& ctx, Ops args) { return beforeAfter(ctx, args, true); });
    registry.raw("TEXTSPLIT", Arity(2, 6), FunctionCategory::text, any,
                 "TEXTSPLIT(text, col_delimiter, [row_delimiter], [ignore_empty], [match_mode], [pad_with])",
                 "Splits text into columns and rows by delimiters.", false, textsplit);
}

}  // namespace FunctionsText::TextFunctions
