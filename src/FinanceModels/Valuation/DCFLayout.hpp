#pragma once

// The DCF model as a live worksheet: the assumptions as labelled input cells and every step of the
// valuation as formulas over them, so that a written and recalculated layout gives DCFModel::value's figures.

#include "DiduzCore/Model/Address.hpp"
#include "FinanceModels/Valuation/DCF.hpp"
#include "FinanceModels/Valuation/ModelLayout.hpp"

namespace FinanceModels::DCFModel {

// Rows R … R+w+41 and columns C … C+1+years from the origin (R, C), w being 9 for a WACC rate and 0 for a
// fixed one. Throws what validate throws, and StatError::invalidInput when the block would run off the
// sheet, so that no model is written in part.
ModelLayout layout(const DCFAssumptions& a, DiduzCore::CellRef origin);

}  // namespace FinanceModels::DCFModel
