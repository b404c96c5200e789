/*
 * Answers where a cursor stands in a formula by tokenising the text once and letting each step
 * read the same spans. `context` first rules out a cursor inside a string literal, then replays
 * the spans before the cursor with a stack of open parentheses to find the call, and last takes
 * the token that ends at the cursor to gather completions. Function details come from the
 * registry, and from the explainer's special forms only when the registry has no entry. The rest
 * turns the results into JSON and back, leaving unset optionals out.
 */
#include "Audit/Formula/FormulaAssist.hpp"

#include <algorithm>

#include "Audit/Formula/FormulaExplainer.hpp"
#include "DiduzCore/Model/ListedNames.hpp"
#include "Audit/Formula/FormulaHighlighter.hpp"
#include "DiduzCore/Formula/Printer.hpp"
#include "Platform/Text/Unicode.hpp"

namespace Audit {

using Kind = FormulaHighlighter::TokenKind;
using Span = FormulaHighlighter::Span;
using Json = nlohmann::ordered_json;

namespace {

// Signatures mark repeated arguments with this character. It is compared as a whole string, since
// it takes more than one byte in UTF-8.
constexpr std::string_view ellipsis = "\u2026";

// `substr` clamps to the length of `s`, so a text shorter than the prefix just compares unequal;
// an empty prefix matches everything.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Strips blanks from both ends. The non-ASCII ones take several bytes, so they are compared as
// whole strings; `blankAt` returns the byte length of the blank it found, and 0 ends the loop.
std::string_view trimBlanks(std::string_view s) {
    auto blankAt = [](std::string_view t, bool front) -> std::size_t {
        for (std::string_view b : {" ", "\t", "\u00A0", "\u2002", "\u2003", "\u2009", "\u202F", "\u3000"})
            if (front ? startsWith(t, b) : (t.size() >= b.size() && t.substr(t.size() - b.size()) == b)) return b.size();
        return 0;
    };
    while (auto n = blankAt(s, true)) s.remove_prefix(n);
    while (auto n = blankAt(s, false)) s.remove_suffix(n);
    return s;
}

// A cursor before the opening quote is outside the literal, and one strictly between its ends is
// inside; only the position right after its last character needs a closer look.
bool inString(const std::vector<Span>& spans, std::int64_t pos) {
    for (const auto& s : spans) {
        if (s.kind != Kind::string || s.location >= pos) continue;
        if (pos < s.end()) return true;
        if (pos == s.end()) {
            // The opening quote is skipped in the count, so a closed literal has an odd number
            // left: "ab" leaves 1. An unfinished "a"" leaves 2, because its last two quotes are an
            // escaped quote, and the cursor is still inside.
            const auto quotes = std::count(s.text.begin() + 1, s.text.end(), '"');
            const bool closed = s.text.size() >= 2 && s.text.back() == '"' && quotes % 2 == 1;
            if (!closed) return true;
        }
    }
    return false;
}

// Maps the zero-based argument `a` to the parameter to highlight, where `m` is the function's
// maximum argument count. Arguments before the last listed parameter map to themselves; later ones
// stay on the last parameter if it repeats or if `m` allows more arguments than the signature
// lists.
std::optional<std::int64_t> registeredActive(const std::vector<std::string>& params, std::int64_t a, std::int64_t m) {
    const auto n = static_cast<std::int64_t>(params.size());
    if (n == 0) return std::nullopt;
    if (a < n - 1) return a;
    const std::string& last = params.back();
    const bool repeats = last.find(ellipsis) != std::string::npos || last.find("...") != std::string::npos;
    if (a >= n && n >= m && !repeats) return std::nullopt;
    std::int64_t k = n - 1;
    // A bare ellipsis is no parameter of its own, so the one before it is highlighted. With
    // "number1, [number2], …" and argument 5, n is 3 and k goes from 2 to 1, which is [number2].
    if (last == ellipsis || last == "...") k -= 1;
    return std::max<std::int64_t>(k, 0);
}

// The counterpart for special forms, which have no maximum argument count to consult: an argument
// past the end has a parameter only when the list ends in an ellipsis. An ellipsis in the middle
// also yields to the parameter before it, so argument 2 of "a, b, …, c" gives 1 and argument 3
// gives 3.
std::optional<std::int64_t> specialActive(const std::vector<std::string>& params, std::int64_t a) {
    const auto n = static_cast<std::int64_t>(params.size());
    if (n == 0 || (a >= n && params.back() != ellipsis)) return std::nullopt;
    std::int64_t k = a < n ? a : n - 1;
    if (params[static_cast<std::size_t>(k)] == ellipsis) k -= 1;
    return std::max<std::int64_t>(k, 0);
}

// Expects `name` in upper case, as the prefixes and both lookups are matched exactly. A name found
// in neither place still gives a hint, with `isKnown` false and just the name, argument index and
// location filled in.
FormulaAssist::FunctionHint hint(std::string name, std::int64_t argumentIndex, std::int64_t location,
                                 const DiduzCore::FunctionRegistry& registry) {
    // The loop goes on after a match, so stacked prefixes are removed too, and the lookups see the
    // bare name.
    for (std::string_view prefix : {"_XLFN._XLWS.", "_XLFN.", "_XLWS.", "_XLL."})
        if (startsWith(name, prefix)) name.erase(0, prefix.size());
    FormulaAssist::FunctionHint h;
    h.argumentIndex = argumentIndex;
    h.nameLocation = location;
    if (auto spec = registry.lookup(name)) {
        h.isKnown = true;
        h.signature = spec->signature;
        h.summary = spec->summary;
        h.category = std::string(DiduzCore::toString(spec->category));
        h.parameters = FormulaAssist::parameters(spec->signature);
        h.activeParameter = registeredActive(h.parameters, argumentIndex, spec->maxArgs);
    } else if (auto it = FormulaExplainer::specialForms().find(name); it != FormulaExplainer::specialForms().end()) {
        h.isKnown = true;
        h.signature = it->second.signature;
        h.summary = it->second.summary;
        h.category = "Logical";
        h.parameters = FormulaAssist::parameters(h.signature);
        h.activeParameter = specialActive(h.parameters, argumentIndex);
    }
    h.name = std::move(name);
    return h;
}

// Replays the spans left of the cursor, pushing a frame at each "(" and popping it at its ")".
// What remains on the stack are the parentheses still open at the cursor.
std::optional<FormulaAssist::FunctionHint> enclosingFunction(const std::vector<Span>& spans, std::int64_t pos,
                                                             const DiduzCore::FunctionRegistry& registry,
                                                             const DiduzCore::FormulaSyntax& syntax) {
    // A frame without a name stands for a grouping parenthesis. It has to be on the stack so that
    // its ")" does not close the call around it and separators inside it are not counted for that
    // call.
    struct Frame {
        std::optional<std::string> name;
        std::int64_t location;
        std::int64_t count = 0;
    };
    std::vector<Frame> frames;
    int braces = 0;
    const Span* previous = nullptr;
    const std::string separator(1, syntax.argSeparator);
    for (const auto& s : spans) {
        // A parenthesis directly left of the cursor starts before `pos` and so counts: in "=SUM("
        // with the cursor at 5, the "(" at 4 already opens the call.
        if (s.location >= pos) break;
        if (s.kind == Kind::whitespace) continue;
        if (s.kind == Kind::punctuation) {
            if (s.text == "(") {
                // The name must touch the parenthesis. Whitespace never becomes `previous`, so the
                // end offset is what tells "SUM(" from "SUM (".
                if (previous && previous->kind == Kind::function && previous->end() == s.location)
                    frames.push_back({Platform::toUpper(previous->text), previous->location});
                else
                    frames.push_back({std::nullopt, s.location});
            } else if (s.text == ")") {
                // An unmatched ")" is ignored, since a formula being typed may be unbalanced at
                // any moment.
                if (!frames.empty()) frames.pop_back();
            } else if (s.text == "{") {
                ++braces;
            } else if (s.text == "}") {
                // Separators inside an array constant part its elements, not arguments. The clamp
                // keeps a stray "}" from making the depth negative, which would stop later
                // separators from being counted.
                braces = std::max(braces - 1, 0);
            } else if (s.text == separator && braces == 0 && !frames.empty()) {
                ++frames.back().count;
            }
        }
        previous = &s;
    }
    // Goes from the innermost frame outwards past the nameless ones. For "=SUM(1,(2" the group is
    // skipped and SUM is reported with argument index 1.
    for (auto it = frames.rbegin(); it != frames.rend(); ++it)
        if (it->name) return hint(*it->name, it->count, it->location, registry);
    return std::nullopt;
}

// `key` is computed anew for each comparison. Items with equal keys keep the order in which they
// were collected.
template <class T, class Key>
void stableSortBy(std::vector<T>& items, Key key) {
    std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) { return key(a) < key(b); });
}

