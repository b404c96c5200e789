/*
 * Derives form fields from a command's input schema and converts what the user types back into
 * JSON. The schema decides the control, and the control later decides how the text is read, so the
 * two switches must agree. Small objects are spread into dotted keys, and the schema lookup
 * follows the same keys down again. A blank field yields no value, while text that does not fit a
 * number or JSON field throws a build error carrying the field's path.
 */
#include "FeatureAutomation/Explorer/FormField.hpp"

#include <charconv>
#include <cmath>

namespace FeatureAutomation {

using DiduzCommands::CommandSchema;
using DiduzCommands::JSONValue;
using SK = CommandSchema::Kind;

namespace {

std::string trimmed(const std::string& text) {
    const auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return {};
    const auto end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

// Reads the whole text or nothing: "12" gives 12, "12px" gives none. A leading plus is skipped by
// hand because from_chars does not accept one. A number too large for a double is refused as well.
std::optional<double> readDouble(const std::string& text) {
    double value = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+') ++first;
    const auto r = std::from_chars(first, last, value);
    if (r.ec != std::errc() || r.ptr != last) return std::nullopt;
    return value;
}

std::string valueText(const JSONValue& v) { return v.isString() ? *v.stringValue() : v.text(false); }

FormField::Control controlFor(const CommandSchema& schema) {
    using K = FormField::Kind;
    switch (schema.kind) {
        case SK::string:
            // Only string values become options; enum values of other types are not offered.
            if (schema.enumValues) {
                FormField::Control c{K::choice, {}};
                for (const auto& v : *schema.enumValues)
                    if (v.isString()) c.options.push_back(*v.stringValue());
                return c;
            }
            return {K::text, {}};
        case SK::number:
        case SK::integer: return {K::number, {}};
        case SK::boolean: return {K::boolean, {}};
        case SK::oneOf:
            // A single text box serves alternatives that are all strings or numbers; one of
            // another kind, such as an object, makes the whole field JSON.
            for (const auto& a : schema.alternatives)
                if (a.kind != SK::string && a.kind != SK::integer && a.kind != SK::number) return {K::json, {}};
            return {K::text, {}};
        default: return {K::json, {}};
    }
}

}  // namespace

// Builds the name recursively, for example "array of string" or "string | integer". The suffix for
// null is added only to plain kinds, since unions and arrays with an item schema return earlier.
std::string schemaTypeName(const CommandSchema& schema) {
    if (schema.kind == SK::oneOf) {
        std::string out;
        for (const auto& a : schema.alternatives) out += (out.empty() ? "" : " | ") + schemaTypeName(a);
        return out.empty() ? "any" : out;
    }
    if (schema.kind == SK::array && schema.items()) return "array of " + schemaTypeName(*schema.items());
    std::string out(CommandSchema::toString(schema.kind));
    if (schema.nullable) out += " or null";
    return out;
}

FormField FormField::field(const std::string& key, const CommandSchema& schema, bool required) {
    FormField f;
    f.key = key;
    f.label = key;
    f.control = controlFor(schema);
    f.isRequired = required;
    f.typeName = schemaTypeName(schema);
    f.summary = schema.description.value_or("");
    // A default value wins over the first example; without either the placeholder stays empty.
    if (schema.defaultValue)
        f.placeholder = valueText(*schema.defaultValue);
    else if (!schema.examples.empty())
        f.placeholder = valueText(schema.examples.front());
    return f;
}

std::vector<FormField> FormField::fields(const CommandSchema& schema, const std::set<std::string>& excluding) {
    std::vector<FormField> out;
    for (const auto& p : schema.properties) {
        if (excluding.contains(p.name)) continue;
        if (p.schema.kind != SK::object) {
            out.push_back(field(p.name, p.schema, p.isRequired));
            continue;
        }
        const auto& children = p.schema.properties;
        // An object is spread only if it has one to maxFlattened members and allows no others,
        // because separate fields could not express extra members. Otherwise it is one JSON field.
        if (!children.empty() && children.size() <= maxFlattened && !p.schema.additionalProperties) {
            // A child is marked required only if its parent is too: a required member of an
            // optional object may be left blank along with the object.
            for (const auto& c : children) out.push_back(field(p.name + "." + c.name, c.schema, c.isRequired && p.isRequired));
        } else {
            FormField whole = field(p.name, p.schema, p.isRequired);
            whole.control = {FormField::Kind::json, {}};
            out.push_back(std::move(whole));
        }
    }
    return out;
}

// Follows one key part per step, so "range.from" looks up "range" and then "from" inside it. A
// null root or an unknown part gives null.
const CommandSchema* memberSchema(const CommandSchema* root, const std::string& key) {
    const CommandSchema* at = root;
    std::size_t begin = 0;
    while (at) {
        const auto dot = key.find('.', begin);
        const std::string part = key.substr(begin, dot == std::string::npos ? std::string::npos : dot - begin);
        const CommandSchema* next = nullptr;
        for (const auto& p : at->properties)
            if (p.name == part) next = &p.schema;
        at = next;
        if (dot == std::string::npos) break;
        begin = dot + 1;
    }
    return at;
}

std::optional<JSONValue> FormField::value(const std::string& text, const CommandSchema* schema) const {
    const std::string t = trimmed(text);
    if (t.empty()) return std::nullopt;
    const std::string path = "$." + key;
    switch (control.kind) {
        case Kind::choice: return JSONValue(t);
        // Any text other than exactly "true" counts as false.
        case Kind::boolean: return JSONValue(t == "true");
        case Kind::number: {
            const auto d = readDouble(t);
            // from_chars also reads "inf" and "nan", which JSON cannot hold, hence the check for a
            // finite value.
            if (!d || !std::isfinite(*d)) throw DiduzAPIHost::RequestBuildError(path + ": must be a number", path);
            return JSONValue(*d);
        }
        case Kind::json:
            try {
                return JSONValue::parse(t);
            } catch (const std::exception&) {
                throw DiduzAPIHost::RequestBuildError(path + ": is not valid JSON", path);
            }
        case Kind::text:
            if (schema && schema->kind == SK::oneOf) {
                // Where a number is allowed, numeric text becomes a number: 12 is sent as 12.
                // Typing "12" with the quotes sends the string instead.
                bool numeric = false;
                for (const auto& a : schema->alternatives) numeric |= a.kind == SK::number || a.kind == SK::integer;
                if (numeric)
                    if (const auto d = readDouble(t)) return JSONValue::rawNumber(*d);
                // Text that opens with a quote but does not parse is not an error; it falls
                // through and is sent as typed.
                if (t.front() == '"') try {
                        return JSONValue::parse(t);
                    } catch (const std::exception&) {
                    }
            }
            // The untrimmed text is returned, so blanks around a value survive; trimming only
            // decides whether the field is empty.
            return JSONValue(text);
    }
    return JSONValue(text);
}

}  // namespace FeatureAutomation
