/*
 * Connects the provider settings page to the application's AI services. AppServices passes most
 * calls straight on to the stores, the model directory, the router and the local runtime it
 * reaches through one root object, which it refers to but does not own. Model lists and connection
 * tests first pass a privacy check that can stop them before the directory is asked. The checks on
 * the two settings files are free functions that take paths; AppServices calls them with the paths
 * of its stores. They share one size limit and one naming rule for files kept aside, and they
 * report an unreadable file as a result, not as an exception.
 */
#include "AIModelsUI/ProviderSettingsServices.hpp"

#include <filesystem>
#include <system_error>

#include "AIModelsUI/Format.hpp"
#include "AIModelsUI/Localization.hpp"
#include <nlohmann/json.hpp>

#include "Platform/AtomicFile.hpp"
#include "Platform/BoundedRead.hpp"

namespace AIModelsUI {

namespace {

namespace fs = std::filesystem;

// A settings file far larger than any the stores write is not read back for the check.
constexpr std::size_t settingsFileLimit = 16u << 20;

// The name fills both places, so "ai-host.json" is paired with "ai-host.json.corrupt". Callers
// pass the bare file name, not the whole path.
std::string unreadableFileMessage(const std::string& fileName) {
    return T("The settings file “%@” could not be read. It was kept as “%@.corrupt”, and the defaults are in use until "
             "you change a setting.",
             {fileName, fileName});
}

// Appends to the file name itself, keeping its extension: "ai-host.json" becomes
// "ai-host.json.corrupt". The result has to be the name under which the provider store moves its
// file aside, because the checks below recognise that case by this path alone.
fs::path corruptPath(const fs::path& file) {
    fs::path p = file;
    p += ".corrupt";
    return p;
}

class AppServices final : public ProviderSettingsServices {
  public:
    explicit AppServices(DiduzAIHost::AIServices& ai) : ai_(ai) {}

    DiduzAI::ProviderSettings providerSettings() const override { return ai_.settings->current(); }
    std::vector<DiduzAI::ProviderStatus> statuses() override { return ai_.settings->statuses(*ai_.credentials); }
    void setEnabled(bool enabled, const DiduzAI::ProviderIdentity& identity) override {
        ai_.settings->setEnabled(enabled, identity);
    }
    void setPreferences(const DiduzAI::ProviderPreferences& preferences, const DiduzAI::ProviderIdentity& identity) override {
        ai_.settings->setPreferences(preferences, identity);
    }
    void setDefaultModel(const std::optional<HalyxCore::ModelRef>& model) override { ai_.settings->setDefaultModel(model); }
    void setRouterMode(DiduzAI::RouterMode mode) override { ai_.settings->setRouterMode(mode); }
    void approveInsecureHost(const std::string& host) override { ai_.settings->approveInsecureHost(host); }
    void revokeInsecureHost(const std::string& host) override { ai_.settings->revokeInsecureHost(host); }
    HalyxCore::EndpointProfile upsertEndpoint(const HalyxCore::EndpointProfile& endpoint) override {
        return ai_.settings->upsertEndpoint(endpoint);
    }
    void removeEndpoint(const std::string& id) override { ai_.settings->removeEndpoint(id); }

    DiduzAIHost::AIHostSettings hostSettings() const override { return ai_.host->current(); }
    DiduzAIHost::AIHostSettings updateHost(const std::function<void(DiduzAIHost::AIHostSettings&)>& change) override {
        return ai_.host->update(change);
    }

    DiduzUI::Subscription watchHost(std::function<void()> changed) override {
        // The store is handed over as a shared pointer, so the subscription can keep it alive by
        // itself.
        return watchHostStore(ai_.host, std::move(changed));
    }

    HalyxCore::CredentialStore& credentials() override { return *ai_.credentials; }
    std::string keyStoreName() const override {
        // The application opens the desktop keyring only; test runs keep keys in memory.
        return ai_.environment.testMode ? T("memory (test mode)") : "Secret Service";
    }

