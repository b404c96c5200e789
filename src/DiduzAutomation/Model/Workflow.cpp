/*
 * Reads workflows from JSON, writes them back, and offers the operations on whole workflows:
 * duplicating, giving fresh identifiers and listing nested steps. Text goes through decode to
 * fromJSON, which reads the parameters and then the steps by way of Detail::readItem; a loop's
 * settings lead back to readItem for its nested steps. Writing mirrors this through writeItem and
 * the step's settings. Errors are thrown where they are found and collect their path as they pass
 * outwards through inside().
 */
#include "DiduzAutomation/Model/Workflow.hpp"

#include <algorithm>
#include <array>

#include <unicode/uchar.h>

#include "DiduzAutomation/Model/Detail/WorkflowCoding.hpp"
#include "Platform/Json.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzAutomation {
namespace {

using Json = nlohmann::json;
using DK = WorkflowDecodeError::Kind;

// The position of a name is the value of its enumerator, in both directions. The order must follow
// WorkflowParameter::Kind, and reordering one without the other would silently exchange kinds.
constexpr std::array<std::string_view, 6> parameterKinds = {"text", "number", "bool", "file", "folder", "choice"};
// Names a parameter may not take; isValidName refuses them.
constexpr std::array<std::string_view, 8> builtIns = {"date", "time", "month", "year", "workbook", "input", "index", "last"};

std::string typeName(const Json& v) { return Platform::Json::typeName(v); }

// A member when present and not null.
const Json* present(const Json& obj, const char* key) {
    const auto it = obj.find(key);
    return it == obj.end() || it->is_null() ? nullptr : &*it;
}

// Runs a reader and puts the component in front of the path of any decoding error. Nested calls
// therefore build the path from the innermost place outwards, for example steps, [0], settings,
// path.
template <class F>
auto inside(const std::string& component, F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (WorkflowDecodeError& e) {
        e.prefix(component);
        throw;
    }
}

[[noreturn]] void mismatch(const char* expected, const Json& v) {
    throw WorkflowDecodeError(DK::typeMismatch, std::string("Expected to decode ") + expected + " but found " + typeName(v) + " instead.");
}

void requireObject(const Json& j) {
    if (!j.is_object()) mismatch("Dictionary", j);
}

// Missing and null both give the fallback, but a value of another type is an error and is never
// converted. An empty string counts as given.
std::string text(const Json& j, const char* key, std::string fallback) {
    const Json* v = present(j, key);
    if (!v) return fallback;
    if (!v->is_string()) inside(key, [&]() -> int { mismatch("String", *v); });
    return v->get<std::string>();
}

// An absent identifier is replaced by a random one, so reading such a document twice gives
// different identifiers. A text that is present but not a UUID is refused instead of replaced.
Platform::Uuid uuid(const Json& j, const char* key) {
    const Json* v = present(j, key);
    if (!v) return Platform::Uuid::random();
    return inside(key, [&] {
        if (!v->is_string()) mismatch("String", *v);
        const auto id = Platform::Uuid::fromString(v->get<std::string>());
        if (!id) throw WorkflowDecodeError(DK::dataCorrupted, "Attempted to decode UUID from invalid UUID string.");
        return *id;
    });
}

// The index of the matching name is cast to the enum, so the names must follow the enumerators,
// counted from zero. Matching is exact, and an unknown name is an error rather than a default.
template <class E, std::size_t N>
E rawEnum(const Json& v, const std::array<std::string_view, N>& names, const char* type) {
    if (!v.is_string()) mismatch("String", v);
    const auto s = v.get<std::string>();
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == s) return static_cast<E>(i);
    throw WorkflowDecodeError(DK::dataCorrupted, std::string("Cannot initialize ") + type + " from invalid String value " + s);
}

constexpr std::array<std::string_view, 2> policyNames = {"stop", "continue"};

