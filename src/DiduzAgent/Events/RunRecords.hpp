/*
 * Declares the values that describe a run and the functions that carry them to and from JSON. The
 * structs are plain data with public fields: whoever fills them keeps related fields consistent,
 * and the small methods only derive results from them, such as the undo steps or whether a check
 * passed. Budgets are nested in the snapshot, and budget kinds in the run status, so a change to
 * their forms reaches those records too. Encoders share the name toJSON, while decoders need
 * separate names because C++ cannot overload on the return type alone. The list templates at the
 * end build on both.
 */
#pragma once

// The records of one agent run: its limits and status, its budget use, the changes it committed, the
// model requests it sent and the tool calls it made, the opening context it showed and the checks of its
// work. Plain values with fixed JSON forms (members in declaration order, optional members left out when
// absent); decoding requires every other member, fills in no defaults and throws Platform::JsonDecodeError.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "DiduzAgent/Events/JsonForms.hpp"
#include "DiduzCommands/Core/ChangeSet.hpp"
#include "Platform/Uuid.hpp"

namespace DiduzAgent {

// The order is part of the contract: the numbers index the table of names behind rawValue, and
// budgetKindFromRaw casts a table position back to a kind.
enum class DiduzAgentBudgetKind { steps, toolCalls, tokens, cost, wallClock, cellChanges };
std::string_view rawValue(DiduzAgentBudgetKind kind);
std::optional<DiduzAgentBudgetKind> budgetKindFromRaw(std::string_view text);

// Limits for a run. Default construction and make are separate ways in: the first takes the values
// below, the second takes the caller's values and applies the floors. The fields are public, so
// assigning one directly bypasses those floors.
struct DiduzAgentBudgets {
    std::int64_t maxSteps = 24;
    std::int64_t maxToolCalls = 60;
    std::optional<std::int64_t> maxTotalTokens;
    std::optional<double> maxCostUSD;
    // 15 minutes unless changed. Unlike the two optional limits above, this one starts out set, so
    // leaving it off takes an explicit nullopt.
    std::optional<double> wallClockSeconds = 900;
    std::int64_t maxCellChanges = 20000;
    // Also set by default; a decoded record without this member has it absent, not 2048.
    std::optional<std::int64_t> maxOutputTokensPerTurn = 2048;
    std::int64_t maxToolOutputCharacters = 8000;
    std::int64_t maxConsecutiveToolErrors = 4;
    std::int64_t maxRevisionConflicts = 3;
    std::int64_t maxFinishRejections = 1;
    std::int64_t maxModificationsPerCall = 3;

    // The standard budgets, with which the application requests every run.
    DiduzAgentBudgets() = default;
    // Applies the floors (steps and consecutive errors at least 1, output characters at least 512, the
    // other counts at least 0); the optional limits are kept as given.
    static DiduzAgentBudgets make(std::int64_t maxSteps, std::int64_t maxToolCalls, std::optional<std::int64_t> maxTotalTokens,
                                  std::optional<double> maxCostUSD, std::optional<double> wallClockSeconds,
                                  std::int64_t maxCellChanges, std::optional<std::int64_t> maxOutputTokensPerTurn,
                                  std::int64_t maxToolOutputCharacters, std::int64_t maxConsecutiveToolErrors,
                                  std::int64_t maxRevisionConflicts, std::int64_t maxFinishRejections,
                                  std::int64_t maxModificationsPerCall);
    friend bool operator==(const DiduzAgentBudgets&, const DiduzAgentBudgets&) = default;
};

// The state of a run as exactly one of five alternatives, so a message can exist only with a
// failure and a budget kind only with an exceeded budget. The static functions build each state,
// which spares callers the nested braces.
struct DiduzAgentRunStatus {
    // Running, Completed and Cancelled carry no data; they exist as distinct types for the
    // variant, and two values of the same one compare equal.
    struct Running { friend bool operator==(Running, Running) = default; };
    struct Completed { friend bool operator==(Completed, Completed) = default; };
    struct Cancelled { friend bool operator==(Cancelled, Cancelled) = default; };
    struct BudgetExceeded {
        DiduzAgentBudgetKind kind;
        friend bool operator==(BudgetExceeded, BudgetExceeded) = default;
    };
    struct Failed {
        std::string message;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    // The order of the alternatives is used as an index by code and toJSON, so both tables must
    // change with it. Running comes first, which makes it the state of a default-constructed
    // status.
    std::variant<Running, Completed, Cancelled, BudgetExceeded, Failed> value;

