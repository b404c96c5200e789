/*
 * Converts the run records to JSON and back, and holds the few rules that go with them: the budget
 * floors, the status texts and the token sum. Each encoder has a decoder that reads the same
 * member names, so a change to one side must be made on the other. Encoders assign members one
 * after another into an ordered object, which makes the order of the statements the order of the
 * output. Decoders build a fresh record and leave by exception at the first member that does not
 * fit, so no half-filled record is returned.
 */
#include "DiduzAgent/Events/RunRecords.hpp"

#include <algorithm>
#include <array>

namespace DiduzAgent {

namespace J = Platform::Json;
using namespace JsonForm;

namespace {

// Indexed by the enumerator's number, so the order must follow DiduzAgentBudgetKind: tokens is 2
// and finds the third name. A new kind needs its name at the same position, or rawValue reads the
// wrong entry or past the end.
constexpr std::array<std::string_view, 6> budgetKindNames = {"steps", "toolCalls", "tokens", "cost", "wallClock",
                                                             "cellChanges"};

// An absent value adds no member at all, not a null one. The call still marks the place in the
// output where the member goes when it is present.
void putOptional(Json& out, const char* key, const std::optional<std::int64_t>& v) {
    if (v) out[key] = *v;
}
void putOptional(Json& out, const char* key, const std::optional<double>& v) {
    if (v) out[key] = *v;
}
void putOptional(Json& out, const char* key, const std::optional<std::string>& v) {
    if (v) out[key] = *v;
}
// Reads what the double overload of putOptional wrote: a member that is not found gives nullopt,
// and one that is found must convert to a number or the decoding fails.
std::optional<double> optionalReal(const Json& obj, std::string_view key) {
    const Json* v = J::optionalMember(obj, key);
    if (!v) return std::nullopt;
    return J::getDouble(*v);
}
std::optional<std::string> optionalText(const Json& obj, std::string_view key) {
    const Json* v = J::optionalMember(obj, key);
    if (!v) return std::nullopt;
    return J::getString(*v);
}

Json objectChange(const DiduzCommands::ChangeSet::ObjectChange& o) {
    // The member names differ from the fields here: sheet is written as "diduz" and sheetId as
    // "diduzId". decodeObjectChange reads the same two names, as do stored files and other readers
    // of this form.
    return Json{{"change", o.change}, {"diduz", o.sheet}, {"diduzId", o.sheetId},
                {"id", o.id},         {"kind", o.kind},   {"name", o.name}};
}
DiduzCommands::ChangeSet::ObjectChange decodeObjectChange(const Json& j) {
    // The values are passed by position, so their order matters more than their names. Braces also
    // evaluate from left to right, so the first bad member in this order is the one reported.
    return {text(j, "change"), text(j, "diduz"), integer(j, "diduzId"), text(j, "id"), text(j, "kind"), text(j, "name")};
}

// Translates the command library's own decoding error into the failure used by the other decoders,
// keeping its message. Without the catch, a caller prepared for Platform::JsonDecodeError alone
// would miss a bad change set.
DiduzCommands::ChangeSet decodeChangeSet(const Json& j) {
    try {
        return DiduzCommands::ChangeSet::fromJSON(decodeCommand(j));
    } catch (const DiduzCommands::JSONDecodingError& e) {
        J::fail(e.what());
    }
}

}  // namespace

std::string_view rawValue(DiduzAgentBudgetKind kind) { return budgetKindNames[static_cast<std::size_t>(kind)]; }

std::optional<DiduzAgentBudgetKind> budgetKindFromRaw(std::string_view text) {
    // Matches the exact text, including case: "toolCalls" gives the second kind, "toolcalls" gives
    // nothing. decodeBudgetKind relies on the empty result to recognise an unknown name.
    for (std::size_t i = 0; i < budgetKindNames.size(); ++i)
        if (budgetKindNames[i] == text) return static_cast<DiduzAgentBudgetKind>(i);
    return std::nullopt;
}

// Raises counts that are too low instead of refusing them: maxSteps 0 becomes 1,
// maxToolOutputCharacters 100 becomes 512 and maxCellChanges -5 becomes 0. There is no upper
// bound. Several neighbouring parameters have the same type, so a swapped pair of arguments
// compiles without complaint.
DiduzAgentBudgets DiduzAgentBudgets::make(std::int64_t maxSteps, std::int64_t maxToolCalls,
                                          std::optional<std::int64_t> maxTotalTokens, std::optional<double> maxCostUSD,
                                          std::optional<double> wallClockSeconds, std::int64_t maxCellChanges,
                                          std::optional<std::int64_t> maxOutputTokensPerTurn,
                                          std::int64_t maxToolOutputCharacters, std::int64_t maxConsecutiveToolErrors,
                                          std::int64_t maxRevisionConflicts, std::int64_t maxFinishRejections,
                                          std::int64_t maxModificationsPerCall) {
    DiduzAgentBudgets b;
    // The template argument is spelled out because the floor is an int literal, and std::max
    // cannot deduce one type from two different ones.
    b.maxSteps = std::max<std::int64_t>(maxSteps, 1);
    b.maxToolCalls = std::max<std::int64_t>(maxToolCalls, 0);
    b.maxTotalTokens = maxTotalTokens;
    b.maxCostUSD = maxCostUSD;
    b.wallClockSeconds = wallClockSeconds;
    b.maxCellChanges = std::max<std::int64_t>(maxCellChanges, 0);
    b.maxOutputTokensPerTurn = maxOutputTokensPerTurn;
    b.maxToolOutputCharacters = std::max<std::int64_t>(maxToolOutputCharacters, 512);
    b.maxConsecutiveToolErrors = std::max<std::int64_t>(maxConsecutiveToolErrors, 1);
    b.maxRevisionConflicts = std::max<std::int64_t>(maxRevisionConflicts, 0);
    b.maxFinishRejections = std::max<std::int64_t>(maxFinishRejections, 0);
    b.maxModificationsPerCall = std::max<std::int64_t>(maxModificationsPerCall, 0);
    return b;
}

std::string DiduzAgentRunStatus::label() const {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            // The branches are chosen at compile time for each alternative, which lets the last
            // one use v.message. A new alternative without a message field therefore stops the
            // build until it gets its own branch. A status that exceeded toolCalls reads "stopped
            // at the toolCalls budget".
            if constexpr (std::is_same_v<T, Running>) return "running";
            else if constexpr (std::is_same_v<T, Completed>) return "completed";
            else if constexpr (std::is_same_v<T, Cancelled>) return "cancelled";
            else if constexpr (std::is_same_v<T, BudgetExceeded>)
                return "stopped at the " + std::string(rawValue(v.kind)) + " budget";
            else return "failed: " + v.message;
        },
        value);
}

