/*
 * Decides whether a command the agent wants to run may go ahead. policy() makes the gate the
 * approval step of the command system; each request then reaches decide(), which weighs the
 * commands involved and the previewed change against the run's state and the autonomy policy, and
 * approves, refuses or asks the user. afterDecision() turns the user's answer into the final
 * decision and records grants and modified input in the run's state. A run has to be attached
 * first, and the gate does not keep it alive.
 */
#include "DiduzAgent/Approval/ApprovalGate.hpp"

#include <algorithm>
#include <cmath>

#include "Platform/Text/Unicode.hpp"
#include "Platform/Text/Whitespace.hpp"

namespace DiduzAgent {

using DiduzCommands::ApprovalDecision;
using DiduzCommands::JSONValue;
using Timeline = AgentTimelineEvent;

// Lists the numbers that the call itself puts into cells and that the run has not met before. If
// the input holds 7, the cell B2 of a sheet Data becomes 7 and 7 is not among the known numbers,
// the list gets "Data!B2 = 7". Without a preview, or with one that changes no cells, the list is
// empty.
std::vector<std::string> Provenance::unsourcedNumbers(const std::optional<DiduzCommands::ChangeSet>& changes,
                                                      const JSONValue& input, const RunShared& shared) {
    std::vector<std::string> out;
    if (!changes || changes->cells.empty()) return out;
    NumberTokens::TokenSet tokens;
    NumberTokens::extract(input, tokens);
    if (tokens.empty()) return out;
    std::vector<std::pair<std::string, std::string>> candidates;  // (entry, token)
    for (const auto& c : changes->cells) {
        // Formulas are passed over, as their values are calculated and not supplied; so are cells
        // whose content stays the same.
        if (!c.contentChanged || c.after.input.starts_with("=")) continue;
        const auto v = c.after.value.doubleValue();
        if (!c.after.value.isNumber() || !v || !std::isfinite(*v)) continue;
        const auto token = NumberTokens::token(*v);
        // A number counts only if it stands in the call's input. Values that reached the cell in
        // another way are left out.
        if (!token || !tokens.contains(*token)) continue;
        candidates.emplace_back(c.sheet + "!" + c.cell + " = " + *token, *token);
    }
    // With nothing to look up, the run's shared state is not touched at all.
    if (candidates.empty()) return out;
    shared.with([&](const RunShared::State& s) {
        for (auto& [entry, token] : candidates)
            if (!s.knownNumbers.contains(token)) out.push_back(entry);
        // with() passes on what its function returns; the 0 has no meaning here.
        return 0;
    });
    return out;
}

ApprovalGate::ApprovalGate(DiduzCommands::DiduzCommandRegistryPtr registry, AutonomyPolicy autonomy,
                           DiduzCommands::CommandActor actor, DiduzCommands::CommandActor readOnlyActor)
    : registry_(std::move(registry)), autonomy_(std::move(autonomy)), actor_(std::move(actor)),
      readOnlyActor_(std::move(readOnlyActor)) {}

// The way to create a gate: policy() calls shared_from_this, which throws unless a shared_ptr owns
// the object.
std::shared_ptr<ApprovalGate> ApprovalGate::make(DiduzCommands::DiduzCommandRegistryPtr registry, AutonomyPolicy autonomy,
                                                 DiduzCommands::CommandActor actor,
                                                 DiduzCommands::CommandActor readOnlyActor) {
    return std::shared_ptr<ApprovalGate>(
        new ApprovalGate(std::move(registry), std::move(autonomy), std::move(actor), std::move(readOnlyActor)));
}

DiduzCommands::DiduzPermissionPolicy ApprovalGate::policy() {
    DiduzCommands::DiduzPermissionPolicy p;
    // Works on copies of the actors and scopes as they are at this moment. The agent's actor gets
    // all the scopes of the autonomy policy, the read-only actor those of them that are read-only
    // scopes, and any other actor gets none.
    p.grants = [actor = actor_, readOnly = readOnlyActor_, scopes = autonomy_.scopes](const DiduzCommands::CommandActor& a) {
        if (a == actor) return scopes;
        DiduzCommands::ScopeSet out;
        if (a == readOnly)
            for (auto s : scopes)
                if (DiduzCommands::DiduzPermissionPolicy::readOnlyScopes().contains(s)) out.insert(s);
        return out;
    };
    // Sends each call to decide(), even one that needs no user: the autonomy policy is applied
    // there, together with the budget and the events.
    p.needsApproval = [](const DiduzCommands::CommandActor&, const DiduzCommands::CommandDescriptor&) { return true; };
    // Holds a strong pointer, so the gate lives as long as any copy of the policy does.
    p.approval = [gate = shared_from_this()](const DiduzCommands::ApprovalRequest& request) { return gate->decide(request); };
    return p;
}

void ApprovalGate::attach(const RunSharedPtr& shared) {
    std::lock_guard guard(lock_);
    // Attaching again replaces the earlier run. Once the run is gone, decide() refuses each
    // request.
    shared_ = shared;
}

// Finds the program text in a call's input so that the user can be shown it. Non-empty text under
// one of the three keys at this level wins; after that the nested objects are searched in depth.
std::optional<std::string> ApprovalGate::code(const JSONValue& input) {
    const auto* object = input.objectValue();
    if (!object) return std::nullopt;
    // The order is the priority: with both "source" and "code" present, "code" is taken.
    for (const char* key : {"code", "source", "script"}) {
        const auto* s = input[key].stringValue();
        if (s && !s->empty()) return *s;
    }
    for (const auto& [k, v] : *object)
        if (auto found = code(v)) return found;
    return std::nullopt;
}

// Lists the commands a request would run, with their scopes and risk. A request made of several
// steps gives an entry for each step, so the policy judges the steps and not just the command that
// wraps them.
std::vector<AutonomyPolicy::Involved> ApprovalGate::involved(const DiduzCommands::ApprovalRequest& request) const {
    std::vector<AutonomyPolicy::Involved> out;
    const auto command = registry_->command(request.descriptor.id);
    if (!command) return out;
    auto make = [](const DiduzCommands::DiduzCommand& c, const JSONValue& input) {
        // Joins the scopes this particular input needs with those the command states for itself,
        // so neither set can hide the other.
        DiduzCommands::ScopeSet scopes = c.requiredScopes(input);
        scopes.insert(c.descriptor().requiredScopes.begin(), c.descriptor().requiredScopes.end());
        return AutonomyPolicy::Involved{c.descriptor().id, scopes, classify(c.sideEffect(input), scopes)};
    };
    const auto descriptors = command->approvalDescriptors(request.input, *registry_);
    if (descriptors.size() > 1) {
        const auto* steps = request.input["steps"].arrayValue();
        for (std::size_t i = 0; i < descriptors.size(); ++i) {
            JSONValue stepInput = JSONValue::object();
            // Descriptors and steps are matched by position. A descriptor without a step at its
            // position is judged with an empty input.
            if (steps && i < steps->size()) stepInput = (*steps)[i]["input"];
            const auto step = registry_->command(descriptors[i]->id);
            if (!step) continue;
            out.push_back(make(*step, stepInput));
        }
        if (!out.empty()) return out;
    }
    // Reached for a single command, and also when no step gave an entry, so the list is never
    // empty for a registered command.
    out.push_back(make(*command, request.input));
    return out;
}

// The order matters: the run's state comes first, then the preview and the budget, then the
// autonomy policy, and the user last. Each stage returns as soon as it has settled the matter.
ApprovalDecision ApprovalGate::decide(const DiduzCommands::ApprovalRequest& request) {
    RunSharedPtr shared;
    {
        std::lock_guard guard(lock_);
        // The lock is held just long enough to take a strong pointer. That keeps the run alive
        // while the user is asked, which can take long and must not block attach().
        shared = shared_.lock();
    }
    if (!shared || !(request.actor == shared->actor)) return ApprovalDecision::deny(std::string(unattached));
    // A request without an origin did not come from a tool call; its events run under the name
    // "engine".
    const ToolCallContext call = request.origin.value_or(
        ToolCallContext{"engine", ToolCatalog::toolName(request.descriptor.id), "engine"});
    const auto emit = [&](Timeline::Kind kind) { shared->hub->emit(std::move(kind), call.agent); };

    if (auto stop = shared->stop()) return ApprovalDecision::deny(stop->message() + " Nothing was changed.");
    if (shared->isCancelled()) return ApprovalDecision::deny("The run was stopped.");

    const auto commands = involved(request);
    const AgentToolRisk risk = AutonomyPolicy::risk(commands);
    ChangeFacts facts = ChangeFacts::of(request.preview);
    facts.unsourcedNumbers = Provenance::unsourcedNumbers(request.preview, request.input, *shared);

    // The preview is announced before the budget is checked, so a change that is then refused can
    // still be seen.
    if (request.preview) {
        emit(Timeline::PreviewReady{call.callID, request.descriptor.id, request.preview->summary(), *request.preview});
        const std::int64_t projected =
            shared->with([](const RunShared::State& s) { return s.cellsChanged; }) + request.preview->cellCount;
        const std::int64_t budget = shared->budgets.maxCellChanges;
        // A change may use up the budget exactly. With a budget of 500 and 480 cells changed so
        // far, 20 more are let through, while 30 more make 510 and are refused.
        if (budget < projected) {
            // Going over the budget is recorded as a stop of the whole run and not just as a
            // refusal of this call.
            shared->recordStop(EngineStop::budget(DiduzAgentBudgetKind::cellChanges));
            emit(Timeline::Error{"budget_exceeded", "This change would bring the run to " + std::to_string(projected) +
                                                        " changed cells; its budget is " + std::to_string(budget) + "."});
            return ApprovalDecision::deny("The run's cell-change budget (" + std::to_string(budget) +
                                          " cells) would be exceeded. Nothing was changed. The run is ending.");
        }
    }

    const bool flagged = shared->with([](const RunShared::State& s) { return s.flagged > 0; });
    // The function lets the policy ask for the grants that afterDecision() stored when the user
    // approved for the rest of the run.
    const auto verdict = autonomy_.evaluate(commands, facts, flagged, [&](const std::string& c, const std::set<std::string>& sheets) {
        return shared->isGranted(c, sheets);
    });
    if (verdict.action == AutonomyPolicy::Action::autoRun) {
        shared->with([&](RunShared::State& s) { return s.autoApproved.insert(call.callID).second; });
        // The approval id is empty because nobody was asked. Taking the first reason requires the
        // policy to give at least one with this verdict, and likewise with a refusal.
        emit(Timeline::ApprovalResolved{"", call.callID, "approved", true, verdict.reasons.front()});
        return ApprovalDecision::approve();
    }
    if (verdict.action == AutonomyPolicy::Action::deny) {
        emit(Timeline::ApprovalResolved{"", call.callID, "denied", true, verdict.reasons.front()});
        return ApprovalDecision::deny(verdict.reasons.front() + " Do not retry this call.");
    }

    std::vector<std::string> warnings;
    if (!facts.unsourcedNumbers.empty()) {
        std::string list;
        // Names the first 12 entries at most: of 15 numbers the last three are left out of the
        // text.
        for (std::size_t i = 0; i < facts.unsourcedNumbers.size() && i < 12; ++i)
            list += (i ? ", " : "") + facts.unsourcedNumbers[i];
        warnings.push_back("Numbers supplied by the agent that come neither from your request nor from the workbook: " +
                           list + ".");
    }
    if (facts.newErrors >= 1)
        warnings.push_back("The change would leave " + std::to_string(facts.newErrors) + " more cell" +
                           plural(facts.newErrors) + " in error.");
    if (flagged)
        warnings.push_back(
            "This call comes after the agent read content that looks like instructions. Check that it serves your request.");
    // How often the user has already modified this call: 0 the first time, later the count stored
    // by afterDecision().
    std::int64_t modification = 0;
    {
        std::lock_guard guard(lock_);
        if (auto it = modifications_.find(call.callID); it != modifications_.end()) modification = it->second;
    }
    // Counted up inside with(), so the ids of a run are ap-1, ap-2 and so on, without repeats.
    const std::int64_t number = shared->with([](RunShared::State& s) { return ++s.approvalCounter; });
    AgentApprovalRequest asked;
    asked.id = "ap-" + std::to_string(number);
    asked.runID = shared->runID;
    asked.agent = call.agent;
    asked.callID = call.callID;
    asked.tool = call.tool;
    asked.commandID = request.descriptor.id;
    asked.commandTitle = request.descriptor.title;
    asked.risk = risk;
    asked.input = request.input;
    asked.workbook = request.workbook;
    asked.preview = request.preview;
    asked.previewOutput = request.previewOutput;
    asked.code = code(request.input);
    asked.reasons = verdict.reasons;
    asked.warnings = std::move(warnings);
    // Approval for the whole run is offered only if the policy allows it, the risk is a change to
    // the workbook and there is a preview, because the grant is tied to the sheets of the change.
    asked.canApproveForRun = autonomy_.allowsRunGrants && risk == AgentToolRisk::changesWorkbook && request.preview;
    asked.modification = modification;
    // Set before the event goes out, so whoever reacts to the event finds the request already
    // pending.
    shared->setPendingApproval(asked);
    emit(Timeline::ApprovalRequested{asked});
    // Waits for the user without holding the gate's lock. The stop token goes along so that the
    // wait can end with the run.
    const AgentApprovalDecision answer = shared->interaction->decide(asked, shared->stopToken);
    shared->setPendingApproval(std::nullopt);
    // Checked before the answer is looked at: an approval that arrives together with a stop does
    // not let the change through.
    if (shared->isCancelled()) {
        emit(Timeline::ApprovalResolved{asked.id, call.callID, "cancelled", false, "the run was stopped"});
        return ApprovalDecision::deny("The run was stopped.");
    }
    return afterDecision(*shared, asked, answer, commands, facts);
}

ApprovalDecision ApprovalGate::afterDecision(const RunShared& shared, const AgentApprovalRequest& asked,
                                             const AgentApprovalDecision& answer,
                                             const std::vector<AutonomyPolicy::Involved>& commands, const ChangeFacts& facts) {
    const auto resolved = [&](std::string decision, std::string reason) {
        shared.hub->emit(Timeline::ApprovalResolved{asked.id, asked.callID, std::move(decision), false, std::move(reason)},
                         asked.agent);
    };
    // Every answer that arrives here is counted once as a request. A cancelled one returned
    // earlier and is not counted.
    const auto count = [&](bool rejected) {
        shared.with([&](RunShared::State& s) {
            ++s.approvalsRequested;
            if (rejected) ++s.approvalsRejected;
            return 0;
        });
    };
    if (std::holds_alternative<AgentApprovalDecision::Approve>(answer.value)) {
        count(false);
        resolved("approved", "");
        return ApprovalDecision::approve();
    }
    if (std::holds_alternative<AgentApprovalDecision::ApproveForRun>(answer.value)) {
        count(false);
        // Without the offer this call is still approved, but no grant is stored and the next one
        // is asked about again.
        if (asked.canApproveForRun)
            for (const auto& c : commands) shared.grant(c.commandID, facts.sheets());
        resolved("approved for the rest of the run", "");
        return ApprovalDecision::approve();
    }
    if (const auto* reject = std::get_if<AgentApprovalDecision::Reject>(&answer.value)) {
        count(true);
        const std::string reason(Platform::trimWhitespace(reject->reason.value_or("")));
        resolved("rejected", reason);
        // The event above carries the full reason; the agent's message gets it cut to 300.
        const std::string cut = SafeText::prefix(reason, 300);
        return ApprovalDecision::deny("The user rejected this change" + (reason.empty() ? std::string(".") : ": " + cut) +
                                      " Nothing was changed. Do not retry it unchanged; adapt or explain what you could not do.");
    }
    // The other three kinds of answer have returned by now. A kind added later without its own
    // branch would make this throw.
    const auto& modify = std::get<AgentApprovalDecision::Modify>(answer.value);
    // With a limit of 2 the first and second modification are accepted, at counts 0 and 1; the
    // third finds the count at 2 and is refused.
    if (asked.modification < shared.budgets.maxModificationsPerCall) {
        count(false);
        {
            std::lock_guard guard(lock_);
            modifications_[asked.callID] = asked.modification + 1;
        }
        shared.with([&](RunShared::State& s) {
            // Leaves the user's input under the call's id for the engine to run in place of the
            // original.
            s.modifications[asked.callID] = modify.input;
            return 0;
        });
        resolved("modified", "the modified call is validated and previewed again");
        // A refusal although the user agreed: the original call must not run, and the modified one
        // comes through the gate as a new request.
        return ApprovalDecision::deny("The user modified this call; the engine runs the modified version.");
    }
    count(true);
    resolved("rejected", "too many modifications");
    return ApprovalDecision::deny("The proposed call was modified too many times. Nothing was changed.");
}

}  // namespace DiduzAgent
