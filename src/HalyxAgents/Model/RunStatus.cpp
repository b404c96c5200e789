/*
 * Holds the bookkeeping of a run's cost and token use, and the JSON forms of its status, its info,
 * its budget warnings and its dates. The ledger sorts each turn's estimate into a counter as it
 * arrives, and the total is worked out from those counters on demand, so the counters must survive
 * saving for a resumed run to report the same cost. The date and UUID helpers are shared with the
 * checkpoint code.
 */
#include "HalyxAgents/Model/RunStatus.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "Platform/Json.hpp"

namespace HalyxAgents {

namespace J = Platform::Json;
using HalyxCore::CostEstimate;

namespace {
// 2001-01-01T00:00:00Z in seconds since 1970.
constexpr double referenceDate = 978307200.0;
}  // namespace

// Stored dates count seconds from 2001, not 1970: a time 978307260 seconds after 1970 is written
// as 60, and earlier dates than 2001 come out negative.
nlohmann::json agentDateToJSON(Date d) {
    const double since1970 = std::chrono::duration<double>(d.time_since_epoch()).count();
    return since1970 - referenceDate;
}

Date decodeAgentDate(const nlohmann::json& j) {
    const double seconds = J::getDouble(j) + referenceDate;
    // The limit applies after the shift to 1970 and in both directions. The isfinite test is
    // needed for NaN, which would pass the size comparison; the message quotes the number as
    // stored.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e15) J::fail("The date " + j.dump() + " is out of range.");
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds)));
}

Platform::Uuid decodeUuid(const nlohmann::json& j) {
    auto u = Platform::Uuid::fromString(J::getString(j));
    if (!u) J::fail("Attempted to decode UUID from invalid UUID string.");
    return *u;
}

// Each estimate raises exactly one of onDeviceTurns, unknownTurns and knownTurns. estimatedTurns
// is a subset of knownTurns, so adding it to the others would count turns twice.
void CostLedger::add(const CostEstimate& e) {
    using B = CostEstimate::Basis;
    if (e.basis == B::onDevice) {
        // The on-device test comes first, so such a turn counts as on-device even when it carries
        // no amount.
        ++onDeviceTurns;
    } else if (e.basis == B::unavailable || !e.amountUSD) {
        ++unknownTurns;
    } else {
        knownUSD += *e.amountUSD;
        ++knownTurns;
        if (e.basis == B::estimatedFromUsage || e.basis == B::estimatedFromText) ++estimatedTurns;
        // The latest estimate that has a pricing date wins; one without a date leaves the earlier
        // value in place.
        if (e.pricingAsOf) pricingAsOf = e.pricingAsOf;
    }
}

// A single unknown turn makes the whole total unavailable, because the known sum alone would
// understate the cost; an empty ledger is unavailable too. On-device turns add nothing to the sum.
// With known turns of 0.01 and 0.02, one of them estimated, and three on-device turns, the result
// is 0.03 marked as estimated from usage.
CostEstimate CostLedger::total() const {
    if (unknownTurns > 0 || knownTurns + onDeviceTurns == 0) return CostEstimate::unavailable();
    if (knownTurns == 0) return CostEstimate::onDevice();
    return {knownUSD, estimatedTurns > 0 ? CostEstimate::Basis::estimatedFromUsage : CostEstimate::Basis::reportedByProvider,
            pricingAsOf};
}

HalyxCore::TokenUsage adding(const HalyxCore::TokenUsage& a, const HalyxCore::TokenUsage& b) {
    // A count missing on one side is taken as 0, but missing on both sides stays missing, so "not
    // reported" is not turned into zero: 100 and nothing give 100. The explicit return type is
    // needed because the two returns have different types.
    const auto sum = [](auto x, auto y) -> decltype(x) {
        if (!x && !y) return std::nullopt;
        return x.value_or(0) + y.value_or(0);
    };
    return HalyxCore::TokenUsage::make(sum(a.inputTokens, b.inputTokens), sum(a.outputTokens, b.outputTokens),
                                       sum(a.cachedInputTokens, b.cachedInputTokens),
                                       sum(a.cacheWriteTokens, b.cacheWriteTokens),
                                       sum(a.reasoningTokens, b.reasoningTokens),
                                       sum(a.reportedCostUSD, b.reportedCostUSD));
}

std::string AgentRunStatus::label() const {
    struct Labeller {
        std::string operator()(Completed) const { return "Completed"; }
        std::string operator()(Stopped) const { return "Stopped"; }
        // The qualified name is required, since plain label would find the member function being
        // defined. A token budget gives "Stopped at the token limit".
        std::string operator()(BudgetExceeded b) const { return "Stopped at the " + std::string(HalyxAgents::label(b.kind)); }
        std::string operator()(const Failed& f) const { return "Failed: " + f.reason; }
        std::string operator()(const CycleDetected& c) const { return "Stopped: " + c.reason; }
    };
    return std::visit(Labeller{}, value);
}

