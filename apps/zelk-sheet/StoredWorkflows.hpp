#pragma once

#include <string>
#include <vector>

#include "DiduzCore/Model/Workbook.hpp"

namespace CLI {

// The names of the workflows stored in a workbook (attachments "workflows/<id>.json" holding a JSON object
// with a "name" text), sorted as a file browser sorts names: ignoring case, numbers inside names compared by
// value. Attachments that do not decode are skipped.
std::vector<std::string> storedWorkflowNames(const DiduzCore::Workbook& workbook);

}  // namespace CLI
