/*
 * Walks and rebuilds JSON trees by recursion: a container handles its own level and calls the same
 * function on its children. A dotted path is split into keys first. Reading then follows pointers
 * down the tree and copies just the member it ends at, while storing rebuilds the objects along
 * the path and assigns the result to the whole value. fromJSON and toJSON convert from and to the
 * library's tree, which parseJSON and writeJSON take from and to text.
 */
#include "DiduzAutomation/Model/JSONValue.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "Platform/Json.hpp"
#include "Platform/JsonSyntax.hpp"

namespace DiduzAutomation {
namespace {

// "a..b." gives {"a", "b"}. An empty path gives no keys, so at returns the whole value and set
// replaces it.
std::vector<std::string> parts(std::string_view path) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t dot = path.find('.', start);
        const std::size_t end = dot == std::string_view::npos ? path.size() : dot;
        if (end > start) out.emplace_back(path.substr(start, end - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return out;
}

// Rebuilds level i from a copy, so sibling members survive. Setting "a.b" to 1 in {"a": 5}: level
// 0 passes down the child 5, level 1 finds no object there and starts an empty one, and level 2
// returns the value, giving {"a": {"b": 1}}.
JSONValue setting(const JSONValue& current, const std::vector<std::string>& keys, std::size_t i, const JSONValue& value) {
    if (i == keys.size()) return value;
    JSONValue::Object members = current.objectValue() ? *current.objectValue() : JSONValue::Object{};
    const auto it = members.find(keys[i]);
    const JSONValue child = it == members.end() ? JSONValue(JSONValue::Object{}) : it->second;
    members[keys[i]] = setting(child, keys, i + 1, value);
    return members;
}

}  // namespace

JSONValue JSONValue::strings(const std::vector<std::string>& items) {
    Array out;
    for (const auto& s : items) out.emplace_back(s);
    return out;
}

bool JSONValue::identical(const JSONValue& a, const JSONValue& b) {
    // Equal indexes mean both sides hold the same type, which the std::get and the dereferences of
    // b below rely on.
    if (a.v_.index() != b.v_.index()) return false;
    if (const auto* x = std::get_if<double>(&a.v_)) return std::bit_cast<std::uint64_t>(*x) == std::bit_cast<std::uint64_t>(std::get<double>(b.v_));
    if (const auto* x = a.arrayValue()) {
        const Array& y = *b.arrayValue();
        // Sizes are compared first because std::equal takes its length from x alone. Passing
        // identical keeps nested numbers bitwise, which == on the arrays would not.
        return x->size() == y.size() && std::equal(x->begin(), x->end(), y.begin(), identical);
    }
    if (const auto* x = a.objectValue()) {
        const Object& y = *b.objectValue();
        return x->size() == y.size() && std::equal(x->begin(), x->end(), y.begin(), [](const auto& m, const auto& n) {
                   return m.first == n.first && identical(m.second, n.second);
               });
    }
    return a.v_ == b.v_;
}

std::optional<bool> JSONValue::boolValue() const {
    if (const auto* b = std::get_if<bool>(&v_)) return *b;
    return std::nullopt;
}

std::optional<double> JSONValue::numberValue() const {
    if (const auto* d = std::get_if<double>(&v_)) return *d;
    return std::nullopt;
}

std::optional<JSONValue> JSONValue::at(std::string_view path) const {
    const JSONValue* current = this;
    for (const auto& key : parts(path)) {
        const Object* o = current->objectValue();
        if (!o) return std::nullopt;
        const auto it = o->find(key);
        if (it == o->end()) return std::nullopt;
        current = &it->second;
    }
    return *current;
}

void JSONValue::set(std::string_view path, std::optional<JSONValue> value) {
    *this = setting(*this, parts(path), 0, value.value_or(JSONValue()));
}

JSONValue JSONValue::merging(const JSONValue& over) const {
    const Object* base = objectValue();
    const Object* top = over.objectValue();
    // A null in `over` also ends here, so it overwrites the base instead of leaving or removing
    // it. Merging {"a": {"y": 3}} over {"a": {"x": 1, "y": 2}} gives {"a": {"x": 1, "y": 3}}.
    if (!base || !top) return over;
    Object out = *base;
    for (const auto& [key, value] : *top) {
        auto it = out.find(key);
        if (it != out.end()) it->second = it->second.merging(value);
        else out.emplace(key, value);
    }
    return out;
}

std::vector<std::string> JSONValue::allStrings() const {
    std::vector<std::string> out;
    // A std::function, because the lambda has to call itself by name.
    const std::function<void(const JSONValue&)> walk = [&](const JSONValue& v) {
        if (const auto* s = v.stringValue()) out.push_back(*s);
        else if (const auto* a = v.arrayValue()) for (const auto& e : *a) walk(e);
        else if (const auto* o = v.objectValue()) for (const auto& [k, e] : *o) walk(e);
    };
    walk(*this);
    return out;
}

JSONValue JSONValue::mapStrings(const std::function<std::string(const std::string&)>& f) const {
    if (const auto* s = stringValue()) return f(*s);
    if (const auto* a = arrayValue()) {
        Array out;
        for (const auto& e : *a) out.push_back(e.mapStrings(f));
        return out;
    }
    if (const auto* o = objectValue()) {
        Object out;
        for (const auto& [k, e] : *o) out.emplace(k, e.mapStrings(f));
        return out;
    }
    return *this;
}

JSONValue JSONValue::fromJSON(const nlohmann::json& j) {
    switch (j.type()) {
        case nlohmann::json::value_t::boolean: return j.get<bool>();
        // Integers become doubles too, so those beyond 2^53 may be rounded.
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_float: return j.get<double>();
        case nlohmann::json::value_t::string: return j.get<std::string>();
        case nlohmann::json::value_t::array: {
            Array out;
            for (const auto& e : j) out.push_back(fromJSON(e));
            return out;
        }
        case nlohmann::json::value_t::object: {
            Object out;
            for (const auto& [k, e] : j.items()) out.emplace(k, fromJSON(e));
            return out;
        }
        default: return JSONValue();
    }
}

nlohmann::json JSONValue::toJSON() const {
    if (const auto* b = std::get_if<bool>(&v_)) return *b;
    if (const auto* d = std::get_if<double>(&v_)) {
        // Checked before writing because nlohmann would dump such a number as null without an
        // error.
        if (!std::isfinite(*d)) throw std::invalid_argument("Invalid value: a number that is not finite cannot be written as JSON.");
        // The bound lies below 2^53, so the cast is exact: 3.0 is written as 3, while 2.5 and 1e15
        // stay doubles.
        if (std::trunc(*d) == *d && std::fabs(*d) < 1e15) return static_cast<std::int64_t>(*d);
        return *d;
    }
    if (const auto* s = stringValue()) return *s;
    if (const auto* a = arrayValue()) {
        // Typed as an array from the start; a default json is null, and an empty array would be
        // written as null.
        nlohmann::json out = nlohmann::json::array();
        for (const auto& e : *a) out.push_back(e.toJSON());
        return out;
    }
    if (const auto* o = objectValue()) {
        nlohmann::json out = nlohmann::json::object();
        for (const auto& [k, e] : *o) out[k] = e.toJSON();
        return out;
    }
    return nullptr;
}

nlohmann::json parseJSON(std::string_view text) {
    // The callback serves just to stop at the depth limit while parsing is under way; returning
    // true keeps every parsed value.
    const nlohmann::json::parser_callback_t depthCap = [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
        if (depth > 256) throw Platform::JsonDecodeError("The document nests deeper than 256 levels.");
        return true;
    };
    try {
        return nlohmann::json::parse(text.begin(), text.end(), depthCap);
    } catch (const nlohmann::json::parse_error& e) {
        throw Platform::JsonDecodeError(Platform::Json::syntaxError(text, e.byte));
    }
}

// The strict handler makes dump throw on a string that is not valid UTF-8 rather than alter it.
std::string writeJSON(const nlohmann::json& j, bool pretty) {
    // nlohmann's objects keep their keys sorted and never escape "/".
    return j.dump(pretty ? 2 : -1, ' ', false, nlohmann::json::error_handler_t::strict);
}

}  // namespace DiduzAutomation
