// Starting a request: the checks in order (connection, model, privacy, budget), then a chat answer for
// a chat-only model or an agent run, and following the run to its end.

#include <algorithm>
#include <chrono>
#include <thread>

#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeatureAI/Detail/Background.hpp"
#include "FeatureAI/Detail/Language.hpp"
#include "FeatureAI/Localization.hpp"
#include "Platform/Text/Whitespace.hpp"
#include "FeatureAI/SidebarModel.hpp"

#include <chrono>
#include <thread>

namespace FeatureAI {

using DiduzAIHost::AgentHost;
using DiduzAgent::AgentRefusal;

namespace {

std::string trimmed(const std::string& s) { return std::string(Platform::trimWhitespace(s)); }

std::string noModelText() { return T("No model is selected. Install an on-device model or add a provider key."); }

std::string localOnlyText(const std::string& model) {
    return T(
        "Local Only is on, and “%@” is a cloud model. Nothing was sent. Choose an on-device model, or allow "
        "cloud models for this workbook.",
        {model});
}

// What a failed start says, and what it offers.
struct Refused {
    std::string text;
    // Empty when the notice has nothing to offer beyond its text.
    std::optional<NoticeAction> action;
};

// Sorts a failure by rethrowing it: handlers are tried in order, so the specific refusals stand
// before std::exception, which would otherwise win for types derived from it and lose their
// action. `error` must hold an exception; rethrowing a null pointer is undefined.
Refused refusalOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const DiduzAIHost::AIBudgetRefusal& r) {
        return {r.what(), NoticeAction::providerSettings};
    } catch (const AgentRefusal& r) {
        return {AISidebarModel::describe(r),
                r.kind() == AgentRefusal::Kind::noModelSelected ? std::optional(NoticeAction::manageModels) : std::nullopt};
    } catch (const std::exception& e) {
        return {e.what(), std::nullopt};
    } catch (...) {  // a failure without a text of its own
        return {T("The run could not start."), std::nullopt};
    }
}

}  // namespace

std::string AISidebarModel::describe(const AgentRefusal& refusal) {
    switch (refusal.kind()) {
        case AgentRefusal::Kind::cloudModelInLocalOnlyMode: {
            // The engine's message names the model between quotes; the sidebar words it its own way.
            std::string text = refusal.message();
            // The curly quotes are three bytes each in UTF-8, hence the 3 below. For “abc” alone,
            // open is 0 and close is 6, so substr(3, 3) gives abc. Without a proper pair of quotes
            // the whole message stands in for the name.
            const auto open = text.find("“"), close = text.find("”");
            const std::string name =
                open != std::string::npos && close != std::string::npos && close > open ? text.substr(open + 3, close - open - 3) : text;
            return localOnlyText(name);
        }
        case AgentRefusal::Kind::emptyGoal: return T("Say what you want Zelk AI to do.");
        case AgentRefusal::Kind::noModelSelected: return noModelText();
        default: return refusal.message().empty() ? T("The run could not start.") : refusal.message();
    }
}

// Only words the notice. The caller still owes the endStarting() that pairs with submit()'s
// beginStarting().
void AISidebarModel::failedStart(std::exception_ptr error) {
    auto refused = refusalOf(error);
    notice(std::move(refused.text), Tone::bad, refused.action);
}

void AISidebarModel::send() {
    const std::string text = trimmed(draft.get());
    // Tested before the draft is cleared, so a send that does nothing leaves the user's text in
    // the composer. The busy test lives here and not in submit(), which accepts overlapping
    // requests.
    if (text.empty() || isBusy()) return;
    draft.set({});
    submit(text);
}

void AISidebarModel::submit(const std::string& text) {
    // Counted, not flagged: two overlapping submits raise the count to 2, and isStarting turns
    // false only when both have ended. Each path that ends a request early must therefore call
    // endStarting() exactly once, or the composer stays busy.
    beginStarting();
    append(ConversationItem{Platform::Uuid::random(), ConversationItem::User{text}});
    start(text);
}

