// The settings types of the step kinds as tables of members with their stored type and default, and the
// building of a step from a stored settings object: defaults merged under it, each member checked.

#include <algorithm>
#include <cmath>

#include "DiduzAutomation/Model/Detail/WorkflowCoding.hpp"
#include "DiduzData/Transform/TransformJSON.hpp"
#include "Platform/Json.hpp"

namespace DiduzAutomation {
namespace {

// Decides how checked() treats a member. The first five are checked by value alone, output is an
// object with a schema of its own, pipeline may be absent, and items become typed workflow items
// instead of stored JSON.
enum class Type { text, boolean, number, texts, option, output, pipeline, items };

// One row of a schema. The fallback is what a step gets when the setting is not given, and options
// lists the accepted strings of an option member; for other types it stays empty.
struct Member {
    const char* name;
    Type type;
    JSONValue fallback;
    std::vector<std::string> options = {};
};
using Schema = std::vector<Member>;

Member text(const char* name, const char* fallback = "") { return {name, Type::text, fallback}; }
Member flag(const char* name, bool fallback) { return {name, Type::boolean, fallback}; }
Member number(const char* name, double fallback) { return {name, Type::number, fallback}; }
Member texts(const char* name) { return {name, Type::texts, JSONValue::Array{}}; }
// The first case doubles as the default, so reordering the cases changes what a new step starts
// with. The list must not be empty, and the first case is copied out before the list is moved into
// the member.
Member option(const char* name, std::vector<std::string> cases) {
    JSONValue first(cases.front());
    return {name, Type::option, first, std::move(cases)};
}

// Shared by the output member of runTransform and runSQL. Its defaults describe cell A1 of
// "Result"; the dataset name "result" is stored beside it even while kind is "diduz".
const Schema& outputSchema() {
    static const Schema s = {option("kind", {"diduz", "dataset"}), text("dataset", "result"), text("diduz", "Result"), text("cell", "A1")};
    return s;
}

JSONValue defaults(const Schema& schema);

// Looks the schema up by the enum's numeric value. The table is built on the first call and lives
// until the program ends, so callers may hold the returned reference.
const Schema& schemaOf(StepKind k) {
    using K = StepKind;
    static const std::vector<Schema> schemas = [] {
        std::vector<Schema> all(stepKindCount);
        // The kind's value is the index, so stepKindCount must cover the highest enumerator or
        // this writes past the end. A kind without a put keeps an empty schema, and checked()
        // would then drop whatever settings it is given.
        const auto put = [&](K k, Schema s) { all[static_cast<std::size_t>(k)] = std::move(s); };
        // "unchanged" stands first because option() takes the first case as the default: a new
        // formatRange step leaves bold, italic and wrap as they are.
        const std::vector<std::string> toggle = {"unchanged", "on", "off"};
        put(K::openWorkbook, {text("path")});
        put(K::newWorkbook, {text("diduzName", "Sheet1")});
        put(K::importFile, {text("path"), text("format"), text("sourceDiduz"), text("diduz"), text("cell", "A1"),
                            flag("replaceExisting", true), text("delimiter"), flag("decimalComma", false), flag("inferTypes", true)});
        put(K::importDataset, {text("path"), text("name", "data"), flag("lazy", false)});
        put(K::rangeToDataset, {text("range", "*"), text("name", "data"), flag("hasHeader", true)});
        // The null fallbacks here are never stored: defaults() skips a pipeline member and fills
        // an output member from outputSchema().
        put(K::runTransform, {text("pipelineID"), {"pipeline", Type::pipeline, JSONValue()}, {"output", Type::output, JSONValue()}});
        put(K::runSQL, {text("sql"), {"output", Type::output, JSONValue()}});
        put(K::cleanRange, {text("range", "*"), flag("hasHeader", true), flag("trim", true),
                            option("changeCase", {"none", "upper", "lower", "title"}), flag("parseNumbers", false),
                            flag("parseDates", false), option("fillMissing", {"none", "previous", "constant"}), text("fillValue"),
                            flag("removeEmptyRows", true), flag("removeDuplicates", false), texts("duplicateColumns")});
        put(K::setCell, {text("diduz"), text("cell", "A1"), text("input")});
        put(K::setFormulaRange, {text("range", "A1"), text("formula")});
        put(K::sort, {text("range", "*"), texts("keys"), flag("hasHeader", true)});
        put(K::formatRange, {text("range", "A1"), text("numberFormat"), option("bold", toggle), option("italic", toggle), text("fill"),
                             text("textColor"), option("alignment", {"unchanged", "left", "center", "right"}), option("wrap", toggle),
                             number("fontSize", 0), number("columnWidth", 0)});
        put(K::renameSheet, {text("from"), text("to")});
        put(K::addSheet, {text("name")});
        put(K::deleteSheet, {text("name")});
        put(K::recalculate, {flag("failOnErrors", false)});
        put(K::runPython, {text("script")});
        put(K::createPivot, {option("source", {"range", "dataset"}), text("range", "*"), flag("hasHeader", true), text("dataset", "data"),
                             texts("rows"), texts("columns"), texts("values"), text("diduz", "Summary"), text("cell", "A1"),
                             flag("grandTotals", true), text("name", "PivotTable")});
        put(K::createChart, {text("range", "*"), text("kind", "auto"), text("title"), text("name", "Chart 1"), text("diduz"),
                             text("anchor", "E2"), number("width", 480), number("height", 300)});
        put(K::validate, {flag("noErrorValues", true), text("errorRange"), option("auditFailOn", {"off", "error", "warning"}),
                          texts("requiredCells"), texts("mustBeTrue")});
        put(K::exportFile, {text("path"), text("format"), text("diduz"), flag("failOnLoss", false)});
        put(K::exportPDF, {text("path"), texts("sheets"), option("orientation", {"asSet", "portrait", "landscape"}), flag("fitToWidth", true)});
        put(K::exportChart, {text("chart", "Chart 1"), text("path"), option("format", {"png", "pdf", "svg"}), number("scale", 2)});
        put(K::saveWorkbook, {text("path")});
        // The nested steps are declared like a setting so that they are read and checked with the
        // others, but checked() moves them into the step's typed items.
        put(K::forEachFile, {text("folder"), text("pattern", "*.csv"), flag("isolated", true), {"steps", Type::items, JSONValue::Array{}}});
        return all;
    }();
    return schemas[static_cast<std::size_t>(k)];
}

// Builds the object a stored settings object is merged over, so that a setting missing from an
// older or shorter document still has a value when checked() looks for it. For addSheet the result
// is an object with an empty name.
JSONValue defaults(const Schema& schema) {
    JSONValue::Object out;
    for (const auto& m : schema) {
        if (m.type == Type::pipeline) continue;  // absent unless given
        out.emplace(m.name, m.type == Type::output ? defaults(outputSchema()) : m.fallback);
    }
    return out;
}

// Names the JSON type for error messages by trying one accessor after another; whatever is none of
// the tested types is reported as a dictionary.
std::string kindOf(const JSONValue& found) {
    return found.isNull() ? "null" : found.stringValue() ? "a string" : found.numberValue() ? "a number"
           : found.boolValue() ? "a boolean" : found.arrayValue() ? "an array" : "a dictionary";
}

// Null is told apart from a wrong type: a null where text belongs gives valueNotFound, while a
// number there gives typeMismatch. The error's path starts with the member's name, and callers
// further out put their own components in front.
[[noreturn]] void mismatch(const char* expected, const JSONValue& found, const char* member) {
    const std::string what = kindOf(found);
    if (found.isNull())
        throw WorkflowDecodeError(WorkflowDecodeError::Kind::valueNotFound, std::string("Expected ") + expected + " value but found null instead.", {member});
    throw WorkflowDecodeError(WorkflowDecodeError::Kind::typeMismatch,
                              std::string("Expected to decode ") + expected + " but found " + what + " instead.", {member});
}

// The members checked by their value alone (no nested object, pipeline or items).
bool isPlain(Type type) {
    return type == Type::text || type == Type::boolean || type == Type::number || type == Type::texts || type == Type::option;
}

// Throws at the first value that does not fit and returns quietly otherwise. Both the building of
// a whole step and replacing() go through here, so a single edited member meets the same rules.
void checkPlain(const Member& m, const JSONValue& v) {
    switch (m.type) {
        case Type::text:
            if (!v.stringValue()) mismatch("String", v, m.name);
            break;
        case Type::boolean:
            if (!v.boolValue()) mismatch("Bool", v, m.name);
            break;
        case Type::number:
            if (!v.numberValue()) mismatch("Double", v, m.name);
            break;
        // Elements are checked too: ["a", 3] fails on the 3. The error names the member without
        // the element's index. An empty list passes.
        case Type::texts: {
            if (!v.arrayValue()) mismatch("Array<String>", v, m.name);
            for (const auto& e : *v.arrayValue())
                if (!e.stringValue()) mismatch("String", e, m.name);
            break;
        }
        case Type::option:
            // The type is tested before the value is looked up, since the search below
            // dereferences the string. Matching is exact, so "Upper" is refused for changeCase
            // although "upper" is accepted.
            if (!v.stringValue()) mismatch("String", v, m.name);
            if (std::find(m.options.begin(), m.options.end(), *v.stringValue()) == m.options.end())
                throw WorkflowDecodeError(WorkflowDecodeError::Kind::dataCorrupted,
                                          "Cannot initialize " + std::string(m.name) + " from invalid String value " + *v.stringValue(), {m.name});
            break;
        default:
            break;
    }
}

// Checks the merged object against the schema and keeps only its members.
JSONValue checked(const Schema& schema, const JSONValue& merged, std::vector<WorkflowItem>* items) {
    // The items pointer receives nested steps and may be null only for a schema without an items
    // member, as with outputSchema().
    const auto* o = merged.objectValue();
    // The object itself: its place is the caller's to name.
    if (!o) throw WorkflowDecodeError(WorkflowDecodeError::Kind::typeMismatch, "Expected to decode Dictionary but found " + kindOf(merged) + " instead.");
    // Filled from the schema's members alone, so keys the schema does not know are dropped here
    // and do not come back when the step is written.
    JSONValue::Object out;
    for (const auto& m : schema) {
        const auto it = o->find(m.name);
        if (it == o->end()) {
            // A pipeline is the one member that may be missing, because defaults() leaves it out
            // as well.
            if (m.type == Type::pipeline) continue;
            throw WorkflowDecodeError(WorkflowDecodeError::Kind::keyNotFound, std::string("No value associated with key \"") + m.name + "\".", {m.name});
        }
        const JSONValue& v = it->second;
        switch (m.type) {
            case Type::text:
            case Type::boolean:
            case Type::number:
            case Type::texts:
            case Type::option:
                checkPlain(m, v);
                break;
            // The nested object is checked by the same function, and its error gets the outer name
            // in front: a numeric cell is reported at output, then cell. The checked copy is
            // stored, so unknown keys inside the output are dropped too.
            case Type::output:
                try {
                    out.emplace(m.name, checked(outputSchema(), v, nullptr));
                } catch (WorkflowDecodeError& e) {
                    e.prefix(m.name);
                    throw;
                }
                continue;
            case Type::pipeline:
                // A null pipeline counts as one that was not given, and the member is left out of
                // the step.
                if (v.isNull()) continue;
                try {
                    (void)DiduzData::Transform::JSON::decodePipeline(v.toJSON());
                } catch (const Platform::JsonDecodeError& e) {
                    // The pipeline decoder's own finding, at its place inside the pipeline.
                    using PK = Platform::JsonDecodeError::Kind;
                    using WK = WorkflowDecodeError::Kind;
                    // Translates the pipeline decoder's error kinds into the workflow's own, so
                    // that callers have a single error type to catch. Kinds without a counterpart
                    // become dataCorrupted.
                    const WK kind = e.kind() == PK::typeMismatch    ? WK::typeMismatch
                                    : e.kind() == PK::valueNotFound ? WK::valueNotFound
                                    : e.kind() == PK::keyNotFound   ? WK::keyNotFound
                                                                    : WK::dataCorrupted;
                    // The path found inside the pipeline is kept, with the member's name placed
                    // before it.
                    std::vector<std::string> path = e.path();
                    path.insert(path.begin(), m.name);
                    throw WorkflowDecodeError(kind, e.what(), std::move(path));
                }
                break;
            // Detail::readItem builds a WorkflowStep for each element, which leads back into this
            // function for a loop inside a loop. The limit on that recursion is kept in readItem.
            case Type::items: {
                if (!v.arrayValue()) mismatch("Array", v, m.name);
                const auto& a = *v.arrayValue();
                for (std::size_t i = 0; i < a.size(); ++i) {
                    try {
                        items->push_back(Detail::readItem(a[i].toJSON()));
                    } catch (WorkflowDecodeError& e) {
                        // Each prefix goes in front of the path, so the index must be added before
                        // the member name. A bad kind in the third nested step is reported at
                        // steps, [2], kind.
                        e.prefix("[" + std::to_string(i) + "]");
                        e.prefix(m.name);
                        throw;
                    }
                }
                continue;  // kept as typed items, not as a member
            }
        }
        out.emplace(m.name, v);
    }
    return out;
}

}  // namespace

namespace {
// Looks through strings, arrays and object values at any depth for an opening "{{"; object keys
// are not searched, and a closing pair is not required. The nested steps of a loop are not
// covered, since they are not among the members.
bool holdsReference(const JSONValue& v) {
    if (const auto* s = v.stringValue()) return s->find("{{") != std::string::npos;
    if (const auto* a = v.arrayValue()) return std::any_of(a->begin(), a->end(), holdsReference);
    if (const auto* o = v.objectValue())
        return std::any_of(o->begin(), o->end(), [](const auto& member) { return holdsReference(member.second); });
    return false;
}
}  // namespace

// With nothing given, the members are the schema's defaults.
WorkflowStep WorkflowStep::make(StepKind kind) { return WorkflowStep(kind, JSONValue::Object{}); }

// Throws WorkflowDecodeError when a setting does not fit its schema, so a step that exists has
// passed the checks.
WorkflowStep::WorkflowStep(StepKind kind, const JSONValue& given) : kind_(kind) {
    const Schema& schema = schemaOf(kind);
    (void)given.toJSON();  // a number that cannot be written fails here, as it would on its way through text
    // The given values win over the defaults, and the merged object is what gets checked. Nested
    // steps are written straight into items_ during the check.
    members_ = checked(schema, defaults(schema).merging(given), &items_);
    mentionsReferences_ = holdsReference(members_);
}

// Returns a copy with one plain member exchanged, without checking the other members again.
// Nullopt means the name is not a plain member of this kind, as with output, pipeline and steps; a
// value of the wrong type throws instead.
std::optional<WorkflowStep> WorkflowStep::replacing(std::string_view name, const JSONValue& value) const {
    const Schema& schema = schemaOf(kind_);
    const auto m = std::find_if(schema.begin(), schema.end(), [&](const Member& x) { return name == x.name; });
    auto* o = members_.objectValue();
    if (m == schema.end() || !isPlain(m->type) || !o) return std::nullopt;
    const auto at = o->find(name);
    if (at == o->end()) return std::nullopt;
    // The checks the whole step's building makes of this member; the others passed them already.
    (void)value.toJSON();
    checkPlain(*m, value);
    WorkflowStep out = *this;
    out.members_.objectValue()->find(name)->second = value;
    // The whole object is scanned again because the new value may remove one reference while
    // another member still holds one.
    out.mentionsReferences_ = holdsReference(out.members_);
    return out;
}

// The pointer leads into this step's own storage, so it must not outlive the step. Null means
// there is no such member, which includes the steps of a forEachFile step: they are kept as typed
// items.
const JSONValue* WorkflowStep::member(std::string_view name) const {
    const auto* o = members_.objectValue();
    if (!o) return nullptr;
    // A step has a handful of members: comparing their lengths first spares the tree's comparisons of
    // text.
    if (o->size() <= 8) {
        for (const auto& [key, value] : *o)
            if (key.size() == name.size() && key == name) return &value;
        return nullptr;
    }
    // Steps with more than eight members, such as cleanRange with its eleven, use the ordinary
    // lookup.
    const auto it = o->find(name);
    return it == o->end() ? nullptr : &it->second;
}


// The counterpart of the constructor: the result can be given back to it to build the step again.
// If a value cannot be written as JSON, the result is an empty object rather than a partial one.
JSONValue WorkflowStep::settings() const {
    JSONValue out = members_;
    try {
        (void)out.toJSON();
        // checked() took the nested steps out of the members, so they are written back under the
        // same key here.
        if (kind_ == StepKind::forEachFile) {
            JSONValue::Array nested;
            for (const auto& item : items_) nested.push_back(JSONValue::fromJSON(Detail::writeItem(item)));
            out.set("steps", JSONValue(std::move(nested)));
        }
    } catch (const std::invalid_argument&) {
        return JSONValue::Object{};
    }
    return out;
}

// The reference flag is left out of the comparison because it is derived from the members.
bool operator==(const WorkflowStep& a, const WorkflowStep& b) {
    return a.kind_ == b.kind_ && a.members_ == b.members_ && a.items_ == b.items_;
}

// Compares members with JSONValue::identical instead of operator==, and descends into nested items
// the same way. Passing both end iterators makes lists of different lengths unequal instead of
// reading past the shorter one.
bool identical(const WorkflowStep& a, const WorkflowStep& b) {
    return a.kind_ == b.kind_ && JSONValue::identical(a.members_, b.members_) &&
           std::equal(a.items_.begin(), a.items_.end(), b.items_.begin(), b.items_.end(),
                      [](const WorkflowItem& x, const WorkflowItem& y) { return identical(x, y); });
}

// Calls the step's comparison, which calls this one again for the items of a loop.
bool identical(const WorkflowItem& a, const WorkflowItem& b) {
    return a.id == b.id && a.onError == b.onError && identical(a.step, b.step);
}

}  // namespace DiduzAutomation
