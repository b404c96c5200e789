#pragma once

// The provider settings model's test bench: executors that run their tasks only when the test says (in
// any order it likes), a key store that can be told to fail, and services over real settings stores in a
// temporary folder (so the endpoint policy and the files are the real ones) with a scripted directory,
// router and local runtime.

#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <unicode/locid.h>

#include "AIModelsUI/ProviderSettingsModel.hpp"
#include "TestSupport/TempDir.hpp"

namespace ProviderSettingsTesting {

using namespace AIModelsUI;
using DiduzAI::ConnectionDiagnostic;
using DiduzAI::ModelListing;
using DiduzAI::ProviderIdentity;
using DiduzAI::RouterDecision;
using HalyxCore::ProviderKind;

// Figures are formatted in the user's locale: the tests read them in English.
inline const bool englishFigures = [] {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    return U_SUCCESS(status);
}();

class ManualExecutor final : public Platform::Executor {
  public:
    void post(Task task) override { tasks_.push_back(std::move(task)); }
    std::size_t size() const { return tasks_.size(); }
    void runFirst() { take(tasks_.begin()); }
    void runLast() { take(tasks_.end() - 1); }
    // Runs every task, also those posted while it runs.
    void runAll() {
        while (!tasks_.empty()) runFirst();
    }
    void drop() { tasks_.clear(); }

  private:
    void take(std::deque<Task>::iterator it) {
        Task t = std::move(*it);
        tasks_.erase(it);
        t();
    }
    std::deque<Task> tasks_;
};

// An in-memory key store whose calls can fail like a locked keyring.
class FlakyKeys final : public HalyxCore::CredentialStore {
  public:
    bool failSet = false, failRemove = false, failList = false;

    std::optional<std::string> secret(const std::string& account) override { return keys_.secret(account); }
    void setSecret(const std::string& secret, const std::string& account) override {
        if (failSet) throw HalyxCore::CredentialError::store(-2);
        keys_.setSecret(secret, account);
    }
    void removeSecret(const std::string& account) override {
        if (failRemove) throw HalyxCore::CredentialError::store(-4);
        keys_.removeSecret(account);
    }
    std::vector<std::string> accounts() override {
        if (failList) throw HalyxCore::CredentialError::store(-5);
        return keys_.accounts();
    }

  private:
    HalyxCore::InMemoryCredentialStore keys_;
};

class FakeServices final : public ProviderSettingsServices {
  public:
    TestSupport::TempDir dir{"zelk-provider-settings"};
    FlakyKeys keys;
    std::unique_ptr<DiduzAI::ProviderSettingsStore> store;
    std::shared_ptr<DiduzAIHost::AIHostSettingsStore> hostStore;
    bool failProviderWrites = false, failHostWrites = false;

    // Scripted services; each records what it was asked.
    std::function<ConnectionDiagnostic(const ProviderIdentity&)> onTest = [](const ProviderIdentity& identity) {
        ConnectionDiagnostic d;
        d.identity = identity;
        d.outcome = ConnectionDiagnostic::Outcome::ok;
        d.message = "Connected.";
        return d;
    };
    std::function<ModelListing(const ProviderIdentity&)> onModels;
    std::map<std::string, ModelListing> cached;
    std::vector<DiduzAI::RouterConstraints> routed;
    DiduzAIHost::ModelChoices offered;
    std::optional<std::string> mlxReason;
    std::int64_t installed = 0;
    int announcements = 0, conversationsRemoved = 0;
    std::vector<std::string> forgotten;

    // `prepare` writes files into the folder before the stores read it.
    explicit FakeServices(const std::function<void(const std::filesystem::path&)>& prepare = {}) {
        if (prepare) prepare(dir.path);
        store = std::make_unique<DiduzAI::ProviderSettingsStore>(dir.path);
        hostStore = std::make_shared<DiduzAIHost::AIHostSettingsStore>(dir.path);
    }

    DiduzAI::ProviderSettings providerSettings() const override { return store->current(); }
    std::vector<DiduzAI::ProviderStatus> statuses() override { return store->statuses(keys); }
    void setEnabled(bool enabled, const ProviderIdentity& identity) override { write([&] { store->setEnabled(enabled, identity); }); }
    void setPreferences(const DiduzAI::ProviderPreferences& p, const ProviderIdentity& identity) override {
        write([&] { store->setPreferences(p, identity); });
    }
    void setDefaultModel(const std::optional<HalyxCore::ModelRef>& model) override { write([&] { store->setDefaultModel(model); }); }
    void setRouterMode(DiduzAI::RouterMode mode) override { write([&] { store->setRouterMode(mode); }); }
    void approveInsecureHost(const std::string& host) override { write([&] { store->approveInsecureHost(host); }); }
    void revokeInsecureHost(const std::string& host) override { write([&] { store->revokeInsecureHost(host); }); }
    HalyxCore::EndpointProfile upsertEndpoint(const HalyxCore::EndpointProfile& e) override {
        HalyxCore::EndpointProfile stored;
        write([&] { stored = store->upsertEndpoint(e); });
        return stored;
    }
    void removeEndpoint(const std::string& id) override { write([&] { store->removeEndpoint(id); }); }

