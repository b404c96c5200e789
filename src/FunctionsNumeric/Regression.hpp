#pragma once

// Least-squares regression shared by LINEST, LOGEST, TREND and GROWTH: the reading of their data arguments
// and the multiple linear fit, computed from a thin singular value decomposition of the centred design
// matrix so that collinear predictors give a finite minimum-norm answer.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "DiduzCore/Engine/Evaluator.hpp"
#include "FunctionsNumeric/Matrix.hpp"

namespace FunctionsNumeric {

struct LinearFit {
    std::vector<double> slopes;         // one per x column, in x-column order
    double intercept = 0;               // 0 when fitted without a constant
    std::vector<double> slopeSE;        // all 0 when the fit is rank-deficient
    std::optional<double> interceptSE;  // absent without a constant
    double r2 = 0;
    double seY = 0;
    double f = 0;  // NaN when it cannot be formed
    std::int64_t df = 0;
    double ssReg = 0;
    double ssResid = 0;

    // Fits y = intercept + x * slopes (x: n rows, k columns). `ref` unless k >= 1, n >= 1 and y has n values;
    // `num` for fewer observations than parameters or a decomposition that fails.
    static DiduzCore::Eval<LinearFit> fit(std::span<const double> y, const Matrix& x, bool constant);
};

namespace RegressionInput {

struct Data {
    std::vector<double> y;
    Matrix x;  // n rows (observations), k columns (predictors)
    bool observationsInColumns = false;
};

// The items of an array in row-major order: numbers as they are; an error item raises it; anything else
// raises #VALUE!.
DiduzCore::Eval<std::vector<double>> numbers(const DiduzCore::ArrayValue& array);

// Reads known_y's and the optional known_x's (null or a missing operand: x = 1, 2, ..., n) and lays the
// predictors out by the shapes; #REF! for shapes that fit no layout.
DiduzCore::Eval<Data> load(DiduzCore::EvalContext& ctx, const DiduzCore::Operand& y,
                           const DiduzCore::Operand* x);

}  // namespace RegressionInput

}  // namespace FunctionsNumeric
