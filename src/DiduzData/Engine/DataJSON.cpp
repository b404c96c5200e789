/*
 * Converts the engine's values, column and dataset descriptions, filters, sort orders and options
 * to JSON and back. Each encode() overload has a decode function that expects the same member
 * names, so the two must change together. A data value or column type becomes an object with one
 * member named after its case, and the name's place in a table here is also its enum value. Larger
 * records are built from the functions of smaller ones, from a filter group down to the data
 * values in its conditions. Optional fields without a value are left out rather than written as
 * null.
 */
#include "DiduzData/Engine/DataJSON.hpp"

#include <array>
#include <cmath>
#include <limits>

#include "Platform/Base64.hpp"
#include "Platform/Json.hpp"

namespace DiduzData::JSON {
namespace {

using namespace Platform::Json;

// Indexed by DataValue::Kind when writing and cast back to it when reading, so the order must
// match that enumeration. A kind inserted in only one of the two would store values under the
// wrong name.
constexpr std::array<std::string_view, 10> valueCases = {"null", "bool",      "int",  "double", "decimal",
                                                         "string", "date", "timestamp", "time", "blob"};
// The same rule holds for ColumnType::Case. The order differs from valueCases: double stands at
// index 2 here and at 3 there.
constexpr std::array<std::string_view, 8> columnTypeCases = {"boolean", "integer", "double", "decimal",
                                                             "string",  "date",    "timestamp", "time"};

// The one member of `j` whose name is among `cases` (other members are ignored); its index and value.
template <std::size_t N>
std::pair<std::size_t, const Json*> caseMember(const Json& j, const std::array<std::string_view, N>& cases) {
    requireObject(j);
    std::optional<std::pair<std::size_t, const Json*>> found;
    int count = 0;
    for (std::size_t i = 0; i < N; ++i) {
        auto it = j.find(cases[i]);
        if (it == j.end()) continue;
        ++count;
        // The pointer refers into j, so j must outlive the result.
        found = {i, &*it};
    }
    // Two known names in one object, such as int and string, are refused just like none, since
    // neither could be preferred.
    if (count != 1) fail("Invalid number of keys found, expected one.");
    return *found;
}

// JSON has no number for NaN or the infinities, so they travel as text that realFrom() turns back.
Json realJSON(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
    return d;
}

// Only the three exact spellings that realJSON() writes are handled as text; any other string goes
// on to getDouble() together with the numbers.
double realFrom(const Json& j) {
    if (j.is_string()) {
        const std::string& s = j.get_ref<const std::string&>();
        if (s == "nan") return std::numeric_limits<double>::quiet_NaN();
        if (s == "inf") return std::numeric_limits<double>::infinity();
        if (s == "-inf") return -std::numeric_limits<double>::infinity();
    }
    return getDouble(j);
}

// Leaves the member out when there is no value, and the decoders use optionalMember() for the same
// fields.
template <class T>
void putOptional(Json& j, const char* key, const std::optional<T>& v) {
    if (v) j[key] = *v;
}

}  // namespace

// The integer 5 becomes {"int": {"_0": 5}}, and null becomes {"null": {}} with an empty payload.
Json encode(const DataValue& v) {
    const std::string_view name = valueCases[static_cast<std::size_t>(v.kind())];
    Json payload = Json::object();
    switch (v.kind()) {
        case DataValue::Kind::null: break;
        case DataValue::Kind::bool_: payload["_0"] = v.boolValue(); break;
        // These four kinds all write a plain integer; only the member name tells a date or a time
        // from an int.
        case DataValue::Kind::int_:
        case DataValue::Kind::date:
        case DataValue::Kind::timestamp:
        case DataValue::Kind::time: payload["_0"] = v.intValue(); break;
        case DataValue::Kind::double_: payload["_0"] = realJSON(v.realValue()); break;
        // A decimal stays text, so its digits do not pass through a double and get rounded.
        case DataValue::Kind::decimal:
        case DataValue::Kind::string: payload["_0"] = v.textValue(); break;
        // Blob bytes need not be valid UTF-8, which JSON text has to be, so they are written as
        // Base64.
        case DataValue::Kind::blob: {
            payload["_0"] = Platform::base64Encode(v.textValue());
            break;
        }
    }
    return Json{{std::string(name), payload}};
}

DataValue decodeDataValue(const Json& j) {
    const auto [index, payload] = caseMember(j, valueCases);
    requireObject(*payload);
    const auto kind = static_cast<DataValue::Kind>(index);
    // Null has no _0 member, so it must return before that member is asked for.
    if (kind == DataValue::Kind::null) return {};
    const Json& p = member(*payload, "_0");
    switch (kind) {
        case DataValue::Kind::bool_: return DataValue::boolean(getBool(p));
        case DataValue::Kind::int_: return DataValue::integer(getInteger(p));
        case DataValue::Kind::double_: return DataValue::real(realFrom(p));
        case DataValue::Kind::decimal: return DataValue::decimal(getString(p));
        case DataValue::Kind::string: return DataValue::string(getString(p));
        // The bounds apply before the cast to 32 bits; without them 2147483648 would turn into
        // -2147483648, a quite different date.
        case DataValue::Kind::date:
            return DataValue::date(static_cast<std::int32_t>(
                getInteger(p, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max())));
        case DataValue::Kind::timestamp: return DataValue::timestamp(getInteger(p));
        case DataValue::Kind::time: return DataValue::time(getInteger(p));
        case DataValue::Kind::blob: {
            const auto bytes = Platform::base64Decode(getString(p));
            // Bad Base64 stops the decoding; an empty blob in its place would look like a genuine
            // value.
            if (!bytes) fail("The blob is not valid Base64.");
            return DataValue::blob(std::move(*bytes));
        }
        default: return {};
    }
}

Json encode(const ColumnInfo& c) {
    return Json{{"name", c.name}, {"type", std::string(toString(c.type))}, {"declaredType", c.declaredType}, {"nullable", c.nullable}};
}

// All four members are asked for with member(), so none of them has a fallback here.
ColumnInfo decodeColumnInfo(const Json& j) {
    ColumnInfo c;
    c.name = getString(member(j, "name"));
    c.type = getEnum<DataType>(member(j, "type"), dataTypeFromString, "DataType");
    c.declaredType = getString(member(j, "declaredType"));
    c.nullable = getBool(member(j, "nullable"));
    return c;
}

// An unknown row count is left out, which keeps it apart from a dataset that has 0 rows.
Json encode(const DatasetInfo& d) {
    Json j{{"name", d.name}, {"kind", std::string(toString(d.kind))}};
    putOptional(j, "rowCount", d.rowCount);
    Json cols = Json::array();
    for (const auto& c : d.columns) cols.push_back(encode(c));
    j["columns"] = cols;
    putOptional(j, "sourceURL", d.sourceURL);
    if (d.format) j["format"] = std::string(toString(*d.format));
    putOptional(j, "sourceBytes", d.sourceBytes);
    if (d.importedAt) {
        using namespace std::chrono;
        // Reverses the shift in decodeDatasetInfo(): the moment 978,307,200 seconds after the
        // clock's epoch is written as 0, and earlier moments are negative.
        j["importedAt"] = duration<double>(d.importedAt->time_since_epoch()).count() - 978'307'200.0;
    }
    return j;
}

// Name, kind and columns are required; the other members may be missing and then leave their
// fields absent.
DatasetInfo decodeDatasetInfo(const Json& j) {
    DatasetInfo d;
    d.name = getString(member(j, "name"));
    d.kind = getEnum<DatasetKind>(member(j, "kind"), datasetKindFromString, "DatasetKind");
    for (const auto& c : member(j, "columns")) d.columns.push_back(decodeColumnInfo(c));
    if (!member(j, "columns").is_array()) typeMismatch("Array", member(j, "columns"));
    if (auto* v = optionalMember(j, "rowCount")) d.rowCount = getInteger(*v);
    if (auto* v = optionalMember(j, "sourceURL")) d.sourceURL = getString(*v);
    if (auto* v = optionalMember(j, "format")) d.format = getEnum<DataFileFormat>(*v, dataFileFormatFromString, "DataFileFormat");
    if (auto* v = optionalMember(j, "sourceBytes")) d.sourceBytes = getInteger(*v);
    if (auto* v = optionalMember(j, "importedAt")) {
        using namespace std::chrono;
        const double seconds = getDouble(*v) + 978'307'200.0;
        if (!std::isfinite(seconds) || std::fabs(seconds) > 1e15) fail("The moment " + v->dump() + " does not fit.");
        d.importedAt = system_clock::time_point(duration_cast<system_clock::duration>(duration<double>(seconds)));
    }
    return d;
}

Json encode(const FilterCondition& c) {
    Json values = Json::array();
    for (const auto& v : c.values) values.push_back(encode(v));
    return Json{{"column", c.column}, {"op", std::string(toString(c.op))}, {"values", values}, {"caseInsensitive", c.caseInsensitive}};
}

// The labels given to field() and within() follow the path to the item being read: the third value
// of a condition is decoded under "values" and then "[2]".
FilterCondition decodeFilterCondition(const Json& j) {
    FilterCondition c;
    c.column = field(j, "column", [](const Json& v) { return getString(v); });
    c.op =
        field(j, "op", [](const Json& v) { return getEnum<CompareOp>(v, compareOpFromString, "CompareOp"); });
    const Json& values = member(j, "values");
    if (!values.is_array()) within("values", [&] { typeMismatch("Array", values); });
    for (std::size_t i = 0; i < values.size(); ++i)
        c.values.push_back(within("values", [&] {
            return within("[" + std::to_string(i) + "]", [&] { return decodeDataValue(values[i]); });
        }));
    c.caseInsensitive = field(j, "caseInsensitive", [](const Json& v) { return getBool(v); });
    return c;
}

Json encode(const FilterGroup& g) {
    Json conditions = Json::array();
    for (const auto& c : g.conditions) conditions.push_back(encode(c));
    // A mode other than all is written as any, which is exact only while the enumeration has these
    // two modes.
    return Json{{"mode", g.mode == FilterGroup::Mode::all ? "all" : "any"}, {"conditions", conditions}};
}

FilterGroup decodeFilterGroup(const Json& j) {
    FilterGroup g;
    g.mode = field(j, "mode", [](const Json& v) {
        return getEnum<FilterGroup::Mode>(
            v,
            [](std::string_view s) -> std::optional<FilterGroup::Mode> {
                // The spelling must match exactly; All or ANY gives nothing here, which leaves
                // getEnum() without a mode.
                if (s == "all") return FilterGroup::Mode::all;
                if (s == "any") return FilterGroup::Mode::any;
                return std::nullopt;
            },
            "FilterGroup.Mode");
    });
    const Json& conditions = member(j, "conditions");
    // An empty array passes and gives a group without conditions, for which preview() adds no
    // WHERE.
    if (!conditions.is_array()) within("conditions", [&] { typeMismatch("Array", conditions); });
    for (std::size_t i = 0; i < conditions.size(); ++i)
        g.conditions.push_back(within("conditions", [&] {
            return within("[" + std::to_string(i) + "]",
                          [&] { return decodeFilterCondition(conditions[i]); });
        }));
    return g;
}

Json encode(const SortSpec& s) {
    Json j{{"column", s.column}, {"ascending", s.ascending}};
    // nullsFirst has three states: absent is not the same as false, so it is written only when
    // set.
    putOptional(j, "nullsFirst", s.nullsFirst);
    return j;
}

SortSpec decodeSortSpec(const Json& j) {
    SortSpec s;
    s.column = field(j, "column", [](const Json& v) { return getString(v); });
    s.ascending = field(j, "ascending", [](const Json& v) { return getBool(v); });
    if (auto* v = optionalMember(j, "nullsFirst"))
        s.nullsFirst = within("nullsFirst", [&] { return getBool(*v); });
    return s;
}

// Only a decimal fills the payload: precision 10 and scale 2 give {"decimal": {"precision": 10,
// "scale": 2}}, while a date gives {"date": {}}.
Json encode(const ColumnType& t) {
    Json payload = Json::object();
    if (t.type == ColumnType::Case::decimal) payload = Json{{"precision", t.precision}, {"scale", t.scale}};
    return Json{{std::string(columnTypeCases[static_cast<std::size_t>(t.type)]), payload}};
}

ColumnType decodeColumnType(const Json& j) {
    const auto [index, payload] = caseMember(j, columnTypeCases);
    // The payload must be an object for each case, also for those that store nothing in it.
    requireObject(*payload);
    ColumnType t;
    t.type = static_cast<ColumnType::Case>(index);
    if (t.type == ColumnType::Case::decimal) {
        t.precision = getInteger(member(*payload, "precision"));
        t.scale = getInteger(member(*payload, "scale"));
    }
    return t;
}

// The optionals are left out when absent. columnTypes, allText, skipRows, ignoreErrors and
// replaceExisting are written every time, because the decoder asks for them with member().
Json encode(const ImportOptions& o) {
    Json j = Json::object();
    putOptional(j, "delimiter", o.delimiter);
    putOptional(j, "hasHeader", o.hasHeader);
    putOptional(j, "quote", o.quote);
    putOptional(j, "escape", o.escape);
    putOptional(j, "nullStrings", o.nullStrings);
    putOptional(j, "dateFormat", o.dateFormat);
    putOptional(j, "timestampFormat", o.timestampFormat);
    putOptional(j, "decimalSeparator", o.decimalSeparator);
    Json types = Json::object();
    // Keyed by column name, so the order of the members carries no meaning. Without any types an
    // empty object is still written.
    for (const auto& [name, t] : o.columnTypes) types[name] = encode(t);
    j["columnTypes"] = types;
    j["allText"] = o.allText;
    j["skipRows"] = o.skipRows;
    putOptional(j, "sampleSize", o.sampleSize);
    j["ignoreErrors"] = o.ignoreErrors;
    putOptional(j, "sourceTable", o.sourceTable);
    j["replaceExisting"] = o.replaceExisting;
    return j;
}

ImportOptions decodeImportOptions(const Json& j) {
    ImportOptions o;
    // A missing member leaves out untouched, so the option stays absent.
    const auto text = [&](const char* key, std::optional<std::string>& out) {
        if (auto* v = optionalMember(j, key)) out = getString(*v);
    };
    text("delimiter", o.delimiter);
    if (auto* v = optionalMember(j, "hasHeader")) o.hasHeader = getBool(*v);
    text("quote", o.quote);
    text("escape", o.escape);
    if (auto* v = optionalMember(j, "nullStrings")) {
        if (!v->is_array()) typeMismatch("Array", *v);
        // Created before the loop, so an empty array gives an empty list, which stays distinct
        // from a missing member.
        o.nullStrings.emplace();
        for (const auto& s : *v) o.nullStrings->push_back(getString(s));
    }
    text("dateFormat", o.dateFormat);
    text("timestampFormat", o.timestampFormat);
    text("decimalSeparator", o.decimalSeparator);
    const Json& types = member(j, "columnTypes");
    requireObject(types);
    for (const auto& [name, t] : types.items()) o.columnTypes[name] = decodeColumnType(t);
    o.allText = getBool(member(j, "allText"));
    o.skipRows = getInteger(member(j, "skipRows"));
    if (auto* v = optionalMember(j, "sampleSize")) o.sampleSize = getInteger(*v);
    o.ignoreErrors = getBool(member(j, "ignoreErrors"));
    text("sourceTable", o.sourceTable);
    o.replaceExisting = getBool(member(j, "replaceExisting"));
    return o;
}

Json encode(const ExportOptions& o) {
    return Json{{"delimiter", o.delimiter}, {"header", o.header}, {"parquetCompression", o.parquetCompression}, {"jsonArray", o.jsonArray}};
}

// The four members that encode() writes are all required here; a missing one is not replaced by
// the default of ExportOptions.
ExportOptions decodeExportOptions(const Json& j) {
    ExportOptions o;
    o.delimiter = getString(member(j, "delimiter"));
    o.header = getBool(member(j, "header"));
    o.parquetCompression = getString(member(j, "parquetCompression"));
    o.jsonArray = getBool(member(j, "jsonArray"));
    return o;
}

}  // namespace DiduzData::JSON
