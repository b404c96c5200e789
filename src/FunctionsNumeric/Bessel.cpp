// The Bessel functions BESSELJ, BESSELY, BESSELI and BESSELK.

#include "FunctionsNumeric/Bessel.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "FunctionsNumeric/NumericFunctions.hpp"
#include "FunctionsNumeric/Special.hpp"

namespace FunctionsNumeric {

namespace Bessel {

// Both work in long double: the exponentials of the trapezoidal rule take arguments in the hundreds, whose
// rounding in double would cost their last two digits, and the power series runs through values outside the
// double range (the leading term (x/2)^n / n! is a product, not the exponential of a large difference).

double i(double x, std::int64_t n) {
    using L = long double;
    const L h = std::fabs(static_cast<L>(x)) / 2;
    // I_n(x) <= I_0(x) < e^x overflows the double range from x = 714 on
    if (h > 360) return std::numeric_limits<double>::infinity();
    L t = 1;
    if (h == 0) {
        t = n == 0 ? 1 : 0;
    } else {
        for (std::int64_t j = 1; j <= n && t != 0; ++j) t *= h / static_cast<L>(j);
    }
    const L h2 = h * h;
    const L nd = static_cast<L>(n);
    L sum = t;
    for (std::int64_t k = 1; k < 5000 && t != 0; ++k) {
        const L kd = static_cast<L>(k);
        t = t * h2 / ((kd + nd) * kd);
        sum += t;
        if (t < sum * 1e-20L) break;
    }
    const auto r = static_cast<double>(sum);
    return x < 0 && n % 2 == 1 ? -r : r;
}

double k(double x, std::int64_t n) {
    using L = long double;
    // The trapezoidal rule converges like exp(-2π²/(step²·x)): a step of 1/16 leaves a relative error of
    // about 1e-3 at x = 700, so large arguments take a finer step (step²·x at most 0.49 keeps it below
    // 1e-17).
    L step = 0.0625L;
    while (step * step * x > 0.49L) step /= 2;
    const L xl = x;
    const L nd = static_cast<L>(n);
    L sum = std::exp(-xl) / 2;
    bool allNegligible = true;
    for (long j = 1; j < 1000000; ++j) {
        const L t = step * static_cast<L>(j);
        if (t >= 800) break;
        const L a = xl * std::cosh(t);
        const L term = (std::exp(nd * t - a) + std::exp(-nd * t - a)) / 2;
        sum += term;
        const bool negligible = term <= sum * 1e-20L;
        if (!negligible) {
            allNegligible = false;
            continue;
        }
        if (!(allNegligible && a <= nd * t + 800)) break;
    }
    return static_cast<double>(sum * step);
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
