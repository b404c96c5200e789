/*
 * Decides whether a tool call must be put to the user, remembers the answers for the rest of a
 * run, and converts requests, decisions and grants to and from JSON. needsApproval is asked before
 * a call; record then turns an allowing answer into entries of the two sets, which the next
 * needsApproval reads. Both form their entries with key, so a grant is found again only for the
 * same tool and scope. Each JSON writer and its decoder must agree on member names.
 */
#include "HalyxAgents/Tools/Approvals.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "HalyxAgents/Model/AgentProfile.hpp"
#include "HalyxAgents/Model/RunStatus.hpp"
#include "Platform/Json.hpp"
#include "Platform/Text/Unicode.hpp"

namespace HalyxAgents {

namespace J = Platform::Json;

std::string ApprovalRequest::allowForRunLabel() const {
    return scope ? "Allow " + toolName + " for " + *scope + " during this run" : "Allow " + toolName + " during this run";
}

// The scope is lowered so that a grant for "Docs" also covers "docs", while the tool name keeps
// its case: "web_fetch" with "Docs" gives "web_fetch|docs". A call without a scope has a key of
// its own, so neither kind of grant covers the other.
std::string ApprovalGrants::key(std::string_view tool, const std::optional<std::string>& scope) {
    if (!scope) return std::string(tool);
    return std::string(tool) + "|" + Platform::toLower(*scope);
}

bool ApprovalGrants::needsApproval(std::string_view tool, ToolRisk risk, const std::optional<std::string>& scope) const {
    switch (risk) {
        case ToolRisk::safe:
            return false;
        case ToolRisk::readsUserData:
            // Looked up by name alone, so a reading tool found here is free for every scope.
            if (readsApproved.contains(std::string(tool))) return false;
            return !forRun.contains(key(tool, scope));
        case ToolRisk::writesUserData:
        case ToolRisk::sendsDataExternally:
        case ToolRisk::destructive:
            // Only the exact key counts here: a grant for one scope leaves the tool's other scopes
            // to be asked about.
            return !forRun.contains(key(tool, scope));
    }
    // Reached only by a value outside the enumeration, which is asked about rather than let
    // through.
    return true;
}

void ApprovalGrants::record(const ApprovalDecision& decision, std::string_view tool, ToolRisk risk,
                            const std::optional<std::string>& scope) {
    // A refusal adds nothing, and it leaves earlier grants in place.
    if (!decision.isAllowed()) return;
    if (std::holds_alternative<ApprovalDecision::AllowForRun>(decision.value)) forRun.insert(key(tool, scope));
    // AllowOnce counts here too: one allowed reading call frees the tool's later reading calls,
    // whatever their scope.
    if (risk == ToolRisk::readsUserData) readsApproved.insert(std::string(tool));
}

namespace {
// The first non-empty piece of a key split at "|".
std::string_view toolPart(std::string_view key) {
    while (!key.empty()) {
        auto bar = key.find('|');
        // Without a bar, find gives npos and substr takes the whole rest, so a key without a scope
        // is its own tool name.
        auto piece = key.substr(0, bar);
        if (!piece.empty()) return piece;
        if (bar == std::string_view::npos) break;
        key.remove_prefix(bar + 1);
    }
    return {};
}
}  // namespace

// Builds a new object from the entries whose tool is in the list and leaves this one unchanged, so
// the result can only be narrower. Scoped keys are judged by their tool part and keep their scope.
ApprovalGrants ApprovalGrants::restricted(std::span<const std::string> tools) const {
    const std::set<std::string, std::less<>> keep(tools.begin(), tools.end());
    ApprovalGrants out;
    for (const auto& k : forRun)
        if (keep.contains(toolPart(k))) out.forRun.insert(k);
    for (const auto& name : readsApproved)
        if (keep.contains(name)) out.readsApproved.insert(name);
    return out;
}

std::shared_ptr<ApprovalHandler> ClosureApprovalHandler::denyAll() {
    static const auto handler = std::make_shared<ClosureApprovalHandler>(
        [](const ApprovalRequest&) { return ApprovalDecision::deny("Approvals are not available in this context."); });
    return handler;
}

nlohmann::json toJSON(const ApprovalRequest& r) {
    nlohmann::json j = {{"id", r.id},
                        {"runID", r.runID.string()},
                        {"toolName", r.toolName},
                        {"risk", toJSON(r.risk)},
                        {"summary", r.summary},
                        {"arguments", r.arguments.toJSON()},
                        {"warnings", r.warnings}};
    if (r.scope) j["scope"] = *r.scope;
    return j;
}

ApprovalRequest decodeApprovalRequest(const nlohmann::json& j) {
    ApprovalRequest r;
    r.id = J::getString(J::member(j, "id"));
    r.runID = decodeUuid(J::member(j, "runID"));
    r.toolName = J::getString(J::member(j, "toolName"));
    r.risk = decodeToolRisk(J::member(j, "risk"));
    r.summary = J::getString(J::member(j, "summary"));
    J::requireObject(j);
    // Checked first so that at() below cannot throw the library's out_of_range, which the handler
    // for invalid_argument would not catch.
    if (!j.contains("arguments")) J::fail("No value associated with key \"arguments\".");
    try {
        r.arguments = HalyxCore::JSONValue::fromJSON(j.at("arguments"));
    } catch (const std::invalid_argument& e) {
        J::fail(e.what());
    }
    if (const auto* m = J::optionalMember(j, "scope")) r.scope = J::getString(*m);
    r.warnings = decodeStringList(J::member(j, "warnings"));
    return r;
}

nlohmann::json toJSON(const ApprovalDecision& d) {
    if (std::holds_alternative<ApprovalDecision::AllowOnce>(d.value)) return {{"allowOnce", nlohmann::json::object()}};
    if (std::holds_alternative<ApprovalDecision::AllowForRun>(d.value))
        return {{"allowForRun", nlohmann::json::object()}};
    // The one key names the answer and its value holds the details: a refusal with a reason
    // becomes {"deny":{"reason":"..."}}, one without becomes {"deny":{}}.
    nlohmann::json payload = nlohmann::json::object();
    if (const auto& reason = std::get<ApprovalDecision::Deny>(d.value).reason) payload["reason"] = *reason;
    return {{"deny", std::move(payload)}};
}

ApprovalDecision decodeApprovalDecision(const nlohmann::json& j) {
    J::requireObject(j);
    const int count = int(j.contains("allowOnce")) + int(j.contains("allowForRun")) + int(j.contains("deny"));
    // Two answers at once are as invalid as none, since either choice would be a guess. Unknown
    // keys are not counted.
    if (count != 1) J::fail("Invalid number of keys found, expected one.");
    if (j.contains("allowOnce")) return ApprovalDecision::allowOnce();
    if (j.contains("allowForRun")) return ApprovalDecision::allowForRun();
    const auto& payload = j.at("deny");
    J::requireObject(payload);
    std::optional<std::string> reason;
    if (const auto* m = J::optionalMember(payload, "reason")) reason = J::getString(*m);
    return ApprovalDecision::deny(std::move(reason));
}

nlohmann::json toJSON(const ApprovalGrants& g) { return {{"forRun", g.forRun}, {"readsApproved", g.readsApproved}}; }

ApprovalGrants decodeApprovalGrants(const nlohmann::json& j) {
    ApprovalGrants g;
    for (auto& s : decodeStringList(J::member(j, "forRun"))) g.forRun.insert(std::move(s));
    for (auto& s : decodeStringList(J::member(j, "readsApproved"))) g.readsApproved.insert(std::move(s));
    return g;
}

}  // namespace HalyxAgents
