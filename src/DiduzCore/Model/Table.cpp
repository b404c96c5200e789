/*
 * Converts tables and their columns to and from JSON, hashes them, and answers two questions about
 * a table: which rows hold data and which column a name means. A table delegates to its columns
 * for their part of the JSON, and the free functions at the end plug both types into the JSON
 * library. The field lists in the hash, the writer and the reader are kept by hand, so a new field
 * has to be added to each of them.
 */
#include "DiduzCore/Model/Table.hpp"

#include <algorithm>

#include "DiduzCore/Model/NameMatch.hpp"
#include "DiduzCore/Model/RecordHash.hpp"
#include "DiduzCore/Model/RecordJSON.hpp"
#include "Platform/Text/Whitespace.hpp"

namespace DiduzCore {

using namespace RecordJSON;

// Covers the same fields as the defaulted equality, so equal columns hash alike.
std::size_t TableColumn::hash() const {
    return RecordHasher().add(name).add(totalsFunction).add(calculatedFormula).value();
}

nlohmann::ordered_json TableColumn::toJSON() const {
    Json j = Json::object();
    j["name"] = name;
    // An absent value leaves its key out instead of writing null, and fromJSON reads the missing
    // key back as absent.
    if (totalsFunction) j["totalsFunction"] = *totalsFunction;
    if (calculatedFormula) j["calculatedFormula"] = *calculatedFormula;
    return j;
}

TableColumn TableColumn::fromJSON(const nlohmann::ordered_json& j, std::string_view path) {
    TableColumn c;
    c.name = stringMember(j, "name", path);
    c.totalsFunction = optionalString(j, "totalsFunction", path);
    c.calculatedFormula = optionalString(j, "calculatedFormula", path);
    return c;
}

std::optional<RangeRef> TableDef::dataRange() const {
    // The corners of the range may come in either order. Rows 4 and 0 with a header and a totals
    // row give 1 to 3.
    std::int64_t top = std::min(range.r0, range.r1), bottom = std::max(range.r0, range.r1);
    std::int64_t first = hasHeader ? top + 1 : top;
    std::int64_t last = hasTotals ? bottom - 1 : bottom;
    // A table of a single header row at row 0 gets first 1 and last 0, which means no data.
    if (last < first) return std::nullopt;
    return RangeRef(first, range.c0, last, range.c1);
}

std::optional<std::size_t> TableDef::columnIndex(std::string_view columnName) const {
    // This pass runs over all columns before any trimming. With columns "Qty " and "Qty", looking
    // up "Qty" gives index 1; a single trimming pass would stop at index 0.
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (namesMatch(columns[i].name, columnName)) return i;
    // Blanks at the ends of a column name are its own ("the two " is another column than "the two"), so they
    // count when a column has them; a reference that is only padded ([[ Amount ]]) still finds its column.
    const std::string_view bare = Platform::trimWhitespace(columnName);
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (namesMatch(Platform::trimWhitespace(columns[i].name), bare)) return i;
    return std::nullopt;
}

std::size_t TableDef::hash() const {
    return RecordHasher()
        .add(id)
        .add(name)
        .add(range)
        .add(hasHeader)
        .add(hasTotals)
        .add(columns)
        .add(styleName)
        .add(showRowStripes)
        .add(autoFilter)
        .value();
}

nlohmann::ordered_json TableDef::toJSON() const {
    Json j = Json::object();
    j["id"] = id;
    j["name"] = name;
    j["range"] = writeRange(range);
    j["hasHeader"] = hasHeader;
    j["hasTotals"] = hasTotals;
    Json cols = Json::array();
    for (const auto& c : columns) cols.push_back(c.toJSON());
    j["columns"] = std::move(cols);
    if (styleName) j["styleName"] = *styleName;
    j["showRowStripes"] = showRowStripes;
    j["autoFilter"] = autoFilter;
    return j;
}

TableDef TableDef::fromJSON(const nlohmann::ordered_json& j, std::string_view path) {
    TableDef t;
    t.id = intMember(j, "id", path);
    t.name = stringMember(j, "name", path);
    t.range = readRange(member(j, "range", path), child(path, "range"));
    t.hasHeader = boolMember(j, "hasHeader", path);
    t.hasTotals = boolMember(j, "hasTotals", path);
    t.columns = arrayMember<TableColumn>(
        j, "columns", path, [](const Json& e, const std::string& p) { return TableColumn::fromJSON(e, p); });
    t.styleName = optionalString(j, "styleName", path);
    t.showRowStripes = boolMember(j, "showRowStripes", path);
    t.autoFilter = boolMember(j, "autoFilter", path);
    return t;
}

// The JSON library finds these overloads by argument-dependent lookup, which also lets containers
// of these types convert. Reading through them starts with an empty path.
void to_json(nlohmann::ordered_json& j, const TableColumn& v) {
    j = v.toJSON();
}
void from_json(const nlohmann::ordered_json& j, TableColumn& v) {
    v = TableColumn::fromJSON(j);
}
void to_json(nlohmann::ordered_json& j, const TableDef& v) {
    j = v.toJSON();
}
void from_json(const nlohmann::ordered_json& j, TableDef& v) {
    v = TableDef::fromJSON(j);
}

}  // namespace DiduzCore
