/*
 * Builds descriptions of JSON shapes and uses them to check values, fill in defaults and render
 * JSON Schema. The static builders create a schema tree and work out two derived flags that later
 * calls use as shortcuts. Checking starts in issues(), which recurses through collect(),
 * collectKind() and collectOneOf(), all appending to one capped list and passing a chain of Path
 * nodes that live on the call stack. validate() turns a non-empty list into an exception. Default
 * filling walks the same tree and uses issues() to choose between alternatives, while jsonSchema()
 * renders each node and its children recursively.
 */
#include "DiduzCommands/Core/CommandSchema.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "DiduzCommands/Core/DiduzCommandError.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzCommands {

namespace {

// Indexed by the numeric value of Kind, so the order must match the enum exactly. Adding a kind
// means extending both in the same place.
constexpr std::array<std::string_view, 9> kindWords = {"object",  "array", "string", "number", "integer",
                                                        "boolean", "null",  "any",    "oneOf"};

// Integral numbers below 10^15 without fraction; others in the shortest form that reads back.
std::string numberText(double x) {
    // The 1e15 cap keeps the cast well inside the int64 range, and the finiteness test must come
    // first because casting NaN or infinity is undefined. 3.0 prints as an integer, while 2.5 goes
    // to shortestDouble.
    if (std::isfinite(x) && std::round(x) == x && std::fabs(x) < 1e15) {
        return Platform::formatInt(static_cast<std::int64_t>(x));
    }
    return Platform::shortestDouble(x);
}

// Expects a value already known not to be finite: an ordinary number would come out as one of the
// infinities.
std::string nonFiniteText(double x) {
    if (std::isnan(x)) return "NaN";
    return x > 0 ? "Infinity" : "-Infinity";
}

// The compact JSON text, cut to 57 characters and an ellipsis when it has 61 or more.
std::string excerpt(const JSONValue& v) {
    // Length is counted in graphemes but the cut is a byte offset, so a multi-byte character is
    // never split. A text of 60 graphemes is returned whole; one of 61 becomes 57 plus the
    // ellipsis, 58 in all.
    std::string text = v.text(false);
    if (Platform::graphemeCount(text) < 61) return text;
    const auto bounds = Platform::graphemeBoundaries(text);
    // bounds holds the byte offset of each grapheme start (and possibly the end); keep the first 57.
    std::size_t cut = bounds.size() > 57 ? bounds[57] : text.size();
    return text.substr(0, cut) + "\u2026";
}

std::string plural(std::int64_t n, std::string_view word) {
    return std::string(word) + (n == 1 ? "" : "s");
}

// Counterpart of addIssue for a path and message that are already built; it applies the same cap.
struct Adder {
    std::vector<CommandSchema::Issue>& issues;
    std::size_t limit;
    void operator()(std::string path, std::string message) const {
        if (issues.size() < limit) issues.push_back({std::move(path), std::move(message)});
    }
};

// The message is built only when the issue is kept.
template <class Path, class Message>
void addIssue(std::vector<CommandSchema::Issue>& issues, std::size_t limit, const Path& path, Message&& message) {
    // path.text() and message() both run only inside this branch, so a full list costs no string
    // building.
    if (issues.size() < limit) issues.push_back({path.text(), std::forward<Message>(message)()});
}

// Length in graphemes of the longest path among the issues, 0 for an empty list. It stands in for
// nesting depth when collectOneOf compares alternatives: "$" gives 1 and "$.a" gives 3.
std::size_t depthOf(const std::vector<CommandSchema::Issue>& issues) {
    std::size_t depth = 0;
    for (const auto& i : issues) depth = std::max(depth, Platform::graphemeCount(i.path));
    return depth;
}

}  // namespace

std::string_view CommandSchema::toString(Kind kind) { return kindWords[static_cast<std::size_t>(kind)]; }

// The match is exact and case-sensitive; an unknown word gives nullopt. The index found is the
// enum value, the reverse of toString.
std::optional<CommandSchema::Kind> CommandSchema::kindFromString(std::string_view text) {
    for (std::size_t i = 0; i < kindWords.size(); ++i) {
        if (kindWords[i] == text) return static_cast<Kind>(i);
    }
    return std::nullopt;
}

CommandSchema::CommandSchema(Kind kind_, std::optional<std::string> description_)
    : kind(kind_), description(std::move(description_)) {}

