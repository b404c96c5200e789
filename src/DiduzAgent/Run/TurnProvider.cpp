// GCC 12 reports the moves of the stream-event variants as possibly uninitialised; they are not.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "DiduzAgent/Run/TurnProvider.hpp"

#include <chrono>
#include <cmath>
#include <deque>

#include "DiduzAgent/Run/JSONActionProtocol.hpp"
#include "HalyxAgents/Model/AgentPlan.hpp"
#include "HalyxAgents/Safety/AuditRedactor.hpp"
#include "HalyxAgents/Safety/UntrustedEnvelope.hpp"
#include "HalyxCore/Budget/Budget.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzAgent {

using HalyxCore::HalyxError;
using HalyxCore::StreamEvent;
using Timeline = AgentTimelineEvent;

std::string_view rawValue(ToolCallingMode mode) { return mode == ToolCallingMode::native ? "native" : "jsonActions"; }

// A forced mode is settled first, then a known capability, and an unverified one falls to
// whenUnverified last. In the result, use without a note is a plain choice, use with a note is a
// choice worth telling the user about, and a note without use is a refusal.
ToolCallingPolicy::Decision ToolCallingPolicy::decide(DiduzAI::CapabilityState tools, const std::string& model) const {
    using S = DiduzAI::CapabilityState;
    const std::string quoted = "\u201C" + model + "\u201D";
    const auto use = [](ToolCallingMode m, std::optional<std::string> note = std::nullopt) {
        return Decision{m, std::move(note)};
    };
    const auto refuse = [](std::string text) { return Decision{std::nullopt, std::move(text)}; };
    // This needs no look at the capability, because the JSON-action protocol works without native
    // tool calling.
    if (forced == ToolCallingMode::jsonActions) return use(ToolCallingMode::jsonActions);
    if (forced == ToolCallingMode::native) {
        if (tools == S::supported) return use(ToolCallingMode::native);
        // Forced native still runs on an unverified model, but with a note. A model known to lack
        // tools is refused here even when whenUnsupported would allow JSON actions, since forcing
        // rules out the fallback.
        if (tools == S::unknown) return use(ToolCallingMode::native, "Tool support is not verified for this model.");
        return refuse(quoted + " does not support tool calling, which an agent run needs, and native tool calling was required.");
    }
    if (tools == S::supported) return use(ToolCallingMode::native);
    if (tools == S::unsupported) {
        if (whenUnsupported == Fallback::jsonActions)
            return use(ToolCallingMode::jsonActions, quoted + " has no native tool calling: the JSON-action protocol is used.");
        return refuse(quoted + " does not support tool calling, which an agent run needs. Choose a model with tool support.");
    }
    // Supported and unsupported have returned by now, so what is left is a capability nobody has
    // verified. With the default policy it ends in jsonActions plus a note.
    switch (whenUnverified) {
        case Unverified::jsonActions:
            return use(ToolCallingMode::jsonActions,
                       "Tool support is not verified for " + quoted + ": the JSON-action protocol is used.");
        case Unverified::native:
            return use(ToolCallingMode::native, "Tool support is not verified for this model.");
        default:
            return refuse("Tool support is not verified for " + quoted + ". Choose a model with verified tool support.");
    }
}

AgentTurnProvider::AgentTurnProvider(std::shared_ptr<const DiduzAI::GenerationService> service, RunSharedPtr shared,
                                     AgentScopePtr scope, ToolCallingMode mode, AgentPrivacyMode privacy,
                                     bool allowUnpricedUnderBudget, HalyxCore::ProviderKind kind, Tamper tamper)
    : service_(std::move(service)), shared_(std::move(shared)), scope_(std::move(scope)), mode_(mode), privacy_(privacy),
      allowUnpriced_(allowUnpricedUnderBudget), kind_(kind), tamper_(std::move(tamper)) {}

// Nothing is contacted: the adapter reports itself as connected, with the current time as the
// moment of the check.
HalyxCore::ConnectionStatus AgentTurnProvider::verify() {
    return {true, "agent turn adapter", std::nullopt, std::nullopt, std::chrono::system_clock::now()};
}

