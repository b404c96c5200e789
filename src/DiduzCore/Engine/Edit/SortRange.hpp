#pragma once

// Sorting the rows of a range: `CalcEngine::sort` with its keys.

#include "DiduzCore/Engine/CalcEngine.hpp"

namespace DiduzCore {

// A sort key: the sheet column whose values order the rows, and the direction.
using SortKey = CalcEngine::SortKey;

}  // namespace DiduzCore
