/*
 * Converts transform pipelines, sources and steps to and from JSON. Each variant value becomes an
 * object with one member, named after the alternative, whose value is an object of its fields; a
 * lone unnamed field goes under "_0". The encoders pick that name by visiting the variant or by
 * index, and the decoders find it with caseOf() and branch on its index, so the name arrays, the
 * enumerators and the switch cases must keep the same order. Decoding nests at(), within() and the
 * list helpers, so a failure carries the keys and array positions that lead to it.
 */
#include "DiduzData/Transform/TransformJSON.hpp"

#include "DiduzData/Engine/DataJSON.hpp"
#include "Platform/Json.hpp"

namespace DiduzData::Transform::JSON {
namespace {

using namespace Platform::Json;
namespace DJ = DiduzData::JSON;

// Inherits the call operators of several lambdas as one overload set, so std::visit picks the
// lambda by the alternative's type. An alternative that no lambda accepts is a compile error.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Lets Overloaded{...} take its base types from the lambdas in the braces.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// The one member of `j` named after one of `cases` (other members ignored): its index and value, which
// must be an object.
template <std::size_t N>
std::pair<std::size_t, const Json*> caseOf(const Json& j, const std::array<std::string_view, N>& cases) {
    // Checked first because the lookups below need an object.
    requireObject(j);
    std::optional<std::pair<std::size_t, const Json*>> found;
    int count = 0;
    // The loop runs over the known names, not over the members of j, which is why unknown members
    // do not count. For sourceCases, an object with both "file" and "range" ends with a count of 2
    // and one with neither ends with 0; both are refused.
    for (std::size_t i = 0; i < N; ++i)
        if (auto it = j.find(cases[i]); it != j.end()) {
            ++count;
            // Keeps a pointer into j rather than a copy, so the result is usable only while j is
            // alive and unchanged.
            found = {i, &*it};
        }
    // Must come before found is dereferenced: a count of 1 is what guarantees that it holds a
    // value.
    if (count != 1) fail("Invalid number of keys found, expected one.");
    requireObject(*found->second);
    return *found;
}

// Wraps a payload under its case name: one("rows", {"_0": 5}) gives {"rows": {"_0": 5}}. This is
// the shape that caseOf() takes apart.
Json one(std::string_view name, Json payload) { return Json{{std::string(name), std::move(payload)}}; }

// `decode` of the required member `key` of `obj`; a failure inside names the member in its path.
template <class F>
auto at(const Json& obj, const char* key, F&& decode) -> decltype(decode(obj)) {
    // The lookup stays outside within(), so the key is added here only to failures raised by
    // decode.
    const Json& value = member(obj, key);
    return within(key, [&] { return decode(value); });
}

// The path element of an array entry, counted from zero: the third entry is "[2]".
std::string position(std::size_t i) { return "[" + std::to_string(i) + "]"; }

// Reads an array of strings in order; an empty array gives an empty vector. Each element is read
// inside its own within(), so a bad entry is reported with its position.
std::vector<std::string> strings(const Json& j) {
    // Needed because size() also works on other JSON types: a null has size 0 and would otherwise
    // pass as an empty list.
    if (!j.is_array()) typeMismatch("Array", j);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < j.size(); ++i) out.push_back(within(position(i), [&] { return getString(j[i]); }));
    return out;
}

// The counterpart of strings() for integers, used for split positions and date columns.
std::vector<std::int64_t> integers(const Json& j) {
    if (!j.is_array()) typeMismatch("Array", j);
    std::vector<std::int64_t> out;
    for (std::size_t i = 0; i < j.size(); ++i) out.push_back(within(position(i), [&] { return getInteger(j[i]); }));
    return out;
}

// Decodes an array by calling decode on each element. T cannot be deduced from the arguments, so
// callers name it, as in list<JoinKey>(v, ...).
template <class T, class F>
std::vector<T> list(const Json& j, F decode) {
    if (!j.is_array()) typeMismatch("Array", j);
    std::vector<T> out;
    for (std::size_t i = 0; i < j.size(); ++i) out.push_back(within(position(i), [&] { return decode(j[i]); }));
    return out;
}

// The inverse of list(): encodes the items in order, which matters for sort keys and pipeline
// steps.
template <class T, class F>
Json array(const std::vector<T>& items, F encode) {
    // Starts from an explicit array because a default Json is null. Without it an empty vector
    // would be written as null, which list() does not accept as an array.
    Json out = Json::array();
    for (const auto& v : items) out.push_back(encode(v));
    return out;
}

// Gives nullopt when optionalMember() finds nothing; a member that is found must still decode as a
// string, and a failure there names the key.
std::optional<std::string> optionalText(const Json& j, const char* key) {
    if (auto* v = optionalMember(j, key)) return within(key, [&] { return getString(*v); });
    return std::nullopt;
}

// Turns a name into the enumerator with the same index, so names must list the enumerators in
// declaration order, starting at 0. With missingNames, "all" is found at index 1 and becomes
// MissingMode::all. The comparison is exact, including case.
template <class E, std::size_t N>
E rawEnum(const Json& j, const std::array<std::string_view, N>& names, const char* type) {
    return getEnum<E>(j, [&](std::string_view s) -> std::optional<E> {
        for (std::size_t i = 0; i < N; ++i)
            if (names[i] == s) return static_cast<E>(i);
        // An unknown name is handed to getEnum() as nullopt, along with the type name.
        return std::nullopt;
    }, type);
}

// Indexed by ConversionErrorPolicy when encoding and searched by rawEnum() when decoding; a
// changed order would change the meaning of stored documents.
constexpr std::array<std::string_view, 2> policyNames = {"null", "fail"};
// Follows the order of MissingMode, for the same two-way use.
constexpr std::array<std::string_view, 2> missingNames = {"any", "all"};
// decodeSource() branches on these positions: 0 is a dataset, 1 a file, and the rest a range.
constexpr std::array<std::string_view, 3> sourceCases = {"dataset", "file", "range"};
// The positions match the index tests in decodeSplit().
constexpr std::array<std::string_view, 3> splitCases = {"delimiter", "positions", "regex"};
// Position 0 stands for FillConstant; the others follow FillFrom in order, shifted by one.
constexpr std::array<std::string_view, 5> fillCases = {"constant", "previous", "next", "mean", "median"};
// The first four names belong to the alternatives that carry fields; the last four follow
// TextSimple in order, shifted by four.
constexpr std::array<std::string_view, 8> textCases = {"regex", "before", "after", "substring",
                                                       "length", "trim", "uppercase", "lowercase"};
// decodeSample() takes position 0 as a row count and the other as a percentage.
constexpr std::array<std::string_view, 2> sampleCases = {"rows", "percent"};

Json encodeSplit(const SplitMode& m) {
    // The names written here are literals, so they have to match splitCases for decodeSplit() to
    // find them.
    return std::visit(Overloaded{[](const SplitByDelimiter& d) { return one("delimiter", Json{{"_0", d.delimiter}}); },
                                 [](const SplitAtPositions& p) { return one("positions", Json{{"_0", p.positions}}); },
                                 [](const SplitByRegex& r) { return one("regex", Json{{"_0", r.pattern}}); }},
                      m);
}

SplitMode decodeSplit(const Json& j) {
    // i is the position in splitCases and p points to the payload object inside j.
    const auto [i, p] = caseOf(j, splitCases);
    if (i == 0) return SplitByDelimiter{at(*p, "_0", [](const Json& v) { return getString(v); })};
    if (i == 1) return SplitAtPositions{at(*p, "_0", [](const Json& v) { return integers(v); })};
    return SplitByRegex{at(*p, "_0", [](const Json& v) { return getString(v); })};
}

Json encodeFill(const FillStrategy& f) {
    if (const auto* c = std::get_if<FillConstant>(&f)) return one("constant", Json{{"_0", DJ::encode(c->value)}});
    // Skips the "constant" entry: FillFrom::mean is 2, so the name is fillCases[3], "mean". The
    // payload is an empty object, not null, because caseOf() requires an object.
    return one(fillCases[1 + static_cast<std::size_t>(std::get<FillFrom>(f))], Json::object());
}

FillStrategy decodeFill(const Json& j) {
    const auto [i, p] = caseOf(j, fillCases);
    if (i == 0) return FillConstant{at(*p, "_0", [](const Json& v) { return DJ::decodeDataValue(v); })};
    // Undoes the shift of encodeFill(): "mean" is found at 3 and becomes enumerator 2. The
    // payload's contents are not looked at.
    return static_cast<FillFrom>(i - 1);
}

Json encodeText(const TextOperation& t) {
    return std::visit(
        Overloaded{[](const TextRegex& r) { return one("regex", Json{{"pattern", r.pattern}, {"group", r.group}}); },
                   [](const TextBefore& b) { return one("before", Json{{"_0", b.text}}); },
                   [](const TextAfter& a) { return one("after", Json{{"_0", a.text}}); },
                   [](const TextSubstring& s) {
                       // Built as a variable because length is added only when it is set.
                       Json p{{"start", s.start}};
                       // Leaving the member out keeps "to the end" distinct from a stored length
                       // of 0.
                       if (s.length) p["length"] = *s.length;
                       return one("substring", p);
                   },
                   [](TextSimple s) { return one(textCases[4 + static_cast<std::size_t>(s)], Json::object()); }},
        t);
}

TextOperation decodeText(const Json& j) {
    const auto [i, p] = caseOf(j, textCases);
    // The case numbers are positions in textCases.
    switch (i) {
        case 0:
            // Braced initializers are evaluated left to right, so when both members are bad the
            // failure reported is the one for "pattern".
            return TextRegex{at(*p, "pattern", [](const Json& v) { return getString(v); }),
                             at(*p, "group", [](const Json& v) { return getInteger(v); })};
        case 1:
            return TextBefore{at(*p, "_0", [](const Json& v) { return getString(v); })};
        case 2:
            return TextAfter{at(*p, "_0", [](const Json& v) { return getString(v); })};
        case 3: {
            // The length begins as nullopt and is filled in only if the member is found.
            TextSubstring s{at(*p, "start", [](const Json& v) { return getInteger(v); }), std::nullopt};
            if (auto* v = optionalMember(*p, "length"))
                s.length = within("length", [&] { return getInteger(*v); });
            return s;
        }
        // Positions 4 to 7 become enumerators 0 to 3; "lowercase" at 7 gives 3.
        default: return static_cast<TextSimple>(i - 4);
    }
}

Json encodeSample(const SampleSize& s) {
    // The alternative decides the case name, so a row count and a percentage of the same size stay
    // distinct in the document.
    if (const auto* r = std::get_if<SampleRows>(&s)) return one("rows", Json{{"_0", r->rows}});
    return one("percent", Json{{"_0", std::get<SamplePercent>(s).percent}});
}

SampleSize decodeSample(const Json& j) {
    const auto [i, p] = caseOf(j, sampleCases);
    if (i == 0) return SampleRows{at(*p, "_0", [](const Json& v) { return getInteger(v); })};
    // Read as a double, unlike the row count above, so fractional percentages survive a round
    // trip.
    return SamplePercent{at(*p, "_0", [](const Json& v) { return getDouble(v); })};
}

// Writes the column and name only when set. The name derived by outputName() is not stored, so an
// absent name is still absent after a round trip.
Json encodeAggregation(const Aggregation& a) {
    Json j{{"function", std::string(toString(a.function))}};
    if (a.column) j["column"] = *a.column;
    if (a.name) j["name"] = *a.name;
    return j;
}

// The three values fill Aggregation by position: function, column, name.
Aggregation decodeAggregation(const Json& j) {
    return {at(j, "function",
               [](const Json& v) {
                   return rawEnum<AggregateFunction>(v, aggregateFunctionNames, "AggregateFunction");
               }),
            optionalText(j, "column"), optionalText(j, "name")};
}

// The default nlohmann object sorts its keys, so the text comes out as c0, c1, r0, r1 whatever the
// order here.
Json encodeRange(const DiduzCore::RangeRef& r) { return Json{{"r0", r.r0}, {"c0", r.c0}, {"r1", r.r1}, {"c1", r.c1}}; }

DiduzCore::RangeRef decodeRange(const Json& j) {
    const auto integer = [&](const char* key) { return at(j, key, [](const Json& v) { return getInteger(v); }); };
    // Function arguments have no fixed evaluation order, so if two members are bad, either may be
    // the one reported.
    return DiduzCore::RangeRef::raw(integer("r0"), integer("c0"), integer("r1"), integer("c1"));
}

}  // namespace

