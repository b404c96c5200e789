/*
 * Converts plans between three forms: the AgentPlan struct, the JSON stored in checkpoints, and
 * the arguments the model sends to the plan tool. The two ways in differ. Stored JSON keeps its
 * step ids and must be complete, while tool arguments are checked against the tool's schema and
 * the steps are then numbered afresh. Both read status words through the same lookup, so a word
 * means the same in either form.
 */
#include "HalyxAgents/Model/AgentPlan.hpp"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "HalyxAgents/Safety/SchemaValidator.hpp"
#include "Platform/Json.hpp"

namespace HalyxAgents {

namespace J = Platform::Json;
using HalyxCore::JSONValue;

namespace {
// Parallel to allStatuses and indexed by the enum's numeric value in rawValue, so both arrays must
// follow the declaration order of Status. Swapping two entries in one of them would make a saved
// status read back as a different one.
constexpr std::array<std::string_view, 4> statusRaw{"pending", "in_progress", "done", "skipped"};
constexpr std::array<AgentPlan::Status, 4> allStatuses{AgentPlan::Status::pending, AgentPlan::Status::inProgress,
                                                       AgentPlan::Status::done, AgentPlan::Status::skipped};
}  // namespace

// A skipped step counts as finished: one done, one skipped and one pending give 2.
std::int64_t AgentPlan::completedCount() const noexcept {
    return std::ranges::count_if(steps, [](const Step& s) { return s.status == Status::done || s.status == Status::skipped; });
}

std::string_view rawValue(AgentPlan::Status s) noexcept { return statusRaw[static_cast<std::size_t>(s)]; }
std::span<const AgentPlan::Status> allPlanStatuses() noexcept { return allStatuses; }

std::optional<AgentPlan::Status> planStatusFromRaw(std::string_view text) noexcept {
    for (std::size_t i = 0; i < statusRaw.size(); ++i)
        if (statusRaw[i] == text) return allStatuses[i];
    return std::nullopt;
}

nlohmann::json toJSON(const AgentPlan& plan) {
    nlohmann::json steps = nlohmann::json::array();
    for (const auto& s : plan.steps)
        steps.push_back({{"id", s.id}, {"title", s.title}, {"status", std::string(rawValue(s.status))}});
    return {{"steps", std::move(steps)}};
}

// Ids are taken as stored, without renumbering or a check for duplicates. An empty array gives a
// plan with no steps.
AgentPlan decodeAgentPlan(const nlohmann::json& j) {
    const auto& steps = J::member(j, "steps");
    if (!steps.is_array()) J::typeMismatch("Array<Step>", steps);
    AgentPlan plan;
    for (const auto& s : steps)
        plan.steps.push_back({J::getInteger(J::member(s, "id")), J::getString(J::member(s, "title")),
                              J::getEnum<AgentPlan::Status>(J::member(s, "status"), planStatusFromRaw, "Status")});
    return plan;
}

// Built once on first use and then shared, so the returned reference stays valid. The status words
// in the schema must match statusRaw, and the schema has no id because plan() assigns it. Keeping
// exactly one step in_progress is asked for in the description only; the schema does not express
// it.
const HalyxCore::ToolDefinition& PlanTool::definition() {
    static const HalyxCore::ToolDefinition def{
        std::string(name),
        "Records or updates your plan for this task as an explicit list of steps with statuses. Send the whole "
        "list each time. Use it for tasks with several steps; keep exactly one step in_progress.",
        JSONValue::object({
            {"type", "object"},
            {"required", JSONValue::array({"steps"})},
            {"additionalProperties", false},
            {"properties",
             JSONValue::object({
                 {"steps",
                  JSONValue::object({
                      {"type", "array"},
                      {"minItems", 1},
                      {"maxItems", 30},
                      {"items",
                       JSONValue::object({
                           {"type", "object"},
                           {"required", JSONValue::array({"title", "status"})},
                           {"additionalProperties", false},
                           {"properties",
                            JSONValue::object({
                                {"title", JSONValue::object({{"type", "string"}, {"minLength", 1}, {"maxLength", 200}})},
                                {"status", JSONValue::object({{"type", "string"},
                                                              {"enum", JSONValue::array({"pending", "in_progress",
                                                                                         "done", "skipped"})}})},
                            })},
                       })},
                  })},
             })},
        }),
    };
    return def;
}

// Each call builds a whole new plan rather than merging into an earlier one, so a step's id is
// just its place in the latest list and can change between calls.
AgentPlan PlanTool::plan(const JSONValue& arguments) {
    SchemaValidator::validate(arguments, definition());
    AgentPlan plan;
    const JSONValue* steps = arguments["steps"];
    if (!steps || !steps->arrayValue()) return plan;
    std::int64_t id = 0;
    for (const auto& element : *steps->arrayValue()) {
        AgentPlan::Step step{++id, "", AgentPlan::Status::pending};
        if (const JSONValue* t = element["title"]; t && t->stringValue()) step.title = *t->stringValue();
        // The step starts as pending, and a status word that the lookup does not know also ends as
        // pending instead of raising an error.
        if (const JSONValue* s = element["status"]; s && s->stringValue())
            step.status = planStatusFromRaw(*s->stringValue()).value_or(AgentPlan::Status::pending);
        plan.steps.push_back(std::move(step));
    }
    return plan;
}

std::string PlanTool::recordedText(const AgentPlan& plan) {
    return "Plan recorded: " + std::to_string(plan.completedCount()) + " of " + std::to_string(plan.steps.size()) +
           " steps finished.";
}

}  // namespace HalyxAgents
