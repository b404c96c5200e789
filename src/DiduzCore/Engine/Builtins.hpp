#pragma once

// The core built-in worksheet functions: the aggregates with compensated summation, the logical functions
// and constants, NA, ABS and RAND, and the position, reference and clock functions ROW, COLUMN, ROWS,
// COLUMNS, INDEX, OFFSET, INDIRECT, NOW and TODAY. Every registry made for the engine holds them from the
// start; FunctionRegistry::standard() registers them when it is created.

#include "DiduzCore/Engine/CompensatedSum.hpp"
#include "DiduzCore/Engine/Registry.hpp"

namespace DiduzCore::CoreBuiltins {

// The number of core built-in functions.
inline constexpr int functionCount = 24;

// Registers the 24 core functions into `registry` in their fixed order, each through one registration
// (replacing any spec already stored under one of their names). Never fails.
void registerInto(FunctionRegistry& registry);

}  // namespace DiduzCore::CoreBuiltins