// Both derived flags are computed here from the final property list, so a schema whose properties
// are edited afterwards keeps flags that describe the old list.
CommandSchema CommandSchema::object(std::vector<Property> properties, std::optional<std::string> description,
                                    bool additional) {
    CommandSchema s(Kind::object, std::move(description));
    s.properties = std::move(properties);
    s.additionalProperties = additional;
    s.distinctNames_ = true;
    // Compares each name with the earlier ones and stops at the first repeated name. The result
    // lets collectKind skip its search for unknown members.
    for (std::size_t i = 0; i < s.properties.size() && s.distinctNames_; ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (s.properties[i].name == s.properties[j].name) s.distinctNames_ = false;
        }
    }
    s.noteDefaults();
    return s;
}

// With no properties and additional members allowed, every JSON object passes and nothing is
// reported about its members.
CommandSchema CommandSchema::openObject(std::optional<std::string> description) {
    return object({}, std::move(description), true);
}

CommandSchema CommandSchema::array(std::optional<CommandSchema> items, std::optional<std::string> description,
                                   std::optional<std::int64_t> minItems, std::optional<std::int64_t> maxItems) {
    CommandSchema s(Kind::array, std::move(description));
    // Goes through setItems rather than itemStorage so that a default declared in the item schema
    // is noted on the array too.
    s.setItems(std::move(items));
    s.minItems = minItems;
    s.maxItems = maxItems;
    return s;
}

CommandSchema CommandSchema::string(std::optional<std::string> description, std::optional<std::int64_t> minLength,
                                    std::optional<std::int64_t> maxLength) {
    CommandSchema s(Kind::string, std::move(description));
    s.minLength = minLength;
    s.maxLength = maxLength;
    return s;
}

CommandSchema CommandSchema::number(std::optional<std::string> description, std::optional<double> min,
                                    std::optional<double> max) {
    CommandSchema s(Kind::number, std::move(description));
    s.minimum = min;
    s.maximum = max;
    return s;
}

CommandSchema CommandSchema::integer(std::optional<std::string> description, std::optional<std::int64_t> min,
                                     std::optional<std::int64_t> max) {
    CommandSchema s(Kind::integer, std::move(description));
    // Bounds share the double fields used by number(), so they are exact for magnitudes up to
    // 2^53.
    if (min) s.minimum = static_cast<double>(*min);
    if (max) s.maximum = static_cast<double>(*max);
    return s;
}

CommandSchema CommandSchema::boolean(std::optional<std::string> description) {
    return CommandSchema(Kind::boolean, std::move(description));
}

// An enumeration is a string schema with a value list. collect() tests the list instead of the
// kind, so length limits would not be consulted for it.
CommandSchema CommandSchema::enumeration(const std::vector<std::string>& values,
                                         std::optional<std::string> description) {
    CommandSchema s(Kind::string, std::move(description));
    s.enumValues = std::vector<JSONValue>(values.begin(), values.end());
    return s;
}

CommandSchema CommandSchema::oneOf(std::vector<CommandSchema> alternatives, std::optional<std::string> description) {
    CommandSchema s(Kind::oneOf, std::move(description));
    s.alternatives = std::move(alternatives);
    s.noteDefaults();
    return s;
}

CommandSchema CommandSchema::any(std::optional<std::string> description) {
    return CommandSchema(Kind::any, std::move(description));
}

CommandSchema CommandSchema::orNull() const {
    CommandSchema s = *this;
    s.nullable = true;
    return s;
}

// The flag can be set directly because a schema's own default is enough to make it true, whatever
// its children declare. The value is stored without being checked against the schema.
CommandSchema CommandSchema::withDefault(JSONValue value) const {
    CommandSchema s = *this;
    s.defaultValue = std::move(value);
    s.declaresDefaults_ = true;
    return s;
}

CommandSchema CommandSchema::example(JSONValue value) const {
    CommandSchema s = *this;
    s.examples.push_back(std::move(value));
    return s;
}

CommandSchema CommandSchema::described(std::string text) const {
    CommandSchema s = *this;
    s.description = std::move(text);
    return s;
}

// The argument is taken by value, so passing a copy of the current item schema stays valid after
// the clear. The flag is recomputed because removing or replacing the item can turn it off as well
// as on.
void CommandSchema::setItems(std::optional<CommandSchema> items) {
    itemStorage.clear();
    if (items) itemStorage.push_back(std::move(*items));
    noteDefaults();
}

