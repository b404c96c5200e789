#pragma once

// A small workbook and an evaluation context whose registry holds the core built-ins and the numeric
// library, for the tests of the statistical and engineering functions.

#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzCore/Engine/Builtins.hpp"
#include "DiduzCore/Engine/Evaluator.hpp"
#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/Cell.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "FunctionsNumeric/NumericFunctions.hpp"

namespace FunctionsNumeric::Testing {

using namespace DiduzCore;

inline std::shared_ptr<FunctionRegistry> numericRegistry() {
    static const std::shared_ptr<FunctionRegistry> shared = [] {
        auto r = std::make_shared<FunctionRegistry>();
        CoreBuiltins::registerInto(*r);
        NumericFunctions::registerInto(*r);
        return r;
    }();
    return shared;
}

// Display text of a value for failure messages; arrays as {a,b;c,d}.
inline std::string show(const Value& v) {
    if (!v.isArray()) {
        if (v.isBlank()) return "<blank>";
        if (v.isNumber()) {
            char buf[40];
            auto r = std::to_chars(buf, buf + sizeof buf, v.asNumber());
            return std::string(buf, r.ptr);
        }
        return v.description();
    }
    const ArrayValue& a = v.asArray();
    std::string s = "{";
    for (std::int64_t i = 0; i < a.rows(); ++i) {
        if (i) s += ";";
        for (std::int64_t j = 0; j < a.cols(); ++j) {
            if (j) s += ",";
            s += show(a(i, j));
        }
    }
    return s + "}";
}

class NumericFixture : public ::testing::Test {
  protected:
    WorkbookPtr wb = std::make_shared<Workbook>(std::vector<std::string>{"Diduz1", "Diduz2"});
    std::unique_ptr<EvalContext> ctx = std::make_unique<EvalContext>(
        wb, numericRegistry(), 0, CellRef(0, 0), Platform::Instant(std::chrono::seconds(0)));

    void put(std::string_view a1, Value v, std::int64_t sheet = 0) {
        auto c = CellRef::fromA1(a1);
        ASSERT_TRUE(c.has_value()) << a1;
        wb->sheets[static_cast<std::size_t>(sheet)]->cells().set(c->row, c->col, Cell(std::move(v)));
    }
    // The formula's value as a cell would hold it (a cell error as the error value).
    Value eval(std::string_view text) {
        auto r = ctx->evaluate(FormulaParser::parse(text));
        if (!r) return Value::error(r.error());
        auto v = ctx->deref(*r);
        return v ? *v : Value::error(v.error());
    }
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
