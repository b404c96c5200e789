/*
 * Keeps the books of one run: tokens, cost, changes, grants, known numbers, notes and the reason
 * for an early stop. Methods are const and change a mutable state under a lock, so threads can
 * share one object. Counters are added up as the run goes, snapshot() copies them out, and
 * exhaustedBudget() judges that copy against the fixed limits. The mutexes are not recursive, so a
 * method that holds the lock must not call another that takes it. AgentScope uses the same pattern
 * for the names one agent has loaded.
 */
#include "DiduzAgent/Run/RunState.hpp"

#include <algorithm>

#include "Platform/Text/Unicode.hpp"

namespace DiduzAgent {

std::string EngineStop::message() const {
    if (const auto* b = std::get_if<Budget>(&value)) return "The run reached its " + std::string(rawValue(b->kind)) + " budget.";
    return std::get<Failed>(value).message;
}

RunShared::RunShared(Settings s)
    : runID(s.runID),
      goal(std::move(s.goal)),
      workbook(std::move(s.workbook)),
      actor(std::move(s.actor)),
      executor(std::move(s.executor)),
      autonomy(std::move(s.autonomy)),
      budgets(s.budgets),
      interaction(std::move(s.interaction)),
      hub(std::move(s.hub)),
      cancellation(std::make_shared<DiduzCommands::CancellationToken>()),
      stopToken(),
      startedAt(std::chrono::system_clock::now()),
      startedTick(std::chrono::steady_clock::now()),
      elapsedBefore(s.elapsedBefore),
      scanner(s.scanner ? std::move(s.scanner) : std::make_shared<const HalyxAgents::InjectionScanner>(s.toolNames)) {
    // Reads the member goal, because s.goal has been moved from by now.
    state_.knownNumbers = NumberTokens::extract(goal, 20000);
    // The callback holds a copy of the token and not this object, so it stays valid if the command
    // token outlives the run's state.
    cancellation->onCancel([token = stopToken] { token.cancel(); });
}

void RunShared::cancel() const { cancellation->cancel(); }

// The test and the write share one locked section, so of two threads stopping the run at once
// exactly one gets true.
bool RunShared::recordStop(EngineStop stop) const {
    std::lock_guard guard(lock_);
    if (state_.stop) return false;
    state_.stop = std::move(stop);
    return true;
}

std::optional<EngineStop> RunShared::stop() const {
    std::lock_guard guard(lock_);
    return state_.stop;
}

// Only the sheet is lower-cased: "write" on "Data" gives "write|data", which also matches "DATA",
// while the command must match exactly.
std::string RunShared::grantKey(const std::string& command, const std::string& sheet) {
    return command + "|" + Platform::toLower(sheet);
}

void RunShared::grant(const std::string& command, const std::set<std::string>& sheets) const {
    std::lock_guard guard(lock_);
    for (const auto& s : sheets) state_.grants.insert(grantKey(command, s));
}

bool RunShared::isGranted(const std::string& command, const std::set<std::string>& sheets) const {
    std::lock_guard guard(lock_);
    // all_of is true for an empty range, so without this line a command that names no sheet would
    // count as granted.
    if (sheets.empty()) return false;
    // Every sheet needs its own grant: with only Data granted, a command on Data and Costs is not
    // covered.
    return std::all_of(sheets.begin(), sheets.end(),
                       [&](const std::string& s) { return state_.grants.contains(grantKey(command, s)); });
}

void RunShared::learnNumbers(std::string_view text) const {
    if (text.empty()) return;
    auto tokens = NumberTokens::extract(text, 20000);  // scanned outside the lock
    std::lock_guard guard(lock_);
    // The size is tested before the merge, so the last batch may carry the set past the limit;
    // after that new numbers are dropped silently.
    if (state_.knownNumbers.size() >= 200000) return;
    state_.knownNumbers.merge(tokens);
}

void RunShared::restore(std::vector<RunChange> changes) const {
    std::lock_guard guard(lock_);
    // Counted before the move below, which would leave nothing to count. Both values replace what
    // was there.
    state_.cellsChanged = AgentRunReport::totalCells(changes);
    state_.changes = std::move(changes);
}

BudgetSnapshot RunShared::snapshot() const {
    std::lock_guard guard(lock_);
    BudgetSnapshot s;
    s.steps = state_.turns;
    s.toolCalls = state_.toolCalls;
    s.inputTokens = state_.usage.inputTokens;
    s.outputTokens = state_.usage.outputTokens;
    s.knownCostUSD = state_.knownCost;
    s.costIsComplete = state_.costComplete;
    s.cellChanges = state_.cellsChanged;
    // Earlier time plus the time of this object: 120 seconds before and 30 now give 150. The
    // steady clock keeps changes of the system time out of it.
    s.elapsedSeconds =
        elapsedBefore + std::chrono::duration<double>(std::chrono::steady_clock::now() - startedTick).count();
    s.limits = budgets;
    return s;
}

// snapshot() has released the lock before the checks start. Tokens come before cost and cost
// before time, so when several limits are reached the first in that order is reported.
std::optional<DiduzAgentBudgetKind> RunShared::exhaustedBudget() const {
    const BudgetSnapshot s = snapshot();
    // Skipped while neither count is known; a single missing one counts as 0. With a limit of
    // 1000, 900 in and none out passes, and 900 in with 100 out is exhausted.
    if (budgets.maxTotalTokens && (s.inputTokens || s.outputTokens) &&
        s.inputTokens.value_or(0) + s.outputTokens.value_or(0) >= *budgets.maxTotalTokens)
        return DiduzAgentBudgetKind::tokens;
    // A limit of 0 is reached at once, before anything has been spent. A negative limit takes
    // effect only when some cost is known.
    if (budgets.maxCostUSD && s.knownCostUSD >= *budgets.maxCostUSD && (s.knownCostUSD > 0 || *budgets.maxCostUSD == 0))
        return DiduzAgentBudgetKind::cost;
    if (budgets.wallClockSeconds && s.elapsedSeconds >= *budgets.wallClockSeconds) return DiduzAgentBudgetKind::wallClock;
    return std::nullopt;
}

void RunShared::add(const std::optional<HalyxCore::TokenUsage>& usage, const HalyxCore::CostEstimate& cost) const {
    std::lock_guard guard(lock_);
    if (usage) {
        HalyxCore::TokenUsage next;
        next.inputTokens = HalyxCore::TokenUsage::sum({state_.usage.inputTokens, usage->inputTokens});
        next.outputTokens = HalyxCore::TokenUsage::sum({state_.usage.outputTokens, usage->outputTokens});
        state_.usage = next;
    }
    using Basis = HalyxCore::CostEstimate::Basis;
    // Costs nothing, so the total stays complete; the tokens were already added above.
    if (cost.basis == Basis::onDevice) return;
    if (cost.basis == Basis::unavailable || !cost.amountUSD) {
        // Nothing here sets the flag back to true. Costs of 0.02, unknown and 0.03 end as a known
        // 0.05 marked incomplete.
        state_.costComplete = false;
        return;
    }
    state_.knownCost += *cost.amountUSD;
}

void RunShared::noteRead(const DiduzAI::DataDisclosure::Item& item, std::int64_t cells) const {
    std::lock_guard guard(lock_);
    // The list holds distinct items up to its limit, but the cells are added on each call: the
    // same 10-cell item noted twice gives one item and 20 cells.
    if (state_.disclosureItems.size() < 200 &&
        std::find(state_.disclosureItems.begin(), state_.disclosureItems.end(), item) == state_.disclosureItems.end())
        state_.disclosureItems.push_back(item);
    state_.disclosedCells += cells;
}

void RunShared::note(const std::string& text) const {
    std::lock_guard guard(lock_);
    if (std::find(state_.notes.begin(), state_.notes.end(), text) == state_.notes.end()) state_.notes.push_back(text);
}

void RunShared::setPendingApproval(std::optional<AgentApprovalRequest> request) const {
    std::function<void()> hook;
    {
        std::lock_guard guard(lock_);
        // Setting an equal request again is no change, so the hook does not run.
        if (state_.pendingApproval == request) return;
        state_.pendingApproval = std::move(request);
        hook = state_.pendingHook;  // a copy: the hook stays installed for the next change
    }
    if (hook) hook();
}

// Does not run the hook for an approval that is already pending; it first runs at the next change.
// An empty function switches the notice off.
void RunShared::setPendingHook(std::function<void()> hook) const {
    std::lock_guard guard(lock_);
    state_.pendingHook = std::move(hook);
}

AgentScope::AgentScope(std::string name, std::int64_t depth, bool readOnly, const std::vector<std::string>& permitted,
                       std::vector<std::string> loaded)
    : name(std::move(name)), depth(depth), readOnly(readOnly), permitted(permitted.begin(), permitted.end()) {
    // The starting names are taken as given; only load() checks names against the permitted set.
    state_.loaded = std::move(loaded);
}

// With a and b permitted and b loaded, asking for a, b, a, x returns only a and leaves b, a
// loaded. Names that are not permitted are skipped without an error.
std::vector<std::string> AgentScope::load(const std::vector<std::string>& names) const {
    std::lock_guard guard(lock_);
    const std::vector<std::string> before = state_.loaded;
    std::vector<std::string> taken;
    for (const auto& n : names) {
        if (!permitted.contains(n)) continue;
        if (std::find(before.begin(), before.end(), n) != before.end()) continue;
        if (std::find(taken.begin(), taken.end(), n) != taken.end()) continue;
        taken.push_back(n);
    }
    state_.loaded.insert(state_.loaded.end(), taken.begin(), taken.end());
    return taken;
}

std::vector<std::string> AgentScope::loaded() const {
    std::lock_guard guard(lock_);
    return state_.loaded;
}

}  // namespace DiduzAgent
