#pragma once

// Neumaier's variant of compensated (Kahan) summation: adds many doubles with a far smaller accumulated
// error than plain addition. Copyable; the correction term is kept apart from the running sum.
//
// The steps must be evaluated exactly as written: this header must not be compiled with -ffast-math or
// floating-point contraction that would fold the correction away.

#include <cmath>

#if defined(__FAST_MATH__)
#error "CompensatedSum needs IEEE evaluation order; do not build with -ffast-math"
#endif

namespace DiduzCore {

class CompensatedSum {
  public:
    CompensatedSum() = default;

    // One summation step, in exactly this order of floating-point operations.
    void add(double x) {
        const double t = x + sum_;
        // Equal magnitudes take the running sum as the big part; an unordered comparison (NaN) takes x.
        // Both candidates are computed and one is selected, so that the step has no branch to mispredict
        // on data of mixed magnitudes.
        const double sumBig = (sum_ - t) + x;
        const double xBig = (x - t) + sum_;
        c_ = (std::fabs(sum_) >= std::fabs(x) ? sumBig : xBig) + c_;
        sum_ = t;
    }

    // The running sum as plainly added.
    double sum() const { return sum_; }
    // The compensated total: sum + correction.
    double value() const { return sum_ + c_; }
    // The running correction: the low-order parts lost by the additions so far.
    double compensation() const { return c_; }

  private:
    double sum_ = 0;
    double c_ = 0;
};

}  // namespace DiduzCore
