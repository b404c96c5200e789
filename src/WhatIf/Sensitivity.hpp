#pragma once

// One-at-a-time sensitivity of one output: each input is moved down and up by the same fraction of its value
// while the others keep theirs; each gives a bar with both outputs, their differences from the base output,
// the swing and an arc elasticity. Bars come largest swing first, the order of a tornado chart.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "Platform/Dispatch/Cancellation.hpp"
#include "Statistics/Core/StatError.hpp"
#include "WhatIf/ModelCell.hpp"

namespace WhatIf {

struct TornadoBar {
    std::string input;  // its name, or its cell label
    double baseInput = 0;
    double lowInput = 0;
    double highInput = 0;
    double outputAtLow = 0;
    double outputAtHigh = 0;
    double deltaLow = 0;
    double deltaHigh = 0;
    double swing = 0;
    double elasticity = 0;  // NaN when undefined
    bool operator==(const TornadoBar&) const = default;
};

struct TornadoResult : Statistics::TableReport {
    std::string output;
    double baseOutput = 0;
    double percent = 0;
    std::vector<TornadoBar> bars;

    // Three heading rows, the column header and one row per bar, ten cells wide.
    Statistics::Table table() const override;
    bool operator==(const TornadoResult&) const = default;
};

// Field names as keys, all required when reading.
void to_json(nlohmann::ordered_json& j, const TornadoBar& b);
void from_json(const nlohmann::ordered_json& j, TornadoBar& b);
void to_json(nlohmann::ordered_json& j, const TornadoResult& r);
void from_json(const nlohmann::ordered_json& j, TornadoResult& r);

namespace Sensitivity {

// Throws WhatIfError::invalidOptions for a percent that is not finite and positive or a names list of the
// wrong length, WhatIfError::invalidCell for a cell outside the workbook or an input that does not hold a
// number, all before anything is written; and Platform::Cancelled (polled before each input).
TornadoResult tornado(DiduzCore::CalcEngine& engine, const std::vector<ModelCell>& inputs,
                      const std::optional<std::vector<std::string>>& names, const ModelCell& output, double percent,
                      std::optional<double> zeroBaseStep, WhatIfIsolation isolation,
                      const Platform::TaskContext& context = {});

}  // namespace Sensitivity

}  // namespace WhatIf
