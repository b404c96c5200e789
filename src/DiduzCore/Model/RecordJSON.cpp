/*
 * Reads JSON values strictly and throws a DecodingError, carrying a kind and a document path, at
 * the first value that does not fit. The basic readers take a value with its own path; the
 * member-level ones take the containing object with that object's path and extend it through
 * child(). Failures go through fail(), which never returns, so code after a check may rely on it
 * having passed.
 */
#include "DiduzCore/Model/RecordJSON.hpp"

#include <cmath>
#include <limits>

namespace DiduzCore {

namespace {

std::string fullText(const std::string& path, const std::string& message) {
    return path.empty() ? message : path + ": " + message;
}

}  // namespace

// The base is built first, so fullText still sees path and message intact; they are moved into the
// members only afterwards.
DecodingError::DecodingError(Kind kind, std::string path, std::string message)
    : Platform::JsonDecodeError(fullText(path, message)),
      kind_(kind),
      path_(std::move(path)),
      message_(std::move(message)) {}

namespace RecordJSON {

// The top level has an empty path, so no leading dot is written: "key" there, "parent.key" below
// it.
std::string child(std::string_view path, std::string_view key) {
    if (path.empty()) return std::string(key);
    std::string out(path);
    out += '.';
    out += key;
    return out;
}

// An index follows its array without a dot: "items" and 2 give "items[2]".
std::string child(std::string_view path, std::size_t index) {
    std::string out(path);
    out += '[';
    out += std::to_string(index);
    out += ']';
    return out;
}

void fail(DecodingError::Kind kind, std::string_view path, std::string message) {
    throw DecodingError(kind, std::string(path), std::move(message));
}

std::string describe(const Json& j) {
    switch (j.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::object:
            return "a dictionary";
        case Json::value_t::array:
            return "an array";
        case Json::value_t::string:
            return "a string";
        case Json::value_t::boolean:
            return "a boolean";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float:
            return "a number";
        default:
            return "an unsupported value";
    }
}

namespace {

// Null gets a kind of its own, so callers can tell an empty value from one of the wrong type.
[[noreturn]] void mismatch(const Json& j, std::string_view path, std::string_view expected) {
    if (j.is_null())
        fail(DecodingError::Kind::valueNotFound, path,
             "Expected " + std::string(expected) + " value but found null instead.");
    fail(DecodingError::Kind::typeMismatch, path,
         "Expected to decode " + std::string(expected) + " but found " + describe(j) + " instead.");
}

}  // namespace

void requireObject(const Json& j, std::string_view path) {
    if (!j.is_object()) mismatch(j, path, "Dictionary");
}

void requireArray(const Json& j, std::string_view path) {
    if (!j.is_array()) mismatch(j, path, "Array");
}

// A missing key is reported at the object's path, a null one at the member's own path. The
// returned reference points into obj and lives no longer than it.
const Json& member(const Json& obj, std::string_view key, std::string_view path) {
    requireObject(obj, path);
    auto it = obj.find(key);
    if (it == obj.end())
        fail(DecodingError::Kind::keyNotFound, path,
             "No value associated with key \"" + std::string(key) + "\".");
    if (it->is_null())
        fail(DecodingError::Kind::valueNotFound, child(path, key),
             "Expected a value for key \"" + std::string(key) + "\" but found null instead.");
    return *it;
}

// Gives nullptr for a non-object as well, so callers that must reject one check it beforehand. A
// non-null result points into obj.
const Json* optionalMember(const Json& obj, std::string_view key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return nullptr;
    return &*it;
}

std::string readString(const Json& j, std::string_view path) {
    if (!j.is_string()) mismatch(j, path, "String");
    return j.get<std::string>();
}

bool readBool(const Json& j, std::string_view path) {
    if (!j.is_boolean()) mismatch(j, path, "Bool");
    return j.get<bool>();
}

std::int64_t readInt(const Json& j, std::string_view path) {
    // is_number_integer() is also true for unsigned values, which are excluded here so that large
    // ones reach the range check below instead of being converted unchecked.
    if (j.is_number_integer() && !j.is_number_unsigned()) return j.get<std::int64_t>();
    if (j.is_number_unsigned()) {
        auto u = j.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(u);
        fail(DecodingError::Kind::dataCorrupted, path, "The number does not fit a 64-bit integer.");
    }
    // Whole numbers written as floats are accepted: 3.0 reads as 3, while 3.5 fails as
    // dataCorrupted.
    if (j.is_number_float()) {
        double d = j.get<double>();
        // Exactly representable integers only; 2^63 itself is out of range.
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 &&
            d < 9223372036854775808.0)
            return static_cast<std::int64_t>(d);
        fail(DecodingError::Kind::dataCorrupted, path, "The number is not a 64-bit integer.");
    }
    mismatch(j, path, "Int64");
}

double readDouble(const Json& j, std::string_view path) {
    // Integers are accepted too, so 4 reads as 4.0; beyond 2^53 they may be rounded to the nearest
    // double.
    if (!j.is_number()) mismatch(j, path, "Double");
    return j.get<double>();
}

std::uint32_t readUInt32(const Json& j, std::string_view path) {
    // Checked before readInt so that the message names UInt32 rather than Int64. Being read
    // through readInt, 7.0 is accepted as 7.
    if (!j.is_number()) mismatch(j, path, "UInt32");
    std::int64_t v = readInt(j, path);
    // 4294967295 is the last value accepted; 4294967296 and -1 both fail.
    if (v < 0 || v > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max()))
        fail(DecodingError::Kind::dataCorrupted, path, "The number does not fit an unsigned 32-bit integer.");
    return static_cast<std::uint32_t>(v);
}

