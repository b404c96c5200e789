#pragma once

// Chart and figure definitions name their data by sheet name and A1 range, outside any formula, so the
// engine's rewriting of formulas on structural edits does not reach them. The structure observer rewrites
// them for every row or column insertion or deletion, sheet rename and range move, inside that edit (and
// so inside its undo step). A reference whose cells are all deleted keeps its old text; one that names a
// sheet that does not exist never matches.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzCharts/Model/ChartSpec.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/RefRewrite.hpp"

namespace FeatureCharts::ChartStructure {

inline constexpr std::string_view observerKey = "ai.tarnwick.zelk.charts";

// Adds the observer under observerKey unless one is there.
void install(DiduzCore::CalcEngine& engine);
// Rewrites the payloads of every chart and figure object of the workbook in place.
void remap(const DiduzCore::RefTransform& transform, DiduzCore::Workbook& workbook);
// The rewritten payload; nothing when the object is not a chart or figure, does not read, nothing
// changed, or the result cannot be encoded.
std::optional<std::vector<std::uint8_t>> remap(std::string_view kind, const std::vector<std::uint8_t>& payload,
                                               const DiduzCore::RefTransform& transform);
// What one reference becomes; nothing when it does not change.
std::optional<DiduzCharts::SheetRange> map(const DiduzCore::RefTransform& transform, const std::string& sheet,
                                           const DiduzCore::RangeRef& range);

}  // namespace FeatureCharts::ChartStructure