// `prefix` must already be upper case. The groups are joined as functions, defined names, tables
// and sheets, and the caller cuts the list from its end, so a small limit drops sheets first.
std::vector<FormulaAssist::Candidate> nameCandidates(const std::string& prefix, const DiduzCore::Workbook* wb,
                                                     const DiduzCore::FunctionRegistry& registry) {
    using C = FormulaAssist::Candidate;
    using CK = FormulaAssist::CandidateKind;
    std::vector<C> functions;
    for (const auto& spec : registry.all())
        if (startsWith(spec.name, prefix))
            functions.push_back({CK::function, spec.name, spec.name + "(", spec.signature,
                                 std::string(DiduzCore::toString(spec.category))});
    // A special form that is also registered is skipped here, so that it is not offered twice.
    for (const auto& [name, form] : FormulaExplainer::specialForms())
        if (startsWith(name, prefix) && !registry.lookup(name))
            functions.push_back({CK::function, name, name + "(", form.signature, "Logical"});
    std::stable_sort(functions.begin(), functions.end(), [&](const C& a, const C& b) {
        const bool ea = a.text == prefix, eb = b.text == prefix;
        if (ea != eb) return ea;
        return a.text < b.text;
    });
    if (!wb) return functions;
    auto upper = [](const C& c) { return Platform::toUpper(c.text); };
    std::vector<C> names, tables, sheets;
    for (const auto& [key, n] : wb->names)
        if (DiduzCore::isListedName(n) && startsWith(Platform::toUpper(n.name), prefix))
            names.push_back({CK::definedName, n.name, n.name, "=" + n.formula, std::nullopt});
    stableSortBy(names, upper);
    for (const auto& sheet : wb->sheets)
        for (const auto& t : sheet->meta().tables)
            if (startsWith(Platform::toUpper(t.name), prefix))
                tables.push_back({CK::table, t.name, t.name, "Table on " + sheet->name() + " (" + t.range.a1() + ")",
                                  std::nullopt});
    stableSortBy(tables, upper);
    // Sheets stay in workbook order. The inserted text is quoted by the printer and ends in "!",
    // ready for a cell reference to follow.
    for (const auto& sheet : wb->sheets)
        if (startsWith(Platform::toUpper(sheet->name()), prefix))
            sheets.push_back({CK::sheet, sheet->name(), DiduzCore::FormulaPrinter::quoteSheet(sheet->name()) + "!",
                              "Sheet", std::nullopt});
    for (auto* group : {&names, &tables, &sheets}) functions.insert(functions.end(), group->begin(), group->end());
    return functions;
}

