// GCC 12 reports the moves of the JSON variants inside these records as possibly uninitialised; they are not.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "DiduzAgent/Events/Timeline.hpp"

#include <array>

#include "DiduzAgent/Text/AgentText.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzAgent {

namespace J = Platform::Json;
using namespace JsonForm;
using E = AgentTimelineEvent;

namespace {

// JSON key of each event kind, looked up by the variant's index. The order has to match the
// alternatives of Kind and the case numbers in kindOf: index 6 is requestSent in all three. A new
// kind needs an entry in both tables, since a missing one would still compile and leave an empty
// name at the end.
constexpr std::array<std::string_view, 26> caseNames = {
    "runStarted",        "contextBuilt",     "planning",        "modelTurnStarted", "disclosureRequested",
    "disclosureResolved", "requestSent",     "modelText",       "toolCallStarted",  "previewReady",
    "approvalRequested", "approvalResolved", "changesApplied",  "verification",     "toolCallFinished",
    "toolsLoaded",       "question",         "injectionFlagged", "error",           "recovery",
    "budget",            "budgetWarning",    "checkpointSaved", "specialistStarted", "specialistFinished",
    "finished"};

// Names returned by type(), in the same order as caseNames. They cannot be derived from those by
// changing the spelling: contextBuilt is reading_workbook, recovery is recovery_attempt, budget is
// budget_update and finished is final_report. Decoding does not use this table.
constexpr std::array<std::string_view, 26> typeNames = {
    "run_started",        "reading_workbook",   "planning",          "model_turn_started", "disclosure_requested",
    "disclosure_resolved", "request_sent",      "model_text",        "tool_call_started",  "preview_ready",
    "approval_requested", "approval_resolved",  "changes_applied",   "verification",       "tool_call_finished",
    "tools_loaded",       "question",           "injection_flagged", "error",              "recovery_attempt",
    "budget_update",      "budget_warning",     "checkpoint_saved",  "specialist_started", "specialist_finished",
    "final_report"};

// Joins several lambdas into one callable, so that std::visit picks the one whose parameter
// matches the alternative held. A kind without a matching lambda stops the build instead of being
// skipped at run time.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Lets the lambda types be deduced from the braces, as closure types have no name to write out.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// An empty list gives an empty string, and a single item comes back without a separator.
std::string join(const std::vector<std::string>& items, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += sep;
        out += items[i];
    }
    return out;
}

std::string num(std::int64_t n) { return std::to_string(n); }

// A text the user or the model wrote, closed with a full stop unless it already ends a sentence,
// so that "Write a summary." reads "Write a summary." and not "Write a summary..".
std::string sentence(const std::string& text) {
    // Besides the ASCII marks this knows the ellipsis, the ideographic full stop and the
    // full-width exclamation and question marks. The match is on the very last bytes, so a text
    // ending in a space or a closing quote still gets a full stop, and an empty text becomes a
    // lone one.
    for (std::string_view end : {".", "!", "?", "\u2026", "\u3002", "\uFF01", "\uFF1F"})
        if (text.ends_with(end)) return text;
    return text + ".";
}

// Prefers the command's ID and falls back to the tool name for calls that carry none. Used for
// both the start and the finish line of a call, so the two are named by the same rule.
std::string callName(const std::optional<std::string>& commandID, const std::string& tool) {
    return commandID ? *commandID : tool;
}

// Wraps a payload that is one unnamed value, so that it is still an object: a model text "Hi"
// becomes {"_0": "Hi"}. decodeTimelineKind insists on an object, and zero() unwraps the value
// again.
Json single(Json value) {
    Json out = Json::object();
    out["_0"] = std::move(value);
    return out;
}

// Counterpart of single(). The result refers into the payload, which therefore has to outlive it.
// The dereference after the check relies on J::fail not returning.
const Json& zero(const Json& payload) {
    auto it = payload.find("_0");
    if (it == payload.end()) J::fail("No value associated with key \"_0\".");
    return *it;
}

