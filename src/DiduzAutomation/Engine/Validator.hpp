#pragma once

// Static checks of a workflow document, without running it: parameters and their values, {{references}},
// fields, whether a workbook is open where a step needs one, paths (permission, existence, format) and
// step-specific rules. Every problem becomes a diagnostic tied to the index path of its step; nothing here
// throws. Also the parameter values a run will use and the list of files a workflow touches.

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "DiduzAutomation/Engine/Host.hpp"
#include "DiduzAutomation/Model/Workflow.hpp"
#include "DiduzAutomation/Model/WorkflowRun.hpp"
#include "DiduzAutomation/Model/WorkflowVariables.hpp"
#include "Platform/Calendar.hpp"

namespace DiduzAutomation {

struct WorkflowFileAccess {
    std::string path;  // canonical for a static path, else the text as written
    FileAccess access = FileAccess::read;
    bool isDynamic = false;
    std::vector<std::int64_t> stepPath;
    // "[0, 2]|write|/tmp/out.xlsx"
    std::string id() const;
    friend bool operator==(const WorkflowFileAccess&, const WorkflowFileAccess&) = default;
};

namespace WorkflowValidator {

struct Resolved {
    WorkflowVariables::Values values;       // every declared parameter
    std::vector<std::string> overflowing;   // parameters whose expansion passed the character limit
};
// The value of each declared parameter: the supplied text, else its default, else empty; references to
// other parameters and the clock of `moment` are resolved in up to three sweeps. A value that would pass
// WorkflowVariables::maxParameterCharacters keeps its reference text and is listed as overflowing.
Resolved resolve(const Workflow& workflow, const WorkflowVariables::Values& parameters, Platform::Instant moment);
WorkflowVariables::Values resolvedParameters(const Workflow& workflow, const WorkflowVariables::Values& parameters,
                                             Platform::Instant moment);

std::vector<WorkflowDiagnostic> validate(const Workflow& workflow, const WorkflowVariables::Values& parameters,
                                         const WorkflowHost& host, bool hasWorkbook, bool requireValues);
// Every file or folder the workflow reads or writes, repeats of (access, path) dropped.
std::vector<WorkflowFileAccess> fileAccesses(const Workflow& workflow, const WorkflowVariables::Values& parameters,
                                             const WorkflowHost& host);

}  // namespace WorkflowValidator

}  // namespace DiduzAutomation
