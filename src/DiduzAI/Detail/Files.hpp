#pragma once

// Small helpers the stores of this module share: whole-file reads, the ISO 8601 form of the stored
// records, numbers written without the process locale, and a JSON writer that refuses what would not read
// back.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace DiduzAI::Detail {

using Date = std::chrono::system_clock::time_point;

// The whole file, or nothing when it is missing or cannot be read.
std::optional<std::string> readFile(const std::filesystem::path& path);

// The JSON of a text, or nothing when it is not JSON or nests deeper than maxDepth arrays and objects
// (the parser recurses once per level). Never throws.
inline constexpr int maxJSONDepth = 256;
std::optional<nlohmann::json> parseJSON(std::string_view text, int maxDepth = maxJSONDepth);

// "2025-03-07T14:05:09Z": UTC, whole seconds (a fraction is dropped toward the past).
std::string iso8601(Date date);
// The same form back; a fraction of a second and a "+00:00" designator are accepted. Nothing for any
// other text or a date outside the years 1 to 9999.
std::optional<Date> parseISO8601(std::string_view text);
// Throws Platform::JsonDecodeError when the value is not such a text.
Date decodeISODate(const nlohmann::json& value);

// The date floored to a whole second.
Date wholeSecond(Date date);

// A JSON text of the value. Throws NonFiniteNumber when it holds NaN or an infinity anywhere (the JSON
// library would write null, and the record would no longer read back).
struct NonFiniteNumber : std::runtime_error {
    NonFiniteNumber() : std::runtime_error("A number to be written is not finite.") {}
};
std::string dump(const nlohmann::json& value, int indent = -1);

// Saturating arithmetic on token counts supplied by callers.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) noexcept;

}  // namespace DiduzAI::Detail
