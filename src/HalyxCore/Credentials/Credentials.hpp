#pragma once

// Where the model layer keeps API keys, by account name, and the profiles of user-defined endpoints.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "HalyxCore/Domain/ModelInfo.hpp"

namespace Platform {
class SecretStore;
}

namespace HalyxCore {

// The failures of a credential store. No message holds a secret.
class CredentialError : public std::runtime_error {
  public:
    enum class Kind { store, empty, unsendable };
    static CredentialError empty() { return CredentialError(Kind::empty, 0, "The key is empty."); }
    static CredentialError unsendable() {
        return CredentialError(Kind::unsendable, 0,
                               "The key can only hold printable ASCII characters (no line breaks, tabs or other "
                               "characters); check what was pasted.");
    }
    // The platform store refused; status is its own code.
    static CredentialError store(int status);
    // The platform store failed and said why (a keyring that did not answer in time, or is not there);
    // the store's sentences never hold a secret.
    static CredentialError store(int status, const std::string& reason) { return CredentialError(Kind::store, status, reason); }
    Kind kind() const noexcept { return kind_; }
    int status() const noexcept { return status_; }

  private:
    CredentialError(Kind kind, int status, const std::string& message) : std::runtime_error(message), kind_(kind), status_(status) {}
    Kind kind_;
    int status_;
};

// Whether a secret can go into a request head as it stands: printable ASCII (U+0020 to U+007E) only. A
// line break in a key would end the header and start another one of the key's choosing.
bool isSendableSecret(std::string_view secret) noexcept;

class CredentialStore {
  public:
    virtual ~CredentialStore() = default;
    virtual std::optional<std::string> secret(const std::string& account) = 0;
    // Trims white space and line breaks; an empty result throws CredentialError::empty, and a result that
    // is not sendable (isSendableSecret) CredentialError::unsendable; either keeps the old secret.
    virtual void setSecret(const std::string& secret, const std::string& account) = 0;
    virtual void removeSecret(const std::string& account) = 0;
    // Sorted ascending.
    virtual std::vector<std::string> accounts() = 0;
};

namespace CredentialAccount {
std::string provider(ProviderKind kind);               // "provider." + raw value
std::string endpoint(std::string_view id);             // "endpoint." + id
inline constexpr std::string_view huggingFace = "hub.huggingface";
}  // namespace CredentialAccount

// For tests and headless use: a map under a lock.
class InMemoryCredentialStore : public CredentialStore {
  public:
    explicit InMemoryCredentialStore(std::map<std::string, std::string> values = {}) : values_(std::move(values)) {}
    std::optional<std::string> secret(const std::string& account) override;
    void setSecret(const std::string& secret, const std::string& account) override;
    void removeSecret(const std::string& account) override;
    std::vector<std::string> accounts() override;

  private:
    std::mutex lock_;
    std::map<std::string, std::string> values_;
};

// The keyring of the desktop (or the owner-only file the user opted into), through the platform's secret
// store, every item under one service name.
class PlatformCredentialStore : public CredentialStore {
  public:
    PlatformCredentialStore(std::shared_ptr<Platform::SecretStore> store, std::string service);
    std::optional<std::string> secret(const std::string& account) override;
    void setSecret(const std::string& secret, const std::string& account) override;
    void removeSecret(const std::string& account) override;
    std::vector<std::string> accounts() override;

  private:
    std::shared_ptr<Platform::SecretStore> store_;
    std::string service_;
};

struct EndpointProfile {
    std::string id;
    std::string name;
    std::string baseURL;
    std::optional<std::string> defaultModelID;
    bool allowInsecureHTTP = false;
    std::map<std::string, std::string> extraHeaders;
    Date createdAt;

    // The base address by the endpoint rule, after checking every extra header. Throws HalyxError.
    std::string validated() const;
    friend bool operator==(const EndpointProfile&, const EndpointProfile&) = default;
};

nlohmann::json toJSON(const EndpointProfile& p);
EndpointProfile decodeEndpointProfile(const nlohmann::json& j);

}  // namespace HalyxCore