// Completes a column inside a table reference; the token must contain a "[". The first "[" ends
// the table name and the last one starts the fragment being typed. For "=Sales[Am" with the cursor
// at 9, the table is Sales, the prefix is "Am", and the 2 units from offset 7 are replaced.
std::optional<FormulaAssist::Completion> columnCompletion(const Span& token, std::int64_t pos,
                                                          const DiduzCore::Workbook& wb, std::size_t limit) {
    const std::string& text = token.text;
    const std::string tableName = text.substr(0, text.find('['));
    std::string prefix = text.substr(text.rfind('[') + 1);
    // A "#" starts an item specifier, not a column name. An "@" is dropped from the prefix, so it
    // also stays in the text when the completion is inserted.
    if (startsWith(prefix, "#")) return std::nullopt;
    if (startsWith(prefix, "@")) prefix.erase(0, 1);
    auto table = wb.table(tableName);
    if (!table) return std::nullopt;
    const std::string upper = Platform::toUpper(prefix);
    FormulaAssist::Completion out;
    for (const auto& col : table->table.columns) {
        if (out.candidates.size() >= limit) break;
        if (startsWith(Platform::toUpper(col.name), upper))
            out.candidates.push_back({FormulaAssist::CandidateKind::tableColumn, col.name, col.name + "]",
                                      "Column of " + table->table.name, std::nullopt});
    }
    if (out.candidates.empty()) return std::nullopt;
    out.prefix = prefix;
    out.replaceLength = static_cast<std::int64_t>(Platform::utf16Length(prefix));
    out.replaceLocation = pos - out.replaceLength;
    return out;
}

