#pragma once

// Turns a provider identity into a working chat provider and says which identities can serve requests
// now. Cloud and custom-endpoint providers are built afresh on every call from the settings of the
// moment (they read their key from the credential store when they use it); the on-device providers are
// fixed when the factory is made.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "DiduzAI/Credentials.hpp"
#include "DiduzAI/ProviderSettings.hpp"
#include "HalyxCore/Provider/ChatProvider.hpp"
#include "HalyxCore/Transport/Diagnostics.hpp"
#include "HalyxCore/Transport/HTTPTransport.hpp"

namespace DiduzAI {

// An on-device provider that can say how much memory a model needs when loaded.
class LocalModelProviding : public HalyxCore::ChatProvider {
  public:
    virtual std::optional<std::uint64_t> memoryFootprintBytes(const std::string& modelID) {
        (void)modelID;
        return std::nullopt;
    }
};

class ProviderFactory {
  public:
    // Wraps every cloud or endpoint provider the factory makes (the application copies their streams
    // to listeners of live text, as it does for the local providers it hands in already wrapped).
    using Wrapper = std::function<std::shared_ptr<HalyxCore::ChatProvider>(std::shared_ptr<HalyxCore::ChatProvider>)>;

    // Of the local providers only those of an on-device kind are kept, the first of each kind.
    ProviderFactory(std::shared_ptr<ProviderSettingsStore> settings, std::shared_ptr<HalyxCore::CredentialStore> credentials,
                    std::shared_ptr<HalyxCore::HTTPTransport> transport,
                    const std::vector<std::shared_ptr<HalyxCore::ChatProvider>>& localProviders = {},
                    std::shared_ptr<HalyxCore::DiagnosticsSink> diagnostics = nullptr, Wrapper cloudWrapper = {});

    // Throws HalyxError: local for an on-device kind without a provider, and the registry's failures.
    std::shared_ptr<HalyxCore::ChatProvider> provider(const ProviderIdentity& identity) const;
    // The on-device identities with a provider, then the usable cloud and endpoint rows.
    std::vector<ProviderIdentity> usableIdentities() const;
    static std::span<const HalyxCore::ProviderKind> supportedCloudKinds();

    const std::shared_ptr<ProviderSettingsStore>& settings() const noexcept { return settings_; }
    const std::shared_ptr<HalyxCore::CredentialStore>& credentials() const noexcept { return credentials_; }
    const std::shared_ptr<HalyxCore::HTTPTransport>& transport() const noexcept { return transport_; }
    const std::map<HalyxCore::ProviderKind, std::shared_ptr<HalyxCore::ChatProvider>>& localProviders() const noexcept {
        return localProviders_;
    }
    const std::shared_ptr<HalyxCore::DiagnosticsSink>& diagnostics() const noexcept { return diagnostics_; }

  private:
    std::shared_ptr<ProviderSettingsStore> settings_;
    std::shared_ptr<HalyxCore::CredentialStore> credentials_;
    std::shared_ptr<HalyxCore::HTTPTransport> transport_;
    std::map<HalyxCore::ProviderKind, std::shared_ptr<HalyxCore::ChatProvider>> localProviders_;
    std::shared_ptr<HalyxCore::DiagnosticsSink> diagnostics_;
    Wrapper cloudWrapper_;
};

}  // namespace DiduzAI
