/*
 * Checks a value against a wanted number and words the failure, showing numbers in their shortest
 * exact form.
 */
#include "TestSupport/Within.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "TestSupport/Show.hpp"

namespace TestSupport {
namespace {

std::string digits(double x) {
    char buf[40];
    const auto r = std::to_chars(buf, buf + sizeof buf, x);
    return std::string(buf, r.ptr);
}

}  // namespace

::testing::AssertionResult within(const DiduzCore::Value& got, double want, double rel) {
    if (!got.isNumber())
        return ::testing::AssertionFailure() << "got " << show(got) << ", want " << digits(want);
    const double x = got.asNumber();
    // With rel 1e-6, a want of 250 allows 0.00025. A NaN on either side fails, because the
    // comparison is then false.
    if (std::fabs(x - want) <= rel * std::max(1.0, std::fabs(want))) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "got " << digits(x) << " (" << digits(x - want) << " off), want " << digits(want);
}

}  // namespace TestSupport
