#pragma once

// What the model and time-series tools share: the module's text lookup, a numeric series with the rows it
// came from, the x axis of a series (dates or observation numbers) and its extension into the future, and
// the action that writes derived columns beside the data.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AnalysisKit/Localization/AnalysisLocalization.hpp"
#include "AnalysisKit/Model/Report.hpp"
#include "AnalysisKit/Model/Tool.hpp"

namespace StatsModels {

using AnalysisKit::FormField;
using AnalysisKit::ToolError;
using AnalysisKit::ToolInput;
using AnalysisKit::ToolResult;

const AnalysisKit::Bundle& bundle();
inline std::string T(std::string_view key) { return AnalysisKit::AnalysisLocalization::string(key, bundle()); }
std::string T(std::string_view key, std::vector<std::string> texts, std::vector<std::int64_t> numbers = {});

namespace Sup {

struct Series {
    std::string name;
    std::vector<double> values;
    std::vector<std::int64_t> rows;  // data-row positions of the values
    AnalysisKit::DataFrame frame;
};
Series series(const ToolInput& input, std::string_view field, std::int64_t minimum);
std::optional<std::string> droppedNote(const Series& s);
// Why a second-degree figure of residuals (their sum of squares, a residual variance) is blank though the
// residuals have one: "The <what> is beyond the largest number a cell holds (about 1.8E+308) and is left
// blank." or the sentence for a figure below the smallest one held to its digits; nothing when `shown` is a
// figure or the residuals have none.
std::optional<std::string> blankSquareNote(const std::string& what, double shown,
                                           const std::vector<double>& residuals);

struct Axis {
    std::vector<double> values;
    std::string title;
    bool isDate = false;
    // `count` further positions: calendar months for monthly dates, else the last step repeated.
    std::vector<double> extended(std::int64_t count) const;
};
Axis axis(const ToolInput& input, std::string_view field, const std::vector<std::int64_t>& rows);

struct MatrixData {
    std::vector<std::vector<double>> columns;  // complete rows only
    std::vector<std::string> names;
    std::vector<std::int64_t> rows;
    AnalysisKit::DataFrame frame;
};
// The chosen columns' complete rows (at least two), optionally as z-scores; at most 1,000 variables.
MatrixData matrix(const ToolInput& input, std::string_view field, std::int64_t atLeast, bool standardize);
std::string listwiseNote(std::int64_t used, std::int64_t of);

// Integer codes of labels in order of first appearance (exact comparison), with the distinct labels.
struct Codes {
    std::vector<std::int64_t> codes;
    std::vector<std::string> levels;
};
Codes codes(const std::vector<std::string>& labels);

// The confidence level clamped to [0.5, 0.9999] (0.95 when not a number) and α to [0.0001, 0.5] (0.05).
double level(const AnalysisKit::FormValues& v, std::string_view id);
double alpha(const AnalysisKit::FormValues& v);
// The alternative hypothesis field ("twoSided", "less", "greater") and its value, two-sided for any other.
FormField alternativeField();
Statistics::Alternative alternative(const AnalysisKit::FormValues& v);
AnalysisKit::Value decision(std::optional<double> p, double alpha);

// Writes the columns right of the frame as one undo step labelled `label` (the button's `title` when
// none is given), after checking that the data are unchanged since the run.
AnalysisKit::ResultAction writeColumns(std::string id, std::string title, AnalysisKit::DataFrame frame,
                                       std::vector<std::string> names,
                                       std::vector<std::vector<AnalysisKit::Value>> columns);
AnalysisKit::ResultAction writeColumns(std::string id, std::string title, std::string label, AnalysisKit::DataFrame frame,
                                       std::vector<std::string> names,
                                       std::vector<std::vector<AnalysisKit::Value>> columns);

}  // namespace Sup

// What the two clustering tools share: the cluster labels, the size chart and the table of cluster means.
namespace ClusterSupport {
std::string clusterLabel(std::int64_t j);
AnalysisKit::ChartBlock sizeChart(const std::vector<std::int64_t>& sizes);
AnalysisKit::ReportTable profile(const std::vector<std::vector<double>>& columns, const std::vector<std::string>& names,
                                 const std::vector<std::int64_t>& labels, std::int64_t k, std::string title);
}  // namespace ClusterSupport

}  // namespace StatsModels
