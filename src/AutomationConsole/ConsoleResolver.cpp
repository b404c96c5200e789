/*
 * Turns one parsed line into a command invocation, or throws a ConsoleError for the first problem
 * met. resolve drives the rest: for each argument, schemaAt finds the schema its key path reaches,
 * valueOf produces the JSON value, and set nests it into the input object. The active workbook is
 * then filled in and the whole input validated, so validation sees the input as it will be sent.
 * Variables and captured values are read from the environment passed in, which is not changed.
 */
#include "AutomationConsole/ConsoleResolver.hpp"

#include <cmath>
#include <span>

#include "AutomationConsole/ConsoleParser.hpp"
#include "Platform/Text/NumberText.hpp"

namespace AutomationConsole {

using DiduzCommands::CommandSchema;
using DiduzCommands::CommandSideEffect;
using Kind = CommandSchema::Kind;

// The order of the pointers must match variableNames, since the loop pairs them by index: a value
// at index 2 is stored under "selection". An absent value gets no entry, which valueOf later
// reports as having no workbook window.
ConsoleEnvironment::ConsoleEnvironment(std::optional<std::string> activeWorkbook, std::optional<std::string> sheet,
                                       std::optional<std::string> selection, std::optional<std::string> cell) {
    std::optional<std::string>* values[] = {&activeWorkbook, &sheet, &selection, &cell};
    for (std::size_t i = 0; i < variableNames.size(); ++i)
        if (*values[i]) variables.emplace(std::string(variableNames[i]), JSONValue(std::move(**values[i])));
}

// The result views static text, not the argument, so it outlives the string passed in.
std::string_view ConsoleEnvironment::canonicalName(std::string_view variable) {
    if (variable == formerSheetName) return variableNames[1];
    for (const auto name : variableNames)
        if (name == variable) return name;
    return {};
}

std::string_view ConsoleEnvironment::describe(std::string_view variable) {
    variable = canonicalName(variable);
    if (variable == "active") return "identifier of the frontmost workbook";
    if (variable == "sheet") return "name of its active sheet";
    if (variable == "selection") return "its selected range, with the sheet";
    if (variable == "cell") return "its active cell, with the sheet";
    return {};
}

namespace ConsoleResolver {

namespace {

// Thrown by set, which knows neither the argument nor its column. resolve catches it and builds
// the ConsoleError with both.
struct NotAnObject {
    std::string prefix;
};

// Starts with "$" like the paths that validation reports, because resolve passes "$" as the root.
// columnOf depends on the two forms matching.
std::string jsonPath(const ConsoleArgument& a) { return "$." + a.keyText(); }

ConsoleError invalid(const ConsoleArgument& a, std::string text) {
    return ConsoleError(jsonPath(a) + ": " + std::move(text), a.column, jsonPath(a), "invalid_input");
}

// Guesses the type from the text alone: "null", "true" and "false" become JSON literals, "12" a
// number, and the rest a string.
JSONValue loose(std::string_view text) {
    if (text == "null") return nullptr;
    if (text == "true") return true;
    if (text == "false") return false;
    if (auto n = number(text)) return *n;
    return JSONValue(text);
}

// The schema decides what a bare word means: "12" stays text for a string member but becomes a
// number for a number member. Without a schema the word is typed by its look.
JSONValue typed(const std::string& text, const CommandSchema* schema, const ConsoleArgument& a) {
    if (!schema) return loose(text);
    // Comes before the switch so that a nullable string member receives JSON null. A string member
    // that is not nullable keeps the four letters "null" as text.
    if (text == "null" && (schema->nullable || schema->kind == Kind::null)) return nullptr;
    const std::string key = a.keyText();
    switch (schema->kind) {
    case Kind::object:
        throw invalid(a, "takes a JSON object, e.g. " + key + "={…} (or set its members: " + key + ".name=value)");
    case Kind::array: throw invalid(a, "takes a JSON array, e.g. " + key + "=[…]");
    case Kind::string: return JSONValue(text);
    // Both kinds accept a fraction at this point: "1.5" for an integer member is passed on as 1.5,
    // and the judgement is left to the schema check in resolve.
    case Kind::number:
    case Kind::integer:
        if (auto n = number(text)) return *n;
        throw invalid(a, "must be a number; got “" + text + "”");
    case Kind::boolean:
        if (text == "true") return true;
        if (text == "false") return false;
        throw invalid(a, "must be true or false; got “" + text + "”");
    case Kind::null:
    case Kind::any: return loose(text);
    // The kinds on offer are collected first, so the order of the alternatives does not matter:
    // number is tried before boolean, and boolean before string. With a string and a number
    // alternative, "12" becomes 12 and "12a" stays text.
    case Kind::oneOf: {
        bool numeric = false, boolean = false, string = false;
        for (const auto& alt : schema->alternatives) {
            numeric = numeric || alt.kind == Kind::integer || alt.kind == Kind::number;
            boolean = boolean || alt.kind == Kind::boolean;
            string = string || alt.kind == Kind::string;
        }
        if (numeric)
            if (auto n = number(text)) return *n;
        if (boolean && (text == "true" || text == "false")) return text == "true";
        if (string) return JSONValue(text);
        return loose(text);
    }
    }
    return loose(text);
}

// Only bare words are typed by the schema. JSON, variables and captured values keep the type they
// have, so a captured "12" stays a string even for a number member.
JSONValue valueOf(const ConsoleArgument& a, const CommandSchema* schema, const ConsoleEnvironment& env) {
    const ConsoleValue& v = a.value;
    switch (v.kind) {
    case ConsoleValue::Kind::json: return v.json;
    case ConsoleValue::Kind::bare: return typed(v.text, schema, a);
    case ConsoleValue::Kind::variable: {
        const std::string_view name = ConsoleEnvironment::canonicalName(v.text);
        if (name.empty()) {
            std::string list;
            for (auto known : ConsoleEnvironment::variableNames) list += (list.empty() ? "@" : ", @") + std::string(known);
            throw ConsoleError("@" + v.text + " is not a variable (known: " + list + ")", a.column);
        }
        // A known name with no entry is a different failure from an unknown name, and it carries
        // its own code. The lookup uses the canonical name, while the message repeats what was
        // typed.
        const auto it = env.variables.find(name);
        if (it == env.variables.end())
            throw ConsoleError("@" + v.text + " has no value: no workbook window is in front.", a.column, std::nullopt,
                               "no_active_workbook");
        return it->second;
    }
    case ConsoleValue::Kind::reference: return lookup(v.text, v.path, env, a.column);
    }
    return nullptr;
}

// Assigns at a key path; throws NotAnObject naming the member that is not an object.
void set(JSONValue& json, std::span<const std::string> path, JSONValue value, const std::string& prefix) {
    // End of the recursion: the value replaces whatever was at the path, of any type.
    if (path.empty()) {
        json = std::move(value);
        return;
    }
    JSONValue::Object* object = json.mutableObject();
    if (!object) throw NotAnObject{prefix.empty() ? "$" : prefix};
    const std::string& k = path.front();
    // The child is changed as a copy and stored back after the deeper call returns, so a throw
    // further down leaves this object's member as it was. Setting a.b to 1 in an empty object
    // creates a and gives {"a":{"b":1}}.
    JSONValue child = object->contains(k) ? object->at(k) : JSONValue(JSONValue::Object{});
    // A null on the way to a deeper member counts as absent and becomes an object. Other
    // non-objects are refused: setting a.b.c where a.b is 5 throws with the prefix "a.b".
    if (child.isNull() && path.size() > 1) child = JSONValue(JSONValue::Object{});
    set(child, path.subspan(1), std::move(value), prefix.empty() ? k : prefix + "." + k);
    (*object)[k] = std::move(child);
}

// Finds the argument to blame for a validation path: the longest argument path that equals it or
// contains it. For "$.a.b[0]", an argument a.b wins over an argument a; between equal paths the
// first one stays. There is no column when no argument matches, as for a member that was left out.
std::optional<std::int64_t> columnOf(const std::string& path, const ConsoleLine& line) {
    std::optional<std::int64_t> column;
    std::size_t best = 0;
    for (const auto& a : line.arguments) {
        const std::string p = jsonPath(a);
        // The next character must be "." or "[", otherwise "$.a" would claim a problem at "$.ab".
        const bool matches = path == p || (path.size() > p.size() && path.starts_with(p) &&
                                           (path[p.size()] == '.' || path[p.size()] == '['));
        if (matches && (!column || p.size() > best)) {
            column = a.column;
            best = p.size();
        }
    }
    return column;
}

}  // namespace

std::optional<double> number(std::string_view text) {
    // Needed before front() below, which requires at least one character.
    if (text.empty()) return std::nullopt;
    const auto first = ConsoleParser::characters(text).front();
    if (!(ConsoleParser::isNumber(first) || first == "-" || first == "+" || first == ".")) return std::nullopt;
    auto v = Platform::parseDouble(text);
    // The first-character test lets "-inf" through, and JSON has no form for infinity or NaN.
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

// The result points into the schema passed in and is valid only as long as that schema is. An
// empty path returns the schema itself.
const CommandSchema* schemaAt(const std::vector<std::string>& path, const CommandSchema& schema) {
    const CommandSchema* current = &schema;
    for (const auto& component : path) {
        const CommandSchema* next = nullptr;
        auto search = [&](const CommandSchema& s) {
            for (const auto& p : s.properties)
                if (p.name == component) return &p.schema;
            return static_cast<const CommandSchema*>(nullptr);
        };
        // The first alternative that has the member wins. The search reads an alternative's own
        // properties, so a oneOf nested directly inside another is not entered.
        if (current->kind == Kind::oneOf) {
            for (const auto& alt : current->alternatives)
                if ((next = search(alt))) break;
        } else {
            next = search(*current);
        }
        if (!next) return nullptr;
        current = next;
    }
    return current;
}

JSONValue lookup(std::string_view name, const std::vector<ConsolePathStep>& path, const ConsoleEnvironment& env,
                 std::optional<std::int64_t> column) {
    const auto it = env.bindings.find(name);
    const std::string n(name);
    if (it == env.bindings.end())
        throw ConsoleError("$" + n + " is not defined: capture it first with $" + n + " = command …", column, std::nullopt,
                           "undefined_reference");
    // Walks by pointer so that the intermediate values are not copied; only the final value is.
    // The text grows with each step taken, so an error names the part that was reached, such as
    // "$r.items" when an item is missing there.
    const JSONValue* value = &it->second;
    std::string text = "$" + n;
    for (const auto& step : path) {
        if (const std::string* m = step.memberName()) {
            const auto* object = value->objectValue();
            const auto found = object ? object->find(*m) : JSONValue::Object::const_iterator{};
            if (!object || found == object->end())
                throw ConsoleError(text + " has no member “" + *m + "”", column, std::nullopt, "undefined_reference");
            value = &found->second;
            text += "." + *m;
        } else {
            const std::int64_t i = *step.indexValue();
            const auto* array = value->arrayValue();
            // A negative index is an error; it does not count from the end.
            if (!array || i < 0 || i >= static_cast<std::int64_t>(array->size()))
                throw ConsoleError(text + " has no item [" + std::to_string(i) + "]", column, std::nullopt, "undefined_reference");
            value = &(*array)[static_cast<std::size_t>(i)];
            text += "[" + std::to_string(i) + "]";
        }
    }
    return *value;
}

ConsoleInvocation resolve(const ConsoleLine& line, const DiduzCommands::DiduzCommandRegistry& registry,
                          const ConsoleEnvironment& env) {
    const auto command = registry.command(line.command);
    if (!command) throw ConsoleError("There is no command named “" + line.command + "”.", std::nullopt, std::nullopt, "unknown_command");
    const auto& descriptor = command->descriptor();
    // Raw JSON is the base and the arguments are laid over it in order, so an argument replaces
    // the same member of the JSON and a later argument replaces an earlier one.
    JSONValue input = line.rawJSON.value_or(JSONValue(JSONValue::Object{}));
    for (const auto& a : line.arguments) {
        const CommandSchema* schema = schemaAt(a.key, descriptor.inputSchema);
        JSONValue value = valueOf(a, schema, env);
        try {
            set(input, a.key, std::move(value), {});
        } catch (const NotAnObject& e) {
            throw ConsoleError(a.keyText() + " cannot be set: “" + e.prefix + "” is not an object", a.column, jsonPath(a));
        }
    }
    bool hasWorkbook = false;
    for (const auto& p : descriptor.inputSchema.properties) hasWorkbook = hasWorkbook || p.name == "workbook";
    // A workbook named on the line wins; the active one fills in only when the member is absent or
    // null. This must come before validation, since the schema may require the member.
    if (const auto active = env.variables.find("active"); hasWorkbook && active != env.variables.end() && input["workbook"].isNull()) {
        try {
            set(input, std::vector<std::string>{"workbook"}, active->second, {});
        } catch (const NotAnObject&) {
        }
    }
    if (const auto found = descriptor.inputSchema.issues(input, "$", 1); !found.empty())
        throw ConsoleError(found[0].path + ": " + found[0].message, columnOf(found[0].path, line), found[0].path, "invalid_input");
    // Previewing a read-only command is accepted even if it does not declare preview support.
    if (line.preview && !descriptor.supportsPreview && descriptor.sideEffect != CommandSideEffect::readOnly)
        throw ConsoleError(descriptor.id + " cannot be previewed.", std::nullopt, std::nullopt, "unsupported");
    return ConsoleInvocation{descriptor.id, std::move(input),
                             line.preview ? DiduzCommands::ExecutionMode::preview : DiduzCommands::ExecutionMode::commit,
                             line.expectedRevision};
}

std::vector<ConsoleError> issues(const ConsoleLine& line, const DiduzCommands::DiduzCommandRegistry& registry,
                                 const ConsoleEnvironment& env) {
    // Resolution stops at its first ConsoleError, so the list has at most one entry. Exceptions of
    // other types pass through to the caller.
    try {
        resolve(line, registry, env);
        return {};
    } catch (const ConsoleError& e) {
        return {e};
    }
}

}  // namespace ConsoleResolver
}  // namespace AutomationConsole
