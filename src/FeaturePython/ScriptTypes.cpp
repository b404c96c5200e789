/*
 * Works out what kind of value stands before a dot by reading the script's text, without running
 * it. typeOfExpressionBefore walks back to where the expression starts, then chain reads it
 * forward, looking up each member in the tables. The first name of a chain goes to resolve, which
 * searches earlier lines upwards and asks bindingOn what each does to that name; a binding found
 * there is read by chain again, so the three call each other. A Script, built once per query,
 * marks strings and comments so that they are passed over. Whatever cannot be followed ends as
 * unknown.
 */
#include "FeaturePython/ScriptTypes.hpp"

#include <vector>

#include "FeaturePython/PythonTokenizer.hpp"

namespace FeaturePython::ScriptTypes {

namespace {

using namespace std::string_view_literals;
using V = ValueType;

// The two types of an entry are what reading and what calling it gives. For "active_sheet()" only
// the call gives a sheet, so the name without its brackets stays unknown. An entry with neither
// type can be completed, but nothing is known of its result.
constexpr Member moduleTable[] = {
    {u"active_sheet()"sv, V::unknown, V::sheet},
    {u"sheet("sv, V::unknown, V::sheet},
    {u"sheets()"sv, V::unknown, V::sheets},
    {u"selection()"sv, V::unknown, V::range},
    {u"show("sv},
    {u"CellError"sv},
    {u"ZelkError"sv},
    {u"to_serial("sv},
    {u"from_serial("sv},
    {u"MAX_ROWS"sv},
    {u"MAX_COLS"sv},
    {u"Sheet"sv, V::unknown, V::sheet},
    {u"Range"sv, V::unknown, V::range},
    {u"used_range("sv},
    {u"read_range("sv, V::unknown, V::rows},
    {u"read_frame("sv},
    {u"write("sv},
    {u"write_formula("sv},
    {u"figure("sv},
    {u"workbook_name"sv},
    {u"Vedur"sv, V::unknown, V::sheet, false},
    {u"active_diduz()"sv, V::unknown, V::sheet, false},
    {u"diduz("sv, V::unknown, V::sheet, false},
};
constexpr Member sheetTable[] = {
    {u"name"sv},
    {u"range("sv, V::unknown, V::range},
    {u"used_range()"sv, V::unknown, V::range},
};
constexpr Member rangeTable[] = {
    {u"name"sv},
    {u"values"sv, V::rows},
    {u"value"sv},
    {u"to_dataframe()"sv},
    {u"to_numpy()"sv},
    {u"to_polars()"sv},
    {u"write("sv},
    {u"write_formula("sv},
    {u"address"sv},
    {u"shape"sv},
    {u"sheet"sv, V::sheet},
    {u"read()"sv, V::unknown, V::rows},
};
constexpr Member listTable[] = {
    {u"append("sv}, {u"clear()"sv},  {u"copy()"sv},    {u"count("sv},    {u"extend("sv}, {u"index("sv},
    {u"insert("sv}, {u"pop("sv},     {u"remove("sv},   {u"reverse()"sv}, {u"sort("sv},
};

// The name in the expression itself is resolved at depth 1, and each name reached through a
// binding is one deeper. Depth 16 is still searched; depth 17 gives unknown, which bounds the
// recursion.
constexpr int depthLimit = 16;  // assignments followed from one name to the next

enum class Class : std::uint8_t { code, string, comment };

// The script with each unit's class, so that brackets and names inside strings and comments count for
// nothing.
struct Script {
    // A view, not a copy: the caller's text must outlive the Script. `classes` has one entry for
    // each unit of it.
    std::u16string_view text;
    std::vector<Class> classes;

    // Every unit starts as code, and only string and comment tokens change that, so spaces,
    // operators and brackets remain code.
    explicit Script(std::u16string_view t) : text(t), classes(t.size(), Class::code) {
        for (const auto& token : PythonTokenizer::tokenize(t)) {
            if (token.kind != PythonTokenizer::Kind::string && token.kind != PythonTokenizer::Kind::comment) continue;
            const auto c = token.kind == PythonTokenizer::Kind::string ? Class::string : Class::comment;
            for (std::size_t k = token.range.location; k < std::min(token.range.end(), t.size()); ++k) classes[k] = c;
        }
    }
    // False past the end of the text, so callers can test the next unit through code() or is()
    // without a bounds check of their own.
    bool code(std::size_t k) const { return k < text.size() && classes[k] == Class::code; }
    bool is(std::size_t k, char16_t c) const { return code(k) && text[k] == c; }