bool operator==(const CommandSchema& a, const CommandSchema& b) {
    return a.kind == b.kind && a.description == b.description && a.properties == b.properties &&
           a.additionalProperties == b.additionalProperties && a.itemStorage == b.itemStorage &&
           a.alternatives == b.alternatives && a.enumValues == b.enumValues && a.defaultValue == b.defaultValue &&
           a.examples == b.examples && a.minimum == b.minimum && a.maximum == b.maximum &&
           a.minLength == b.minLength && a.maxLength == b.maxLength && a.minItems == b.minItems &&
           a.maxItems == b.maxItems && a.nullable == b.nullable;
}

// Walks from the node up to the root, then writes the chain in reverse. Root "$", key "items" and
// index 2 give "$.items[2]". Keys are written as they are, without quoting or escaping.
std::string CommandSchema::Path::text() const {
    std::vector<const Path*> chain;
    for (const Path* p = this; p; p = p->parent) chain.push_back(p);
    std::string out;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const Path& p = **it;
        // A missing parent is what marks the root; its key, index and element fields are ignored.
        if (!p.parent) {
            out += p.root;
        } else if (p.element) {
            out += "[" + std::to_string(p.index) + "]";
        } else {
            out += ".";
            out += p.key;
        }
    }
    return out;
}

// Dispatches one node in a fixed order: full list, accepted null, alternatives, enumeration, then
// the kind itself. Each step returns, so a later one sees only what the earlier ones let through.
void CommandSchema::collect(const JSONValue& value, const Path& path, std::vector<Issue>& issues,
                            std::size_t limit) const {
    if (issues.size() >= limit) return;
    // Must precede the oneOf and enum branches, so that a nullable schema accepts null even when
    // no alternative or listed value does.
    if (value.isNull() && (nullable || kind == Kind::null || kind == Kind::any)) return;
    if (kind == Kind::oneOf) return collectOneOf(value, path, issues, limit);
    // Membership in the list decides alone: the kind, length and numeric checks in collectKind are
    // not run for a schema with enumValues.
    if (enumValues) {
        if (std::find(enumValues->begin(), enumValues->end(), value) == enumValues->end()) {
            addIssue(issues, limit, path, [&] {
                std::string message = "must be one of ";
                for (std::size_t i = 0; i < enumValues->size(); ++i) {
                    if (i) message += ", ";
                    message += (*enumValues)[i].text(false);
                }
                return message + "; got " + excerpt(value);
            });
        }
        return;
    }
    collectKind(value, path, issues, limit);
}

