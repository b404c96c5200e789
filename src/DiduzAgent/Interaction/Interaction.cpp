// GCC 12 reports the moves of the JSON variants inside these records as possibly uninitialised; they are not.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "DiduzAgent/Interaction/Interaction.hpp"

namespace DiduzAgent {

namespace J = Platform::Json;
using namespace JsonForm;

// Indexed by the variant's position, so the order must stay that of the alternatives: Approve 0,
// ApproveForRun 1, Reject 2, Modify 3. A default-constructed decision is a Reject and reads
// "rejected".
std::string AgentApprovalDecision::label() const {
    static constexpr const char* labels[] = {"approved", "approved for the rest of the run", "rejected", "modified"};
    return labels[value.index()];
}

Json toJSON(const AgentApprovalRequest& r) {
    Json out = Json::object();
    out["id"] = r.id;
    out["runID"] = uuid(r.runID);
    out["agent"] = r.agent;
    out["callID"] = r.callID;
    out["tool"] = r.tool;
    out["commandID"] = r.commandID;
    out["commandTitle"] = r.commandTitle;
    out["risk"] = std::string(rawValue(r.risk));
    out["input"] = command(r.input);
    // Empty optionals leave their key out instead of writing null; decodeApprovalRequest reads
    // these same keys as optional, so an empty value survives the round trip.
    if (r.workbook) out["workbook"] = r.workbook->rawValue;
    if (r.preview) out["preview"] = command(r.preview->json());
    if (r.previewOutput) out["previewOutput"] = command(*r.previewOutput);
    if (r.code) out["code"] = *r.code;
    out["reasons"] = strings(r.reasons);
    out["warnings"] = strings(r.warnings);
    out["canApproveForRun"] = r.canApproveForRun;
    out["modification"] = r.modification;
    return out;
}

AgentApprovalRequest decodeApprovalRequest(const Json& j) {
    AgentApprovalRequest r;
    r.id = text(j, "id");
    r.runID = decodeUuid(J::member(j, "runID"));
    r.agent = text(j, "agent");
    r.callID = text(j, "callID");
    r.tool = text(j, "tool");
    r.commandID = text(j, "commandID");
    r.commandTitle = text(j, "commandTitle");
    r.risk = J::getEnum<AgentToolRisk>(J::member(j, "risk"), agentToolRiskFromRaw, "AgentToolRisk");
    // Looked up by key alone: a present null still reaches decodeCommand, while a missing key
    // fails. The dereference below relies on J::fail not returning.
    auto input = j.find("input");
    if (input == j.end()) J::fail("No value associated with key \"input\".");
    r.input = decodeCommand(*input);
    if (const Json* w = J::optionalMember(j, "workbook")) r.workbook = DiduzCommands::WorkbookID{J::getString(*w)};
    if (const Json* p = J::optionalMember(j, "preview")) {
        // The change set reports malformed data with its own exception type. It is turned into a
        // J::fail here, so a bad preview surfaces like the other decoding failures of this
        // function.
        try {
            r.preview = DiduzCommands::ChangeSet::fromJSON(decodeCommand(*p));
        } catch (const DiduzCommands::JSONDecodingError& e) {
            J::fail(e.what());
        }
    }
    if (const Json* o = J::optionalMember(j, "previewOutput")) r.previewOutput = decodeCommand(*o);
    if (const Json* c = J::optionalMember(j, "code")) r.code = J::getString(*c);
    r.reasons = decodeStrings(J::member(j, "reasons"));
    r.warnings = decodeStrings(J::member(j, "warnings"));
    r.canApproveForRun = flag(j, "canApproveForRun");
    r.modification = integer(j, "modification");
    return r;
}

// Writes an object with one key, the case name, whose value holds the case's data. A rejection
// with the reason "too broad" becomes {"reject":{"reason":"too broad"}}; one without a reason
// becomes {"reject":{}}, and an approval {"approve":{}}.
Json toJSON(const AgentApprovalDecision& d) {
    Json payload = Json::object();
    if (const auto* r = std::get_if<AgentApprovalDecision::Reject>(&d.value); r && r->reason) payload["reason"] = *r->reason;
    if (const auto* m = std::get_if<AgentApprovalDecision::Modify>(&d.value)) payload["input"] = command(m->input);
    // Same order as the variant's alternatives, and the same spellings decodeApprovalDecision
    // compares with; changing one side alone breaks the round trip.
    static constexpr const char* names[] = {"approve", "approveForRun", "reject", "modify"};
    Json out = Json::object();
    out[names[d.value.index()]] = payload;
    return out;
}

AgentApprovalDecision decodeApprovalDecision(const Json& j) {
    auto [name, payload] = oneCase(j, {"approve", "approveForRun", "reject", "modify"});
    if (name == "approve") return AgentApprovalDecision::approve();
    if (name == "approveForRun") return AgentApprovalDecision::approveForRun();
    if (name == "reject") {
        // Stays empty when the key is absent, so a rejection without a reason decodes to a value
        // equal to the one encoded.
        std::optional<std::string> reason;
        if (const Json* r = J::optionalMember(*payload, "reason")) reason = J::getString(*r);
        return AgentApprovalDecision::reject(reason);
    }
    // Reached by elimination: what is left of the four names is "modify". A fifth case would need
    // its own branch above, or it would be read as a modification.
    auto input = payload->find("input");
    if (input == payload->end()) J::fail("No value associated with key \"input\".");
    return AgentApprovalDecision::modify(decodeCommand(*input));
}

Json toJSON(const AgentQuestion& q) {
    Json out = Json::object();
    out["id"] = q.id;
    out["runID"] = uuid(q.runID);
    out["agent"] = q.agent;
    out["question"] = q.question;
    out["options"] = strings(q.options);
    return out;
}

AgentQuestion decodeQuestion(const Json& j) {
    // Filled by position in AgentQuestion's member order. Several members are strings, so swapping
    // two entries would still compile and mix up their values.
    return {text(j, "id"), decodeUuid(J::member(j, "runID")), text(j, "agent"), text(j, "question"),
            decodeStrings(J::member(j, "options"))};
}

}  // namespace DiduzAgent
