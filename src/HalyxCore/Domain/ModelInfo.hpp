#pragma once

// What is known of one model: its capabilities, where the facts came from, its prices and limits.

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "HalyxCore/Domain/ProviderKind.hpp"

namespace HalyxCore {

using Date = std::chrono::system_clock::time_point;

enum class Capability { text, vision, tools, reasoning, structuredOutput, promptCaching, audioInput, documents };

std::string_view rawValue(Capability c) noexcept;
std::optional<Capability> capabilityFromRaw(std::string_view text) noexcept;
std::string_view label(Capability c) noexcept;
std::string_view symbol(Capability c) noexcept;
std::span<const Capability> allCapabilities() noexcept;

// Where a model's metadata came from.
struct MetadataSource {
    struct ProviderAPI {
        Date fetchedAt;
        friend bool operator==(const ProviderAPI&, const ProviderAPI&) = default;
    };
    struct Documentation {
        std::string asOf;  // a day, YYYY-MM-DD
        std::string url;
        friend bool operator==(const Documentation&, const Documentation&) = default;
    };
    struct Runtime {
        friend bool operator==(Runtime, Runtime) = default;
    };
    struct User {
        friend bool operator==(User, User) = default;
    };
    struct Unknown {
        friend bool operator==(Unknown, Unknown) = default;
    };
    std::variant<ProviderAPI, Documentation, Runtime, User, Unknown> value = Unknown{};

    // "Provider API", "Docs, <asOf>", "Measured on device", "Set by you", "Unverified".
    std::string label() const;
    friend bool operator==(const MetadataSource&, const MetadataSource&) = default;
};

// US dollars per million tokens.
struct Pricing {
    double inputPerMTok = 0;
    double outputPerMTok = 0;
    std::optional<double> cachedInputPerMTok;
    std::optional<double> cacheWritePerMTok;
    std::string asOf;
    std::optional<std::string> sourceURL;

    bool isFree() const noexcept { return inputPerMTok == 0 && outputPerMTok == 0; }
    friend bool operator==(const Pricing&, const Pricing&) = default;
};

struct ModelInfo {
    ModelRef ref;
    std::string displayName;
    std::optional<std::string> summary;
    std::optional<std::int64_t> contextLength;
    std::optional<std::int64_t> maxOutputTokens;
    std::set<Capability> capabilities;
    MetadataSource source;
    std::optional<Pricing> pricing;
    std::optional<std::set<std::string>> supportedParameters;
    std::optional<std::string> vendor;
    std::optional<Date> createdAt;

    std::string id() const { return ref.id(); }
    friend bool operator==(const ModelInfo&, const ModelInfo&) = default;
};

// Document forms. Dates are written as seconds since 1970 (a number). Decoding throws
// Platform::JsonDecodeError; a source object with no or several case members fails with "Invalid number
// of keys found, expected one.".
nlohmann::json toJSON(Capability c);
nlohmann::json toJSON(const MetadataSource& s);
MetadataSource decodeMetadataSource(const nlohmann::json& j);
nlohmann::json toJSON(const Pricing& p);
Pricing decodePricing(const nlohmann::json& j);
nlohmann::json toJSON(const ModelInfo& m);
ModelInfo decodeModelInfo(const nlohmann::json& j);
nlohmann::json dateToJSON(Date d);
Date decodeDate(const nlohmann::json& j);

}  // namespace HalyxCore
