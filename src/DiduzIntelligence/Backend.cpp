/*
 * Describes answer shapes and gets typed values out of a model's text. A schema is a kind plus an
 * immutable shared payload, and it is rendered recursively either as a template for a prompt or as
 * a JSON Schema document. On the way back, free text is searched for a balanced span that is
 * strict JSON, the span is parsed, and the JSONRead functions take members out of it. Failure to
 * find JSON is an IntelligenceError, while JSON of the wrong shape is a DecodeFailure that names
 * the place by its dotted path.
 */
#include "DiduzIntelligence/Backend.hpp"

#include <cassert>

namespace DiduzIntelligence {

// Holds the data of all three compound kinds; each factory fills only its own members and leaves
// the others empty. Keeping it behind a pointer is what lets a schema contain schemas. Copies of a
// schema share one payload, so it must not change once a factory has returned.
struct OutputSchema::Payload {
    std::vector<std::string> options;
    std::vector<OutputSchema> element;  // one entry for an array
    std::optional<std::int64_t> min, max;
    std::string name;
    std::vector<Field> fields;
};

OutputSchema OutputSchema::choice(std::vector<std::string> options) {
    auto p = std::make_shared<Payload>();
    p->options = std::move(options);
    return OutputSchema(Kind::choice, std::move(p));
}

OutputSchema OutputSchema::array(OutputSchema element, std::optional<std::int64_t> min, std::optional<std::int64_t> max) {
    auto p = std::make_shared<Payload>();
    p->element.push_back(std::move(element));
    p->min = min;
    p->max = max;
    return OutputSchema(Kind::array, std::move(p));
}

OutputSchema OutputSchema::object(std::string name, std::vector<Field> fields) {
    auto p = std::make_shared<Payload>();
    p->name = std::move(name);
    p->fields = std::move(fields);
    return OutputSchema(Kind::object, std::move(p));
}

namespace {
// Scalar schemas have no payload, yet the accessors return references, so they need empty objects
// that outlive the call.
const std::vector<std::string> noOptions;
const std::vector<OutputSchema::Field> noFields;
const std::string noName;
}  // namespace

const std::vector<std::string>& OutputSchema::options() const { return payload_ ? payload_->options : noOptions; }
const OutputSchema& OutputSchema::element() const {
    // Precondition: only an array has an element. The check disappears when NDEBUG is defined, so
    // callers must look at kind() first.
    assert(kind_ == Kind::array);
    return payload_->element.front();
}
std::optional<std::int64_t> OutputSchema::min() const { return payload_ ? payload_->min : std::nullopt; }
std::optional<std::int64_t> OutputSchema::max() const { return payload_ ? payload_->max : std::nullopt; }
const std::string& OutputSchema::name() const { return payload_ ? payload_->name : noName; }
const std::vector<OutputSchema::Field>& OutputSchema::fields() const { return payload_ ? payload_->fields : noFields; }

// Compares by content, not by payload pointer, so two schemas built separately can be equal. Array
// elements and object fields recurse into this operator; field order and descriptions count. For
// the scalar kinds the kind alone decides.
bool operator==(const OutputSchema& a, const OutputSchema& b) {
    if (a.kind_ != b.kind_) return false;
    switch (a.kind_) {
        case OutputSchema::Kind::choice: return a.options() == b.options();
        case OutputSchema::Kind::array: return a.min() == b.min() && a.max() == b.max() && a.element() == b.element();
        case OutputSchema::Kind::object: return a.name() == b.name() && a.fields() == b.fields();
        default: return true;
    }
}

// Builds the template depth first, each compound kind embedding the hints of its parts. An array
// of integers with a maximum of 5 gives [0, … up to 5 items], and without a maximum [0, …]. The
// minimum is not shown, so only jsonSchema() carries it.
std::string OutputSchema::hint() const {
    switch (kind_) {
        case Kind::choice: {
            std::string out = "\"";
            for (std::size_t i = 0; i < options().size(); ++i) out += (i ? "|" : "") + options()[i];
            return out + "\"";
        }
        case Kind::array: {
            std::string out = "[" + element().hint() + ", …";
            if (max()) out += " up to " + std::to_string(*max()) + " items";
            return out + "]";
        }
        case Kind::object: {
            std::string out = "{";
            for (std::size_t i = 0; i < fields().size(); ++i) {
                const Field& f = fields()[i];
                if (i) out += ", ";
                out += "\"" + f.name + "\": " + f.schema.hint();
                if (f.isOptional) out += " (optional)";
                if (f.description) out += " /* " + *f.description + " */";
            }
            return out + "}";
        }
        case Kind::string: return "\"…\"";
        case Kind::integer: return "0";
        case Kind::number: return "0.0";
        case Kind::boolean: return "true|false";
    }
    // Reached only for a value outside the enum; each named kind returns above.
    return {};
}

nlohmann::json OutputSchema::jsonSchema() const {
    using nlohmann::json;
    switch (kind_) {
        case Kind::choice: return json{{"type", "string"}, {"enum", options()}};
        case Kind::array: {
            json j{{"type", "array"}, {"items", element().jsonSchema()}};
            if (min()) j["minItems"] = *min();
            if (max()) j["maxItems"] = *max();
            return j;
        }
        case Kind::object: {
            // Both start as explicit empty containers, because a default json value is null. An
            // object without mandatory fields thus still gets "required": [].
            json properties = json::object();
            json required = json::array();
            for (const Field& f : fields()) {
                json p = f.schema.jsonSchema();
                // An empty description is left out here, whereas hint() writes its comment marks
                // even then.
                if (f.description && !f.description->empty()) p["description"] = *f.description;
                properties[f.name] = std::move(p);
                // nlohmann::json sorts object keys by default, so the declared field order
                // survives in this list but not in `properties`.
                if (!f.isOptional) required.push_back(f.name);
            }
            return json{{"type", "object"}, {"properties", properties}, {"required", required},
                        {"additionalProperties", false}};
        }
        case Kind::string: return json{{"type", "string"}};
        case Kind::integer: return json{{"type", "integer"}};
        case Kind::number: return json{{"type", "number"}};
        case Kind::boolean: return json{{"type", "boolean"}};
    }
    return json::object();
}

namespace StructuredJSON {

namespace {

// The end (one past the closing bracket) of the balanced span starting at `start`, or none when the start is
// abandoned: a mismatched or unmatched close, nesting deeper than maxDepth, or the text ending first.
// Brackets, quotes and backslashes are ASCII, so scanning bytes is scanning scalars.
std::optional<std::size_t> balancedEnd(std::string_view text, std::size_t start) {
    // The open brackets, innermost last. Its size is the current depth, so the 257th nested
    // opening is refused when maxDepth is 256.
    std::string stack;
    bool inString = false, escape = false;
    for (std::size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        // Brackets inside a string do not count. The escape flag covers exactly one character, so
        // \" keeps the string open, while in \\" the second backslash is used up and the quote
        // closes it.
        if (inString) {
            if (escape) escape = false;
            else if (c == '\\') escape = true;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (stack.size() >= static_cast<std::size_t>(maxDepth)) return std::nullopt;
            stack.push_back(c);
        } else if (c == '}' || c == ']') {
            // True when the close does not fit the innermost opening: for "{]" the left side is
            // true and the right side false, so the start is given up.
            if (stack.empty() || (stack.back() == '{') != (c == '}')) return std::nullopt;
            stack.pop_back();
            if (stack.empty()) return i + 1;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> extract(std::string_view text) {
    for (std::size_t start = 0; start < text.size(); ++start) {
        if (text[start] != '{' && text[start] != '[') continue;
        const auto end = balancedEnd(text, start);
        // Moves on by one character, not past the failed span, so a nested value can still be
        // found: in "{x [1]" the brace never closes, and the later start gives "[1]".
        if (!end) continue;
        std::string_view candidate = text.substr(start, *end - start);
        // Balance alone is not enough: "{a}" is balanced but not JSON, so the search continues
        // after it.
        if (nlohmann::json::accept(candidate)) return std::string(candidate);
    }
    return std::nullopt;
}

nlohmann::json parse(std::string_view text) {
    const auto found = extract(text);
    if (!found) throw IntelligenceError::invalidResponse("no JSON found");
    try {
        // Library exceptions are translated here so that callers deal with IntelligenceError
        // alone.
        return nlohmann::json::parse(*found);
    } catch (const nlohmann::json::exception&) {
        throw IntelligenceError::invalidResponse("malformed JSON");
    }
}

std::string fallbackSuffix(const std::string& schemaHint) {
    return "\n\nAnswer with JSON only, no prose and no code fence, exactly in this shape:\n" + schemaHint;
}

}  // namespace StructuredJSON

// For a missing key, `path` names the parent and `key` the absent member, as in: missing "kind" in
// charts.0. For the other kinds `path` already ends with the member and `key` is unused.
DecodeFailure::DecodeFailure(Kind kind, std::string path, std::string key) {
    switch (kind) {
        case Kind::wrongType: detail_ = "wrong type at " + path; break;
        case Kind::missingValue: detail_ = "missing value at " + path; break;
        case Kind::missingKey:
            detail_ = "missing \"" + key + "\"";
            if (!path.empty()) detail_ += " in " + path;
            break;
    }
}

namespace JSONRead {

std::string join(const std::string& path, const std::string& key) { return path.empty() ? key : path + "." + key; }

const nlohmann::json& object(const nlohmann::json& j, const std::string& path) {
    if (!j.is_object()) throw DecodeFailure(DecodeFailure::Kind::wrongType, path);
    return j;
}

namespace {
// Treats an absent key and an explicit null alike, which is how the optional readers accept both
// as none.
const nlohmann::json* member(const nlohmann::json& parent, const std::string& key) {
    auto it = parent.find(key);
    if (it == parent.end() || it->is_null()) return nullptr;
    return &*it;
}
}  // namespace

// The result refers into `parent`, which must outlive it. find() on a value that is not an object
// gives end(), so such a parent is reported as a missing key; check it with object() first to get
// a wrong type instead.
const nlohmann::json& array(const nlohmann::json& parent, const std::string& key, const std::string& path) {
    const auto it = parent.find(key);
    if (it == parent.end()) throw DecodeFailure(DecodeFailure::Kind::missingKey, path, key);
    if (it->is_null()) throw DecodeFailure(DecodeFailure::Kind::missingValue, join(path, key));
    if (!it->is_array()) throw DecodeFailure(DecodeFailure::Kind::wrongType, join(path, key));
    return *it;
}

std::string string(const nlohmann::json& parent, const std::string& key, const std::string& path) {
    const auto it = parent.find(key);
    if (it == parent.end()) throw DecodeFailure(DecodeFailure::Kind::missingKey, path, key);
    if (it->is_null()) throw DecodeFailure(DecodeFailure::Kind::missingValue, join(path, key));
    if (!it->is_string()) throw DecodeFailure(DecodeFailure::Kind::wrongType, join(path, key));
    return it->get<std::string>();
}

std::optional<std::string> optionalString(const nlohmann::json& parent, const std::string& key, const std::string& path) {
    const nlohmann::json* m = member(parent, key);
    if (!m) return std::nullopt;
    if (!m->is_string()) throw DecodeFailure(DecodeFailure::Kind::wrongType, join(path, key));
    return m->get<std::string>();
}

std::optional<std::int64_t> optionalInteger(const nlohmann::json& parent, const std::string& key, const std::string& path) {
    const nlohmann::json* m = member(parent, key);
    if (!m) return std::nullopt;
    if (m->is_number_integer()) return m->get<std::int64_t>();
    // Models may write whole numbers as floats: 3.0 is read as 3, while 3.5 falls through to the
    // wrong type error.
    if (m->is_number_float()) {
        const double d = m->get<double>();
        if (d == static_cast<double>(static_cast<std::int64_t>(d)) && d > -9.2e18 && d < 9.2e18)
            return static_cast<std::int64_t>(d);
    }
    throw DecodeFailure(DecodeFailure::Kind::wrongType, join(path, key));
}

// None means absent or null; an empty array gives an empty vector. One element that is not a
// string, null included, fails the whole read, with its index in the path: tags.1 for the second.
std::optional<std::vector<std::string>> optionalStrings(const nlohmann::json& parent, const std::string& key,
                                                        const std::string& path) {
    const nlohmann::json* m = member(parent, key);
    if (!m) return std::nullopt;
    if (!m->is_array()) throw DecodeFailure(DecodeFailure::Kind::wrongType, join(path, key));
    std::vector<std::string> out;
    for (std::size_t i = 0; i < m->size(); ++i) {
        if (!(*m)[i].is_string()) throw DecodeFailure(DecodeFailure::Kind::wrongType, join(join(path, key), std::to_string(i)));
        out.push_back((*m)[i].get<std::string>());
    }
    return out;
}

}  // namespace JSONRead

}  // namespace DiduzIntelligence
