#pragma once

// The limits on sizes that come from sheet data, checked before anything is allocated. Each has its own
// message at the place that checks it.

#include <cstdint>

namespace AnalysisKit::Caps {

inline constexpr std::int64_t frameCells = 10'000'000;  // cells of one frame (rows × columns)
inline constexpr std::int64_t frameRows = 1'000'000;    // data rows the resolver reads
inline constexpr std::int64_t cellList = 10'000;        // cells of a cell field
inline constexpr std::int64_t groups = 1'000;
inline constexpr std::int64_t tukeyGroups = 200;
inline constexpr std::int64_t boxPlotSeries = 50;
inline constexpr std::int64_t crosstabSide = 1'000;
inline constexpr std::int64_t crosstabCells = 1'000'000;
inline constexpr std::int64_t twoWayCells = 100'000;
inline constexpr std::int64_t levelsPerRegressor = 1'000;
inline constexpr std::int64_t designCells = 50'000'000;  // n·p of a regression design
inline constexpr std::int64_t correlationColumns = 200;
inline constexpr std::int64_t multivariateVariables = 1'000;  // PCA and k-means
inline constexpr std::int64_t pcaAllComponents = 100;

}  // namespace AnalysisKit::Caps
