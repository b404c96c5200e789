#pragma once

// Reading and writing one item object of a workflow document; shared by the document and by the
// settings of For each file steps, whose nested items take the same form.

#include <nlohmann/json.hpp>

#include "DiduzAutomation/Model/Workflow.hpp"

namespace DiduzAutomation::Detail {

WorkflowItem readItem(const nlohmann::json& j);
nlohmann::json writeItem(const WorkflowItem& item);

}  // namespace DiduzAutomation::Detail
