#pragma once

#include "DiduzCore/Engine/CalcEngine.hpp"

namespace CLI {

// Marks every formula dirty and recalculates until nothing is pending (a pass that stops at the engine's
// work budget is followed by another), showing a progress bar on a terminal. The statistics add up the
// passes.
DiduzCore::RecalcStats recalculateFully(DiduzCore::CalcEngine& engine);

}  // namespace CLI
