#include "StatsModels/StatsModelTools.hpp"

namespace StatsModels::StatsModelTools {

std::vector<AnalysisKit::ToolDescriptor> all() {
    return {LinearRegressionTool::descriptor(), KMeansTool::descriptor(), ARIMATool::descriptor()};
}

}  // namespace StatsModels::StatsModelTools
