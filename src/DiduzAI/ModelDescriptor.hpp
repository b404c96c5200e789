#pragma once

// One model as the model directory knows it, its effective capabilities (supported, unsupported or
// unknown per feature), one identity's model list, and the classified result of checking a provider.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "DiduzAI/Credentials.hpp"
#include "HalyxCore/Domain/JSONValue.hpp"
#include "HalyxCore/Domain/ModelInfo.hpp"
#include "HalyxCore/Errors/HalyxError.hpp"
#include "HalyxCore/Provider/ChatProvider.hpp"

namespace DiduzAI {

using Date = HalyxCore::Date;

enum class CapabilityState { supported, unsupported, unknown };
std::string_view rawValue(CapabilityState s) noexcept;
std::optional<CapabilityState> capabilityStateFromRaw(std::string_view text) noexcept;

struct ModelCapabilities {
    CapabilityState tools = CapabilityState::unknown;
    CapabilityState structuredOutput = CapabilityState::unknown;
    CapabilityState vision = CapabilityState::unknown;
    CapabilityState reasoning = CapabilityState::unknown;
    CapabilityState promptCaching = CapabilityState::unknown;
    std::optional<std::int64_t> contextWindow;
    std::optional<std::int64_t> maxOutputTokens;

    // text: supported; audio input and documents: unknown; the others their field.
    CapabilityState state(HalyxCore::Capability c) const noexcept;
    friend bool operator==(const ModelCapabilities&, const ModelCapabilities&) = default;
};

struct ModelDescriptor {
    HalyxCore::ModelInfo info;
    std::optional<HalyxCore::MetadataSource> curatedSource;
    std::optional<Date> discoveredAt;

    const HalyxCore::ModelRef& ref() const noexcept { return info.ref; }
    std::string id() const { return info.ref.id(); }
    bool isLocal() const noexcept { return HalyxCore::isLocal(info.ref.provider); }
    const std::optional<HalyxCore::Pricing>& pricing() const noexcept { return info.pricing; }
    ModelCapabilities capabilities() const;
    // The automation API's object: thirteen members, absent values as null, snake-case keys.
    HalyxCore::JSONValue json() const;
    friend bool operator==(const ModelDescriptor&, const ModelDescriptor&) = default;
};

struct ConnectionDiagnostic {
    enum class Outcome {
        ok,
        disabled,
        missingKey,
        invalidKey,
        forbidden,
        rateLimited,
        quotaExceeded,
        network,
        timeout,
        endpointPolicy,
        endpointRejected,
        overloaded,
        serverError,
        unexpectedResponse,
        localUnavailable,
        cancelled,
        other,
    };

    ProviderIdentity identity;
    Outcome outcome = Outcome::other;
    std::string message;
    std::optional<std::int64_t> modelCount;
    std::optional<double> remainingCreditUSD;
    std::optional<double> retryAfter;
    std::optional<std::int64_t> httpStatus;
    Date checkedAt;
    double duration = 0;
    // False for a test refused before any request left this computer (Local Only): it has no status
    // and took no time worth showing.
    bool sent = true;

    bool isOK() const noexcept { return outcome == Outcome::ok; }

    struct Classification {
        Outcome outcome;
        std::optional<double> retryAfter;
        std::optional<std::int64_t> status;
    };
    static Classification classify(const HalyxCore::HalyxError& error);
    // The diagnostic of a failed check.
    static ConnectionDiagnostic failure(const ProviderIdentity& identity, const HalyxCore::HalyxError& error,
                                        Date checkedAt, double duration);
    // The diagnostic of a completed health check: ok or other.
    static ConnectionDiagnostic completed(const ProviderIdentity& identity, const HalyxCore::ConnectionStatus& status,
                                          Date checkedAt, double duration);
    friend bool operator==(const ConnectionDiagnostic&, const ConnectionDiagnostic&) = default;
};

std::string_view rawValue(ConnectionDiagnostic::Outcome o) noexcept;
std::optional<ConnectionDiagnostic::Outcome> outcomeFromRaw(std::string_view text) noexcept;

struct ModelListing {
    ProviderIdentity identity;
    std::vector<ModelDescriptor> models;
    Date fetchedAt;
    bool fromCache = false;
    std::optional<ConnectionDiagnostic> refreshFailure;

    double age(Date now) const;
    friend bool operator==(const ModelListing&, const ModelListing&) = default;
};

// Stored forms (dates as ISO 8601 text, whole seconds). Decoding throws Platform::JsonDecodeError; writing
// refuses non-finite numbers when dumped through Detail::dump.
nlohmann::json toJSON(const ModelCapabilities& c);
ModelCapabilities decodeModelCapabilities(const nlohmann::json& j);
nlohmann::json toJSON(const ModelDescriptor& d);
ModelDescriptor decodeModelDescriptor(const nlohmann::json& j);
nlohmann::json toJSON(const ConnectionDiagnostic& d);
ConnectionDiagnostic decodeConnectionDiagnostic(const nlohmann::json& j);
nlohmann::json toJSON(const ModelListing& l);
ModelListing decodeModelListing(const nlohmann::json& j);

}  // namespace DiduzAI