nlohmann::json toJSON(const CostLedger& c) {
    nlohmann::json j = {{"knownUSD", c.knownUSD},         {"knownTurns", c.knownTurns},
                        {"unknownTurns", c.unknownTurns}, {"onDeviceTurns", c.onDeviceTurns},
                        {"estimatedTurns", c.estimatedTurns}};
    if (c.pricingAsOf) j["pricingAsOf"] = *c.pricingAsOf;
    return j;
}

CostLedger decodeCostLedger(const nlohmann::json& j) {
    CostLedger c;
    c.knownUSD = J::getDouble(J::member(j, "knownUSD"));
    c.knownTurns = J::getInteger(J::member(j, "knownTurns"));
    c.unknownTurns = J::getInteger(J::member(j, "unknownTurns"));
    c.onDeviceTurns = J::getInteger(J::member(j, "onDeviceTurns"));
    c.estimatedTurns = J::getInteger(J::member(j, "estimatedTurns"));
    if (const auto* m = J::optionalMember(j, "pricingAsOf")) c.pricingAsOf = J::getString(*m);
    return c;
}

// Writes an object with one key naming the case. Its value is an empty object or holds the payload
// under "_0", as in {"budgetExceeded":{"_0":"tokens"}}. A new alternative in the variant will not
// compile until the encoder handles it.
nlohmann::json toJSON(const AgentRunStatus& s) {
    struct Encoder {
        nlohmann::json operator()(AgentRunStatus::Completed) const { return {{"completed", nlohmann::json::object()}}; }
        nlohmann::json operator()(AgentRunStatus::Stopped) const { return {{"stopped", nlohmann::json::object()}}; }
        nlohmann::json operator()(AgentRunStatus::BudgetExceeded b) const {
            return {{"budgetExceeded", {{"_0", std::string(rawValue(b.kind))}}}};
        }
        nlohmann::json operator()(const AgentRunStatus::Failed& f) const { return {{"failed", {{"_0", f.reason}}}}; }
        nlohmann::json operator()(const AgentRunStatus::CycleDetected& c) const {
            return {{"cycleDetected", {{"_0", c.reason}}}};
        }
    };
    return std::visit(Encoder{}, s.value);
}

AgentRunStatus decodeAgentRunStatus(const nlohmann::json& j) {
    J::requireObject(j);
    static constexpr std::string_view cases[] = {"completed", "stopped", "budgetExceeded", "failed", "cycleDetected"};
    std::string_view found;
    int count = 0;
    // Only the known case names are counted, so an unrelated extra key is ignored, while two known
    // names or none are an error.
    for (auto name : cases)
        if (j.contains(name)) {
            found = name;
            ++count;
        }
    if (count != 1) J::fail("Invalid number of keys found, expected one.");
    const auto& payload = j.at(std::string(found));
    J::requireObject(payload);
    if (found == "completed") return {AgentRunStatus::Completed{}};
    if (found == "stopped") return {AgentRunStatus::Stopped{}};
    if (found == "budgetExceeded") return {AgentRunStatus::BudgetExceeded{decodeBudgetKind(J::member(payload, "_0"))}};
    // Both remaining cases carry a reason string. The last return is reached by elimination, so a
    // name added to cases needs its own branch above or it would be read as cycleDetected.
    const std::string reason = J::getString(J::member(payload, "_0"));
    if (found == "failed") return {AgentRunStatus::Failed{reason}};
    return {AgentRunStatus::CycleDetected{reason}};
}

nlohmann::json toJSON(const AgentRunInfo& i) {
    return {{"runID", i.runID.string()},
            {"profileID", i.profileID},
            {"profileName", i.profileName},
            {"goal", i.goal},
            {"model", HalyxCore::toJSON(i.model)},
            {"tools", i.tools},
            {"resumedAfterStep", i.resumedAfterStep},
            {"startedAt", agentDateToJSON(i.startedAt)}};
}

AgentRunInfo decodeAgentRunInfo(const nlohmann::json& j) {
    // The values are matched to the fields of AgentRunInfo by position. The three strings in a row
    // would still compile if swapped, so this order must follow the struct.
    return {decodeUuid(J::member(j, "runID")),
            J::getString(J::member(j, "profileID")),
            J::getString(J::member(j, "profileName")),
            J::getString(J::member(j, "goal")),
            HalyxCore::decodeModelRef(J::member(j, "model")),
            decodeStringList(J::member(j, "tools")),
            J::getInteger(J::member(j, "resumedAfterStep")),
            decodeAgentDate(J::member(j, "startedAt"))};
}

nlohmann::json toJSON(const BudgetWarning& w) { return {{"kind", toJSON(w.kind)}, {"message", w.message}}; }

BudgetWarning decodeBudgetWarning(const nlohmann::json& j) {
    return {decodeBudgetKind(J::member(j, "kind")), J::getString(J::member(j, "message"))};
}

}  // namespace HalyxAgents
