#pragma once

// A workbook and an evaluation context over a registry holding the core built-ins and the text library.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzCore/Engine/Builtins.hpp"
#include "DiduzCore/Engine/Evaluator.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Model/Cell.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzFormat/FormatLocale.hpp"
#include "FunctionsText/TextFunctions.hpp"

namespace FunctionsText::Testing {

using namespace DiduzCore;

inline const std::shared_ptr<FunctionRegistry>& textRegistry() {
    static const std::shared_ptr<FunctionRegistry> registry = [] {
        auto r = std::make_shared<FunctionRegistry>();
        CoreBuiltins::registerInto(*r);
        TextFunctions::registerInto(*r, DiduzFormat::FormatLocale::enUS());
        return r;
    }();
    return registry;
}

inline Value num(double x) {
    return Value::num(x);
}
inline Value txt(std::string_view s) {
    return Value::text(s);
}
inline Value err(CellError e) {
    return Value::error(e);
}
inline Value boolean(bool b) {
    return Value::boolean(b);
}
inline Value grid(std::vector<std::vector<Value>> rows) {
    return Value::array(ArrayValue::fromRows(rows));
}

inline std::string show(const Value& v) {
    if (!v.isArray())
        return v.isBlank() ? std::string("<blank>")
                           : (v.isText() ? "\"" + v.description() + "\"" : v.description());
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

// Sheets "Diduz1" and "Diduz2"; now is 2026-06-15 12:00 UTC.
class TextFixture : public ::testing::Test {
  protected:
    WorkbookPtr wb = std::make_shared<Workbook>(std::vector<std::string>{"Diduz1", "Diduz2"});
    std::unique_ptr<EvalContext> ctx = makeContext();

    std::unique_ptr<EvalContext> makeContext() {
        // 2026-06-15T12:00:00Z
        auto c = std::make_unique<EvalContext>(wb, textRegistry(), 0, CellRef(0, 0),
                                               Platform::Instant(std::chrono::seconds(1781524800)));
        c->timeZone = "UTC";
        return c;
    }

    void put(std::string_view a1, Value v, std::int64_t sheet = 0) {
        auto c = CellRef::fromA1(a1);
        ASSERT_TRUE(c.has_value()) << a1;
        wb->sheets[static_cast<std::size_t>(sheet)]->cells().set(c->row, c->col, Cell(std::move(v)));
    }

    Value eval(std::string_view text) {
        auto r = ctx->evaluate(FormulaParser::parse(text));
        if (!r) return Value::error(r.error());
        auto v = ctx->deref(*r);
        return v ? *v : Value::error(v.error());
    }
};

struct Case {
    const char* formula;
    Value expected;
};

// Evaluates every case and compares exactly (numbers within 1e-12 relative).
inline void expectCases(TextFixture& f, auto evalFn, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        const Value got = evalFn(c.formula);
        bool same = got == c.expected;
        if (!same && got.isNumber() && c.expected.isNumber())
            same = std::fabs(got.asNumber() - c.expected.asNumber()) <=
                   1e-12 * std::max(1.0, std::fabs(c.expected.asNumber()));
        EXPECT_TRUE(same) << c.formula << ": got " << show(got) << ", want " << show(c.expected);
    }
    (void)f;
}

#define EXPECT_CASES(...)                  \
    ::FunctionsText::Testing::expectCases( \
        *this, [this](const char* t) { return eval(t); }, __VA_ARGS__)

}  // namespace FunctionsText::Testing