std::string DiduzAgentRunStatus::code() const {
    // Looked up by the variant's index, so the order must follow the alternatives of value. The
    // fourth code is written "budget_exceeded", unlike the "budgetExceeded" of the JSON form; the
    // two tables are not interchangeable.
    static constexpr std::array<std::string_view, 5> codes = {"running", "completed", "cancelled", "budget_exceeded",
                                                              "failed"};
    return std::string(codes[value.index()]);
}

std::optional<std::int64_t> BudgetSnapshot::totalTokens() const {
    // The early return keeps "nothing known" apart from a real zero: no counts give nullopt, an
    // input count of 120 alone gives 120, and two known zeros give 0.
    if (!inputTokens && !outputTokens) return std::nullopt;
    return inputTokens.value_or(0) + outputTokens.value_or(0);
}

// The optional limits disappear from the output when unset, while the counts are written even when
// they equal the defaults. A reader thus never needs to know the defaults to restore the record.
Json toJSON(const DiduzAgentBudgets& b) {
    Json out = Json::object();
    out["maxSteps"] = b.maxSteps;
    out["maxToolCalls"] = b.maxToolCalls;
    putOptional(out, "maxTotalTokens", b.maxTotalTokens);
    putOptional(out, "maxCostUSD", b.maxCostUSD);
    putOptional(out, "wallClockSeconds", b.wallClockSeconds);
    out["maxCellChanges"] = b.maxCellChanges;
    putOptional(out, "maxOutputTokensPerTurn", b.maxOutputTokensPerTurn);
    out["maxToolOutputCharacters"] = b.maxToolOutputCharacters;
    out["maxConsecutiveToolErrors"] = b.maxConsecutiveToolErrors;
    out["maxRevisionConflicts"] = b.maxRevisionConflicts;
    out["maxFinishRejections"] = b.maxFinishRejections;
    out["maxModificationsPerCall"] = b.maxModificationsPerCall;
    return out;
}

