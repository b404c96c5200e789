#pragma once

// The closed list of model providers and the identity of one model ("provider|endpoint|model").

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace HalyxCore {

enum class ProviderKind {
    openAI,
    anthropic,
    google,
    xAI,
    mistral,
    deepSeek,
    moonshot,
    cerebras,
    deepInfra,
    openRouter,
    custom,
    mlx,
    appleFoundation,
};

// The identifier text that settings, usage records, the reference's text form and JSON carry.
std::string_view rawValue(ProviderKind kind) noexcept;
// Exact, case-sensitive match of one of the thirteen identifiers.
std::optional<ProviderKind> providerKindFromRaw(std::string_view text) noexcept;
std::string_view displayName(ProviderKind kind) noexcept;
// The on-device kinds (mlx, appleFoundation).
bool isLocal(ProviderKind kind) noexcept;
// All thirteen kinds, in declaration order.
std::span<const ProviderKind> allProviderKinds() noexcept;
// The ten cloud kinds that need an API key: every kind except custom, mlx and appleFoundation.
std::span<const ProviderKind> cloudKeyedProviderKinds() noexcept;

struct ModelRef {
    ProviderKind provider = ProviderKind::openAI;
    std::optional<std::string> endpointID;  // a user-defined endpoint profile; absent for built-in providers
    std::string modelID;

    ModelRef() = default;
    ModelRef(ProviderKind provider, std::string modelID, std::optional<std::string> endpointID = std::nullopt)
        : provider(provider), endpointID(std::move(endpointID)), modelID(std::move(modelID)) {}

    // provider + "|" + endpoint (empty when absent) + "|" + model.
    std::string id() const;
    // The text form read back: three pieces split at the first two bars, a known provider, a model that
    // is not empty; an empty endpoint piece means none. Nothing on any failure.
    static std::optional<ModelRef> fromID(std::string_view text);

    friend bool operator==(const ModelRef&, const ModelRef&) = default;
};

nlohmann::json toJSON(ProviderKind kind);
ProviderKind decodeProviderKind(const nlohmann::json& j);
nlohmann::json toJSON(const ModelRef& ref);
// Throws Platform::JsonDecodeError.
ModelRef decodeModelRef(const nlohmann::json& j);

}  // namespace HalyxCore

template <>
struct std::hash<HalyxCore::ModelRef> {
    std::size_t operator()(const HalyxCore::ModelRef& r) const {
        return std::hash<std::string>{}(r.id()) ^ (r.endpointID ? 0x51ull : 0);
    }
};