// Looks for a token ending exactly at the cursor, so a cursor in the middle of a word gets no
// completion.
std::optional<FormulaAssist::Completion> completion(const std::vector<Span>& spans, std::int64_t pos,
                                                    const DiduzCore::Workbook* wb,
                                                    const DiduzCore::FunctionRegistry& registry, std::size_t limit) {
    const Span* token = nullptr;
    for (auto it = spans.rbegin(); it != spans.rend() && !token; ++it)
        if (it->end() == pos && it->kind != Kind::whitespace) token = &*it;
    if (!token) return std::nullopt;
    if (token->kind == Kind::reference) {
        // A reference without "[" is no table reference, and one that ends in "]" is already
        // complete at the cursor.
        if (token->text.find('[') == std::string::npos || !wb || token->text.back() == ']') return std::nullopt;
        return columnCompletion(*token, pos, *wb, limit);
    }
    // A boolean is accepted as well because its letters may also be the start of a function or
    // other name.
    if (token->kind != Kind::name && token->kind != Kind::boolean && token->kind != Kind::function) return std::nullopt;
    auto candidates = nameCandidates(Platform::toUpper(token->text), wb, registry);
    if (candidates.empty()) return std::nullopt;
    if (candidates.size() > limit) candidates.resize(limit);
    // The prefix is handed back as typed, though matching used its upper-case form. Location and
    // length cover the whole token, so accepting a candidate also corrects its case.
    return FormulaAssist::Completion{token->text, token->location, token->length, std::move(candidates)};
}

}  // namespace

FormulaAssist::Context FormulaAssist::context(std::string_view text, std::int64_t cursor,
                                              const DiduzCore::Workbook* workbook,
                                              const DiduzCore::FunctionRegistry& registry,
                                              const DiduzCore::FormulaSyntax& syntax, std::int64_t limit) {
    // The cursor is a UTF-16 offset, so the clamp needs the UTF-16 length; `text.size()` counts
    // bytes and would be too large for non-ASCII text.
    const auto length = static_cast<std::int64_t>(Platform::utf16Length(text));
    const std::int64_t pos = std::clamp<std::int64_t>(cursor, 0, length);
    const auto spans = FormulaHighlighter::highlight(text, syntax).spans;
    Context out;
    // Inside a literal, words and parentheses are plain text, so neither a hint nor a completion
    // is worked out.
    if (inString(spans, pos)) {
        out.inString = true;
        return out;
    }
    out.function = enclosingFunction(spans, pos, registry, syntax);
    // The limit is raised to 0 before the cast, because a negative value would turn into a huge
    // unsigned one.
    out.completion = completion(spans, pos, workbook, registry, static_cast<std::size_t>(std::max<std::int64_t>(limit, 0)));
    return out;
}

// Optional markers stay in the names: "F(x, [y], …)" gives "x", "[y]" and "…". Empty pieces are
// dropped, so "NOW()" gives an empty list rather than one blank parameter.
std::vector<std::string> FormulaAssist::parameters(std::string_view signature) {
    const auto open = signature.find('(');
    const auto close = signature.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || open >= close) return {};
    std::vector<std::string> out;
    std::string_view inner = signature.substr(open + 1, close - open - 1);
    while (true) {
        const auto comma = inner.find(',');
        auto piece = trimBlanks(inner.substr(0, comma));
        if (!piece.empty()) out.emplace_back(piece);
        if (comma == std::string_view::npos) break;
        inner.remove_prefix(comma + 1);
    }
    return out;
}

// These words are the JSON form of the kinds, and candidateKindFromString reads them back through
// this function, so changing one makes JSON written earlier unreadable.
std::string_view toString(FormulaAssist::CandidateKind kind) {
    switch (kind) {
        case FormulaAssist::CandidateKind::function: return "function";
        case FormulaAssist::CandidateKind::definedName: return "definedName";
        case FormulaAssist::CandidateKind::table: return "table";
        case FormulaAssist::CandidateKind::tableColumn: return "tableColumn";
        case FormulaAssist::CandidateKind::sheet: return "diduz";
    }
    return "function";
}

