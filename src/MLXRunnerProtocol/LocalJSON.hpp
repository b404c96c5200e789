#pragma once

// The free-form JSON value of the helper protocol: tool arguments, tool parameter schemas and JSON
// Schemas travel in it unchanged between the application and the model helper.
//
// Every number is held as a double. Encoding writes an integral number below 2^53 in magnitude as an
// integer (3, not 3.0) and any other finite number as a double; reading an integer out (intValue) has
// its own, smaller bound of 9e15. Objects keep no order; serialized() sorts keys by UTF-8 bytes so that
// the same value always gives the same text.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace MLXRunnerProtocol {

class LocalJSON {
  public:
    enum class Kind { null, boolean, number, string, array, object };
    using Array = std::vector<LocalJSON>;
    using Object = std::map<std::string, LocalJSON, std::less<>>;

    // Arrays and objects nest at most this deep in anything parse() or the line decoder accepts, so
    // that recursion over a value received from outside stays far from the end of a thread's stack.
    static constexpr int maxDepth = 256;

    LocalJSON() = default;  // null
    LocalJSON(std::nullptr_t) {}
    LocalJSON(bool b) : v_(b) {}
    LocalJSON(double d) : v_(d) {}
    LocalJSON(int i) : v_(static_cast<double>(i)) {}
    LocalJSON(std::int64_t i) : v_(static_cast<double>(i)) {}
    LocalJSON(std::string s) : v_(std::move(s)) {}
    LocalJSON(std::string_view s) : v_(std::string(s)) {}
    LocalJSON(const char* s) : v_(std::string(s)) {}
    LocalJSON(Array a) : v_(std::make_shared<const Array>(std::move(a))) {}
    LocalJSON(Object o) : v_(std::make_shared<const Object>(std::move(o))) {}
    static LocalJSON array(std::initializer_list<LocalJSON> items) { return LocalJSON(Array(items)); }
    // Later pairs with a key already given replace the earlier value.
    static LocalJSON object(std::initializer_list<std::pair<const std::string, LocalJSON>> members);

    Kind kind() const noexcept { return static_cast<Kind>(v_.index()); }
    bool isNull() const noexcept { return kind() == Kind::null; }

    std::optional<bool> boolValue() const;
    std::optional<double> doubleValue() const;
    std::optional<std::string_view> stringValue() const;
    const Array* arrayValue() const;
    const Object* objectValue() const;
    // The member's value for an object that has the key; nullptr for a missing key or another kind.
    const LocalJSON* operator[](std::string_view key) const;
    // An integral number below 9e15 in magnitude; nothing for any other number or kind.
    std::optional<std::int64_t> intValue() const;
    std::optional<std::int64_t> int64Value() const { return intValue(); }

    // Any JSON value at the top level (a bare string, number, boolean or null included); nothing for
    // text that is not JSON, that is not UTF-8, or that nests deeper than maxDepth.
    static std::optional<LocalJSON> parse(std::string_view text);
    // The conversion step of parse from a parsed tree; nothing when the tree nests deeper than maxDepth.
    static std::optional<LocalJSON> from(const nlohmann::json& tree);

    // Compact JSON with sorted keys and unescaped slashes; "null" when the value cannot be written (a
    // number that is not finite, a string that is not UTF-8).
    std::string serialized() const;

    // The protocol's JSON form. Throws LocalJSONEncodeError for a number that is not finite.
    nlohmann::json toJSON() const;

    // Structural: numbers compare as doubles (so NaN equals nothing and -0 equals 0), objects by keys
    // and values whatever order they were built in.
    friend bool operator==(const LocalJSON& a, const LocalJSON& b);
    std::size_t hash() const noexcept;

  private:
    using Storage = std::variant<std::monostate, bool, double, std::string, std::shared_ptr<const Array>,
                                 std::shared_ptr<const Object>>;
    Storage v_;
};

// Encoding a LocalJSON that holds a number that is not finite.
class LocalJSONEncodeError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace MLXRunnerProtocol

template <>
struct std::hash<MLXRunnerProtocol::LocalJSON> {
    std::size_t operator()(const MLXRunnerProtocol::LocalJSON& v) const noexcept { return v.hash(); }
};
