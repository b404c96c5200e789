/*
 * Builds the AI object graph in one constructor, whose later members are made from earlier ones:
 * stores first, then the local runtime, the tapped providers, the factory, and last the generation
 * service and agent host. Host settings then steer two rules installed there: a listener keeps the
 * privacy gate in step with the privacy mode, and an admission check holds runs to the daily
 * budget. That budget rule lives in one helper, which admission, checkDailyBudget and the API's
 * callback share. The request builders turn the current settings into per-request values.
 * prepareShared has to run before the first shared(), which reads its values once.
 */
#include "DiduzAIHost/AIServices.hpp"

#include <cstdio>
#include <mutex>

#include "DiduzAIHost/APIAgentRunService.hpp"
#include "Platform/Calendar.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "Platform/Folders.hpp"

namespace DiduzAIHost {

namespace fs = std::filesystem;

namespace {

// Finds local midnight by splitting `now` into civil fields, zeroing the time and converting back
// in the same zone: 15:42:10 becomes 00:00:00 of that date.
double knownSpendingToday(DiduzAI::UsageLedger& ledger, std::chrono::system_clock::time_point now) {
    const std::string zone = Platform::defaultTimeZoneID();
    std::optional<HalyxCore::Date> start;
    if (auto fields = Platform::civilFields(now, zone)) {
        fields->hour = fields->minute = fields->second = fields->nanosecond = 0;
        if (auto midnight = Platform::instantFromCivil(*fields, zone))
            start = std::chrono::time_point_cast<HalyxCore::Date::duration>(*midnight);
    }
    // With no midnight to count from, the ledger's undated total stands in, so the budget check
    // still has a figure to compare.
    if (!start) return ledger.total().knownCostUSD();
    return ledger.knownCostSince(*start);
}

// Compares what is already known to be spent, not what the coming request will cost. With a limit
// of 5.00, spending of 4.99 passes and 5.00 is refused. Local models return before the settings or
// the ledger are read.
void refuseOverDailyBudget(const AIHostSettingsStore& host, DiduzAI::UsageLedger& ledger, const HalyxCore::ModelRef& model) {
    if (HalyxCore::isLocal(model.provider)) return;
    const auto limit = host.current().costBudgetPerDayUSD;
    // Written as a negated comparison so that zero, a negative number and NaN all count as no
    // limit, like an unset value.
    if (!limit || !(*limit > 0)) return;
    const double spent = knownSpendingToday(ledger, std::chrono::system_clock::now());
    if (spent >= *limit) throw AIBudgetRefusal(spent, *limit);
}


// The launch values wait here between prepareShared and the first shared(); both fields are read
// and written under the lock.
struct Preparation {
    std::mutex lock;
    std::vector<std::string> arguments;
    AppWindows windows;
};
Preparation& preparation() {
    static Preparation p;
    return p;
}

// The AI folder is made (owner-only) before any store is built over it; a failure is the stores' to
// report when they write.
const AIEnvironment& prepared(const AIEnvironment& environment) {
    try {
        Platform::Folders::ensureFolder(environment.supportDirectory, Platform::FilePermissions::ownerOnly);
    } catch (const std::exception&) {
    }
    // Handing back the argument lets the call sit in the initialiser of the first member, ahead of
    // the stores that take the folder's path.
    return environment;
}

std::shared_ptr<LocalModelRuntime::LocalAIService> makeLocal(const AIEnvironment& env) {
    auto client = std::make_shared<LocalModelRuntime::MLXRunnerClient>(env.runner);
    LocalModelRuntime::LocalAIService::Options options;
    // governor() is static, so it can be used here while the root is still under construction.
    options.governor = AIServices::governor();
    options.appFootprint = env.appFootprint;
    options.hubEndpoint = env.modelHub;
    options.transport = env.downloadTransport;
    return std::make_shared<LocalModelRuntime::LocalAIService>(env.modelsDirectory, std::move(client), std::move(options));
}

// The environment's overrides come first, then the two built-in providers. All are wrapped with
// the same tap, while the root's own mlx and apple members stay unwrapped.
std::vector<std::shared_ptr<HalyxCore::ChatProvider>> localProviders(const AIEnvironment& env,
                                                                     const std::shared_ptr<MLXChatProvider>& mlx,
                                                                     const std::shared_ptr<AppleFoundationChatProvider>& apple,
                                                                     const std::shared_ptr<GenerationTap>& tap) {
    std::vector<std::shared_ptr<HalyxCore::ChatProvider>> list;
    for (const auto& p : env.localProviderOverrides) list.push_back(std::make_shared<TappedProvider>(p, tap));
    list.push_back(std::make_shared<TappedProvider>(mlx, tap));
    list.push_back(std::make_shared<TappedProvider>(apple, tap));
    return list;
}

}  // namespace

AIServices& AIServices::shared() {
    // Never destroyed: runs and windows may still reach it while the process ends. A function-local static
    // is built once, also when several threads ask first at the same time.
    static auto* root = new std::shared_ptr<AIServices>([] {
        auto& p = preparation();
        // Held until make() returns, so a concurrent prepareShared either lands whole before the
        // copy or waits and then changes nothing. Code reached from make() must call neither
        // prepareShared nor shared() on this thread: the mutex is not recursive, and re-entering a
        // static's initialisation is undefined.
        std::lock_guard guard(p.lock);
        auto env = AIEnvironment::app(p.arguments);
        env.windows = p.windows;
        return make(std::move(env));
    }());
    // The first dereference gives the shared_ptr, the second the root. Keeping that shared_ptr
    // alive is what lets shared_from_this work on the shared root.
    return **root;
}

void AIServices::prepareShared(std::vector<std::string> arguments, AppWindows windows) {
    auto& p = preparation();
    std::lock_guard guard(p.lock);
    p.arguments = std::move(arguments);
    p.windows = std::move(windows);
}

// Roots should be created here rather than through the public constructor directly: apiServices
// calls shared_from_this, which throws std::bad_weak_ptr when no shared_ptr owns the object.
std::shared_ptr<AIServices> AIServices::make(AIEnvironment environment) {
    return std::make_shared<AIServices>(std::move(environment));
}

LocalModelRuntime::MemoryGovernor AIServices::governor() {
    LocalModelRuntime::MemoryGovernor g;
    // The sizes are binary shifts: 400 << 20 is 419,430,400 bytes (400 MiB) and 2 << 30 is 2 GiB.
    // The ll suffix matters, since 2 << 30 does not fit a 32-bit int.
    g.overheadBytes = 400ll << 20;
    g.physicalShare = 0.7;
    g.availableShare = 0.85;
    g.systemReserveBytes = 2ll << 30;
    g.warningFloorBytes = 1ll << 30;
    g.warningContext = 8192;
    g.warningLoadShare = 0.5;
    return g;
}

// Members are initialised in the header's declaration order, whatever the order written here. Each
// initialiser may read only members declared above it; moving tap below factory, for example,
// would pass on a pointer not yet built. The parameter is called env, so `environment` in the
// initialisers means the member.
AIServices::AIServices(AIEnvironment env)
    : environment(prepared(env)),
      credentials(environment.credentials),
      settings(std::make_shared<DiduzAI::ProviderSettingsStore>(environment.supportDirectory)),
      host(std::make_shared<AIHostSettingsStore>(environment.supportDirectory)),
      ledger(std::make_shared<DiduzAI::UsageLedger>(environment.supportDirectory, Platform::defaultTimeZoneID())),
      local(makeLocal(environment)),
      mlx(std::make_shared<MLXChatProvider>(local, [l = std::weak_ptr(local)] {
          // The weak pointer keeps this callback from holding the local service alive; once the
          // service is gone the callback does nothing.
          if (auto s = l.lock()) s->startMonitoringMemoryPressure();
      })),
      onDeviceBackend(std::make_shared<DiduzIntelligence::LocalModelBackend>(local)),
      apple(std::make_shared<AppleFoundationChatProvider>(onDeviceBackend,
                                                          [b = onDeviceBackend, l = local]() -> std::optional<std::int64_t> {
                                                              // The room the helper holds for the chosen model's
                                                              // answers: the loaded grant, else what a load gets.
                                                              const auto m = b->chosenModel();
                                                              if (!m) return std::nullopt;
                                                              // A loaded model counts only if it is the chosen one
                                                              // and has a nonzero grant. If the card says 32768
                                                              // but the loaded grant is 8192, the answer is 8192;
                                                              // if another model is loaded, the next step decides.
                                                              if (const auto loaded = l->client().loadedModel();
                                                                  loaded && loaded->modelID == m->id && loaded->grantedContextLength)
                                                                  return loaded->grantedContextLength;
                                                              if (auto granted = l->answerContext(m->id)) return granted;
                                                              // A card without a positive length is reported as
                                                              // unknown rather than as a context of zero.
                                                              if (m->card.contextLength <= 0) return std::nullopt;
                                                              return m->card.contextLength;
                                                          })),
      tap(GenerationTap::make()),
      factory(settings, credentials, environment.transport, localProviders(environment, mlx, apple, tap), nullptr,
              [tap = tap](std::shared_ptr<HalyxCore::ChatProvider> p) -> std::shared_ptr<HalyxCore::ChatProvider> {
                  // Providers passed through this hook get the same tap as the fixed list above.
                  return std::make_shared<TappedProvider>(std::move(p), tap);
              }),
      directory(std::make_shared<DiduzAI::ModelDirectory>(factory, environment.supportDirectory)),
      privacy(std::make_shared<DiduzAI::PrivacyGate>()),
      generation(DiduzAI::GenerationService::make(factory, directory, privacy, ledger, 1)),
      agents(std::make_shared<AgentHost>(generation, environment.center)),
      conversations(environment.supportDirectory / "Conversations") {
    // The gate follows the user's privacy mode, so that every path to a cloud provider (API chat and agent
    // runs, the sidebar, one-shot questions) meets the same Local Only rule at the same place.
    privacy->setLocalOnly(host->current().privacyMode == DiduzAgent::AgentPrivacyMode::localOnly);
    // The call above sets the starting state and this listener follows later changes. It captures
    // the gate instead of `this`, so it does not depend on the root's lifetime.
    host->addListener([gate = privacy](const AIHostSettings& s) {
        gate->setLocalOnly(s.privacyMode == DiduzAgent::AgentPrivacyMode::localOnly);
    });
    // Every run the host starts, a resumed one as much as a new one, is held to the daily cloud budget;
    // the privacy mode is the engine's own check of the request and the checkpoint's model.
    agents->setAdmission([host = host, ledger = ledger](const DiduzAgent::AgentRunRequest& request,
                                                        const std::optional<DiduzAgent::AgentRunCheckpoint>& resume) {
        // The request's own model wins over the checkpoint's. With neither, no budget check
        // happens here; APIAgentRunService::startRun looks up the default model and checks it
        // before starting.
        const auto model = request.model ? request.model : resume ? std::optional(resume->model) : std::nullopt;
        if (model) refuseOverDailyBudget(*host, *ledger, *model);
    });
}

MLXRunnerProtocol::WireLoadedModel AIServices::loadLocalModel(const std::string& modelID, bool force,
                                                              std::function<void(double)> progress) {
    auto loaded = local->load(modelID, std::nullopt, force, std::move(progress));
    local->startMonitoringMemoryPressure();
    return loaded;
}

void AIServices::unloadLocalModel() {
    // Monitoring is switched off only after the unload, so it stays on while the model is being
    // released, and also if unload throws.
    local->unload();
    local->stopMonitoringMemoryPressure();
}

std::shared_ptr<AppAgentWorkspaceProvider> AIServices::workspace(std::optional<DiduzCommands::WorkbookID> workbook) const {
    // Without a workbook id the provider follows the frontmost window; an id ties it to that
    // workbook.
    AppAgentWorkspaceProvider::Target target = AppAgentWorkspaceProvider::Frontmost{};
    if (workbook) target = *workbook;
    auto& queue = environment.mainQueue ? *environment.mainQueue : Platform::MainQueue::main();
    return std::make_shared<AppAgentWorkspaceProvider>(std::move(target), agents->center()->directory(), environment.windows, queue);
}

DiduzAutomationServer::DiduzAPIServices AIServices::apiServices() {
    // Captures the two stores rather than the root. The limit is read on each call, so a changed
    // setting applies to callbacks already handed out.
    auto checkBudget = [host = host, ledger = ledger](const HalyxCore::ModelRef& model) { refuseOverDailyBudget(*host, *ledger, model); };
    return {DiduzAutomationServer::DiduzAIServices{directory, generation, settings, std::move(checkBudget)},
            std::make_shared<APIAgentRunService>(shared_from_this())};
}

// ---- budgets and request options ----

AIBudgetRefusal::AIBudgetRefusal(double spentUSD, double limitUSD)
    : std::runtime_error([&] {
          char text[256];
          // The C locale's decimal point whatever the process's locale: "%.2f" of values below 1e15.
          const auto two = [](double v) {
              // Adds half a cent away from zero, then truncates: 4.996 becomes 499.6, then 500.1,
              // then 500 cents, printed as 5.00. Below ten, the cents need the padding zero: 307
              // cents print as 3.07.
              const auto cents = static_cast<long long>(v * 100.0 + (v >= 0 ? 0.5 : -0.5));
              const long long whole = cents / 100, frac = (cents < 0 ? -cents : cents) % 100;
              return std::to_string(whole) + "." + (frac < 10 ? "0" : "") + std::to_string(frac);
          };
          // The strings returned by two() live until the end of this full expression, so their
          // c_str() pointers hold for the whole call.
          std::snprintf(text, sizeof text,
                        "Today's cloud budget is used up: about $%s known so far, limit $%s. Raise it in Settings \u25B8 AI "
                        "Providers, or use an on-device model.",
                        two(spentUSD).c_str(), two(limitUSD).c_str());
          return std::string(text);
      }()),
      spent_(spentUSD),
      limit_(limitUSD) {}


double AIServices::spentTodayUSD(std::chrono::system_clock::time_point now) const { return knownSpendingToday(*ledger, now); }

void AIServices::checkDailyBudget(const HalyxCore::ModelRef& model) const { refuseOverDailyBudget(*host, *ledger, model); }

DiduzAgent::AgentRunRequest AIServices::agentRequest(std::string goal, std::optional<DiduzCommands::WorkbookID> workbook,
                                                     std::optional<HalyxCore::ModelRef> model,
                                                     DiduzAgent::AutonomyPolicy autonomy, DiduzAgent::AgentPrivacyMode privacy,
                                                     std::shared_ptr<DiduzAgent::AgentWorkspaceProvider> workspace) const {
    // One copy of the settings, so the values taken from it belong together even if the user
    // changes them meanwhile.
    const AIHostSettings s = host->current();
    DiduzAgent::AgentRunRequest r;
    r.goal = std::move(goal);
    r.workbook = std::move(workbook);
    r.model = std::move(model);
    r.autonomy = std::move(autonomy);
    r.budgets = DiduzAgent::DiduzAgentBudgets();
    // An unset, zero or negative amount leaves the default of DiduzAgentBudgets in place.
    if (s.costBudgetPerRequestUSD && *s.costBudgetPerRequestUSD > 0) r.budgets.maxCostUSD = *s.costBudgetPerRequestUSD;
    // A stored limit is raised to at least 64: 10 becomes 64, 500 stays 500, and an unset one
    // gives 2048.
    r.budgets.maxOutputTokensPerTurn = s.maxOutputTokens ? std::max<std::int64_t>(*s.maxOutputTokens, 64) : 2048;
    // The caller's mode, not the stored one; the parameter hides the gate member of the same name.
    r.privacy = privacy;
    r.files = DiduzCommands::FileAccessPolicy::denyAll();
    r.limits = DiduzCommands::CommandLimits{};
    r.tools = DiduzAgent::ToolSelection{};
    r.projection = {DiduzAgent::ToolProjectionOptions::defaultExcluded(), std::nullopt};
    r.maxLoadedTools = 24;
    r.toolCalling = DiduzAgent::ToolCallingPolicy{};
    r.context = DiduzAgent::ContextBudgetSpec{};
    // A null workspace is replaced, so the request carries a provider object in either case.
    r.workspace = workspace ? std::move(workspace) : std::make_shared<DiduzAgent::NoWorkspaceProvider>();
    r.team = DiduzAgent::TeamMode{};
    r.checkpoints.reset();
    r.planning = true;
    r.extraInstructions.reset();
    r.parameters = s.parameters();
    r.allowUnpricedUnderBudget = true;
    return r;
}

// Passes the stored values on as they are, without the floor and default of agentRequest: a limit
// of 10 tokens stays 10 here.
DiduzAI::RequestOptions AIServices::chatOptions(std::string purpose) const {
    const AIHostSettings s = host->current();
    DiduzAI::RequestOptions o;
    o.temperature = s.temperature;
    o.maxOutputTokens = s.maxOutputTokens;
    o.reasoning = s.reasoning;
    o.costBudgetUSD = s.costBudgetPerRequestUSD;
    o.allowUnpricedUnderBudget = true;
    o.truncation = s.contextStrategy;
    o.purpose = std::move(purpose);
    return o;
}

}  // namespace DiduzAIHost