// Tries the enumerators from 0 up to `sheet`, so that one must stay the last. The match is exact,
// including case.
std::optional<FormulaAssist::CandidateKind> candidateKindFromString(std::string_view text) {
    for (int k = 0; k <= static_cast<int>(FormulaAssist::CandidateKind::sheet); ++k)
        if (toString(static_cast<FormulaAssist::CandidateKind>(k)) == text)
            return static_cast<FormulaAssist::CandidateKind>(k);
    return std::nullopt;
}

namespace {
// A missing key and an explicit null both mean unset; a value of the wrong type still throws.
template <class T>
std::optional<T> optionalAt(const Json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return std::nullopt;
    return it->template get<T>();
}
}  // namespace

// The JSON type keeps insertion order, so the optional keys are added at their place between the
// required ones.
void to_json(Json& j, const FormulaAssist::FunctionHint& h) {
    j = Json{{"name", h.name},           {"argumentIndex", h.argumentIndex}, {"isKnown", h.isKnown},
             {"signature", h.signature}, {"summary", h.summary}};
    if (h.category) j["category"] = *h.category;
    j["parameters"] = h.parameters;
    if (h.activeParameter) j["activeParameter"] = *h.activeParameter;
    j["nameLocation"] = h.nameLocation;
}

// A missing required key throws from `at`, and the fields read before it are then already
// overwritten.
void from_json(const Json& j, FormulaAssist::FunctionHint& h) {
    h.name = j.at("name").get<std::string>();
    h.argumentIndex = j.at("argumentIndex").get<std::int64_t>();
    h.isKnown = j.at("isKnown").get<bool>();
    h.signature = j.at("signature").get<std::string>();
    h.summary = j.at("summary").get<std::string>();
    h.category = optionalAt<std::string>(j, "category");
    h.parameters = j.at("parameters").get<std::vector<std::string>>();
    h.activeParameter = optionalAt<std::int64_t>(j, "activeParameter");
    h.nameLocation = j.at("nameLocation").get<std::int64_t>();
}

void to_json(Json& j, const FormulaAssist::Candidate& c) {
    j = Json{{"kind", toString(c.kind)}, {"text", c.text}, {"insertText", c.insertText}, {"detail", c.detail}};
    if (c.category) j["category"] = *c.category;
}

void from_json(const Json& j, FormulaAssist::Candidate& c) {
    const auto kind = candidateKindFromString(j.at("kind").get<std::string>());
    // Throws one of the JSON library's own exceptions, so callers can catch an unknown kind
    // together with missing keys and wrong types. Nothing has been written to `c` by then.
    if (!kind) throw Json::other_error::create(501, "unknown candidate kind", &j);
    c.kind = *kind;
    c.text = j.at("text").get<std::string>();
    c.insertText = j.at("insertText").get<std::string>();
    c.detail = j.at("detail").get<std::string>();
    c.category = optionalAt<std::string>(j, "category");
}

void to_json(Json& j, const FormulaAssist::Completion& c) {
    j = Json{{"prefix", c.prefix},
             {"replaceLocation", c.replaceLocation},
             {"replaceLength", c.replaceLength},
             {"candidates", c.candidates}};
}

void from_json(const Json& j, FormulaAssist::Completion& c) {
    c.prefix = j.at("prefix").get<std::string>();
    c.replaceLocation = j.at("replaceLocation").get<std::int64_t>();
    c.replaceLength = j.at("replaceLength").get<std::int64_t>();
    c.candidates = j.at("candidates").get<std::vector<FormulaAssist::Candidate>>();
}

void to_json(Json& j, const FormulaAssist::Context& c) {
    // Starts from an empty object, so keys of an earlier value in `j` do not survive when an
    // optional is unset.
    j = Json::object();
    if (c.function) j["function"] = *c.function;
    if (c.completion) j["completion"] = *c.completion;
    j["inString"] = c.inString;
}

void from_json(const Json& j, FormulaAssist::Context& c) {
    c.function = optionalAt<FormulaAssist::FunctionHint>(j, "function");
    c.completion = optionalAt<FormulaAssist::Completion>(j, "completion");
    c.inString = j.at("inString").get<bool>();
}

}  // namespace Audit