    std::size_t skipSpaces(std::size_t k, std::size_t limit) const {
        while (k < limit && code(k) && (text[k] == u' ' || text[k] == u'\t')) ++k;
        return k;
    }
    std::size_t nameLength(std::size_t k, std::size_t limit) const {
        if (k >= limit || !code(k) || !PythonTokenizer::isIdentifierStart(text[k])) return 0;
        std::size_t j = k;
        while (j < limit && code(j) && PythonTokenizer::isIdentifierUnit(text[j])) ++j;
        return j - k;
    }
    // Empty when no name starts at `k`. `k` may equal the text's size but not exceed it, as substr
    // would throw.
    std::u16string_view word(std::size_t k, std::size_t limit) const { return text.substr(k, nameLength(k, limit)); }

    // The bracket that closes the one at `open`, or npos.
    std::size_t closing(std::size_t open, std::size_t limit) const {
        // One depth serves all three kinds of bracket. A bracket that closes only after `limit` is
        // not found, so a call continued on the next line ends the reading of an assignment.
        int depth = 0;
        for (std::size_t k = open; k < limit; ++k) {
            if (!code(k)) continue;
            const char16_t c = text[k];
            if (c == u'(' || c == u'[' || c == u'{') ++depth;
            if ((c == u')' || c == u']' || c == u'}') && --depth == 0) return k;
        }
        return std::u16string_view::npos;
    }
    // The bracket that opens the one at `close`, or npos.
    std::size_t opening(std::size_t close) const {
        int depth = 0;
        // The test comes before the decrement so that the unsigned index covers `close` down to 0
        // and then stops without wrapping into the loop.
        for (std::size_t k = close + 1; k-- > 0;) {
            if (!code(k)) continue;
            const char16_t c = text[k];
            if (c == u')' || c == u']' || c == u'}') ++depth;
            if ((c == u'(' || c == u'[' || c == u'{') && --depth == 0) return k;
        }
        return std::u16string_view::npos;
    }
};

bool isTerminator(char16_t c) { return c == u'\n' || c == u'\r' || c == 0x85 || c == 0x2028 || c == 0x2029; }

// Returns null for a name the type does not have, and always for unknown, whose table is empty.
// The pointer leads into a static table and stays valid.
const Member* find(ValueType type, std::u16string_view name) {
    for (const auto& m : members(type))
        if (bareName(m.entry) == name) return &m;
    return nullptr;
}

// `end` is just after the last part read, before any spaces that follow. `ok` is false when no
// name starts the chain, a dot has no name after it or a bracket is not closed within the limit.
struct Chain {
    ValueType type = V::unknown;
    std::size_t end = 0;
    bool ok = false;
};

ValueType resolve(const Script& s, std::u16string_view name, std::size_t before, int depth);

// A chain of a name, member names, calls and subscripts from `k`, up to where it stops.
Chain chain(const Script& s, std::size_t k, std::size_t limit, int depth) {
    const std::size_t n = s.nameLength(k, limit);
    if (n == 0) return {};
    // Passing `k` as the position makes resolve look only at lines above this one, so each step of
    // the recursion moves up the script.
    ValueType type = resolve(s, s.text.substr(k, n), k, depth + 1);
    const Member* pending = nullptr;  // a member named but not yet read or called
    // A member's type depends on what follows it, so the choice waits: a call takes `call`, and
    // anything else settles it as a read and takes `value`.
    auto settle = [&] {
        if (pending) type = pending->value;
        pending = nullptr;
    };
    k += n;
    for (;;) {
        const std::size_t j = s.skipSpaces(k, limit);
        if (j >= limit) break;
        if (s.is(j, u'.')) {
            settle();
            const std::size_t at = s.skipSpaces(j + 1, limit);
            const std::size_t len = s.nameLength(at, limit);
            if (len == 0) return {};
            pending = find(type, s.text.substr(at, len));
            // The chain goes on after an unlisted member so that its end is still found; only the
            // type is lost.
            if (!pending) type = V::unknown;
            k = at + len;
        } else if (s.is(j, u'(') || s.is(j, u'[')) {
            const std::size_t close = s.closing(j, limit);
            if (close == std::u16string_view::npos) return {};
            if (s.text[j] == u'(') {
                // Only a member just named has a known call result. Calling a plain name or the
                // result of another call gives unknown.
                type = pending ? pending->call : V::unknown;
                pending = nullptr;
            } else {
                // For rng.values[0], the read of `values` is settled first and gives rows, and
                // element then turns rows into row.
                settle();
                type = element(type);
            }
            k = close + 1;
        } else {
            break;
        }
    }
    settle();
    return {type, k, true};
}

// True when nothing but spaces or a comment follows `k` on its line.
bool atLineEnd(const Script& s, std::size_t k, std::size_t lineEnd) {
    k = s.skipSpaces(k, lineEnd);
    return k >= lineEnd || s.classes[k] == Class::comment;
}

// What one line does to `name`: binds it to a known type, rebinds it to something unknown, or leaves it.
enum class Effect { none, bound, unknown };

// Judges the line by its text alone, from its first word. `type` is set only when the result is
// Effect::bound. Effect::unknown matters as much as a binding: it stops the search in resolve, so
// an older type is not claimed for a name that has since been rebound.
Effect bindingOn(const Script& s, std::u16string_view name, std::size_t start, std::size_t end, int depth, ValueType& type) {
    std::size_t k = s.skipSpaces(start, end);
    const auto first = s.word(k, end);
    if (first.empty()) return Effect::none;
    const std::size_t after = s.skipSpaces(k + first.size(), end);
    if (first == u"for") {
        const auto target = s.word(after, end);
        if (target == name) {
            const std::size_t in = s.skipSpaces(after + target.size(), end);
            if (s.word(in, end) != u"in") return Effect::unknown;
            const auto c = chain(s, s.skipSpaces(in + 2, end), end, depth);
            if (!c.ok || !s.is(s.skipSpaces(c.end, end), u':')) return Effect::unknown;
            // The loop variable gets the element type: in "for r in rng.read():" the chain gives
            // rows, so r is a row.
            type = element(c.type);
            return Effect::bound;
        }
    } else if (first == u"import") {
        // import zelk as z
        if (s.word(after, end) != u"zelk") return Effect::none;
        const std::size_t as = s.skipSpaces(after + 4, end);
        // An import without "as" binds nothing here; the module's own name is handled at the end
        // of resolve.
        if (s.word(as, end) != u"as") return Effect::none;
        if (s.word(s.skipSpaces(as + 2, end), end) != name) return Effect::none;
        type = V::module;
        return Effect::bound;
    } else if (first == u"def" || first == u"class") {
        return s.word(after, end) == name ? Effect::unknown : Effect::none;
    } else if (first == name) {
        if (s.is(after, u'=') && !s.is(after + 1, u'=')) {
            const auto c = chain(s, s.skipSpaces(after + 1, end), end, depth);
            // The chain must be the whole right-hand side. In "x = a + b" it stops after `a`, so x
            // becomes unknown rather than taking the type of `a`.
            if (!c.ok || !atLineEnd(s, c.end, end)) return Effect::unknown;
            type = c.type;
            return Effect::bound;
        }
        // Using the name, as in x.append(1), x[0] = 2 or x(), leaves the binding in place.
        if (s.is(after, u'.') || s.is(after, u'[') || s.is(after, u'(') || atLineEnd(s, after, end)) return Effect::none;
        if (s.is(after, u'=') || s.is(after, u'<') || s.is(after, u'>') || s.is(after, u'!')) return Effect::none;
        // x += …, x: T = …, x, y = …
        return Effect::unknown;
    }
    // Any other name the line binds: a target list (a, x = …), "with … as x", "except … as x".
    int level = 0;
    // Set once the name is seen outside brackets, so a later "=" on the line means it was a
    // target. "a, x = 1, 2" rebinds x, while in "a = x" the name comes after the sign and nothing
    // is rebound.
    bool sawName = false;
    for (std::size_t j = k; j < end; ++j) {
        if (!s.code(j)) continue;
        const char16_t c = s.text[j];
        if (c == u'(' || c == u'[' || c == u'{') ++level;
        if (c == u')' || c == u']' || c == u'}') --level;
        if (level == 0 && PythonTokenizer::isIdentifierStart(c) && (j == 0 || !PythonTokenizer::isIdentifierUnit(s.text[j - 1]))) {
            const auto w = s.word(j, end);
            if (w == name) sawName = true;
            if (w == u"as" && s.word(s.skipSpaces(j + 2, end), end) == name) return Effect::unknown;
            // Stops on the last unit of the word, as the loop's own increment moves past it.
            j += w.size() - 1;
            continue;
        }
        if (level == 0 && c == u'=' && sawName) {
            // An "=" next to another "=" or after an operator character belongs to a longer
            // operator such as == or <=, so it is not taken for a plain assignment.
            const bool comparison = s.is(j + 1, u'=') || (j > 0 && std::u16string_view(u"=<>!+-*/%&|^@:").find(s.text[j - 1]) !=
                                                                         std::u16string_view::npos);
            if (!comparison) return Effect::unknown;
        }
    }
    return Effect::none;
}

// What `name` holds at `before`: the last binding of it on an earlier line decides.
ValueType resolve(const Script& s, std::u16string_view name, std::size_t before, int depth) {
    if (depth > depthLimit) return V::unknown;
    // Begins above the line that holds `before`, so in `s = s.range("A1")` the right-hand s takes
    // its type from an earlier line. Indentation and branches are not considered: the nearest line
    // that binds the name wins.
    std::size_t lineStart = before;
    while (lineStart > 0 && !isTerminator(s.text[lineStart - 1])) --lineStart;
    std::size_t end = lineStart;
    while (end > 0) {
        // Skips a whole run of terminators, so CR LF and blank lines take a single step. At the
        // top of the text the range is empty, binds nothing and ends the loop.
        std::size_t stop = end;
        while (stop > 0 && isTerminator(s.text[stop - 1])) --stop;
        std::size_t start = stop;
        while (start > 0 && !isTerminator(s.text[start - 1])) --start;
        ValueType type = V::unknown;
        switch (bindingOn(s, name, start, stop, depth, type)) {
            case Effect::bound:
                return type;
            case Effect::unknown:
                return V::unknown;
            case Effect::none:
                break;
        }
        end = start;
    }
    // With no binding found, the module's own name stands for the module even when the script has
    // no import line.
    return name == u"zelk" ? V::module : V::unknown;
}

}  // namespace

std::span<const Member> members(ValueType type) {
    switch (type) {
        case V::module:
            return moduleTable;
        case V::sheet:
            return sheetTable;
        case V::range:
            return rangeTable;
        case V::rows:
        case V::row:
        case V::sheets:
            return listTable;
        case V::unknown:
            break;
    }
    return {};
}

ValueType element(ValueType type) {
    switch (type) {
        case V::rows:
            return V::row;
        case V::sheets:
            return V::sheet;
        default:
            return V::unknown;
    }
}

// Without a bracket find returns npos, and substr then keeps the whole entry, as for "shape".
std::u16string_view bareName(std::u16string_view entry) { return entry.substr(0, entry.find(u'(')); }

ValueType typeOfExpressionBefore(std::u16string_view text, std::size_t end) {
    end = std::min(end, text.size());
    // The whole text is classified, not just the part before `end`, on every call.
    const Script s(text);
    std::size_t p = end;
    // Steps back over brackets, names and dots. For a.sheet("D").range("A1") it jumps from the
    // last bracket to its partner, passes `range` and the dot, does the same for `sheet`, and
    // stops at the start of `a`. A space outside brackets stops it.
    for (;;) {
        if (p > 0 && (s.is(p - 1, u')') || s.is(p - 1, u']'))) {
            const std::size_t open = s.opening(p - 1);
            if (open == std::u16string_view::npos) return V::unknown;
            p = open;
            continue;
        }
        if (p > 0 && s.code(p - 1) && PythonTokenizer::isIdentifierUnit(s.text[p - 1])) {
            while (p > 0 && s.code(p - 1) && PythonTokenizer::isIdentifierUnit(s.text[p - 1])) --p;
            if (p > 0 && s.is(p - 1, u'.')) {
                --p;
                continue;
            }
        }
        break;
    }
    if (p == end) return V::unknown;
    const auto c = chain(s, p, end, 0);
    // A chain that stops short of `end` describes only part of the expression, so its type is not
    // used.
    return c.ok && c.end == end ? c.type : V::unknown;
}

}  // namespace FeaturePython::ScriptTypes
