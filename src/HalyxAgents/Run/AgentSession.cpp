/*
 * Carries one agent run from its first event to its last. The state is filled once, from a
 * checkpoint or from history and goal, and then a loop takes one turn at a time: check the limits,
 * send the conversation, read the streamed answer, book its cost, carry out its tool calls and
 * save a checkpoint. An answer without calls ends the loop, as do a reached limit, a cancellation,
 * a detected cycle and an error. The conversation, counters and grants are plain members without
 * locks, so begin must come before run and the loop must stay on one thread.
 */
#include "HalyxAgents/Run/AgentSession.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "HalyxAgents/Safety/AuditRedactor.hpp"
#include "HalyxAgents/Tools/TextCut.hpp"
#include "HalyxCore/Budget/Budget.hpp"
#include "HalyxCore/Errors/HalyxError.hpp"
#include "HalyxCore/Provider/GenerationOutcome.hpp"
#include "Platform/Text/Unicode.hpp"

namespace HalyxAgents {

using HalyxCore::PromptMessage;
using HalyxCore::StopReason;
using Status = AgentRunStatus;

namespace {

// The plan tool is named separately because it is offered from its own definition and need not be
// in the registry.
std::vector<std::string> scannerNames(const ToolRegistry& registry) {
    std::vector<std::string> names{std::string(PlanTool::name)};
    names.insert(names.end(), registry.names().begin(), registry.names().end());
    return names;
}

}  // namespace

// Takes its own copies or shared pointers from the runner, so the run does not depend on the
// runner's lifetime. The envelope is made from the run's id, which a resumed run keeps. Two clocks
// are read: the system clock for the date shown in records, the steady clock for elapsed time,
// which a change of the system time must not alter.
AgentSession::AgentSession(const AgentRunner& runner, const AgentProfile& profile,
                           std::optional<HalyxCore::Pricing> pricing, std::shared_ptr<RunControl> control,
                           Platform::Uuid runID, std::string goal)
    : orchestrator_(runner.orchestrator_),
      registry_(runner.registry_),
      approvals_(runner.approvals_),
      turnTools_(runner.turnTools_),
      profile_(profile),
      pricing_(std::move(pricing)),
      control_(std::move(control)),
      runID_(runID),
      goal_(std::move(goal)),
      envelope_(UntrustedEnvelope::forRun(runID)),
      scanner_(scannerNames(*runner.registry_)),
      tools_(runner.sharedOfferedTools(profile)),
      startedAt_(std::chrono::system_clock::now()),
      startedTick_(std::chrono::steady_clock::now()) {}

void AgentSession::begin(const std::vector<PromptMessage>& history, const std::optional<AgentCheckpoint>& resume) {
    if (resume) {
        resumedAfterStep_ = resume->step;
        elapsedBefore_ = resume->elapsed;
        messages_ = resume->messages;
        step_ = resume->step;
        toolCalls_ = resume->toolCalls;
        usage_ = resume->usage;
        cost_ = resume->cost;
        plan_ = resume->plan;
        recentCalls_ = resume->recentCalls;
        sawFlaggedContent_ = resume->sawFlaggedContent;
        wasComplete_ = resume->isComplete;
        // The profile may allow fewer tools now than when the checkpoint was saved, so old grants
        // are restricted to the present list.
        grants_ = resume->grants.restricted(profile_.allowedTools);
    } else {
        messages_ = history;
        messages_.push_back(PromptMessage::user(goal_));
    }
    // Applies to new and resumed runs alike, after the checkpoint's grants are in place, because
    // assigning them later would overwrite these. A host written as " Example.ORG " is granted as
    // "example.org", and a blank entry is skipped.
    if (std::ranges::find(profile_.allowedTools, "web_fetch") != profile_.allowedTools.end())
        for (const auto& host : profile_.preApprovedWebHosts)
            if (auto h = Platform::toLower(trimmed(host)); !h.empty()) grants_.grant("web_fetch", h);
}

void AgentSession::emit(AgentEvent::Value value) { events_->push(AgentEvent{std::move(value)}); }

// Only publishes the ending and does not stop the loop. Callers inside a turn must also return
// Turn::ended, which is why they pair the two with a comma.
void AgentSession::finishRun(AgentRunStatus status, std::string finalText) {
    emit(AgentEvent::RunFinished{std::move(status), std::move(finalText)});
}

// The token looks the same whether the caller or the time limit cancelled it, so the control is
// asked which it was.
void AgentSession::finishCancelled() {
    finishRun(control_->deadlinePassed() ? Status{Status::BudgetExceeded{BudgetKind::wallClock}} : Status{Status::Stopped{}},
              lastText_);
}

void AgentSession::run(RunEvents& events, const Platform::CancellationToken& token) {
    // The queue is borrowed, so it must outlive this call. Nothing may be emitted before this is
    // set.
    events_ = &events;
    token_ = token;
    try {
        std::vector<std::string> names;
        for (const auto& t : tools_) names.push_back(t->name);
        emit(AgentEvent::RunStarted{
            {runID_, profile_.id, profile_.name, goal_, profile_.model, names, resumedAfterStep_, startedAt_}});
        if (plan_) emit(AgentEvent::PlanUpdated{*plan_});
        // A checkpoint of a finished run already ends with the answer, so that answer is published
        // again without a request to the model.
        if (wasComplete_ && !messages_.empty() && messages_.back().role == PromptMessage::Role::assistant &&
            messages_.back().toolCalls.empty()) {
            finishRun(Status{Status::Completed{}}, messages_.back().text);
            return;
        }
        system_ = AgentRunner::systemPromptNaming(profile_, names);
        while (step() == Turn::next) {
        }
    } catch (...) {  // the run's boundary: an ending is an event, never a thrown error
        finishRun(Status{Status::Failed{describe(std::current_exception())}}, lastText_);
    }
}

// The limits are tested before the step is counted: with maxSteps 3 and step_ at 3, the run ends
// without a fourth request. The budget test here matters to a resumed run, whose restored usage
// may already be over a limit.
AgentSession::Turn AgentSession::step() {
    const auto& budgets = profile_.budgets;
    if (cancelled()) return finishCancelled(), Turn::ended;
    if (step_ >= budgets.maxSteps) return finishRun(Status{Status::BudgetExceeded{BudgetKind::steps}}, lastText_), Turn::ended;
    if (auto kind = exceededBudget()) return finishRun(Status{Status::BudgetExceeded{*kind}}, lastText_), Turn::ended;
    ++step_;
    emit(AgentEvent::StepStarted{step_});
    warn(BudgetKind::steps, double(step_), double(budgets.maxSteps), "steps");

    // The turn's output cap, and the reserve kept for it when the conversation is fitted.
    HalyxCore::GenerationParameters parameters = profile_.parameters;
    // With 4000 in the profile and a cap of 1000, both the request and the reserve become 1000.
    // With neither set, 1024 is only held back for the answer and the request carries no limit.
    std::int64_t reserve = parameters.maxOutputTokens.value_or(1024);
    if (auto cap = budgets.maxOutputTokensPerTurn) {
        const std::int64_t sent =
            parameters.maxOutputTokens && *parameters.maxOutputTokens < *cap ? *parameters.maxOutputTokens : *cap;
        parameters.maxOutputTokens = sent;
        reserve = sent;
    }
    // Unfitted, the turn takes the conversation instead of a copy; a turn that ends early puts it back.
    std::vector<PromptMessage> turn = profile_.contextWindow ? messages_ : std::move(messages_);
    // Declared after turn, so its destructor still finds turn alive on an early return. A turn
    // that succeeds has refilled messages_ by then, and the emptiness test leaves it alone.
    struct PutBack {
        std::vector<PromptMessage>& conversation;
        std::vector<PromptMessage>& turn;
        bool taken;
        ~PutBack() {
            if (taken && conversation.empty()) conversation = std::move(turn);
        }
    } putBack{messages_, turn, !profile_.contextWindow};
    if (profile_.contextWindow) {
        // The system prompt and the tool definitions take up the same window as the conversation,
        // so their estimates, plus 12 for each tool, are set aside first.
        std::int64_t overhead = HalyxCore::TokenEstimator::estimate(system_);
        for (const auto& t : tools_)
            overhead += HalyxCore::TokenEstimator::estimate(t->summary) + 12 +
                        HalyxCore::TokenEstimator::estimate(t->parameters.serialized());
        const std::size_t whole = turn.size();
        // A window of 8000 with a reserve of 1000 and an overhead of 1500 leaves 5500. A window of
        // 2000 would leave -500, so the floor of 256 applies.
        turn = AgentRunner::fit(std::move(turn), std::max<std::int64_t>(*profile_.contextWindow - reserve - overhead, 256));
        if (turn.size() != whole) sharedMessages_.clear();  // the conversation goes on without the dropped ones
    }
    std::vector<HalyxCore::ToolDefinition> offered;
    if (turnTools_) {
        auto names = turnTools_();
        // The comparison includes the order of the names. When they differ, the list is rebuilt in
        // the order of tools_, and a name that matches no offered tool adds nothing.
        if (sentTools_ && names == sentNames_) {  // the same names pick the same tools
            offered = std::move(*sentTools_);
            sentTools_.reset();
        } else {
            sentTools_.reset();
            for (const auto& t : tools_)
                if (std::find(names.begin(), names.end(), t->name) != names.end()) offered.push_back(*t);
            sentNames_ = std::move(names);
        }
    } else if (sentTools_) {
        offered = std::move(*sentTools_);
        sentTools_.reset();
    } else {
        offered.reserve(tools_.size());
        for (const auto& t : tools_) offered.push_back(*t);
    }
    // The model layer reads the request where it is; once its stream has gone, the conversation comes back.
    auto request = std::make_shared<HalyxCore::GenerationRequest>(HalyxCore::GenerationRequest{
        profile_.model, system_, std::move(turn), parameters, std::move(offered), std::nullopt, "agent-" + runID_.string()});

    HalyxCore::GenerationOutcome outcome;
    {
        // The inner block destroys the stream before the request's use count is read below. If the
        // stream lived longer, a reference it held would force a copy.
        auto stream = orchestrator_.streamShared(request, token_);
        try {
            while (auto e = stream.next()) {
                // A call to a tool runs on a worker of Abandonable::run: woken now, it is awake by the
                // time the answer has ended and the call has been checked.
                if (const auto* call = e->as<HalyxCore::StreamEvent::ToolCallCompleted>())
                    if (!(profile_.planningEnabled && call->call.name == PlanTool::name)) Abandonable::prepare();
                outcome.apply(*e, std::chrono::system_clock::now());
                if (const auto* delta = e->as<HalyxCore::StreamEvent::TextDelta>())
                    emit(AgentEvent::ModelTextDelta{delta->text});
            }
        } catch (const HalyxCore::HalyxError& e) {
            // An error already recorded from the events is kept in preference to the thrown one.
            // Exceptions of other types pass on to run, which ends the run as failed.
            if (!outcome.error) outcome.error = e;
        }
    }
    // The request is sent: its conversation goes on in this turn (copied only if the model layer kept the
    // request), and its tools are sent again in the next.
    if (request.use_count() == 1) {
        turn = std::move(request->messages);
        sentTools_ = std::move(request->tools);
    } else {
        // The tools are not taken back here either, so sentTools_ stays empty and the next turn
        // builds its list again.
        turn = request->messages;
    }
    // Empty text does not replace the earlier one, so a run that is stopped or fails reports the
    // latest words the model produced, even from a broken answer.
    if (!outcome.text.empty()) lastText_ = outcome.text;
    const bool sound = !outcome.error && outcome.stopReason != StopReason::unknown && !cancelled();
    // A failed or cancelled turn is still booked if it reported usage. A sound turn without a
    // usage report is booked too, so that the ledger counts it.
    if (sound || outcome.usage) {
        if (outcome.usage) usage_ = adding(usage_, *outcome.usage);
        cost_.add(HalyxCore::UsageAccounting::cost(outcome.usage, pricing_, profile_.model.provider));
        emit(AgentEvent::Usage{usage_, cost_.total()});
    }
    // Tested before the error, because cancelling can itself surface as a stream error and a
    // passed deadline would then be reported as a plain stop.
    if (cancelled()) return finishCancelled(), Turn::ended;
    if (outcome.error) {
        finishRun(outcome.error->is(HalyxCore::HalyxError::Case::cancelled)
                      ? Status{Status::Stopped{}}
                      : Status{Status::Failed{AuditRedactor::redact(outcome.error->message())}},
                  lastText_);
        return Turn::ended;
    }
    // With errors and cancellation dealt with above, what remains is an answer whose stop reason
    // is unknown.
    if (!sound) return finishRun(Status{Status::Failed{"The model's answer ended unexpectedly."}}, lastText_), Turn::ended;
    turn.push_back(PromptMessage::assistant(outcome.text, outcome.toolCalls));
    // From here on the fitted conversation is the run's conversation: messages dropped for the
    // context window do not return in later turns or checkpoints.
    messages_ = std::move(turn);
    if (outcome.toolCalls.empty()) {
        if (outcome.stopReason == StopReason::contentFilter) {
            finishRun(Status{Status::Failed{HalyxCore::HalyxError::contentFiltered().message()}}, lastText_);
        } else {
            // The checkpoint goes out before the final event, since readers take runFinished as
            // the end of the stream.
            saveCheckpoint(true);
            finishRun(Status{Status::Completed{}}, outcome.text);
        }
        return Turn::ended;
    }
    // An answer that used up the budget does not get its calls carried out. No checkpoint is saved
    // either, so the latest one has no calls left without results.
    if (auto kind = exceededBudget()) return finishRun(Status{Status::BudgetExceeded{*kind}}, lastText_), Turn::ended;
    if (handleCalls(outcome) == Turn::ended) return Turn::ended;
    saveCheckpoint(false);
    return Turn::next;
}

AgentSession::Turn AgentSession::handleCalls(const HalyxCore::GenerationOutcome& outcome) {
    const auto& budgets = profile_.budgets;
    // The arguments of a call may be incomplete when the answer was cut short, so none of its
    // calls is carried out or counted. Each is recorded as cut off and the model gets another
    // turn.
    const bool cutOff = outcome.stopReason == StopReason::maxTokens || outcome.stopReason == StopReason::contentFilter;
    for (const auto& call : outcome.toolCalls) {
        if (cancelled()) return finishCancelled(), Turn::ended;
        if (cutOff) {
            recordCutOff(call);
            continue;
        }
        // Plan updates are exempt from the call limit, the counter and the cycle check. The step
        // limit still bounds them.
        const bool isPlan = profile_.planningEnabled && call.name == PlanTool::name;
        if (!isPlan) {
            if (toolCalls_ >= budgets.maxToolCalls)
                return finishRun(Status{Status::BudgetExceeded{BudgetKind::toolCalls}}, lastText_), Turn::ended;
            ++toolCalls_;
            warn(BudgetKind::toolCalls, double(toolCalls_), double(budgets.maxToolCalls), "tool calls");
            // The check also records the call, so it must run exactly once per call, and before
            // the call is announced or carried out.
            if (auto reason = cycle(call)) return finishRun(Status{Status::CycleDetected{*reason}}, lastText_), Turn::ended;
        }
        announce(call);
        auto execution = execute(call, isPlan);
        // No result means the run was cancelled while the call was under way.
        if (!execution) return finishCancelled(), Turn::ended;
        record(call, *execution);
    }
    return Turn::next;
}

// Returns the first limit reached, cost before tokens, and sends warnings on the way. With a limit
// of 2.00 and a warning fraction of 0.8, a known cost of 1.60 warns and 2.00 ends the run.
// Requiring a known turn keeps a limit of 0 from ending the run before anything has been priced.
std::optional<BudgetKind> AgentSession::exceededBudget() {
    const auto& budgets = profile_.budgets;
    if (auto limit = budgets.maxTotalCostUSD) {
        if (cost_.knownTurns >= 1) {
            if (cost_.knownUSD >= *limit) return BudgetKind::cost;
            if (*limit > 0 && cost_.knownUSD / *limit >= budgets.warningFraction - 1e-9)
                warnOnce("cost", BudgetKind::cost,
                         HalyxCore::CostEstimate::format(cost_.knownUSD) + " of " +
                             HalyxCore::CostEstimate::format(*limit) + " budget used.");
        }
        if (cost_.unknownTurns != 0)
            warnOnce("cost-unknown", BudgetKind::cost,
                     "The cost of this run is unknown for this model, so the cost limit cannot be enforced.");
    }
    if (auto limit = budgets.maxTotalTokens; limit && (usage_.inputTokens || usage_.outputTokens)) {
        // A missing or negative count is taken as 0, and adding as doubles avoids integer
        // overflow. With a limit of 10000, 7000 input and 3000 output tokens reach it.
        const double used = double(std::max<std::int64_t>(usage_.inputTokens.value_or(0), 0)) +
                            double(std::max<std::int64_t>(usage_.outputTokens.value_or(0), 0));
        if (used >= double(*limit)) return BudgetKind::tokens;
        warn(BudgetKind::tokens, used, double(*limit), "tokens");
    }
    return std::nullopt;
}

void AgentSession::warn(BudgetKind kind, double used, double limit, std::string_view unit) {
    // The first test also prevents a division by zero. The small tolerance keeps rounding from
    // delaying a warning: with a limit of 10 and a fraction of 0.8, the eighth step warns and the
    // seventh does not.
    if (!(limit > 0) || used / limit < profile_.budgets.warningFraction - 1e-9) return;
    if (kind == BudgetKind::tokens && used >= limit) return;
    warnOnce(std::string(rawValue(kind)), kind,
             fmt::format("{:.0f} of {:.0f} {} used.", std::floor(used), std::floor(limit), unit));
}

// The key, not the kind, decides what counts as a repeat, so the two cost warnings can both
// appear. The set is not part of a checkpoint, so a resumed run may warn again.
void AgentSession::warnOnce(const std::string& key, BudgetKind kind, std::string message) {
    if (!warned_.insert(key).second) return;
    emit(AgentEvent::BudgetWarned{{kind, std::move(message)}});
}

void AgentSession::saveCheckpoint(bool complete) {
    AgentCheckpoint c;
    c.runID = runID_;
    c.profileID = profile_.id;
    c.goal = goal_;
    if (sharedMessages_.size() > messages_.size()) sharedMessages_.clear();
    // Relies on the shared list matching the start of messages_. With 6 shared and 9 in the
    // conversation, only the messages at indexes 6, 7 and 8 are copied.
    while (sharedMessages_.size() < messages_.size())
        sharedMessages_.push_back(std::make_shared<const PromptMessage>(messages_[sharedMessages_.size()]));
    c.step = step_;
    c.toolCalls = toolCalls_;
    c.usage = usage_;
    c.cost = cost_;
    c.plan = plan_;
    c.grants = grants_;
    c.recentCalls = recentCalls_;
    c.sawFlaggedContent = sawFlaggedContent_;
    // Time from earlier sessions is added: 40 seconds before a resume and 15 since give 55. The
    // runner subtracts this figure from the wall-clock limit on the next resume.
    c.elapsed = elapsedBefore_ + std::chrono::duration<double>(std::chrono::steady_clock::now() - startedTick_).count();
    c.savedAt = std::chrono::system_clock::now();
    c.isComplete = complete;
    // The conversation travels beside the checkpoint as shared messages, which is why c.messages
    // is not filled here.
    events_->pushCheckpoint(std::move(c), sharedMessages_);
}

}  // namespace HalyxAgents
