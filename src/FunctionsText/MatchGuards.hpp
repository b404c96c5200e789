#pragma once

// Matching bounds for regular expressions run on behalf of a formula: the evaluation's cancellation check
// from the engine's progress callback, and the default step budget. A match that runs out of budget is the
// cell error `budgetError`.

#include "DiduzCore/Engine/Evaluator.hpp"
#include "FunctionsText/Regex.hpp"

namespace FunctionsText {

inline constexpr DiduzCore::CellError budgetError = DiduzCore::CellError::calc;

// The guard of one operation of the formula being evaluated: besides its own step budget it spends the
// formula's share, so all the matching a formula does is bounded, however many calls it makes.
inline MatchGuard evaluationGuard(DiduzCore::EvalContext& ctx) {
    MatchGuard guard;
    guard.poll = [&ctx] { ctx.checkCancellation(); };
    guard.sharedBudget = &ctx.work.regexTicks;
    return guard;
}

// The cell error of a failed matching operation.
inline DiduzCore::CellError matchError(MatchFailure failure) {
    return failure == MatchFailure::timedOut ? budgetError : DiduzCore::CellError::value;
}

}  // namespace FunctionsText
