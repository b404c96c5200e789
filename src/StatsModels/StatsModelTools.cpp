#include "StatsModels/StatsModelTools.hpp"

namespace StatsModels::StatsModelTools {

std::vector<AnalysisKit::ToolDescriptor> all() {
    return {LinearRegressionTool::descriptor(), KMeansTool::descriptor(), AutocorrelationTool::descriptor(),
            DifferencingTool::descriptor(), ExponentialSmoothingTool::descriptor(),
            ARIMATool::descriptor()};
}

}  // namespace StatsModels::StatsModelTools
