#pragma once

// Checks tool-call arguments against the subset of JSON Schema that tool definitions use (type, enum,
// numeric bounds, string and array lengths, items, properties, required, additionalProperties) and words
// every mismatch with its JSON path, so that a model can correct its call. Other keywords are ignored,
// and no schema, however malformed, makes the check fail.

#include <string>
#include <vector>

#include "HalyxCore/Domain/JSONValue.hpp"
#include "HalyxCore/Domain/Messages.hpp"

namespace HalyxAgents::SchemaValidator {

inline constexpr int maxIssues = 8;     // issues listed one by one in a refusal
inline constexpr int stopAfter = 9;     // a check that starts with this many issues adds nothing
inline constexpr int maxDepth = 32;     // deeper values are refused, not examined

// Throws ToolError when the arguments are not an object or do not fit the tool's parameters schema.
void validate(const HalyxCore::JSONValue& arguments, const HalyxCore::ToolDefinition& tool);
// Every issue of a value against a schema (empty when it fits), not shortened.
std::vector<std::string> issues(const HalyxCore::JSONValue& value, const HalyxCore::JSONValue& schema);
void check(const HalyxCore::JSONValue& value, const HalyxCore::JSONValue& schema, const std::string& path,
           int depth, std::vector<std::string>& into);

// "boolean", "integer" (a finite number without fraction), "number", "string", "array", "object", "null".
std::string typeName(const HalyxCore::JSONValue& value);
// Integer digits below 10^15 in magnitude, otherwise the shortest text that reads back as the same double.
std::string number(double value);

}  // namespace HalyxAgents::SchemaValidator