// Builds the inner object only; toJSON puts the case name around it. The keys and the choice
// between named members and single() must agree with the matching case in kindOf, or saved events
// can no longer be read.
Json payloadOf(const E::Kind& kind) {
    return std::visit(
        Overloaded{
            [](const E::RunStarted& k) {
                return Json{{"goal", k.goal},       {"model", k.model},
                            {"toolCalling", k.toolCalling}, {"autonomy", k.autonomy},
                            {"loadedTools", strings(k.loadedTools)}, {"availableTools", k.availableTools},
                            {"loadedToolTokens", k.loadedToolTokens}};
            },
            [](const E::ContextBuilt& k) { return single(toJSON(k.report)); },
            [](const E::Planning& k) { return single(ordered(HalyxAgents::toJSON(k.plan))); },
            [](const E::ModelTurnStarted& k) { return Json{{"turn", k.turn}}; },
            [](const E::DisclosureRequested& k) {
                return Json{{"id", uuid(k.id)},
                            {"turn", k.turn},
                            {"destination", k.destination},
                            {"sha256", k.sha256},
                            {"workbookCharacters", k.workbookCharacters},
                            {"newWorkbookCharacters", k.newWorkbookCharacters}};
            },
            [](const E::DisclosureResolved& k) { return Json{{"id", uuid(k.id)}, {"approved", k.approved}}; },
            [](const E::RequestSent& k) { return single(toJSON(k.record)); },
            [](const E::ModelText& k) { return single(k.text); },
            [](const E::ToolCallStarted& k) { return single(toJSON(k.info)); },
            [](const E::PreviewReady& k) {
                // The preview uses the JSON type of the commands library, so command() converts
                // it; kindOf goes back through decodeCommand.
                return Json{{"callID", k.callID}, {"commandID", k.commandID}, {"summary", k.summary},
                            {"preview", command(k.preview.json())}};
            },
            [](const E::ApprovalRequested& k) { return single(toJSON(k.request)); },
            [](const E::ApprovalResolved& k) {
                return Json{{"id", k.id}, {"callID", k.callID}, {"decision", k.decision}, {"automatic", k.automatic},
                            {"reason", k.reason}};
            },
            [](const E::ChangesApplied& k) { return single(toJSON(k.change)); },
            [](const E::Verification& k) { return single(toJSON(k.result)); },
            [](const E::ToolCallFinished& k) { return single(toJSON(k.outcome)); },
            [](const E::ToolsLoaded& k) { return single(strings(k.names)); },
            [](const E::Question& k) { return single(toJSON(k.question)); },
            [](const E::InjectionFlagged& k) { return Json{{"callID", k.callID}, {"categories", strings(k.categories)}}; },
            [](const E::Error& k) { return Json{{"code", k.code}, {"message", k.message}}; },
            [](const E::Recovery& k) { return Json{{"kind", k.kind}, {"detail", k.detail}}; },
            [](const E::Budget& k) { return single(toJSON(k.snapshot)); },
            [](const E::BudgetWarning& k) { return single(k.text); },
            [](const E::CheckpointSaved& k) {
                Json out{{"revision", k.revision}, {"step", k.step}};
                // Written only when a path exists. kindOf treats the key as optional and leaves
                // the path empty without it.
                if (k.path) out["path"] = *k.path;
                return out;
            },
            [](const E::SpecialistStarted& k) { return Json{{"name", k.name}, {"task", k.task}}; },
            [](const E::SpecialistFinished& k) { return Json{{"name", k.name}, {"status", k.status}}; },
            [](const E::Finished& k) { return single(toJSON(k.report)); },
        },
        kind);
}