DiduzAgentBudgets decodeBudgets(const Json& j) {
    // The fresh object carries the standard values, but the lines below overwrite every field. The
    // floors of make are not applied: a stored maxSteps of 0 is read back as 0.
    DiduzAgentBudgets b;
    b.maxSteps = integer(j, "maxSteps");
    b.maxToolCalls = integer(j, "maxToolCalls");
    b.maxTotalTokens = optionalInteger(j, "maxTotalTokens");
    b.maxCostUSD = optionalReal(j, "maxCostUSD");
    // Assigned even when the member is missing, so an absent limit clears the default of 900.
    // Assigning only found values would turn a record saved without this limit into one that has
    // it.
    b.wallClockSeconds = optionalReal(j, "wallClockSeconds");
    b.maxCellChanges = integer(j, "maxCellChanges");
    b.maxOutputTokensPerTurn = optionalInteger(j, "maxOutputTokensPerTurn");
    b.maxToolOutputCharacters = integer(j, "maxToolOutputCharacters");
    b.maxConsecutiveToolErrors = integer(j, "maxConsecutiveToolErrors");
    b.maxRevisionConflicts = integer(j, "maxRevisionConflicts");
    b.maxFinishRejections = integer(j, "maxFinishRejections");
    b.maxModificationsPerCall = integer(j, "maxModificationsPerCall");
    return b;
}

Json toJSON(DiduzAgentBudgetKind k) { return std::string(rawValue(k)); }

DiduzAgentBudgetKind decodeBudgetKind(const Json& j) {
    // The lookup function decides which names count, and the last argument is the type name handed
    // over for the error report.
    return J::getEnum<DiduzAgentBudgetKind>(j, budgetKindFromRaw, "DiduzAgentBudgetKind");
}

// Writes one member named after the status, whose value is an object even without a payload:
// {"running": {}} or {"budgetExceeded": {"_0": "tokens"}}. oneCase refuses a case whose value is
// not an object, so the empty one must not be left out.
Json toJSON(const DiduzAgentRunStatus& s) {
    static constexpr std::array<const char*, 5> names = {"running", "completed", "cancelled", "budgetExceeded", "failed"};
    Json payload = Json::object();
    if (const auto* b = std::get_if<DiduzAgentRunStatus::BudgetExceeded>(&s.value)) payload["_0"] = toJSON(b->kind);
    if (const auto* f = std::get_if<DiduzAgentRunStatus::Failed>(&s.value)) payload["_0"] = f->message;
    Json out = Json::object();
    // The variant's index picks the name, so this table too must keep the order of the
    // alternatives.
    out[names[s.value.index()]] = payload;
    return out;
}

DiduzAgentRunStatus decodeRunStatus(const Json& j) {
    // The list must hold the same names as the table in toJSON. Members with other names are
    // ignored, so an additional one does not make the status unreadable.
    auto [name, payload] = oneCase(j, {"running", "completed", "cancelled", "budgetExceeded", "failed"});
    if (name == "running") return DiduzAgentRunStatus::running();
    if (name == "completed") return DiduzAgentRunStatus::completed();
    if (name == "cancelled") return DiduzAgentRunStatus::cancelled();
    if (name == "budgetExceeded") return DiduzAgentRunStatus::budgetExceeded(decodeBudgetKind(J::member(*payload, "_0")));
    // No test is needed here: oneCase returns one of the five names, and four are handled above. A
    // sixth name added to the list without its own line would be decoded as failed.
    return DiduzAgentRunStatus::failed(text(*payload, "_0"));
}

