/*
 * Turns column profiles, missing-value lists and column summaries into JSON and back, recognises
 * date formats, and lays summaries out as a grid of cell values. The column analysis itself
 * happens in readColumn: inferType, missingValues and summary each run it and keep a different
 * part of its result. summaries calls summary once per column of a table's data body, and its list
 * can go straight to summaryTable. The JSON readers take the keys the writers produce, so a
 * renamed or added field has to change in both. Apart from constant tables nothing is shared
 * between calls, so there is no required order.
 */
#include "Audit/Tables/TableProfile.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include "Audit/Tables/ColumnPass.hpp"
#include "Audit/Rules/AuditRuleSupport.hpp"
#include "DiduzCore/Model/RecordJSON.hpp"
#include "DiduzCore/Model/Style.hpp"
#include "Platform/Text/Unicode.hpp"

namespace Audit {

namespace RJ = DiduzCore::RecordJSON;
using DiduzCore::RangeRef;
using DiduzCore::Value;
using DiduzCore::Sheet;
using Json = nlohmann::ordered_json;

namespace {

// Runs parallel to columnTypeNames and follows the order of the enum. toString uses the enum value
// as an index, and parsing uses the position of the name, so a new type must be inserted at the
// same place in the enum and both arrays.
constexpr std::array<InferredColumnType, 7> columnTypes{
    InferredColumnType::empty, InferredColumnType::number,  InferredColumnType::integer, InferredColumnType::date,
    InferredColumnType::text,  InferredColumnType::boolean, InferredColumnType::mixed};
constexpr std::array<std::string_view, 7> columnTypeNames{"empty", "number", "integer", "date", "text", "boolean", "mixed"};

// Relies on RJ::fail throwing: the optional is dereferenced right after it without another check.
// The key is appended to the path so that the error points at the member and not at the enclosing
// object.
InferredColumnType typeMember(const Json& o, std::string_view key, std::string_view path) {
    const std::string text = RJ::stringMember(o, key, path);
    auto t = inferredColumnTypeFromString(text);
    if (!t) RJ::fail(DiduzCore::DecodingError::Kind::dataCorrupted, RJ::child(path, key), "\"" + text + "\" is not a column type");
    return *t;
}

std::vector<std::int64_t> rowsMember(const Json& o, std::string_view key, std::string_view path) {
    return RJ::arrayMember<std::int64_t>(o, key, path, [](const Json& e, std::string_view p) { return RJ::readInt(e, p); });
}

}  // namespace

std::string_view toString(InferredColumnType t) { return columnTypeNames[static_cast<std::size_t>(t)]; }

// Compares exactly, case included: "date" gives the date type, while "Date" gives nothing.
std::optional<InferredColumnType> inferredColumnTypeFromString(std::string_view text) {
    for (std::size_t i = 0; i < columnTypeNames.size(); ++i)
        if (columnTypeNames[i] == text) return columnTypes[i];
    return std::nullopt;
}

std::span<const InferredColumnType> allInferredColumnTypes() { return columnTypes; }

// The ordered JSON type keeps keys in insertion order, so the order of these assignments is the
// order of the output.
Json toJSON(const ColumnProfile& p) {
    Json j = Json::object();
    j["type"] = std::string(toString(p.type));
    j["numbers"] = p.numbers;
    j["dates"] = p.dates;
    j["integers"] = p.integers;
    j["texts"] = p.texts;
    j["numericTexts"] = p.numericTexts;
    j["booleans"] = p.booleans;
    j["errors"] = p.errors;
    j["blanks"] = p.blanks;
    j["dominantShare"] = p.dominantShare;
    j["dominantType"] = std::string(toString(p.dominantType));
    return j;
}

ColumnProfile columnProfileFromJSON(const Json& j, std::string_view path) {
    RJ::requireObject(j, path);
    ColumnProfile p;
    p.type = typeMember(j, "type", path);
    p.numbers = RJ::intMember(j, "numbers", path);
    p.dates = RJ::intMember(j, "dates", path);
    p.integers = RJ::intMember(j, "integers", path);
    p.texts = RJ::intMember(j, "texts", path);
    p.numericTexts = RJ::intMember(j, "numericTexts", path);
    p.booleans = RJ::intMember(j, "booleans", path);
    p.errors = RJ::intMember(j, "errors", path);
    p.blanks = RJ::intMember(j, "blanks", path);
    p.dominantShare = RJ::doubleMember(j, "dominantShare", path);
    p.dominantType = typeMember(j, "dominantType", path);
    return p;
}

// total() is not written, since it follows from the sizes of the three lists.
Json toJSON(const MissingValues& m) {
    Json j = Json::object();
    j["column"] = m.column;
    j["blankRows"] = m.blankRows;
    j["placeholderRows"] = m.placeholderRows;
    j["errorRows"] = m.errorRows;
    return j;
}

MissingValues missingValuesFromJSON(const Json& j, std::string_view path) {
    RJ::requireObject(j, path);
    // Braced initialisers are evaluated left to right, so the values must stay in the field order
    // of MissingValues, and with several bad members the first in that order is the one reported.
    return MissingValues{RJ::intMember(j, "column", path), rowsMember(j, "blankRows", path),
                         rowsMember(j, "placeholderRows", path), rowsMember(j, "errorRows", path)};
}

Json toJSON(const ColumnSummary& s) {
    Json j = Json::object();
    j["name"] = s.name;
    j["type"] = std::string(toString(s.type));
    j["count"] = s.count;
    j["blanks"] = s.blanks;
    j["errors"] = s.errors;
    j["distinct"] = s.distinct;
    j["numericCount"] = s.numericCount;
    // Pointers avoid copying the optionals. An absent statistic gets no key at all, which keeps
    // "no value" distinct from a real 0.
    const std::pair<const char*, const std::optional<double>*> stats[] = {
        {"sum", &s.sum}, {"mean", &s.mean}, {"min", &s.min}, {"max", &s.max}, {"median", &s.median},
        {"standardDeviation", &s.standardDeviation}};
    for (const auto& [key, v] : stats)
        if (*v) j[key] = **v;
    if (s.minLength) j["minLength"] = *s.minLength;
    if (s.maxLength) j["maxLength"] = *s.maxLength;
    if (s.mostFrequent) j["mostFrequent"] = *s.mostFrequent;
    j["mostFrequentCount"] = s.mostFrequentCount;
    return j;
}

ColumnSummary columnSummaryFromJSON(const Json& j, std::string_view path) {
    RJ::requireObject(j, path);
    ColumnSummary s;
    s.name = RJ::stringMember(j, "name", path);
    s.type = typeMember(j, "type", path);
    s.count = RJ::intMember(j, "count", path);
    s.blanks = RJ::intMember(j, "blanks", path);
    s.errors = RJ::intMember(j, "errors", path);
    s.distinct = RJ::intMember(j, "distinct", path);
    s.numericCount = RJ::intMember(j, "numericCount", path);
    // An absent key becomes an empty optional, mirroring the writer, whereas a member that is
    // present still has to read as a number.
    auto number = [&](const char* key) -> std::optional<double> {
        if (const Json* v = RJ::optionalMember(j, key)) return RJ::readDouble(*v, RJ::child(path, key));
        return std::nullopt;
    };
    s.sum = number("sum");
    s.mean = number("mean");
    s.min = number("min");
    s.max = number("max");
    s.median = number("median");
    s.standardDeviation = number("standardDeviation");
    s.minLength = RJ::optionalInt(j, "minLength", path);
    s.maxLength = RJ::optionalInt(j, "maxLength", path);
    s.mostFrequent = RJ::optionalString(j, "mostFrequent", path);
    s.mostFrequentCount = RJ::intMember(j, "mostFrequentCount", path);
    return s;
}

namespace TableOps {

bool isDateFormat(std::string_view code) {
    std::string stripped;
    for (std::size_t i = 0; i < code.size();) {
        const char c = code[i];
        // Literal text and bracketed parts must not supply date letters: `0 "days"` is reduced to
        // `0 ` and `[Red]0` to `0`, although both contain a d. An unclosed quote or bracket
        // swallows the rest of the code.
        if (c == '"' || c == '[') {
            const char close = c == '"' ? '"' : ']';
            const std::size_t end = code.find(close, i + 1);
            i = end == std::string_view::npos ? code.size() : end + 1;
            continue;
        }
        // These three characters take the next one as an argument, so `0\d` leaves only `0`.
        // Decoding a whole UTF-8 character moves i past all its bytes; a marker at the very end
        // simply ends the loop.
        if (c == '\\' || c == '_' || c == '*') {
            ++i;
            if (i < code.size()) Platform::decodeUTF8(code, i);  // the escaped character goes with it
            continue;
        }
        stripped += c;
        ++i;
    }
    stripped = Platform::toLower(stripped);
    // Nothing is left when the code is only literal text, such as `"paid"`.
    if (stripped.empty() || stripped.find("general") != std::string::npos) return false;
    auto hasAny = [&](std::string_view chars) { return stripped.find_first_of(chars) != std::string::npos; };
    // Digit placeholders mean a number unless y, d, h or s is also there: `mm:ss.0` passes on
    // because of its s, while `0.0 m` stops here, since m alone does not outweigh the 0.
    if (hasAny("0#?") && !hasAny("ydhs")) return false;
    // The loop above dropped elapsed-time parts along with their brackets, so they are looked up
    // in the whole code. `[h]:mm` leaves just `:mm` in stripped but matches `[h]` here.
    const std::string lowered = Platform::toLower(code);
    for (std::string_view elapsed : {"[h]", "[m]", "[s]"})
        if (lowered.find(elapsed) != std::string::npos) return true;
    return hasAny("ydhsm");
}

ColumnProfile inferType(const DiduzCore::Workbook& workbook, std::int64_t sheetIndex, const RangeRef& range,
                        std::int64_t column) {
    return readColumn(workbook, sheetIndex, range, column).profile;
}

// Built on the first call and shared afterwards, so the reference stays valid for callers. Entries
// must be lower case, because cell texts are lower-cased before the comparison.
const std::set<std::string>& defaultMissingPlaceholders() {
    static const std::set<std::string> placeholders{"n/a", "na", "#n/a", "null", "none", "nan", "-", "--", "?", "."};
    return placeholders;
}

std::vector<MissingValues> missingValues(const Sheet& sheet, const RangeRef& range, const std::set<std::string>& placeholders) {
    std::vector<MissingValues> out;
    // Both column bounds are inclusive: c0 = 1 and c1 = 3 give offsets 0, 1 and 2. The `missing`
    // part is dereferenced unchecked, so readColumn has to supply it whenever placeholders are
    // passed.
    for (std::int64_t offset = 0; offset <= range.c1 - range.c0; ++offset)
        out.push_back(std::move(*readColumn(sheet, nullptr, range, offset, &placeholders).missing));
    return out;
}

ColumnSummary summary(const DiduzCore::Workbook& workbook, std::int64_t sheetIndex, const RangeRef& range,
                      std::int64_t column, std::string name) {
    // The read is not given a name, so the caller's name is put in afterwards.
    ColumnSummary s = readColumn(workbook, sheetIndex, range, column).summary;
    s.name = std::move(name);
    return s;
}

std::vector<ColumnSummary> summaries(const DiduzCore::Workbook& workbook, std::int64_t sheet,
                                     const DiduzCore::TableDef& table) {
    std::vector<ColumnSummary> out;
    auto body = table.dataRange();
    if (!body) return out;
    for (std::int64_t offset = 0; offset <= body->c1 - body->c0; ++offset) {
        const auto i = static_cast<std::size_t>(offset);
        // The body can be wider than the list of column definitions. With three definitions and
        // four columns, offset 3 gets the name "Column4".
        std::string name = i < table.columns.size() ? table.columns[i].name : "Column" + std::to_string(offset + 1);
        out.push_back(summary(workbook, sheet, *body, offset, std::move(name)));
    }
    return out;
}

// Builds a rectangular grid: a header row plus 16 statistic rows, each with a label and one cell
// per summary. Two summaries give 17 rows of 3 cells; an empty list still gives the column of
// labels.
std::vector<std::vector<Value>> summaryTable(const std::vector<ColumnSummary>& list) {
    // An absent statistic becomes a blank cell and not 0, so it cannot be mistaken for a computed
    // zero.
    auto statistic = [](const std::optional<double>& x) {
        if (!x) return Value::blank();
        return std::isfinite(*x) ? Value::num(*x) : Value::error(DiduzCore::CellError::num);
    };
    auto count = [](std::int64_t x) { return Value::num(static_cast<double>(x)); };
    auto length = [](const std::optional<std::int64_t>& x) {
        return x ? Value::num(static_cast<double>(*x)) : Value::blank();
    };
    struct Row {
        const char* label;
        std::function<Value(const ColumnSummary&)> cell;
    };
    // The order here is the order of the rows in the result. Most entries capture the helper
    // lambdas above by reference, so the array must not outlive this call.
    const Row rows[] = {
        {"Type", [](const ColumnSummary& s) { return Value::text(toString(s.type)); }},
        {"Count", [&](const ColumnSummary& s) { return count(s.count); }},
        {"Blanks", [&](const ColumnSummary& s) { return count(s.blanks); }},
        {"Errors", [&](const ColumnSummary& s) { return count(s.errors); }},
        {"Distinct", [&](const ColumnSummary& s) { return count(s.distinct); }},
        {"Numeric count", [&](const ColumnSummary& s) { return count(s.numericCount); }},
        {"Sum", [&](const ColumnSummary& s) { return statistic(s.sum); }},
        {"Mean", [&](const ColumnSummary& s) { return statistic(s.mean); }},
        {"Min", [&](const ColumnSummary& s) { return statistic(s.min); }},
        {"Max", [&](const ColumnSummary& s) { return statistic(s.max); }},
        {"Median", [&](const ColumnSummary& s) { return statistic(s.median); }},
        {"Std. deviation (sample)", [&](const ColumnSummary& s) { return statistic(s.standardDeviation); }},
        {"Min length", [&](const ColumnSummary& s) { return length(s.minLength); }},
        {"Max length", [&](const ColumnSummary& s) { return length(s.maxLength); }},
        {"Most frequent",
         [](const ColumnSummary& s) { return s.mostFrequent ? Value::text(*s.mostFrequent) : Value::blank(); }},
        {"Most frequent count", [&](const ColumnSummary& s) { return count(s.mostFrequentCount); }},
    };
    std::vector<std::vector<Value>> table;
    std::vector<Value> header{Value::text("Statistic")};
    for (const ColumnSummary& s : list) header.push_back(Value::text(s.name));
    table.push_back(std::move(header));
    // Cells are appended in the same order as the header names, which keeps each summary in its
    // own column.
    for (const Row& row : rows) {
        std::vector<Value> line{Value::text(row.label)};
        for (const ColumnSummary& s : list) line.push_back(row.cell(s));
        table.push_back(std::move(line));
    }
    return table;
}

}  // namespace TableOps
}  // namespace Audit