RangeRef readRange(const Json& j, std::string_view path) {
    // The four members are read as function arguments, whose evaluation order C++ leaves open, so
    // when several are bad, which one is reported is not fixed.
    requireObject(j, path);
    // Stored as read, not normalised.
    return RangeRef::raw(intMember(j, "r0", path), intMember(j, "c0", path), intMember(j, "r1", path),
                         intMember(j, "c1", path));
}

Json writeRange(const RangeRef& r) {
    // The ordered JSON type keeps insertion order, so the members are written as r0, c0, r1, c1.
    Json j = Json::object();
    j["r0"] = r.r0;
    j["c0"] = r.c0;
    j["r1"] = r.r1;
    j["c1"] = r.c1;
    return j;
}

std::optional<std::string> optionalString(const Json& o, std::string_view key, std::string_view path) {
    // Without this check a non-object would look like an absent member, because optionalMember
    // returns nullptr for both. A member that is present with the wrong type still throws.
    requireObject(o, path);
    if (const Json* v = optionalMember(o, key)) return readString(*v, child(path, key));
    return std::nullopt;
}

std::optional<bool> optionalBool(const Json& o, std::string_view key, std::string_view path) {
    requireObject(o, path);
    if (const Json* v = optionalMember(o, key)) return readBool(*v, child(path, key));
    return std::nullopt;
}

std::optional<std::int64_t> optionalInt(const Json& o, std::string_view key, std::string_view path) {
    requireObject(o, path);
    if (const Json* v = optionalMember(o, key)) return readInt(*v, child(path, key));
    return std::nullopt;
}

// Scans the whole object rather than stopping at the first match, so that a second case is
// noticed. With cases "a" and "b", {"a":1,"x":2} returns "a", while {"a":1,"b":2} and {"x":2} both
// fail. The payload may be null JSON, and its pointer is valid only as long as j is.
std::pair<std::string, const Json*> singleCase(const Json& j, std::string_view path,
                                               const std::vector<std::string_view>& caseNames) {
    requireObject(j, path);
    const Json* found = nullptr;
    std::string name;
    int count = 0;
    for (auto it = j.begin(); it != j.end(); ++it) {
        for (std::string_view c : caseNames) {
            if (it.key() == c) {
                ++count;
                found = &it.value();
                name = it.key();
                // Stopping here counts a key once even if caseNames lists its name twice.
                break;
            }
        }
    }
    if (count != 1) fail(DecodingError::Kind::typeMismatch, path, std::string(invalidKeyCount));
    return {name, found};
}

}  // namespace RecordJSON
}  // namespace DiduzCore