// Cuts from the first opening marker to the last closing one, so a body that holds either marker
// itself stays whole. For "x\n---\nhello" followed by the closing marker, start is 1, the opening
// is 5 characters long and end is 11, which gives 5 characters from position 6: "hello". Text
// without both markers, or with the two overlapping, comes back unchanged.
std::string AgentTurnProvider::resultBody(const std::string& text) {
    const std::string open = "\n---\n";
    const std::string close = "\n<<<" + std::string(HalyxAgents::UntrustedEnvelope::closeTag);
    const auto start = text.find(open);
    const auto end = text.rfind(close);
    if (start == std::string::npos || end == std::string::npos || end < start + open.size()) return text;
    return text.substr(start + open.size(), end - start - open.size());
}

// A native turn is read on the caller's thread: each read takes the next event of the generation, so no
// thread stands between the run's loop and the generation service.
struct AgentTurnProvider::NativeTurn {
    // A copy of the provider, owned here so that the turn can outlive the object whose stream
    // method was called.
    std::shared_ptr<AgentTurnProvider> self;
    HalyxCore::GenerationRequest request;
    DiduzAI::SharedToolList sharedTools;
    bool started = false;
    std::deque<StreamEvent> pending;  // a synthesized answer, or what came after the message's end
    std::optional<Opened> opened;
    HalyxCore::GenerationOutcome outcome;
    std::optional<HalyxError> failure;  // of the generation after the message's end, raised at the next read

    // Events leave in a fixed order: first the queue, then a stored failure, then the live
    // generation. With all three used up, a read reports the end.
    std::optional<StreamEvent> next(const Platform::CancellationToken& token) {
        const auto now = [] { return std::chrono::system_clock::now(); };
        if (!started) {
            // Set before the work that can throw. If open refuses the request, a further read
            // finds nothing opened and reports the end instead of counting and sending the turn
            // again.
            started = true;
            // A synthesized answer fills the queue and leaves opened empty, so the reads after it
            // end the stream without touching the generation service.
            if (auto answer = self->answeredWithoutModel(request)) {
                pending.assign(answer->begin(), answer->end());
            } else {
                std::set<std::string> names;
                // beginTurn has to run before open, because it trims the tool list and may drop
                // the shared list that both go into the request. The names it collects matter to
                // the JSON path, not here.
                const std::int64_t number = self->beginTurn(request, names, &sharedTools);
                opened = self->open(std::move(request), number, token, std::move(sharedTools));
                // The clock is read after open returns, so time the user spent on an approval
                // comes before it.
                outcome = HalyxCore::GenerationOutcome(now());
            }
        }
        // Checked ahead of the queue, so a cancelled turn hands out no further events even if some
        // are already waiting.
        if (token.isCancelled()) throw HalyxError::cancelled();
        if (!pending.empty()) {
            StreamEvent e = std::move(pending.front());
            pending.pop_front();
            return e;
        }
        // The exchange empties failure as it throws, so it is raised once and the read after it
        // reports the end.
        if (failure) throw *std::exchange(failure, std::nullopt);
        if (!opened) return std::nullopt;
        auto e = opened->events->next();
        if (!e) {
            // The stream ended without a completed message. The turn is accounted for before the
            // cancellation check, so usage already reported still counts in a cancelled run.
            self->finishNative(outcome, *opened->prepared);
            opened.reset();
            if (token.isCancelled()) throw HalyxError::cancelled();
            return std::nullopt;
        }
        outcome.apply(*e, now());
        if (const auto* error = std::get_if<StreamEvent::Error>(&e->value)) {
            self->account(outcome, *opened->prepared);
            // The error lies inside e, which this call owns, so it stays valid after the
            // generation is closed.
            opened.reset();
            throw error->error;
        }
        if (token.isCancelled()) throw HalyxError::cancelled();
        if (e->is<StreamEvent::MessageCompleted>()) {
            // The reader may stop at the message's end: the generation is read to its end now, so the turn
            // is accounted for before the reader goes on.
            try {
                while (auto rest = opened->events->next()) {
                    outcome.apply(*rest, now());
                    if (const auto* error = std::get_if<StreamEvent::Error>(&rest->value)) {
                        self->account(outcome, *opened->prepared);
                        opened.reset();
                        failure = error->error;
                        return e;
                    }
                    // These events are handed out by later reads, after the completed message that
                    // this read returns.
                    pending.push_back(std::move(*rest));
                }
            } catch (const HalyxError& error) {
                opened.reset();
                failure = error;
                return e;
            }
            // This must come before the reset: finishNative reads the prepared request, and the
            // reset may move its tool list back to the kept one.
            self->finishNative(outcome, *opened->prepared);
            opened.reset();
        }
        return e;
    }
};