// Runs on the main thread and hands the request on in stages: resolve picks a model on a worker,
// checkModel() judges it, and a chat or agent start follows. The workbook link is taken once here
// and copied along, so later stages use the same link.
void AISidebarModel::start(const std::string& text) {
    const auto s = session();
    const auto link = s ? backend_->link(*s) : std::nullopt;
    if (!link) {
        notice(T("This window is not connected to the command layer yet. Try again in a moment."), Tone::bad);
        endStarting();
        return;
    }
    // Step 3 on: resolve the model (routing may block), then the privacy, budget and model checks.
    auto resolve = [text, link = *link](AISidebarModel& m) {
        // Mode, privacy and selection are read when resolve runs, not when the user submitted:
        // after a first listing, refreshModels() may just have filled in the manual selection.
        const bool manual = m.routerMode.get() == DiduzAI::RouterMode::manual;
        RouteAsk ask{m.privacyMode.get() == Privacy::cloudWithDisclosure, m.backend_->hostSettings().costBudgetPerRequestUSD,
                     m.selectedModel.get()};
        // The worker gets the backend and a copy of the ask, never the model's members, which
        // belong to the main thread.
        m.background(
            [backend = m.backend_, manual, ask]() -> RouteResult {
                // A manual selection skips routing and may be empty; checkModel() then reports
                // that no model is selected.
                if (manual) return RouteResult{ask.manualSelection, std::nullopt};
                try {
                    return backend->route(ask);
                } catch (const std::exception& e) {  // the worker's boundary: routing that fails picks nothing
                    // The error text travels as the note, so checkModel() shows it in place of the
                    // general "no model" wording.
                    return RouteResult{std::nullopt, std::string(e.what())};
                }
            },
            [text, link](AISidebarModel& m, RouteResult routed) { m.checkModel(text, link, std::move(routed)); });
    };
    const auto& listed = choices.get();
    // With nothing listed yet, the choices are loaded first so that a manual selection can be
    // repaired. If the listing comes back empty too, resolve still runs once and the request ends
    // in a notice instead of listing again.
    if (listed.local.empty() && listed.cloud.empty())
        refreshModels(false, [weak = weak_from_this(), resolve] {
            if (auto m = weak.lock()) resolve(*m);
        });
    else
        resolve(*this);
}

void AISidebarModel::checkModel(const std::string& text, const WorkbookLink& link, RouteResult routed) {
    // Set even when there is no note, which clears the one left by an earlier request.
    routerNote.set(routed.note);
    if (!routed.model) {
        notice(routed.note ? *routed.note : noModelText(), Tone::warn, NoticeAction::manageModels);
        endStarting();
        return;
    }
    const HalyxCore::ModelRef model = *routed.model;
    // Manual choices never went through routing, so privacy is enforced here for both ways. The
    // mode is read again, not taken from the ask, so switching to Local Only while routing ran
    // still stops a cloud model.
    if (privacyMode.get() == Privacy::localOnly && !HalyxCore::isLocal(model.provider)) {
        notice(localOnlyText(model.modelID), Tone::warn, NoticeAction::allowCloud);
        endStarting();
        return;
    }
    // What the worker found out. After a budget refusal the other two stay empty; otherwise either
    // the descriptor or the failure is set.
    struct Facts {
        std::optional<std::string> budgetRefusal;
        std::optional<DiduzAI::ModelDescriptor> descriptor;
        std::optional<std::string> failure;
    };
    background(
        [backend = backend_, model]() {
            Facts f;
            try {
                // Passes by returning and refuses by throwing; the exception's text becomes the
                // notice.
                backend->checkDailyBudget(model);
            } catch (const std::exception& e) {
                f.budgetRefusal = e.what();
                return f;
            }
            try {
                f.descriptor = backend->descriptor(model);
            } catch (const std::exception& e) {  // the worker's boundary: the failure becomes the notice
                f.failure = e.what();
            }
            return f;
        },
        [text, link, model](AISidebarModel& m, Facts f) {
            // Must come before the descriptor test: a budget refusal leaves the descriptor empty
            // as well, and would otherwise be shown as a general failure without the link to the
            // provider settings.
            if (f.budgetRefusal) {
                m.notice(*f.budgetRefusal, Tone::warn, NoticeAction::providerSettings);
                m.endStarting();
                return;
            }
            if (!f.descriptor) {
                m.notice(f.failure.value_or(T("The run could not start.")), Tone::bad);
                m.endStarting();
                return;
            }
            // Back on the main thread, because choiceFor() reads `choices`.
            const auto choice = m.choiceFor(model, *f.descriptor);
            if (!choice.agentSupport.canRunAgent())
                m.startChat(text, choice, link, choice.agentSupport.reason);
            else
                m.startAgent(text, choice, link);
        });
}

