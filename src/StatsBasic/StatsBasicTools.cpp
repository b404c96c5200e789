#include "StatsBasic/StatsBasicTools.hpp"

namespace StatsBasic::StatsBasicTools {

std::vector<AnalysisKit::ToolDescriptor> all() {
    return {DescriptiveSummaryTool::descriptor(), HistogramTool::descriptor(), TTestTool::descriptor(), ZTestTool::descriptor(),
            ChiSquareIndependenceTool::descriptor(), OneWayAnovaTool::descriptor(),
            VarianceTestTool::descriptor(), NormalityTool::descriptor(), NonparametricTool::descriptor(), CorrelationTool::descriptor()};
}

}  // namespace StatsBasic::StatsBasicTools
