#pragma once

// The JSON value of the command layer: every command input and output, error details, change-set JSON,
// schema defaults and JSON Schema renderings. A plain value: numbers are doubles (no integer case), object
// keys are unique and have no order of their own (they are written in ascending byte order), strings are
// kept exactly as given and compare by canonical equivalence.
//
// Text is parsed through nlohmann_json's event reader with a nesting limit, so that recursive walks over a
// parsed value (equality, writing, schema validation) never run out of stack on hostile input.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace DiduzCommands {

// A failure to read JSON text or to build a typed value from a JSON value. `kind` says what went wrong and
// `path` is the chain of keys from the root to the failing value (an integer key is an array index).
class JSONDecodingError : public std::runtime_error {
  public:
    enum class Kind { typeMismatch, valueNotFound, keyNotFound, dataCorrupted };
    using PathElement = std::variant<std::string, std::int64_t>;

    JSONDecodingError(Kind kind, std::vector<PathElement> path, std::string explanation,
                      std::string missingKey = {});

    Kind kind() const noexcept { return kind_; }
    const std::vector<PathElement>& path() const noexcept { return path_; }
    const std::string& explanation() const noexcept { return explanation_; }
    // For keyNotFound: the key that was missing.
    const std::string& missingKey() const noexcept { return missingKey_; }

  private:
    Kind kind_;
    std::vector<PathElement> path_;
    std::string explanation_;
    std::string missingKey_;
};

class JSONValue {
  public:
    using Array = std::vector<JSONValue>;
    using Object = std::map<std::string, JSONValue, std::less<>>;
    enum class Kind : std::uint8_t { boolean, number, string, array, object, null };

    // The deepest nesting of arrays and objects that parse() accepts; deeper text is malformed.
    static constexpr int maxParseDepth = 512;

    JSONValue() noexcept = default;  // null
    JSONValue(std::nullptr_t) noexcept {}
    JSONValue(bool b) noexcept : storage_(b) {}
    // Integer literals become numbers; floating-point ones become null when not finite.
    JSONValue(int x) noexcept : storage_(static_cast<double>(x)) {}
    JSONValue(std::int64_t x) noexcept : storage_(static_cast<double>(x)) {}
    JSONValue(double x) noexcept;
    JSONValue(const char* s) : storage_(std::string(s)) {}
    JSONValue(std::string s) noexcept : storage_(std::move(s)) {}
    JSONValue(std::string_view s) : storage_(std::string(s)) {}
    JSONValue(Array a) noexcept : storage_(std::move(a)) {}
    JSONValue(Object o) noexcept : storage_(std::move(o)) {}

    // The raw case constructors (rawNumber keeps a non-finite number; writing turns it into null).
    static JSONValue rawNumber(double x) noexcept;
    static JSONValue array(std::initializer_list<JSONValue> items = {}) { return JSONValue(Array(items)); }
    // An object from key/value pairs; a key given twice keeps the later value.
    static JSONValue object(std::initializer_list<std::pair<std::string, JSONValue>> members = {});
    // Absent gives null.
    static JSONValue optional(const std::optional<double>& x);
    static JSONValue optional(const std::optional<std::string>& s);

    Kind kind() const noexcept { return static_cast<Kind>(storage_.index()); }
    bool isNull() const noexcept { return kind() == Kind::null; }
    bool isObject() const noexcept { return kind() == Kind::object; }
    bool isArray() const noexcept { return kind() == Kind::array; }
    bool isString() const noexcept { return kind() == Kind::string; }
    bool isNumber() const noexcept { return kind() == Kind::number; }
    bool isBool() const noexcept { return kind() == Kind::boolean; }

    // Payload accessors: absent (null pointer) for any other case; none converts between cases.
    std::optional<bool> boolValue() const noexcept;
    std::optional<double> doubleValue() const noexcept;
    // The number as an integer when it is integral and its magnitude is below 2^53.
    std::optional<std::int64_t> intValue() const noexcept;
    const std::string* stringValue() const noexcept { return std::get_if<std::string>(&storage_); }
    const Array* arrayValue() const noexcept { return std::get_if<Array>(&storage_); }
    const Object* objectValue() const noexcept { return std::get_if<Object>(&storage_); }
    Array* mutableArray() noexcept { return std::get_if<Array>(&storage_); }
    Object* mutableObject() noexcept { return std::get_if<Object>(&storage_); }

    // "boolean", "integer" (any integral number), "number", "string", "array", "object", "null".
    std::string_view typeName() const noexcept;

    // The member with that key of an object; null when absent or not an object.
    const JSONValue& operator[](std::string_view key) const noexcept;
    // The element at that index of an array; null when out of range or not an array.
    const JSONValue& operator[](std::int64_t index) const noexcept;
    const JSONValue& operator[](int index) const noexcept { return (*this)[std::int64_t{index}]; }
    // Whether an object has the key (a null member counts as present).
    bool contains(std::string_view key) const noexcept;
    // The member of that name, as the map's find() gives it. A small object is walked in order, comparing
    // names by length before bytes: most names differ in length, so this compares fewer bytes than the
    // map's search, which orders by bytes.
    static Object::const_iterator findMember(const Object& members, std::string_view key) noexcept;
    static Object::iterator findMember(Object& members, std::string_view key) noexcept;

    // Reads one JSON text (UTF-8). Throws JSONDecodingError (dataCorrupted at the root) for malformed text,
    // a non-finite number or nesting deeper than maxParseDepth.
    static JSONValue parse(std::string_view text);
    static JSONValue parse(std::span<const std::uint8_t> bytes);

    // UTF-8 JSON: keys in ascending byte order, "/" never escaped, indented only when pretty. An integral
    // number below 2^53 in magnitude is written without fraction; a non-finite number as null.
    std::string text(bool pretty = false) const;
    std::string description() const { return text(false); }

    // Conversions to and from nlohmann_json trees, for the layers that keep their JSON in that library.
    nlohmann::json toNlohmann() const;
    static JSONValue fromNlohmann(const nlohmann::json& j);

    friend bool operator==(const JSONValue& a, const JSONValue& b);
    std::size_t hash() const;

  private:
    using Storage = std::variant<bool, double, std::string, Array, Object, std::monostate>;
    Storage storage_{std::monostate{}};
};

}  // namespace DiduzCommands

template <>
struct std::hash<DiduzCommands::JSONValue> {
    std::size_t operator()(const DiduzCommands::JSONValue& v) const { return v.hash(); }
};