    DiduzAIHost::AIHostSettings hostSettings() const override { return hostStore->current(); }
    DiduzAIHost::AIHostSettings updateHost(const std::function<void(DiduzAIHost::AIHostSettings&)>& change) override {
        if (failHostWrites) throw std::runtime_error("The AI host settings could not be saved: No space left on device.");
        return hostStore->update(change);
    }

    DiduzUI::Subscription watchHost(std::function<void()> changed) override {
        return watchHostStore(hostStore, std::move(changed));
    }
    // The key store the model is given: `keys`, unless a test puts a real one in its place.
    std::shared_ptr<HalyxCore::CredentialStore> keyStore;
    HalyxCore::CredentialStore& credentials() override { return keyStore ? *keyStore : keys; }
    std::string keyStoreName() const override { return "Secret Service"; }

    std::optional<ModelListing> cachedListing(const ProviderIdentity& identity) override {
        const auto it = cached.find(identity.id());
        return it == cached.end() ? std::nullopt : std::optional(it->second);
    }
    ModelListing models(const ProviderIdentity& identity, double, bool) override { return onModels(identity); }
    ConnectionDiagnostic testConnection(const ProviderIdentity& identity) override { return onTest(identity); }
    // The decision names the privacy it was computed under in its one reason.
    RouterDecision route(const DiduzAI::TaskRequirements&, const DiduzAI::RouterConstraints& constraints) override {
        routed.push_back(constraints);
        RouterDecision d;
        d.reasons.push_back(constraints.privacy.cloudAllowed ? DiduzAI::RouterReason(DiduzAI::RouterReason::Kind::preferredCloud)
                                                             : DiduzAI::RouterReason(DiduzAI::RouterReason::Kind::runsOnDevice));
        return d;
    }
    DiduzAIHost::ModelChoices modelChoices() override { return offered; }
    double spentTodayUSD(HalyxCore::Date) override { return 0.25; }
    DiduzIntelligence::IntelligenceAvailability appleAvailability() override {
        if (onDeviceModel) return DiduzIntelligence::IntelligenceAvailability::available(*onDeviceModel);
        return DiduzIntelligence::IntelligenceAvailability::unavailable(
            DiduzIntelligence::UnavailableReason(onDeviceReason));
    }
    std::optional<std::string> onDeviceModel;  // the on-device model when one is ready
    DiduzIntelligence::UnavailableReason::Kind onDeviceReason =
        DiduzIntelligence::UnavailableReason::Kind::deviceNotEligible;

    void forget(const ProviderIdentity& identity) override { forgotten.push_back(identity.id()); }
    std::optional<std::string> mlxUnavailableReason() override { return mlxReason; }
    std::int64_t installedLocalModels() override { return installed; }
    void deleteConversations() override { ++conversationsRemoved; }
    std::vector<std::string> unreadableSettings() override {
        return unreadableSettingsFiles(store->fileURL(), hostStore->fileURL());
    }
    std::optional<std::set<std::string>> storedEndpointIDs() override {
        return AIModelsUI::storedEndpointIDs(store->fileURL(), store->current());
    }
    void announce() override { ++announcements; }

  private:
    void write(const std::function<void()>& change) {
        if (failProviderWrites) throw DiduzAI::ProviderSettingsError::storage("The AI settings could not be saved: disk full");
        change();
    }
};

// A model over fresh fake services, with the two executors the test drives.
struct Bench {
    std::shared_ptr<FakeServices> services;
    ManualExecutor main, background;
    std::shared_ptr<ProviderSettingsModel> model;

    explicit Bench(std::shared_ptr<FakeServices> s = std::make_shared<FakeServices>())
        : services(std::move(s)), model(ProviderSettingsModel::make(services, main, background)) {}

    // Runs the background work and delivers its results until nothing is left.
    void settle() {
        while (background.size() + main.size() > 0) {
            background.runAll();
            main.runAll();
        }
    }
    // A key saved, or removed, with the key store's work run: whether it was stored.
    bool saveKey(const std::string& key, const ProviderIdentity& identity) {
        std::optional<bool> stored;
        model->saveKey(key, identity, [&](bool ok) { stored = ok; });
        settle();
        return stored.value_or(false);
    }
    void removeKey(const ProviderIdentity& identity) {
        model->removeKey(identity);
        settle();
    }
};

inline ProviderIdentity openAI() { return ProviderIdentity(ProviderKind::openAI); }

inline ModelListing listing(const ProviderIdentity& identity, std::vector<std::string> ids) {
    ModelListing l;
    l.identity = identity;
    for (auto& id : ids) {
        DiduzAI::ModelDescriptor d;
        d.info.ref = HalyxCore::ModelRef(identity.kind, id, identity.endpointID);
        d.info.displayName = id;
        l.models.push_back(std::move(d));
    }
    return l;
}

}  // namespace ProviderSettingsTesting
