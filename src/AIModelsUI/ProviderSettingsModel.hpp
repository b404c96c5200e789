#pragma once

// The model of the AI provider settings page: cloud providers on and off with their keys, connection
// tests and model lists; custom OpenAI-compatible endpoints with the approval of plain HTTP on the local
// network; the on-device runtimes; the default model and the router mode with a preview of the router's
// choice; generation defaults, cost budgets, the privacy mode, agents and the custom autonomy rules. The
// page and every row, section and sheet on it read its observable fields and call its operations; none
// of them reaches a service directly.
//
// Writes are synchronous. Every change of a store (providers, keys, endpoints, default model, router
// mode, host settings) runs on the main thread while the call lasts, so the stores end up in the order the
// user acted: a quick Local Only after a cloud mode stays Local Only. Only the work that reaches a provider
// or reads large files runs on the background executor: connection tests, model-list refreshes, cached
// model lists, the model choices, the router preview, the on-device model's availability and today's
// spending. Each such result is stamped when its work starts and is stored only when no later result for
// the same field was started or stored since, and no key or endpoint it belongs to was saved or removed
// in the meantime; anything else is dropped.
//
// Lifetime: the model is shared (make); background work holds it weakly and does nothing once it is
// gone. close() cancels every piece of background work not yet begun and drops the results of the ones
// running; the destructor closes.
//
// Changes: after every change that other features must see (providers, keys, endpoints, model lists, the
// default model, the privacy mode) the model posts the module's change notice; it re-reads its stores
// whenever that notice arrives, from itself or from elsewhere, and takes the host settings again whenever
// any writer saved them.
//
// Keys: a typed key goes to the key store and nowhere else. The model only ever hands out masked keys.
//
// Threads: every member is main-thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "AIModelsUI/ProviderSettingsServices.hpp"
#include "AIModelsUI/ProviderSettingsTypes.hpp"
#include "DiduzUI/Design/Property.hpp"
#include "Platform/Dispatch/Cancellation.hpp"
#include "Platform/Dispatch/Executor.hpp"
#include "Platform/Uuid.hpp"

namespace AIModelsUI {

namespace Detail {
class Tickets;
}

class ProviderSettingsModel : public std::enable_shared_from_this<ProviderSettingsModel> {
  public:
    using Identity = DiduzAI::ProviderIdentity;
    using Status = DiduzAI::ProviderStatus;
    using HostSettings = DiduzAIHost::AIHostSettings;
    using Rule = DiduzAIHost::CustomAutonomyRule;
    using Outcome = DiduzAI::ConnectionDiagnostic::Outcome;

    // A model listing's age limit when the user asks for a fresh list.
    static constexpr double discoveryMaxAge = 86'400;
    // How many models a provider row lists.
    static constexpr std::size_t listedModels = 60;

    // Reads the stores (refreshStores), removes the keys of endpoints that no longer exist (unless the
    // provider settings file could not be read) and reports unreadable settings files in `message`.
    // `main` runs the results of background work (the process's main queue in the application);
    // `background` runs that work (a pool). Both must outlive the model.
    static std::shared_ptr<ProviderSettingsModel> make(std::shared_ptr<ProviderSettingsServices> services,
                                                       Platform::Executor& main, Platform::Executor& background);
    // Over the application's services, its main queue and the shared thread pool.
    static std::shared_ptr<ProviderSettingsModel> make(DiduzAIHost::AIServices& services);
    ~ProviderSettingsModel();
    ProviderSettingsModel(const ProviderSettingsModel&) = delete;
    ProviderSettingsModel& operator=(const ProviderSettingsModel&) = delete;

    // ---- observable state (keys of the maps and sets: the row id, ProviderIdentity::id()) ----
    DiduzUI::Signal<> changed;  // after any field below changed
    DiduzUI::Property<std::vector<Status>> rows;
    DiduzUI::Property<std::map<std::string, std::string>> masked;  // masked keys of rows holding a readable key
    DiduzUI::Property<std::map<std::string, DiduzAI::ConnectionDiagnostic>> diagnostics;
    DiduzUI::Property<std::map<std::string, DiduzAI::ModelListing>> listings;
    DiduzUI::Property<std::map<std::string, std::string>> discoveryErrors;
    DiduzUI::Property<std::set<std::string>> testing;
    DiduzUI::Property<std::set<std::string>> discovering;
    DiduzUI::Property<std::set<std::string>> savingKeys;  // rows whose key is being written to the key store
    DiduzUI::Property<std::optional<std::string>> expanded;  // set by the provider rows, never by the model
    DiduzUI::Property<std::optional<std::string>> message;   // the last failure, for the page's banner
    DiduzUI::Property<DiduzAI::ProviderSettings> settings;
    DiduzUI::Property<HostSettings> host;
    DiduzUI::Property<std::optional<DiduzAIHost::ModelChoices>> choices;
    DiduzUI::Property<std::optional<DiduzAI::RouterDecision>> routerDecision;
    DiduzUI::Property<double> spentTodayUSD{0.0};
    DiduzUI::Property<std::optional<std::string>> mlxUnavailableReason;
    DiduzUI::Property<std::int64_t> installedLocalModels{0};
    DiduzUI::Property<std::optional<DiduzIntelligence::IntelligenceAvailability>> appleAvailability;
    DiduzUI::Property<std::optional<std::int64_t>> appleContextWindow;
    DiduzUI::Property<std::optional<DiduzAIHost::AgentSupport>> appleAgentSupport;
    DiduzUI::Property<bool> conversationsDeleted{false};

