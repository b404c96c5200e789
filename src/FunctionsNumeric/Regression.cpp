// The least-squares worksheet functions LINEST, LOGEST, TREND and GROWTH and the fit they share.

#include "FunctionsNumeric/Regression.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "DiduzCore/Engine/CompensatedSum.hpp"
#include "FunctionsNumeric/LinearAlgebra.hpp"
#include "FunctionsNumeric/NumericFunctions.hpp"
#include "FunctionsNumeric/StatsKernel.hpp"
#include "FunctionsNumeric/Support.hpp"

namespace FunctionsNumeric {

using DiduzCore::ArrayValue;
using DiduzCore::CellError;
using DiduzCore::CompensatedSum;
using DiduzCore::Eval;
using DiduzCore::EvalContext;
using DiduzCore::Operand;
using DiduzCore::Value;

// Solves the least-squares problem through the singular value decomposition of the centred
// predictors, which also copes with collinear columns, then derives the statistics from the same
// factors. x has one row per observation and one column per predictor; a size that does not match
// y is #REF!.
Eval<LinearFit> LinearFit::fit(std::span<const double> y, const Matrix& x, bool constant) {
    const std::int64_t n = x.rows, k = x.cols;
    if (!(k >= 1 && n >= 1 && static_cast<std::int64_t>(y.size()) == n))
        return std::unexpected(CellError::ref);
    // p counts the fitted parameters. Two predictors with a constant need at least 3 observations;
    // exactly 3 are accepted and leave 0 degrees of freedom.
    const std::int64_t p = constant ? k + 1 : k;
    if (n < p) return std::unexpected(CellError::num);
    const auto nn = static_cast<std::size_t>(n), kk = static_cast<std::size_t>(k);
    const double nd = static_cast<double>(n);

    std::vector<double> meanX(kk, 0.0);
    double meanY = 0;
    // Centring takes the constant out of the system, so only slopes are solved for. Without a
    // constant the means stay 0 and the subtraction below leaves the data as it is.
    if (constant) {
        for (std::size_t j = 0; j < kk; ++j) {
            CompensatedSum s;
            for (std::size_t i = 0; i < nn; ++i) s.add(x.a[i * kk + j]);
            meanX[j] = s.value() / nd;
        }
        meanY = Stats::sum(y) / nd;
    }
    Matrix xc(n, k);
    std::vector<double> yc(nn);
    for (std::size_t i = 0; i < nn; ++i) {
        for (std::size_t j = 0; j < kk; ++j) xc.a[i * kk + j] = x.a[i * kk + j] - meanX[j];
        yc[i] = y[i] - meanY;
    }
    // Catches infinities and NaNs, including those made by an overflow while centring, before the
    // decomposition sees them.
    for (double v : xc.a)
        if (!std::isfinite(v)) return std::unexpected(CellError::num);
    auto svd = LinearAlgebra::svd(xc);
    if (!svd) return std::unexpected(svd.error());
    const auto r = svd->s.size();
    // Singular values at or below this cut-off count as zero. It is relative to s[0], which must
    // therefore be the largest: with 10 observations, 2 predictors and s[0] = 5 it is 5 · 10 ·
    // 2.2e-16 = 1.1e-14.
    const double tol = r > 0 ? svd->s[0] * static_cast<double>(std::max(n, k)) * 2.2e-16 : 0.0;

    LinearFit out;
    out.slopes.assign(kk, 0.0);
    std::vector<double> varFactor(kk, 0.0);
    bool deficient = false;
    std::vector<bool> kept(r, false);
    // Each kept singular value adds its share (u·y / s) · v to the slopes. Leaving out the
    // negligible ones avoids dividing by almost 0 and yields the solution of smallest norm: with
    // the same column given twice and y = 2x, the slopes come out as 1 and 1.
    for (std::size_t l = 0; l < r; ++l) {
        const double sl = svd->s[l];
        if (!(sl > tol)) {
            deficient = true;
            continue;
        }
        kept[l] = true;
        CompensatedSum b;
        for (std::size_t i = 0; i < nn; ++i)
            b.add(svd->u(static_cast<std::int64_t>(i), static_cast<std::int64_t>(l)) * yc[i]);
        for (std::size_t j = 0; j < kk; ++j) {
            const double v = svd->vt(static_cast<std::int64_t>(l), static_cast<std::int64_t>(j));
            out.slopes[j] += b.value() * v / sl;
            // Builds up the diagonal of the inverse of X'X, which times the residual variance is
            // the variance of each slope.
            varFactor[j] += v * v / (sl * sl);
        }
    }
    const bool fullRank = !deficient && r == kk;
    // Undoes the centring: the fitted plane passes through the point of the means.
    if (constant) {
        double ic = meanY;
        for (std::size_t j = 0; j < kk; ++j) ic -= out.slopes[j] * meanX[j];
        out.intercept = ic;
    }
    CompensatedSum sst, sse;
    for (std::size_t i = 0; i < nn; ++i) {
        double fitted = out.intercept;
        for (std::size_t j = 0; j < kk; ++j) fitted += out.slopes[j] * x.a[i * kk + j];
        // yc is centred only when there is a constant, so the total is taken about the mean in
        // that case and about 0 otherwise.
        sst.add(yc[i] * yc[i]);
        const double e = y[i] - fitted;
        sse.add(e * e);
    }
    const double SST = sst.value();
    // Residuals of an exact fit come out as rounding noise of the fitted values, which grows with the data's
    // scale: judged against the spread of the data (with the same factor as the singular values' cut-off) they
    // are no residuals, so an exact fit reports none, whatever the data's scale.
    const double noise = SST * static_cast<double>(std::max(n, k)) * 2.2e-16;
    const double SSE = sse.value() <= noise ? 0.0 : sse.value();
    out.ssResid = SSE;
    // Rounding can leave the residual sum slightly above the total; the clamp keeps the regression
    // sum, and with it r2, from going negative.
    out.ssReg = std::max(SST - SSE, 0.0);
    // When the total is 0 there is no variation to explain, and 1 stands in for 0/0.
    out.r2 = SST > 0 ? out.ssReg / SST : 1.0;
    out.df = n - p;
    const double df = static_cast<double>(out.df);
    out.seY = out.df >= 1 ? std::sqrt(SSE / df) : 0.0;
    // F is undefined without residuals or degrees of freedom. The NaN is deliberate: LINEST writes
    // its results through cell(), which turns it into #NUM! in that one place.
    out.f = out.df >= 1 && SSE > 0 ? (out.ssReg / static_cast<double>(k)) / (SSE / df)
                                   : std::numeric_limits<double>::quiet_NaN();
    out.slopeSE.assign(kk, 0.0);
    // With collinear predictors the single slopes are not determined, so their standard errors
    // stay 0.
    if (fullRank)
        for (std::size_t j = 0; j < kk; ++j) out.slopeSE[j] = std::sqrt(varFactor[j]) * out.seY;
    // The intercept's variance factor is 1/n plus the squared projections of the means on the kept
    // directions. For x = 1, 2, 3 and y = 1, 2, 4 it is 1/3 + 4/2 = 7/3, and with seY about 0.408
    // the standard error is about 0.624. Without a constant the field is not set, which LINEST
    // tests for.
    if (constant) {
        double acc = 1 / nd;
        for (std::size_t l = 0; l < r; ++l) {
            if (!kept[l]) continue;
            double dot = 0;
            for (std::size_t j = 0; j < kk; ++j)
                dot += svd->vt(static_cast<std::int64_t>(l), static_cast<std::int64_t>(j)) * meanX[j];
            acc += dot * dot / (svd->s[l] * svd->s[l]);
        }
        out.interceptSE = std::sqrt(acc) * out.seY;
    }
    return out;
}

namespace RegressionInput {

// Strict, with no skipping or converting: the first element that is not a number decides the
// result, an error value as itself and anything else as #VALUE!. Dropping elements instead would
// shift the pairing of y with x.
Eval<std::vector<double>> numbers(const ArrayValue& array) {
    std::vector<double> out;
    out.reserve(array.items().size());
    for (const Value& v : array.items()) {
        if (v.isError()) return std::unexpected(v.asError());
        if (!v.isNumber()) return std::unexpected(CellError::value);
        out.push_back(v.asNumber());
    }
    return out;
}

// Brings y and x into the layout the fit expects, one observation per row, whichever way the
// ranges lie on the sheet. The shape of y decides how x is read.
Eval<Data> load(EvalContext& ctx, const Operand& yOp, const Operand* xOp) {
    auto ya = ctx.array(yOp);
    if (!ya) return std::unexpected(ya.error());
    auto ys = numbers(*ya);
    if (!ys) return std::unexpected(ys.error());
    const std::int64_t R = ya->rows(), C = ya->cols();
    const auto n = static_cast<std::int64_t>(ys->size());
    Data d;
    d.y = std::move(*ys);
    // Without x values the observations are numbered 1, 2, 3 and so on in item order, so a 2 x 2
    // block of y gets 1 to 4.
    if (!xOp || xOp->isMissing()) {
        d.x = Matrix(n, 1);
        for (std::int64_t i = 0; i < n; ++i) d.x.a[static_cast<std::size_t>(i)] = static_cast<double>(i + 1);
        d.observationsInColumns = R == 1 && C > 1;
        return d;
    }
    auto xa = ctx.array(*xOp);
    if (!xa) return std::unexpected(xa.error());
    auto xs = numbers(*xa);
    if (!xs) return std::unexpected(xs.error());
    const std::int64_t r = xa->rows(), c = xa->cols();
    // Equal shapes are tested first: they mean one predictor matched element by element, even when
    // both ranges are blocks of several rows and columns.
    if (r == R && c == C) {
        d.x = Matrix(n, 1, std::move(*xs));
        d.observationsInColumns = R == 1 && C > 1;
    } else if (C == 1 && r == R) {
        // y is a column, so each column of x is a predictor and the values already lie in the
        // right order.
        d.x = Matrix(r, c, std::move(*xs));
    } else if (R == 1 && c == C) {
        // y is a row, so each row of x is a predictor and the block has to be transposed: y of 1 x
        // 4 with x of 2 x 4 becomes a 4 x 2 matrix. The flag tells TREND and GROWTH to read new x
        // values the same way.
        d.x = Matrix(c, r);
        for (std::int64_t i = 0; i < r; ++i)
            for (std::int64_t j = 0; j < c; ++j) d.x(j, i) = (*xs)[static_cast<std::size_t>(i * c + j)];
        d.observationsInColumns = true;
    } else {
        return std::unexpected(CellError::ref);
    }
    return d;
}

}  // namespace RegressionInput

namespace NumericFunctions {

namespace {

using DiduzCore::ParamKind;
using Support::Args;
using Support::fail;
using Support::Result;

// A flag argument: absent or left empty takes the default.
Eval<bool> flagArg(Args args, std::size_t i, bool fallback) {
    if (i >= args.size() || args[i].isMissing()) return fallback;
    return Array::val(args, i).truth();
}

// A result that is not finite spoils only its own cell; the rest of the array stays usable.
Value cell(double x) {
    return std::isfinite(x) ? Value::num(x) : Value::error(CellError::num);
}

Eval<RegressionInput::Data> loadData(EvalContext& ctx, Args args) {
    return RegressionInput::load(ctx, args[0], args.size() > 1 ? &args[1] : nullptr);
}

// The exponential variants fit the logarithm of y: every y must be positive.
Eval<LinearFit> fitData(RegressionInput::Data& data, bool log, bool constant) {
    // Overwrites the y values with their logarithms, so the caller's data holds the transformed y
    // afterwards. The negated test refuses NaN along with zero and negative values.
    if (log) {
        for (double& v : data.y) {
            if (!(v > 0)) return std::unexpected(CellError::num);
            v = std::log(v);
        }
    }
    return LinearFit::fit(data.y, data.x, constant);
}

// Lays the fit out as an array of k + 1 columns: coefficients in the first row and, on request,
// four rows of statistics. For the exponential variant only the coefficients are converted back;
// the statistics describe the fit to the logarithms.
void linest(FunctionRegistry& r, std::string_view name, std::string_view summary, bool log) {
    r.raw(name, Arity(1, 4), FunctionCategory::statistical,
          {ParamKind::any, ParamKind::any, ParamKind::scalar, ParamKind::scalar},
          std::string(name) + "(known_y's, [known_x's], [const], [stats])", std::string(summary), false,
          [log](EvalContext& ctx, Args args) -> Result {
              auto data = loadData(ctx, args);
              if (!data) return fail(data.error());
              auto constant = flagArg(args, 2, true);
              if (!constant) return fail(constant.error());
              auto stats = flagArg(args, 3, false);
              if (!stats) return fail(stats.error());
              auto fit = fitData(*data, log, *constant);
              if (!fit) return fail(fit.error());
              const LinearFit& f = *fit;
              const std::int64_t k = static_cast<std::int64_t>(f.slopes.size());
              const std::int64_t rows = *stats ? 5 : 1;
              // Starting from #N/A covers the cells nothing is written to: columns from the third
              // on in the last three rows, and the intercept's standard error when there is no
              // constant. k is at least 1, so the second column always exists.
              ArrayValue out = ArrayValue::repeating(rows, k + 1, Value::error(CellError::na));
              auto put = [&](std::int64_t i, std::int64_t j, double x) { out(i, j) = cell(x); };
              for (std::int64_t j = 0; j < k; ++j) {
                  // Slopes are written last predictor first: slopes 3 and 5 for the first and
                  // second predictor appear as 5, 3, then the intercept. The standard errors below
                  // follow the same order.
                  const double s = f.slopes[static_cast<std::size_t>(k - 1 - j)];
                  put(0, j, log ? std::exp(s) : s);
              }
              put(0, k, log ? std::exp(f.intercept) : f.intercept);
              if (*stats) {
                  for (std::int64_t j = 0; j < k; ++j)
                      put(1, j, f.slopeSE[static_cast<std::size_t>(k - 1 - j)]);
                  if (f.interceptSE) put(1, k, *f.interceptSE);
                  put(2, 0, f.r2);
                  put(2, 1, f.seY);
                  put(3, 0, f.f);
                  put(3, 1, static_cast<double>(f.df));
                  put(4, 0, f.ssReg);
                  put(4, 1, f.ssResid);
              }
              return Operand::value(Value::array(std::move(out)));
          });
}

// Fits the known data, then evaluates the line at the new x values, or at the known ones when none
// are given. The shape of the result follows the range that supplied the points.
void trend(FunctionRegistry& r, std::string_view name, std::string_view summary, bool log) {
    r.raw(name, Arity(1, 4), FunctionCategory::statistical,
          {ParamKind::any, ParamKind::any, ParamKind::any, ParamKind::scalar},
          std::string(name) + "(known_y's, [known_x's], [new_x's], [const])", std::string(summary), false,
          [log](EvalContext& ctx, Args args) -> Result {
              auto data = loadData(ctx, args);
              if (!data) return fail(data.error());
              auto constant = flagArg(args, 3, true);
              if (!constant) return fail(constant.error());
              auto fit = fitData(*data, log, *constant);
              if (!fit) return fail(fit.error());
              const RegressionInput::Data& d = *data;
              const LinearFit& f = *fit;
              const auto k = static_cast<std::int64_t>(f.slopes.size());
              // component(j) supplies predictor j of one point, in the order of the slopes, so
              // each layout below only has to say where its values lie. The exponential variant
              // was fitted to logarithms and is converted back here.
              auto predict = [&](auto&& component) {
                  double v = f.intercept;
                  for (std::int64_t j = 0; j < k; ++j)
                      v += f.slopes[static_cast<std::size_t>(j)] * component(j);
                  return cell(log ? std::exp(v) : v);
              };
              // Each observation gives one value, and the y range is read again only for its
              // shape, so that the results line up with the known values.
              if (args.size() < 3 || args[2].isMissing()) {
                  auto ya = ctx.array(args[0]);
                  if (!ya) return fail(ya.error());
                  std::vector<Value> items;
                  items.reserve(static_cast<std::size_t>(d.x.rows));
                  for (std::int64_t i = 0; i < d.x.rows; ++i)
                      items.push_back(predict([&](std::int64_t j) { return d.x(i, j); }));
                  return Operand::value(Value::array(ArrayValue(ya->rows(), ya->cols(), std::move(items))));
              }
              auto na = ctx.array(args[2]);
              if (!na) return fail(na.error());
              auto xs = RegressionInput::numbers(*na);
              if (!xs) return fail(xs.error());
              const std::int64_t t = na->rows(), u = na->cols();
              auto at = [&](std::int64_t i, std::int64_t j) {
                  return (*xs)[static_cast<std::size_t>(i * u + j)];
              };
              std::vector<Value> items;
              // With one predictor every new x is a point of its own, so a range of whatever shape
              // is accepted and the result copies it.
              if (k == 1) {
                  for (double v : *xs) items.push_back(predict([&](std::int64_t) { return v; }));
                  return Operand::value(Value::array(ArrayValue(t, u, std::move(items))));
              }
              // With several predictors the new x values must lie the way the known ones did. Here
              // each column is a point and needs k rows: 2 predictors and a 2 x 5 range give a 1 x
              // 5 result.
              if (d.observationsInColumns) {
                  if (t != k) return fail(CellError::ref);
                  for (std::int64_t c = 0; c < u; ++c)
                      items.push_back(predict([&](std::int64_t j) { return at(j, c); }));
                  return Operand::value(Value::array(ArrayValue(1, u, std::move(items))));
              }
              // Otherwise each row is a point with k columns, and the result is a single column.
              if (u != k) return fail(CellError::ref);
              for (std::int64_t i = 0; i < t; ++i)
                  items.push_back(predict([&](std::int64_t j) { return at(i, j); }));
              return Operand::value(Value::array(ArrayValue(t, 1, std::move(items))));
          });
}

}  // namespace

// Each pair shares one implementation; the last argument selects the fit to the logarithms of y.
void registerRegression(FunctionRegistry& r) {
    linest(r, "LINEST", "Statistics of the least-squares line (or hyperplane) through the data, as an array.",
           false);
    linest(r, "LOGEST", "Statistics of the exponential curve y = b·m^x fitted to the data, as an array.",
           true);
    trend(r, "TREND", "Values along a linear trend fitted by least squares.", false);
    trend(r, "GROWTH", "Values along an exponential trend fitted by least squares.", true);
}

}  // namespace NumericFunctions

}  // namespace FunctionsNumeric