Json encode(const TransformSource& s) {
    return std::visit(Overloaded{[](const DatasetSource& d) { return one("dataset", Json{{"_0", d.name}}); },
                                 [](const FileSource& f) {
                                     Json p{{"url", f.url}, {"options", DJ::encode(f.options)}};
                                     // Left out when the format is not set, so decoding gives back
                                     // an absent format.
                                     if (f.format) p["format"] = std::string(toString(*f.format));
                                     return one("file", p);
                                 },
                                 [](const RangeSource& r) {
                                     // The sheet identifier is stored under "diduzID";
                                     // decodeSource() reads the same key, so the two must change
                                     // together.
                                     return one("range", Json{{"diduzID", r.sheetID}, {"range", encodeRange(r.range)},
                                                              {"hasHeader", r.hasHeader}, {"dateColumns", r.dateColumns}});
                                 }},
                      s);
}

TransformSource decodeSource(const Json& j) {
    const auto [i, p] = caseOf(j, sourceCases);
    // The init-captures make plain copies of the structured bindings, since not every compiler
    // lets a lambda capture them directly. The explicit return type is needed because the branches
    // return different alternatives.
    return within(std::string(sourceCases[i]), [&, i = i, p = p]() -> TransformSource {
        const auto text = [&](const char* key) { return at(*p, key, [](const Json& v) { return getString(v); }); };
        if (i == 0) return DatasetSource{text("_0")};
        if (i == 1) {
            FileSource f;
            f.url = text("url");
            if (f.url.find(':') == std::string::npos) fail("The source url " + f.url + " is not a valid URL.");
            if (auto* v = optionalMember(*p, "format"))
                f.format = within("format", [&] { return getEnum<DataFileFormat>(*v, dataFileFormatFromString, "DataFileFormat"); });
            f.options = at(*p, "options", [](const Json& v) { return DJ::decodeImportOptions(v); });
            return f;
        }
        // Reached for position 2, as caseOf() returns only positions within sourceCases. The
        // initializers follow the field order of RangeSource.
        return RangeSource{at(*p, "diduzID", [](const Json& v) { return getInteger(v); }), at(*p, "range", decodeRange),
                           at(*p, "hasHeader", [](const Json& v) { return getBool(v); }), at(*p, "dateColumns", integers)};
    });
}

