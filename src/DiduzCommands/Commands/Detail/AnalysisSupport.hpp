#pragma once

// What the analysis commands share: their descriptor values, the answer's grid members, reading of the
// common input members and the answering and writing of the report grid.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzCommands/Core/CommandContext.hpp"
#include "DiduzCommands/Core/CommandDescriptor.hpp"
#include "Statistics/Core/StatError.hpp"

namespace DiduzCommands::Detail::Analysis {

// Version 1, {analysis:run}, listed as mutatesWorkbook, with every capability.
CommandDescriptor descriptor(std::string id, std::string title, std::string summary, CommandSchema input,
                             CommandSchema output);
// An open object: the command's members, then `table` and `written`.
CommandSchema outputSchema(std::vector<CommandSchema::Property> own);
// A number from 0.5 to 0.9999, default 0.95.
const CommandSchema& levelSchema();

bool boolMember(const JSONValue& input, std::string_view key, bool fallback);
double numberMember(const JSONValue& input, std::string_view key, double fallback);
JSONValue optionalNumber(const std::optional<double>& x);
// A number, or null when it is not finite.
JSONValue finiteNumber(double x);
// {"path": path}, the details of an input error.
JSONValue pathDetails(const std::string& path);
// The optional sheet member of commands whose inputs are cell references.
CommandSchema::Property referenceSheet();

// Makes the grid rectangular, answers it as `table` (cut to the row limit) and, when the input names an
// output, writes it whole and adds `written`.
JSONValue finish(JSONValue::Object answer, Statistics::Table grid, const JSONValue& input, WorkbookScope& scope);

}  // namespace DiduzCommands::Detail::Analysis
