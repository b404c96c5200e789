// GCC 12 reports the moves of the JSON variants of the run's records as possibly uninitialised; they are not.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "DiduzAgent/Run/Engine.hpp"

#include <algorithm>

#include <thread>

#include "DiduzAgent/Approval/ApprovalGate.hpp"
#include "DiduzAgent/Run/AgentTools.hpp"
#include "DiduzAgent/Run/Session.hpp"
#include "DiduzCommands/Core/DiduzCommandError.hpp"
#include "HalyxAgents/Model/AgentPlan.hpp"
#include "HalyxAgents/Safety/AuditRedactor.hpp"
#include "Platform/Text/Whitespace.hpp"

namespace DiduzAgent {

using Timeline = AgentTimelineEvent;

// Turns a request, or a saved checkpoint, into a running agent. start first settles the goal,
// model, team and workbook, and throws an AgentRefusal if one of them won't do. It then wires the
// approval gate, executor, event hub and shared run state together, and prepares the lead's tools
// and opening message. The work itself happens on a detached thread that runs either a pipeline or
// one lead segment and then finalizes, while the caller already holds the handle. Tool catalogues
// are cached in the engine under a lock, so runs with the same options and scopes can share one.
AgentRunRequest AgentRunRequest::standard(std::string goal, DiduzCommands::WorkbookID workbook, HalyxCore::ModelRef model,
                                          AutonomyPolicy autonomy) {
    AgentRunRequest r;
    r.goal = std::move(goal);
    r.workbook = std::move(workbook);
    r.model = std::move(model);
    r.autonomy = std::move(autonomy);
    return r;
}

AgentRefusal AgentRefusal::emptyGoal() { return {Kind::emptyGoal, "Say what you want the agent to do."}; }
AgentRefusal AgentRefusal::noModelSelected() { return {Kind::noModelSelected, "No model is selected. Choose one in the AI settings."}; }
AgentRefusal AgentRefusal::toolsUnsupported(std::string text) { return {Kind::toolsUnsupported, text}; }
AgentRefusal AgentRefusal::cloudModelInLocalOnlyMode(std::string model) {
    return {Kind::cloudModelInLocalOnlyMode, "This run is Local Only and \u201C" + model +
                                                 "\u201D is a cloud model. Choose an on-device model or allow cloud models for this run."};
}
AgentRefusal AgentRefusal::workbookUnavailable(std::string text) { return {Kind::workbookUnavailable, text}; }
AgentRefusal AgentRefusal::staleCheckpoint(StaleCheckpoint stale) {
    // The text is taken before stale is moved into the refusal.
    const std::string message = stale.message();
    return {Kind::staleCheckpoint, message, std::move(stale)};
}
AgentRefusal AgentRefusal::invalidTeam(std::string text) { return {Kind::invalidTeam, text}; }

DiduzAgentEngine::DiduzAgentEngine(std::shared_ptr<DiduzAI::GenerationService> service,
                                   DiduzCommands::DiduzCommandRegistryPtr registry, DiduzCommands::WorkbookDirectoryPtr directory)
    : service_(std::move(service)), registry_(std::move(registry)), directory_(std::move(directory)) {}

std::shared_ptr<DiduzAgentEngine> DiduzAgentEngine::make(std::shared_ptr<DiduzAI::GenerationService> service,
                                                         DiduzCommands::DiduzCommandRegistryPtr registry,
                                                         DiduzCommands::WorkbookDirectoryPtr directory) {
    // start calls shared_from_this, which throws unless a shared_ptr already owns the engine, so
    // the engine is created straight into one.
    return std::shared_ptr<DiduzAgentEngine>(new DiduzAgentEngine(std::move(service), std::move(registry), std::move(directory)));
}

// Builds a new catalogue on each call; the cache below is used by start, not here.
ToolCatalog DiduzAgentEngine::catalog(const AutonomyPolicy& autonomy, const ToolProjectionOptions& options) const {
    return ToolCatalog(*registry_, options, autonomy.scopes);
}

// Returns the catalogue, tool names and scanner for these options and scopes. An entry matches
// only if the registry still holds the same number of commands as when it was built, so
// registering one more command leads to a rebuild.
DiduzAgentEngine::SharedTools DiduzAgentEngine::sharedCatalog(const ToolProjectionOptions& options,
                                                              const std::optional<DiduzCommands::ScopeSet>& scopes) const {
    const std::size_t commands = registry_->count();
    {
        std::lock_guard guard(catalogLock_);
        for (const auto& c : catalogs_)
            if (c.commands == commands && c.options == options && c.scopes == scopes) return c.tools;
    }
    // Built with the lock released, so a slow build doesn't hold up other runs. Two threads may
    // therefore build the same catalogue at once; the later one replaces the earlier below.
    SharedTools built;
    built.catalog = std::make_shared<const ToolCatalog>(*registry_, options, scopes);
    // The order matters: catalogue names come first and the built-ins after them, because start
    // cuts the built-ins off again by length.
    for (const auto& t : built.catalog->tools()) built.toolNames.push_back(t.name);
    for (const char* n : {"finish", "ask_user", "text_stats", "tools_search", "delegate"}) built.toolNames.push_back(n);
    built.scanner = std::make_shared<const HalyxAgents::InjectionScanner>(built.toolNames);
    std::lock_guard guard(catalogLock_);
    // Removes the entry for the same options and scopes whatever its command count, so an outdated
    // catalogue doesn't linger and each combination is held once.
    std::erase_if(catalogs_, [&](const CachedCatalog& c) { return c.options == options && c.scopes == scopes; });
    // At most four entries are kept. The one added longest ago goes first, as a hit doesn't move
    // an entry. Runs that use a dropped catalogue keep it alive through their own shared pointer.
    if (catalogs_.size() >= 4) catalogs_.erase(catalogs_.begin());
    catalogs_.push_back({commands, options, scopes, built});
    return built;
}

namespace {

std::string shortName(const Platform::Uuid& id) {
    // Only the first eight characters of the id are kept, so this is a readable label; the full
    // runID remains the run's identity.
    return "run-" + JsonForm::lowerUuid(id).substr(0, 8);
}

// The model's descriptor from the directory's listing. A local model the directory has not listed yet (a
// model installed since the last listing, or no listing at all) is listed first: without it the run
// would know neither its tool calling nor its context window. Listing a local provider reaches nothing
// outside this computer; a failed listing leaves what the directory knows.
DiduzAI::ModelDescriptor listedDescriptor(DiduzAI::ModelDirectory& directory, const HalyxCore::ModelRef& model) {
    if (HalyxCore::isLocal(model.provider)) {
        const DiduzAI::ProviderIdentity identity(model);
        const auto cached = directory.cachedListing(identity);
        const bool listed = cached && std::ranges::any_of(cached->models, [&](const DiduzAI::ModelDescriptor& d) {
                                return d.info.ref == model;
                            });
        if (!listed) {
            try {
                // The last argument is true when a listing exists but lacks this model, and false
                // when there is no listing at all.
                directory.models(identity, DiduzAI::ModelDirectory::defaultMaxAge, cached.has_value());
            } catch (const std::exception&) {  // the provider's own failure: the run goes on what is known
            }
        }
    }
    return directory.descriptor(model);
}

}  // namespace

// Everything that can refuse the run comes before the run id is chosen, so a refused request
// leaves no hub, handle or thread behind. With resume set, the checkpoint supplies the goal and
// workbook, and also the model unless the request names one.
AgentRunHandlePtr DiduzAgentEngine::start(const AgentRunRequest& request, std::shared_ptr<AgentInteractionHandler> interaction,
                                          const std::optional<AgentRunCheckpoint>& resume, ResumePolicy resumePolicy) {
    // Trimming comes before the empty check, so a goal of blanks alone is refused too.
    const std::string goal(Platform::trimWhitespace(resume ? resume->goal : request.goal));
    if (goal.empty()) throw AgentRefusal::emptyGoal();
    // The first model found wins: the request's, then the checkpoint's, then the default from the
    // settings.
    std::optional<HalyxCore::ModelRef> model = request.model;
    if (!model && resume) model = resume->model;
    if (!model) model = service_->factory().settings()->current().defaultModel;
    if (!model) throw AgentRefusal::noModelSelected();
    // Checked once the model is settled, so a cloud model that came from the checkpoint or the
    // settings is refused as well.
    if (request.privacy == AgentPrivacyMode::localOnly && !HalyxCore::isLocal(model->provider))
        throw AgentRefusal::cloudModelInLocalOnlyMode(model->id());
    const DiduzAI::ModelDescriptor descriptor = listedDescriptor(*service_->directory(), *model);
    const auto decision = request.toolCalling.decide(descriptor.capabilities().tools, model->modelID);
    if (!decision.use) throw AgentRefusal::toolsUnsupported(decision.note.value_or(""));
    if (const auto* lead = std::get_if<TeamMode::Lead>(&request.team.value); lead && lead->specialists.empty())
        throw AgentRefusal::invalidTeam("The team has no specialist.");
    if (const auto* p = std::get_if<TeamMode::Pipeline>(&request.team.value); p && p->tasks.empty())
        throw AgentRefusal::invalidTeam("The pipeline has no task.");
    const std::optional<AgentWorkspace> workspace = request.workspace ? request.workspace->workspace() : std::nullopt;
    // A resumed run stays with its checkpoint's workbook even if the request names another.
    // Otherwise the request's workbook goes before the workspace's, and the directory is asked
    // with no id if neither is set.
    std::optional<DiduzCommands::WorkbookID> bookID =
        resume ? std::optional(resume->workbook) : request.workbook ? request.workbook : workspace ? workspace->workbook : std::nullopt;
    DiduzCommands::WorkbookHandlePtr book;
    DiduzCommands::WorkbookInfo info;
    try {
        book = directory_->resolve(bookID);
        info = book->info();
    } catch (const std::exception& e) {
        // A workbook that can't be resolved ends a resume under either policy, since there is
        // nothing to continue on.
        if (resume) throw AgentRefusal::staleCheckpoint({StaleCheckpoint::WorkbookNotOpen{resume->workbook.rawValue}});
        throw AgentRefusal::workbookUnavailable(DiduzCommands::DiduzCommandError::wrap(e).message());
    }
    std::optional<StaleCheckpoint> stale;
    if (resume) {
        // A changed revision is reported ahead of missing tool outputs: saved at 12 and now at 15
        // gives RevisionChanged{12, 15}. Missing outputs matter only while the checkpoint is
        // incomplete. Under a policy other than strict, stale is kept and dealt with further down.
        if (info.revision != resume->revision) stale = StaleCheckpoint{StaleCheckpoint::RevisionChanged{resume->revision, info.revision}};
        else if (!resume->toolOutputsPersisted && !resume->isComplete) stale = StaleCheckpoint{StaleCheckpoint::ToolOutputsNotPersisted{}};
        if (stale && resumePolicy == ResumePolicy::strict) throw AgentRefusal::staleCheckpoint(*stale);
    }

    // From here nothing throws: the run exists.
    const Platform::Uuid runID = resume ? resume->runID : Platform::Uuid::random();
    const auto actor = DiduzCommands::CommandActor::agent(shortName(runID));
    const auto readOnlyActor = DiduzCommands::CommandActor::agent(shortName(runID) + "-readonly");
    auto gate = ApprovalGate::make(registry_, request.autonomy, actor, readOnlyActor);
    auto executor = DiduzCommands::DiduzCommandExecutor::make(registry_, directory_, gate->policy(), request.files,
                                                              request.limits, 500);
    auto [catalog, toolNames, scanner] = sharedCatalog(request.projection, request.autonomy.scopes);
    auto hub = EventHub::make(runID);
    auto shared = std::make_shared<RunShared>(RunShared::Settings{
        runID, goal, info.id, actor, executor, request.autonomy, request.budgets, std::move(interaction), hub, toolNames,
        resume ? resume->budgets.elapsedSeconds : 0.0, scanner});
    // The gate has to exist before the shared state, which holds the executor built on the gate's
    // policy. So the gate is given the shared state only now, before any tool can run.
    gate->attach(shared);
    if (decision.note) shared->note(*decision.note);
    // The goal the user typed may hold a credential: everything that shows the run (its events, the run
    // lists, the sidebar's notice of an API run) gets it masked; only the model is given it as typed.
    const std::string shownGoal = HalyxAgents::AuditRedactor::redact(goal);
    auto handle = std::make_shared<AgentRunHandle>(runID, shownGoal, info.id, hub, shared, directory_);

    std::vector<SpecialistProfile> specialists;
    if (const auto* lead = std::get_if<TeamMode::Lead>(&request.team.value)) specialists = lead->specialists;
    // These are both permitted and loaded from the start, whatever the tool selection picks.
    std::vector<std::string> always = {"finish", "ask_user", "tools_search"};
    if (!specialists.empty()) always.push_back("delegate");
    if (request.planning) always.emplace_back(HalyxAgents::PlanTool::name);
    // With a selection of everything or of given commands there is no searching for more tools,
    // which also leaves the on-demand built-ins out of this run.
    if (std::holds_alternative<ToolSelection::Everything>(request.tools.value) ||
        std::holds_alternative<ToolSelection::Commands>(request.tools.value))
        std::erase(always, std::string("tools_search"));
    // What "tools_search" may load besides the catalogue: the on-demand built-ins.
    std::vector<std::string> onDemand;
    if (std::ranges::find(always, std::string("tools_search")) != always.end())
        for (const auto& t : onDemandBuiltins()) onDemand.push_back(t.name);
    std::vector<std::string> initial;
    if (resume) {
        // Saved names that neither the catalogue nor the on-demand list knows any more are
        // dropped. Built-ins such as finish are not restored here; they come back through always.
        for (const auto& n : resume->loadedTools)
            if (catalog->tool(n) || std::ranges::find(onDemand, n) != onDemand.end()) initial.push_back(n);
    } else {
        initial = ToolSelector::initialTools(request.tools, goal, *catalog);
    }
    std::vector<std::string> permitted = toolNames;
    // Keeps just the catalogue's names: with 40 catalogue tools, toolNames has 45 entries and is
    // cut to 40. The built-ins this run may use are then added one group at a time.
    permitted.resize(catalog->tools().size());
    permitted.insert(permitted.end(), always.begin(), always.end());
    permitted.insert(permitted.end(), onDemand.begin(), onDemand.end());
    std::vector<std::string> loaded = initial;
    loaded.insert(loaded.end(), always.begin(), always.end());
    // The lead is a writing scope whatever the policy: what it may change is the catalogue's and the gate's
    // to decide.
    auto lead = std::make_shared<AgentScope>(std::string(leadName), 0, false, permitted, loaded);

    auto session = std::make_shared<Session>();
    session->engine = shared_from_this();
    session->request = request;
    session->model = *model;
    session->mode = *decision.use;
    session->catalog = catalog;
    session->shared = shared;
    session->run = handle;
    session->actor = actor;
    session->readOnlyActor = readOnlyActor;
    session->specialists = specialists;
    const std::string lead_name(leadName);
    const auto emit = [&](Timeline::Kind kind) { hub->emit(std::move(kind), lead_name); };
    std::string opening;
    if (!resume) {
        shared->with([&](RunShared::State& s) { return s.knownRevision = s.revisionAtStart = info.revision, 0; });
        std::string nonce = Platform::Uuid::random().string();
        // The dashes go before the cut, so the envelope's marker is twelve letters and digits, new
        // for each run. The cast in the loop is needed because tolower is undefined for negative
        // char values.
        std::erase(nonce, '-');
        for (auto& c : nonce) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const HalyxAgents::UntrustedEnvelope envelope(nonce.substr(0, 12));
        const auto built = WorkspaceContextBuilder{executor, actor, info.id, request.context}.build(workspace, envelope);
        if (built.revision)
            shared->with([&](RunShared::State& s) {
                // The workbook may have moved on since info was read, so the known revision
                // follows what the context was really built from. The starting revision is filled
                // in only if it is still missing.
                s.knownRevision = built.revision;
                if (!s.revisionAtStart) s.revisionAtStart = built.revision;
                s.stale = false;
                return 0;
            });
        // Recorded as a read of zero cells; the sampled ranges below bring their own cell counts.
        shared->noteRead({DiduzAI::DataDisclosure::ItemKind::workbookMetadata, std::nullopt, std::nullopt,
                          "Sheets, used ranges, names, tables and charts"},
                         0);
        for (const auto& item : built.readItems)
            shared->noteRead({DiduzAI::DataDisclosure::ItemKind::range, item.sheet, item.range, "Headers and sample rows"},
                             item.cells);
        shared->learnNumbers(built.report.text);
        emit(Timeline::ContextBuilt{built.report});
        if (const auto findings = shared->scanner->scanToolOutput(built.report.text); !findings.empty()) {
            // Counts one flagged text however many findings it has; each finding still adds its
            // own label to the event.
            shared->with([](RunShared::State& s) { return ++s.flagged; });
            std::vector<std::string> labels;
            for (const auto& f : findings) labels.push_back(injectionLabel(f.category));
            emit(Timeline::InjectionFlagged{"workspace_context", labels});
        }
        opening = goal + "\n\n" + built.report.text;
        session->contextText = built.report.text;
        session->errorsAtStart = built.errorsAtStart;
    } else {
        shared->with([&](RunShared::State& s) {
            // The starting revision stays that of the first part of the run, while the known
            // revision is today's. Tokens, cost, turns and tool calls carry on from the saved
            // totals, so the budgets cover the whole run and not just this part.
            s.revisionAtStart = resume->revisionAtStart;
            s.knownRevision = info.revision;
            s.stale = false;
            std::set<std::string> grants(resume->grants.begin(), resume->grants.end());
            s.grants = grants;
            s.usage.inputTokens = resume->budgets.inputTokens;
            s.usage.outputTokens = resume->budgets.outputTokens;
            s.knownCost = resume->budgets.knownCostUSD;
            s.turns = resume->budgets.steps;
            s.toolCalls = resume->budgets.toolCalls;
            return 0;
        });
        shared->restore(resume->changes);
        lead->with([&](AgentScope::State& s) { return s.plan = resume->plan, 0; });
        shared->note("Resumed from a checkpoint saved at revision " + std::to_string(resume->revision) +
                     "; the change history of the earlier part of the run is in the checkpoint.");
        session->resumedLoop = resume->loop;
        // Only reached with a stale checkpoint when the policy isn't strict; strict has already
        // thrown.
        if (stale) {
            shared->with([](RunShared::State& s) { return s.stale = true; });
            emit(Timeline::Recovery{"stale_checkpoint", stale->message()});
            if (session->resumedLoop) {
                std::string notice = "[Notice from Zelk Vedur, not from a tool] This run was paused and is now resumed. ";
                if (const auto* r = std::get_if<StaleCheckpoint::RevisionChanged>(&stale->value))
                    notice += "The workbook changed in the meantime (revision " + std::to_string(r->then) + " \u2192 " +
                              std::to_string(r->now) + ").";
                else
                    notice += "Earlier tool results were not kept.";
                notice += " What you read earlier may be outdated: inspect the workbook and read the ranges you rely on "
                          "again before changing anything.";
                session->resumedLoop->messages.push_back(HalyxCore::PromptMessage::user(notice));
                // The conversation now ends with a message nobody has answered, so it can't count
                // as complete any more.
                session->resumedLoop->isComplete = false;
            }
        }
        opening = goal;
        session->errorsAtStart = resume->errorsAtStart;
    }
    emit(Timeline::RunStarted{shownGoal, model->id(), std::string(rawValue(*decision.use)),
                              std::string(rawValue(request.autonomy.level)), lead->loaded(),
                              static_cast<std::int64_t>(catalog->tools().size()),
                              catalog->tokens(lead->loaded())});
    // The session owns the shared state and the hook is stored in that state, so a strong pointer
    // here would form a cycle and neither would be freed.
    shared->setPendingHook([weak = std::weak_ptr<Session>(session), lead] {
        if (auto s = weak.lock()) s->savePending(*lead);
    });
    // The thread outlives this call, so it captures shared pointers and a copy of the opening, and
    // reads the request from the session's copy instead of the caller's reference.
    std::thread([session, lead, opening] {
        SegmentOutcome outcome;
        if (const auto* p = std::get_if<TeamMode::Pipeline>(&session->request.team.value)) {
            // A limit of zero or less is raised to one, so the pipeline can always advance.
            outcome = session->runPipeline(p->tasks, std::max<std::int64_t>(p->maxParallelReadOnly, 1));
        } else {
            // Points at the catalogue's own list of tools while sharing ownership of the
            // catalogue, so nothing is copied and the list lives as long as the segment needs it.
            const std::shared_ptr<const std::vector<ProjectedTool>> tools(session->catalog, &session->catalog->tools());
            outcome = session->runSegment(lead, tools, std::nullopt, opening, session->request.budgets.maxSteps,
                                          session->request.budgets.maxToolCalls, session->resumedLoop, true);
        }
        // Both kinds of run end here, and the hook is dropped only afterwards, so a pending state
        // can still be saved while finalizing.
        session->finalize(outcome, lead);
        session->shared->setPendingHook({});  // the hook holds the session weakly; drop it with the run
    }).detach();
    return handle;
}

}  // namespace DiduzAgent
