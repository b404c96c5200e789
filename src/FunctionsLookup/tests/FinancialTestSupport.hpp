#pragma once

// Formula evaluation against a small workbook with the core built-ins and the financial library registered.

#include <cmath>
#include <memory>
#include <string>

#include "DiduzCore/Engine/Builtins.hpp"
#include "DiduzCore/tests/EvaluatorTestSupport.hpp"
#include "FunctionsLookup/FinancialFunctions.hpp"

namespace FunctionsLookup::Testing {

using namespace DiduzCore::Testing;
using DiduzCore::CellError;
using DiduzCore::Value;

inline std::shared_ptr<DiduzCore::FunctionRegistry> financialRegistry() {
    static const std::shared_ptr<DiduzCore::FunctionRegistry> registry = [] {
        auto r = std::make_shared<DiduzCore::FunctionRegistry>();
        DiduzCore::CoreBuiltins::registerInto(*r);
        FinancialFunctions::registerInto(*r);
        return r;
    }();
    return registry;
}

class FinancialFixture : public DiduzCore::Testing::EvalFixture {
  protected:
    FinancialFixture() { ctx->registry = financialRegistry(); }
};

// A number within a tolerance: relative to the expected magnitude (absolute near zero).
inline ::testing::AssertionResult near(const Value& got, double want, double tol = 1e-9) {
    if (!got.isNumber()) return ::testing::AssertionFailure() << "got " << show(got) << ", want " << want;
    const double x = got.asNumber();
    const double scale = std::max(1.0, std::fabs(want));
    if (std::fabs(x - want) <= tol * scale) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "got " << std::to_string(x) << " (" << x - want << " off), want " << std::to_string(want);
}

// One formula and the number it should give.
struct NumberCase {
    const char* formula;
    double expected;
    double tolerance = 1e-9;
};

// One formula and the error it should give.
struct ErrorCase {
    const char* formula;
    CellError expected;
};

}  // namespace FunctionsLookup::Testing