// Builds the payload from the step's alternative first, then wraps it under the step's name. The
// keys must match those that decodeStep() reads.
Json encode(const TransformStep& step) {
    using namespace Steps;
    // Uses the enumerator as the index into policyNames; ChangeType and ParseDate share it.
    const auto policy = [](ConversionErrorPolicy e) { return std::string(policyNames[static_cast<std::size_t>(e)]); };
    const Json payload = std::visit(
        Overloaded{
            [](const Filter& s) { return Json{{"_0", DJ::encode(s.group)}}; },
            [](const Sort& s) { return Json{{"_0", array(s.keys, [](const SortSpec& k) { return DJ::encode(k); })}}; },
            [](const RenameColumn& s) { return Json{{"from", s.from}, {"to", s.to}}; },
            [](const RemoveColumns& s) { return Json{{"_0", s.columns}}; },
            [](const SelectColumns& s) { return Json{{"_0", s.columns}}; },
            [](const ReorderColumns& s) { return Json{{"_0", s.columns}}; },
            [&](const ChangeType& s) {
                Json j{{"column", s.column}, {"to", DJ::encode(s.to)}, {"onError", policy(s.onError)}};
                // The format is optional, so it is added after the fixed members and only when
                // set.
                if (s.format) j["format"] = *s.format;
                return j;
            },
            [](const SplitColumn& s) {
                // The split mode is itself a case object, so it nests: "by" may hold {"delimiter":
                // {"_0": ","}}.
                return Json{{"column", s.column}, {"by", encodeSplit(s.by)}, {"into", s.into}, {"keepOriginal", s.keepOriginal}};
            },
            [](const MergeColumns& s) {
                return Json{{"columns", s.columns}, {"separator", s.separator}, {"into", s.into}, {"keepOriginals", s.keepOriginals}};
            },
            [](const Join& s) {
                return Json{{"dataset", s.dataset},
                            {"kind", std::string(toString(s.kind))},
                            {"keys", array(s.keys, [](const JoinKey& k) { return Json{{"left", k.left}, {"right", k.right}}; })},
                            {"suffix", s.suffix}};
            },
            [](const GroupBy& s) { return Json{{"keys", s.keys}, {"aggregations", array(s.aggregations, encodeAggregation)}}; },
            [](const Pivot& s) {
                return Json{{"rowKeys", s.rowKeys}, {"column", s.column}, {"value", s.value},
                            {"aggregation", std::string(toString(s.aggregation))}};
            },
            [](const Unpivot& s) { return Json{{"columns", s.columns}, {"nameColumn", s.nameColumn}, {"valueColumn", s.valueColumn}}; },
            [](const RemoveDuplicates& s) { return Json{{"columns", s.columns}}; },
            [](const FillMissing& s) { return Json{{"columns", s.columns}, {"strategy", encodeFill(s.strategy)}}; },
            [](const DropMissing& s) {
                return Json{{"columns", s.columns}, {"mode", std::string(missingNames[static_cast<std::size_t>(s.mode)])}};
            },
            [](const ReplaceValues& s) {
                return Json{{"column", s.column},
                            {"replacements", array(s.replacements, [](const Replacement& r) {
                                 return Json{{"from", DJ::encode(r.from)}, {"to", DJ::encode(r.to)}};
                             })},
                            {"matchSubstring", s.matchSubstring}};
            },
            [&](const ParseDate& s) {
                return Json{{"column", s.column}, {"format", s.format}, {"asTimestamp", s.asTimestamp}, {"onError", policy(s.onError)}};
            },
            [](const ExtractText& s) {
                Json j{{"column", s.column}, {"operation", encodeText(s.operation)}};
                // Written only when a target column is set; decodeStep() reads it with
                // optionalText().
                if (s.into) j["into"] = *s.into;
                return j;
            },
            [](const CalculatedColumn& s) { return Json{{"name", s.name}, {"expression", s.expression}}; },
            [](const Limit& s) { return Json{{"_0", s.count}}; },
            [](const Sample& s) { return Json{{"_0", encodeSample(s.size)}, {"seed", s.seed}}; },
            [](const AppendDataset& s) { return Json{{"_0", s.dataset}}; },
        },
        step);
    // The variant index selects the name, so stepKindNames must follow the order of the
    // alternatives in TransformStep.
    return one(stepKindNames[step.index()], payload);
}

