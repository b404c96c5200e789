/*
 * Builds the consent summary in one pass over the flattened workflow, without running a step. File
 * accesses come from the validator, using the given parameters and host, while code,
 * changed-workbook steps and the replace flag come from the stored steps. Hash and approval are
 * taken from WorkflowTrust at construction, so a later edit to the workflow needs a new summary.
 */
#include "DiduzAutomation/Engine/Consent.hpp"

#include <algorithm>

#include "DiduzAutomation/Store/WorkflowTrust.hpp"

namespace DiduzAutomation {

std::string_view toString(WorkflowConsentSummary::Code::Kind kind) noexcept {
    switch (kind) {
        case WorkflowConsentSummary::Code::Kind::python: return "python";
        case WorkflowConsentSummary::Code::Kind::sql: return "sql";
        case WorkflowConsentSummary::Code::Kind::transform: return "transform";
    }
    return "";
}

WorkflowConsentSummary::WorkflowConsentSummary(const Workflow& workflow, const WorkflowVariables::Values& parameters,
                                               const WorkflowHost& host)
    : files(WorkflowValidator::fileAccesses(workflow, parameters, host)) {
    using K = StepKind;
    // A new step kind that changes the workbook must be added here, or the summary will not list
    // it. Opening or creating a workbook is reported through replacesWorkbook instead.
    static const std::vector<K> mutating = {K::importFile, K::runTransform, K::runSQL,      K::cleanRange,  K::setCell,
                                            K::setFormulaRange, K::sort,   K::formatRange,  K::renameSheet, K::addSheet,
                                            K::deleteSheet, K::runPython,  K::createPivot,  K::createChart};
    // A missing or non-string member gives an empty string, so an incomplete step is still listed.
    const auto text = [](const WorkflowStep& step, std::string_view name) {
        const JSONValue* v = step.member(name);
        return v && v->stringValue() ? *v->stringValue() : std::string();
    };
    for (const auto& entry : workflow.flattened()) {
        const WorkflowStep& step = entry.item->step;
        std::vector<std::int64_t> path(entry.path.begin(), entry.path.end());
        switch (step.kind()) {
            case K::runPython: code.push_back({Code::Kind::python, path, "Run Python script", text(step, "script"), {}}); break;
            case K::runSQL: {
                const std::string sql = text(step, "sql");
                code.push_back({Code::Kind::sql, path, "Run SQL query", sql, SQLBinding::placeholders(sql)});
                break;
            }
            case K::runTransform: {
                const JSONValue* p = step.member("pipeline");
                // An inline pipeline wins over pipelineID; an absent or null one falls back to the
                // ID.
                code.push_back({Code::Kind::transform, path, "Run transform", p && !p->isNull() ? "inline pipeline" : text(step, "pipelineID"), {}});
                break;
            }
            case K::openWorkbook:
            case K::newWorkbook: replacesWorkbook = true; break;
            default: break;
        }
        // Keeps each kind once, in order of first appearance: setCell, sort, setCell gives
        // setCell, sort.
        if (std::find(mutating.begin(), mutating.end(), step.kind()) != mutating.end() &&
            std::find(workbookSteps.begin(), workbookSteps.end(), step.kind()) == workbookSteps.end())
            workbookSteps.push_back(step.kind());
    }
    hash = WorkflowTrust::hash(workflow).value_or("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    isTrusted = WorkflowTrust::isTrusted(workflow);
}

}  // namespace DiduzAutomation