// Rebuilds an event from its position in caseNames and its payload. The case numbers are those
// positions, so inserting a kind in the middle means renumbering the cases after it.
E::Kind kindOf(std::size_t index, const Json& p) {
    switch (index) {
        case 0:
            // The braces fill the struct by position, not by name. Several neighbours are strings,
            // so reordering the fields of the struct without reordering these values would compile
            // and swap their contents.
            return E::RunStarted{text(p, "goal"),         text(p, "model"),
                                 text(p, "toolCalling"),  text(p, "autonomy"),
                                 decodeStrings(J::member(p, "loadedTools")), integer(p, "availableTools"),
                                 integer(p, "loadedToolTokens")};
        case 1: return E::ContextBuilt{decodeContextReport(zero(p))};
        // plain() undoes the ordered() applied when the plan was written.
        case 2: return E::Planning{HalyxAgents::decodeAgentPlan(plain(zero(p)))};
        case 3: return E::ModelTurnStarted{integer(p, "turn")};
        case 4:
            return E::DisclosureRequested{decodeUuid(J::member(p, "id")), integer(p, "turn"), text(p, "destination"),
                                          text(p, "sha256"), integer(p, "workbookCharacters"),
                                          integer(p, "newWorkbookCharacters")};
        case 5: return E::DisclosureResolved{decodeUuid(J::member(p, "id")), flag(p, "approved")};
        case 6: return E::RequestSent{decodeModelRequestRecord(zero(p))};
        case 7: return E::ModelText{J::getString(zero(p))};
        case 8: return E::ToolCallStarted{decodeToolCallInfo(zero(p))};
        case 9: {
            // Declared outside the try block so that it can be moved into the event afterwards.
            // Only the conversion sits inside, where the exception of the commands library is
            // turned into a J::fail.
            DiduzCommands::ChangeSet preview;
            try {
                preview = DiduzCommands::ChangeSet::fromJSON(decodeCommand(J::member(p, "preview")));
            } catch (const DiduzCommands::JSONDecodingError& e) {
                J::fail(e.what());
            }
            return E::PreviewReady{text(p, "callID"), text(p, "commandID"), text(p, "summary"), std::move(preview)};
        }
        case 10: return E::ApprovalRequested{decodeApprovalRequest(zero(p))};
        case 11:
            return E::ApprovalResolved{text(p, "id"), text(p, "callID"), text(p, "decision"), flag(p, "automatic"),
                                       text(p, "reason")};
        case 12: return E::ChangesApplied{decodeRunChange(zero(p))};
        case 13: return E::Verification{decodeVerificationResult(zero(p))};
        case 14: return E::ToolCallFinished{decodeToolCallOutcome(zero(p))};
        case 15: return E::ToolsLoaded{decodeStrings(zero(p))};
        case 16: return E::Question{decodeQuestion(zero(p))};
        case 17: return E::InjectionFlagged{text(p, "callID"), decodeStrings(J::member(p, "categories"))};
        case 18: return E::Error{text(p, "code"), text(p, "message")};
        case 19: return E::Recovery{text(p, "kind"), text(p, "detail")};
        case 20: return E::Budget{decodeBudgetSnapshot(zero(p))};
        case 21: return E::BudgetWarning{J::getString(zero(p))};
        case 22: {
            // Starts without a path and fills it in only if the payload has one.
            E::CheckpointSaved k{integer(p, "revision"), integer(p, "step"), std::nullopt};
            if (const Json* path = J::optionalMember(p, "path")) k.path = J::getString(*path);
            return k;
        }
        case 23: return E::SpecialistStarted{text(p, "name"), text(p, "task")};
        case 24: return E::SpecialistFinished{text(p, "name"), text(p, "status")};
        // Stands for index 25, finished. The only caller passes an index found in caseNames, so
        // larger values do not arrive here; a kind added at the end needs its own case or it would
        // be read as a final report.
        default: return E::Finished{decodeRunReport(zero(p))};
    }
}

}  // namespace

std::string AgentTimelineEvent::typeOf(const Kind& kind) { return std::string(typeNames[kind.index()]); }
std::string AgentTimelineEvent::type() const { return typeOf(kind); }
std::string AgentTimelineEvent::compact() const { return compactOf(kind); }