    static DiduzAgentRunStatus running() { return {Running{}}; }
    static DiduzAgentRunStatus completed() { return {Completed{}}; }
    static DiduzAgentRunStatus cancelled() { return {Cancelled{}}; }
    static DiduzAgentRunStatus budgetExceeded(DiduzAgentBudgetKind k) { return {BudgetExceeded{k}}; }
    static DiduzAgentRunStatus failed(std::string m) { return {Failed{std::move(m)}}; }

    // Every state except Running is final, including cancelled and failed ones, so this does not
    // tell whether the run succeeded.
    bool isFinal() const { return !std::holds_alternative<Running>(value); }
    // "running", "completed", "cancelled", "failed: " + message, "stopped at the " + kind + " budget".
    std::string label() const;
    // "running", "completed", "cancelled", "failed", "budget_exceeded".
    std::string code() const;
    friend bool operator==(const DiduzAgentRunStatus&, const DiduzAgentRunStatus&) = default;
};

// Use counters together with the limits that belong to them, so a saved snapshot can be judged
// without looking up the budgets elsewhere.
struct BudgetSnapshot {
    std::int64_t steps = 0;
    std::int64_t toolCalls = 0;
    // Absent means unknown and is kept apart from 0; totalTokens depends on that difference.
    std::optional<std::int64_t> inputTokens;
    std::optional<std::int64_t> outputTokens;
    double knownCostUSD = 0;
    // Starts as true beside a cost of 0. Nothing in this struct updates it, so the code that adds
    // up the cost has to clear it.
    bool costIsComplete = true;
    std::int64_t cellChanges = 0;
    double elapsedSeconds = 0;
    // Holds the standard budgets until assigned, so a snapshot of a run with other limits must set
    // it.
    DiduzAgentBudgets limits;

    // Absent when neither count is known; otherwise their sum, an absent one counting as 0.
    std::optional<std::int64_t> totalTokens() const;
    // Compares every field, including the elapsed time and the cost as exact doubles, so two
    // snapshots taken moments apart usually differ.
    friend bool operator==(const BudgetSnapshot&, const BudgetSnapshot&) = default;
};

// One committed change with the call it came from, its counts and the full change set. The counts
// and lists are stored beside changes and not derived from it, so they have to be filled in
// together.
struct RunChange {
    std::int64_t id = 0;
    std::string agent;
    std::string callID;
    std::string tool;
    std::string commandID;
    std::string requestID;
    // undoSteps is the distance between this and the next field: 7 and 9 give 2, while equal or
    // falling revisions give 0.
    std::int64_t revisionBefore = 0;
    std::int64_t revisionAfter = 0;
    std::string summary;
    std::int64_t cellCount = 0;
    // Keyed by sheet, with one text per sheet: a second assignment for the same sheet replaces the
    // first, so several ranges have to share one string.
    std::map<std::string, std::string> ranges;
    std::vector<std::string> structuralKinds;
    std::vector<DiduzCommands::ChangeSet::ObjectChange> objects;
    std::int64_t formulaCells = 0;
    std::int64_t literalCells = 0;
    std::vector<std::string> unsourcedNumberCells;
    std::int64_t errorsBefore = 0;
    std::int64_t errorsAfter = 0;
    bool automatic = false;
    // Equality includes the whole change set, so two records with equal summaries and counts can
    // still differ.
    DiduzCommands::ChangeSet changes;