TransformStep decodeStep(const Json& j) {
    using namespace Steps;
    const auto [kind, pp] = caseOf(j, stepKindNames);
    // Adds the step's name to the path of a failure. Within a pipeline, a bad left join key is
    // located through steps, its position, the step name, keys, the key's position and left.
    return within(std::string(stepKindNames[kind]), [&, kind = kind, pp = pp]() -> TransformStep {
    const Json& p = *pp;
    const auto text = [&](const char* key) { return at(p, key, [](const Json& v) { return getString(v); }); };
    const auto texts = [&](const char* key) { return at(p, key, strings); };
    const auto flag = [&](const char* key) { return at(p, key, [](const Json& v) { return getBool(v); }); };
    const auto policy = [&](const char* key) {
        return at(p, key, [](const Json& v) { return rawEnum<ConversionErrorPolicy>(v, policyNames, "ConversionErrorPolicy"); });
    };
    // The case numbers are positions in stepKindNames. Inside each case the braced values fill the
    // step by position, so they must follow its field order.
    switch (kind) {
        case 0: return Filter{at(p, "_0", [](const Json& v) { return DJ::decodeFilterGroup(v); })};
        case 1: return Sort{at(p, "_0", [](const Json& v) { return list<SortSpec>(v, DJ::decodeSortSpec); })};
        case 2: return RenameColumn{text("from"), text("to")};
        case 3: return RemoveColumns{texts("_0")};
        case 4: return SelectColumns{texts("_0")};
        case 5: return ReorderColumns{texts("_0")};
        case 6: return ChangeType{text("column"), at(p, "to", [](const Json& v) { return DJ::decodeColumnType(v); }), policy("onError"), optionalText(p, "format")};
        case 7: return SplitColumn{text("column"), at(p, "by", [](const Json& v) { return decodeSplit(v); }), texts("into"), flag("keepOriginal")};
        case 8: return MergeColumns{texts("columns"), text("separator"), text("into"), flag("keepOriginals")};
        case 9:
            return Join{text("dataset"), at(p, "kind", [](const Json& v) { return rawEnum<JoinKind>(v, joinKindNames, "JoinKind"); }),
                        at(p, "keys", [](const Json& v) {
                            // Nested lists add a position at each level, so a failure names the
                            // exact key pair and side.
                            return list<JoinKey>(v, [](const Json& k) {
                                return JoinKey{at(k, "left", [](const Json& x) { return getString(x); }),
                                               at(k, "right", [](const Json& x) { return getString(x); })};
                            });
                        }),
                        text("suffix")};
        case 10: return GroupBy{texts("keys"), at(p, "aggregations", [](const Json& v) { return list<Aggregation>(v, decodeAggregation); })};
        case 11:
            return Pivot{texts("rowKeys"), text("column"), text("value"),
                         at(p, "aggregation", [](const Json& v) { return rawEnum<AggregateFunction>(v, aggregateFunctionNames, "AggregateFunction"); })};
        case 12: return Unpivot{texts("columns"), text("nameColumn"), text("valueColumn")};
        case 13: return RemoveDuplicates{texts("columns")};
        case 14: return FillMissing{texts("columns"), at(p, "strategy", [](const Json& v) { return decodeFill(v); })};
        case 15: return DropMissing{texts("columns"), at(p, "mode", [](const Json& v) { return rawEnum<MissingMode>(v, missingNames, "MissingMode"); })};
        case 16:
            return ReplaceValues{text("column"), at(p, "replacements", [](const Json& v) {
                                     return list<Replacement>(v, [](const Json& r) {
                                         return Replacement{at(r, "from", [](const Json& x) { return DJ::decodeDataValue(x); }),
                                                            at(r, "to", [](const Json& x) { return DJ::decodeDataValue(x); })};
                                     });
                                 }),
                                 flag("matchSubstring")};
        case 17: return ParseDate{text("column"), text("format"), flag("asTimestamp"), policy("onError")};
        case 18: return ExtractText{text("column"), at(p, "operation", [](const Json& v) { return decodeText(v); }), optionalText(p, "into")};
        case 19: return CalculatedColumn{text("name"), text("expression")};
        case 20: return Limit{at(p, "_0", [](const Json& v) { return getInteger(v); })};
        case 21: return Sample{at(p, "_0", [](const Json& v) { return decodeSample(v); }), at(p, "seed", [](const Json& v) { return getInteger(v); })};
        // Takes whatever position has no case above. A name added to stepKindNames needs its own
        // case, or it would be read as AppendDataset.
        default: return AppendDataset{text("_0")};
    }
    });
}

Json encode(const TransformPipeline& p) {
    // encode is overloaded and so cannot be passed to array() by name; the lambda selects the step
    // overload.
    return Json{{"id", p.id.string()}, {"name", p.name}, {"source", encode(p.source)},
                {"steps", array(p.steps, [](const TransformStep& s) { return encode(s); })}};
}

TransformPipeline decodePipeline(const Json& j) {
    TransformPipeline p;
    const auto text = [&](const char* key) { return at(j, key, [](const Json& v) { return getString(v); }); };
    // A missing or non-text id fails inside text(); text that does not parse as a UUID gives an
    // empty result, refused on the next line.
    const auto id = Platform::Uuid::fromString(text("id"));
    if (!id) fail("The pipeline id is not a UUID.");
    p.id = *id;
    p.name = text("name");
    p.source = at(j, "source", decodeSource);
    // Steps keep their stored order. One bad step fails the whole call, so the caller does not
    // receive a partly filled pipeline.
    p.steps = at(j, "steps", [](const Json& v) { return list<TransformStep>(v, decodeStep); });
    return p;
}

}  // namespace DiduzData::Transform::JSON
