// GCC 12 reports the moves of the JSON variants of the results as possibly uninitialised; they are not.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "DiduzAgent/Run/Specialists.hpp"

#include "DiduzCommands/Core/Actors.hpp"
#include "HalyxAgents/Safety/AuditRedactor.hpp"

namespace DiduzAgent {

using DiduzCommands::JSONValue;

namespace {

// Gives each built-in profile the same six commands for looking at the workbook and appends its
// own. Duplicates are not removed, so an own list must not repeat one of the six, or tools() would
// return that tool twice.
SpecialistProfile builtIn(std::string id, std::string name, bool readOnly, std::vector<std::string> own, std::string text) {
    std::vector<std::string> commands = {"workbook.inspect", "range.read", "formula.evaluate",
                                         "formula.explain",  "name.list",  "table.list"};
    commands.insert(commands.end(), own.begin(), own.end());
    // The values follow the member order of SpecialistProfile: no code tools, then the read-only
    // flag, 10 steps and 24 tool calls.
    return {std::move(id), std::move(name), std::move(text), std::move(commands), false, readOnly, 10, 24};
}

}  // namespace

const SpecialistProfile& SpecialistProfile::dataPreparation() {
    // The static is built on the first call, which C++ makes thread-safe, and lives until the
    // program ends, so the returned reference stays valid. The other built-in profiles work the
    // same way.
    static const auto p = builtIn(
        "data_preparation", "Data Preparation", false,
        {"data.profile", "data.transform", "data.import", "data.query", "range.sort", "range.write", "table.create",
         "pivot.create", "diduz.create", "transaction.run"},
        "You prepare data: profile it first, then import, clean, de-duplicate, normalise types and dates, reshape and "
        "sort. Use the data commands (they run in the data engine); never retype rows by hand. Write results to a new "
        "sheet or range instead of overwriting the source, unless told otherwise.");
    return p;
}
const SpecialistProfile& SpecialistProfile::financialModeling() {
    // The list holds command ids with a dot, such as finance.dcf, while the text for the model
    // uses tool names with an underscore, such as finance_dcf. A renamed command has to be changed
    // in both.
    static const auto p = builtIn(
        "financial_modeling", "Financial Modeling", false,
        {"finance.dcf", "finance.scenario", "finance.sensitivity", "range.write", "range.fill", "range.format",
         "name.define", "diduz.create", "transaction.run"},
        "You build financial models: assumptions in labelled input cells, calculations as formulas that reference them, "
        "outputs last. Use finance_dcf, finance_scenario and finance_sensitivity for valuation and what-if work. Never "
        "hardcode a computed figure.");
    return p;
}
const SpecialistProfile& SpecialistProfile::statistical() {
    // Not read-only, because range.write lets it put its results into the workbook. In a pipeline
    // it therefore runs alone.
    static const auto p = builtIn(
        "statistical", "Statistical", false,
        {"statistics.describe", "statistics.regression", "statistics.forecast", "data.profile", "range.write", "diduz.create"},
        "You run statistical analyses with the statistics commands (describe, regression, forecast) and report their "
        "results with the assumptions and the number of observations used. Do not compute statistics yourself.");
    return p;
}
const SpecialistProfile& SpecialistProfile::visualization() {
    static const auto p = builtIn(
        "visualization", "Visualization", false,
        {"chart.create", "chart.update", "chart.list", "chart.delete", "diduz.create", "range.write", "range.format"},
        "You build charts and dashboards from existing ranges: pick the chart kind that fits the data, title every "
        "chart, and place charts where they do not cover data.");
    return p;
}
const SpecialistProfile& SpecialistProfile::auditor() {
    // formula_explain, which the text asks for, comes from the common commands in builtIn and not
    // from this list.
    static const auto p = builtIn(
        "spreadsheet_auditor", "Spreadsheet Auditor", true, {"workbook.audit", "chart.list", "data.profile"},
        "You audit the workbook: run workbook_audit, explain each important finding with formula_explain, and say what "
        "should be changed and why. You do not change anything.");
    return p;
}
const SpecialistProfile& SpecialistProfile::verification() {
    // Because the profile is read-only, a command listed here reaches the model only if its
    // required scopes pass the filter in tools().
    static const auto p = builtIn(
        "verification", "Verification", true,
        {"workbook.audit", "statistics.describe", "statistics.regression", "statistics.forecast", "data.profile", "chart.list"},
        "You verify results. For each key output you are given, derive it again with the engine (formula_evaluate, the "
        "statistics commands, workbook_audit) and compare it with what the workbook holds. Report every mismatch with "
        "both values. You cannot change the workbook, and you never accept a figure because another agent stated it.");
    return p;
}
const std::vector<SpecialistProfile>& SpecialistProfile::all() {
    // The list holds copies of the profiles, in a fixed order.
    static const std::vector<SpecialistProfile> list = {dataPreparation(), financialModeling(), statistical(),
                                                        visualization(),   auditor(),           verification()};
    return list;
}

// Turns the profile into concrete tools in three steps: the listed commands in their order, then
// code tools if wanted, then the read-only filter. The filter must stay last so that it covers the
// code tools as well.
std::vector<ProjectedTool> SpecialistProfile::tools(const ToolCatalog& catalog) const {
    std::vector<ProjectedTool> out;
    // An id that the catalog does not know is skipped without an error, so a profile can end up
    // with fewer tools than it lists.
    for (const auto& id : commands)
        if (const auto* t = catalog.toolForCommand(id)) out.push_back(*t);
    if (includesCodeTools)
        for (const auto& t : catalog.tools())
            if (t.risk == AgentToolRisk::executesCode && std::find(commands.begin(), commands.end(), t.commandID) == commands.end())
                out.push_back(t);
    if (readOnly) {
        const auto& allowed = DiduzCommands::DiduzPermissionPolicy::readOnlyScopes();
        std::erase_if(out, [&](const ProjectedTool& t) {
            // Every required scope must be a read-only one: a tool that needs one reading and one
            // writing scope is dropped. A tool that requires no scope at all is kept, since all_of
            // is true for an empty range.
            return !std::all_of(t.requiredScopes.begin(), t.requiredScopes.end(),
                                [&](DiduzCommands::CommandScope s) { return allowed.contains(s); });
        });
    }
    return out;
}

// The keys must match those in decodeSpecialistProfile. A new member has to be added to both, or
// it is lost when a profile is stored and read back.
Json toJSON(const SpecialistProfile& p) {
    return Json{{"id", p.id},
                {"name", p.name},
                {"instructions", p.instructions},
                {"commands", JsonForm::strings(p.commands)},
                {"includesCodeTools", p.includesCodeTools},
                {"readOnly", p.readOnly},
                {"maxSteps", p.maxSteps},
                {"maxToolCalls", p.maxToolCalls}};
}

SpecialistProfile decodeSpecialistProfile(const Json& j) {
    using namespace JsonForm;
    // Filled by position, so the order here must follow the member declarations. Two neighbouring
    // strings or numbers swapped by mistake would still compile.
    return {text(j, "id"),           text(j, "name"),
            text(j, "instructions"), decodeStrings(Platform::Json::member(j, "commands")),
            flag(j, "includesCodeTools"), flag(j, "readOnly"),
            integer(j, "maxSteps"),  integer(j, "maxToolCalls")};
}

// The whole profile is written, not just its id, so a custom specialist can be restored without
// looking it up among the built-in ones.
Json toJSON(const SpecialistTask& t) { return Json{{"specialist", toJSON(t.specialist)}, {"task", t.task}}; }
SpecialistTask decodeSpecialistTask(const Json& j) {
    return {decodeSpecialistProfile(Platform::Json::member(j, "specialist")), JsonForm::text(j, "task")};
}

// Builds the tool definition once, from the specialists given. The loop reads the member
// specialists_, because the parameter has already been moved from.
DelegateTool::DelegateTool(std::vector<SpecialistProfile> specialists, RunSharedPtr shared, AgentScopePtr scope, Runner runner)
    : specialists_(std::move(specialists)), shared_(std::move(shared)), scope_(std::move(scope)), runner_(std::move(runner)) {
    std::string entries;
    HalyxCore::JSONValue::Array ids;
    for (const auto& p : specialists_) {
        if (!entries.empty()) entries += "; ";
        // An entry reads, for example, "spreadsheet_auditor (Spreadsheet Auditor, read-only)". The
        // model has to send the part before the bracket, which is also what the enum below lists.
        entries += p.id + " (" + p.name + (p.readOnly ? ", read-only" : "") + ")";
        ids.push_back(HalyxCore::JSONValue(p.id));
    }
    definition_.name = "delegate";
    definition_.summary = "Hands one self-contained sub-task to a specialist agent and returns its report. Specialists: " +
                          entries +
                          ". They share this workbook and this run's budgets, work one at a time, and cannot delegate "
                          "further. State the task completely: the specialist does not see this conversation.";
    // The length limits on the task are stated in this schema only; run() does not check them
    // again.
    definition_.parameters = HalyxCore::JSONValue::object(
        {{"type", "object"},
         {"properties", HalyxCore::JSONValue::object(
                            {{"specialist", HalyxCore::JSONValue::object({{"type", "string"}, {"enum", HalyxCore::JSONValue(ids)}})},
                             {"task", HalyxCore::JSONValue::object({{"type", "string"}, {"minLength", 1}, {"maxLength", 3000}})}})},
         {"required", HalyxCore::JSONValue::array({"specialist", "task"})},
         {"additionalProperties", false}});
}

// Runs the delegation while the caller waits. Each path, refusals included, emits one start and
// one finish event with the same call id, so the timeline has no call left open.
HalyxAgents::ToolOutput DelegateTool::run(const HalyxCore::JSONValue& arguments, const HalyxAgents::ToolContext& context) const {
    // Marks the call as handled before anything else, so that runSegment does not report it again
    // as a call that was not run.
    scope_->with([&](AgentScope::State& s) { return s.handled.insert(context.callID).second; });
    // A missing argument or one that is not a string becomes an empty string. An empty specialist
    // then normally matches no profile and ends in the unknown_specialist refusal.
    auto member = [&](const char* key) {
        const auto* v = arguments[key];
        return v && v->stringValue() ? *v->stringValue() : std::string();
    };
    const std::string specialist = member("specialist"), task = member("task");
    shared_->hub->emit(AgentTimelineEvent::ToolCallStarted{ToolCallInfo{
                           context.callID, "delegate", std::nullopt, specialist + ": " + SafeText::oneLine(task, 100),
                           JSONValue::object({{"specialist", specialist}, {"task", task}})}},
                       scope_->name);
    JSONValue result;
    bool ok = false;
    std::string summary;
    const auto refusal = [](const char* code, std::string message) {
        return JSONValue::object({{"ok", false}, {"error", JSONValue::object({{"code", code}, {"message", std::move(message)}})}});
    };
    const auto profile = std::find_if(specialists_.begin(), specialists_.end(),
                                      [&](const SpecialistProfile& p) { return p.id == specialist; });
    // runSegment already registers this tool only at depth 0; this check keeps the rule even if
    // the tool is set up elsewhere. It comes before the profile check, so a deeper scope gets
    // depth_limit whatever name it sends.
    if (scope_->depth != 0) {
        result = refusal("depth_limit", "A specialist cannot delegate. Do the work yourself or report what is missing.");
        summary = "refused: depth limit";
    } else if (profile == specialists_.end()) {
        result = refusal("unknown_specialist", "There is no specialist named " + specialist + ".");
        summary = "unknown specialist";
    } else {
        const SpecialistOutcome outcome = runner_(*profile, task);
        JSONValue::Array changes;
        for (const auto& c : outcome.changes) changes.push_back(JSONValue(c.commandID + ": " + c.summary));
        // The report and the changes are passed on even if the specialist failed, so the lead can
        // see what was already done to the workbook.
        result = JSONValue::object({{"ok", outcome.ok}, {"specialist", profile->id}, {"status", outcome.status},
                                    {"report", outcome.answer}, {"changes", JSONValue(changes)}});
        ok = outcome.ok;
        summary = profile->name + ": " + outcome.status;
    }
    const std::string text = SafeText::json(result);
    // The timeline gets the redacted text, while the model receives the unredacted one in the
    // return value.
    shared_->hub->emit(AgentTimelineEvent::ToolCallFinished{ToolCallOutcome{
                           context.callID, "delegate", std::nullopt, ok,
                           ok ? std::nullopt : std::optional<std::string>("delegation_failed"), summary,
                           HalyxAgents::AuditRedactor::redact(text), 0}},
                       scope_->name);
    return {text, !ok, false};
}

}  // namespace DiduzAgent
