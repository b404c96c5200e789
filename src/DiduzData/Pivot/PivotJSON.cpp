/*
 * Turns pivot definitions into nlohmann JSON values and back. Writing wraps each chosen variant in
 * an object with one member named after it; reading finds that member with caseOf and decodes its
 * payload. Member reads go through at, directly or by way of with and withOptional, so a failure
 * gathers its path while it unwinds, and topLevel turns it into one Platform::JsonDecodeError. The
 * decoders take a parsed document, which parse makes from text while limiting its nesting.
 */
#include "DiduzData/Pivot/PivotJSON.hpp"

#include <cmath>

#include "DiduzData/Engine/DataJSON.hpp"
#include "Platform/Json.hpp"

namespace DiduzData::Pivot::JSON {
namespace {

using namespace Platform::Json;
namespace DJ = DiduzData::JSON;

// A failure on its way out of nested members, collecting the path from the inside out.
struct PathFailure {
    std::string path;
    std::string message;
};

// Runs `f` on the member `key` of `obj` (through `get`), prefixing the key to the path of any failure.
template <class F>
auto at(const std::string& key, F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (PathFailure& p) {
        // A bad "sort" in the first row field starts as "sort", becomes "[0].sort" and then
        // "rows[0].sort", since no dot goes before an index. The failure is caught by reference
        // and rethrown as the same object, so the longer path travels on.
        p.path = key + (p.path.starts_with('[') ? "" : ".") + p.path;
        throw;
    } catch (const Platform::JsonDecodeError& e) {
        throw PathFailure{key, e.what()};
    }
}

// The lookup runs inside at as well, so a missing key is reported under its own name just like a
// value that fails to decode.
template <class F>
auto with(const Json& obj, const char* key, F decode) {
    return at(key, [&] { return decode(member(obj, key)); });
}

// An absent member gives an empty optional, but a present one that fails to decode is still an
// error. The decode(obj) in the return type is not run; it only names the decoder's result type.
template <class F>
auto withOptional(const Json& obj, const char* key, F decode) -> std::optional<decltype(decode(obj))> {
    return at(key, [&]() -> std::optional<decltype(decode(obj))> {
        if (const Json* v = optionalMember(obj, key)) return decode(*v);
        return std::nullopt;
    });
}

template <class T, class F>
std::vector<T> list(const Json& j, F decode) {
    if (!j.is_array()) typeMismatch("Array", j);
    std::vector<T> out;
    for (std::size_t i = 0; i < j.size(); ++i) out.push_back(at("[" + std::to_string(i) + "]", [&] { return decode(j[i]); }));
    return out;
}

template <class T, class F>
Json array(const std::vector<T>& items, F encode) {
    Json out = Json::array();
    for (const auto& v : items) out.push_back(encode(v));
    return out;
}

// The one member of `j` named after a case (other members ignored): the case's index and its object.
template <std::size_t N>
std::pair<std::size_t, const Json*> caseOf(const Json& j, const std::array<std::string_view, N>& cases) {
    // Must come before the search: find on a value that is not an object reports no match, which
    // would end in the less exact message about the number of keys.
    requireObject(j);
    std::optional<std::pair<std::size_t, const Json*>> found;
    int count = 0;
    for (std::size_t i = 0; i < N; ++i)
        if (auto it = j.find(cases[i]); it != j.end()) {
            ++count;
            found = {i, &*it};
        }
    // Two known cases are refused just like none. Past this line count is 1, so found is set and
    // can be dereferenced.
    if (count != 1) fail("Invalid number of keys found, expected one.");
    // The decoders read members of the payload, so it must be an object, even for a case without
    // fields. The returned pointer leads into j and lives only as long as that document.
    at(std::string(cases[found->first]), [&] { requireObject(*found->second); return 0; });
    return *found;
}

Json one(std::string_view name, Json payload) { return Json{{std::string(name), std::move(payload)}}; }

// nlohmann writes NaN and infinity as null, which would lose the number silently, so the write
// fails instead.
double finite(double d) {
    if (!std::isfinite(d)) fail("The number " + std::to_string(d) + " cannot be written as JSON.");
    return d;
}

std::string text(const Json& j) { return getString(j); }
bool flag(const Json& j) { return getBool(j); }
std::int64_t integer(const Json& j) { return getInteger(j); }
double number(const Json& j) { return getDouble(j); }
Json encodeValue(const DataValue& v) { return DJ::encode(v); }
std::vector<DataValue> dataValues(const Json& j) { return list<DataValue>(j, DJ::decodeDataValue); }

// Position matters in these tables: caseOf returns the index and the decoders branch on it, so
// "dataset" is 0 and "range" is 1. Reordering a table without its decoder would give stored names
// another meaning.
constexpr std::array<std::string_view, 2> sourceCases = {"dataset", "range"};
constexpr std::array<std::string_view, 2> groupingCases = {"datePart", "bin"};
constexpr std::array<std::string_view, 2> sortCases = {"label", "value"};
constexpr std::array<std::string_view, 2> baseCases = {"previous", "item"};
// encodeShowAs also picks the name by the variant's index, so these must stand in the order of the
// alternatives of PivotShowAs.
constexpr std::array<std::string_view, 7> showAsCases = {"none", "percentOfGrandTotal", "percentOfRowTotal",
                                                         "percentOfColumnTotal", "runningTotal", "differenceFrom",
                                                         "percentDifferenceFrom"};
constexpr std::array<std::string_view, 4> filterCases = {"include", "exclude", "condition", "top"};

Json encodeSource(const PivotSource& s) {
    if (const auto* d = std::get_if<DatasetSource>(&s)) return one("dataset", Json{{"_0", d->name}});
    // std::get throws std::bad_variant_access for any other alternative, so a new kind of source
    // needs a branch here, an entry in sourceCases and a branch in decodeSource.
    const auto& r = std::get<RangeSource>(s);
    return one("range", Json{{"diduzID", r.sheetID},
                             {"range", Json{{"r0", r.range.r0}, {"c0", r.range.c0}, {"r1", r.range.r1}, {"c1", r.range.c1}}},
                             {"hasHeader", r.hasHeader},
                             {"dateColumns", r.dateColumns}});
}

PivotSource decodeSource(const Json& j) {
    const auto [i, p] = caseOf(j, sourceCases);
    // The case name joins the path too, so a bad corner reads "source.range.range.c1": the member,
    // the case, the case's own member and the corner.
    return at(std::string(sourceCases[i]), [&]() -> PivotSource {
        if (i == 0) return DatasetSource{with(*p, "_0", text)};
        RangeSource r;
        r.sheetID = with(*p, "diduzID", integer);
        const std::int64_t r0 = with(*p, "range", [](const Json& g) { return with(g, "r0", integer); });
        const std::int64_t c0 = with(*p, "range", [](const Json& g) { return with(g, "c0", integer); });
        const std::int64_t r1 = with(*p, "range", [](const Json& g) { return with(g, "r1", integer); });
        const std::int64_t c1 = with(*p, "range", [](const Json& g) { return with(g, "c1", integer); });
        r.range.r0 = r0, r.range.c0 = c0, r.range.r1 = r1, r.range.c1 = c1;  // as stored, not normalised
        r.hasHeader = with(*p, "hasHeader", flag);
        r.dateColumns = with(*p, "dateColumns", [](const Json& a) { return list<std::int64_t>(a, integer); });
        return r;
    });
}

Json encodeGrouping(const PivotGrouping& g) {
    if (const auto* d = std::get_if<DatePart>(&g)) return one("datePart", Json{{"_0", std::string(toString(*d))}});
    const auto& b = std::get<Bin>(g);
    return one("bin", Json{{"start", finite(b.start)}, {"size", finite(b.size)}});
}

PivotGrouping decodeGrouping(const Json& j) {
    const auto [i, p] = caseOf(j, groupingCases);
    return at(std::string(groupingCases[i]), [&]() -> PivotGrouping {
        if (i == 0)
            return with(*p, "_0", [](const Json& v) { return getEnum<DatePart>(v, datePartFromString, "DatePart"); });
        // Braced initialisers run from left to right, so if both numbers are bad the error names
        // start.
        return Bin{with(*p, "start", number), with(*p, "size", number)};
    });
}

Json encodeSort(const PivotSort& s) {
    if (const auto* l = std::get_if<LabelSort>(&s)) return one("label", Json{{"ascending", l->ascending}});
    const auto& v = std::get<ValueSort>(s);
    return one("value", Json{{"index", v.index}, {"ascending", v.ascending}});
}

PivotSort decodeSort(const Json& j) {
    const auto [i, p] = caseOf(j, sortCases);
    return at(std::string(sortCases[i]), [&]() -> PivotSort {
        if (i == 0) return LabelSort{with(*p, "ascending", flag)};
        return ValueSort{with(*p, "index", integer), with(*p, "ascending", flag)};
    });
}

Json encodeBase(const PivotBaseItem& b) {
    // An empty object rather than null, because caseOf accepts only an object as the payload when
    // the definition is read back.
    if (std::holds_alternative<PreviousItem>(b)) return one("previous", Json::object());
    return one("item", Json{{"_0", DJ::encode(std::get<BaseItem>(b).value)}});
}

PivotBaseItem decodeBase(const Json& j) {
    const auto [i, p] = caseOf(j, baseCases);
    if (i == 0) return PreviousItem{};
    return at("item", [&]() -> PivotBaseItem { return BaseItem{with(*p, "_0", DJ::decodeDataValue)}; });
}

Json encodeShowAs(const PivotShowAs& s) {
    const std::string_view name = showAsCases[s.index()];
    if (const auto* r = std::get_if<ShowAs::RunningTotal>(&s)) return one(name, Json{{"field", r->field}});
    if (const auto* d = std::get_if<ShowAs::DifferenceFrom>(&s))
        return one(name, Json{{"field", d->field}, {"base", encodeBase(d->base)}});
    if (const auto* d = std::get_if<ShowAs::PercentDifferenceFrom>(&s))
        return one(name, Json{{"field", d->field}, {"base", encodeBase(d->base)}});
    // Alternatives without fields end here. A new one with fields would land here too unless it
    // gets a branch, and its fields would be dropped without an error.
    return one(name, Json::object());
}

PivotShowAs decodeShowAs(const Json& j) {
    const auto [i, p] = caseOf(j, showAsCases);
    return at(std::string(showAsCases[i]), [&]() -> PivotShowAs {
        // The case numbers are positions in showAsCases, and default stands for the last, 6. A
        // name added to the table needs its own case, or it would be read as
        // PercentDifferenceFrom.
        switch (i) {
            case 0: return ShowAs::None{};
            case 1: return ShowAs::PercentOfGrandTotal{};
            case 2: return ShowAs::PercentOfRowTotal{};
            case 3: return ShowAs::PercentOfColumnTotal{};
            case 4: return ShowAs::RunningTotal{with(*p, "field", text)};
            case 5: return ShowAs::DifferenceFrom{with(*p, "field", text), with(*p, "base", decodeBase)};
            default: return ShowAs::PercentDifferenceFrom{with(*p, "field", text), with(*p, "base", decodeBase)};
        }
    });
}

Json encodeKind(const PivotFilterKind& k) {
    if (const auto* v = std::get_if<FilterKinds::Include>(&k)) return one("include", Json{{"_0", array(v->values, encodeValue)}});
    if (const auto* v = std::get_if<FilterKinds::Exclude>(&k)) return one("exclude", Json{{"_0", array(v->values, encodeValue)}});
    if (const auto* c = std::get_if<FilterKinds::Condition>(&k))
        return one("condition", Json{{"_0", std::string(toString(c->op))}, {"_1", array(c->values, encodeValue)}});
    const auto& t = std::get<FilterKinds::Top>(k);
    return one("top", Json{{"count", t.count}, {"valueIndex", t.valueIndex}, {"bottom", t.bottom}});
}

PivotFilterKind decodeKind(const Json& j) {
    const auto [i, p] = caseOf(j, filterCases);
    return at(std::string(filterCases[i]), [&]() -> PivotFilterKind {
        switch (i) {
            case 0: return FilterKinds::Include{with(*p, "_0", dataValues)};
            case 1: return FilterKinds::Exclude{with(*p, "_0", dataValues)};
            case 2:
                return FilterKinds::Condition{
                    with(*p, "_0", [](const Json& v) { return getEnum<CompareOp>(v, compareOpFromString, "CompareOp"); }),
                    with(*p, "_1", dataValues)};
            default:
                return FilterKinds::Top{with(*p, "count", integer), with(*p, "valueIndex", integer), with(*p, "bottom", flag)};
        }
    });
}

PivotCalculatedField decodeCalculated(const Json& j) { return {with(j, "name", text), with(j, "expression", text)}; }

// Wraps the public decoders. PathFailure has no base class, so a caller that catches
// JsonDecodeError or std::exception would miss it; here its message and path become one text
// ending in, for example, "(at rows[0].sort)".
template <class F>
auto topLevel(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const PathFailure& p) {
        throw Platform::JsonDecodeError(p.message + " (at " + p.path + ")");
    }
}

}  // namespace

