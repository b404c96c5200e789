/*
 * Resolves a provider identity along one of two paths: on-device kinds come from a map filled by
 * the constructor, while the rest are made by the registry from the stored endpoints and may then
 * pass through the wrapper. The same map decides which on-device kinds are listed as usable, and
 * the settings store's status rows decide the others.
 */
#include "DiduzAI/ProviderFactory.hpp"

#include "HalyxCore/Errors/HalyxError.hpp"
#include "HalyxProviders/ProviderRegistry.hpp"

namespace DiduzAI {

using HalyxCore::ProviderKind;

ProviderFactory::ProviderFactory(std::shared_ptr<ProviderSettingsStore> settings,
                                 std::shared_ptr<HalyxCore::CredentialStore> credentials,
                                 std::shared_ptr<HalyxCore::HTTPTransport> transport,
                                 const std::vector<std::shared_ptr<HalyxCore::ChatProvider>>& localProviders,
                                 std::shared_ptr<HalyxCore::DiagnosticsSink> diagnostics, Wrapper cloudWrapper)
    : settings_(std::move(settings)), credentials_(std::move(credentials)), transport_(std::move(transport)),
      diagnostics_(std::move(diagnostics)), cloudWrapper_(std::move(cloudWrapper)) {
    // A null entry is skipped before its kind is read. try_emplace leaves an existing entry alone,
    // which is how the first provider of a kind wins.
    for (const auto& p : localProviders)
        if (p && HalyxCore::isLocal(p->kind())) localProviders_.try_emplace(p->kind(), p);
}

std::shared_ptr<HalyxCore::ChatProvider> ProviderFactory::provider(const ProviderIdentity& identity) const {
    if (identity.isLocal()) {
        const auto it = localProviders_.find(identity.kind);
        if (it == localProviders_.end())
            throw HalyxCore::HalyxError::local(std::string(HalyxCore::displayName(identity.kind)) +
                                               " is not available in this build of Zelk Vedur.");
        return it->second;
    }
    const auto endpoints = settings_->current().endpoints;
    auto made = HalyxProviders::ProviderRegistry::makeProvider(identity.kind, identity.endpointID, credentials_, endpoints,
                                                               transport_, diagnostics_);
    // The wrapper is called only with a provider in hand; a null result from the registry is
    // returned as it is.
    return cloudWrapper_ && made ? cloudWrapper_(std::move(made)) : made;
}

std::vector<ProviderIdentity> ProviderFactory::usableIdentities() const {
    std::vector<ProviderIdentity> out;
    // Walking the list of kinds instead of the map gives the on-device identities in that list's
    // order.
    for (const ProviderKind kind : HalyxCore::allProviderKinds())
        if (localProviders_.contains(kind)) out.emplace_back(kind);
    for (const auto& row : settings_->statuses(*credentials_))
        if (row.isUsable()) out.push_back(row.identity);
    return out;
}

std::span<const ProviderKind> ProviderFactory::supportedCloudKinds() {
    return HalyxProviders::ProviderRegistry::supportedKinds();
}

}  // namespace DiduzAI
