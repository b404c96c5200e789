#pragma once

// Parameters in a query text. A {{reference}} in SQL never becomes SQL syntax: outside quotes it becomes a
// bound parameter ($1, $2, … through the data engine's parameters), inside a '…' literal its apostrophes
// are doubled, inside a "…" identifier its double quotes are doubled, and inside a comment it is dropped.
// A reference with the modifier sqlString or sqlIdentifier is quoted by that modifier and inserted as the
// literal or identifier it already is.

#include <string>
#include <string_view>
#include <vector>

#include "DiduzAutomation/Model/WorkflowVariables.hpp"
#include "DiduzData/Engine/DataValue.hpp"

namespace DiduzAutomation::SQLBinding {

enum class Placement { bound, inString, inIdentifier, quotedByModifier, inComment };
std::string_view describe(Placement placement);

struct Placeholder {
    WorkflowVariables::Reference reference;
    Placement placement = Placement::bound;
    // Outside quotes, the reference touches a letter, digit, "_", "$" or a quote, so a value would be
    // glued to a neighbouring token: the validator refuses it.
    bool glued = false;
};

// The references of a query text with where each sits. Never fails.
std::vector<Placeholder> placeholders(std::string_view sql);

struct Bound {
    std::string sql;
    std::vector<DiduzData::DataValue> parameters;
};
// The query with its references replaced as above. Throws WorkflowError (step) as substitute does.
Bound bind(std::string_view sql, const WorkflowVariables::Values& values);

}  // namespace DiduzAutomation::SQLBinding