KeptTools::Taken KeptTools::take(const std::vector<HalyxCore::ToolDefinition>& offered) {
    std::optional<std::vector<HalyxCore::ToolDefinition>> list;
    std::shared_ptr<const std::vector<HalyxCore::ToolDefinition>> shared;
    {
        std::lock_guard guard(lock_);
        // The swap takes the kept list out under the lock, so two turns that start together can't
        // both get it. The second one finds none and copies the shared list instead.
        list.swap(list_);
        shared = shared_;
    }
    // The shared list never changes, so it is compared outside the lock.
    if (shared && HalyxCore::sameText(*shared, offered)) return {list ? std::move(*list) : *shared, {std::move(shared)}};
    // The deep copy is made before the lock is taken again, so other turns don't wait for it.
    shared = std::make_shared<const std::vector<HalyxCore::ToolDefinition>>(offered);
    {
        std::lock_guard guard(lock_);
        shared_ = shared;
    }
    return {offered, {std::move(shared)}};
}

void KeptTools::keep(std::vector<HalyxCore::ToolDefinition> list, const DiduzAI::SharedToolList& shared) {
    std::lock_guard guard(lock_);
    // The lists are compared by pointer, not by content. A list from a turn whose shared list has
    // since been replaced is dropped, and so is one whose shared list was let go because beginTurn
    // removed some tools: it is shorter than what the next turn offers.
    if (shared.list && shared.list == shared_) list_ = std::move(list);
}

AgentTurnProvider::Opened::~Opened() {
    // The stream holds a share of the prepared request, so it has to go first, or the count below
    // would not fall to 1. A count of 1 means the tools can be moved out without anyone else
    // reading them. A moved-from Opened has null pointers and gives nothing back.
    events.reset();
    if (kept && prepared && prepared.use_count() == 1) kept->keep(std::move(prepared->request.tools), prepared->sharedTools);
}

HalyxCore::EventStream AgentTurnProvider::stream(const HalyxCore::GenerationRequest& request,
                                                 std::optional<Platform::CancellationToken> parent) {
    // Only the tools of the last turn are not copied again (a tool list copies every schema's tree).
    auto tools = keptTools_->take(request.tools);
    // The values are given by position and must keep the order of the request's fields. Building
    // the copy this way, instead of copying the request and replacing its tools, avoids a second
    // copy of the tool list.
    HalyxCore::GenerationRequest own{request.model,          request.system,  request.messages, request.parameters,
                                     std::move(tools.list), request.routing, request.sessionKey};
    return streamShared(std::move(own), std::move(parent), std::move(tools.shared));
}

HalyxCore::EventStream AgentTurnProvider::streamTaking(HalyxCore::GenerationRequest request,
                                                       std::optional<Platform::CancellationToken> parent) {
    // The caller's tools are moved along without a shared list, so KeptTools is neither asked for
    // a list nor keeps this one afterwards.
    return streamShared(std::move(request), std::move(parent), {});
}