// Nullopt records that no policy was given. An item keeps it that way, while the workflow itself
// turns it into stop.
std::optional<ErrorPolicy> policy(const Json& j) {
    const Json* v = present(j, "onError");
    if (!v) return std::nullopt;
    return inside("onError", [&] { return rawEnum<ErrorPolicy>(*v, policyNames, "ErrorPolicy"); });
}

// An absent list is an empty one. One bad element fails the whole read, with its index in the
// path.
template <class T, class F>
std::vector<T> list(const Json& j, const char* key, F read) {
    const Json* v = present(j, key);
    if (!v) return {};
    return inside(key, [&] {
        if (!v->is_array()) mismatch("Array", *v);
        std::vector<T> out;
        for (std::size_t i = 0; i < v->size(); ++i) out.push_back(inside("[" + std::to_string(i) + "]", [&] { return read((*v)[i]); }));
        return out;
    });
}

WorkflowParameter readParameter(const Json& j) {
    requireObject(j);
    WorkflowParameter p;
    // The name is the one member without a fallback; a null name is reported like a missing one.
    if (!j.contains("name") || j["name"].is_null())
        throw WorkflowDecodeError(DK::keyNotFound, "No value associated with key \"name\".", {"name"});
    p.name = text(j, "name", "");
    // A missing label takes the parameter's name, but an empty label that was given stays empty.
    p.label = text(j, "label", p.name);
    if (const Json* k = present(j, "kind"))
        p.kind = inside("kind", [&] { return rawEnum<WorkflowParameter::Kind>(*k, parameterKinds, "Kind"); });
    // An absent or null default leaves the value unset, which is different from an empty text
    // given as the default.
    if (const Json* d = present(j, "default")) p.defaultValue = text(j, "default", ""), (void)d;
    if (const Json* r = present(j, "required")) {
        if (!r->is_boolean()) inside("required", [&]() -> int { mismatch("Bool", *r); });
        p.required = r->get<bool>();
    }
    p.choices = list<std::string>(j, "choices", [](const Json& v) {
        if (!v.is_string()) mismatch("String", v);
        return v.get<std::string>();
    });
    return p;
}

Json writeParameter(const WorkflowParameter& p) {
    Json out{{"name", p.name}, {"label", p.label}, {"kind", std::string(toString(p.kind))}, {"required", p.required}, {"choices", p.choices}};
    // Written only when set, so that an unset default is still unset after reading the document
    // back.
    if (p.defaultValue) out["default"] = *p.defaultValue;
    return out;
}

// Descends into the items of loops, so that copied inner steps do not share identifiers with their
// originals either.
void freshen(std::vector<WorkflowItem>& items) {
    for (auto& item : items) {
        item.id = Platform::Uuid::random();
        freshen(item.step.items());
    }
}

}  // namespace

std::string_view toString(ErrorPolicy p) noexcept { return policyNames[static_cast<std::size_t>(p)]; }
// Matching is exact, and an unknown text gives nullopt where rawEnum would throw.
std::optional<ErrorPolicy> errorPolicyFromString(std::string_view s) noexcept {
    for (std::size_t i = 0; i < policyNames.size(); ++i)
        if (policyNames[i] == s) return static_cast<ErrorPolicy>(i);
    return std::nullopt;
}
std::string_view toString(WorkflowParameter::Kind k) noexcept { return parameterKinds[static_cast<std::size_t>(k)]; }
std::optional<WorkflowParameter::Kind> parameterKindFromString(std::string_view s) noexcept {
    for (std::size_t i = 0; i < parameterKinds.size(); ++i)
        if (parameterKinds[i] == s) return static_cast<WorkflowParameter::Kind>(i);
    return std::nullopt;
}