// The token sum is not written, since totalTokens derives it from the two counts. The limits go in
// as a nested object in the same form as a separate budgets record.
Json toJSON(const BudgetSnapshot& s) {
    Json out = Json::object();
    out["steps"] = s.steps;
    out["toolCalls"] = s.toolCalls;
    putOptional(out, "inputTokens", s.inputTokens);
    putOptional(out, "outputTokens", s.outputTokens);
    out["knownCostUSD"] = s.knownCostUSD;
    out["costIsComplete"] = s.costIsComplete;
    out["cellChanges"] = s.cellChanges;
    out["elapsedSeconds"] = s.elapsedSeconds;
    out["limits"] = toJSON(s.limits);
    return out;
}

BudgetSnapshot decodeBudgetSnapshot(const Json& j) {
    BudgetSnapshot s;
    s.steps = integer(j, "steps");
    s.toolCalls = integer(j, "toolCalls");
    s.inputTokens = optionalInteger(j, "inputTokens");
    s.outputTokens = optionalInteger(j, "outputTokens");
    s.knownCostUSD = real(j, "knownCostUSD");
    s.costIsComplete = flag(j, "costIsComplete");
    s.cellChanges = integer(j, "cellChanges");
    s.elapsedSeconds = real(j, "elapsedSeconds");
    // A snapshot without limits is refused, although a default-constructed one would have the
    // standard limits.
    s.limits = decodeBudgets(J::member(j, "limits"));
    return s;
}

Json toJSON(const RunChange& c) {
    // Begins as an empty object so that a change without ranges gives {}, which decodeRunChange
    // accepts; an untouched Json would be null and fail its object check. The map is walked in key
    // order, so the sheets come out sorted by name.
    Json ranges = Json::object();
    for (const auto& [sheet, range] : c.ranges) ranges[sheet] = range;
    Json objects = Json::array();
    for (const auto& o : c.objects) objects.push_back(objectChange(o));
    Json out = Json::object();
    out["id"] = c.id;
    out["agent"] = c.agent;
    out["callID"] = c.callID;
    out["tool"] = c.tool;
    out["commandID"] = c.commandID;
    out["requestID"] = c.requestID;
    out["revisionBefore"] = c.revisionBefore;
    out["revisionAfter"] = c.revisionAfter;
    out["summary"] = c.summary;
    out["cellCount"] = c.cellCount;
    out["ranges"] = ranges;
    out["structuralKinds"] = strings(c.structuralKinds);
    out["objects"] = objects;
    out["formulaCells"] = c.formulaCells;
    out["literalCells"] = c.literalCells;
    out["unsourcedNumberCells"] = strings(c.unsourcedNumberCells);
    out["errorsBefore"] = c.errorsBefore;
    out["errorsAfter"] = c.errorsAfter;
    out["automatic"] = c.automatic;
    // The change set is embedded as a JSON value built by its own json method, and decodeChangeSet
    // hands it back to fromJSON.
    out["changes"] = command(c.changes.json());
    return out;
}

RunChange decodeRunChange(const Json& j) {
    RunChange c;
    c.id = integer(j, "id");
    c.agent = text(j, "agent");
    c.callID = text(j, "callID");
    c.tool = text(j, "tool");
    c.commandID = text(j, "commandID");
    c.requestID = text(j, "requestID");
    c.revisionBefore = integer(j, "revisionBefore");
    c.revisionAfter = integer(j, "revisionAfter");
    c.summary = text(j, "summary");
    c.cellCount = integer(j, "cellCount");
    const Json& ranges = J::member(j, "ranges");
    // Checked before the loop because key() works only on members of an object; with an array,
    // nlohmann would throw its own exception type instead of a decoding failure.
    J::requireObject(ranges);
    for (auto it = ranges.begin(); it != ranges.end(); ++it) c.ranges[it.key()] = J::getString(it.value());
    c.structuralKinds = decodeStrings(J::member(j, "structuralKinds"));
    // The element type must be named, since the compiler cannot deduce it from the arguments of
    // decodeList.
    c.objects = decodeList<DiduzCommands::ChangeSet::ObjectChange>(J::member(j, "objects"), decodeObjectChange);
    c.formulaCells = integer(j, "formulaCells");
    c.literalCells = integer(j, "literalCells");
    c.unsourcedNumberCells = decodeStrings(J::member(j, "unsourcedNumberCells"));
    c.errorsBefore = integer(j, "errorsBefore");
    c.errorsAfter = integer(j, "errorsAfter");
    c.automatic = flag(j, "automatic");
    c.changes = decodeChangeSet(J::member(j, "changes"));
    return c;
}

