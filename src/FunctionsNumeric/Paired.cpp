// The paired-sample statistics: correlation, its square, covariance and the least-squares line.

#include "FunctionsNumeric/Paired.hpp"

#include <cmath>
#include <string>

#include "DiduzCore/Engine/CompensatedSum.hpp"
#include "FunctionsNumeric/Collect.hpp"
#include "FunctionsNumeric/Matrix.hpp"
#include "FunctionsNumeric/NumericFunctions.hpp"
#include "FunctionsNumeric/StatsKernel.hpp"
#include "FunctionsNumeric/Support.hpp"

namespace FunctionsNumeric {

// Works in three passes: means, then corrected deviations with their products, then the residuals,
// which need the finished slope. For x = 1, 2, 3 and y = 1, 2, 4 the means are 2 and 7/3, sxx is
// 2, sxy is 3 and syy is 14/3.
PairMoments::PairMoments(std::span<const double> x, std::span<const double> y) {
    // With lists of different lengths the surplus values of the longer one are ignored. The return
    // for no pairs comes before the divisions by the count.
    const std::size_t count = std::min(x.size(), y.size());
    if (count == 0) return;
    n = static_cast<std::int64_t>(count);
    const double nd = static_cast<double>(count);
    meanX = Stats::sum(x.first(count)) / nd;
    meanY = Stats::sum(y.first(count)) / nd;
    // The means of the residuals from the rounded means: the parts of the true means that rounding lost,
    // taken out of the deviations (data with a large common offset would otherwise have every deviation
    // shifted alike).
    DiduzCore::CompensatedSum rx, ry;
    for (std::size_t i = 0; i < count; ++i) {
        rx.add(x[i] - meanX);
        ry.add(y[i] - meanY);
    }
    const double lowX = rx.value() / nd;
    const double lowY = ry.value() / nd;
    DiduzCore::CompensatedSum xx, yy, xy;
    for (std::size_t i = 0; i < count; ++i) {
        // The large mean is subtracted first and the small correction second. Adding the
        // correction to the mean beforehand would round it away again.
        const double dx = (x[i] - meanX) - lowX;
        const double dy = (y[i] - meanY) - lowY;
        xx.add(dx * dx);
        yy.add(dy * dy);
        xy.add(dx * dy);
    }
    sxx = xx.value();
    syy = yy.value();
    sxy = xy.value();
    // Written as a negated test so that a NaN sum also stops here. With constant x there is no
    // slope to divide out, and the functions that need the line test sxx themselves.
    if (!(sxx > 0)) return;
    const double slope = sxy / sxx;
    DiduzCore::CompensatedSum rr;
    // In the example above the slope is 3/2, the residuals are 1/6, -1/3 and 1/6, and their
    // squares add up to 1/6.
    for (std::size_t i = 0; i < count; ++i) {
        const double r = ((y[i] - meanY) - lowY) - slope * ((x[i] - meanX) - lowX);
        rr.add(r * r);
    }
    residual = rr.value();
}

namespace NumericFunctions {

namespace {

using DiduzCore::ParamKind;
using Support::Args;
using Support::fail;
using Support::number;
using Support::Result;

constexpr auto stat = FunctionCategory::statistical;

// The moments of the pairs of two data arguments; the first argument holds the y values.
Eval<PairMoments> moments(EvalContext& ctx, const DiduzCore::Operand& first,
                          const DiduzCore::Operand& second) {
    auto p = Collect::pairs(ctx, first, second);
    if (!p) return std::unexpected(p.error());
    return PairMoments(p->b, p->a);  // x from the second argument, y from the first
}

// Registers one body under several names. The body works on the moments alone: collecting the
// pairs and passing on a collection error happen here, before it is called, so each body has only
// its own minimum count and spread to check.
template <class F>
void paired(FunctionRegistry& r, std::initializer_list<std::string_view> names, std::string_view argList,
            std::string_view summary, F body) {
    for (std::string_view name : names)
        r.raw(name, 2, stat, {ParamKind::any}, std::string(name) + std::string(argList), std::string(summary),
              false, [body](EvalContext& ctx, Args args) -> Result {
                  auto m = moments(ctx, args[0], args[1]);
                  if (!m) return fail(m.error());
                  return body(*m);
              });
}

// Both data sets need some spread, since a constant one makes the divisor 0. In the constructor's
// example r is 3 / sqrt(2 · 14/3), about 0.982, and its square about 0.964.
Result correlation(const PairMoments& m, bool squared) {
    if (!(m.n > 1 && m.sxx > 0 && m.syy > 0)) return fail(CellError::div0);
    const double r = m.sxy / std::sqrt(m.sxx * m.syy);
    return number(squared ? r * r : r);
}

}  // namespace

// The first argument always arrives as y and the second as x. That makes no difference to the
// correlations and covariances, which are symmetric, but swapping the two would change SLOPE,
// INTERCEPT and STEYX.
void registerStatsPaired(FunctionRegistry& r) {
    paired(r, {"CORREL"}, "(array1, array2)", "Correlation coefficient between two data sets.",
           [](const PairMoments& m) { return correlation(m, false); });
    paired(r, {"PEARSON"}, "(array1, array2)", "Pearson product-moment correlation coefficient.",
           [](const PairMoments& m) { return correlation(m, false); });
    paired(r, {"RSQ"}, "(known_y's, known_x's)", "Square of the Pearson correlation coefficient.",
           [](const PairMoments& m) { return correlation(m, true); });
    paired(r, {"COVAR", "COVARIANCE.P"}, "(array1, array2)", "Population covariance of two data sets.",
           [](const PairMoments& m) -> Result {
               // One pair is enough here: its deviations are 0, so the covariance is 0.
               if (m.n < 1) return fail(CellError::div0);
               return number(m.sxy / static_cast<double>(m.n));
           });
    paired(r, {"COVARIANCE.S"}, "(array1, array2)", "Sample covariance of two data sets.",
           [](const PairMoments& m) -> Result {
               // The divisor is n - 1, so a single pair would divide by 0.
               if (m.n < 2) return fail(CellError::div0);
               return number(m.sxy / static_cast<double>(m.n - 1));
           });
    paired(r, {"SLOPE"}, "(known_y's, known_x's)", "Slope of the linear regression line.",
           [](const PairMoments& m) -> Result {
               if (!(m.n > 1 && m.sxx > 0)) return fail(CellError::div0);
               return number(m.sxy / m.sxx);
           });
    paired(r, {"INTERCEPT"}, "(known_y's, known_x's)", "Intercept of the linear regression line.",
           [](const PairMoments& m) -> Result {
               if (!(m.n > 1 && m.sxx > 0)) return fail(CellError::div0);
               // The least-squares line passes through the point of the means, which fixes the
               // intercept: 7/3 - 1.5 · 2 = -2/3 in the constructor's example.
               return number(m.meanY - (m.sxy / m.sxx) * m.meanX);
           });
    paired(r, {"STEYX"}, "(known_y's, known_x's)",
           "Standard error of the predicted y for each x in a regression.",
           [](const PairMoments& m) -> Result {
               // Slope and intercept use up two degrees of freedom, so at least three pairs are
               // needed. The example's three pairs give sqrt((1/6) / 1), about 0.408.
               if (!(m.n > 2 && m.sxx > 0)) return fail(CellError::div0);
               return number(std::sqrt(m.residual / static_cast<double>(m.n - 2)));
           });
    // The data arguments sit one place later than in the functions above, hence a registration of
    // its own. x is converted before the pairs are collected, so an error in x wins over one in
    // the data.
    for (std::string_view name : {"FORECAST", "FORECAST.LINEAR"})
        r.raw(name, 3, stat, {ParamKind::scalar, ParamKind::any, ParamKind::any},
              std::string(name) + "(x, known_y's, known_x's)", "Predicts a value along a linear trend.",
              false, [](EvalContext& ctx, Args args) -> Result {
                  auto x = Array::val(args, 0).num();
                  if (!x) return fail(x.error());
                  auto m = moments(ctx, args[1], args[2]);
                  if (!m) return fail(m.error());
                  // No pairs at all is #N/A, while a single pair has sxx = 0 and falls to #DIV/0!
                  // on the next line.
                  if (m->n < 1) return fail(CellError::na);
                  if (!(m->sxx > 0)) return fail(CellError::div0);
                  // Measured from the mean of x, so no separate intercept is formed. For x = 4 the
                  // example gives 7/3 + 2 · 3/2 = 16/3.
                  return number(m->meanY + (*x - m->meanX) * m->sxy / m->sxx);
              });
}

}  // namespace NumericFunctions

}  // namespace FunctionsNumeric