// Reads one step with its identifier and error policy. The step's constructor calls this function
// again for the steps of a loop, so the two recurse together.
WorkflowItem Detail::readItem(const Json& j) {
    // Loops in loops are read recursively; a document nesting them deeper than anyone writes is refused
    // before the recursion can exhaust the stack.
    static thread_local int depth = 0;
    // The destructor lowers the count on a thrown error as well. Without that, one failed read
    // would leave the thread's count too high and later documents would be refused early.
    struct Nesting {
        Nesting() { ++depth; }
        ~Nesting() { --depth; }
    } nesting;
    // An item outside any loop is read at depth 1, so the extra one lets items sit inside exactly
    // maxLoopNesting loops; one loop more is refused.
    if (depth > Workflow::maxLoopNesting + 1)
        throw WorkflowDecodeError(DK::dataCorrupted, "Loops are nested more than " + std::to_string(Workflow::maxLoopNesting) + " deep.");
    requireObject(j);
    // The identifier, policy, kind and settings are read in this order, and the first problem
    // found is the one reported.
    const Platform::Uuid id = uuid(j, "id");
    const auto onError = policy(j);
    if (!j.contains("kind") || j["kind"].is_null())
        throw WorkflowDecodeError(DK::keyNotFound, "No value associated with key \"kind\".", {"kind"});
    const std::string raw = inside("kind", [&] {
        if (!j["kind"].is_string()) mismatch("String", j["kind"]);
        return j["kind"].get<std::string>();
    });
    const auto kind = stepKindFromString(raw);
    if (!kind) throw WorkflowDecodeError(DK::dataCorrupted, "Unknown step kind \u201C" + raw + "\u201D.", {"kind"});
    const Json* s = present(j, "settings");
    // A step without settings is given an empty object, which yields the defaults of its kind.
    const JSONValue given = s ? JSONValue::fromJSON(*s) : JSONValue(JSONValue::Object{});
    WorkflowStep step = inside("settings", [&] { return WorkflowStep(*kind, given); });
    return WorkflowItem{id, std::move(step), onError};
}

// For a loop, settings() calls this function for the nested items, so the whole tree is written.
// An item without a policy of its own gets no onError member and reads back the same way.
Json Detail::writeItem(const WorkflowItem& item) {
    Json out{{"id", item.id.string()}, {"kind", std::string(toString(item.step.kind()))}, {"settings", item.step.settings().toJSON()}};
    if (item.onError) out["onError"] = std::string(toString(*item.onError));
    return out;
}

WorkflowParameter WorkflowParameter::make(std::string name, std::string label, Kind kind, std::optional<std::string> defaultValue,
                                          bool required, std::vector<std::string> choices) {
    // This has to come before the return, where the name is moved from.
    if (label.empty()) label = name;
    return {std::move(name), std::move(label), kind, std::move(defaultValue), required, std::move(choices)};
}