// Checks a value against the schema's own kind and recurses into members and elements. A value of
// the wrong kind yields one issue and ends the check, since the later tests need the typed
// content.
void CommandSchema::collectKind(const JSONValue& value, const Path& path, std::vector<Issue>& issues,
                                std::size_t limit) const {
    const auto add = [&](auto&& message) { addIssue(issues, limit, path, message); };
    // Returns a callable instead of a string, so the wording is built only if addIssue keeps the
    // issue. It holds value by reference and start as a view, which is fine because it runs before
    // collectKind returns.
    const auto got = [&](std::string_view start) {
        return [&value, start] { return std::string(start) + "; got " + std::string(value.typeName()); };
    };
    switch (kind) {
        case Kind::object: {
            const JSONValue::Object* members = value.objectValue();
            if (!members) return add(got("must be an object"));
            std::size_t matched = 0;
            // Runs in schema order, so missing and invalid declared members are reported before
            // the unknown ones found further down.
            for (const auto& p : properties) {
                // The child node points at the caller's path and views the property's name, so it
                // must not outlive this iteration.
                const Path at{&path, {}, p.name, 0, false};
                if (auto it = JSONValue::findMember(*members, p.name); it != members->end()) {
                    ++matched;
                    p.schema.collect(it->second, at, issues, limit);
                } else if (p.isRequired) {
                    addIssue(issues, limit, at, [] { return std::string("is required"); });
                }
            }
            // With distinct names, each match is a different member, so equal counts mean that no
            // member is undeclared. Repeated names would break this: properties a and a against
            // members a and b count 2 matches for 2 members, although b is unknown. The slower
            // search below then runs instead.
            if (additionalProperties || (distinctNames_ && matched == members->size())) return;
            const auto isDeclared = [&](std::string_view key) {
                return std::any_of(properties.begin(), properties.end(), [&](const auto& p) { return p.name == key; });
            };
            for (const auto& [key, member] : *members) {
                if (isDeclared(key)) continue;
                addIssue(issues, limit, Path{&path, {}, key, 0, false}, [&] {
                    // Built inside the message callable, so sorting the names costs nothing once
                    // the list is full. The set also merges repeated names: properties b, a, b
                    // give "(known: a, b)".
                    std::set<std::string_view> declared;  // the known names in ascending order
                    for (const auto& p : properties) declared.insert(p.name);
                    if (declared.empty()) return std::string("is not a known property");
                    std::string known;
                    for (auto name : declared) known += (known.empty() ? "" : ", ") + std::string(name);
                    return "is not a known property (known: " + known + ")";
                });
            }
            return;
        }
        case Kind::array: {
            const JSONValue::Array* elements = value.arrayValue();
            if (!elements) return add(got("must be an array"));
            const auto count = static_cast<std::int64_t>(elements->size());
            // Too few items does not stop the check: the elements that are present are still
            // visited.
            if (minItems && count < *minItems) {
                add([&] {
                    return "must have at least " + std::to_string(*minItems) + " " + plural(*minItems, "item") +
                           " (has " + std::to_string(count) + ")";
                });
            }
            // Too many items does stop it, so the elements of an oversized array are not examined.
            if (maxItems && count > *maxItems) {
                return add([&] {
                    return "must have at most " + std::to_string(*maxItems) + " items (has " + std::to_string(count) + ")";
                });
            }
            if (const CommandSchema* item = items()) {
                // The limit is tested here as well, so a long array of bad elements stops being
                // walked as soon as the list is full.
                for (std::size_t i = 0; i < elements->size() && issues.size() < limit; ++i) {
                    item->collect((*elements)[i], Path{&path, {}, {}, i, true}, issues, limit);
                }
            }
            return;
        }
        case Kind::string: {
            const std::string* s = value.stringValue();
            if (!s) return add(got("must be a string"));
            // Counting graphemes scans the whole string, so it is skipped when no limit needs it.
            if (!minLength && !maxLength) return;
            const auto length = static_cast<std::int64_t>(Platform::graphemeCount(*s));
            if (minLength && length < *minLength) {
                add([&] {
                    // A minimum of 1 gets its own wording because only the empty string can fail
                    // it.
                    return *minLength == 1 ? std::string("must not be empty")
                                           : "must have at least " + std::to_string(*minLength) + " characters";
                });
            }
            if (maxLength && length > *maxLength) {
                add([&] {
                    return "must have at most " + std::to_string(*maxLength) + " characters (has " +
                           std::to_string(length) + ")";
                });
            }
            return;
        }
        case Kind::number:
        case Kind::integer: {
            const std::string_view word = kind == Kind::integer ? "must be an integer; got " : "must be a number; got ";
            auto x = value.doubleValue();
            if (!x) return add([&] { return std::string(word) + std::string(value.typeName()); });
            // Must come before the bounds: NaN compares false with every number, so it would pass
            // both tests below.
            if (!std::isfinite(*x)) return add([&] { return "must be a finite number; got " + nonFiniteText(*x); });
            if (kind == Kind::integer && !value.intValue()) return add([&] { return std::string(word) + excerpt(value); });
            // Both bounds are inclusive: with a minimum of 1, the value 1 passes and 0.5 is
            // reported.
            if (minimum && *minimum > *x) add([&] { return "must be \u2265 " + numberText(*minimum) + "; got " + numberText(*x); });
            if (maximum && *maximum < *x) add([&] { return "must be \u2264 " + numberText(*maximum) + "; got " + numberText(*x); });
            return;
        }
        case Kind::boolean:
            if (!value.isBool()) add(got("must be a boolean"));
            return;
        case Kind::null: add(got("must be null")); return;
        // Any accepts every value, and collect() has already sent oneOf to collectOneOf. Both are
        // listed so the switch covers every kind.
        case Kind::any:
        case Kind::oneOf: return;
    }
}