    std::optional<DiduzAI::ModelListing> cachedListing(const DiduzAI::ProviderIdentity& identity) override {
        return ai_.directory->cachedListing(identity);
    }
    // In Local Only nothing goes to a cloud provider, its key included: a model list comes from the cache
    // or not at all, and a connection test is refused before it is sent.
    DiduzAI::ModelListing models(const DiduzAI::ProviderIdentity& identity, double maxAge, bool forceRefresh) override {
        // A forced refresh asks for a list newer than the cached one, so under a refusal it throws
        // even when a cached list exists. Without force the cached list is returned whatever its
        // age, since maxAge cannot be honoured without a fetch.
        if (const auto refusal = localOnlyRefusal(identity)) {
            if (!forceRefresh)
                if (auto cached = ai_.directory->cachedListing(identity)) return *cached;
            throw *refusal;
        }
        return ai_.directory->models(identity, maxAge, forceRefresh);
    }
    DiduzAI::ConnectionDiagnostic testConnection(const DiduzAI::ProviderIdentity& identity) override {
        // The interface promises that a test never throws, so here the refusal becomes a
        // diagnostic, where models throws it.
        if (const auto refusal = localOnlyRefusal(identity)) {
            // The system clock may tick more finely than Date can hold, and that conversion has to
            // be explicit.
            const auto now = std::chrono::time_point_cast<HalyxCore::Date::duration>(std::chrono::system_clock::now());
            auto refused = DiduzAI::ConnectionDiagnostic::failure(identity, *refusal, now, 0);
            // No request went out, so the result must carry no HTTP status and must not count as
            // sent.
            refused.httpStatus.reset();
            refused.sent = false;
            return refused;
        }
        return ai_.directory->testConnection(identity);
    }
    // Gives the error to report, or nothing when the call may go ahead. Local providers pass in
    // every mode. The mode is read on each call, so switching it takes effect from the next
    // request; a new member that contacts a provider needs this check before it calls the
    // directory.
    std::optional<HalyxCore::HalyxError> localOnlyRefusal(const DiduzAI::ProviderIdentity& identity) const {
        if (identity.isLocal() || !ai_.privacy->localOnly()) return std::nullopt;
        return HalyxCore::HalyxError::forbidden(DiduzAI::PrivacyRefusal::localOnly(identity).message());
    }
    DiduzAI::RouterDecision route(const DiduzAI::TaskRequirements& task, const DiduzAI::RouterConstraints& constraints) override {
        return ai_.generation->route(task, std::nullopt, constraints);
    }
    DiduzAIHost::ModelChoices modelChoices() override { return ai_.modelChoices(false); }
    double spentTodayUSD(HalyxCore::Date now) override { return ai_.spentTodayUSD(now); }
    DiduzIntelligence::IntelligenceAvailability appleAvailability() override { return ai_.apple->availability(); }

    void forget(const DiduzAI::ProviderIdentity& identity) override { ai_.directory->forget(identity); }
    std::optional<std::string> mlxUnavailableReason() override { return ai_.local->unavailableReason(); }
    std::int64_t installedLocalModels() override {
        return static_cast<std::int64_t>(ai_.local->store().installed().size());
    }
    void deleteConversations() override { ai_.conversations.removeAll(); }

    std::vector<std::string> unreadableSettings() override {
        return unreadableSettingsFiles(ai_.settings->fileURL(), ai_.host->fileURL());
    }

    std::optional<std::set<std::string>> storedEndpointIDs() override {
        // The namespace is spelled out because the member of the same name hides the free function
        // inside this class.
        return AIModelsUI::storedEndpointIDs(ai_.settings->fileURL(), ai_.settings->current());
    }

    void announce() override { postModelsDidChange(); }

