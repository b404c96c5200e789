#pragma once

// Pearson's chi-square tests on counts: goodness of fit of one row of category counts, and independence of an
// r x c contingency table (with Yates' correction for 2 x 2 tables on request). Counts need not be whole
// numbers but must be finite and non-negative.

#include <cstdint>
#include <optional>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Statistics/Core/Matrix.hpp"
#include "Statistics/Inference/HypothesisTest.hpp"

namespace Statistics {

struct ContingencyResult final : TableReport {
    HypothesisTest test;
    Matrix observed;
    Matrix expected;
    Matrix residuals;  // (O - E) / sqrt(E)
    std::vector<double> rowTotals;
    std::vector<double> columnTotals;
    double total = 0;
    double cramersV = 0;
    double minimumExpected = 0;
    // The test's rows, the minimum expected count, a blank row, "Expected counts" and the expected grid,
    // padded to a rectangle.
    Table table() const override;
    bool operator==(const ContingencyResult&) const = default;
};
void to_json(nlohmann::ordered_json& j, const ContingencyResult& r);
// Fails with Platform::JsonDecodeError unless the three matrices share one shape and the totals have one
// entry per row and per column.
void from_json(const nlohmann::ordered_json& j, ContingencyResult& r);

}  // namespace Statistics

namespace Statistics::Inference {

// Expected counts absent: equal counts N / k.
HypothesisTest chiSquareGoodnessOfFit(const std::vector<double>& observed,
                                      const std::optional<std::vector<double>>& expected,
                                      std::int64_t estimatedParameters);
HypothesisTest chiSquareGoodnessOfFitProbabilities(const std::vector<double>& observed,
                                                   const std::vector<double>& probabilities,
                                                   std::int64_t estimatedParameters);
ContingencyResult chiSquareIndependence(const std::vector<std::vector<double>>& table, bool yatesCorrection);

}  // namespace Statistics::Inference