Json encode(const PivotField& f) {
    Json out{{"name", f.name}, {"sort", encodeSort(f.sort)}};
    // An optional that is not set leaves its member out instead of writing null, here and in the
    // encoders below, which withOptional reads back as empty.
    if (f.grouping) out["grouping"] = encodeGrouping(*f.grouping);
    if (f.caption) out["caption"] = *f.caption;
    return out;
}

Json encode(const PivotValue& v) {
    Json out{{"field", v.field}, {"aggregation", std::string(toString(v.aggregation))}, {"showAs", encodeShowAs(v.showAs)}};
    if (v.numberFormat) out["numberFormat"] = *v.numberFormat;
    if (v.name) out["name"] = *v.name;
    return out;
}

Json encode(const PivotFilter& f) {
    Json out{{"field", f.field}, {"kind", encodeKind(f.kind)}};
    if (f.grouping) out["grouping"] = encodeGrouping(*f.grouping);
    return out;
}

Json encode(const PivotSpec& s) {
    // encode is overloaded, so array cannot deduce its function type from the bare name; the
    // lambdas settle which overload is meant.
    return Json{{"id", s.id.string()},
                {"name", s.name},
                {"source", encodeSource(s.source)},
                {"rows", array(s.rows, [](const PivotField& f) { return encode(f); })},
                {"columns", array(s.columns, [](const PivotField& f) { return encode(f); })},
                {"values", array(s.values, [](const PivotValue& v) { return encode(v); })},
                {"filters", array(s.filters, [](const PivotFilter& f) { return encode(f); })},
                {"calculatedFields", array(s.calculatedFields, [](const PivotCalculatedField& c) {
                     return Json{{"name", c.name}, {"expression", c.expression}};
                 })},
                {"showSubtotals", s.showSubtotals},
                {"showRowGrandTotals", s.showRowGrandTotals},
                {"showColumnGrandTotals", s.showColumnGrandTotals},
                {"layout", std::string(toString(s.layout))}};
}

