/*
 * Loads, tests and edits the AI provider settings and keeps what the page shows in observable
 * properties. Slow work goes through background(), which gets a field name, a job that captures
 * the services and plain values rather than the model, and a step that stores the result in the
 * model it is handed. Tickets kept per field name let a newer start or an invalidation make older
 * results stale. The sets testing, discovering and savingKeys hold the ids with work under way, so
 * whatever ends that work must also clear its id. Edits write first, then call refreshStores, then
 * announce, then recompute choices and the router preview where needed.
 */
#include "AIModelsUI/ProviderSettingsModel.hpp"

#include <algorithm>
#include <cmath>

#include "AIModelsUI/Format.hpp"
#include "AIModelsUI/Localization.hpp"
#include "AIModelsUI/Detail/ProviderSettingsWork.hpp"
#include "HalyxCore/Errors/HalyxError.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "Platform/Dispatch/ThreadPool.hpp"

namespace AIModelsUI {

using DiduzAI::ProviderIdentity;
using HalyxCore::ProviderKind;

namespace {

// The shared pool as an executor: tests and model lists of different providers run side by side.
class PoolExecutor final : public Platform::Executor {
  public:
    void post(Task task) override { Platform::ThreadPool::shared().submit(std::move(task)); }
};

// Works on a copy because a property takes a whole new value through set. A key that is not there
// returns before set is reached, so callers can erase without checking first.
template <class T, class K>
bool eraseKey(DiduzUI::Property<T>& property, const K& key) {
    if (!property().contains(key)) return false;
    auto copy = property();
    copy.erase(key);
    return property.set(std::move(copy));
}

// Adds the id to a busy set; false when it was there already (one run per identity at a time).
bool insertKey(DiduzUI::Property<std::set<std::string>>& property, const std::string& id) {
    if (property().contains(id)) return false;
    auto copy = property();
    copy.insert(id);
    return property.set(std::move(copy));
}

}  // namespace

// The first refreshStores runs before the subscriptions exist, so the model already has its rows
// and settings when a change notice can reach it. The subscriptions live in the model's own
// watches_, so their callbacks hold it weakly; a shared_ptr there would be a cycle that keeps the
// model alive for good.
std::shared_ptr<ProviderSettingsModel> ProviderSettingsModel::make(std::shared_ptr<ProviderSettingsServices> services,
                                                                   Platform::Executor& main, Platform::Executor& background) {
    auto model = std::make_shared<ProviderSettingsModel>(Token{}, std::move(services), main, background);
    model->refreshStores();
    // A change made elsewhere (the model manager, a sidebar) shows at once.
    std::weak_ptr<ProviderSettingsModel> weak = model;
    model->watches_.push_back(modelsDidChange().subscribe([weak] {
        if (const auto m = weak.lock(); m && !m->closed_) {
            m->refreshStores();
            // The on-device model is the smallest installed one that is ready: an install or a removal
            // can change it.
            m->refreshOnDevice();
        }
    }));
    // Host settings another writer saved (the sidebar's privacy menu, an agent) arrive on its thread.
    model->watches_.push_back(model->services_->watchHost([weak, queue = &main] {
        // Only the hop to the main executor happens on the writer's thread. The weak pointer is
        // locked, closed_ is read and the settings are fetched inside the posted task, so the
        // model is touched on the main thread and takes the settings as they are when the task
        // runs, not as they were when it was posted.
        queue->post([weak] {
            if (const auto m = weak.lock(); m && !m->closed_) m->host.set(m->services_->hostSettings());
        });
    }));
    const auto problems = model->services_->unreadableSettings();
    if (!problems.empty()) {
        std::string text;
        // Joins the texts with one space and none in front: "A" and "B" become "A B".
        for (const auto& p : problems) text += (text.empty() ? "" : " ") + p;
        model->message.set(text);
    }
    model->sweepOrphanKeys();
    return model;
}

std::shared_ptr<ProviderSettingsModel> ProviderSettingsModel::make(DiduzAIHost::AIServices& services) {
    // The model keeps a plain pointer to its executor, so the pool adapter is a function-local
    // static, shared by the models made here, instead of a local that would be gone on return.
    static PoolExecutor pool;
    return make(providerSettingsServices(services), Platform::MainQueue::main(), pool);
}

// Ties the single changed signal to the observable properties. A property added to the class needs
// its own observe line here, or listeners of changed will not hear of it. Capturing this is enough
// because the subscriptions are members of the same object.
ProviderSettingsModel::ProviderSettingsModel(Token, std::shared_ptr<ProviderSettingsServices> services,
                                             Platform::Executor& main, Platform::Executor& background)
    : services_(std::move(services)), main_(&main), background_(&background), tickets_(std::make_unique<Detail::Tickets>()) {
    const auto tell = [this](const auto&) { changed.emit(); };
    watches_.push_back(rows.observe(tell));
    watches_.push_back(masked.observe(tell));
    watches_.push_back(diagnostics.observe(tell));
    watches_.push_back(listings.observe(tell));
    watches_.push_back(discoveryErrors.observe(tell));
    watches_.push_back(testing.observe(tell));
    watches_.push_back(discovering.observe(tell));
    watches_.push_back(savingKeys.observe(tell));
    watches_.push_back(expanded.observe(tell));
    watches_.push_back(message.observe(tell));
    watches_.push_back(settings.observe(tell));
    watches_.push_back(host.observe(tell));
    watches_.push_back(choices.observe(tell));
    watches_.push_back(routerDecision.observe(tell));
    watches_.push_back(spentTodayUSD.observe(tell));
    watches_.push_back(mlxUnavailableReason.observe(tell));
    watches_.push_back(installedLocalModels.observe(tell));
    watches_.push_back(appleAvailability.observe(tell));
    watches_.push_back(appleContextWindow.observe(tell));
    watches_.push_back(appleAgentSupport.observe(tell));
    watches_.push_back(conversationsDeleted.observe(tell));
    // What a row was refused in one privacy mode says nothing in another: a change of the mode, made on
    // this page or by another writer, takes the refusal notes and the test results never sent with it.
    privacyShown_ = host().privacyMode;
    watches_.push_back(host.observe([this](const HostSettings& now) {
        // Host settings are set again on each refresh and for changes unrelated to privacy, so the
        // mode last seen is compared first. Without this, saving a cost budget, for example, would
        // wipe the notes as well.
        if (privacyShown_ == now.privacyMode) return;
        privacyShown_ = now.privacyMode;
        forgetRefusals();
    }));
}

ProviderSettingsModel::~ProviderSettingsModel() { close(); }

// Clears the discovery errors as a whole, but among the test results drops just those whose
// request was not sent. With one sent and one unsent result, the sent one stays. diagnostics is
// set only if something was removed, which spares its observers an empty change.
void ProviderSettingsModel::forgetRefusals() {
    discoveryErrors.set({});
    auto kept = diagnostics();
    if (std::erase_if(kept, [](const auto& entry) { return !entry.second.sent; }) > 0) diagnostics.set(std::move(kept));
}

// The flag goes up before the cancel, so from here on test and discover refuse to start. It may
// run twice, once by an explicit call and again from the destructor.
void ProviderSettingsModel::close() {
    closed_ = true;
    stop_.cancel();
}

// ---- derived ----

std::vector<DiduzAI::ProviderStatus> ProviderSettingsModel::cloudRows() const {
    // Splits on the custom kind alone, so each row lands either here or in endpointRows, in the
    // order of rows.
    std::vector<Status> out;
    for (const auto& r : rows()) if (r.identity.kind != ProviderKind::custom) out.push_back(r);
    return out;
}

std::vector<DiduzAI::ProviderStatus> ProviderSettingsModel::endpointRows() const {
    std::vector<Status> out;
    for (const auto& r : rows()) if (r.identity.kind == ProviderKind::custom) out.push_back(r);
    return out;
}

std::vector<DiduzAIHost::ModelChoice> ProviderSettingsModel::localChoices() const {
    // Until the first model choices have arrived there is nothing to offer, and the answer is an
    // empty list.
    return choices() ? choices()->local : std::vector<DiduzAIHost::ModelChoice>{};
}

std::vector<DiduzAIHost::ModelChoice> ProviderSettingsModel::cloudChoices() const {
    return choices() ? choices()->cloud : std::vector<DiduzAIHost::ModelChoice>{};
}

std::vector<std::string> ProviderSettingsModel::approvedInsecureHosts() const { return settings().approvedInsecureHosts; }

std::string ProviderSettingsModel::keyStoreName() const { return services_->keyStoreName(); }

DiduzAI::TaskRequirements ProviderSettingsModel::previewTask() {
    return DiduzAI::TaskRequirements(true, false, false, false, 3000, 1024, true);
}

// ---- loading ----

void ProviderSettingsModel::refreshStores() {
    settings.set(services_->providerSettings());
    host.set(services_->hostSettings());
    auto statuses = services_->statuses();
    // Collected before statuses is moved into rows. The pairs are plain strings, so the background
    // job can read the keys without touching the model's rows.
    std::vector<std::pair<std::string, std::string>> accounts;  // row id, key account
    for (const auto& row : statuses)
        if (row.hasCredential) accounts.emplace_back(row.id(), row.identity.credentialAccount());
    rows.set(std::move(statuses));
    // Masks of rows that lost their key go at once; the others stay until the store has answered.
    {
        auto kept = masked();
        // Compares by row id: with masks for a and b and only b still holding a credential, a is
        // erased and b stays visible while the keys are read again.
        std::erase_if(kept, [&](const auto& entry) {
            return std::none_of(accounts.begin(), accounts.end(), [&](const auto& a) { return a.first == entry.first; });
        });
        if (kept != masked()) masked.set(std::move(kept));
    }
    mlxUnavailableReason.set(services_->mlxUnavailableReason());
    installedLocalModels.set(services_->installedLocalModels());
    if (accounts.empty()) {  // nothing to read: a read still under way has nothing left to show
        tickets_->invalidate(Detail::maskedField);
        return;
    }
    background(
        Detail::maskedField,
        [services = services_, accounts = std::move(accounts)] {
            std::map<std::string, std::string> keys;
            // An account that yields no masked text is left out of the map. The result replaces
            // masked as a whole, so a mask shown until now disappears when its key can no longer
            // be read.
            for (const auto& [id, account] : accounts)
                if (auto m = DiduzAI::maskedSecret(services->credentials(), account)) keys[id] = *m;
            return keys;
        },
        [](ProviderSettingsModel& m, std::map<std::string, std::string> keys) { m.masked.set(std::move(keys)); });
}

void ProviderSettingsModel::reload() {
    refreshStores();
    for (const auto& row : rows()) {
        const std::string id = row.id();
        // Noted before the cache read starts and compared when it ends. A different value means
        // the list field was touched in between, by a refresh or by forgetIdentity, and the cached
        // list must not overwrite the newer state or bring back a forgotten one.
        const std::uint64_t listed = tickets_->floor(Detail::listField(id));
        background(
            Detail::cacheField(id), [services = services_, identity = row.identity] { return services->cachedListing(identity); },
            [id, listed](ProviderSettingsModel& m, std::optional<DiduzAI::ModelListing> cached) {
                // A refresh started or stored since knows better than the cache read before it.
                if (!cached || m.discovering().contains(id) || m.tickets_->floor(Detail::listField(id)) != listed) return;
                auto copy = m.listings();
                copy[id] = std::move(*cached);
                m.listings.set(std::move(copy));
            });
    }
    choicesRefresh();
    refreshOnDevice();
    background(
        Detail::spentField, [services = services_] { return services->spentTodayUSD(std::chrono::system_clock::now()); },
        [](ProviderSettingsModel& m, double spent) { m.spentTodayUSD.set(std::isfinite(spent) ? spent : 0.0); });
    refreshRouter();
}

void ProviderSettingsModel::changedElsewhere() {
    refreshStores();
    choicesRefresh();
    refreshOnDevice();
}

void ProviderSettingsModel::refreshOnDevice() {
    background(
        Detail::appleField, [services = services_] { return services->appleAvailability(); },
        [](ProviderSettingsModel& m, DiduzIntelligence::IntelligenceAvailability availability) {
            m.appleAvailability.set(std::move(availability));
        });
}

void ProviderSettingsModel::choicesRefresh() {
    background(
        Detail::choicesField, [services = services_] { return services->modelChoices(); },
        [](ProviderSettingsModel& m, DiduzAIHost::ModelChoices offered) {
            // The on-device model's window and agent support come from the first local choice of
            // the appleFoundation provider. Both start empty, so when no such choice is offered
            // the earlier values are cleared too. They must be read before offered is moved into
            // choices.
            std::optional<std::int64_t> window;
            std::optional<DiduzAIHost::AgentSupport> support;
            for (const auto& c : offered.local) {
                if (c.descriptor.info.ref.provider != ProviderKind::appleFoundation) continue;
                window = c.descriptor.capabilities().contextWindow;
                support = c.agentSupport;
                break;
            }
            m.choices.set(std::move(offered));
            m.appleContextWindow.set(window);
            m.appleAgentSupport.set(support);
        });
}

void ProviderSettingsModel::refreshRouter() {
    // The constraints come from the host settings as stored now, on the main thread, so a privacy mode
    // chosen a moment ago is the one the preview respects.
    const auto stored = services_->hostSettings();
    // Built by value here so that the job carries its own copy and later edits cannot change it
    // halfway. Both privacy flags follow one test: cloudWithDisclosure sets them to true, any
    // other mode leaves both false.
    DiduzAI::RouterConstraints constraints;
    const bool cloud = stored.privacyMode == DiduzAgent::AgentPrivacyMode::cloudWithDisclosure;
    constraints.privacy.cloudAllowed = cloud;
    constraints.privacy.workbookDataMayLeaveDevice = cloud;
    constraints.maxEstimatedCostUSD = stored.costBudgetPerRequestUSD;
    constraints.requireKnownCapabilities = true;
    constraints.allowUnknownCostUnderLimit = false;
    background(
        Detail::routerField, [services = services_, constraints] { return services->route(previewTask(), constraints); },
        [](ProviderSettingsModel& m, DiduzAI::RouterDecision decision) { m.routerDecision.set(std::move(decision)); });
}

// ---- failures and notices ----

void ProviderSettingsModel::fail(const std::exception& error) { message.set(Detail::errorText(error)); }

// Turns an exception into a message and a false, so callers can stop before refreshing or
// announcing a change that did not happen. Only types derived from std::exception are caught.
bool ProviderSettingsModel::write(const std::function<void()>& change) {
    try {
        change();
        return true;
    } catch (const std::exception& e) {
        fail(e);
        return false;
    }
}

void ProviderSettingsModel::announce() { services_->announce(); }

// ---- providers and keys ----

void ProviderSettingsModel::saveKey(const std::string& key, const Identity& identity, std::function<void(bool)> done) {
    const std::string id = identity.id();
    // savingKeys guards removal as well as saving, so the two cannot overlap for one row. In this
    // refusal done is called before saveKey returns, not later from the main executor.
    if (savingKeys().contains(id)) {
        if (done) done(false);
        return;
    }
    auto saving = savingKeys();
    saving.insert(id);
    savingKeys.set(std::move(saving));
    background(
        Detail::keyField(id),
        [services = services_, key, account = identity.credentialAccount()]() -> std::optional<std::string> {
            // The error travels back as text instead of being thrown, so the step on the main
            // thread runs for a failed save too and takes the id out of savingKeys.
            try {
                services->credentials().setSecret(key, account);
                return std::nullopt;
            } catch (const std::exception& e) {
                return Detail::errorText(e);
            }
        },
        [identity, id, done = std::move(done)](ProviderSettingsModel& m, std::optional<std::string> failure) {
            auto saving = m.savingKeys();
            saving.erase(id);
            m.savingKeys.set(std::move(saving));
            if (failure) {
                m.message.set(std::move(failure));
            } else {
                // A test that started with the old key says nothing about the new one.
                m.forgetIdentity(identity, false);
                m.message.set(std::nullopt);
                m.refreshStores();
                m.announce();
            }
            // Called last, so the caller finds the busy mark cleared and, after a success, the
            // rows already read again.
            if (done) done(!failure);
        });
}

// Invalidating a ticket also drops the step that would have cleared the busy mark, so the mark has
// to be erased here; otherwise insertKey would refuse further tests of this id. The list part does
// the same for discovering, and stops a cache read under way from putting the old list back.
void ProviderSettingsModel::forgetIdentity(const Identity& identity, bool forgetListing) {
    const std::string id = identity.id();
    tickets_->invalidate(Detail::testField(id));
    eraseKey(testing, id);
    eraseKey(diagnostics, id);
    if (!forgetListing) return;
    tickets_->invalidate(Detail::listField(id));
    tickets_->invalidate(Detail::cacheField(id));
    eraseKey(discovering, id);
    eraseKey(listings, id);
    eraseKey(discoveryErrors, id);
    try {
        services_->forget(identity);
    } catch (const std::exception&) {  // a cache that cannot be saved keeps an entry nobody asks for
    }
}

void ProviderSettingsModel::removeKey(const Identity& identity) {
    const std::string id = identity.id();
    if (savingKeys().contains(id)) return;
    auto saving = savingKeys();
    saving.insert(id);
    savingKeys.set(std::move(saving));
    background(
        Detail::keyField(id),
        [services = services_, account = identity.credentialAccount()]() -> std::optional<std::string> {
            try {
                services->credentials().removeSecret(account);
                return std::nullopt;
            } catch (const std::exception& e) {
                return Detail::errorText(e);
            }
        },
        [identity, id](ProviderSettingsModel& m, std::optional<std::string> failure) {
            auto saving = m.savingKeys();
            saving.erase(id);
            m.savingKeys.set(std::move(saving));
            if (failure) {
                m.message.set(std::move(failure));
                return;
            }
            // Removing the key of a custom endpoint discards its test result but keeps its model
            // list; for other kinds the list, its cache entry and its discovery error go as well.
            // This comes before choicesRefresh and refreshRouter so that both work without the
            // forgotten list.
            m.forgetIdentity(identity, identity.kind != ProviderKind::custom);
            m.refreshStores();
            m.announce();
            m.choicesRefresh();
            m.refreshRouter();
        });
}

void ProviderSettingsModel::setEnabled(bool enabled, const Identity& identity) {
    // A refused write ends here with the reason in message; rows, choices and the router preview
    // stay as they were.
    if (!write([&] { services_->setEnabled(enabled, identity); })) return;
    refreshStores();
    announce();
    choicesRefresh();
    refreshRouter();
}

void ProviderSettingsModel::setPreferences(const Identity& identity,
                                           const std::function<void(DiduzAI::ProviderPreferences&)>& change) {
    // Reading, changing and storing happen inside one write call, so an exception from the
    // caller's change leaves the store untouched and is reported like a failed save.
    const bool stored = write([&] {
        auto preferences = services_->providerSettings().preferences(identity);
        change(preferences);
        services_->setPreferences(preferences, identity);
    });
    if (!stored) return;
    refreshStores();
    announce();
}

void ProviderSettingsModel::test(const Identity& identity) {
    const std::string id = identity.id();
    // closed_ is tested first: a closed model gets no results, so an id added to testing would
    // never be taken out again.
    if (closed_ || !insertKey(testing, id)) return;
    background(
        Detail::testField(id), [services = services_, identity] { return services->testConnection(identity); },
        [id](ProviderSettingsModel& m, DiduzAI::ConnectionDiagnostic diagnostic) {
            auto copy = m.diagnostics();
            copy[id] = std::move(diagnostic);
            m.diagnostics.set(std::move(copy));
            eraseKey(m.testing, id);
        });
}

void ProviderSettingsModel::discover(const Identity& identity) {
    const std::string id = identity.id();
    if (closed_ || !insertKey(discovering, id)) return;
    using Outcome = std::pair<std::optional<DiduzAI::ModelListing>, std::string>;
    background(
        Detail::listField(id),
        [services = services_, identity]() -> Outcome {
            try {
                return {services->models(identity, discoveryMaxAge, true), {}};
            } catch (...) {
                // Whatever was thrown is reduced to its message here, so the outcome holds either
                // a listing or an error text.
                return {std::nullopt, HalyxCore::HalyxError::wrap(std::current_exception()).message()};
            }
        },
        [id](ProviderSettingsModel& m, Outcome outcome) {
            if (outcome.first) {
                auto copy = m.listings();
                copy[id] = std::move(*outcome.first);
                m.listings.set(std::move(copy));
                eraseKey(m.discoveryErrors, id);
                eraseKey(m.discovering, id);
                m.announce();
                m.choicesRefresh();
                m.refreshRouter();
                return;
            }
            // A failed refresh leaves the earlier listing in place and puts the error beside it;
            // the next success erases that error. Other features are not told, because no list has
            // changed.
            auto errors = m.discoveryErrors();
            errors[id] = outcome.second;
            m.discoveryErrors.set(std::move(errors));
            eraseKey(m.discovering, id);
        });
}

}  // namespace AIModelsUI
