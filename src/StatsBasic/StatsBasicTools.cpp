/*
 * Gathers the module's tool descriptors into one list, in display order.
 */
#include "StatsBasic/StatsBasicTools.hpp"

namespace StatsBasic::StatsBasicTools {

// The vector holds copies, as descriptor() returns references, so a caller may change its list
// without touching the shared descriptors. A tool joins the list only by being added here.
std::vector<AnalysisKit::ToolDescriptor> all() {
    // The studio's order.
    return {DescriptiveSummaryTool::descriptor(),    HistogramTool::descriptor(),   ConfidenceIntervalTool::descriptor(),
            TTestTool::descriptor(),                 ZTestTool::descriptor(),       ChiSquareGoodnessOfFitTool::descriptor(),
            ChiSquareIndependenceTool::descriptor(),
            OneWayAnovaTool::descriptor(),           TwoWayAnovaTool::descriptor(),           VarianceTestTool::descriptor(), NormalityTool::descriptor(),
            NonparametricTool::descriptor(),         CorrelationTool::descriptor()};
}

}  // namespace StatsBasic::StatsBasicTools