// Tries the alternatives in order and returns at the first that accepts the value. If all fail, it
// reports either the issues of the closest attempt or one summary for this node.
void CommandSchema::collectOneOf(const JSONValue& value, const Path& path, std::vector<Issue>& issues,
                                 std::size_t limit) const {
    std::optional<std::vector<Issue>> closest;
    for (const auto& alternative : alternatives) {
        // Each attempt collects into its own list, so the issues of a rejected alternative do not
        // reach the caller when a later one matches.
        std::vector<Issue> found;
        alternative.collect(value, path, found, limit);
        if (found.empty()) return;  // one match is enough
        if (!closest || found.size() < closest->size() ||
            (found.size() >= closest->size() && depthOf(found) > depthOf(*closest))) {
            closest = std::move(found);
        }
    }
    const std::string here = path.text();
    // An issue below this node shows that an alternative fitted the outer shape, so its details
    // help more than a summary. For string or an object with integer member a, the value {"a":
    // "x"} gives one issue at "$" and one at "$.a"; the longer path is kept and "$.a" is reported.
    const bool inside = closest && std::any_of(closest->begin(), closest->end(),
                                               [&](const Issue& i) { return i.path != here; });
    if (inside) {
        for (auto& issue : *closest) {
            if (issues.size() >= limit) break;
            issues.push_back(std::move(issue));
        }
        return;
    }
    // Reached when the kept issues all sit at this node, or when there are no alternatives. Each
    // form is named by its description, or by its kind word if it has none, as in "string |
    // integer".
    std::string forms;
    for (std::size_t i = 0; i < alternatives.size(); ++i) {
        if (i) forms += " | ";
        forms += alternatives[i].description ? *alternatives[i].description
                                             : std::string(toString(alternatives[i].kind));
    }
    Adder{issues, limit}(here, "matches none of the accepted forms (" + forms + "); got " + excerpt(value));
}

std::vector<CommandSchema::Issue> CommandSchema::issues(const JSONValue& value, std::string_view path,
                                                        std::int64_t limit) const {
    std::vector<Issue> found;
    // Must precede the cast to size_t below, where a negative limit would become a huge one.
    if (limit <= 0) return found;
    // The root node is a temporary that lives until collect() returns, which is long enough
    // because issues store finished path strings rather than nodes.
    collect(value, Path{nullptr, path, {}, 0, false}, found, static_cast<std::size_t>(limit));
    return found;
}

void CommandSchema::validate(const JSONValue& value, std::string_view path) const {
    const auto found = issues(value, path, 20);
    if (found.empty()) return;
    JSONValue::Array list;
    for (const auto& i : found) list.push_back(JSONValue::object({{"path", i.path}, {"message", i.message}}));
    // Reading front() relies on the empty check above. The message looks like "$.name: is
    // required", and the details repeat that first path beside the full list.
    throw DiduzCommandError(DiduzCommandError::Code::invalidInput, found.front().path + ": " + found.front().message,
                            JSONValue::object({{"path", found.front().path}, {"issues", JSONValue(std::move(list))}}));
}

// Looks only one level down, trusting the flags the children already hold. Children must therefore
// be complete before they are attached, and this must run after they are.
void CommandSchema::noteDefaults() {
    const auto any = [](const auto& list, auto&& has) { return std::any_of(list.begin(), list.end(), has); };
    declaresDefaults_ = defaultValue.has_value() ||
                        any(properties, [](const Property& p) { return p.schema.declaresDefaults_; }) ||
                        any(itemStorage, [](const CommandSchema& s) { return s.declaresDefaults_; }) ||
                        any(alternatives, [](const CommandSchema& s) { return s.declaresDefaults_; });
}

JSONValue CommandSchema::applyingDefaults(const JSONValue& value) const {
    JSONValue out = value;
    fillDefaults(out);
    return out;
}