    // ---- derived ----
    std::vector<Status> cloudRows() const;
    std::vector<Status> endpointRows() const;
    std::vector<DiduzAIHost::ModelChoice> localChoices() const;
    std::vector<DiduzAIHost::ModelChoice> cloudChoices() const;
    std::vector<std::string> approvedInsecureHosts() const;
    // What the keys are kept in ("Secret Service"), for the page's introduction and missing-key texts.
    std::string keyStoreName() const;
    // The request the router preview is computed for: an agent run on a workbook (tools, 3,000 tokens in,
    // 1,024 out, workbook data).
    static DiduzAI::TaskRequirements previewTask();

    // ---- loading ----
    // Re-reads both settings stores, the status rows and the local runtime facts, and in the background
    // the masked keys (a keyring may take its time to answer, or ask the user to unlock it).
    void refreshStores();
    // refreshStores, then in the background the cached model lists, the model choices, the on-device
    // model's facts, today's spending and the router preview.
    void reload();
    // What a change announced elsewhere (the AI sidebar, the model manager) asks of the page: refreshStores,
    // then the model choices in the background from the cached lists, so that a model the sidebar listed
    // and made the default is offered here too instead of showing as not available, and the on-device
    // model's availability.
    void changedElsewhere();
    // The on-device model's availability, asked in the background as the assistant asks it; a model
    // installed or removed (modelsDidChange) asks again.
    void refreshOnDevice();
    // Recomputes the router preview in the background from the host settings as stored now.
    void refreshRouter();

    // ---- providers and keys ----
    // Stores the key as typed (the key store trims it and refuses an empty one) in the background, the row
    // in `savingKeys` meanwhile; then calls `done` on the main executor with whether it was stored, the
    // reason in `message` when not. A second save for the row while one is under way is refused at once.
    // The key store is never called on the main thread: a keyring that does not answer leaves the window
    // usable until the store's own limit fails the save.
    void saveKey(const std::string& key, const Identity& identity, std::function<void(bool)> done = {});
    // Removes the key in the background, the same way.
    void removeKey(const Identity& identity);
    void setEnabled(bool enabled, const Identity& identity);
    void setPreferences(const Identity& identity, const std::function<void(DiduzAI::ProviderPreferences&)>& change);
    // One test and one model-list refresh per identity at a time; a second call while one runs does nothing.
    void test(const Identity& identity);
    void discover(const Identity& identity);

    // ---- custom endpoints ----
    std::optional<HalyxCore::EndpointProfile> endpoint(const Status& row) const;
    // The row's endpoint as a draft (with an empty key), or a new draft when the row has no endpoint.
    EndpointDraft draft(const Status& row) const;
    // Validates and stores the draft and its key. The key is stored first, under the endpoint's id, and the
    // endpoint only after it; when the endpoint is then refused, the key store is put back as it was. So a
    // failed save stores nothing, and a draft that failed can be saved again without making a second
    // endpoint. Never touches `message` on failure.
    EndpointSaveResult saveEndpoint(const EndpointDraft& draft);
    // Approves plain HTTP for the host (local network only), then saves the draft.
    EndpointSaveResult approveInsecureHost(const std::string& host, const EndpointDraft& draft);
    void revokeInsecureHost(const std::string& host);
    // Removes the endpoint, then its key; a key that cannot be removed is reported in `message` (and is
    // removed at the next start).
    void removeEndpoint(const std::string& id);

    // ---- default model and router ----
    void setDefaultModel(const std::optional<HalyxCore::ModelRef>& model);
    // The picker's value: a model reference text, or "" for none.
    void setDefaultModel(const std::string& value);
    void setRouterMode(DiduzAI::RouterMode mode);
    ModelPicker defaultModelPicker() const;
    RouterPreview routerPreview() const;
    static std::vector<Choice<DiduzAI::RouterMode>> routerModes();
    static std::string routerModeTitle(DiduzAI::RouterMode mode);
    static std::string routerModeDescription(DiduzAI::RouterMode mode);

