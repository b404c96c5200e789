#pragma once

// The four built-in workflows, offered as starting points and exported by the command-line tool. Each is
// built once per process (item ids stay the same within a process) under a fixed workflow id.
//
// Where a template builds SQL from parameters, its references carry the modifier "sqlIdentifier" (a
// column name) or "sqlString" (a text value), so substitution quotes the value through the data engine's
// quoting and no parameter can change the shape of the query.

#include <vector>

#include "DiduzAutomation/Model/Workflow.hpp"

namespace DiduzAutomation::WorkflowTemplates {

const Workflow& csvReport();
const Workflow& refreshWorkbook();
const Workflow& batchConvert();
const Workflow& monthlyReport();
// The four, in that order.
std::vector<Workflow> all();

}  // namespace DiduzAutomation::WorkflowTemplates