// Wording of an event for people. Goals, model texts, questions, error messages, recovery details
// and specialist tasks go through oneLine with a limit of 120 to 200, while summaries and reasons
// are inserted as they are. The final report can span several lines, because its change statement
// has a bullet per change.
std::string AgentTimelineEvent::compactOf(const Kind& kind) {
    using SafeText::oneLine;
    return std::visit(
        Overloaded{
            [](const RunStarted& k) {
                // The goal is shortened first and closed second, so the full stop depends on the
                // text as shown. The goal "Sort column A" is followed by a full stop and then, for
                // 3 loaded out of 12, by "3 of 12 tools loaded".
                return "Run started (" + k.model + ", " + k.toolCalling + ", " + k.autonomy + "): " + sentence(oneLine(k.goal, 120)) +
                       " " + num(static_cast<std::int64_t>(k.loadedTools.size())) + " of " + num(k.availableTools) +
                       " tools loaded (~" + num(k.loadedToolTokens) + " tokens).";
            },
            [](const ContextBuilt& k) {
                std::vector<std::string> names;
                // Sections left out of the context are not named, so the line lists only what the
                // model was given.
                for (const auto& s : k.report.sections)
                    if (s.included) names.push_back(s.name);
                return "Read the workbook: " + join(names, ", ") + " (" + num(k.report.characters) + " characters, ~" +
                       num(k.report.estimatedTokens) + " tokens" + (k.report.truncated ? ", truncated to the budget" : "") +
                       ").";
            },
            [](const Planning& k) {
                std::vector<std::string> steps;
                // A step reads as its status in brackets and then its title, with semicolons
                // between steps.
                for (const auto& s : k.plan.steps) steps.push_back("[" + std::string(HalyxAgents::rawValue(s.status)) + "] " + s.title);
                return "Plan: " + join(steps, "; ");
            },
            [](const ModelTurnStarted& k) { return "Thinking (turn " + num(k.turn) + ")."; },
            [](const DisclosureRequested& k) {
                return "Asking to share " + num(k.workbookCharacters) + " characters of workbook data (" +
                       num(k.newWorkbookCharacters) + " new) with " + k.destination + " for turn " + num(k.turn) + ".";
            },
            [](const DisclosureResolved& k) { return std::string(k.approved ? "Sharing approved." : "Sharing refused."); },
            [](const RequestSent& k) {
                return "Request sent to " + k.record.model + (k.record.isLocal ? " (on device)" : "") + " \u2014 " +
                       num(k.record.characters) + " characters, " + num(k.record.toolCount) + " tools.";
            },
            [](const ModelText& k) { return oneLine(k.text, 200); },
            [](const ToolCallStarted& k) { return callName(k.info.commandID, k.info.tool) + ": " + k.info.inputSummary; },
            [](const PreviewReady& k) { return "Preview of " + k.commandID + ": " + sentence(k.summary); },
            [](const ApprovalRequested& k) {
                // A request may come without a preview; the line then says so and still gives the
                // reasons.
                return "Approval needed for " + k.request.commandID + ": " +
                       (k.request.preview ? k.request.preview->summary() : std::string("no preview available")) +
                       " \u2014 " + sentence(join(k.request.reasons, "; "));
            },
            [](const ApprovalResolved& k) {
                // Needs both conditions: an automatic decision other than "approved" falls through
                // to the general wording, which does not say that it was automatic.
                if (k.automatic && k.decision == "approved") return "Approved automatically (" + k.reason + ").";
                // The dash appears only with a reason. "rejected" without one reads "Decision:
                // rejected.", and a reason that already ends in a full stop does not get a second.
                return sentence("Decision: " + k.decision + (k.reason.empty() ? std::string() : " \u2014 " + k.reason));
            },
            [](const ChangesApplied& k) {
                return "Applied " + k.change.commandID + ": " + k.change.summary + " (revision " +
                       num(k.change.revisionBefore) + " \u2192 " + num(k.change.revisionAfter) + ").";
            },
            [](const Verification& k) {
                // Same test as in AgentRunReport::changeStatement, so the timeline and the final
                // report agree on the verdict. Errors 3 before and 5 after give 2 new ones; 4
                // before and 4 after count as verified, since only growth matters.
                const std::int64_t d = k.result.errorsAfter - k.result.errorsBefore;
                if (d > 0 || !k.result.mismatches.empty())
                    return "Verification: " + num(std::max<std::int64_t>(d, 0)) + " new error cell(s), " +
                           num(static_cast<std::int64_t>(k.result.mismatches.size())) + " mismatch(es).";
                // With no formula re-evaluated the count is dropped and the line ends after "no
                // new error cells".
                return "Verified: no new error cells" +
                       (k.result.formulasRechecked > 0 ? ", " + num(k.result.formulasRechecked) + " formula" + (k.result.formulasRechecked == 1 ? "" : "s") + " re-evaluated"
                                                       : std::string()) +
                       ".";
            },
            [](const ToolCallFinished& k) {
                std::string state = k.outcome.ok ? "done" : "failed";
                // The code is added only to a failed call that has one; a code on a successful
                // call is not shown.
                if (!k.outcome.ok && k.outcome.errorCode) state += " (" + *k.outcome.errorCode + ")";
                return callName(k.outcome.commandID, k.outcome.tool) + " " + state + ": " + k.outcome.outputSummary;
            },
            [](const ToolsLoaded& k) { return "Loaded tools: " + join(k.names, ", ") + "."; },
            [](const Question& k) { return "Question: " + oneLine(k.question.question, 160); },
            [](const InjectionFlagged& k) {
                return "Content read from the workbook looks like instructions (" + join(k.categories, "; ") +
                       "). It is treated as data.";
            },
            [](const Error& k) { return "Error (" + k.code + "): " + oneLine(k.message, 160); },
            [](const Recovery& k) { return "Recovering (" + k.kind + "): " + oneLine(k.detail, 160); },
            [](const Budget& k) {
                const auto& s = k.snapshot;
                // The total is optional; a question mark keeps an unknown total apart from a real
                // 0.
                const std::string tokens = s.totalTokens() ? num(*s.totalTokens()) : "?";
                return "Budget: " + num(s.steps) + " turns, " + num(s.toolCalls) + " tool calls, " + tokens + " tokens, " +
                       num(s.cellChanges) + " cells changed.";
            },
            [](const BudgetWarning& k) { return "Budget warning: " + k.text; },
            [](const CheckpointSaved& k) {
                return "Checkpoint saved after turn " + num(k.step) + " (workbook revision " + num(k.revision) + ").";
            },
            [](const SpecialistStarted& k) { return k.name + " started: " + oneLine(k.task, 120); },
            [](const SpecialistFinished& k) { return k.name + " finished: " + k.status + "."; },
            [](const Finished& k) { return "Run " + k.report.status.label() + ". " + k.report.changeStatement(); },
        },
        kind);
}

