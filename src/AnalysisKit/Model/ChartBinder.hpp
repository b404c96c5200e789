#pragma once

// Turns the literal data of a result chart into columns of cells and the chart's references into range
// references to them, so that a chart placed on a sheet shows data the user can see and change. Lays the
// cells out in a plan (written by the caller inside its edit); never fails.

#include <string>

#include "AnalysisKit/Model/SheetPlan.hpp"
#include "DiduzCharts/Model/ChartSpec.hpp"

namespace AnalysisKit::ChartBinder {

struct Bound {
    DiduzCharts::ChartSpec spec;  // references rebound to the planned cells
    DiduzCore::RangeRef range;    // the cells covered (header row included); the origin when nothing
    SheetPlan plan;
};
// `sheetName`: the name the rebound references carry; `origin`: the row of the header cells and the first
// column.
Bound bind(const DiduzCharts::ChartSpec& spec, const std::string& sheetName, DiduzCore::CellRef origin);

}  // namespace AnalysisKit::ChartBinder
