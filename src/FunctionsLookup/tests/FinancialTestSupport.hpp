#pragma once

// Formula evaluation against a small workbook with the core built-ins and the financial library registered.

#include <gtest/gtest.h>

#include <memory>

#include "DiduzCore/Engine/Builtins.hpp"
#include "FunctionsLookup/FinancialFunctions.hpp"
#include "TestSupport/EvalFixture.hpp"

namespace FunctionsLookup::Testing {

using namespace ::TestSupport;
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

class FinancialFixture : public EvalFixture {
  protected:
    FinancialFixture() : EvalFixture(financialRegistry()) {}
};

// A number within a tolerance: relative to the expected magnitude (absolute near zero).
inline ::testing::AssertionResult near(const Value& got, double want, double tol = 1e-9) {
    return ::TestSupport::within(got, want, tol);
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
