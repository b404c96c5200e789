#include "StatsModels/StatsModelTools.hpp"

namespace StatsModels::StatsModelTools {

std::vector<AnalysisKit::ToolDescriptor> all() {
    // The studio's order.
    return {LinearRegressionTool::descriptor(), PCATool::descriptor(),          KMeansTool::descriptor(),
            ADFTool::descriptor(),              AutocorrelationTool::descriptor(),  DifferencingTool::descriptor(), ExponentialSmoothingTool::descriptor(),
            ARIMATool::descriptor(),            BootstrapTool::descriptor()};
}

}  // namespace StatsModels::StatsModelTools
