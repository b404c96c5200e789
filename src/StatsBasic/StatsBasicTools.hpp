#pragma once

// The test and descriptive tools of the statistics studio, in the order the studio lists them. Each tool
// is a descriptor built once; the list is built on every call from those.

#include <vector>

#include "AnalysisKit/Model/Tool.hpp"

namespace StatsBasic {

namespace DescriptiveSummaryTool {
const AnalysisKit::ToolDescriptor& descriptor();
AnalysisKit::ToolResult run(const AnalysisKit::ToolInput& input);
}  // namespace DescriptiveSummaryTool

namespace HistogramTool {
const AnalysisKit::ToolDescriptor& descriptor();
AnalysisKit::ToolResult run(const AnalysisKit::ToolInput& input);
std::int64_t binCount(const std::vector<double>& values, std::string_view rule, std::int64_t fixed);
}  // namespace HistogramTool

namespace ConfidenceIntervalTool {
const AnalysisKit::ToolDescriptor& descriptor();
AnalysisKit::ToolResult run(const AnalysisKit::ToolInput& input);
}  // namespace ConfidenceIntervalTool

namespace TTestTool {
const AnalysisKit::ToolDescriptor& descriptor();
AnalysisKit::ToolResult run(const AnalysisKit::ToolInput& input);
}  // namespace TTestTool

namespace OneWayAnovaTool {
const AnalysisKit::ToolDescriptor& descriptor();
AnalysisKit::ToolResult run(const AnalysisKit::ToolInput& input);
}  // namespace OneWayAnovaTool

namespace NormalityTool {
const AnalysisKit::ToolDescriptor& descriptor();
AnalysisKit::ToolResult run(const AnalysisKit::ToolInput& input);
}  // namespace NormalityTool

namespace ChiSquareIndependenceTool {
const AnalysisKit::ToolDescriptor& descriptor();
AnalysisKit::ToolResult run(const AnalysisKit::ToolInput& input);
}  // namespace ChiSquareIndependenceTool

namespace ZTestTool {
const AnalysisKit::ToolDescriptor& descriptor();
AnalysisKit::ToolResult run(const AnalysisKit::ToolInput& input);
}  // namespace ZTestTool

namespace VarianceTestTool {
const AnalysisKit::ToolDescriptor& descriptor();
AnalysisKit::ToolResult run(const AnalysisKit::ToolInput& input);
}  // namespace VarianceTestTool

namespace NonparametricTool {
const AnalysisKit::ToolDescriptor& descriptor();
AnalysisKit::ToolResult run(const AnalysisKit::ToolInput& input);
}  // namespace NonparametricTool

namespace ChiSquareGoodnessOfFitTool {
const AnalysisKit::ToolDescriptor& descriptor();
AnalysisKit::ToolResult run(const AnalysisKit::ToolInput& input);
}  // namespace ChiSquareGoodnessOfFitTool

namespace TwoWayAnovaTool {
const AnalysisKit::ToolDescriptor& descriptor();
AnalysisKit::ToolResult run(const AnalysisKit::ToolInput& input);
}  // namespace TwoWayAnovaTool

namespace CorrelationTool {
const AnalysisKit::ToolDescriptor& descriptor();
AnalysisKit::ToolResult run(const AnalysisKit::ToolInput& input);
}  // namespace CorrelationTool

namespace StatsBasicTools {
std::vector<AnalysisKit::ToolDescriptor> all();
}

}  // namespace StatsBasic
