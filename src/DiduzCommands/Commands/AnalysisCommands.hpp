#pragma once

// The analysis commands: statistics of worksheet ranges through the command engine. Each is a synchronous
// workbook command that reads numeric columns, computes with the statistics library, answers a JSON object
// with the result as a report grid (`table`) and, when the input names an `output`, also writes that grid
// into the workbook as one undo step labelled with the command's title (`written` names the block).
// Library errors reach callers as analysis_error with the library's description.

#include <vector>

#include "DiduzCommands/Core/DiduzCommand.hpp"

namespace DiduzCommands::AnalysisCommands {

// True exactly when the input is an object with a non-null "output" member ({} counts as present).
bool writesOutput(const JSONValue& input);

const DiduzCommandPtr& describe();
const DiduzCommandPtr& regression();
const DiduzCommandPtr& forecast();
const DiduzCommandPtr& dcf();
const DiduzCommandPtr& scenario();
const DiduzCommandPtr& sensitivity();

// The analysis commands in registration order.
std::vector<DiduzCommandPtr> all();

}  // namespace DiduzCommands::AnalysisCommands
