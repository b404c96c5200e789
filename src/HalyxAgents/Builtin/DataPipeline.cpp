/*
 * Runs a list of table operations over CSV or JSON text and exposes that as a tool an agent can
 * call. The tool's run reads its arguments and hands them to the free function run, which checks
 * the limits, builds a State from the text, passes it through apply once per operation and renders
 * what is left. State is either a Table or a plain JSON value; operations other than pointer need
 * the Table form. Tables are passed by value and moved along the chain, so a step may empty the
 * cells it was given. Bad arguments surface as ToolError, which run prefixes with the position and
 * name of the operation.
 */
#include <algorithm>
#include <numeric>
#include <unordered_set>

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "HalyxAgents/Builtin/DataTransform.hpp"
#include "HalyxAgents/Builtin/DataValues.hpp"
#include "HalyxAgents/Builtin/ToolSchemas.hpp"
#include "Platform/Text/Unicode.hpp"

namespace HalyxAgents::DataTransform {

using HalyxCore::JSONValue;

namespace {

// An absent cell and an explicit null count as the same thing in filters.
bool isEmpty(const Cell& c) { return !c || c->isNull(); }

// Case and diacritics ignored: decomposed, combining marks dropped, case folded.
std::string searchFold(std::string_view text) {
    // ASCII text has no combining marks, so decomposition can be skipped.
    if (Platform::isASCII(text)) return Platform::caseFold(text);
    const std::string nfd = Platform::toNFD(text);
    std::string stripped;
    // decodeUTF8 moves i past one code point, so the bytes from "from" up to i are that code point
    // and can be copied unchanged. For example, "É" decomposes to "E" plus U+0301; the mark is
    // dropped and the result folds to "e".
    for (std::size_t i = 0; i < nfd.size();) {
        const std::size_t from = i;
        const char32_t cp = Platform::decodeUTF8(nfd, i);
        if (u_charType(UChar32(cp)) != U_NON_SPACING_MARK) stripped.append(nfd, from, i - from);
    }
    return Platform::caseFold(stripped);
}

// Rows may be shorter than the column list, and a missing tail reads as absent. The shared empty
// cell is static because a reference to it is returned.
const Cell& cellAt(const Row& row, std::size_t c) {
    static const Cell none;
    return c < row.size() ? row[c] : none;
}

// Reads an array of column names from the operation. Entries that are not strings are skipped, and
// a missing or non-array member gives an empty list, which is an error only when required is set.
// The returned names all exist in the table and are all different; selectColumns depends on both.
std::vector<std::string> columnList(const JSONValue& op, std::string_view member, bool required, const Table& t) {
    std::vector<std::string> names;
    if (const auto* list = op[member] ? op[member]->arrayValue() : nullptr)
        for (const auto& e : *list)
            if (const auto* s = e.stringValue()) names.push_back(*s);
    if (names.empty() && required)
        throw ToolError("\u201C" + std::string(member) + "\u201D must list at least one column.");
    std::unordered_set<std::string> seen;
    // Existence is checked for the whole list before duplicates, so an unknown name is reported
    // ahead of a repeated one.
    for (const auto& n : names) existing(n, t);
    for (const auto& n : names)
        if (!seen.insert(n).second)
            throw ToolError("the column \u201C" + n + "\u201D is listed twice in \u201C" + std::string(member) + "\u201D.");
    return names;
}

std::size_t oneColumn(const JSONValue& op, std::string_view member, const Table& t) {
    const auto* s = op[member] ? op[member]->stringValue() : nullptr;
    if (!s) throw ToolError("\u201C" + std::string(member) + "\u201D is required.");
    existing(*s, t);
    // existing has thrown if the name is unknown, so the optional can be dereferenced without a
    // test.
    return *t.index(*s);
}

// The names must already have been checked against this table, as columnList does, because the
// lookup result is dereferenced directly.
std::vector<std::size_t> positions(const Table& t, const std::vector<std::string>& names) {
    std::vector<std::size_t> out;
    for (const auto& n : names) out.push_back(*t.index(n));
    return out;
}

// Rebuilds each row in the order of names, so select reorders columns as well as dropping them.
Table selectColumns(Table t, const std::vector<std::string>& names) {
    const auto cols = positions(t, names);
    for (auto& row : t.rows) {
        Row kept;
        kept.reserve(cols.size());
        // Cells are moved out, which works only because no position occurs twice in cols; a second
        // use would find a moved-from value.
        for (std::size_t c : cols) kept.push_back(c < row.size() ? std::move(row[c]) : Cell());
        row = std::move(kept);
    }
    t.columns = names;
    return t;
}

// Renames one column at a time, and each step sees the names left by the earlier ones. With
// columns a and b, {"a": "c", "b": "a"} works because a is free by the time b is handled, while
// {"a": "b", "b": "c"} fails at the first step because b still exists.
Table rename(Table t, const JSONValue& op) {
    const auto* mapping = op["mapping"] ? op["mapping"]->objectValue() : nullptr;
    if (!mapping) throw ToolError(R"(“mapping” must be an object such as {"old": "new"}.)");
    for (const auto& [from, to] : *mapping) {  // ascending order of the old names
        const auto position = t.index(from);
        if (!position) noSuchColumn(from, t.columns);
        const auto* name = to.stringValue();
        if (!name || name->empty())
            throw ToolError("the new name for \u201C" + from + "\u201D must be a non-empty string.");
        // Renaming a column to its own name is allowed; a clash with another column is refused,
        // which keeps the column names unique.
        if (*name != from && t.index(*name)) throw ToolError("a column named \u201C" + *name + "\u201D already exists.");
        t.columns[*position] = *name;
        for (auto& row : t.rows) {
            // A renamed column becomes explicit in each row: short rows are padded to full width
            // and an absent cell turns into null.
            if (row.size() <= *position) row.resize(t.columns.size());
            if (!row[*position]) row[*position].emplace(nullptr);
        }
    }
    return t;
}

// Keeps the rows for which matches holds, in their input order. A value of null is a legal
// operand, so only a missing member is rejected.
Table filter(Table t, const JSONValue& op) {
    const std::size_t column = oneColumn(op, "column", t);
    const auto* opText = op["operator"] ? op["operator"]->stringValue() : nullptr;
    if (!opText) throw ToolError("\u201Coperator\u201D is required (==, !=, <, <=, >, >=, contains).");
    const auto* value = op["value"];
    if (!value) throw ToolError("\u201Cvalue\u201D is required.");
    std::vector<Row> kept;
    for (auto& row : t.rows)
        if (matches(cellAt(row, column), *opText, *value)) kept.push_back(std::move(row));
    t.rows = std::move(kept);
    return t;
}

// Sorts by several columns, the first one listed being the most significant. Keys are computed
// once per cell before sorting, so comparisons do not have to parse or normalize text again.
Table sort(Table t, const JSONValue& op) {
    const auto cols = positions(t, columnList(op, "by", true, t));
    const auto* d = op["descending"];
    // Only a real boolean switches the direction; the isNumber test keeps a numeric value from
    // being read as one.
    const bool descending = d && d->boolValue() && !d->isNumber() && *d->boolValue();
    const std::size_t n = t.rows.size();
    // Keys lie in one flat array, row after row. With two sort columns, the second key of row 3 is
    // at 3 * 2 + 1 = 7.
    std::vector<SortKey> keys;
    keys.reserve(n * cols.size());
    for (const auto& row : t.rows)
        for (std::size_t c : cols) keys.push_back(sortKey(cellAt(row, c)));
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    // Row positions are sorted instead of rows, so the keys stay aligned with the original row
    // numbers. Stability keeps rows with equal keys in input order, in both directions.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        for (std::size_t k = 0; k < cols.size(); ++k) {
            const int c = compareKeys(keys[a * cols.size() + k], keys[b * cols.size() + k]);
            // Descending inverts the whole comparison, including the order between kinds of key,
            // so empty cells change ends too.
            if (c != 0) return descending ? c > 0 : c < 0;
        }
        return false;
    });
    std::vector<Row> sorted;
    sorted.reserve(n);
    // order is a permutation of the row numbers, so each row is moved out exactly once.
    for (std::size_t r : order) sorted.push_back(std::move(t.rows[r]));
    t.rows = std::move(sorted);
    return t;
}

