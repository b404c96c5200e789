#pragma once

// What the provider settings page needs of the application's AI services, as one interface: the provider
// settings store (ai-providers.json), the host settings store (ai-host.json), the key store, the model
// directory, the router, the local runtime, the on-device model, the conversation store, today's spending
// and the application-wide change notice. The application's implementation (providerSettingsServices)
// forwards each member to DiduzAIHost::AIServices; tests give the model a fake.
//
// Threads: the members under "main thread" read or write a store and are called on the main thread, in
// the order the user acts (they block only as long as a file write or a keyring call takes). The members
// under "any thread" may reach a provider over the network or read large files; the model calls them from
// its background executor only.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "DiduzAI/Credentials.hpp"
#include "DiduzAI/ModelDescriptor.hpp"
#include "DiduzAI/ModelRouter.hpp"
#include "DiduzAI/ProviderSettings.hpp"
#include "DiduzAIHost/AIServices.hpp"
#include "DiduzAIHost/HostSettings.hpp"
#include "DiduzIntelligence/Availability.hpp"
#include "DiduzUI/Design/Property.hpp"
#include "HalyxCore/Credentials/Credentials.hpp"

namespace AIModelsUI {

class ProviderSettingsServices {
  public:
    virtual ~ProviderSettingsServices() = default;

    // ---- provider settings store (main thread); setters throw DiduzAI::ProviderSettingsError ----
    virtual DiduzAI::ProviderSettings providerSettings() const = 0;
    // The ten keyed cloud providers, then one row per custom endpoint, each with its key state.
    virtual std::vector<DiduzAI::ProviderStatus> statuses() = 0;
    virtual void setEnabled(bool enabled, const DiduzAI::ProviderIdentity& identity) = 0;
    virtual void setPreferences(const DiduzAI::ProviderPreferences& preferences,
                                const DiduzAI::ProviderIdentity& identity) = 0;
    virtual void setDefaultModel(const std::optional<HalyxCore::ModelRef>& model) = 0;
    virtual void setRouterMode(DiduzAI::RouterMode mode) = 0;
    virtual void approveInsecureHost(const std::string& host) = 0;
    virtual void revokeInsecureHost(const std::string& host) = 0;
    // The stored profile (name and address trimmed, the plain-HTTP flag decided by the store).
    virtual HalyxCore::EndpointProfile upsertEndpoint(const HalyxCore::EndpointProfile& endpoint) = 0;
    virtual void removeEndpoint(const std::string& id) = 0;

    // ---- host settings store (main thread) ----
    virtual DiduzAIHost::AIHostSettings hostSettings() const = 0;
    // Applies the change to the store's current settings and saves; the saved settings, or throws.
    virtual DiduzAIHost::AIHostSettings updateHost(const std::function<void(DiduzAIHost::AIHostSettings&)>& change) = 0;

    // Calls `changed` after every saved change of the host settings, by any writer, on the writer's thread,
    // for as long as the result lives.
    [[nodiscard]] virtual DiduzUI::Subscription watchHost(std::function<void()> changed) = 0;

    // ---- keys (main thread) ----
    // Trims the key and refuses an empty one (HalyxCore::CredentialError); never logs or shows a key.
    virtual HalyxCore::CredentialStore& credentials() = 0;
    // What the keys are kept in, for the page's texts: "Secret Service" or "the owner-only file".
    virtual std::string keyStoreName() const = 0;

    // ---- model directory and router (any thread) ----
    virtual std::optional<DiduzAI::ModelListing> cachedListing(const DiduzAI::ProviderIdentity& identity) = 0;
    // Throws the provider's error when the fetch fails and nothing is cached.
    virtual DiduzAI::ModelListing models(const DiduzAI::ProviderIdentity& identity, double maxAge, bool forceRefresh) = 0;
    // Never throws: every outcome is a diagnostic.
    virtual DiduzAI::ConnectionDiagnostic testConnection(const DiduzAI::ProviderIdentity& identity) = 0;
    // The router's decision with the stored router mode (and the stored default model as the manual
    // selection when the constraints name none).
    virtual DiduzAI::RouterDecision route(const DiduzAI::TaskRequirements& task,
                                          const DiduzAI::RouterConstraints& constraints) = 0;
    // The offered models from cached model lists only; reaches no provider.
    virtual DiduzAIHost::ModelChoices modelChoices() = 0;
    virtual double spentTodayUSD(HalyxCore::Date now) = 0;
    virtual DiduzIntelligence::IntelligenceAvailability appleAvailability() = 0;

    // ---- directory, local runtime and conversations (main thread) ----
    // Drops the identity's cached model list.
    virtual void forget(const DiduzAI::ProviderIdentity& identity) = 0;
    virtual std::optional<std::string> mlxUnavailableReason() = 0;
    virtual std::int64_t installedLocalModels() = 0;
    virtual void deleteConversations() = 0;

    // ---- start and change notice (main thread) ----
    // Sentences for settings files that could not be read when the stores were made (each file was kept
    // aside under "<name>.corrupt" and the defaults are in use); empty when both were readable.
    virtual std::vector<std::string> unreadableSettings() = 0;
    // The ids of every stored endpoint: those the store holds and those in the provider settings file as
    // it is on disk now (another instance of the application may have added one since). Nothing when the
    // file cannot be read, so that no key is taken for an orphan on a guess.
    virtual std::optional<std::set<std::string>> storedEndpointIDs() = 0;
    // Tells the rest of the application that providers, keys, endpoints, model lists or the default
    // model changed.
    virtual void announce() = 0;
};

// The sentences of unreadableSettings() for the two settings files: the provider settings file when its
// store moved it aside (and no new one was saved since), the host settings file when it does not decode
// (copied aside first, owner-only, unless a copy is there already).
std::vector<std::string> unreadableSettingsFiles(const std::filesystem::path& providersFile,
                                                 const std::filesystem::path& hostFile);

// watchHost() over a host settings store.
DiduzUI::Subscription watchHostStore(std::shared_ptr<DiduzAIHost::AIHostSettingsStore> store, std::function<void()> changed);

// storedEndpointIDs() for a provider settings file and its store's snapshot.
std::optional<std::set<std::string>> storedEndpointIDs(const std::filesystem::path& providersFile,
                                                       const DiduzAI::ProviderSettings& snapshot);

// The application's services. The root must outlive the result.
std::shared_ptr<ProviderSettingsServices> providerSettingsServices(DiduzAIHost::AIServices& services);

}  // namespace AIModelsUI
