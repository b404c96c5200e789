#pragma once

// Who a request goes to (a provider kind, and for a user-defined endpoint its id) and where that
// provider's API key lives: one item per account in the desktop keyring, never in a settings file.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "HalyxCore/Credentials/Credentials.hpp"
#include "HalyxCore/Domain/ProviderKind.hpp"

namespace Platform {
class SecretStore;
}

namespace DiduzAI {

namespace DiduzAICredentials {
// The keyring service under which every provider key is filed.
inline constexpr std::string_view service = "ai.tarnwick.zelk.diduz.ai";
}  // namespace DiduzAICredentials

struct ProviderIdentity {
    HalyxCore::ProviderKind kind = HalyxCore::ProviderKind::openAI;
    std::optional<std::string> endpointID;  // meaningful for custom endpoints only

    ProviderIdentity() = default;
    // Keeps the endpoint id only for the custom kind.
    explicit ProviderIdentity(HalyxCore::ProviderKind kind, std::optional<std::string> endpointID = std::nullopt);
    // The identity that serves a model reference.
    explicit ProviderIdentity(const HalyxCore::ModelRef& ref);
    // Exactly these fields, as a stored record holds them (no dropping of the endpoint id).
    static ProviderIdentity raw(HalyxCore::ProviderKind kind, std::optional<std::string> endpointID);

    // The kind's raw value, with "|" and the endpoint id when there is one.
    std::string id() const;
    bool isLocal() const noexcept { return HalyxCore::isLocal(kind); }
    // "endpoint." + id for a custom endpoint, otherwise "provider." + the kind's raw value.
    std::string credentialAccount() const;

    friend bool operator==(const ProviderIdentity&, const ProviderIdentity&) = default;
};

nlohmann::json toJSON(const ProviderIdentity& identity);
// Throws Platform::JsonDecodeError.
ProviderIdentity decodeProviderIdentity(const nlohmann::json& j);

// Whether the store holds a key for the account; a store that cannot be read answers false.
bool hasSecret(HalyxCore::CredentialStore& store, const std::string& account);
// The masked display form of the account's key, or nothing (also when the store cannot be read).
std::optional<std::string> maskedSecret(HalyxCore::CredentialStore& store, const std::string& account);

// Provider keys in the platform secret store (the desktop keyring, or the owner-only file the user opted
// into), one item per account under one service name. Failures are CredentialError; no message holds a
// key.
class DiduzKeychainCredentialStore : public HalyxCore::CredentialStore {
  public:
    DiduzKeychainCredentialStore(std::shared_ptr<Platform::SecretStore> store,
                                 std::string service = std::string(DiduzAICredentials::service));

    std::optional<std::string> secret(const std::string& account) override;
    // Trims white space; an empty or unsendable key is refused and the old one kept. A new item is labelled
    // "Zelk Vedur AI key (<account>)".
    void setSecret(const std::string& secret, const std::string& account) override;
    void removeSecret(const std::string& account) override;
    std::vector<std::string> accounts() override;
    bool exists(const std::string& account);
    // Deletes every item of the service, in account order, stopping at the first failure.
    void removeAll();

    const std::string& service() const noexcept { return service_; }

  private:
    std::shared_ptr<Platform::SecretStore> store_;
    std::string service_;
};

}  // namespace DiduzAI

template <>
struct std::hash<DiduzAI::ProviderIdentity> {
    std::size_t operator()(const DiduzAI::ProviderIdentity& p) const {
        return std::hash<std::string>{}(p.id()) * 31 + (p.endpointID ? 1 : 0);
    }
};