HalyxCore::EventStream AgentTurnProvider::streamShared(HalyxCore::GenerationRequest request,
                                                       std::optional<Platform::CancellationToken> parent,
                                                       DiduzAI::SharedToolList sharedTools) {
    // The stream may be read after this provider is gone, so it works on a copy. The copy's
    // pointers lead to the same run state, scope and caches, so counts and kept lists carry over
    // between turns.
    auto self = std::make_shared<AgentTurnProvider>(*this);
    if (mode_ == ToolCallingMode::native) {
        auto turn = std::make_shared<NativeTurn>();
        turn->self = std::move(self);
        turn->request = std::move(request);
        turn->sharedTools = std::move(sharedTools);
        // The turn object lives in the callback and keeps its place between reads. Counting the
        // turn, asking for approval and sending happen in the first call of next, not here.
        return HalyxCore::EventStream::pulled(
            [turn](const Platform::CancellationToken& token) { return turn->next(token); }, std::move(parent));
    }
    // The shared tool list is not passed on, since this path sends a rewritten request. Events are
    // produced by the callback, and a yield that returns false ends a synthesized answer early.
    return HalyxCore::EventStream::start(
        [self, request = std::move(request)](const Out& out) mutable {
            if (auto answer = self->answeredWithoutModel(request)) {
                for (auto& e : *answer)
                    if (!out.yield(std::move(e))) return;
                return;
            }
            self->turn(std::move(request), out);  // the producer runs once
        },
        HalyxCore::eventWeight, HalyxCore::EventStream::defaultLimit, {}, std::move(parent));
}

std::optional<std::vector<StreamEvent>> AgentTurnProvider::answeredWithoutModel(const HalyxCore::GenerationRequest& request) const {
    // This goes first because a rejected call can record a stop, which the checks below should see
    // in this same turn. A finish summary wins over a stop, and an exhausted budget is recorded as
    // a stop just before the stop is read.
    reportRejectedCalls(request.messages);
    if (auto summary = scope_->with([](const AgentScope::State& s) { return s.finishSummary; })) return synthesized(*summary);
    if (auto kind = shared_->exhaustedBudget()) shared_->recordStop(EngineStop::budget(*kind));
    if (auto stop = shared_->stop()) return synthesized(stop->message());
    return std::nullopt;
}

std::vector<StreamEvent> AgentTurnProvider::synthesized(const std::string& text) {
    HalyxCore::MessageStart start;
    start.reportedModel = "zelk-sheet-engine";
    // The events have the shape of an ordinary reply that ends its turn without tool calls, so the
    // reader needs no special case. Empty text gives a start and an end with nothing between.
    std::vector<StreamEvent> out{StreamEvent::messageStarted(start)};
    if (!text.empty()) out.push_back(StreamEvent::textDelta(text));
    out.push_back(StreamEvent::messageCompleted(HalyxCore::StopReason::endOfTurn));
    return out;
}

// The conversation is scanned from its beginning in each turn, so the same result turns up again
// and again. The scope's handled and reported sets keep it from being reported or counted twice.
void AgentTurnProvider::reportRejectedCalls(const std::vector<HalyxCore::PromptMessage>& messages) const {
    for (const auto& m : messages) {
        if (m.role != HalyxCore::PromptMessage::Role::tool || !m.toolCallID || !m.toolName) continue;
        // A plan result that succeeded is no rejection. A failed one is reported like other tools.
        if (*m.toolName == HalyxAgents::PlanTool::name && !m.toolIsError) continue;
        const bool report = scope_->with([&](AgentScope::State& s) {
            if (s.handled.contains(*m.toolCallID)) return false;
            // The insert says whether the id is new, so the test and the mark are one step.
            return s.reported.insert(*m.toolCallID).second;
        });
        if (!report) continue;
        const std::string body = resultBody(m.text);
        // Such a call has no start of its own on the timeline, so both events are emitted
        // together, with a duration of 0.
        emit(Timeline::ToolCallStarted{ToolCallInfo{*m.toolCallID, *m.toolName, std::nullopt, "not run", {}}});
        emit(Timeline::ToolCallFinished{ToolCallOutcome{*m.toolCallID, *m.toolName, std::nullopt, !m.toolIsError,
                                                        m.toolIsError ? std::optional<std::string>("rejected_before_execution")
                                                                      : std::nullopt,
                                                        SafeText::oneLine(body, 140), HalyxAgents::AuditRedactor::redact(body),
                                                        0}});
        if (!m.toolIsError) continue;
        // Just the newly reported errors raise the count. With a limit of 3 and a count of 1, two
        // new rejected calls bring it to 3 and record the stop, which answeredWithoutModel picks
        // up right after.
        const std::int64_t errors = scope_->with([](AgentScope::State& s) { return ++s.consecutiveErrors; });
        if (errors >= shared_->budgets.maxConsecutiveToolErrors)
            shared_->recordStop(EngineStop::failed(std::to_string(shared_->budgets.maxConsecutiveToolErrors) +
                                                   " tool calls in a row were invalid."));
    }
}