Json toJSON(const ModelRequestRecord& r) {
    Json out = Json::object();
    out["turn"] = r.turn;
    out["agent"] = r.agent;
    out["model"] = r.model;
    out["isLocal"] = r.isLocal;
    out["sha256"] = r.sha256;
    out["characters"] = r.characters;
    out["workbookCharacters"] = r.workbookCharacters;
    out["toolCount"] = r.toolCount;
    out["estimatedToolTokens"] = r.estimatedToolTokens;
    // Written by hand because putOptional has no overload for a UUID; as there, an absent id
    // leaves no member behind.
    if (r.disclosureID) out["disclosureID"] = uuid(*r.disclosureID);
    out["mode"] = r.mode;
    return out;
}

ModelRequestRecord decodeModelRequestRecord(const Json& j) {
    ModelRequestRecord r;
    r.turn = integer(j, "turn");
    r.agent = text(j, "agent");
    r.model = text(j, "model");
    r.isLocal = flag(j, "isLocal");
    r.sha256 = text(j, "sha256");
    r.characters = integer(j, "characters");
    r.workbookCharacters = integer(j, "workbookCharacters");
    r.toolCount = integer(j, "toolCount");
    r.estimatedToolTokens = integer(j, "estimatedToolTokens");
    // A missing id is accepted, but one that is present must parse: a malformed text fails the
    // whole record and is not treated as absent.
    if (const Json* d = J::optionalMember(j, "disclosureID")) r.disclosureID = decodeUuid(*d);
    r.mode = text(j, "mode");
    return r;
}

Json toJSON(const ToolCallInfo& i) {
    Json out = Json::object();
    out["callID"] = i.callID;
    out["tool"] = i.tool;
    putOptional(out, "commandID", i.commandID);
    out["inputSummary"] = i.inputSummary;
    out["input"] = command(i.input);
    return out;
}

ToolCallInfo decodeToolCallInfo(const Json& j) {
    J::requireObject(j);
    ToolCallInfo i;
    i.callID = text(j, "callID");
    i.tool = text(j, "tool");
    i.commandID = optionalText(j, "commandID");
    i.inputSummary = text(j, "inputSummary");
    // find asks only whether the member exists, so an explicit null is passed on to decodeCommand
    // as a value. Only a missing "input" gets the failure below.
    auto it = j.find("input");
    if (it == j.end()) J::fail("No value associated with key \"input\".");
    i.input = decodeCommand(*it);
    return i;
}

// ok and errorCode are written independently, and nothing here makes one follow from the other.
// output is stored as a plain string, unlike the input of a call, which is a JSON value.
Json toJSON(const ToolCallOutcome& o) {
    Json out = Json::object();
    out["callID"] = o.callID;
    out["tool"] = o.tool;
    putOptional(out, "commandID", o.commandID);
    out["ok"] = o.ok;
    putOptional(out, "errorCode", o.errorCode);
    out["outputSummary"] = o.outputSummary;
    out["output"] = o.output;
    out["durationMs"] = o.durationMs;
    return out;
}

ToolCallOutcome decodeToolCallOutcome(const Json& j) {
    ToolCallOutcome o;
    o.callID = text(j, "callID");
    o.tool = text(j, "tool");
    o.commandID = optionalText(j, "commandID");
    o.ok = flag(j, "ok");
    o.errorCode = optionalText(j, "errorCode");
    o.outputSummary = text(j, "outputSummary");
    o.output = text(j, "output");
    o.durationMs = real(j, "durationMs");
    return o;
}

