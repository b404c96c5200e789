#pragma once

// What a user (or an API client) is shown before a workflow runs for the first time: the files it reads
// and writes, the code it carries, the steps that change the workbook, whether it replaces the open
// workbook, and whether exactly this content was approved.

#include <string>
#include <vector>

#include "DiduzAutomation/Engine/SQLBinding.hpp"
#include "DiduzAutomation/Engine/Validator.hpp"

namespace DiduzAutomation {

struct WorkflowConsentSummary {
    struct Code {
        enum class Kind { python, sql, transform };
        Kind kind = Kind::sql;
        std::vector<std::int64_t> stepPath;
        std::string title;
        std::string detail;  // as stored, references not resolved
        // For SQL: each reference and how it enters the query (bound, quoted, left out).
        std::vector<SQLBinding::Placeholder> placeholders;
    };
    std::vector<WorkflowFileAccess> files;
    std::vector<Code> code;
    std::vector<StepKind> workbookSteps;
    bool replacesWorkbook = false;
    std::string hash;
    bool isTrusted = false;

    WorkflowConsentSummary(const Workflow& workflow, const WorkflowVariables::Values& parameters, const WorkflowHost& host);
};
std::string_view toString(WorkflowConsentSummary::Code::Kind kind) noexcept;

}  // namespace DiduzAutomation
