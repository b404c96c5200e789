#pragma once

// Strict decoding helpers for the JSON forms of records (nlohmann::json and nlohmann::ordered_json).
// Every failure throws JsonDecodeError with a sentence naming what was wrong.

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace Platform {

class JsonDecodeError : public std::runtime_error {
  public:
    // What went wrong: a value of the wrong type, a null where a value belongs, a missing key, or
    // anything else about the content.
    enum class Kind { typeMismatch, valueNotFound, keyNotFound, dataCorrupted };
    explicit JsonDecodeError(const std::string& message, Kind kind = Kind::dataCorrupted, std::vector<std::string> path = {})
        : std::runtime_error(message), kind_(kind), path_(std::move(path)) {}
    const char* message() const noexcept { return what(); }
    Kind kind() const noexcept { return kind_; }
    // Where the problem lies, as far as the decoder tells: member keys and "[i]" array positions,
    // outermost first; for a missing key its last component is that key.
    const std::vector<std::string>& path() const noexcept { return path_; }
    void prefix(std::string component) { path_.insert(path_.begin(), std::move(component)); }

  private:
    Kind kind_;
    std::vector<std::string> path_;
};

namespace Json {

template <class J>
std::string typeName(const J& v) {
    switch (v.type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::object:
            return "a dictionary";
        case nlohmann::json::value_t::array:
            return "an array";
        case nlohmann::json::value_t::string:
            return "a string";
        case nlohmann::json::value_t::boolean:
            return "a boolean";
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_float:
            return "a number";
        default:
            return "an unsupported value";
    }
}

[[noreturn]] inline void fail(const std::string& message, JsonDecodeError::Kind kind = JsonDecodeError::Kind::dataCorrupted,
                              std::vector<std::string> path = {}) {
    throw JsonDecodeError(message, kind, std::move(path));
}

template <class J>
[[noreturn]] void typeMismatch(const char* expected, const J& found) {
    fail(std::string("Expected to decode ") + expected + " but found " + typeName(found) + " instead.", JsonDecodeError::Kind::typeMismatch);
}

// The result of `decode` with the member or array position `component`, whose value it reads: a failure
// inside names it in its path.
template <class F>
auto within(std::string component, F&& decode) -> decltype(decode()) {
    try {
        return decode();
    } catch (JsonDecodeError& e) {
        e.prefix(std::move(component));
        throw;
    }
}

// The place of a decoding failure below `root` as a JSON path: member keys as ".key", array positions
// as "[i]" ("$.steps[1].splitColumn.keepOriginal" for root "$.steps[1]").
inline std::string pathText(std::string root, const std::vector<std::string>& components) {
    for (const auto& c : components) root += c.starts_with('[') ? c : "." + c;
    return root;
}

template <class J>
void requireObject(const J& v) {
    if (!v.is_object()) typeMismatch("Dictionary", v);
}

// A required member: fails when the key is missing or its value is null.
template <class J>
const J& member(const J& obj, std::string_view key) {
    requireObject(obj);
    auto it = obj.find(key);
    if (it == obj.end()) fail("No value associated with key \"" + std::string(key) + "\".", JsonDecodeError::Kind::keyNotFound, {std::string(key)});
    if (it->is_null())
        fail("Expected a value for key \"" + std::string(key) + "\" but found null instead.", JsonDecodeError::Kind::valueNotFound, {std::string(key)});
    return *it;
}

// `decode` of the required member `key` of `obj`; a failure inside names the member in its path.
template <class J, class F>
auto field(const J& obj, std::string_view key, F&& decode) -> decltype(decode(obj)) {
    const J& value = member(obj, key);
    return within(std::string(key), [&] { return decode(value); });
}

// An optional member: nullptr when the key is missing or its value is null.
template <class J>
const J* optionalMember(const J& obj, std::string_view key) {
    requireObject(obj);
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return nullptr;
    return &*it;
}

template <class J>
bool getBool(const J& v) {
    if (!v.is_boolean()) typeMismatch("Bool", v);
    return v.template get<bool>();
}

template <class J>
std::string getString(const J& v) {
    if (!v.is_string()) typeMismatch("String", v);
    return v.template get<std::string>();
}

template <class J>
double getDouble(const J& v) {
    if (!v.is_number()) typeMismatch("Double", v);
    return v.template get<double>();
}

// An integer in [lo, hi]; a float with an integral value is accepted, any other number fails.
template <class J>
std::int64_t getInteger(const J& v, std::int64_t lo = std::numeric_limits<std::int64_t>::min(),
                        std::int64_t hi = std::numeric_limits<std::int64_t>::max()) {
    std::int64_t out = 0;
    if (v.is_number_unsigned()) {
        auto u = v.template get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            fail("The number " + std::to_string(u) + " does not fit.");
        out = static_cast<std::int64_t>(u);
    } else if (v.is_number_integer()) {
        out = v.template get<std::int64_t>();
    } else if (v.is_number_float()) {
        double d = v.template get<double>();
        if (!(std::trunc(d) == d && std::fabs(d) < 9.2e18)) fail("The number " + v.dump() + " does not fit.");
        out = static_cast<std::int64_t>(d);
    } else {
        typeMismatch("Int", v);
    }
    if (out < lo || out > hi) fail("The number " + std::to_string(out) + " does not fit.");
    return out;
}

// An enumeration from its raw text through fromString; typeName names the type in the error.
template <class E, class J, class F>
E getEnum(const J& v, F fromString, std::string_view typeName) {
    if (!v.is_string()) typeMismatch("String", v);
    const auto& text = v.template get_ref<const typename J::string_t&>();
    std::optional<E> e = fromString(std::string_view(text));
    if (!e) fail("Cannot initialize " + std::string(typeName) + " from invalid String value " + text);
    return *e;
}

// The one key and its value of an enumeration case with payload.
template <class J>
std::pair<std::string, const J*> singleKey(const J& obj) {
    requireObject(obj);
    if (obj.size() != 1) fail("Invalid number of keys found, expected one.");
    auto it = obj.begin();
    return {it.key(), &it.value()};
}

}  // namespace Json

}  // namespace Platform
