#pragma once

// Numbers that iterative or floating-point algorithms give, checked to a tolerance.

#include <gtest/gtest.h>

#include "DiduzCore/Model/Value.hpp"

namespace TestSupport {

// Success when `got` is a number within `rel` of `want`, relative to |want| but never to less than 1 (so that
// a result near zero is held to an absolute `rel`); otherwise a failure that shows both and the difference.
::testing::AssertionResult within(const DiduzCore::Value& got, double want, double rel);

}  // namespace TestSupport
