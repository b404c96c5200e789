/*
 * Converts between text, JSON values and typed tables, and defines how cells are compared, keyed
 * and printed. CSV input becomes a Table through tableFromCSV, and parsed JSON goes through lift,
 * which makes a Table only of arrays with a uniform shape. render takes either form back to text.
 * numeric and textForm are the two readings of a cell that the rest builds on: sortKey combines
 * them into an ordered key, and compare works on such keys. Column names must stay unique, because
 * columns are looked up by name and become object members in JSON output.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>
#include <unordered_set>

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "HalyxAgents/Builtin/CSV.hpp"
#include "HalyxAgents/Builtin/Calculator.hpp"
#include "HalyxAgents/Builtin/DataTransform.hpp"
#include "HalyxAgents/Builtin/DataValues.hpp"
#include "HalyxAgents/Builtin/ToolSchemas.hpp"
#include "Platform/Text/Unicode.hpp"
#include "Platform/Text/Whitespace.hpp"

namespace HalyxAgents::DataTransform {

using HalyxCore::JSONValue;

// Matches the exact bytes, so case and accents count. The scan is linear; callers working through
// many rows look the position up once beforehand.
std::optional<std::size_t> Table::index(std::string_view name) const {
    for (std::size_t k = 0; k < columns.size(); ++k)
        if (columns[k] == name) return k;
    return std::nullopt;
}

std::optional<Format> formatFromRaw(std::string_view text) {
    if (text == "csv") return Format::csv;
    if (text == "json") return Format::json;
    return std::nullopt;
}

// The first character alone is not enough, since a CSV header may begin with a bracket, so the
// text must also parse as JSON. A bare JSON scalar such as 42 is treated as CSV.
Format detect(std::string_view text) {
    const std::string_view t = Platform::trimLeadingWhitespace(text);
    if (!t.empty() && (t.front() == '[' || t.front() == '{') && JSONValue::parse(t)) return Format::json;
    return Format::csv;
}

namespace {

// JSON number syntax over ASCII digits.
bool looksLikeJSONNumber(std::string_view s) {
    std::size_t i = 0;
    // Advances over a run of digits and returns its length, so that callers can require at least
    // one.
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        return i - from;
    };
    if (i < s.size() && s[i] == '-') ++i;
    // A leading zero stands alone. In "01" it is consumed, nothing after it accepts the 1, and the
    // final length test fails.
    if (i < s.size() && s[i] == '0') ++i;
    else if (i < s.size() && s[i] >= '1' && s[i] <= '9') digits();
    else return false;
    if (i < s.size() && s[i] == '.') {
        ++i;
        if (digits() == 0) return false;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    return i == s.size();
}

// Decides the type of a CSV field: empty becomes null, JSON number syntax becomes a double, and
// the rest stays text. Codes such as "007" keep their zeros, and " 5" stays text here, although
// numeric still reads it as 5 in comparisons.
void typeInto(Cell& cell, std::string&& field) {
    if (field.empty()) {
        cell.emplace(nullptr);
        return;
    }
    if (field.size() <= 16) {
        // Whole numbers of up to 15 digits are exact doubles: read them without the general conversion.
        const bool negative = field[0] == '-';
        const std::size_t digits = field.size() - (negative ? 1 : 0);
        // A lone "-" has no digits and a multi-digit number must not start with zero; both fall
        // through to the checks below. The length limit also keeps v well within 64 bits.
        if (digits >= 1 && digits <= 15 && (digits == 1 || field[negative ? 1 : 0] != '0')) {
            std::int64_t v = 0;
            bool plain = true;
            for (std::size_t k = negative ? 1 : 0; k < field.size() && plain; ++k) {
                plain = field[k] >= '0' && field[k] <= '9';
                // A non-digit spoils v, but it also clears plain, which ends the loop and discards
                // the value.
                v = v * 10 + (field[k] - '0');
            }
            if (plain) {
                // Negating after the conversion lets "-0" become negative zero, which an integer
                // could not hold.
                cell.emplace(negative ? -double(v) : double(v));
                return;
            }
        }
    }
    if (field.size() <= 24 && looksLikeJSONNumber(field)) {
        // from_chars reads the C-locale form exactly (and fast); an out-of-range value stays text.
        double d = 0;
        const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), d);
        // The whole field must be consumed without error. "1e999" passes the syntax test but is
        // out of range, so it remains text.
        if (error == std::errc() && end == field.data() + field.size() && std::isfinite(d)) {
            cell.emplace(d);
            return;
        }
    }
    cell.emplace(std::move(field));
}

}  // namespace

// Produces unique, non-empty names from the header. The fields "a", "a", "" become a, a_2 and
// column_3; with "a", "a_2", "a" the suffix moves on to a_3 because a_2 is taken.
std::vector<std::string> columnNames(const CSV::Record& header) {
    std::vector<std::string> columns;
    std::set<std::string, std::less<>> taken;
    for (std::size_t p = 0; p < header.size(); ++p) {
        std::string name(trimSpaceSeparators(header[p]));
        if (name.empty()) name = fmt::format("column_{}", p + 1);
        if (taken.contains(name)) {
            for (std::size_t n = 2;; ++n) {
                std::string candidate = fmt::format("{}_{}", name, n);
                if (!taken.contains(candidate)) {
                    name = std::move(candidate);
                    break;
                }
            }
        }
        taken.insert(name);
        columns.push_back(std::move(name));
    }
    return columns;
}

Table tableFromCSV(std::string_view text, std::string_view delimiter) { return tableFromCSV(text, delimiter, {}, nullptr); }

// Builds the table in one pass over the records. When keep lists existing columns without repeats,
// only those are stored, in that order, and *kept is set to true; otherwise the whole table is
// read and *kept is left as it was.
Table tableFromCSV(std::string_view text, std::string_view delimiter, const std::vector<std::string>& keep,
                   bool* kept) {
    // Records are typed as they are parsed; the checks that need the whole text (a fault further on, the
    // record count) still come first, so the first record with too many fields is only reported at the end.
    Table t;
    std::optional<CSV::Record> header;
    std::size_t dataCount = 0;
    std::optional<std::string> tooManyFields;
    std::vector<std::size_t> source;  // the record position of each column the table keeps
    CSV::parseEach(text, delimiter, maxRows, [&](CSV::Record& rec) {
        if (!header) {
            header = rec;
            if (header->size() > maxColumns) return;
            t.columns = columnNames(*header);
            std::vector<std::size_t> wanted;
            for (const auto& name : keep) {
                const auto at = t.index(name);
                if (!at || std::find(wanted.begin(), wanted.end(), *at) != wanted.end()) {
                    // Clearing the list makes the size test below fail, which selects the full set
                    // of columns.
                    wanted.clear();
                    break;
                }
                wanted.push_back(*at);
            }
            if (!keep.empty() && wanted.size() == keep.size()) {
                source = std::move(wanted);
                t.columns = keep;
                if (kept) *kept = true;
            } else {
                // Without a selection, each column reads from its own position.
                for (std::size_t k = 0; k < t.columns.size(); ++k) source.push_back(k);
            }
            return;
        }
        // Counting goes on after storing has stopped, because the limit message below gives the
        // full number of rows.
        ++dataCount;
        if (tooManyFields || header->size() > maxColumns) return;
        if (rec.size() > header->size()) {
            // The header is record 1, so the first data row is reported as record 2.
            tooManyFields = fmt::format("CSV record {} has {} fields but the header has {}.", dataCount + 1, rec.size(),
                                        header->size());
            return;
        }
        // The limit uses the full header width, even when few columns are kept. With 100 columns,
        // row 4000 reaches exactly 400000 cells and is stored; row 4001 is not.
        if (header->size() * dataCount > maxCells) return;
        Row& row = t.rows.emplace_back(source.size());
        for (std::size_t k = 0; k < source.size(); ++k) {
            // The field can be moved because no position occurs twice in source. Fields missing
            // from a short record become null, not absent.
            if (source[k] < rec.size()) typeInto(row[k], std::move(rec[source[k]]));
            else row[k].emplace(nullptr);
        }
    });
    if (!header) throw ToolError("The CSV is empty.");
    if (header->size() > maxColumns)
        throw ToolError(fmt::format("The CSV has {} columns; the limit is {}.", header->size(), maxColumns));
    if (header->size() * dataCount > maxCells)
        throw ToolError(fmt::format("The CSV has {} columns and {} rows, more than {} cells; reduce the input.",
                                    header->size(), dataCount, maxCells));
    if (tooManyFields) throw ToolError(*tooManyFields);
    return t;
}

// Turns an array into a table when its elements are all objects or all scalars. Empty, mixed or
// oversized arrays come back unchanged, as do values that are not arrays.
State lift(JSONValue value) {
    const auto* items = value.arrayValue();
    if (!items || items->empty() || items->size() > maxRows) return value;
    bool allObjects = true, allScalars = true;
    for (const auto& e : *items) {
        const bool container = e.objectValue() || e.arrayValue();
        allObjects = allObjects && e.objectValue();
        allScalars = allScalars && !container;
    }
    if (allObjects) {
        Table t;
        std::unordered_map<std::string, std::size_t> positions;
        // Columns appear in the order in which their keys are first met. [{"a":1},{"b":2}] gives
        // columns a and b, with b absent in the first row and a absent in the second.
        for (const auto& e : *items)
            for (const auto& [k, v] : *e.objectValue())
                if (positions.emplace(k, t.columns.size()).second) t.columns.push_back(k);
        // This must come before the loop that moves the values out, since the original is returned
        // whole when the table would be too large.
        if (t.columns.size() > maxColumns || items->size() * t.columns.size() > maxCells) return value;
        for (auto& e : *value.arrayValue()) {
            Row row(t.columns.size());
            for (auto& [k, v] : *e.objectValue()) row[positions[k]] = std::move(v);
            t.rows.push_back(std::move(row));
        }
        return t;
    }
    if (allScalars) {
        // Scalars form a single column named "value"; a null element is stored as null, not as an
        // absent cell.
        Table t{{"value"}, {}};
        for (auto& e : *value.arrayValue()) t.rows.push_back(Row{std::move(e)});
        return t;
    }
    return value;
}

// Each object gets a member for each column, with absent cells written as null, so the difference
// between absent and null does not survive this step.
JSONValue json(const Table& table) {
    JSONValue::Array out;
    out.reserve(table.rows.size());
    for (const auto& row : table.rows) {
        JSONValue::Object o;
        for (std::size_t k = 0; k < table.columns.size(); ++k)
            o.emplace(table.columns[k], k < row.size() && row[k] ? *row[k] : JSONValue(nullptr));
        out.emplace_back(std::move(o));
    }
    return JSONValue(std::move(out));
}

std::string render(const State& state, Format format, std::string_view delimiter) {
    // A value that is not a table is written as JSON whatever format was asked for.
    if (const auto* v = std::get_if<JSONValue>(&state)) return v->serialized(true);
    const auto& table = std::get<Table>(state);
    if (format == Format::json) return json(table).serialized(table.rows.size() <= 50);
    std::vector<CSV::Record> records;
    records.reserve(table.rows.size() + 1);
    records.push_back(table.columns);
    for (const auto& row : table.rows) {
        CSV::Record rec;
        rec.reserve(table.columns.size());
        for (std::size_t k = 0; k < table.columns.size(); ++k) rec.push_back(textForm(k < row.size() ? row[k] : Cell()));
        records.push_back(std::move(rec));
    }
    return CSV::write(records, delimiter);
}

std::optional<double> numeric(const Cell& value) {
    if (!value) return std::nullopt;
    if (value->isNumber()) return value->numberValue();
    const auto* s = value->stringValue();
    // Cheap tests come first: up to 32 bytes cannot hold more than 32 characters, and more than
    // 128 bytes is refused outright. Characters are counted only in between.
    if (!s || s->size() > 32 * 4 || (s->size() > 32 && Platform::graphemeCount(*s) > 32)) return std::nullopt;
    const auto d = HalyxCore::parseFloatingLiteral(trimSpaceSeparators(*s));
    if (!d || !std::isfinite(*d)) return std::nullopt;
    return d;
}

// Absent and null both give an empty text, so in CSV output they look the same as an empty string.
std::string textForm(const Cell& value) {
    if (!value || value->isNull()) return {};
    if (const auto* s = value->stringValue()) return *s;
    // The isNumber test keeps a number from being shown as true or false.
    if (const auto b = value->boolValue(); b && !value->isNumber()) return *b ? "true" : "false";
    if (value->isNumber()) return Calculator::format(*value->numberValue());
    return value->serialized(false);
}

// Text that reads as a number gets a numeric key, so "9" sorts before "10". Other text is
// decomposed, which makes composed and decomposed spellings of the same letter compare equal.
SortKey sortKey(const Cell& value) {
    if (!value || value->isNull()) return {SortKey::blank, 0, {}};
    if (const auto d = numeric(value)) return {SortKey::numeric, *d, {}};
    std::string text = textForm(value);
    if (!Platform::isASCII(text)) text = Platform::toNFD(text);
    return {SortKey::textual, 0, std::move(text)};
}

// The kind decides first, so numbers and texts are never compared with each other by content. Two
// blank keys both hold empty text and come out equal.
int compareKeys(const SortKey& a, const SortKey& b) {
    if (a.kind != b.kind) return a.kind < b.kind ? -1 : 1;
    if (a.kind == SortKey::numeric) return a.number < b.number ? -1 : a.number > b.number ? 1 : 0;
    const int c = a.text.compare(b.text);  // UTF-8 byte order is code point order
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

std::size_t RowKeyHash::operator()(const RowKey& key) const noexcept {
    std::size_t h = key.size();
    // Multiplying before mixing in the next value makes the hash depend on the order of the
    // values, not just on which ones occur.
    for (const auto& v : key) h = h * 1000003u ^ v.hash();
    return h;
}

// Copies the selected values, so the key stays valid after the row changes or moves. Absent cells
// become null, which makes both kinds of empty cell equal in a key.
RowKey rowKey(const Row& row, const std::vector<std::size_t>& columns) {
    RowKey key;
    key.reserve(columns.size());
    for (std::size_t c : columns) key.push_back(c < row.size() && row[c] ? *row[c] : JSONValue(nullptr));
    return key;
}

int compare(const Cell& a, const Cell& b) { return compareKeys(sortKey(a), sortKey(b)); }

void noSuchColumn(std::string_view name, const std::vector<std::string>& columns) {
    std::string list;
    // At most 40 names are listed and the requested name is cut to 60 characters, which keeps the
    // message short for wide tables.
    for (std::size_t k = 0; k < columns.size() && k < 40; ++k) list += (k ? ", " : "") + columns[k];
    throw ToolError("there is no column \u201C" + firstCharacters(name, 60) + "\u201D. Columns: " + list + ".");
}

std::string existing(std::string_view name, const Table& table) {
    if (!table.index(name)) noSuchColumn(name, table.columns);
    return std::string(name);
}

}  // namespace HalyxAgents::DataTransform
