#pragma once

// What the test and descriptive tools share: the module's text lookup, the confidence-level and
// alternative fields, the group-data fields and their reader, and the common result builders.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "AnalysisKit/Localization/AnalysisLocalization.hpp"
#include "AnalysisKit/Model/Report.hpp"
#include "AnalysisKit/Model/Tool.hpp"
#include "Statistics/Inference/HypothesisTest.hpp"

namespace StatsBasic {

using AnalysisKit::FormField;
using AnalysisKit::ToolError;
using AnalysisKit::ToolInput;
using AnalysisKit::ToolResult;

const AnalysisKit::Bundle& bundle();
inline std::string T(std::string_view key) { return AnalysisKit::AnalysisLocalization::string(key, bundle()); }
std::string T(std::string_view key, std::vector<std::string> texts, std::vector<std::int64_t> numbers = {});

using Sample = std::pair<std::string, std::vector<double>>;

namespace Common {
FormField levelField(FormField::Visibility visible = {});
FormField alternativeField(FormField::Visibility visible = {});
Statistics::Alternative alternative(const AnalysisKit::FormValues& values);
// Stops with the module's messages unless 0 < α < 1 and 0 < level < 1 (α first).
void checkAlpha(double alpha);
void checkLevel(double level);
std::string testName(const std::string& name);
Statistics::HypothesisTest localized(Statistics::HypothesisTest test);
std::vector<AnalysisKit::ResultBlock> testBlocks(const Statistics::HypothesisTest& test, double alpha,
                                                 const std::string& null, std::string_view locale);
AnalysisKit::ReportTable samplesTable(const std::vector<Sample>& samples, std::optional<std::string> title = {});
std::optional<std::string> missingNote(const std::vector<const AnalysisKit::DataColumn*>& columns);
std::optional<std::string> pairedNote(const AnalysisKit::DataColumn& x, std::int64_t kept);
AnalysisKit::ChartBlock boxPlot(const std::vector<Sample>& samples, const std::string& title, const std::string& yTitle,
                                std::string_view locale);
// The standard deviation shown beside a variance: `deviation`, the root computed on the data brought near 1,
// which stays the figure of the data where the variance itself is beyond the doubles (spreads near 1e308)
// or would underflow; else the square root of the variance; NaN (a blank cell) when neither is a figure.
double deviationOf(double variance, double deviation);
// A second-degree figure (a variance, a sum of squares) computed on data scaled by 2^-shift, in the unit of
// the data: NaN (a blank cell) where a double cannot hold it there as a figure, that is where it overflows
// or falls below the normal doubles though the scaled figure is not zero.
double heldSquare(double scaled, int shift);
// Why a figure is blank though the data have it: "The <what> is beyond the largest number a cell holds (about
// 1.8E+308) and is left blank." when `scaled` times 2^(2·shift) overflows, else the sentence for a figure
// below the smallest one held to its digits (about 2.2E-308).
std::string blankNote(const std::string& what, double scaled, int shift);
// "'Sheet'!A1:C31"
std::string source(const AnalysisKit::DataFrame& frame);
}  // namespace Common

namespace GroupFields {
std::vector<FormField> fields(FormField::Visibility visible = {});
struct Read {
    std::vector<Sample> groups;
    std::int64_t missing = 0;
};
Read read(const ToolInput& input, std::int64_t minimum);
}  // namespace GroupFields

}  // namespace StatsBasic
