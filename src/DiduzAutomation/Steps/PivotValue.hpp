#pragma once

// The value fields of a pivot step as short texts: "Sales" (summed), "sum(Sales)", "AVG ( Sales )".

#include <string_view>

#include "DiduzData/Pivot/PivotSpec.hpp"

namespace DiduzAutomation {

// Throws WorkflowError (step) for an unknown function, a function without field, or an empty text.
DiduzData::Pivot::PivotValue pivotValue(std::string_view text);

}  // namespace DiduzAutomation
