// The Bessel functions BESSELJ, BESSELY, BESSELI and BESSELK.

#include "FunctionsNumeric/Bessel.hpp"

#include <cmath>
#include <string>

#include "FunctionsNumeric/NumericFunctions.hpp"
#include "FunctionsNumeric/Special.hpp"

namespace FunctionsNumeric {

namespace Bessel {

double i(double x, std::int64_t n) {
    const double h = std::fabs(x) / 2;
    const double nd = static_cast<double>(n);
    double t;
    if (h != 0)
        t = std::exp(nd * std::log(h) - Special::lnGamma(nd + 1));
    else
        t = n == 0 ? 1.0 : 0.0;
    double sum = t;
    for (std::int64_t k = 1; k < 5000; ++k) {
        t = t * h * h / ((static_cast<double>(k) + nd) * static_cast<double>(k));
        sum += t;
        if (t < sum * 1e-17) break;
    }
    return x < 0 && n % 2 == 1 ? -sum : sum;
}

double k(double x, std::int64_t n) {
    // The trapezoidal rule converges like exp(-2π²/(step²·x)): a step of 1/16 leaves a relative error of
    // about 1e-3 at x = 700, so large arguments take a finer step (step²·x at most 0.49 keeps it below
    // 1e-17).
    double step = 0.0625;
    while (step * step * x > 0.49) step /= 2;
    const double nd = static_cast<double>(n);
    double sum = std::exp(-x) / 2;
    bool allNegligible = true;
    for (double t = step; t < 800; t += step) {
        const double a = x * std::cosh(t);
        const double term = (std::exp(nd * t - a) + std::exp(-nd * t - a)) / 2;
        sum += term;
        const bool negligible = term <= sum * 1e-18;
        if (!negligible) {
            allNegligible = false;
            continue;
        }
        if (!(allNegligible && a <= nd * t + 800)) break;
    }
    return sum * step;
}

}  // namespace Bessel

namespace NumericFunctions {

namespace {

using NumOut = std::expected<double, CellError>;

// The order: the second argument truncated toward zero, from 0 to 999999.
std::expected<int, CellError> order(double v) {
    const double o = std::trunc(v);
    if (!(o >= 0 && o < 1000000)) return std::unexpected(CellError::num);
    return static_cast<int>(o);
}

template <class F>
void bessel(FunctionRegistry& r, std::string_view name, std::string_view summary, bool positiveX, F body) {
    numeric(r, name, 2, FunctionCategory::engineering, std::string(name) + "(x, n)", std::string(summary),
            [positiveX, body](std::span<const double> v) -> NumOut {
                auto n = order(v[1]);
                if (!n) return std::unexpected(n.error());
                if (positiveX && !(v[0] > 0)) return std::unexpected(CellError::num);
                return body(v[0], *n);
            });
}

}  // namespace

void registerBessel(FunctionRegistry& r) {
    bessel(r, "BESSELJ", "Bessel function of the first kind Jn(x).", false,
           [](double x, int n) { return ::jn(n, x); });
    bessel(r, "BESSELY", "Bessel function of the second kind Yn(x).", true,
           [](double x, int n) { return ::yn(n, x); });
    bessel(r, "BESSELI", "Modified Bessel function of the first kind In(x).", false,
           [](double x, int n) { return Bessel::i(x, n); });
    bessel(r, "BESSELK", "Modified Bessel function of the second kind Kn(x).", true,
           [](double x, int n) { return Bessel::k(x, n); });
}

}  // namespace NumericFunctions

}  // namespace FunctionsNumeric
