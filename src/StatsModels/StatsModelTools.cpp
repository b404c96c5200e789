/*
 * Gathers the descriptors of the fourteen tools into a freshly built vector, so the caller gets
 * copies it may reorder or change. A tool has to be listed here to appear in the result, and its
 * place here is its place there.
 */
#include "StatsModels/StatsModelTools.hpp"

namespace StatsModels::StatsModelTools {

std::vector<AnalysisKit::ToolDescriptor> all() {
    // The studio's order, its menu sections in turn.
    return {LinearRegressionTool::descriptor(),     PanelRegressionTool::descriptor(), LogisticRegressionTool::descriptor(),
            AutocorrelationTool::descriptor(), DifferencingTool::descriptor(),
            ExponentialSmoothingTool::descriptor(), ARIMATool::descriptor(),           GARCHTool::descriptor(),
            ADFTool::descriptor(),
            PCATool::descriptor(),                  KMeansTool::descriptor(),          HierarchicalTool::descriptor(),
            BootstrapTool::descriptor(),            PermutationTool::descriptor()};
}

}  // namespace StatsModels::StatsModelTools