Json toJSON(const ContextReport& r) {
    Json sections = Json::array();
    // nlohmann reads a braced list of pairs that each start with a string as an object, so every
    // section becomes an object. The array keeps the order of the sections.
    for (const auto& s : r.sections)
        sections.push_back(Json{{"name", s.name}, {"characters", s.characters}, {"estimatedTokens", s.estimatedTokens},
                                {"included", s.included}});
    Json out = Json::object();
    out["text"] = r.text;
    out["sections"] = sections;
    // The counts are written as stored, not measured again from text, so whoever fills the report
    // must keep them in agreement with it.
    out["characters"] = r.characters;
    out["estimatedTokens"] = r.estimatedTokens;
    out["budgetCharacters"] = r.budgetCharacters;
    out["truncated"] = r.truncated;
    out["commands"] = strings(r.commands);
    putOptional(out, "revision", r.revision);
    return out;
}

ContextReport decodeContextReport(const Json& j) {
    ContextReport r;
    r.text = text(j, "text");
    // The section is filled by position, in the order of its declared fields. The two integers
    // next to each other would swap unnoticed if Section were reordered without this line.
    r.sections = decodeList<ContextReport::Section>(J::member(j, "sections"), [](const Json& s) {
        return ContextReport::Section{text(s, "name"), integer(s, "characters"), integer(s, "estimatedTokens"),
                                      flag(s, "included")};
    });
    r.characters = integer(j, "characters");
    r.estimatedTokens = integer(j, "estimatedTokens");
    r.budgetCharacters = integer(j, "budgetCharacters");
    r.truncated = flag(j, "truncated");
    r.commands = decodeStrings(J::member(j, "commands"));
    r.revision = optionalInteger(j, "revision");
    return r;
}

Json toJSON(const VerificationResult& v) {
    Json mismatches = Json::array();
    // The sheet goes out as "diduz" here too. stored and recomputed are embedded as JSON values,
    // so a number stays a number and is not turned into text.
    for (const auto& m : v.mismatches)
        mismatches.push_back(Json{{"diduz", m.sheet}, {"cell", m.cell}, {"formula", m.formula},
                                  {"stored", command(m.stored)}, {"recomputed", command(m.recomputed)}});
    Json out = Json::object();
    // Whatever is not final is written as afterChange, so a third scope would need a branch here
    // and another in the decoder.
    out["scope"] = v.scope == VerificationResult::Scope::final ? "final" : "afterChange";
    putOptional(out, "callID", v.callID);
    out["errorsBefore"] = v.errorsBefore;
    out["errorsAfter"] = v.errorsAfter;
    out["errorCells"] = strings(v.errorCells);
    out["formulasRechecked"] = v.formulasRechecked;
    out["mismatches"] = mismatches;
    out["auditErrors"] = strings(v.auditErrors);
    out["notes"] = strings(v.notes);
    return out;
}

VerificationResult decodeVerificationResult(const Json& j) {
    VerificationResult v;
    // Compared exactly with the two names the encoder writes. Anything else fails with the text
    // received and does not fall back to the default scope.
    const std::string scope = text(j, "scope");
    if (scope == "final") v.scope = VerificationResult::Scope::final;
    else if (scope == "afterChange") v.scope = VerificationResult::Scope::afterChange;
    else J::fail("Cannot initialize Scope from invalid String value " + scope);
    v.callID = optionalText(j, "callID");
    v.errorsBefore = integer(j, "errorsBefore");
    v.errorsAfter = integer(j, "errorsAfter");
    v.errorCells = decodeStrings(J::member(j, "errorCells"));
    v.formulasRechecked = integer(j, "formulasRechecked");
    v.mismatches = decodeList<VerificationResult::Mismatch>(J::member(j, "mismatches"), [](const Json& m) {
        J::requireObject(m);
        // Looks up a value by presence alone, so a null in stored or recomputed counts as given
        // and is decoded. The requireObject above makes sure that find is asked of an object; on
        // other types it would just report the key as missing.
        auto raw = [&](const char* key) {
            auto it = m.find(key);
            if (it == m.end()) J::fail(std::string("No value associated with key \"") + key + "\".");
            return decodeCommand(*it);
        };
        return VerificationResult::Mismatch{text(m, "diduz"), text(m, "cell"), text(m, "formula"), raw("stored"),
                                            raw("recomputed")};
    });
    v.auditErrors = decodeStrings(J::member(j, "auditErrors"));
    v.notes = decodeStrings(J::member(j, "notes"));
    return v;
}

}  // namespace DiduzAgent