// Keeps the first row for each distinct combination of values in the listed columns, or in the
// whole row when no columns are given.
Table unique(Table t, const JSONValue& op) {
    auto names = columnList(op, "columns", false, t);
    if (names.empty()) names = t.columns;
    const auto cols = positions(t, names);
    std::unordered_set<RowKey, RowKeyHash> seen;
    std::vector<Row> kept;
    // rowKey copies the values it needs, so the set stays valid after the row has been moved into
    // kept.
    for (auto& row : t.rows)
        if (seen.insert(rowKey(row, cols)).second) kept.push_back(std::move(row));
    t.rows = std::move(kept);
    return t;
}

// An n above the row count keeps all the rows, and zero leaves a table with columns but no rows.
Table headOrTail(Table t, const JSONValue& op, bool head) {
    const auto n = op["n"] ? exactInt(*op["n"]) : std::nullopt;
    if (!n || *n < 0) throw ToolError("\u201Cn\u201D must be a whole number, zero or more.");
    const std::size_t keep = std::min<std::size_t>(std::size_t(*n), t.rows.size());
    if (head) t.rows.resize(keep);
    else t.rows.erase(t.rows.begin(), t.rows.end() - std::ptrdiff_t(keep));
    return t;
}

// A table is turned back into an array of objects first, so a path such as /0/name addresses row
// 0. The result goes through lift, which lets table operations follow when the pointer lands on a
// suitable array.
State pointerOperation(const JSONValue& op, const State& state) {
    const auto* path = op["path"] ? op["path"]->stringValue() : nullptr;
    if (!path) throw ToolError("\u201Cpath\u201D is required, for example /items/0/name.");
    const JSONValue document = std::holds_alternative<Table>(state) ? json(std::get<Table>(state))
                                                                     : std::get<JSONValue>(state);
    return lift(pointer(*path, document));
}

