#pragma once

// Rules shared by the array-returning functions: how an array argument is read, how a result array is handed
// back, the engine's size limits for built arrays, and picking columns of an array.

#include <cstdint>
#include <vector>

#include "DiduzCore/Engine/Evaluator.hpp"
#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzCore/Model/Value.hpp"

namespace FunctionsLookup {

// Largest arrays that functions build.
inline constexpr std::int64_t maxArrayRows = 1'048'576;
inline constexpr std::int64_t maxArrayCols = 16'384;
inline constexpr std::int64_t maxArrayCells = 20'000'000;

// Whether rows x cols (both at least 0) lies within the limits above; no overflow for any int64 inputs.
inline bool fitsArrayLimits(std::int64_t rows, std::int64_t cols, std::int64_t rowLimit = maxArrayRows,
                            std::int64_t colLimit = maxArrayCols) {
    if (rows < 0 || cols < 0 || rows > rowLimit || cols > colLimit) return false;
    return rows == 0 || cols <= maxArrayCells / rows;
}

// The array-argument rule: a lambda value raises #VALUE!, an error value raises its error, anything else is
// materialised with EvalContext::array. The result is a Value holding the array (shared with an array
// operand).
DiduzCore::Eval<DiduzCore::Value> readArrayArgument(DiduzCore::EvalContext& ctx,
                                                    const DiduzCore::Operand& op);

// The single-item collapse: a one-item array becomes that item; any other array an array value operand.
DiduzCore::Operand collapse(DiduzCore::ArrayValue array);

// Picks columns: column c of the result is the source column cols[c] (indices inside the source).
DiduzCore::ArrayValue selectingCols(const DiduzCore::ArrayValue& source,
                                    const std::vector<std::int64_t>& cols);
// Copies whole rows in the order given.
DiduzCore::ArrayValue selectingRows(const DiduzCore::ArrayValue& source,
                                    const std::vector<std::int64_t>& rows);

}  // namespace FunctionsLookup
