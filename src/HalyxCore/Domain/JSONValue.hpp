#pragma once

// The JSON value tree of the model layer: request bodies the adapters build, tool arguments and schemas,
// streamed payloads. Numbers are doubles (integers are converted on entry); objects are unordered maps in
// which a name occurs once. Values compare by content: numbers numerically (0 == -0, NaN equals nothing),
// texts by Unicode canonical equivalence, objects regardless of member order.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace HalyxCore {

class JSONValue {
  public:
    using Array = std::vector<JSONValue>;
    using Object = std::map<std::string, JSONValue, std::less<>>;
    struct Null {
        friend bool operator==(Null, Null) = default;
    };

    // Nesting deeper than this is refused by parse: a provider line may hold 8 MB, and every walk of the
    // tree (conversion, comparison, destruction) recurses once per level.
    static constexpr int maxParseDepth = 512;

    JSONValue() : value_(Null{}) {}
    JSONValue(std::nullptr_t) : value_(Null{}) {}
    JSONValue(bool b) : value_(b) {}
    JSONValue(int n) : value_(static_cast<double>(n)) {}
    JSONValue(std::int64_t n) : value_(static_cast<double>(n)) {}
    JSONValue(double d) : value_(d) {}
    JSONValue(const char* s) : value_(std::string(s)) {}
    JSONValue(std::string s) : value_(std::move(s)) {}
    JSONValue(std::string_view s) : value_(std::string(s)) {}
    JSONValue(Array a) : value_(std::move(a)) {}
    JSONValue(Object o) : value_(std::move(o)) {}

    // An object from name/value pairs; a repeated name keeps the last pair's value.
    static JSONValue object(std::initializer_list<std::pair<std::string, JSONValue>> pairs);
    static JSONValue array(std::initializer_list<JSONValue> items) { return JSONValue(Array(items)); }

    // Compact text (pretty false) or indented text; members sorted by name, "/" never escaped, NaN and
    // infinities written as null, integral numbers below 2^53 written without a fraction.
    std::string serialized(bool pretty = false) const;
    std::string data() const { return serialized(false); }

    // Any JSON value (a bare scalar too) with white space around it; nothing for invalid JSON or JSON
    // nested deeper than maxParseDepth.
    static std::optional<JSONValue> parse(std::string_view bytes);

    // Conversion from and to the JSON library's tree (used by the documents that embed a value). fromJSON
    // refuses nesting deeper than maxParseDepth with std::invalid_argument.
    static JSONValue fromJSON(const nlohmann::json& j);
    nlohmann::json toJSON() const;

    const JSONValue* operator[](std::string_view name) const;
    const JSONValue* at(std::int64_t position) const;

    // A number, or a text that is wholly one C-locale floating literal.
    std::optional<double> doubleValue() const;
    // doubleValue truncated toward zero, when finite and below 9e18 in magnitude.
    std::optional<std::int64_t> intValue() const;
    std::optional<bool> boolValue() const;
    const std::string* stringValue() const { return std::get_if<std::string>(&value_); }
    const Array* arrayValue() const { return std::get_if<Array>(&value_); }
    const Object* objectValue() const { return std::get_if<Object>(&value_); }
    Array* arrayValue() { return std::get_if<Array>(&value_); }
    Object* objectValue() { return std::get_if<Object>(&value_); }
    bool isNull() const { return std::holds_alternative<Null>(value_); }
    bool isNumber() const { return std::holds_alternative<double>(value_); }
    std::optional<double> numberValue() const;

    friend bool operator==(const JSONValue& a, const JSONValue& b);
    // Stricter than ==: texts and names byte for byte, so that both values are written as the same text.
    friend bool sameText(const JSONValue& a, const JSONValue& b) noexcept;
    std::size_t hash() const;

  private:
    std::variant<bool, double, std::string, Array, Object, Null> value_;
};

// The value of a C-locale floating literal that makes up the whole text (the hexadecimal form and the
// words inf, infinity and nan included); nothing for empty text, leading white space, trailing bytes or
// a value out of range.
std::optional<double> parseFloatingLiteral(std::string_view text);

}  // namespace HalyxCore

template <>
struct std::hash<HalyxCore::JSONValue> {
    std::size_t operator()(const HalyxCore::JSONValue& v) const { return v.hash(); }
};