std::string AISidebarModel::providerName(const DiduzAI::ProviderIdentity& destination) const {
    // The first listed cloud model of the same destination that has a provider name decides;
    // entries with an empty name are passed over.
    for (const auto& c : choices.get().cloud)
        if (DiduzAI::ProviderIdentity(c.descriptor.info.ref) == destination && !c.providerName.empty()) return c.providerName;
    // Not listed yet (its models were never fetched): the settings still know the endpoint's name.
    try {
        return backend_->destinationName(destination);
    } catch (const std::exception&) {  // unreadable settings: the service's name
        return std::string(HalyxCore::displayName(destination.kind));
    }
}

DiduzAIHost::ModelChoice AISidebarModel::choiceFor(const HalyxCore::ModelRef& model, const DiduzAI::ModelDescriptor& descriptor) const {
    // The listed choice is preferred, as it carries the loaded state and agent support already
    // worked out. A model missing from the listing gets a choice built from its descriptor and
    // counts as not loaded.
    if (auto offered = choices.get().choice(model)) return *offered;
    DiduzAIHost::ModelChoice made;
    made.descriptor = descriptor;
    made.providerName = providerName(DiduzAI::ProviderIdentity(model));
    made.isLoaded = false;
    made.agentSupport = backend_->agentSupport(descriptor);
    return made;
}

// ---- agent runs ----

std::optional<DiduzAgent::AgentRunRequest> AISidebarModel::makeRequest(const std::string& goal, const HalyxCore::ModelRef& model,
                                                                       const WorkbookLink& link) {
    const auto s = session();
    const auto snap = s ? backend_->snapshot(*s) : std::nullopt;
    // No request without a live window and its snapshot; startAgent() turns this into the "not
    // connected" notice.
    if (!snap) return std::nullopt;
    const auto host = backend_->hostSettings();
    auto policy = host.policy(autonomy.get(), {snap->activeSheet});
    // Needs both the user's setting and a registered command, so the scope is not granted for a
    // command the backend lacks.
    if (host.agentPython && backend_->hasCommand("python.execute")) policy.scopes.insert(DiduzCommands::CommandScope::pythonExecute);
    DiduzAgent::AgentWorkspace workspace{link.id, snap->activeSheet,
                                         includeSelection.get() ? std::optional(snap->selection) : std::nullopt};
    auto request = backend_->agentRequest(goal, link.id, model, std::move(policy), privacyMode.get(), std::move(workspace));
    // Replaces the whole context spec, so it has to come before the local cap below, which would
    // otherwise be overwritten.
    if (!includeSheetSample.get()) request.context = DiduzAgent::ContextBudgetSpec::structureOnly();
    if (HalyxCore::isLocal(model.provider)) {
        request.planning = false;
        // A ceiling, not a fixed size: a budget of 8000 becomes 3000, while one of 2000 stays
        // 2000.
        request.context.maxCharacters = std::min<std::int64_t>(request.context.maxCharacters, 3000);
        request.maxLoadedTools = 12;
    }
    if (Detail::prefersFrench()) request.extraInstructions = "Answer the user in French (Canada).";
    return request;
}

void AISidebarModel::startAgent(const std::string& text, const DiduzAIHost::ModelChoice& choice, const WorkbookLink& link) {
    const auto& ref = choice.descriptor.info.ref;
    // Built here on the main thread, since it reads the window and the observable options; the
    // worker receives only the finished request.
    auto request = makeRequest(text, ref, link);
    if (!request) {
        notice(T("This window is not connected to the command layer yet. Try again in a moment."), Tone::bad);
        endStarting();
        return;
    }
    struct Started {
        std::optional<DiduzAgent::AgentRunSnapshot> snapshot;
        std::exception_ptr error;
    };
    background(
        [backend = backend_, request = std::move(*request)]() {
            Started r;
            try {
                r.snapshot = backend->start(request, std::nullopt);
            } catch (...) {  // the worker's boundary: the refusal becomes the notice
                // Keeps the exception itself, not just its text, because refusalOf() chooses
                // wording and action by its type.
                r.error = std::current_exception();
            }
            return r;
        },
        [name = choice.descriptor.info.displayName, ref](AISidebarModel& m, Started r) {
            if (r.snapshot) {
                // The run's own goal, with any credential the user typed masked.
                m.attach(r.snapshot->id, r.snapshot->goal, AgentHost::Origin::interface, std::nullopt, name, HalyxCore::isLocal(ref.provider), ref);
            } else {
                m.failedStart(r.error);
            }
            // Comes after attach(): ending the start first would leave a moment with neither a
            // start nor a run card, in which the model could count as idle.
            m.endStarting();
        });
}