  private:
    DiduzAIHost::AIServices& ai_;
};

// A missing file is not a problem, as there is nothing to lose. A file that exists counts as
// unreadable both when decoding yields nothing and when reading or decoding throws.
bool hostFileUnreadable(const fs::path& file) {
    std::error_code ec;
    // With an error code the test does not throw; a path that cannot be examined is treated as
    // missing.
    if (!fs::exists(file, ec)) return false;
    try {
        return !DiduzAIHost::decodeHostSettings(Platform::readRegularFile(file, settingsFileLimit));
    } catch (const std::exception&) {
        return true;
    }
}

}  // namespace

std::vector<std::string> unreadableSettingsFiles(const std::filesystem::path& providersFile,
                                                 const std::filesystem::path& hostFile) {
    std::vector<std::string> problems;
    // The provider store moves a file it cannot read aside when it is made; while no save has put a new
    // file in its place, that is what the user is looking at.
    std::error_code ec;
    if (!fs::exists(providersFile, ec) && fs::exists(corruptPath(providersFile), ec))
        problems.push_back(unreadableFileMessage(providersFile.filename().string()));
    // The host store keeps an unreadable file in place and would replace it at its first save: a copy is
    // kept aside first, so the user's file is never lost.
    if (hostFileUnreadable(hostFile)) {
        // An existing copy is left alone, so calling this again before the first save does not
        // replace what was kept the first time.
        if (!fs::exists(corruptPath(hostFile), ec)) {
            try {
                const auto bytes = Platform::readRegularFile(hostFile, settingsFileLimit);
                Platform::AtomicWriteOptions options;
                options.permissions = Platform::FilePermissions::ownerOnly;
                Platform::writeFileAtomically(corruptPath(hostFile), bytes, options);
            } catch (const std::exception&) {  // the copy is a courtesy; the page says what happened
            }
        }
        problems.push_back(unreadableFileMessage(hostFile.filename().string()));
    }
    return problems;
}

// The subscription's clean-up function shares ownership of the store, so the store still exists
// when the listener is removed, even if the rest of the application has let go of it. Dropping the
// returned subscription ends the notices.
DiduzUI::Subscription watchHostStore(std::shared_ptr<DiduzAIHost::AIHostSettingsStore> store, std::function<void()> changed) {
    // The listener is added before the store pointer is moved into the clean-up function below,
    // which also needs the id returned here.
    const auto id = store->addListener([changed = std::move(changed)](const DiduzAIHost::AIHostSettings&) { changed(); });
    return DiduzUI::Subscription([store = std::move(store), id] { store->removeListener(id); });
}

// Joins both sources: a snapshot with a and b and a file with b and c give a, b and c. An empty
// set means that no endpoint is stored, while an absent result means that this could not be found
// out; callers must keep the two apart.
std::optional<std::set<std::string>> storedEndpointIDs(const std::filesystem::path& providersFile,
                                                       const DiduzAI::ProviderSettings& snapshot) {
    std::set<std::string> ids;
    for (const auto& e : snapshot.endpoints) ids.insert(e.id);
    std::error_code ec;
    // With neither the file nor a copy kept aside, nothing has been saved yet, and the snapshot is
    // the whole answer.
    if (!fs::exists(providersFile, ec)) {
        // Moved aside as unreadable: its endpoints are unknown.
        if (fs::exists(corruptPath(providersFile), ec)) return std::nullopt;
        return ids;
    }
    // A failure to read, parse or decode discards the ids already gathered from the snapshot too,
    // because a partial set would look complete to the caller.
    try {
        const auto onDisk = DiduzAI::decodeProviderSettings(
            nlohmann::json::parse(Platform::readRegularFile(providersFile, settingsFileLimit)));
        for (const auto& e : onDisk.endpoints) ids.insert(e.id);
        return ids;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::shared_ptr<ProviderSettingsServices> providerSettingsServices(DiduzAIHost::AIServices& services) {
    return std::make_shared<AppServices>(services);
}

}  // namespace AIModelsUI