namespace {
// These decoders let PathFailure through, so decodeSpec can use them for list elements. With
// decodeField in their place the path would break in two, ending in "(at sort) (at rows[0])"
// instead of "(at rows[0].sort)".
PivotField fieldOf(const Json& j) {
    return {with(j, "name", text), withOptional(j, "grouping", decodeGrouping), with(j, "sort", decodeSort),
            withOptional(j, "caption", text)};
}
PivotValue valueOf(const Json& j) {
    // The initialisers are positional. numberFormat and name are both optional texts, so swapping
    // them would still compile but mix up the two.
    return {with(j, "field", text),
            with(j, "aggregation", [](const Json& v) { return getEnum<PivotAggregation>(v, aggregationFromString, "PivotAggregation"); }),
            with(j, "showAs", decodeShowAs), withOptional(j, "numberFormat", text), withOptional(j, "name", text)};
}
PivotFilter filterOf(const Json& j) {
    return {with(j, "field", text), withOptional(j, "grouping", decodeGrouping), with(j, "kind", decodeKind)};
}
}  // namespace

PivotField decodeField(const Json& j) { return topLevel([&] { return fieldOf(j); }); }
PivotValue decodeValue(const Json& j) { return topLevel([&] { return valueOf(j); }); }
PivotFilter decodeFilter(const Json& j) { return topLevel([&] { return filterOf(j); }); }