void AISidebarModel::attach(const Platform::Uuid& id, const std::string& goal, AgentHost::Origin origin,
                            std::optional<std::string> clientName, std::string modelName, bool isLocal,
                            std::optional<HalyxCore::ModelRef> model) {
    // A run already shown and still running keeps its card and follower. An id whose earlier card
    // has ended, as after a resume, goes on to get a new card.
    if (runTasks_.contains(id))
        for (const auto& r : runs())
            if (r->id == id && r->isRunning()) return;
    auto run = std::make_shared<RunState>(id, goal, origin, std::move(clientName), std::move(modelName), isLocal);
    append(ConversationItem{Platform::Uuid::random(), ConversationItem::Run{run}});
    // Local and cloud answers alike reach the run's card while they stream.
    if (model) live_->registerRun(run, *model);
    // One follower per run id: the old one is cancelled before its entry is replaced, since its
    // token could no longer be reached through the map afterwards.
    if (auto old = runTasks_.find(id); old != runTasks_.end()) old->second.stop.cancel();
    Platform::CancellationToken stop;
    runTasks_[id] = RunTask{stop, run};
    follow(run, stop);
}

void AISidebarModel::follow(const std::shared_ptr<RunState>& run, const Platform::CancellationToken& stop) {
    // The worker holds the model only weakly, so following a run does not keep a closed window's
    // model alive. The run state and backend are shared, and changes reach the run through the
    // outbox on the main queue.
    workers_.spawn([backend = backend_, run, stop, weak = weak_from_this(), outbox = outbox_,
                    unnamed = run->modelName.empty()] {
        auto stream = backend->eventStream(run->id);
        if (!stream) return;  // a run the manager does not keep: the card stays as made
        // The run state is the main thread's; the worker only carries its pointer along.
        const auto apply = [outbox, run](std::function<void(RunState&)> change) {
            outbox->post([run, change = std::move(change)] { change(*run); });
        };
        while (auto event = stream->next(stop)) {
            // The event is copied into the closure, as the loop variable is replaced before the
            // main thread may get to it.
            apply([event = *event](RunState& r) { r.apply(event); });
            // A run adopted from elsewhere learns its model from its start event; the conversation keeps the
            // model's display name, as for a run started here (the model id when the directory has none).
            if (const auto* s = event->as<DiduzAgent::TimelineKinds::RunStarted>(); s && unnamed)
                if (const auto ref = HalyxCore::ModelRef::fromID(s->model)) {
                    std::string name = backend->descriptor(*ref).info.displayName;
                    if (name.empty()) name = ref->modelID;
                    apply([name = std::move(name)](RunState& r) { r.nameModel(name); });
                }
            if (const auto* d = event->as<DiduzAgent::TimelineKinds::DisclosureRequested>()) {
                // The engine announces the review just before it files the proposal and waits on it: a
                // lookup made at once may come too early, so it is asked again for a short while.
                auto proposal = backend->disclosure(run->id, d->id);
                // Up to 300 further lookups 10 ms apart, so about 3 seconds of waiting at most;
                // cancelling ends it sooner. If nothing turns up, an empty disclosure is set.
                for (int tries = 0; !proposal && tries < 300 && !stop.isCancelled(); ++tries) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    proposal = backend->disclosure(run->id, d->id);
                }
                apply([proposal = std::move(proposal)](RunState& r) { r.disclosure.set(proposal); });
            }
        }
        // Read only after the stream has ended, and posted behind the run's events, so finished()
        // sees the status those events left.
        auto checkpoint = backend->checkpoint(run->id);
        outbox->post([weak, run, checkpoint = std::move(checkpoint)] {
            if (auto m = weak.lock()) m->finished(run, checkpoint);
        });
    });
}

void AISidebarModel::finished(const std::shared_ptr<RunState>& run, const std::optional<DiduzAgent::AgentRunCheckpoint>& checkpoint) {
    const bool completed = std::holds_alternative<DiduzAgent::DiduzAgentRunStatus::Completed>(run->status.get().value);
    if (checkpoint && !completed && !checkpoint->isComplete && checkpoint->loop) {
        const auto s = session();
        const auto link = s ? backend_->link(*s) : std::nullopt;
        // Resumable only while the workbook stands at the checkpoint's revision: a checkpoint at
        // 12 with the workbook at 12 qualifies, but one edit to 13 rules it out. A closed window
        // has no link and gives false.
        run->resumable.set(link && checkpoint->revision == link->revision);
    }
    // Saved after the resumable flag is settled, and for every outcome, not just completed runs.
    persistHistory();
    refreshAudit();
}

}  // namespace FeatureAI