// A schema's own default is not applied to the value given here; the enclosing object uses it when
// the member is absent. A default on the root schema therefore leaves the value unchanged, and a
// member that is present but null keeps its null.
void CommandSchema::fillDefaults(JSONValue& value) const {
    // Without a default anywhere below, nothing is added whatever the value holds.
    if (!declaresDefaults_) return;
    if (kind == Kind::oneOf) {
        const CommandSchema* match = nullptr;
        for (const auto& alternative : alternatives) {
            // A limit of 1 stops each test at its first issue. The value is tested as it stands,
            // before any filling, so an alternative with a missing required member does not match
            // even if that member has a default.
            if (!alternative.issues(value, "$", 1).empty()) continue;
            // With two matches, the defaults to use would depend on the order of the alternatives,
            // so the value is left alone.
            if (match) return;  // several accept it: no defaults
            match = &alternative;
        }
        if (match) match->fillDefaults(value);
        return;
    }
    if (kind == Kind::array) {
        const CommandSchema* item = items();
        JSONValue::Array* elements = value.mutableArray();
        if (!item || !elements || !item->declaresDefaults_) return;
        for (auto& e : *elements) item->fillDefaults(e);
        return;
    }
    if (kind == Kind::object) {
        JSONValue::Object* members = value.mutableObject();
        if (!members) return;
        for (const auto& p : properties) {
            if (!p.schema.declaresDefaults_) continue;
            // Looked up afresh for each property, so no iterator is kept across the emplace below.
            if (auto it = JSONValue::findMember(*members, p.name); it != members->end()) {
                p.schema.fillDefaults(it->second);
            } else if (p.schema.defaultValue) {
                // The default is inserted as declared and not descended into. An absent member
                // whose schema has only nested defaults is not created, because the condition asks
                // for its own default.
                members->emplace(p.name, *p.schema.defaultValue);
            }
        }
    }
}

// Renders this node and recurses into members, items and alternatives. Fields that are not set are
// left out, so an any schema without extras becomes an empty object.
JSONValue CommandSchema::jsonSchema() const {
    JSONValue::Object out;
    // A nullable schema is written as a two-word type, such as ["string", "null"], which is how
    // JSON Schema lets one node accept null as well.
    const auto typeMember = [&](std::string_view word) {
        if (nullable) {
            out.emplace("type", JSONValue::array({JSONValue(word), JSONValue("null")}));
        } else {
            out.emplace("type", JSONValue(word));
        }
    };
    // JSON has no notation for infinity or NaN, so such a bound is written as null.
    const auto bound = [](double x) { return std::isfinite(x) ? JSONValue(x) : JSONValue(); };
    switch (kind) {
        case Kind::object: {
            typeMember("object");
            JSONValue::Object props;
            JSONValue::Array required;
            for (const auto& p : properties) {
                props.emplace(p.name, p.schema.jsonSchema());  // the first of two equal names wins
                if (p.isRequired) required.emplace_back(p.name);
            }
            if (!properties.empty()) out.emplace("properties", JSONValue(std::move(props)));
            if (!required.empty()) out.emplace("required", JSONValue(std::move(required)));
            // Written even when false or when there are no properties, because JSON Schema treats
            // a missing additionalProperties as allowing everything.
            out.emplace("additionalProperties", JSONValue(additionalProperties));
            break;
        }
        case Kind::array:
            typeMember("array");
            if (items()) out.emplace("items", items()->jsonSchema());
            if (minItems) out.emplace("minItems", JSONValue(*minItems));
            if (maxItems) out.emplace("maxItems", JSONValue(*maxItems));
            break;
        case Kind::string:
            typeMember("string");
            if (minLength) out.emplace("minLength", JSONValue(*minLength));
            if (maxLength) out.emplace("maxLength", JSONValue(*maxLength));
            break;
        case Kind::number:
        case Kind::integer:
            typeMember(kind == Kind::number ? "number" : "integer");
            if (minimum) out.emplace("minimum", bound(*minimum));
            if (maximum) out.emplace("maximum", bound(*maximum));
            break;
        case Kind::boolean: typeMember("boolean"); break;
        case Kind::null: out.emplace("type", JSONValue("null")); break;
        case Kind::any: break;
        case Kind::oneOf: {
            JSONValue::Array forms;
            for (const auto& a : alternatives) forms.push_back(a.jsonSchema());
            // A oneOf node has no type member to widen, so null is offered as one more form.
            if (nullable) forms.push_back(JSONValue::object({{"type", "null"}}));
            out.emplace("oneOf", JSONValue(std::move(forms)));
            break;
        }
    }
    if (enumValues) {
        JSONValue::Array values = *enumValues;
        // In JSON Schema, enum restricts the value whatever type says, so null has to be listed
        // here too or a nullable enumeration would reject it.
        if (nullable) values.emplace_back();
        out.insert_or_assign("enum", JSONValue(std::move(values)));
    }
    if (description) out.insert_or_assign("description", JSONValue(*description));
    if (defaultValue) out.insert_or_assign("default", *defaultValue);
    if (!examples.empty()) out.insert_or_assign("examples", JSONValue(JSONValue::Array(examples)));
    return JSONValue(std::move(out));
}

}  // namespace DiduzCommands
