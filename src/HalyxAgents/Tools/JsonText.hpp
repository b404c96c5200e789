#pragma once

// The one entry through which the agent engine parses JSON text that a model, a tool or a saved file
// gave it. Nesting is measured before the JSON library builds a tree, so that no later recursive walk of
// the result can exhaust the stack, and every exception of the library ("1e999" is out_of_range, not a
// parse error) becomes "not JSON".

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace HalyxAgents {

inline constexpr int defaultMaxJSONDepth = 256;

// Nothing for text that is not one JSON value or nests arrays and objects deeper than maxDepth.
std::optional<nlohmann::json> parseJSONText(std::string_view text, int maxDepth = defaultMaxJSONDepth);

// The deepest nesting of arrays and objects, ignoring brackets inside strings (a linear scan).
int jsonNestingDepth(std::string_view text) noexcept;

}  // namespace HalyxAgents
