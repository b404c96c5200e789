#pragma once

// Formula evaluation against a small workbook with the core built-ins and the numeric library registered.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string_view>

#include "DiduzCore/Engine/Builtins.hpp"
#include "FunctionsNumeric/NumericFunctions.hpp"
#include "TestSupport/EvalFixture.hpp"

namespace FunctionsNumeric::Testing {

using namespace ::TestSupport;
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

class NumericFixture : public EvalFixture {
  protected:
    NumericFixture() : EvalFixture(numericRegistry()) {}

    // Checks a numeric result to a relative tolerance.
    void expectNumber(std::string_view text, double expected, double rel = 1e-14) {
        Value v = eval(text);
        ASSERT_TRUE(v.isNumber()) << text << " gave " << show(v);
        EXPECT_NEAR(v.asNumber(), expected, rel * std::fabs(expected) + 1e-300) << text;
    }
    void expectError(std::string_view text, CellError e) {
        Value v = eval(text);
        EXPECT_TRUE(v == Value::error(e)) << text << " gave " << show(v) << ", want " << toString(e);
    }
    void expectSame(std::string_view a, std::string_view b) {
        Value va = eval(a), vb = eval(b);
        EXPECT_TRUE(va == vb) << a << " gave " << show(va) << " but " << b << " gave " << show(vb);
    }
};

// A number result within a relative tolerance (see TestSupport::within).
inline ::testing::AssertionResult near(const Value& got, double want, double rel = 1e-12) {
    return ::TestSupport::within(got, want, rel);
}

// A case of a table: a formula and its expected number (rel tolerance) or error.
struct NumberCase {
    const char* formula;
    double expected;
    double rel = 1e-14;
};
struct ErrorCase {
    const char* formula;
    CellError error;
};

}  // namespace FunctionsNumeric::Testing
