#pragma once

// The model and time-series tools of the statistics studio, in the order the studio lists them.

#include <vector>

#include "AnalysisKit/Model/Tool.hpp"

namespace StatsModels {

namespace LinearRegressionTool {
const AnalysisKit::ToolDescriptor& descriptor();
AnalysisKit::ToolResult run(const AnalysisKit::ToolInput& input);
}  // namespace LinearRegressionTool

namespace PanelRegressionTool {
const AnalysisKit::ToolDescriptor& descriptor();
AnalysisKit::ToolResult run(const AnalysisKit::ToolInput& input);
}  // namespace PanelRegressionTool

namespace LogisticRegressionTool {
const AnalysisKit::ToolDescriptor& descriptor();
AnalysisKit::ToolResult run(const AnalysisKit::ToolInput& input);
}  // namespace LogisticRegressionTool

namespace ARIMATool {
// The name a parameter of the fit is shown under: "Mean μ", "Drift μ", "Innovation variance σ²", "φ1 (AR)",
// "θ2 (MA)", or the library's own name.
std::string parameterName(const std::string& libraryName);
const AnalysisKit::ToolDescriptor& descriptor();
AnalysisKit::ToolResult run(const AnalysisKit::ToolInput& input);
}  // namespace ARIMATool

namespace KMeansTool {
const AnalysisKit::ToolDescriptor& descriptor();
AnalysisKit::ToolResult run(const AnalysisKit::ToolInput& input);
}  // namespace KMeansTool

namespace DifferencingTool {
const AnalysisKit::ToolDescriptor& descriptor();
AnalysisKit::ToolResult run(const AnalysisKit::ToolInput& input);
}  // namespace DifferencingTool

namespace AutocorrelationTool {
const AnalysisKit::ToolDescriptor& descriptor();
AnalysisKit::ToolResult run(const AnalysisKit::ToolInput& input);
}  // namespace AutocorrelationTool

namespace ExponentialSmoothingTool {
const AnalysisKit::ToolDescriptor& descriptor();
AnalysisKit::ToolResult run(const AnalysisKit::ToolInput& input);
}  // namespace ExponentialSmoothingTool

namespace PCATool {
const AnalysisKit::ToolDescriptor& descriptor();
AnalysisKit::ToolResult run(const AnalysisKit::ToolInput& input);
}  // namespace PCATool

namespace ADFTool {
const AnalysisKit::ToolDescriptor& descriptor();
AnalysisKit::ToolResult run(const AnalysisKit::ToolInput& input);
}  // namespace ADFTool

namespace BootstrapTool {
const AnalysisKit::ToolDescriptor& descriptor();
AnalysisKit::ToolResult run(const AnalysisKit::ToolInput& input);
}  // namespace BootstrapTool

namespace HierarchicalTool {
const AnalysisKit::ToolDescriptor& descriptor();
AnalysisKit::ToolResult run(const AnalysisKit::ToolInput& input);
}  // namespace HierarchicalTool

namespace GARCHTool {
const AnalysisKit::ToolDescriptor& descriptor();
AnalysisKit::ToolResult run(const AnalysisKit::ToolInput& input);
}  // namespace GARCHTool

namespace PermutationTool {
const AnalysisKit::ToolDescriptor& descriptor();
AnalysisKit::ToolResult run(const AnalysisKit::ToolInput& input);
}  // namespace PermutationTool

namespace StatsModelTools {
std::vector<AnalysisKit::ToolDescriptor> all();
}

}  // namespace StatsModels
