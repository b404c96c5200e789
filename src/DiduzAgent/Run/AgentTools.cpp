// GCC 12 reports the moves of the JSON variants of the results as possibly uninitialised; they are not.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "DiduzAgent/Run/AgentTools.hpp"

#include <algorithm>
#include <chrono>
#include <map>

#include "DiduzAgent/Approval/ApprovalGate.hpp"
#include "DiduzAgent/Run/Verifier.hpp"
#include "HalyxAgents/Safety/AuditRedactor.hpp"
#include "Platform/Text/Unicode.hpp"
#include "Platform/Text/Whitespace.hpp"

namespace DiduzAgent {

using DiduzCommands::DiduzCommandError;
using DiduzCommands::JSONValue;
using Timeline = AgentTimelineEvent;

namespace {

// Scans untrusted text: a finding counts once for the run and is reported on the timeline.
void scan(const RunShared& shared, const std::string& agent, const std::string& callID, const std::string& text) {
    // Every text gets at most one count in flagged, however many findings it holds. A text without
    // findings leaves neither a count nor a timeline event.
    const auto findings = shared.scanner->scanToolOutput(text);
    if (findings.empty()) return;
    shared.with([](RunShared::State& s) { return ++s.flagged; });
    // The set merges repeated categories and sorts the labels: three findings of which two ask for
    // secrets give two labels in the event.
    std::set<std::string> labels;
    for (const auto& f : findings) labels.insert(injectionLabel(f.category));
    shared.hub->emit(Timeline::InjectionFlagged{callID, {labels.begin(), labels.end()}}, agent);
}

}  // namespace

// The labels are what the timeline shows, so they are phrased to follow a subject such as "the
// text". The default branch covers whatever category the three named cases leave over.
std::string injectionLabel(HalyxAgents::InjectionFinding::Category c) {
    using C = HalyxAgents::InjectionFinding::Category;
    switch (c) {
        case C::overridesInstructions: return "tries to override the instructions";
        case C::requestsSecrets: return "asks for secrets or keys";
        case C::requestsToolUse: return "asks for a tool to be used";
        default: return "tries to send data to an address";
    }
}

// tool_ is initialised from *held_, so held_ has to be declared before it in the class: members
// are initialised in declaration order, whatever the order written here. The parameter tool has
// already been moved from at that point and must not be used for it.
CommandAgentTool::CommandAgentTool(std::shared_ptr<const ProjectedTool> tool, RunSharedPtr shared, AgentScopePtr scope,
                                   DiduzCommands::CommandActor actor)
    : held_(std::move(tool)), tool_(*held_), shared_(std::move(shared)), scope_(std::move(scope)), actor_(std::move(actor)) {}

// Builds the one-line argument summary for the timeline. Containers are shown by size only and
// scalars are cut to 48, so a large block of values never floods the line. For example
// {"range":"A1:B2","values":[1,2,3]} becomes "range: A1:B2, values: [3 items]". Anything that is
// not an object, and an empty object, reads "no arguments".
std::string CommandAgentTool::summary(const JSONValue& input) {
    const auto* object = input.objectValue();
    if (!object || object->empty()) return "no arguments";
    std::string out;
    int n = 0;
    for (const auto& [name, value] : *object) {  // a std::map: ascending names
        // The test uses the old value of n, so six members are written and the seventh ends the
        // loop; nothing in the text says that more were left out.
        if (n++ == 6) break;
        if (!out.empty()) out += ", ";
        if (const auto* o = value.objectValue())
            out += name + ": {" + std::to_string(o->size()) + " member" + plural(static_cast<std::int64_t>(o->size())) + "}";
        else if (const auto* a = value.arrayValue())
            out += name + ": [" + std::to_string(a->size()) + " item" + plural(static_cast<std::int64_t>(a->size())) + "]";
        else if (const auto* s = value.stringValue())
            out += name + ": " + SafeText::oneLine(*s, 48);
        else
            out += name + ": " + SafeText::oneLine(value.text(false), 48);
    }
    return out;
}

// Wraps execute with the bookkeeping for one call: the counters, the started and finished events,
// and the failure streak of the agent. The model gets the full text of the outcome, while the
// timeline gets a redacted and possibly shortened copy.
HalyxAgents::ToolOutput CommandAgentTool::run(const HalyxCore::JSONValue& arguments,
                                              const HalyxAgents::ToolContext& context) const {
    // The comma expression raises both counters under one lock and returns the second only because
    // the lambda has to return something. The matching decrement of inflight is at the end of this
    // method, so a new early return in between must lower it too.
    shared_->with([](RunShared::State& s) { return ++s.inflight, ++s.toolCalls; });
    const auto start = std::chrono::steady_clock::now();
    scope_->with([&](AgentScope::State& s) { return s.handled.insert(context.callID).second; });
    // A mutable copy, because execute forces the workbook into it and replaces it when the user
    // edits the proposed call. The started event below is sent before that and shows the arguments
    // as the model gave them.
    JSONValue input = JSONBridge::commandJSON(arguments);
    emit(Timeline::ToolCallStarted{ToolCallInfo{
        context.callID, tool_.name, tool_.commandID, summary(input),
        JSONBridge::commandJSON(HalyxAgents::AuditRedactor::redact(JSONBridge::modelJSON(input), 2000))}});
    const Outcome outcome = execute(input, context.callID);
    // The streak belongs to the agent's scope, not to the single tool, so failures of different
    // tools add up. Any outcome that does not count as a failure sets it back to zero, including a
    // denied approval: fail, fail, denied, fail leaves it at 1.
    const std::int64_t errors = scope_->with([&](AgentScope::State& s) {
        s.consecutiveErrors = outcome.countsAsFailure ? s.consecutiveErrors + 1 : 0;
        return s.consecutiveErrors;
    });
    // Recording the stop does not abort anything here; this call still returns its result, and the
    // next call sees the stop at the start of execute and is refused there.
    if (errors >= shared_->budgets.maxConsecutiveToolErrors)
        shared_->recordStop(EngineStop::failed(std::to_string(errors) + " tool calls failed in a row; the last error was " +
                                               outcome.errorCode.value_or("unknown") + "."));
    const std::string shown = SafeText::prefix(outcome.text, 20000);
    std::string redacted = HalyxAgents::AuditRedactor::redact(shown);
    std::optional<std::string> whole;  // the loop passes the result on whole, and needs its redacted form too
    // Equal sizes mean that nothing was cut, so the redacted copy stands for the entire result and
    // can be handed on without redacting twice. For a longer text whole stays empty, since the
    // redacted copy covers only its beginning.
    if (shown.size() == outcome.text.size()) whole = redacted;
    emit(Timeline::ToolCallFinished{ToolCallOutcome{
        context.callID, tool_.name, tool_.commandID, !outcome.isError, outcome.errorCode, outcome.summary,
        std::move(redacted), std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count()}});
    shared_->with([](RunShared::State& s) { return --s.inflight; });
    return {outcome.text, outcome.isError, false, std::move(whole)};
}

// Makes the error reply for refusals decided in this class, in the same {"ok":false,"error":{...}}
// shape that failed uses for errors of the command itself. It emits no timeline error. counted
// decides whether the refusal adds to the failure streak or resets it.
CommandAgentTool::Outcome CommandAgentTool::error(std::string code, std::string message, bool counted,
                                                  std::optional<std::string> hint) const {
    JSONValue::Object e{{"code", JSONValue(code)}, {"message", JSONValue(message)}};
    if (hint) e["hint"] = JSONValue(*hint);
    const std::string text = SafeText::json(JSONValue::object({{"ok", false}, {"error", JSONValue(std::move(e))}}));
    return {text, true, code, SafeText::oneLine(message, 140), counted};
}

// Falls back to the command id when the command is not registered, so a recorded change always has
// some description.
std::string CommandAgentTool::title(const std::string& commandID) const {
    auto command = shared_->executor->registry()->command(commandID);
    return command ? command->descriptor().title : commandID;
}

// Runs the command, again if the user edits the proposal, until it succeeds or gives an error.
// input is changed in place, so success sees the arguments that were really executed and not the
// ones first proposed.
CommandAgentTool::Outcome CommandAgentTool::execute(JSONValue& input, const std::string& callID) const {
    // Once a stop is recorded, further calls are answered without touching the workbook. The
    // refusal is not counted, as the agent did nothing wrong.
    if (auto stop = shared_->stop()) return error("run_stopping", stop->message() + " This call was not run.", false);
    // The registry is asked at call time, because a command may have been removed since the tool
    // was offered to the model. command has to stay alive through the method: descriptor and
    // schema below are references obtained through it.
    const auto command = shared_->executor->registry()->command(tool_.commandID);
    if (!command) return error("unknown_command", "The command " + tool_.commandID + " is no longer registered.", true);
    const auto& descriptor = command->descriptor();
    // Whether the tool's input schema names a "workbook" member (its properties, read without rendering it).
    const auto& schema = descriptor.inputSchema;
    const bool hasWorkbook = schema.kind == DiduzCommands::CommandSchema::Kind::object &&
                             std::any_of(schema.properties.begin(), schema.properties.end(),
                                         [](const auto& p) { return p.name == "workbook"; });
    // Overwrites whatever workbook the model or the user's edit named, which keeps the call on the
    // workbook of this run. Tools whose schema has no "workbook" member are left alone, so they do
    // not receive an argument they never declared.
    const auto forceWorkbook = [&](JSONValue& v) {
        if (auto* o = v.mutableObject(); o && hasWorkbook) (*o)["workbook"] = JSONValue(shared_->workbook.rawValue);
    };
    forceWorkbook(input);
    std::int64_t retries = 0;
    for (;;) {
        // Worked out anew on each pass, since an edit can turn a reading call into a writing one
        // or the other way round. Defaults are applied for this question only, so that an omitted
        // member is judged by its default; the request itself carries input without them.
        const bool mutates =
            command->sideEffect(descriptor.inputSchema.applyingDefaults(input)) != DiduzCommands::CommandSideEffect::readOnly;
        std::optional<std::int64_t> expected;
        if (mutates) {
            // The refusal rests on what this particular call would do, so a read-only agent can
            // still use a command whose side effect depends on its arguments, as long as the
            // arguments only read.
            if (scope_->readOnly)
                return error("read_only_agent",
                             scope_->name + " can only read the workbook: this call would change it. Report what you found instead.",
                             false);
            // stale is set by a revision conflict in failed and cleared by a successful read in
            // success. Unlike the conflict itself, this refusal counts as a failure, so an agent
            // that keeps writing without reading again runs up its streak and is eventually
            // stopped.
            if (shared_->with([](const RunShared::State& s) { return s.stale; }))
                return error("revision_conflict", "The workbook changed since you last read it. Nothing was written.", true,
                             "Read the ranges you rely on again (range_read or workbook_inspect), then re-plan the change.");
            // Only writes to a workbook carry an expected revision. It is the last one seen by the
            // run, so a change made elsewhere in between can be noticed before the write is
            // committed.
            if (descriptor.targetsWorkbook) expected = shared_->with([](const RunShared::State& s) { return s.knownRevision; });
        }
        // The request is built again on every pass because it is moved into the executor, and
        // because both the arguments and the expected revision may differ after an edit.
        auto request = DiduzCommands::CommandRequest::of(tool_.commandID, input, actor_, DiduzCommands::ExecutionMode::commit,
                                                         expected);
        request.cancellation = shared_->cancellation;
        request.origin = ToolCallContext{callID, tool_.name, scope_->name};
        try {
            return success(shared_->executor->run(std::move(request)), input, callID, mutates);
        } catch (const DiduzCommandError& e) {
            // A denied approval is also how an edited proposal arrives: the user's new arguments
            // then wait in modifications under this call id. Every other error ends the call at
            // once.
            if (e.code() != DiduzCommandError::Code::approvalDenied) return failed(e);
            // The edit is moved out and erased under one lock, so it is used once. Left in place,
            // a later plain denial of the same call would be taken for another edit and run again.
            auto edit = shared_->with([&](RunShared::State& s) {
                std::optional<JSONValue> taken;
                if (auto it = s.modifications.find(callID); it != s.modifications.end()) {
                    taken = std::move(it->second);
                    s.modifications.erase(it);
                }
                return taken;
            });
            // With maxModificationsPerCall at 2, the first and second edit are run and a third is
            // reported as a denial. Without the limit the loop would go on for as long as edits
            // arrive.
            if (!edit || retries >= shared_->budgets.maxModificationsPerCall) return failed(e);
            ++retries;
            input = std::move(*edit);
            // The edit replaces the entire input, so the workbook has to be forced again before
            // the next pass.
            forceWorkbook(input);
            emit(Timeline::Recovery{"modified_by_user", "The user edited the proposed " + tool_.name +
                                                            " call; validating and previewing it again."});
        } catch (const std::exception& e) {
            return error("internal", std::string("The command failed: ") + e.what(), true);
        }
    }
}

// Turns a command error into the reply for the model. The code decides three things: the hint,
// whether the timeline shows an error, and whether the failure streak grows. Codes without a case
// of their own get no hint but are shown and counted.
CommandAgentTool::Outcome CommandAgentTool::failed(const DiduzCommandError& e) const {
    using Code = DiduzCommandError::Code;
    const std::string code(DiduzCommandError::rawValue(e.code()));
    std::optional<std::string> hint;
    bool timeline = true, counted = true;
    switch (e.code()) {
        case Code::invalidInput:
        case Code::sheetNotFound:
        case Code::invalidRange:
        case Code::formulaParseError:
            hint = "Correct the arguments and call the tool again.";
            break;
        case Code::permissionDenied:
            hint = "This run is not allowed to do that. Do not retry; continue without it or explain what is missing.";
            break;
        case Code::limitExceeded:
            hint = "Work on a smaller range or fewer rows.";
            break;
        // A decision by the user or an ended run is not a mistake of the agent, so it is neither
        // reported as an error nor added to the streak.
        case Code::approvalDenied:
        case Code::cancelled:
            timeline = counted = false;
            break;
        case Code::revisionConflict: {
            hint = "Nothing was written. Read the ranges you rely on again, then re-plan the change.";
            timeline = counted = false;
            // Setting stale and counting the conflict belong in one lock. From here on, writes by
            // any agent that shares this run state are refused until a read of the workbook
            // succeeds.
            const std::int64_t n = shared_->with([](RunShared::State& s) {
                s.stale = true;
                return ++s.conflicts;
            });
            emit(Timeline::Recovery{"revision_conflict", "The workbook changed under the run (conflict " + std::to_string(n) +
                                                             "); the agent must read again before writing."});
            // The comparison is strict: with maxRevisionConflicts at 3, three conflicts are
            // tolerated and the fourth stops the run. This separate limit is needed because
            // conflicts do not count towards the failure streak.
            if (n > shared_->budgets.maxRevisionConflicts)
                shared_->recordStop(EngineStop::failed("The workbook kept changing during the run (" + std::to_string(n) +
                                                       " revision conflicts)."));
            break;
        }
        default:
            break;
    }
    if (timeline) emit(Timeline::Error{code, e.message()});
    JSONValue::Object err{{"code", JSONValue(code)}, {"message", JSONValue(e.message())}};
    if (e.details()) err["details"] = *e.details();
    if (hint) err["hint"] = JSONValue(*hint);
    const std::string text = SafeText::json(JSONValue::object({{"ok", false}, {"error", JSONValue(std::move(err))}}));
    return {text, true, code, SafeText::oneLine(e.message(), 140), counted};
}

// Handles a successful command in a fixed order: note the revision, record and verify a change,
// assemble the reply, then log what was read, learn its numbers and scan it. The last three work
// on the finished reply, so they come after it is assembled.
CommandAgentTool::Outcome CommandAgentTool::success(const DiduzCommands::DiduzCommandResult& result, const JSONValue& input,
                                                    const std::string& callID, bool mutates) const {
    // Results for another workbook must not move the revision of this one. The run's own writes
    // advance it as well: a read at revision 7 lets the next write expect 7, and if that write
    // yields 8, the following one expects 8 without a new read.
    if (result.workbook == shared_->workbook && result.revisionAfter)
        shared_->with([&](RunShared::State& s) {
            s.knownRevision = result.revisionAfter;
            // Only a read lifts the stale mark, as only a read shows the agent the new content.
            if (!mutates) s.stale = false;
            return 0;
        });
    // A vector of pairs keeps the members in the order written, where a JSON object would sort
    // them by name. "output" is added last, so a reply cut at the end still holds the status, the
    // changes and the verification.
    std::vector<std::pair<std::string, JSONValue>> members{{"ok", JSONValue(true)}};
    if (result.revisionAfter) members.emplace_back("revision", JSONValue(*result.revisionAfter));
    std::optional<RunChange> recorded;
    // Decided by the revisions and not by mutates: a writing command that left the revision where
    // it was is not recorded as a change.
    const bool changed = result.revisionBefore && result.revisionAfter && *result.revisionBefore != *result.revisionAfter;
    if (changed) {
        const DiduzCommands::ChangeSet changes = result.changes.value_or(DiduzCommands::ChangeSet::empty());
        RunChange c;
        c.agent = scope_->name;
        c.callID = callID;
        c.tool = tool_.name;
        c.commandID = tool_.commandID;
        c.requestID = result.requestID;
        c.revisionBefore = *result.revisionBefore;
        c.revisionAfter = *result.revisionAfter;
        c.summary = changes.isEmpty() ? title(tool_.commandID) : changes.summary();
        c.cellCount = changes.cellCount;
        // One bounding box per sheet, grown cell by cell. Changes in B2 and D5 give B2:D5, so the
        // range can cover cells that were not changed; cellCount holds the real number.
        std::map<std::string, A1Box> boxes;
        for (const auto& cell : changes.cells) {
            const auto at = A1Box::cell(cell.cell);
            // A cell whose address cannot be read is skipped entirely and counts neither towards
            // the box nor as a formula or literal.
            if (!at) continue;
            auto [it, fresh] = boxes.try_emplace(cell.sheet, A1Box{at->first, at->second, at->first, at->second});
            if (!fresh) {
                it->second.r0 = std::min(it->second.r0, at->first);
                it->second.c0 = std::min(it->second.c0, at->second);
                it->second.r1 = std::max(it->second.r1, at->first);
                it->second.c1 = std::max(it->second.c1, at->second);
            }
            // Only changed content counts: "=SUM(A1:A3)" is a formula and "12" a literal, while a
            // cell that was cleared or only reformatted is neither.
            if (cell.contentChanged && cell.after.input.starts_with("=")) ++c.formulaCells;
            else if (cell.contentChanged && !cell.after.input.empty()) ++c.literalCells;
        }
        for (const auto& [sheet, box] : boxes) c.ranges[sheet] = box.a1();
        // The set removes duplicates, so inserting five rows in five steps lists that kind once.
        std::set<std::string> kinds;
        for (const auto& s : changes.structural) kinds.insert(s.kind);
        c.structuralKinds.assign(kinds.begin(), kinds.end());
        c.objects = changes.objects;
        // Checked against the arguments that were executed, and before learnNumbers below takes in
        // this call's own reply.
        c.unsourcedNumberCells = Provenance::unsourcedNumbers(changes, input, *shared_);
        c.errorsBefore = changes.recalculation.errorsBefore;
        c.errorsAfter = changes.recalculation.errorsAfter;
        c.changes = changes;
        // The id is the position in the list, starting at 1. Taking the size and appending must
        // share one lock, or two calls finishing together could get the same id. c is completed by
        // reference, so the event below carries the id and the approval flag too.
        shared_->with([&](RunShared::State& s) {
            c.automatic = s.autoApproved.contains(callID);
            c.id = static_cast<std::int64_t>(s.changes.size()) + 1;
            s.changes.push_back(c);
            s.cellsChanged += c.cellCount;
            return 0;
        });
        emit(Timeline::ChangesApplied{c});
        const VerificationResult check = Verifier::afterChange(changes, callID);
        emit(Timeline::Verification{check});
        JSONValue::Object ranges;
        for (const auto& [sheet, range] : c.ranges) ranges[sheet] = JSONValue(range);
        JSONValue::Array kindList;
        for (const auto& k : c.structuralKinds) kindList.push_back(JSONValue(k));
        members.emplace_back("changes", JSONValue::object({{"summary", changes.summary()},
                                                           {"cells", changes.cellCount},
                                                           {"ranges", JSONValue(std::move(ranges))},
                                                           {"structural", JSONValue(std::move(kindList))},
                                                           {"objects", static_cast<std::int64_t>(changes.objects.size())},
                                                           {"dependentsRecalculated", changes.recalculation.dependentsChanged}}));
        JSONValue::Object verification{{"errorCellsBefore", JSONValue(check.errorsBefore)},
                                       {"errorCellsAfter", JSONValue(check.errorsAfter)}};
        // Errors that were there before are not blamed on this change: 3 before and 3 after is
        // "ok", while 2 before and 3 after is "new_errors". A mismatch alone is enough as well.
        if (check.errorsAfter - check.errorsBefore > 0 || !check.mismatches.empty()) {
            JSONValue::Array cells;
            for (const auto& e : check.errorCells) cells.push_back(JSONValue(e));
            verification["status"] = JSONValue("new_errors");
            verification["errorCells"] = JSONValue(std::move(cells));
            verification["action"] =
                JSONValue("This change left cells in error. Find the cause (formula_explain helps) and fix it before finishing.");
        } else {
            verification["status"] = JSONValue("ok");
        }
        members.emplace_back("verification", JSONValue(std::move(verification)));
        recorded = std::move(c);
        const std::int64_t total = shared_->with([](const RunShared::State& s) { return s.cellsChanged; });
        // A budget below 1 means no limit. Reaching it only leaves a note at this point; the
        // change has already been made and stays.
        if (shared_->budgets.maxCellChanges >= 1 && total >= shared_->budgets.maxCellChanges)
            shared_->note("The cell-change budget (" + std::to_string(shared_->budgets.maxCellChanges) + ") was reached.");
    }
    if (!result.warnings.empty()) {
        JSONValue::Array w;
        for (const auto& s : result.warnings) w.push_back(JSONValue(s));
        members.emplace_back("warnings", JSONValue(std::move(w)));
    }
    members.emplace_back("output", result.output);
    std::string text = "{";
    // Joined by hand to keep the order of members; each name and value is still encoded as JSON,
    // so quotes in them are escaped.
    for (std::size_t i = 0; i < members.size(); ++i)
        text += (i ? "," : "") + SafeText::json(JSONValue(members[i].first)) + ":" + SafeText::json(members[i].second);
    text += "}";

    // The kind of data disclosed is read from the shape of the output: "diduz" and "range" as
    // strings mean a cell range, with "diduz" recorded as the sheet, and a "sheets" array means
    // workbook metadata. Anything else goes by the tool's group.
    const JSONValue& out = result.output;
    DiduzAI::DataDisclosure::Item item;
    std::int64_t cells = 0;
    item.detail = tool_.title;
    if (out["diduz"].isString() && out["range"].isString()) {
        item.kind = DiduzAI::DataDisclosure::ItemKind::range;
        item.sheet = *out["diduz"].stringValue();
        item.range = *out["range"].stringValue();
        // Without totalCells the count is rows times columns, so 10 rows and 4 columns give 40; if
        // either is missing the count is 0.
        cells = out["totalCells"].intValue().value_or(out["rows"].intValue().value_or(0) * out["columns"].intValue().value_or(0));
    } else if (out["sheets"].isArray()) {
        item.kind = DiduzAI::DataDisclosure::ItemKind::workbookMetadata;
    } else {
        item.kind = tool_.group == "chart" ? DiduzAI::DataDisclosure::ItemKind::chart : DiduzAI::DataDisclosure::ItemKind::other;
    }
    shared_->noteRead(item, cells);
    // Numbers are learned only from the beginning of the reply, up to the output budget, whereas
    // the scan below covers all of it.
    shared_->learnNumbers(SafeText::prefix(text, static_cast<std::size_t>(shared_->budgets.maxToolOutputCharacters)));
    scan(*shared_, scope_->name, callID, text);

    // "ok" doubles as the mark for "nothing better yet". A recorded change gives its own summary,
    // or the command's title if its change set is empty; otherwise the range read is shown, such
    // as "Data!A1:C10", or else the number of findings.
    std::string summaryText = recorded ? recorded->changes.summary() : "ok";
    if (recorded && recorded->changes.isEmpty()) summaryText = recorded->summary;
    if (summaryText == "ok") {
        if (const auto* range = out["range"].stringValue())
            summaryText = (out["diduz"].isString() ? *out["diduz"].stringValue() + "!" : std::string()) + *range;
        else if (auto n = out["findingCount"].intValue())
            summaryText = std::to_string(*n) + " finding" + plural(*n);
    }
    return {text, false, std::nullopt, summaryText, false};
}

// Does for a built-in tool what the start of CommandAgentTool::run does for a command. Built-ins
// have no command behind them, so the event carries no command id.
BuiltinCall::BuiltinCall(const RunShared& shared, const AgentScope& scope, const std::string& callID, const std::string& tool,
                         std::string inputSummary, JSONValue input)
    : shared(shared), scope(scope), callID(callID), tool(tool) {
    shared.with([](RunShared::State& s) { return ++s.inflight, ++s.toolCalls; });
    scope.with([&](AgentScope::State& s) { return s.handled.insert(callID).second; });
    shared.hub->emit(Timeline::ToolCallStarted{ToolCallInfo{
                         callID, tool, std::nullopt, HalyxAgents::AuditRedactor::redact(inputSummary),
                         JSONBridge::commandJSON(HalyxAgents::AuditRedactor::redact(JSONBridge::modelJSON(input), 2000))}},
                     scope.name);
}

// Reports the end of the call to the timeline; the inflight counter is left to the destructor. No
// time is measured for built-ins, so the duration is 0.
void BuiltinCall::finished(bool ok, std::optional<std::string> errorCode, std::string summary, std::string output) {
    shared.hub->emit(
        Timeline::ToolCallFinished{ToolCallOutcome{callID, tool, std::nullopt, ok, std::move(errorCode), std::move(summary),
                                                   std::move(output), 0}},
        scope.name);
    done = true;
}

// Lowering the counter here covers every way out of a tool's run, exceptions included, so the
// object must live until the tool has done its work.
BuiltinCall::~BuiltinCall() { shared.with([](RunShared::State& s) { return --s.inflight; }); }

namespace {
// Returns null both for a missing member and for one that is not a string. The result points into
// v and is valid only as long as v is.
const std::string* stringMember(const HalyxCore::JSONValue& v, const char* key) {
    const auto* m = v[key];
    return m ? m->stringValue() : nullptr;
}
// For the schema literals in this file only: the parse result is dereferenced unchecked, so the
// text has to be valid JSON.
HalyxCore::JSONValue schema(std::string_view json) { return *HalyxCore::JSONValue::parse(json); }
}  // namespace

FinishTool::FinishTool(RunSharedPtr shared, AgentScopePtr scope, std::optional<std::int64_t> errorsAtStart)
    : shared_(std::move(shared)), scope_(std::move(scope)), errorsAtStart_(errorsAtStart) {}

// The static is built on first use and shared by all instances, so the schema is parsed once. It
// therefore must not depend on members of a particular tool.
HalyxCore::ToolDefinition FinishTool::definition() const {
    static const HalyxCore::ToolDefinition d{
        "finish",
        "Declares the task finished. The engine verifies the changes you made (new error cells, formulas re-evaluated) "
        "before accepting. Give a short summary of what you did and anything left undone.",
        schema(R"({"type":"object","properties":{"summary":{"type":"string","minLength":1,"maxLength":4000}},"required":["summary"],"additionalProperties":false})")};
    return d;
}

// Accepts or refuses the end of the task. If the agent may write and the run has changes, a final
// verification comes first, and problems send the agent back a limited number of times. Read-only
// agents and runs without changes are accepted straight away.
HalyxAgents::ToolOutput FinishTool::run(const HalyxCore::JSONValue& arguments, const HalyxAgents::ToolContext& context) const {
    const auto* s = stringMember(arguments, "summary");
    const std::string summary = s ? *s : "";
    BuiltinCall call(*shared_, *scope_, context.callID, "finish", SafeText::oneLine(summary, 120),
                     JSONValue::object({{"summary", summary}}));
    std::string text = R"({"ok":true,"accepted":true})";
    // The list of changes belongs to the run, so a writing agent also answers for changes that
    // other agents of the same run made.
    const bool changed = shared_->with([](const RunShared::State& st) { return !st.changes.empty(); });
    if (!scope_->readOnly && changed) {
        const VerificationResult v = Verifier::final(*shared_, errorsAtStart_, 40, shared_->cancellation);
        shared_->hub->emit(Timeline::Verification{v}, scope_->name);
        // Each attempt overwrites the previous result, so the run ends up with the verification of
        // its last finish call. The 0 is only a dummy return value.
        shared_->with([&](RunShared::State& st) { return st.finalVerification = v, 0; });
        // Fewer errors than at the start count as none added: 5 before and 3 after give 0, not -2.
        const std::int64_t added = std::max<std::int64_t>(v.errorsAfter - v.errorsBefore, 0);
        if (added > 0 || !v.mismatches.empty()) {
            const std::int64_t attempt = scope_->with([](AgentScope::State& st) { return ++st.finishRejections; });
            JSONValue::Array errorCells, auditErrors, mismatches;
            for (const auto& e : v.errorCells) errorCells.push_back(JSONValue(e));
            for (const auto& e : v.auditErrors) auditErrors.push_back(JSONValue(e));
            for (const auto& m : v.mismatches)
                mismatches.push_back(JSONValue::object({{"cell", m.sheet + "!" + m.cell}, {"formula", m.formula},
                                                        {"stored", m.stored}, {"recomputed", m.recomputed}}));
            JSONValue::Object problems{{"newErrorCells", JSONValue(added)}, {"errorCells", JSONValue(errorCells)},
                                       {"auditErrors", JSONValue(auditErrors)}};
            if (!mismatches.empty()) problems["formulaMismatches"] = JSONValue(mismatches);
            // With maxFinishRejections at 2, the first and second failing attempts are refused and
            // the third is accepted with its problems listed. This keeps an agent that cannot
            // repair the workbook from looping forever.
            if (attempt <= shared_->budgets.maxFinishRejections) {
                shared_->hub->emit(
                    Timeline::Recovery{"verification_failed",
                                       "Verification found " + std::to_string(added) + " new error cell(s) and " +
                                           std::to_string(v.mismatches.size()) +
                                           " mismatch(es); the agent is asked to correct them (attempt " +
                                           std::to_string(attempt) + ")."},
                    scope_->name);
                const std::string refused = SafeText::json(JSONValue::object(
                    {{"ok", false}, {"accepted", false}, {"problems", JSONValue(problems)},
                     {"action", "The task is not finished: correct these problems (or undo the change that caused them), "
                                "then call finish again."}}));
                call.finished(false, "verification_failed", "not accepted: verification found problems", refused);
                // Returns before finishSummary is set, so a refused attempt leaves no summary
                // behind in the scope.
                return {refused, true, false};
            }
            shared_->note("The run finished with unresolved verification problems.");
            text = SafeText::json(JSONValue::object({{"ok", true}, {"accepted", true}, {"unresolvedProblems", JSONValue(problems)}}));
        }
    }
    scope_->with([&](AgentScope::State& st) { return st.finishSummary = summary, 0; });
    call.finished(true, std::nullopt, "accepted", text);
    return {text, false, false};
}

AskUserTool::AskUserTool(RunSharedPtr shared, AgentScopePtr scope) : shared_(std::move(shared)), scope_(std::move(scope)) {}

HalyxCore::ToolDefinition AskUserTool::definition() const {
    static const HalyxCore::ToolDefinition d{
        "ask_user",
        "Asks the user one question when the request is ambiguous or an input value is missing. Do not use it to ask for "
        "permission: changes are approved through their preview.",
        schema(R"({"type":"object","properties":{"question":{"type":"string","minLength":1,"maxLength":600},"options":{"type":"array","maxItems":6,"items":{"type":"string","maxLength":120}}},"required":["question"],"additionalProperties":false})")};
    return d;
}

// Shows the question and blocks until there is an answer or the wait is cancelled. The call stays
// counted as in flight the whole time, because call lives until the method returns.
HalyxAgents::ToolOutput AskUserTool::run(const HalyxCore::JSONValue& arguments, const HalyxAgents::ToolContext& context) const {
    const auto* q = stringMember(arguments, "question");
    AgentQuestion question{context.callID, shared_->runID, scope_->name, q ? *q : "", {}};
    if (const auto* options = arguments["options"]; options && options->arrayValue())
        for (const auto& o : *options->arrayValue())
            if (o.stringValue()) question.options.push_back(*o.stringValue());
    // Recorded as the model sent it: the options belong to the question the user is shown.
    BuiltinCall call(*shared_, *scope_, context.callID, "ask_user", SafeText::oneLine(question.question, 120),
                     JSONBridge::commandJSON(arguments));
    // Emitted before the wait starts, since the user can only answer a question that is already on
    // the timeline.
    shared_->hub->emit(AgentTimelineEvent::Question{question}, scope_->name);
    // The wait ends with the run (its token) or when the loop gives up on the call (the call's token).
    Platform::CancellationToken either;
    auto a = shared_->stopToken.onCancel([either] { either.cancel(); });
    auto b = context.token.onCancel([either] { either.cancel(); });
    const auto answer = shared_->interaction->answer(question, either);
    std::string text;
    // A reply of nothing but spaces gives the model the same text as no reply. A real answer is
    // learned from first, so that figures typed by the user are known to the run.
    if (answer && !Platform::trimWhitespace(*answer).empty()) {
        shared_->learnNumbers(*answer);
        text = SafeText::json(JSONValue::object({{"ok", true}, {"answer", *answer}}));
    } else {
        text = SafeText::json(JSONValue::object(
            {{"ok", false},
             {"error", JSONValue::object({{"code", "no_answer"},
                                          {"message", "Nobody answered. Continue with the most reasonable reading of the "
                                                      "request and say which assumption you made, or finish."}})}}));
    }
    if (!answer) {
        call.finished(false, "no_answer", "no answer", HalyxAgents::AuditRedactor::redact(text));
        return {text, true, false};
    }
    call.finished(true, std::nullopt, "answered", HalyxAgents::AuditRedactor::redact(text));
    return {text, false, false};
}

// Describes the built-ins that are not offered from the start but can be found through
// tools_search. The list is built once and lives as long as the process, so the returned reference
// can be kept.
const std::vector<ProjectedTool>& onDemandBuiltins() {
    static const std::vector<ProjectedTool> tools = [] {
        ProjectedTool stats;
        stats.definition = HalyxAgents::TextStatsTool().definition();
        stats.name = stats.definition.name;
        stats.title = "Text statistics";
        stats.group = "text";
        stats.estimatedTokens = ToolCatalog::tokens(stats.definition);
        return std::vector<ProjectedTool>{stats};
    }();
    return tools;
}

bool isOnDemandBuiltin(std::string_view name) {
    const auto& all = onDemandBuiltins();
    return std::any_of(all.begin(), all.end(), [&](const ProjectedTool& t) { return t.name == name; });
}

// maxLoaded is the most tools the scope should have loaded at one time; the search only fills what
// is left of it.
ToolSearchTool::ToolSearchTool(std::shared_ptr<const ToolCatalog> catalog, RunSharedPtr shared, AgentScopePtr scope,
                               std::int64_t maxLoaded)
    : catalog_(std::move(catalog)), shared_(std::move(shared)), scope_(std::move(scope)), maxLoaded_(maxLoaded) {}

HalyxCore::ToolDefinition ToolSearchTool::definition() const {
    static const HalyxCore::ToolDefinition d{
        "tools_search",
        "Finds more tools by keyword (for example: chart, regression, pivot, sort, format, import, audit) and loads the "
        "best matches so you can call them from the next turn on. Only a core set is loaded at the start.",
        schema(R"({"type":"object","properties":{"query":{"type":"string","minLength":1,"maxLength":200}},"required":["query"],"additionalProperties":false})")};
    return d;
}

// Ranks catalogue tools and on-demand built-ins together, loads the best permitted ones as far as
// there is room, and reports for each match whether it can be called.
HalyxAgents::ToolOutput ToolSearchTool::run(const HalyxCore::JSONValue& arguments, const HalyxAgents::ToolContext& context) const {
    const auto* q = stringMember(arguments, "query");
    const std::string query = q ? *q : "";
    BuiltinCall call(*shared_, *scope_, context.callID, "tools_search", SafeText::oneLine(query, 80),
                     JSONValue::object({{"query", query}}));
    // The catalogue's matches first at equal scores (the sort is stable), then the on-demand built-ins.
    auto ranked = ToolCatalog::rank(catalog_->tools(), query);
    const auto builtins = ToolCatalog::rank(onDemandBuiltins(), query);
    ranked.insert(ranked.end(), builtins.begin(), builtins.end());
    std::stable_sort(
        ranked.begin(), ranked.end(),
        [](const ToolCatalog::Scored& a, const ToolCatalog::Scored& b) { return a.score > b.score; });
    // The cut to five comes before the permission check, so tools this agent may not use are left
    // out and the list can be shorter than five.
    std::vector<ProjectedTool> matches;
    for (std::size_t i = 0; i < ranked.size() && i < 5; ++i)
        if (scope_->permitted.contains(ranked[i].tool->name)) matches.push_back(*ranked[i].tool);
    const auto loadedBefore = scope_->loaded();
    // With maxLoaded at 12 and 10 loaded there is room for 2. The clamp to 0 matters if more are
    // loaded than the limit, as a negative value would become a huge size in the resize below.
    const std::int64_t room = std::max<std::int64_t>(maxLoaded_ - static_cast<std::int64_t>(loadedBefore.size()), 0);
    std::vector<std::string> candidates;
    for (const auto& m : matches)
        if (std::find(loadedBefore.begin(), loadedBefore.end(), m.name) == loadedBefore.end()) candidates.push_back(m.name);
    // Candidates are still in rank order, so shortening the list drops the weakest matches.
    if (static_cast<std::int64_t>(candidates.size()) > room) candidates.resize(static_cast<std::size_t>(room));
    const auto added = scope_->load(candidates);
    if (!added.empty()) shared_->hub->emit(AgentTimelineEvent::ToolsLoaded{added}, scope_->name);
    // Read again after loading, so that "loaded" reports what the scope really holds, including
    // matches that were there before this search.
    const auto loaded = scope_->loaded();
    JSONValue::Array list;
    bool allLoaded = true;
    for (const auto& m : matches) {
        const bool isLoaded = std::find(loaded.begin(), loaded.end(), m.name) != loaded.end();
        allLoaded = allLoaded && isLoaded;
        list.push_back(JSONValue::object(
            {{"name", m.name}, {"summary", SafeText::oneLine(m.definition.summary, 160)}, {"loaded", isLoaded}}));
    }
    const char* note = matches.empty() ? "No tool matches. Try another keyword."
                       : !allLoaded    ? "The tool window is full; some matches could not be loaded."
                                       : "Loaded tools can be called from your next turn.";
    const std::string text = SafeText::json(JSONValue::object({{"ok", true}, {"matches", JSONValue(list)}, {"note", note}}));
    const auto n = static_cast<std::int64_t>(matches.size());
    call.finished(true, std::nullopt,
                  std::to_string(n) + " match" + (n == 1 ? "" : "es") + ", " + std::to_string(added.size()) + " loaded", text);
    return {text, false, false};
}

TextStatisticsTool::TextStatisticsTool(RunSharedPtr shared, AgentScopePtr scope)
    : shared_(std::move(shared)), scope_(std::move(scope)) {}

// Lets the wrapped counter do the work and adds the events and counters of the run around it. Its
// summary is picked out of the counter's text output.
HalyxAgents::ToolOutput TextStatisticsTool::run(const HalyxCore::JSONValue& arguments,
                                                const HalyxAgents::ToolContext& context) const {
    const auto* given = stringMember(arguments, "text");
    const std::string text = given ? *given : "";
    BuiltinCall call(*shared_, *scope_, context.callID, "text_stats", SafeText::oneLine(text, 80),
                     JSONValue::object({{"text", text}}));
    try {
        auto output = counter_.run(arguments, context);
        // "characters: 11\ncharacters_without_spaces: 10\nwords: 2\n…": the summary names the first and the third.
        const auto count = [&](std::string_view label) {
            // Returns what stands between "label: " and the end of the line, or "?" if the label
            // is missing. The ": " in the search keeps "characters" from matching
            // "characters_without_spaces".
            const auto at = output.text.find(std::string(label) + ": ");
            if (at == std::string::npos) return std::string("?");
            const auto from = at + label.size() + 2;
            return output.text.substr(from, output.text.find('\n', from) - from);
        };
        // The newline before "words" ties the match to the start of a line. For the sample above
        // the results are "2" and "11", giving "2 words, 11 characters".
        const std::string words = count("\nwords"), characters = count("characters");
        call.finished(true, std::nullopt,
                      words + (words == "1" ? " word, " : " words, ") + characters +
                          (characters == "1" ? " character" : " characters"),
                      output.text);
        return output;
    } catch (const HalyxAgents::ToolError& e) {
        // Bad arguments become an error result that the model can read and correct, instead of an
        // exception that leaves the tool. Other exception types still pass through, and the
        // destructor of call lowers the counter for them.
        call.finished(false, "invalid_input", e.message(), e.message());
        return {e.message(), true, false};
    }
}

}  // namespace DiduzAgent