std::int64_t AgentTurnProvider::beginTurn(HalyxCore::GenerationRequest& request, std::set<std::string>& names,
                                         DiduzAI::SharedToolList* sharedTools) const {
    // The number comes from the run's state, not the scope's, so scopes that share a run draw from
    // one sequence.
    const std::int64_t number = shared_->with([](RunShared::State& s) { return ++s.turns; });
    emit(Timeline::ModelTurnStarted{number});
    const auto loaded = scope_->loaded();
    std::vector<HalyxCore::ToolDefinition> kept;
    for (auto& t : request.tools) {
        if (std::find(loaded.begin(), loaded.end(), t.name) == loaded.end()) continue;
        names.insert(t.name);
        kept.push_back(std::move(t));
    }
    // The loop moved tools out of the request, but its vector still has the old size, so this must
    // stand before the assignment below. If 3 of 5 offered tools are loaded, the sizes differ and
    // the shared list, which describes 5, is let go.
    if (sharedTools && kept.size() != request.tools.size()) sharedTools->list.reset();
    request.tools = std::move(kept);
    return number;
}

void AgentTurnProvider::finishNative(const HalyxCore::GenerationOutcome& outcome, const DiduzAI::PreparedGeneration& prepared) const {
    account(outcome, prepared);
    if (!outcome.text.empty()) {
        // The comma makes the lambda return 0, as returning the assignment would copy the whole
        // text.
        scope_->with([&](AgentScope::State& s) { return s.lastText = outcome.text, 0; });
        emit(Timeline::ModelText{outcome.text});
    }
}

