#pragma once

// Strict reading and writing of the JSON forms of the sheet records (tables, rules, validations,
// comments, links, objects, page setup). Reading never fills in defaults: a required member that
// is missing or of the wrong JSON type fails with a DecodingError naming the member's path.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "DiduzCore/Model/Address.hpp"
#include "Platform/Json.hpp"

namespace DiduzCore {

// The failure of reading a record from JSON. It is a Platform::JsonDecodeError, so readers of
// whole documents catch one type; what() is "<path>: <message>".
class DecodingError : public Platform::JsonDecodeError {
  public:
    enum class Kind {
        keyNotFound,    // a required member is missing
        typeMismatch,   // a member has the wrong JSON type, or a payload enumeration is malformed
        valueNotFound,  // a required member is null
        dataCorrupted,  // the JSON type is right but the value is not acceptable
    };

    DecodingError(Kind kind, std::string path, std::string message);

    Kind kind() const { return kind_; }
    // Where in the document: member names and array indexes joined by ".", "" for the top level.
    const std::string& path() const { return path_; }
    // The sentence describing the failure, without the path.
    const std::string& message() const { return message_; }

  private:
    Kind kind_;
    std::string path_;
    std::string message_;
};

namespace RecordJSON {

using Json = nlohmann::ordered_json;

// The path of a member or element below `path`.
std::string child(std::string_view path, std::string_view key);
std::string child(std::string_view path, std::size_t index);

[[noreturn]] void fail(DecodingError::Kind kind, std::string_view path, std::string message);

// The JSON type name used in messages ("a string", "an object", ...).
std::string describe(const Json& j);

// The value must be an object / array.
void requireObject(const Json& j, std::string_view path);
void requireArray(const Json& j, std::string_view path);

// A required member: present and not null.
const Json& member(const Json& obj, std::string_view key, std::string_view path);
// An optional member: nullptr when missing or null.
const Json* optionalMember(const Json& obj, std::string_view key);

std::string readString(const Json& j, std::string_view path);
bool readBool(const Json& j, std::string_view path);
// A JSON number with an integral value in the signed 64-bit range.
std::int64_t readInt(const Json& j, std::string_view path);
double readDouble(const Json& j, std::string_view path);
std::uint32_t readUInt32(const Json& j, std::string_view path);
RangeRef readRange(const Json& j, std::string_view path);
Json writeRange(const RangeRef& r);

// Required members of the common types.
inline std::string stringMember(const Json& o, std::string_view key, std::string_view path) {
    return readString(member(o, key, path), child(path, key));
}
inline bool boolMember(const Json& o, std::string_view key, std::string_view path) {
    return readBool(member(o, key, path), child(path, key));
}
inline std::int64_t intMember(const Json& o, std::string_view key, std::string_view path) {
    return readInt(member(o, key, path), child(path, key));
}
inline double doubleMember(const Json& o, std::string_view key, std::string_view path) {
    return readDouble(member(o, key, path), child(path, key));
}

// Optional members: absent when missing or null.
std::optional<std::string> optionalString(const Json& o, std::string_view key, std::string_view path);
std::optional<bool> optionalBool(const Json& o, std::string_view key, std::string_view path);
std::optional<std::int64_t> optionalInt(const Json& o, std::string_view key, std::string_view path);

// An array member read element by element.
template <class T, class F>
std::vector<T> arrayMember(const Json& o, std::string_view key, std::string_view path, F&& readElement) {
    const Json& a = member(o, key, path);
    std::string p = child(path, key);
    requireArray(a, p);
    std::vector<T> out;
    out.reserve(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) out.push_back(readElement(a[i], child(p, i)));
    return out;
}

// Reading a payload enumeration: the object must have exactly one member naming a case (members
// of other names are ignored); returns that case's name and value.
std::pair<std::string, const Json*> singleCase(const Json& j, std::string_view path,
                                               const std::vector<std::string_view>& caseNames);

inline constexpr std::string_view invalidKeyCount = "Invalid number of keys found, expected one.";

}  // namespace RecordJSON
}  // namespace DiduzCore
