#pragma once

// Formula evaluation against a small workbook with the core built-ins and the numeric library registered.

#include <memory>

#include "DiduzCore/Engine/Builtins.hpp"
#include "DiduzCore/tests/EvaluatorTestSupport.hpp"
#include "FunctionsNumeric/NumericFunctions.hpp"

namespace FunctionsNumeric::Testing {

using namespace DiduzCore::Testing;
using DiduzCore::CellError;
using DiduzCore::Value;

inline std::shared_ptr<DiduzCore::FunctionRegistry> numericRegistry() {
    static const std::shared_ptr<DiduzCore::FunctionRegistry> registry = [] {
        auto r = std::make_shared<DiduzCore::FunctionRegistry>();
        DiduzCore::CoreBuiltins::registerInto(*r);
        NumericFunctions::registerInto(*r);
        return r;
    }();
    return registry;
}

class NumericFixture : public DiduzCore::Testing::EvalFixture {
  protected:
    NumericFixture() { ctx->registry = numericRegistry(); }
};

// One formula and the value it should give.
struct Case {
    const char* formula;
    Value expected;
};

// A number result within a relative tolerance.
inline ::testing::AssertionResult near(const Value& got, double want, double rel = 1e-12) {
    if (!got.isNumber()) return ::testing::AssertionFailure() << "got " << show(got) << ", want " << want;
    double g = got.asNumber();
    if (std::fabs(g - want) <= rel * std::fmax(1.0, std::fabs(want))) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << g << ", want " << want;
}

#define EXPECT_CASES(cases)                                                            \
    for (const auto& c_ : (cases)) {                                                   \
        ::DiduzCore::Value got_ = eval(c_.formula);                                    \
        EXPECT_TRUE(got_ == c_.expected)                                               \
            << c_.formula << ": got " << show(got_) << ", want " << show(c_.expected); \
    }

}  // namespace FunctionsNumeric::Testing
