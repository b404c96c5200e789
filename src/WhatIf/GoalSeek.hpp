#pragma once

// Goal seek: the number a changing cell must hold for a formula cell to reach a target. Candidates are
// written inside the model sandbox, so the user's workbook is untouched while the search runs; a solution is
// written into the live workbook, as the undo step "Goal Seek", only when asked and only when one was found.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "Platform/Dispatch/Cancellation.hpp"
#include "Statistics/Core/StatError.hpp"
#include "WhatIf/ModelCell.hpp"

namespace WhatIf {

struct GoalSeekOptions {
    double tolerance = 1e-9;  // relative: accepted distance is tolerance × max(1, |target|)
    std::int64_t maxIterations = 200;
    std::optional<double> lowerBound;
    std::optional<double> upperBound;
    std::optional<double> initialStep;
    WhatIfIsolation isolation = WhatIfIsolation::clone;
    bool commit = false;
    bool operator==(const GoalSeekOptions&) const = default;
};

struct GoalSeekResult : Statistics::TableReport {
    bool converged = false;
    std::optional<double> solution;  // the closest value tried when not converged
    double achievedValue = 0;
    double targetValue = 0;
    double residual = 0;
    double startValue = 0;
    std::int64_t iterations = 0;
    std::int64_t evaluations = 0;  // recalculations of the model
    std::string method;            // "initial value", "brent", "secant" or "none"
    std::optional<double> bracketLower;
    std::optional<double> bracketUpper;
    std::string message;
    bool committed = false;

    // Eleven rows of two cells, "Goal Seek" first.
    Statistics::Table table() const override;
    bool operator==(const GoalSeekResult&) const = default;
};

// Field names as keys; "solution" and the bracket ends left out when absent; non-finite numbers as "nan",
// "inf" and "-inf".
void to_json(nlohmann::ordered_json& j, const GoalSeekResult& r);
void from_json(const nlohmann::ordered_json& j, GoalSeekResult& r);

namespace GoalSeek {
// Throws WhatIfError::invalidCell for a cell outside the workbook (the set cell checked first) and
// Platform::Cancelled; every other refusal is a result that did not converge.
GoalSeekResult run(DiduzCore::CalcEngine& engine, const ModelCell& setCell, double target,
                   const ModelCell& changing, const GoalSeekOptions& options = {},
                   const Platform::TaskContext& context = {});
}  // namespace GoalSeek

}  // namespace WhatIf