// A turn of the JSON-action protocol: the whole reply is read, parsed and repaired before it is passed on.
void AgentTurnProvider::turn(HalyxCore::GenerationRequest request, const Out& out) const {
    std::set<std::string> names;
    const std::int64_t number = beginTurn(request, names);
    const auto now = [] { return std::chrono::system_clock::now(); };

    // Rewritten once, outside the loop. Repairs add to this request, so a later attempt carries
    // the earlier bad replies and their corrections.
    HalyxCore::GenerationRequest rewritten = JSONActionProtocol::transform(request);
    if (out.isCancelled()) throw HalyxError::cancelled();
    // The loop is left by a return or a throw. With maxRepairs at 2, repairs runs through 0, 1 and
    // 2: three attempts, of which the third failure throws.
    for (int repairs = 0;; ++repairs) {
        // open takes the messages and tools it gets, so it is given a copy and the next attempt
        // still has them. A repair passes the privacy gate, the budget and the approval again,
        // under the same turn number.
        Opened opened = open(rewritten, number, out.token());
        HalyxCore::GenerationOutcome outcome(now());
        while (auto e = opened.events->next()) outcome.apply(*e, now());
        // A stream can run out without a completed message. The outcome is closed first, so that
        // accounting and the error check see its final state.
        outcome.closeIfUnterminated(out.isCancelled(), now());
        // Metered before the error is thrown, so a failed attempt that reported usage still counts
        // against the budget.
        account(outcome, *opened.prepared);
        if (outcome.error) throw *outcome.error;
        const auto parsed = JSONActionProtocol::parse(outcome.text, names);
        // A reply cut off by the token limit keeps that stop reason even if it parsed, so the
        // reader can tell it was cut.
        const auto completed = [&](HalyxCore::StopReason otherwise) {
            return StreamEvent::messageCompleted(outcome.stopReason == HalyxCore::StopReason::maxTokens
                                                     ? HalyxCore::StopReason::maxTokens
                                                     : otherwise);
        };
        if (const auto* call = std::get_if<JSONActionProtocol::Parsed::Call>(&parsed.value)) {
            // The protocol's replies carry no call id, so one is built from the turn and the
            // attempt: the second attempt of turn 4 gives "act-4-1".
            const std::string id = "act-" + std::to_string(number) + "-" + std::to_string(repairs);
            // Nothing is yielded before a reply has parsed, so the reader doesn't see the attempts
            // that failed.
            out.yield(StreamEvent::messageStarted(outcome.start));
            out.yield(StreamEvent::toolCallStarted(id, call->name));
            out.yield(StreamEvent::toolCallCompleted(HalyxCore::ToolCall{id, call->name, call->arguments, std::nullopt}));
            // This is the usage of the last attempt. Earlier attempts reached the run's totals
            // through account but are not passed on here.
            if (outcome.usage) out.yield(StreamEvent::usage(*outcome.usage));
            out.yield(completed(HalyxCore::StopReason::toolCalls));
            return;
        }
        if (const auto* final = std::get_if<JSONActionProtocol::Parsed::Final>(&parsed.value)) {
            scope_->with([&](AgentScope::State& s) { return s.lastText = final->answer, 0; });
            emit(Timeline::ModelText{final->answer});
            out.yield(StreamEvent::messageStarted(outcome.start));
            out.yield(StreamEvent::textDelta(final->answer));
            if (outcome.usage) out.yield(StreamEvent::usage(*outcome.usage));
            out.yield(completed(HalyxCore::StopReason::endOfTurn));
            return;
        }
        const std::string reason = std::get<JSONActionProtocol::Parsed::Invalid>(parsed.value).reason;
        if (repairs >= JSONActionProtocol::maxRepairs)
            throw HalyxError::protocolViolation("the model did not produce a valid action after " +
                                                std::to_string(JSONActionProtocol::maxRepairs + 1) + " attempts (" + reason +
                                                ")");
        emit(Timeline::Recovery{"invalid_action", "The model's reply was not a valid action (" + reason +
                                                      "); asking again (" + std::to_string(repairs + 1) + " of " +
                                                      std::to_string(JSONActionProtocol::maxRepairs) + ")."});
        // The bad reply goes in as the assistant's message before the correction, so the model
        // sees what the correction is about.
        rewritten.messages.push_back(HalyxCore::PromptMessage::assistant(outcome.text));
        rewritten.messages.push_back(HalyxCore::PromptMessage::user(
            "Your reply was not a valid action: " + reason +
            ". Reply with exactly one JSON object: {\"action\": \"<tool name>\", \"arguments\": {\u2026}} or "
            "{\"action\": \"final\", \"answer\": \"\u2026\"}."));
        if (out.isCancelled()) throw HalyxError::cancelled();
    }
}