// Members are read one after another and the first failure ends the read, so a caller gets a
// complete definition or an error, never a partly filled one.
PivotSpec decodeSpec(const Json& j) {
    return topLevel([&] {
        PivotSpec s;
        s.id = with(j, "id", [](const Json& v) {
            const auto id = Platform::Uuid::fromString(getString(v));
            if (!id) fail("The text " + v.dump() + " is not a UUID.");
            return *id;
        });
        s.name = with(j, "name", text);
        s.source = with(j, "source", decodeSource);
        s.rows = with(j, "rows", [](const Json& a) { return list<PivotField>(a, fieldOf); });
        s.columns = with(j, "columns", [](const Json& a) { return list<PivotField>(a, fieldOf); });
        s.values = with(j, "values", [](const Json& a) { return list<PivotValue>(a, valueOf); });
        s.filters = with(j, "filters", [](const Json& a) { return list<PivotFilter>(a, filterOf); });
        s.calculatedFields = with(j, "calculatedFields", [](const Json& a) { return list<PivotCalculatedField>(a, decodeCalculated); });
        s.showSubtotals = with(j, "showSubtotals", flag);
        s.showRowGrandTotals = with(j, "showRowGrandTotals", flag);
        s.showColumnGrandTotals = with(j, "showColumnGrandTotals", flag);
        s.layout = with(j, "layout", [](const Json& v) { return getEnum<PivotLayout>(v, layoutFromString, "PivotLayout"); });
        return s;
    });
}

Json parse(std::string_view text) {
    constexpr int maxDepth = 256;
    // The parser calls this while it reads, so a document that nests too deeply is refused before
    // the rest of it is built. Throwing stops the parse with its own message, whereas returning
    // false would only drop the value and go on.
    const Json::parser_callback_t depthCap = [](int depth, Json::parse_event_t, Json&) {
        if (depth > maxDepth) throw Platform::JsonDecodeError("The document nests deeper than 256 levels.");
        return true;
    };
    // With the last argument false, a syntax error gives a discarded value instead of an nlohmann
    // exception, and empty text does the same. What depthCap throws still passes through.
    Json doc = Json::parse(text.begin(), text.end(), depthCap, false);
    if (doc.is_discarded()) throw Platform::JsonDecodeError("The stored pivot table is not valid JSON.");
    return doc;
}

}  // namespace DiduzData::Pivot::JSON
