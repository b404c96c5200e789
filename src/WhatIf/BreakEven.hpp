#pragma once

// Break-even search: the values of one changing cell at which an output cell meets a target, a fixed number
// or another cell's value read again at every evaluation. With a search range the range is scanned on an even
// grid, every grid point that meets the target is reported and every sign change of the gap between
// neighbouring points is refined with Brent's method; without one the what-if solver runs from the changing
// cell's current value and reports at most one point. Everything runs in the model sandbox.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "Platform/Dispatch/Cancellation.hpp"
#include "Statistics/Core/StatError.hpp"
#include "WhatIf/ModelCell.hpp"

namespace WhatIf {

// A fixed number or the number a cell holds.
using BreakEvenTarget = std::variant<double, ModelCell>;

struct BreakEvenPoint {
    double input = 0;
    double output = 0;  // NaN when the output is not a number
    double residual = 0;
    bool operator==(const BreakEvenPoint&) const = default;
};

struct BreakEvenResult : Statistics::TableReport {
    std::vector<BreakEvenPoint> points;  // in scan order
    std::int64_t evaluations = 0;
    std::string message;

    bool found() const { return !points.empty(); }
    // A title row, a header, one row per point and the message, three columns each.
    Statistics::Table table() const override;
    bool operator==(const BreakEvenResult&) const = default;
};

// "points", "evaluations", "message"; a point's "input", "output" and "residual".
void to_json(nlohmann::ordered_json& j, const BreakEvenPoint& p);
void from_json(const nlohmann::ordered_json& j, BreakEvenPoint& p);
void to_json(nlohmann::ordered_json& j, const BreakEvenResult& r);
void from_json(const nlohmann::ordered_json& j, BreakEvenResult& r);

namespace BreakEven {

// The most grid intervals a scan takes: each costs a write and a recalculation of the model.
inline constexpr std::int64_t maxSteps = 1'000'000;

// Throws WhatIfError::invalidCell for a cell outside the workbook (changing, output, target cell) or a
// changing cell holding a formula, WhatIfError::invalidOptions for steps outside 1 … maxSteps or a range
// whose bounds are not finite and ordered, and Platform::Cancelled (polled before every evaluation).
BreakEvenResult find(DiduzCore::CalcEngine& engine, const ModelCell& changing, const ModelCell& output,
                     const BreakEvenTarget& equals, std::optional<std::pair<double, double>> searchRange,
                     std::int64_t steps, double tolerance, WhatIfIsolation isolation,
                     const Platform::TaskContext& context = {});

}  // namespace BreakEven

}  // namespace WhatIf