// Runs the gates in order: privacy mode, remaining budget, preparation, and the user's approval
// where workbook data would leave for the cloud. The generation is started in the last step, so a
// throw at any gate comes before it.
AgentTurnProvider::Opened AgentTurnProvider::open(HalyxCore::GenerationRequest request, std::int64_t turn,
                                                  const Platform::CancellationToken& token,
                                                  DiduzAI::SharedToolList sharedTools) const {
    const bool local = HalyxCore::isLocal(request.model.provider);
    if (privacy_ == AgentPrivacyMode::localOnly && !local)
        throw HalyxError::forbidden("This run is Local Only: \u201C" + request.model.id() +
                                    "\u201D is a cloud model, so nothing was sent.");
    std::optional<double> budget;
    if (!local && shared_->budgets.maxCostUSD) {
        const double spent = shared_->with([](const RunShared::State& s) { return s.knownCost; });
        const double left = *shared_->budgets.maxCostUSD - spent;
        // What is left is clamped at zero, so an overspent budget doesn't turn into a negative one
        // or into none at all, which would mean no limit. A maximum of 2.00 with 1.40 spent leaves
        // 0.60; with 2.30 spent it gives 0.0.
        budget = std::isfinite(left) && left > 0 ? left : 0.0;
    }
    DiduzAI::DiduzGenerationRequest ask;
    // Copied rather than moved, since the model is read again below for the provider's identity
    // and the record.
    ask.model = request.model;
    ask.system = std::move(request.system);
    ask.messages = std::move(request.messages);
    auto& p = request.parameters;
    ask.options.temperature = p.temperature;
    ask.options.topP = p.topP;
    ask.options.maxOutputTokens = p.maxOutputTokens;
    ask.options.reasoning = p.reasoning;
    ask.options.seed = p.seed;
    ask.options.stop = std::move(p.stop);
    ask.options.tools = std::move(request.tools);
    ask.options.sharedTools = std::move(sharedTools);
    ask.options.costBudgetUSD = budget;
    ask.options.allowUnpricedUnderBudget = allowUnpriced_;
    ask.options.truncation = HalyxCore::TruncationStrategy::dropOldest;
    ask.options.purpose = "agent";
    ask.options.messageEstimates = {estimates_};
    // A local model gets workbook data without an approval. A cloud request starts with none and
    // is marked as included after the user agrees.
    ask.workbookData = local ? DiduzAI::WorkbookDataFlag::included(std::nullopt) : DiduzAI::WorkbookDataFlag::none();
    // Every generation of a run carries the run's session key, so live text is bound to the right run.
    ask.sessionKey = "agent-run:" + shared_->runID.string();

    DiduzAI::PreparedGeneration prepared;
    try {
        // A local turn shares no workbook data, so its request is prepared once and can give up its parts.
        prepared = local ? service_->prepare(std::move(ask)) : service_->prepare(ask);
    } catch (const DiduzAI::GenerationRefusal& refusal) {
        // A refusal by the service becomes a HalyxError, the type the other failures of a turn
        // have.
        throw refusal.halyxError();
    }
    // Counted on the prepared request, not on what was asked for, because preparing may drop old
    // messages. A cloud request with a count of 0 goes out without a question.
    const std::int64_t workbookCharacters = RequestFingerprint::workbookCharacters(prepared.request, shared_->goal, *texts_);
    std::optional<Platform::Uuid> disclosureID;
    std::optional<RequestFingerprint::CountedDigest> sent;  // of the request checked against its approval
    if (!local && workbookCharacters > 0) {
        const std::string content = RequestFingerprint::canonicalText(prepared.request, *texts_, prepared.sharedTools.list);
        // The digest is taken over the very text the user is shown. digestCounted further down
        // must give the same digest for the same request, or approved requests would be refused.
        const std::string digest = RequestFingerprint::sha256(content);
        auto [items, cells] = shared_->with([](const RunShared::State& s) {
            return std::make_pair(s.disclosureItems, s.disclosedCells);
        });
        const std::int64_t lastApproved =
            shared_->with([](const RunShared::State& s) { return s.lastApprovedWorkbookCharacters; });
        const auto identity = DiduzAI::ProviderIdentity(
            request.model.provider, request.model.provider == HalyxCore::ProviderKind::custom ? request.model.endpointID
                                                                                            : std::nullopt);
        DiduzAI::DataDisclosure disclosure(Platform::Uuid::random(), identity, items, std::max<std::int64_t>(cells, 0),
                                           workbookCharacters, std::chrono::system_clock::now());
        // The new characters are the growth since the last approval, kept at zero or above: 5000
        // now after 4200 approved gives 800, while 3900 gives 0 instead of -300.
        DisclosureProposal proposal{shared_->runID, turn,   disclosure, content, digest, workbookCharacters,
                                    std::max<std::int64_t>(workbookCharacters - lastApproved, 0), {}};
        // A custom endpoint is named as the user named it, as the sharing review names it.
        std::string destination(HalyxCore::displayName(request.model.provider));
        try {
            destination = service_->factory().settings()->current().destinationName(identity);
        } catch (const std::exception&) {  // unreadable settings: the provider's name
        }
        proposal.destinationName = destination;
        emit(Timeline::DisclosureRequested{disclosure.id, turn, destination, digest, workbookCharacters,
                                           proposal.newWorkbookCharacters});
        const bool approved = shared_->interaction->approveDisclosure(proposal, token);
        // Emitted before the cancellation check, so the timeline shows an answer to the question
        // even if the run was cancelled meanwhile. Cancellation is then tested before the refusal,
        // so it isn't reported as a denied approval.
        emit(Timeline::DisclosureResolved{disclosure.id, approved});
        if (token.isCancelled()) throw HalyxError::cancelled();
        if (!approved)
            throw HalyxError::forbidden("Sharing workbook data with " + destination + " was not approved, so nothing was sent.");
        const auto approval = service_->privacy()->approve(disclosure, 300);
        // Apart from these two fields, ask is the same as for the first preparation, which is why
        // the second is expected to have the same digest.
        ask.workbookData = DiduzAI::WorkbookDataFlag::included(approval);
        ask.workbookCharacters = workbookCharacters;
        try {
            prepared = service_->prepare(ask);
        } catch (const DiduzAI::GenerationRefusal& refusal) {
            // The approval is withdrawn on refusal as well, so it doesn't outlast the request it
            // was given for.
            service_->privacy()->revoke(approval);
            throw refusal.halyxError();
        }
        service_->privacy()->revoke(approval);  // it only had to hold while the service checked the request
        if (tamper_) {
            // The hook runs before the digest is taken again, so a change it makes to the digested
            // text ends in the failure below.
            tamper_(prepared);
            prepared.sharedTools.list.reset();  // the tools may have been changed too
        }
        sent = RequestFingerprint::digestCounted(prepared.request, *texts_, prepared.sharedTools.list);
        // The request was prepared twice, and the user saw the first result. If the second
        // differs, say because another old message was dropped, the approval doesn't cover it.
        if (sent->digest != digest)
            throw HalyxError::internalFailure(
                "The request differs from the one that was approved for sharing, so it was not sent.");
        // Stored after the digests match, so a request that failed the check doesn't shift the
        // base for the next count of new characters.
        shared_->with([&](RunShared::State& s) { return s.lastApprovedWorkbookCharacters = workbookCharacters; });
        disclosureID = disclosure.id;
    }
    // A request that went through the approval has its digest already. Local ones and those
    // without workbook data get it here, for the record.
    if (!sent) sent = RequestFingerprint::digestCounted(prepared.request, *texts_, prepared.sharedTools.list);
    ModelRequestRecord record{turn,
                              scope_->name,
                              request.model.id(),
                              local,
                              std::move(sent->digest),
                              sent->graphemes,
                              workbookCharacters,
                              static_cast<std::int64_t>(prepared.request.tools.size()),
                              sent->toolTokens,
                              disclosureID,
                              std::string(rawValue(mode_))};
    // Recorded and announced before the stream is opened, so the request appears in the run even
    // if opening fails. Repairs of one turn add several records with the same turn number.
    shared_->with([&](RunShared::State& s) { return s.requests.push_back(record), 0; });
    emit(Timeline::RequestSent{record});
    // From here on the request is reached through the shared pointer, as prepared has been moved
    // from. The service and the returned Opened both hold it, and ~Opened checks that share before
    // it takes the tools back.
    auto shared = std::make_shared<DiduzAI::PreparedGeneration>(std::move(prepared));
    auto events = service_->stream(shared, token);
    return {std::move(events), std::move(shared), keptTools_};
}

void AgentTurnProvider::account(const HalyxCore::GenerationOutcome& outcome, const DiduzAI::PreparedGeneration& prepared) const {
    // An error without usage leaves nothing to meter. An error that came with usage is still
    // charged, and a success without usage goes on to the cost calculation with none.
    if (!outcome.usage && outcome.error) return;
    const auto cost = HalyxCore::UsageAccounting::cost(outcome.usage, prepared.descriptor.pricing(),
                                                       prepared.request.model.provider);
    // Added before the snapshot, so the budget event includes this generation. Going over the
    // limit doesn't interrupt anything here: the next turn finds the budget exhausted and is
    // answered without the model.
    shared_->add(outcome.usage, cost);
    emit(Timeline::Budget{shared_->snapshot()});
}

}  // namespace DiduzAgent