// Accepts a letter, combining mark or underscore first, then number characters too. "région_2"
// passes and "2nd" does not. Built-in names are compared exactly, so "date" is refused but "Date"
// is not.
bool WorkflowParameter::isValidName(std::string_view name) {
    if (name.empty()) return false;
    if (std::find(builtIns.begin(), builtIns.end(), name) != builtIns.end()) return false;
    std::size_t i = 0;
    bool first = true;
    while (i < name.size()) {
        // The call also moves i past the character it decodes, and nothing else in the loop
        // advances it.
        const char32_t c = Platform::decodeUTF8(name, i);
        const auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
        const bool letter = (mask & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
        const bool digit = (mask & U_GC_N_MASK) != 0;
        if (!(c == U'_' || letter || (!first && digit))) return false;
        first = false;
    }
    return true;
}

// Wraps bare steps as items, each with a random identifier and no error policy.
std::vector<WorkflowItem> Workflow::itemsOf(std::vector<WorkflowStep> steps) {
    std::vector<WorkflowItem> out;
    for (auto& s : steps) out.push_back(WorkflowItem{Platform::Uuid::random(), std::move(s), std::nullopt});
    return out;
}

// Absent members take defaults, so an empty object gives a workflow named "Workflow" without steps
// that stops on errors.
Workflow Workflow::fromJSON(const Json& j) {
    requireObject(j);
    Workflow w;
    if (const Json* v = present(j, "schemaVersion")) {
        w.schemaVersion = inside("schemaVersion", [&] {
            if (!v->is_number_integer() && !v->is_number_unsigned()) mismatch("Int", *v);
            // The library keeps large non-negative integers as unsigned. 9223372036854775808 is
            // one more than the signed type holds and would otherwise turn negative in the
            // conversion below.
            if (v->is_number_unsigned() && v->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
                throw WorkflowDecodeError(DK::dataCorrupted, "The number " + v->dump() + " does not fit.");
            return v->get<std::int64_t>();
        });
        // Tested before the other members are read, so a document from a later schema is reported
        // as such and not as some unknown step kind.
        if (w.schemaVersion > currentSchema)
            throw WorkflowDecodeError(DK::dataCorrupted, "This workflow was written by a newer version of Zelk Vedur (schema " +
                                                             std::to_string(w.schemaVersion) + ").", {"schemaVersion"});
    }
    w.id = uuid(j, "id");
    w.name = text(j, "name", "Workflow");
    w.summary = text(j, "summary", "");
    w.parameters = list<WorkflowParameter>(j, "parameters", readParameter);
    w.steps = list<WorkflowItem>(j, "steps", Detail::readItem);
    w.onError = policy(j).value_or(ErrorPolicy::stop);
    return w;
}

// Malformed text is turned into a WorkflowDecodeError, so callers have one error type to catch.
// The reading of the document stays outside the try block because its errors already are of that
// type.
Workflow Workflow::decode(std::string_view utf8) {
    Json doc;
    try {
        doc = parseJSON(utf8);
    } catch (const Platform::JsonDecodeError& e) {
        throw WorkflowDecodeError(DK::dataCorrupted, e.what());
    }
    return fromJSON(doc);
}

// The steps member is present as an empty array, which toJSON() then fills.
Json Workflow::toJSONWithoutSteps() const {
    Json params = Json::array();
    for (const auto& p : parameters) params.push_back(writeParameter(p));
    return Json{{"id", id.string()}, {"name", name},              {"summary", summary},
                {"parameters", params}, {"steps", Json::array()}, {"onError", std::string(toString(onError))},
                {"schemaVersion", schemaVersion}};
}

Json Workflow::toJSON() const {
    Json out = toJSONWithoutSteps();
    Json& items = out["steps"];
    for (const auto& i : steps) items.push_back(Detail::writeItem(i));
    return out;
}

std::string Workflow::jsonData(bool pretty) const { return writeJSON(toJSON(), pretty); }

// Works on a copy, so the given items keep their identifiers.
std::vector<WorkflowItem> Workflow::freshIDs(const std::vector<WorkflowItem>& items) {
    std::vector<WorkflowItem> out = items;
    freshen(out);
    return out;
}

// The copy and its steps, nested ones included, get new identifiers; parameters and settings stay
// equal. Without a new name the old one is kept.
Workflow Workflow::duplicated(std::optional<std::string> newName) const {
    Workflow copy = *this;
    copy.id = Platform::Uuid::random();
    if (newName) copy.name = *newName;
    copy.steps = freshIDs(steps);
    return copy;
}

// Lists a loop before its contents. For a step followed by a loop of two, the paths are [0], [1],
// [1, 0] and [1, 1].
void Workflow::flatten(const std::vector<WorkflowItem>& items, const std::vector<std::size_t>& prefix, std::vector<Entry>& out) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::vector<std::size_t> path = prefix;
        path.push_back(i);
        // The entry points at the item itself, so it is valid only while the lists it came from
        // are neither changed nor destroyed.
        out.push_back({path, &items[i]});
        if (items[i].step.kind() == StepKind::forEachFile) flatten(items[i].step.items(), path, out);
    }
}

// The entries point into this workflow, so they must not be used after it is gone or its steps are
// edited.
std::vector<Workflow::Entry> Workflow::flattened() const {
    std::vector<Entry> out;
    flatten(steps, {}, out);
    return out;
}

}  // namespace DiduzAutomation
