#pragma once

// The numbers a regression routine takes, built from the columns chosen in a regression form: the dependent
// variable, the design matrix (numeric columns as they are, categorical columns as 0/1 indicators without
// their reference level), the rows used after listwise deletion over everything used, and the extra per-row
// columns a tool needs beside the regressors (weights, cluster or panel identifiers). No intercept column:
// whether a constant is added is the fit's option.

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "AnalysisKit/Model/DataFrame.hpp"
#include "AnalysisKit/Model/Tool.hpp"
#include "Statistics/Core/Matrix.hpp"

namespace StatsModels {

struct RegressionDesign {
    AnalysisKit::DataFrame frame;
    std::string yName;
    std::vector<double> y;
    Statistics::Matrix x;             // one row per used row, one column per name
    std::vector<std::string> names;   // numeric regressors in sheet order, then Name[level] indicators
    std::vector<std::int64_t> rows;   // used data rows of the frame, ascending
    std::vector<std::pair<std::string, std::string>> baselines;  // (variable, reference level)
    std::map<std::string, std::vector<double>> numericExtras;     // by field id, only for chosen columns
    std::map<std::string, std::vector<std::string>> labelExtras;
    std::map<std::string, std::string> labelExtraNames;

    struct Fields {
        std::string_view y = "y", x = "x";
        std::string_view categorical;  // empty: none
        std::vector<std::string_view> numericExtras, labelExtras;
    };
    // Throws ToolError (or the design builder's error) with the first failed check: no dependent column, no
    // regressor left, fewer than 3 complete rows, a categorical column with one level in the rows used, or a
    // design past the size caps (checked before the matrix is allocated).
    static RegressionDesign build(const AnalysisKit::ToolInput& input, const Fields& fields);

    // The listwise note, then one note per categorical regressor naming its reference level.
    std::vector<std::string> notes() const;
};

}  // namespace StatsModels