// JSON view of the event for display, separate from the stored form. It adds the type and the
// compact line, and spells its key runId where toJSON writes runID, so decodeTimelineEvent cannot
// read it back.
DiduzCommands::JSONValue AgentTimelineEvent::technical() const {
    DiduzCommands::JSONValue data;
    try {
        // Goes through the stored form of the kind, so the data has the case name as its outer
        // key. A failure here costs only this member; the sequence, time, run and wording are
        // still delivered.
        data = decodeCommand(toJSON(kind));
    } catch (...) {  // a payload that cannot be converted is shown as null, never as a failure
        data = DiduzCommands::JSONValue();
    }
    const std::string run = lowerUuid(runID);
    // The sequence is passed as a double, which holds whole numbers exactly up to 2^53.
    return DiduzCommands::JSONValue::object({{"sequence", static_cast<double>(sequence)},
                                             {"time", isoDate(time)},
                                             {"runId", run},
                                             {"agent", agent},
                                             {"type", type()},
                                             {"compact", compact()},
                                             {"data", std::move(data)}});
}

// Produces an object with exactly one key, the case name: turn 3 starting becomes
// {"modelTurnStarted": {"turn": 3}}. decodeTimelineKind depends on that single key to tell the
// kinds apart.
Json toJSON(const AgentTimelineEvent::Kind& kind) {
    Json out = Json::object();
    out[std::string(caseNames[kind.index()])] = payloadOf(kind);
    return out;
}

// Inverse of toJSON for a kind. The object must hold exactly one known case name, and the value
// under it must be an object too.
AgentTimelineEvent::Kind decodeTimelineKind(const Json& j) {
    J::requireObject(j);
    std::optional<std::size_t> found;
    for (auto it = j.begin(); it != j.end(); ++it) {
        for (std::size_t i = 0; i < caseNames.size(); ++i) {
            // Unknown keys are passed over and not counted, so an object with "error" and an
            // unfamiliar extra key still decodes as an error event.
            if (caseNames[i] != it.key()) continue;
            // A second known name makes the kind ambiguous. Finding none fails below with the same
            // message.
            if (found) J::fail("Invalid number of keys found, expected one.");
            found = i;
        }
    }
    if (!found) J::fail("Invalid number of keys found, expected one.");
    // Looked up only after the scan, when it is certain that a single known key is there.
    const Json& payload = j.at(std::string(caseNames[*found]));
    J::requireObject(payload);
    return kindOf(*found, payload);
}

// Stored form of an event, with the kind nested under its own key. decodeTimelineEvent reads these
// five members, so a key renamed here has to be renamed there.
Json toJSON(const AgentTimelineEvent& e) {
    return Json{{"sequence", e.sequence}, {"time", date(e.time)}, {"runID", uuid(e.runID)}, {"agent", e.agent},
                {"kind", toJSON(e.kind)}};
}

AgentTimelineEvent decodeTimelineEvent(const Json& j) {
    AgentTimelineEvent e;
    e.sequence = integer(j, "sequence");
    e.time = decodeDate(J::member(j, "time"));
    e.runID = decodeUuid(J::member(j, "runID"));
    e.agent = text(j, "agent");
    // Decoded last; a kind that cannot be read fails the whole event rather than leaving a default
    // one in its place.
    e.kind = decodeTimelineKind(J::member(j, "kind"));
    return e;
}

}  // namespace DiduzAgent
