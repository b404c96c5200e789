// Custom endpoints: the editor's drafts, saving a draft with its key, the plain-HTTP approvals, removing
// an endpoint with its key, and the start-up sweep of keys whose endpoint is gone.

#include <algorithm>

#include "AIModelsUI/Detail/ProviderSettingsWork.hpp"
#include "AIModelsUI/Format.hpp"
#include "AIModelsUI/Localization.hpp"
#include "AIModelsUI/ProviderSettingsModel.hpp"
#include "Platform/Text/Whitespace.hpp"

namespace AIModelsUI {

using DiduzAI::ProviderIdentity;
using DiduzAI::ProviderSettingsError;
using HalyxCore::ProviderKind;

namespace {

constexpr std::string_view endpointAccountPrefix = "endpoint.";

// Every Unicode white space goes, the no-break space of a pasted name included: a name of only such
// spaces would be saved as a row with nothing to read.
std::string trimmed(std::string_view s) {
    return std::string(Platform::trimWhitespace(s));
}

// What the key store held under an account before a save replaced it, to put back if the save fails.
struct KeyBackup {
    HalyxCore::CredentialStore& store;
    std::string account;
    std::optional<std::string> previous;

    void restore() noexcept {
        try {
            if (previous)
                store.setSecret(*previous, account);
            else
                store.removeSecret(account);
        } catch (const std::exception&) {  // the save's own failure is what the editor reports
        }
    }
};

}  // namespace

std::optional<HalyxCore::EndpointProfile> ProviderSettingsModel::endpoint(const Status& row) const {
    if (!row.identity.endpointID) return std::nullopt;
    const auto* e = settings().endpoint(*row.identity.endpointID);
    return e ? std::optional(*e) : std::nullopt;
}

EndpointDraft ProviderSettingsModel::draft(const Status& row) const {
    const auto e = endpoint(row);
    if (!e) return EndpointDraft{};
    return EndpointDraft{e->id, e->name, e->baseURL, e->defaultModelID.value_or(""), ""};
}

EndpointSaveResult ProviderSettingsModel::saveEndpoint(const EndpointDraft& draft) {
    // 1. The endpoint being edited, or a new one with its id known from here on.
    const auto stored = services_->providerSettings();
    HalyxCore::EndpointProfile profile;
    if (const auto* e = draft.id ? stored.endpoint(*draft.id) : nullptr) {
        profile = *e;
    } else {
        profile.id = Platform::Uuid::random().string();
        profile.createdAt = std::chrono::time_point_cast<HalyxCore::Date::duration>(std::chrono::system_clock::now());
    }
    profile.name = draft.name;
    profile.baseURL = draft.baseURL;
    const std::string model = trimmed(draft.defaultModelID);
    profile.defaultModelID = model.empty() ? std::nullopt : std::optional(model);
    if (trimmed(draft.name).empty()) return EndpointSaveResult::failed(T("Give the endpoint a name."));

    // 2. The key first, under the id the endpoint will have: a key that is refused leaves no endpoint
    //    behind for a second Save to duplicate.
    const std::string key = trimmed(draft.key);
    std::optional<KeyBackup> backup;
    auto& keys = services_->credentials();
    const std::string account = ProviderIdentity(ProviderKind::custom, profile.id).credentialAccount();
    try {
        if (!key.empty()) {
            backup.emplace(KeyBackup{keys, account, keys.secret(account)});
            keys.setSecret(key, account);
        }
    } catch (const std::exception& e) {
        return EndpointSaveResult::failed(Detail::errorText(e));
    }

    // 3. Then the endpoint; when it is refused, the key store is put back as it was.
    HalyxCore::EndpointProfile saved;
    try {
        saved = services_->upsertEndpoint(profile);
    } catch (const ProviderSettingsError& e) {
        if (backup) backup->restore();
        if (e.kind() == ProviderSettingsError::Kind::insecureHostNotApproved) return EndpointSaveResult::needsApproval(e.text());
        return EndpointSaveResult::failed(Detail::errorText(e));
    } catch (const std::exception& e) {
        if (backup) backup->restore();
        return EndpointSaveResult::failed(Detail::errorText(e));
    }
    if (backup) {
        // The stored endpoint's key may have a test result of the old key.
        forgetIdentity(ProviderIdentity(ProviderKind::custom, saved.id), false);
    }
    message.set(std::nullopt);
    refreshStores();
    announce();
    return EndpointSaveResult::saved(saved.id);
}

EndpointSaveResult ProviderSettingsModel::approveInsecureHost(const std::string& host, const EndpointDraft& draft) {
    try {
        services_->approveInsecureHost(host);
    } catch (const std::exception& e) {
        return EndpointSaveResult::failed(Detail::errorText(e));
    }
    return saveEndpoint(draft);
}

void ProviderSettingsModel::revokeInsecureHost(const std::string& host) {
    if (!write([&] { services_->revokeInsecureHost(host); })) return;
    refreshStores();
    announce();
}

void ProviderSettingsModel::removeEndpoint(const std::string& id) {
    if (!write([&] { services_->removeEndpoint(id); })) return;
    const ProviderIdentity identity(ProviderKind::custom, id);
    std::optional<std::string> keyProblem;
    try {
        services_->credentials().removeSecret(identity.credentialAccount());
    } catch (const std::exception& e) {
        // The endpoint is gone; its key is removed at the next start. The user is told now.
        keyProblem = T("The endpoint was removed, but its key could not be removed from %@ (%@). It is "
                                  "removed the next time Zelk Vedur starts.",
                                  {services_->keyStoreName(), Detail::errorText(e)});
    }
    forgetIdentity(identity, true);
    refreshStores();
    if (keyProblem) message.set(*keyProblem);
    announce();
    choicesRefresh();
    refreshRouter();
}

void ProviderSettingsModel::sweepOrphanKeys() {
    // With the provider settings unreadable every endpoint would look gone: their keys stay until it is known.
    const auto known = services_->storedEndpointIDs();
    if (!known) return;
    // The key store is listed off the main thread: a keyring may take long to answer.
    background(
        "sweep",
        [services = services_, known = *known] {
            std::vector<std::string> accounts;
            try {
                accounts = services->credentials().accounts();
            } catch (const std::exception&) {  // a key store that cannot be listed is swept at a later start
                return false;
            }
            bool removed = false;
            for (const auto& account : accounts) {
                if (!account.starts_with(endpointAccountPrefix)) continue;
                if (known.contains(account.substr(endpointAccountPrefix.size()))) continue;
                try {
                    services->credentials().removeSecret(account);
                    removed = true;
                } catch (const std::exception&) {  // tried again at the next start
                }
            }
            return removed;
        },
        [](ProviderSettingsModel& m, bool removed) {
            if (removed) m.refreshStores();
        });
}

}  // namespace AIModelsUI
