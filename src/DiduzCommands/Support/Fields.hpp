#pragma once

// The schema fields every command input is built from, so that descriptions, constraints, defaults and
// examples read the same in every command; and the JSON arrays command outputs carry. Each field is built
// once, on first use, and shared by all threads.

#include <string>
#include <vector>

#include "DiduzCommands/Core/CommandSchema.hpp"
#include "DiduzCore/Model/Value.hpp"

namespace DiduzCommands {

namespace Fields {
const CommandSchema::Property& workbook();
const CommandSchema& sheetSchema();
const CommandSchema::Property& sheet();
const CommandSchema::Property& requiredSheet();
const CommandSchema& sheetRef();
const CommandSchema& cellValue();
const CommandSchema::Property& outputTarget();
CommandSchema range(std::string description);
// An object with "workbook" first, then the given properties; undeclared members are refused.
CommandSchema input(std::vector<CommandSchema::Property> properties, std::optional<std::string> description = {});
}  // namespace Fields

namespace JSONArrays {
// One array per row of the JSON forms of the values.
JSONValue grid(const std::vector<std::vector<DiduzCore::Value>>& rows);
// Numbers, with null for a value that is not finite.
JSONValue numbers(const std::vector<double>& values);
JSONValue strings(const std::vector<std::string>& values);
}  // namespace JSONArrays

}  // namespace DiduzCommands
