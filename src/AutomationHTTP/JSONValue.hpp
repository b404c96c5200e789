#pragma once
// The JSON tree of the HTTP layer: envelopes, error details, event payloads, job results and audit
// records are built as JSONValue and written by one compact, deterministic writer (no white space, object
// keys in ascending byte order, whole doubles with ".0", non-finite doubles as null). Integers and doubles
// are distinct cases: int 1 and double 1.0 are different values.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace AutomationHTTP {

// Reading JSON text failed: not JSON, or nested deeper than JSONValue::maxParseDepth.
class JSONParseError : public std::runtime_error {
  public:
    explicit JSONParseError(const std::string& message) : std::runtime_error(message) {}
};

class JSONValue {
  public:
    using Array = std::vector<JSONValue>;
    using Object = std::map<std::string, JSONValue>;  // std::less<std::string> is byte order = code-point order
    struct Null {
        friend bool operator==(Null, Null) { return true; }
    };

    // Request bodies reach 8 MiB: without a bound, "[[[[..." of that size would recurse millions of frames
    // deep in the reader and in every later walk of the tree. No answer of this system nests near 512.
    static constexpr int maxParseDepth = 512;

    JSONValue() : value_(Null{}) {}
    JSONValue(std::nullptr_t) : value_(Null{}) {}
    JSONValue(bool b) : value_(b) {}
    JSONValue(int i) : value_(static_cast<std::int64_t>(i)) {}
    JSONValue(std::int64_t i) : value_(i) {}
    JSONValue(double d) : value_(d) {}
    JSONValue(const char* s) : value_(std::string(s)) {}
    JSONValue(std::string s) : value_(std::move(s)) {}
    JSONValue(std::string_view s) : value_(std::string(s)) {}
    JSONValue(Array a) : value_(std::move(a)) {}
    JSONValue(Object o) : value_(std::move(o)) {}

    // An object from key-value pairs; a key given twice keeps the value given last.
    static JSONValue object(std::initializer_list<std::pair<std::string, JSONValue>> members);
    static JSONValue array(std::initializer_list<JSONValue> elements);

    // Reads JSON bytes (a bare scalar at the top level is accepted). Throws JSONParseError. Numbers with a
    // fraction or exponent become doubles; other numbers ints (beyond the 64-bit range: doubles); a repeated
    // key keeps its last value.
    static JSONValue parse(std::string_view bytes);
    static JSONValue parse(std::span<const std::uint8_t> bytes);

    const JSONValue* operator[](std::string_view key) const;
    const JSONValue* operator[](std::size_t index) const;
    std::optional<std::string> stringValue() const;
    std::optional<bool> boolValue() const;
    const Array* arrayValue() const { return std::get_if<Array>(&value_); }
    const Object* objectValue() const { return std::get_if<Object>(&value_); }
    // An int as it is; a whole double of magnitude below 2^53 as that integer; otherwise none.
    std::optional<std::int64_t> intValue() const;
    std::optional<double> doubleValue() const;
    bool isNull() const { return std::holds_alternative<Null>(value_); }
    bool isInt() const { return std::holds_alternative<std::int64_t>(value_); }
    bool isDouble() const { return std::holds_alternative<double>(value_); }

    void write(std::vector<std::uint8_t>& out) const;
    void write(std::string& out) const;
    std::vector<std::uint8_t> serialized() const;
    std::string text() const;
    // Writes one JSON string with this writer's escapes.
    static void writeString(std::string_view text, std::string& out);
    // An object member's key as this writer puts it before the value: a comma first when `comma`, the key
    // as writeString writes it, then a colon.
    static void writeKey(std::string_view key, bool comma, std::string& out);
    // The same for a key the caller knows holds no byte that needs an escape.
    static void writePlainKey(std::string_view key, bool comma, std::string& out);
    // A finite double in its shortest round-trip form, always with a fraction or an exponent.
    static void writeDouble(double d, std::string& out);

    friend bool operator==(const JSONValue& a, const JSONValue& b) { return a.value_ == b.value_; }

  private:
    std::variant<bool, std::int64_t, double, std::string, Array, Object, Null> value_;
};

}  // namespace AutomationHTTP
