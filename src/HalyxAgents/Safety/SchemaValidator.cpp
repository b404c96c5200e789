/*
 * Walks a JSON value and its schema side by side and collects the wording of mismatches in one
 * vector. validate starts the walk through issues, with an empty path at depth 0, and turns what
 * comes back into a single ToolError. check handles one value: its type first, then enum, then the
 * helper for the value's kind. checkArray and checkObject call check again for members, with a
 * longer path and depth + 1. The whole walk shares the vector, and its size is what ends the
 * recursion early.
 */
#include "HalyxAgents/Safety/SchemaValidator.hpp"

#include <charconv>
#include <cmath>
#include <optional>
#include <set>

#include "HalyxAgents/Tools/TextCut.hpp"
#include "HalyxAgents/Tools/ToolRuntime.hpp"
#include "Platform/Text/Unicode.hpp"

namespace HalyxAgents::SchemaValidator {

using HalyxCore::JSONValue;

namespace {

constexpr std::string_view openQuote = "\u201C";
constexpr std::string_view closeQuote = "\u201D";

// An empty path stands for the top-level value, which has no name of its own.
std::string labelOf(const std::string& path) {
    if (path.empty()) return "arguments";
    return std::string(openQuote) + path + std::string(closeQuote);
}

// Leaves out the dot at the top level: "a" under an empty path stays "a", and "b" under "a" gives
// "a.b".
std::string memberPath(const std::string& path, const std::string& key) {
    return path.empty() ? key : path + "." + key;
}

// Judges the value, not its spelling: 3.0 is integral, 3.5 is not. The finiteness test is needed
// because trunc returns an infinity unchanged, which would compare equal.
bool isIntegral(double d) { return std::isfinite(d) && std::trunc(d) == d; }

// A type name outside these seven matches nothing, so a schema that lists only unknown names
// refuses the value. Infinities and NaN fit neither "number" nor "integer".
bool matchesType(const JSONValue& v, std::string_view type) {
    if (type == "boolean") return v.boolValue().has_value();
    if (type == "number") return v.isNumber() && std::isfinite(*v.numberValue());
    if (type == "integer") return v.isNumber() && isIntegral(*v.numberValue());
    if (type == "string") return v.stringValue() != nullptr;
    if (type == "array") return v.arrayValue() != nullptr;
    if (type == "object") return v.objectValue() != nullptr;
    if (type == "null") return v.isNull();
    return false;
}

// An empty result means that the type is not restricted: the keyword is absent, is neither a
// string nor an array, or is an array without strings.
std::vector<std::string> allowedTypes(const JSONValue& schema) {
    std::vector<std::string> out;
    const JSONValue* type = schema["type"];
    if (!type) return out;
    if (const auto* s = type->stringValue()) {
        out.push_back(*s);
    } else if (const auto* a = type->arrayValue()) {
        for (const auto& e : *a)
            if (const auto* s = e.stringValue()) out.push_back(*s);
    }
    return out;
}

// A bound that is not a number counts as absent, so a malformed schema relaxes the check instead
// of breaking it.
std::optional<double> numberKeyword(const JSONValue& schema, std::string_view key) {
    const JSONValue* v = schema[key];
    return v && v->isNumber() ? v->numberValue() : std::nullopt;
}

// Used for lengths and item counts, which are compared as whole numbers; a keyword for which
// exactInt gives no value sets no limit.
std::optional<std::int64_t> boundKeyword(const JSONValue& schema, std::string_view key) {
    const JSONValue* v = schema[key];
    return v ? exactInt(*v) : std::nullopt;
}

void checkNumber(double d, const JSONValue& schema, const std::string& label, std::vector<std::string>& into) {
    // The predicate gets the schema's bound and tells whether d breaks it. With minimum 5 and d =
    // 3, 5 > 3 holds, and the issue ends in "must be at least 5, got 3."
    const auto bound = [&](std::string_view key, auto fails, std::string_view words) {
        if (auto b = numberKeyword(schema, key); b && fails(*b))
            into.push_back(label + std::string(words) + number(*b) + ", got " + number(d) + ".");
    };
    bound("minimum", [&](double b) { return b > d; }, " must be at least ");
    bound("maximum", [&](double b) { return d > b; }, " must be at most ");
    // Equality breaks the exclusive bounds: exclusiveMinimum 5 refuses the value 5, which minimum
    // 5 accepts.
    bound("exclusiveMinimum", [&](double b) { return b >= d; }, " must be greater than ");
    bound("exclusiveMaximum", [&](double b) { return d >= b; }, " must be less than ");
}

void checkString(const std::string& s, const JSONValue& schema, const std::string& label,
                 std::vector<std::string>& into) {
    const auto minLength = boundKeyword(schema, "minLength");
    const auto maxLength = boundKeyword(schema, "maxLength");
    // Counting has to go through the text, so it is skipped when no limit needs it.
    if (!minLength && !maxLength) return;
    // Lengths are in graphemes, not bytes or code points: an "e" followed by a combining acute
    // accent counts as one.
    const auto count = static_cast<std::int64_t>(Platform::graphemeCount(s));
    if (minLength && count < *minLength) {
        // Only the empty string falls below a minimum of 1, so giving the count would add nothing.
        if (*minLength == 1)
            into.push_back(label + " must not be empty.");
        else
            into.push_back(label + " must have at least " + std::to_string(*minLength) + " characters, got " +
                           std::to_string(count) + ".");
    }
    if (maxLength && count > *maxLength)
        into.push_back(label + " must have at most " + std::to_string(*maxLength) + " characters, got " +
                       std::to_string(count) + ".");
}

void checkArray(const JSONValue::Array& a, const JSONValue& schema, const std::string& path, int depth,
                std::vector<std::string>& into) {
    const std::string label = labelOf(path);
    const auto n = static_cast<std::int64_t>(a.size());
    if (auto k = boundKeyword(schema, "minItems"); k && n < *k)
        into.push_back(label + " must have at least " + std::to_string(*k) + " item(s), got " + std::to_string(n) + ".");
    if (auto k = boundKeyword(schema, "maxItems"); k && n > *k)
        into.push_back(label + " must have at most " + std::to_string(*k) + " item(s), got " + std::to_string(n) + ".");
    const JSONValue* items = schema["items"];
    // Without a schema object under items, the elements are not examined and only the length rules
    // above apply.
    if (!items || !items->objectValue()) return;
    // Stops once stopAfter issues are held, since check would add nothing for the remaining
    // elements. The index extends the path, so the third element of "rows" is "rows[2]".
    for (std::size_t i = 0; i < a.size() && into.size() < static_cast<std::size_t>(stopAfter); ++i)
        check(a[i], *items, path + "[" + std::to_string(i) + "]", depth + 1, into);
}

void checkObject(const JSONValue::Object& o, const JSONValue& schema, const std::string& path, int depth,
                 std::vector<std::string>& into) {
    static const JSONValue::Object none;
    const JSONValue* props = schema["properties"];
    const JSONValue::Object& known = props && props->objectValue() ? *props->objectValue() : none;
    if (const JSONValue* required = schema["required"]; required && required->arrayValue()) {
        for (const auto& r : *required->arrayValue()) {
            const auto* name = r.stringValue();
            // Only the presence of the key counts: a member holding null satisfies required, and
            // whether null is acceptable is left to that property's own schema. Entries that are
            // not strings are passed over.
            if (name && !o.contains(*name))
                into.push_back((path.empty() ? "" : path + ".") + *name + ": this required property is missing.");
        }
    }
    const JSONValue* extra = schema["additionalProperties"];
    for (const auto& [key, member] : o) {  // std::map: ascending key order
        const std::string childPath = memberPath(path, key);
        // The order matters: a key listed in properties is checked against its own schema, and
        // additionalProperties is consulted only for the others. When that keyword is absent or
        // true, an unlisted key passes without being examined.
        if (auto it = known.find(key); it != known.end()) {
            check(member, it->second, childPath, depth + 1, into);
        } else if (extra && extra->objectValue()) {
            check(member, *extra, childPath, depth + 1, into);
        } else if (extra && extra->boolValue() == false) {
            // The key comes from the arguments and can be of any length, hence the cut.
            std::string text = std::string(openQuote) + cutCharacters(childPath, 80).prefix + std::string(closeQuote) +
                               " is not a known property";
            if (known.empty()) {
                text += ".";
            } else {
                text += " (allowed: ";
                bool first = true;
                for (const auto& [name, _] : known) {
                    text += (first ? "" : ", ") + name;
                    first = false;
                }
                text += ").";
            }
            // This branch does not look at stopAfter, so the list can grow past it: 12 unknown
            // keys with nothing else wrong give 12 issues, of which validate lists 8 and reports
            // "4 more".
            into.push_back(std::move(text));
        }
    }
}

}  // namespace

// Boolean is what remains once the other kinds are ruled out. A number is named by its value, so
// 2.0 is reported as "integer".
std::string typeName(const JSONValue& v) {
    if (v.isNull()) return "null";
    if (v.isNumber()) return isIntegral(*v.numberValue()) ? "integer" : "number";
    if (v.stringValue()) return "string";
    if (v.arrayValue()) return "array";
    if (v.objectValue()) return "object";
    return "boolean";
}

std::string number(double d) {
    // Below 10^15 the cast fits std::int64_t and loses nothing, so 5.0 prints as "5"; 2.5 and 1e20
    // go on to to_chars.
    if (isIntegral(d) && std::fabs(d) < 1e15) return std::to_string(static_cast<std::int64_t>(d));
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    // to_chars writes no terminator, so r.ptr marks the end of the text.
    return std::string(buf, r.ptr);
}

// Recursion follows the schema: parts of the value that no schema object describes are not
// entered, however deep they are.
void check(const JSONValue& value, const JSONValue& schema, const std::string& path, int depth,
           std::vector<std::string>& into) {
    if (into.size() >= static_cast<std::size_t>(stopAfter) || !schema.objectValue()) return;
    // The top-level value has depth 0, so values down to depth 31 are examined. The limit also
    // bounds the recursion of check and its helpers.
    if (depth >= maxDepth) {
        into.push_back("arguments are nested too deeply to validate.");
        return;
    }
    const std::string label = labelOf(path);
    const auto types = allowedTypes(schema);
    if (!types.empty()) {
        bool ok = false;
        for (const auto& t : types) ok = ok || matchesType(value, t);
        if (!ok) {
            std::string joined;
            for (std::size_t i = 0; i < types.size(); ++i) joined += (i ? " or " : "") + types[i];
            into.push_back(label + " must be of type " + joined + ", got " + typeName(value) + ".");
            // A value of the wrong type gets this one issue; enum and the bounds are not tried on
            // it.
            return;
        }
    }
    if (const JSONValue* e = schema["enum"]; e && e->arrayValue()) {
        bool found = false;
        for (const auto& entry : *e->arrayValue()) found = found || entry == value;
        // There is no return here, so the same value can also be reported for breaking a bound. An
        // empty enum array refuses every value.
        if (!found) {
            std::string list;
            bool first = true;
            for (const auto& entry : *e->arrayValue()) {
                list += (first ? "" : ", ") + ellipsized(entry.serialized(), 60);
                first = false;
            }
            into.push_back(label + " must be one of " + list + ", got " + ellipsized(value.serialized(), 60) + ".");
        }
    }
    if (value.isNumber()) {
        checkNumber(*value.numberValue(), schema, label, into);
    } else if (const auto* s = value.stringValue()) {
        checkString(*s, schema, label, into);
    } else if (const auto* a = value.arrayValue()) {
        checkArray(*a, schema, path, depth, into);
    } else if (const auto* o = value.objectValue()) {
        checkObject(*o, schema, path, depth, into);
    }
}

std::vector<std::string> issues(const JSONValue& value, const JSONValue& schema) {
    std::vector<std::string> out;
    check(value, schema, "", 0, out);
    return out;
}

void validate(const JSONValue& arguments, const HalyxCore::ToolDefinition& tool) {
    // Tested here because check accepts anything when the schema is not an object, and a schema
    // without a type would let an array through.
    if (!arguments.objectValue())
        throw ToolError("Invalid arguments for " + tool.name + ": the arguments must be a JSON object, got " +
                        typeName(arguments) + ".");
    const auto found = issues(arguments, tool.parameters);
    if (found.empty()) return;
    std::string message = "Invalid arguments for " + tool.name + ":\n";
    for (std::size_t i = 0; i < found.size() && i < static_cast<std::size_t>(maxIssues); ++i)
        message += "- " + found[i] + "\n";
    // stopAfter is one above maxIssues, so a walk that stops early can still reach this line: 9
    // issues give 8 bullets and "1 more". The figure counts collected issues only; the arguments
    // may hold others.
    if (found.size() > static_cast<std::size_t>(maxIssues))
        message += "- \u2026 and " + std::to_string(found.size() - maxIssues) + " more\n";
    message += "Correct the arguments and call the tool again.";
    throw ToolError(std::move(message));
}

}  // namespace HalyxAgents::SchemaValidator