    // ---- host settings ----
    // Applies the change to the host settings as stored now and saves; `host` takes the saved settings.
    // False, with the reason in `message`, when the settings could not be saved (`host` unchanged).
    bool updateHost(const std::function<void(HostSettings&)>& change);
    void setPrivacyMode(DiduzAgent::AgentPrivacyMode mode);
    void setPersistConversations(bool keep);
    void deleteConversations();
    static std::string privacyDetail(DiduzAgent::AgentPrivacyMode mode);
    static std::vector<Choice<DiduzAgent::AgentPrivacyMode>> privacyModes();
    static std::vector<Choice<DiduzAIHost::APIAgentAutonomy>> apiAutonomyLevels();
    static std::vector<Choice<std::optional<HalyxCore::ReasoningEffort>>> reasoningEfforts();
    static std::vector<Choice<HalyxCore::TruncationStrategy>> contextStrategies();
    // The five numeric fields, in page order: temperature, maximum output tokens, per request, per day,
    // cells per call.
    static std::span<const HostNumberField> numberFields();
    static const HostNumberField& numberField(HostNumber field);
    // The field's value as stored (cells per call is never empty).
    std::optional<double> number(HostNumber field) const;
    // Writes a field: nothing clears it (cells per call: 5000), a finite number in the field's range is
    // stored (the token and cell counts truncated toward zero). Answers false, writing nothing, for a
    // value that is not finite or lies outside the range; false too when the store refused the write.
    bool setNumber(HostNumber field, std::optional<double> value);
    // Today's known spending as the page shows it.
    std::string spentTodayText() const;

    // ---- custom autonomy rules ----
    void addCustomRule();
    void removeCustomRule(const Platform::Uuid& id);
    void moveCustomRule(const Platform::Uuid& id, int offset);
    void updateCustomRule(const Platform::Uuid& id, const std::function<void(Rule&)>& change);
    // The controls of a row. The match picker keeps the value for command and prefix rules, sets
    // "changesWorkbook" for a risk rule and empties it for every call.
    void setRuleMatch(const Platform::Uuid& id, Rule::Match match);
    void setRuleRisk(const Platform::Uuid& id, DiduzAgent::AgentToolRisk risk);
    void setRuleAction(const Platform::Uuid& id, DiduzAgent::AutonomyPolicy::Action action);
    // The identifier field's text, committed when its editing finished (Return or focus leaving it),
    // never on each keystroke: a prefix half typed would be a live rule. Spaces and tabs around it go.
    void commitRuleValue(const Platform::Uuid& id, const std::string& text);
    std::vector<RuleRow> ruleRows() const;
    static std::vector<Choice<Rule::Match>> ruleMatches();
    static std::vector<Choice<DiduzAgent::AgentToolRisk>> ruleRisks();
    static std::vector<Choice<DiduzAgent::AutonomyPolicy::Action>> ruleActions();

    // ---- rows, diagnostics and model lists ----
    // The provider row's badges and its spoken summary (which never holds the masked key).
    std::vector<Badge> badges(const Status& row) const;
    std::string statusText(const Status& row) const;
    std::optional<DiagnosticCard> diagnosticCard(const std::string& rowID) const;
    // `keyStore` names where keys are kept, for the missing-key guidance.
    static DiagnosticCard diagnosticCard(const DiduzAI::ConnectionDiagnostic& diagnostic,
                                         const std::string& keyStore = "Secret Service");
    static DiscoveredModelText discoveredModel(const DiduzAI::ModelDescriptor& descriptor);
    static std::string outcomeTitle(Outcome outcome);
    static std::string outcomeSymbol(Outcome outcome);

    // Ends the background work: nothing not yet started starts, and no result arrives any more.
    void close();
    bool isClosed() const { return closed_; }

  private:
    struct Token {};

  public:
    ProviderSettingsModel(Token, std::shared_ptr<ProviderSettingsServices> services, Platform::Executor& main,
                          Platform::Executor& background);

  private:
    friend struct ProviderSettingsWork;

    void fail(const std::exception& error);
    // Runs a store write; on failure records it in `message` and answers false.
    bool write(const std::function<void()>& change);
    void announce();
    void choicesRefresh();
    void sweepOrphanKeys();
    // Drops the discovery errors and the connection results that were not sent (refusals).
    void forgetRefusals();
    // Drops the identity's test result (and with `forgetListing` its model list), also those under way.
    void forgetIdentity(const Identity& identity, bool forgetListing);
    // Runs `work` on the background executor and `then` with its result on the main executor, while the
    // model lives and is open and the ticket of `field` is still the latest.
    template <class W, class Then>
    void background(const std::string& field, W work, Then then);

    std::shared_ptr<ProviderSettingsServices> services_;
    Platform::Executor* main_;
    Platform::Executor* background_;
    Platform::CancellationToken stop_;
    std::unique_ptr<Detail::Tickets> tickets_;
    std::vector<DiduzUI::Subscription> watches_;
    DiduzAgent::AgentPrivacyMode privacyShown_{};  // the privacy mode of the host settings last seen
    bool closed_ = false;
};

}  // namespace AIModelsUI