// Parses an array index and returns nothing when it is malformed or not below length. A leading
// sign is accepted, but a negative one only for zero, so "+1" is 1, "-0" is 0 and "-1" is
// rejected.
std::optional<std::size_t> arrayIndex(std::string_view token, std::size_t length) {
    std::size_t i = 0;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
    if (i == token.size()) return std::nullopt;
    std::size_t value = 0;
    for (; i < token.size(); ++i) {
        if (token[i] < '0' || token[i] > '9') return std::nullopt;
        value = value * 10 + std::size_t(token[i] - '0');
        // Clamping also keeps the next multiplication by ten small. With length 3, "12" goes 1,
        // then 12, cut to 3, and the final test rejects it.
        if (value > length) value = length;  // saturate: anything that large is out of range
    }
    if (negative && value != 0) return std::nullopt;
    if (value >= length) return std::nullopt;
    return value;
}

// The order of the two passes matters: "~01" contains no "~1", so the first pass leaves it alone
// and the second yields "~1". Running them the other way round would turn it into "/".
std::string unescapeToken(std::string token) {
    for (std::size_t p; (p = token.find("~1")) != std::string::npos;) token.replace(p, 2, "/");
    for (std::size_t p; (p = token.find("~0")) != std::string::npos;) token.replace(p, 2, "~");
    return token;
}

}  // namespace

// Tests one cell against a filter operand. Empty cells satisfy "==" only when the operand is null,
// and they never satisfy "contains" or an ordering operator.
bool matches(const Cell& cell, std::string_view op, const JSONValue& value) {
    if (op == "==" || op == "!=") {
        bool equal;
        if (value.isNull()) equal = isEmpty(cell);
        else if (isEmpty(cell)) equal = false;
        else if (const auto a = numeric(cell), b = numeric(Cell(value)); a && b) equal = *a == *b;
        else equal = textForm(cell) == textForm(Cell(value));
        return op == "==" ? equal : !equal;
    }
    if (op == "contains") {
        if (isEmpty(cell)) return false;
        const std::string needle = searchFold(textForm(Cell(value)));
        // An empty needle would be found in any text, so it is made to match nothing.
        return !needle.empty() && searchFold(textForm(cell)).find(needle) != std::string::npos;
    }
    if (op == "<" || op == "<=" || op == ">" || op == ">=") {
        if (isEmpty(cell) || value.isNull()) return false;
        // Uses the same order as sort, so for a text cell against a number the kinds decide the
        // outcome.
        const int c = compare(cell, Cell(value));
        return op == "<" ? c < 0 : op == "<=" ? c <= 0 : op == ">" ? c > 0 : c >= 0;
    }
    throw ToolError("unknown operator \u201C" + firstCharacters(op, 12) +
                    "\u201D. Use ==, !=, <, <=, >, >= or contains.");
}