    // revisionAfter - revisionBefore, or 0 when negative.
    std::int64_t undoSteps() const { return revisionAfter > revisionBefore ? revisionAfter - revisionBefore : 0; }
    friend bool operator==(const RunChange&, const RunChange&) = default;
};

// Describes a model request by its size, hash and settings; the request text itself is not a field
// and cannot be recovered from the record.
struct ModelRequestRecord {
    std::int64_t turn = 0;
    std::string agent;
    std::string model;
    bool isLocal = false;
    std::string sha256;
    std::int64_t characters = 0;
    std::int64_t workbookCharacters = 0;
    std::int64_t toolCount = 0;
    std::int64_t estimatedToolTokens = 0;
    // Left out of the JSON form when absent, which is the only optional part of this record.
    std::optional<Platform::Uuid> disclosureID;
    std::string mode;  // "jsonActions" or "native"
    friend bool operator==(const ModelRequestRecord&, const ModelRequestRecord&) = default;
};

struct ToolCallInfo {
    std::string callID;
    std::string tool;
    std::optional<std::string> commandID;
    std::string inputSummary;
    // A structured JSON value, in contrast to inputSummary, which is plain text. Its member must
    // be present when decoding, though its value may be null.
    DiduzCommands::JSONValue input;
    friend bool operator==(const ToolCallInfo&, const ToolCallInfo&) = default;
};

struct ToolCallOutcome {
    std::string callID;
    std::string tool;
    std::optional<std::string> commandID;
    // A new outcome counts as successful until this is cleared, so a failing path has to set it;
    // filling errorCode does not do so.
    bool ok = true;
    std::optional<std::string> errorCode;
    std::string outputSummary;
    std::string output;
    double durationMs = 0;
    friend bool operator==(const ToolCallOutcome&, const ToolCallOutcome&) = default;
};

struct ContextReport {
    // The included flag allows a section to be listed with its sizes even when it is marked as not
    // included.
    struct Section {
        std::string name;
        std::int64_t characters = 0;
        std::int64_t estimatedTokens = 0;
        bool included = false;
        friend bool operator==(const Section&, const Section&) = default;
    };
    std::string text;
    std::vector<Section> sections;
    std::int64_t characters = 0;
    std::int64_t estimatedTokens = 0;
    std::int64_t budgetCharacters = 0;
    bool truncated = false;
    std::vector<std::string> commands;
    // Absent by default, so a report without a revision differs from one at revision 0.
    std::optional<std::int64_t> revision;
    friend bool operator==(const ContextReport&, const ContextReport&) = default;
};

// The result of one check, comparing error counts before and after and listing formulas whose
// stored and recomputed values differ. passed is derived on demand and not saved, so a decoded
// result is judged by the current rule.
struct VerificationResult {
    enum class Scope { afterChange, final };
    struct Mismatch {
        std::string sheet;
        std::string cell;
        std::string formula;
        DiduzCommands::JSONValue stored;
        DiduzCommands::JSONValue recomputed;
        friend bool operator==(const Mismatch&, const Mismatch&) = default;
    };
    Scope scope = Scope::afterChange;
    // Not tied to scope by the type: either scope can be stored with or without a call id.
    std::optional<std::string> callID;
    std::int64_t errorsBefore = 0;
    std::int64_t errorsAfter = 0;
    std::vector<std::string> errorCells;
    std::int64_t formulasRechecked = 0;
    std::vector<Mismatch> mismatches;
    std::vector<std::string> auditErrors;
    std::vector<std::string> notes;

    // Counts only a net increase: 2 before and 5 after give 3, while 5 before and 2 after give 0.
    // One error repaired and another added cancel out.
    std::int64_t introducedErrors() const { return errorsAfter > errorsBefore ? errorsAfter - errorsBefore : 0; }
    // Errors that were there already do not fail the check: 4 before and 4 after pass, 4 and 5 do
    // not. A single mismatch fails it whatever the counts. auditErrors, errorCells and notes have
    // no influence.
    bool passed() const { return errorsAfter <= errorsBefore && mismatches.empty(); }
    friend bool operator==(const VerificationResult&, const VerificationResult&) = default;
};

Json toJSON(const DiduzAgentBudgets& b);
DiduzAgentBudgets decodeBudgets(const Json& j);
Json toJSON(DiduzAgentBudgetKind k);
DiduzAgentBudgetKind decodeBudgetKind(const Json& j);
Json toJSON(const DiduzAgentRunStatus& s);
DiduzAgentRunStatus decodeRunStatus(const Json& j);
Json toJSON(const BudgetSnapshot& s);
BudgetSnapshot decodeBudgetSnapshot(const Json& j);
Json toJSON(const RunChange& c);
RunChange decodeRunChange(const Json& j);
Json toJSON(const ModelRequestRecord& r);
ModelRequestRecord decodeModelRequestRecord(const Json& j);
Json toJSON(const ToolCallInfo& i);
ToolCallInfo decodeToolCallInfo(const Json& j);
Json toJSON(const ToolCallOutcome& o);
ToolCallOutcome decodeToolCallOutcome(const Json& j);
Json toJSON(const ContextReport& r);
ContextReport decodeContextReport(const Json& j);
Json toJSON(const VerificationResult& v);
VerificationResult decodeVerificationResult(const Json& j);

// Lists of records in their JSON forms.
template <class T>
Json toJSONList(const std::vector<T>& list) {
    // An explicit array, because a default Json is null and an empty list would then be refused by
    // decodeList.
    Json out = Json::array();
    for (const auto& e : list) out.push_back(toJSON(e));
    return out;
}
// Callers name T, which appears only in the result, and pass a function or lambda that decodes one
// element. An exception from it abandons the whole list, so a bad element is not skipped.
template <class T, class F>
std::vector<T> decodeList(const Json& j, F decode) {
    // Needed because nlohmann also iterates over other types: an object would yield its member
    // values, a number itself once, and null would pass for an empty list.
    if (!j.is_array()) Platform::Json::typeMismatch("Array", j);
    std::vector<T> out;
    for (const auto& e : j) out.push_back(decode(e));
    return out;
}

}  // namespace DiduzAgent
