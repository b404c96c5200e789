#pragma once

// The JSON tree of workflow step settings: bool, number, string, array, object or null. Settings are
// stored, merged over their defaults, edited by dotted paths and scanned for variable references as this
// value. Every number is a double; whole numbers below 10^15 are written as JSON integers, and a number
// that is not finite cannot be written.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace DiduzAutomation {

class JSONValue {
  public:
    using Array = std::vector<JSONValue>;
    // Keys in byte order, which is code point order; looked up by string_view without a copy.
    using Object = std::map<std::string, JSONValue, std::less<>>;

    JSONValue() = default;  // null
    JSONValue(std::nullptr_t) {}
    JSONValue(bool b) : v_(b) {}
    JSONValue(double d) : v_(d) {}
    JSONValue(int i) : v_(static_cast<double>(i)) {}
    JSONValue(const char* s) : v_(std::string(s)) {}
    JSONValue(std::string s) : v_(std::move(s)) {}
    JSONValue(Array a) : v_(std::move(a)) {}
    JSONValue(Object o) : v_(std::move(o)) {}
    static JSONValue strings(const std::vector<std::string>& items);

    bool isNull() const noexcept { return std::holds_alternative<std::nullptr_t>(v_); }
    std::optional<bool> boolValue() const;
    std::optional<double> numberValue() const;
    const std::string* stringValue() const noexcept { return std::get_if<std::string>(&v_); }
    const Array* arrayValue() const noexcept { return std::get_if<Array>(&v_); }
    const Object* objectValue() const noexcept { return std::get_if<Object>(&v_); }
    Object* objectValue() noexcept { return std::get_if<Object>(&v_); }

    // The member at a dotted path of object keys (empty parts dropped); nothing when a step is not an
    // object or lacks the key. Arrays are never indexed.
    std::optional<JSONValue> at(std::string_view path) const;
    // Stores a value at a dotted path, making objects on the way (any other value there is replaced);
    // nothing stores null.
    void set(std::string_view path, std::optional<JSONValue> value);
    // This value with `over` laid over it: objects merge member by member at every depth; anything
    // else in `over` replaces the base whole.
    JSONValue merging(const JSONValue& over) const;
    // Every string payload, arrays in order and objects by ascending key; keys are not included.
    std::vector<std::string> allStrings() const;
    // A copy with every string payload mapped; the function's exception ends the mapping.
    JSONValue mapStrings(const std::function<std::string(const std::string&)>& f) const;

    static JSONValue fromJSON(const nlohmann::json& j);
    // Throws std::invalid_argument for a number that is not finite.
    nlohmann::json toJSON() const;

    friend bool operator==(const JSONValue& a, const JSONValue& b) { return a.v_ == b.v_; }
    // As ==, with numbers compared bit for bit (0 and -0 differ, a NaN equals itself): two identical values
    // write the same text whatever the writer makes of such numbers.
    static bool identical(const JSONValue& a, const JSONValue& b);

  private:
    std::variant<bool, double, std::string, Array, Object, std::nullptr_t> v_ = nullptr;
};

// Parses JSON text, refusing invalid text and nesting deeper than 256 levels; throws
// Platform::JsonDecodeError.
nlohmann::json parseJSON(std::string_view text);
// Compact or pretty text with sorted keys and "/" left unescaped.
std::string writeJSON(const nlohmann::json& j, bool pretty);

}  // namespace DiduzAutomation