// Walks the document token by token and returns a copy of the value it reaches. A token is an
// index when the current value is an array and a key when it is an object; anything else stops the
// walk with an error naming the path so far.
JSONValue pointer(std::string_view path, const JSONValue& document) {
    if (path.empty()) return document;
    // A lone "/" would strictly mean the member with the empty name. It selects the whole document
    // unless such a member exists, in which case the normal walk below finds it.
    if (path == "/") {
        const auto* o = document.objectValue();
        if (!o || !o->contains("")) return document;
    }
    if (path.front() != '/') throw ToolError("a JSON pointer starts with \u201C/\u201D, for example /items/0/name.");
    const JSONValue* current = &document;
    std::string trail;
    std::size_t start = 1;
    while (true) {
        // For "/items/0" the first slash found is at 6, giving "items"; the next search finds
        // none, so end becomes 8, the token is "0" and the loop stops. A trailing slash produces
        // one last empty token.
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string raw(path.substr(start, end - start));
        // The trail keeps the token as written, before unescaping, so the error shows the path in
        // the caller's own spelling.
        trail += "/" + raw;
        const std::string token = unescapeToken(raw);
        if (const auto* a = current->arrayValue()) {
            const auto i = arrayIndex(token, a->size());
            if (!i) throw ToolError(fmt::format("nothing at {}: the array has {} item(s), indexed from 0.", trail, a->size()));
            current = &(*a)[*i];
        } else if (const auto* o = current->objectValue()) {
            const auto it = o->find(token);
            if (it == o->end()) {
                std::string keys;
                std::size_t n = 0;
                for (const auto& [k, v] : *o) {
                    // At most 30 keys are listed, which bounds the length of the message.
                    if (n++ == 30) break;
                    keys += (keys.empty() ? "" : ", ") + k;
                }
                throw ToolError(fmt::format("nothing at {}: the object has the keys {}.", trail, keys));
            }
            current = &it->second;
        } else {
            throw ToolError(fmt::format("nothing at {}: the value before it is not an object or an array.", trail));
        }
        if (end == path.size()) break;
        start = end + 1;
    }
    return *current;
}

// Dispatches one operation by name. pointer is handled first because it alone accepts a state that
// is not a table; a missing name ends up at the unknown operation error when the state is a table.
State apply(const JSONValue& op, State state) {
    const std::string name = op["op"] && op["op"]->stringValue() ? *op["op"]->stringValue() : std::string();
    if (name == "pointer") return pointerOperation(op, state);
    if (!std::holds_alternative<Table>(state))
        throw ToolError("this operation needs rows (an array of objects or a CSV), but the current value is not a "
                        "table. Use \u201Cpointer\u201D to reach the array first.");
    Table t = std::move(std::get<Table>(state));
    if (name == "select") {
        // The names are read before the table is moved, since columnList still needs its columns.
        auto names = columnList(op, "columns", true, t);
        return selectColumns(std::move(t), names);
    }
    if (name == "rename") return rename(std::move(t), op);
    if (name == "filter") return filter(std::move(t), op);
    if (name == "sort") return sort(std::move(t), op);
    if (name == "unique") return unique(std::move(t), op);
    if (name == "head" || name == "tail") return headOrTail(std::move(t), op, name == "head");
    if (name == "group_by") {
        const auto by = columnList(op, "by", false, t);
        const auto* aggs = op["aggregates"] ? op["aggregates"]->arrayValue() : nullptr;
        return group(t, by, aggs ? *aggs : JSONValue::Array{});
    }
    throw ToolError("unknown operation. Use select, rename, filter, sort, group_by, unique, head, tail or pointer.");
}

std::string run(std::string_view input, std::optional<Format> inputFormat, const JSONValue::Array& operations,
                std::optional<Format> outputFormat, std::string_view delimiter) {
    // Both limits are checked before parsing, so an oversized request costs almost nothing.
    if (input.size() > maxInputBytes)
        throw ToolError(fmt::format("The input is {} bytes; the limit is {}. Reduce it or work on a part of it.",
                                    input.size(), maxInputBytes));
    if (operations.size() > maxOperations)
        throw ToolError(fmt::format("At most {} operations are allowed in one call.", maxOperations));
    const Format format = inputFormat.value_or(detect(input));
    // A leading select on CSV input is applied while the text is read, when its list is one it accepts.
    std::vector<std::string> leadingSelect;
    // Non-string entries are skipped here just as in columnList, so the early selection and the
    // ordinary one see the same list.
    if (!operations.empty() && operations[0]["op"] && operations[0]["op"]->stringValue() &&
        *operations[0]["op"]->stringValue() == "select")
        if (const auto* list = operations[0]["columns"] ? operations[0]["columns"]->arrayValue() : nullptr)
            for (const auto& e : *list)
                if (const auto* name = e.stringValue()) leadingSelect.push_back(*name);
    // Stays false for JSON input and for a list the CSV reader declines, such as one with an
    // unknown or repeated column. The loop then starts at operation 0 and apply reports the
    // problem in the usual way.
    bool selected = false;
    State state = [&]() -> State {
        if (format == Format::csv) return tableFromCSV(input, delimiter, leadingSelect, &selected);
        auto value = JSONValue::parse(input);
        if (!value) throw ToolError("The input is not valid JSON.");
        return lift(std::move(*value));
    }();
    for (std::size_t k = selected ? 1 : 0; k < operations.size(); ++k) {
        try {
            state = apply(operations[k], std::move(state));
        } catch (const ToolError& e) {
            const auto* op = operations[k]["op"];
            const std::string name = op && op->stringValue() ? *op->stringValue() : "?";
            // k + 1 counts from the full list, so the numbering is right even when the first
            // select was already done during reading.
            throw ToolError(fmt::format("Operation {} ({}): {}", k + 1, name, e.message()));
        }
    }
    // Without an explicit output format the result uses that of the input, whether given or
    // detected.
    return render(state, outputFormat.value_or(format), delimiter);
}

}  // namespace HalyxAgents::DataTransform

