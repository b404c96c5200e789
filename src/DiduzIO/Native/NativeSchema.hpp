#pragma once

// The JSON coding rules shared by every JSON part of a native package: sorted keys, compact text,
// dates as seconds since 2001-01-01 00:00:00 UTC, non-finite numbers as "+inf", "-inf" and "nan",
// byte blobs as Base64. Records decode strictly and fail with DiduzCore::DecodingError.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "DiduzCore/Model/ProtectionKey.hpp"
#include "DiduzCore/Model/RecordJSON.hpp"

namespace DiduzIO::NativeSchema {

using Json = nlohmann::ordered_json;
using Date = std::chrono::system_clock::time_point;

// A JSON writer configured by the package's coding rules. A fresh one per use.
struct Encoder {
    bool prettyPrinted = false;  // indented (the manifest); compact otherwise
    // The text of a record: keys sorted at every level, "/" written as "\/".
    std::string encode(const Json& record) const;
};
Encoder encoder();

// Parses a part's text; malformed JSON fails with DecodingError (dataCorrupted).
Json parse(std::string_view text);

// Floating-point fields: finite numbers as JSON numbers, the others as "+inf", "-inf", "nan".
Json writeDouble(double d);
// Reads a number or one of the three strings.
double readDouble(const Json& j, std::string_view path);
double doubleMember(const Json& o, std::string_view key, std::string_view path);

// Dates as seconds since 2001-01-01 00:00:00 UTC.
double secondsSinceReferenceDate(Date date);
Date dateFromReferenceSeconds(double seconds);
Json writeDate(Date date);
Date readDate(const Json& j, std::string_view path);

// A protection password's hash (DiduzCore::ProtectionKey): "kind" ("ooxml" or "odf"), the texts that are
// not empty ("legacyHash", "algorithm", "hash", "salt", "secondAlgorithm") and "spinCount" when above 0.
Json writeProtectionKey(const DiduzCore::ProtectionKey& key);
// Reads it; none for a kind this version does not know. A member of the wrong type fails with
// DecodingError.
std::optional<DiduzCore::ProtectionKey> readProtectionKey(const Json& j, std::string_view path);

// Maps keyed by integers: objects whose keys are the integers in decimal text.
template <class V, class F>
Json writeIntMap(const std::map<std::int64_t, V>& map, F&& writeValue) {
    Json o = Json::object();
    for (const auto& [k, v] : map) o[std::to_string(k)] = writeValue(v);
    return o;
}
// The key as a decimal integer; any other text fails the record.
std::int64_t readIntKey(const std::string& key, std::string_view path);
template <class V, class F>
std::map<std::int64_t, V> readIntMap(const Json& o, std::string_view key, std::string_view path,
                                     F&& readValue) {
    const Json& m = DiduzCore::RecordJSON::member(o, key, path);
    std::string p = DiduzCore::RecordJSON::child(path, key);
    DiduzCore::RecordJSON::requireObject(m, p);
    std::map<std::int64_t, V> out;
    for (auto it = m.begin(); it != m.end(); ++it) {
        std::string ep = DiduzCore::RecordJSON::child(p, it.key());
        out.insert_or_assign(readIntKey(it.key(), ep), readValue(it.value(), ep));
    }
    return out;
}

}  // namespace DiduzIO::NativeSchema