namespace HalyxAgents {

// The limits and names in the schema mirror the code: 16 operations match maxOperations, n up to
// 10000 matches maxRows, and the operation names are those apply compares against. Change them
// together.
HalyxCore::ToolDefinition DataTransformTool::definition() const {
    // The schema is parsed once, on the first call. In the raw literal "\t" stays two characters,
    // and it is the JSON parser that turns it into a tab.
    static const HalyxCore::JSONValue parameters = schemaFromText(R"J({"type":"object","required":["input"],
      "additionalProperties":false,"properties":{
        "input":{"type":"string","minLength":1,"description":"The CSV or JSON text."},
        "input_format":{"type":"string","enum":["csv","json"],"description":"Default: detected."},
        "output_format":{"type":"string","enum":["csv","json"],"description":"Default: same as the input."},
        "delimiter":{"type":"string","enum":[",",";","\t","|"],"description":"CSV delimiter. Default: comma."},
        "operations":{"type":"array","maxItems":16,"items":{"type":"object","required":["op"],"additionalProperties":false,
          "properties":{
            "op":{"type":"string","enum":["select","rename","filter","sort","group_by","unique","head","tail","pointer"]},
            "columns":{"type":"array","items":{"type":"string","maxLength":200},"maxItems":100},
            "mapping":{"type":"object","additionalProperties":{"type":"string","minLength":1,"maxLength":200}},
            "column":{"type":"string","maxLength":200},
            "operator":{"type":"string","enum":["==","!=","<","<=",">",">=","contains"]},
            "value":{"type":["string","number","boolean","null"]},
            "by":{"type":"array","items":{"type":"string","maxLength":200},"maxItems":100},
            "descending":{"type":"boolean"},
            "aggregates":{"type":"array","maxItems":20,"items":{"type":"object","required":["function"],
              "additionalProperties":false,"properties":{
                "function":{"type":"string","enum":["count","sum","mean","min","max"]},
                "column":{"type":"string","maxLength":200},
                "as":{"type":"string","minLength":1,"maxLength":200}}}},
            "n":{"type":"integer","minimum":0,"maximum":10000},
            "path":{"type":"string","maxLength":500}}}}}})J");
    return {"data_transform",
            "Transforms CSV or JSON passed as text with a fixed list of operations applied in order: select {columns}, "
            "rename {mapping}, filter {column, operator, value}, sort {by, descending}, group_by {by, "
            "aggregates:[{function, column, as}]}, unique {columns}, head {n}, tail {n}, pointer {path} (JSON "
            "Pointer). With no operation it converts between CSV and JSON. No formulas, no code.",
            parameters};
}

ToolOutput DataTransformTool::run(const HalyxCore::JSONValue& a, const ToolContext&) const {
    using namespace DataTransform;
    const std::string delimiterText = stringMember(a, "delimiter");
    // Only the first character of the delimiter text is used, and comma stands in when the text is
    // empty.
    const std::string delimiter = delimiterText.empty() ? "," : std::string(Platform::firstGrapheme(delimiterText));
    const auto* ops = a["operations"] ? a["operations"]->arrayValue() : nullptr;
    // The qualified name is needed because the member function run hides the free one. A format
    // text other than csv or json gives no format, so the engine falls back to its defaults.
    return {DataTransform::run(stringMember(a, "input"), formatFromRaw(stringMember(a, "input_format")),
                               ops ? *ops : HalyxCore::JSONValue::Array{}, formatFromRaw(stringMember(a, "output_format")),
                               delimiter)};
}

}  // namespace HalyxAgents
