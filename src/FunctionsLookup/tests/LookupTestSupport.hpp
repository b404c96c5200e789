#pragma once

// A small workbook and an evaluation context whose registry holds the core built-ins and the lookup library.

#include <gtest/gtest.h>

#include <chrono>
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
#include "DiduzCore/Model/DefinedName.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "FunctionsLookup/LookupFunctions.hpp"

namespace LookupTesting {

using namespace DiduzCore;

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
inline Value blank() {
    return Value();
}
inline Value rowOf(std::vector<Value> items) {
    return Value::array(ArrayValue::fromRow(std::move(items)));
}
inline Value colOf(std::vector<Value> items) {
    return Value::array(ArrayValue::fromColumn(std::move(items)));
}
inline Value gridOf(std::vector<std::vector<Value>> rows) {
    return Value::array(ArrayValue::fromRows(rows));
}

inline std::shared_ptr<FunctionRegistry> lookupRegistry() {
    static const std::shared_ptr<FunctionRegistry> shared = [] {
        auto r = std::make_shared<FunctionRegistry>();
        CoreBuiltins::registerInto(*r);
        FunctionsLookup::LookupFunctions::registerInto(*r);
        return r;
    }();
    return shared;
}

// Display text of a value for failure messages; arrays as {a,b;c,d}.
inline std::string show(const Value& v) {
    if (v.isBlank()) return "<blank>";
    if (v.isText()) return "\"" + std::string(v.textView()) + "\"";
    if (!v.isArray()) return v.description();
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

class LookupFixture : public ::testing::Test {
  protected:
    WorkbookPtr wb = std::make_shared<Workbook>(std::vector<std::string>{"Diduz1", "Diduz2"});
    std::unique_ptr<EvalContext> ctx = std::make_unique<EvalContext>(
        wb, lookupRegistry(), 0, CellRef(0, 0), Platform::Instant(std::chrono::seconds(0)));

    void put(std::string_view a1, Value v, std::int64_t sheet = 0) {
        auto c = CellRef::fromA1(a1);
        ASSERT_TRUE(c.has_value()) << a1;
        wb->sheets[static_cast<std::size_t>(sheet)]->cells().set(c->row, c->col, Cell(std::move(v)));
    }
    // Cells from the top-left cell down and across: rows of values.
    void putRows(std::string_view topLeft, const std::vector<std::vector<Value>>& rows,
                 std::int64_t sheet = 0) {
        auto c = CellRef::fromA1(topLeft);
        ASSERT_TRUE(c.has_value()) << topLeft;
        for (std::size_t i = 0; i < rows.size(); ++i)
            for (std::size_t j = 0; j < rows[i].size(); ++j)
                if (!rows[i][j].isBlank())
                    wb->sheets[static_cast<std::size_t>(sheet)]->cells().set(
                        c->row + static_cast<std::int64_t>(i), c->col + static_cast<std::int64_t>(j),
                        Cell(rows[i][j]));
    }
    void putColumn(std::string_view top, const std::vector<Value>& values) {
        std::vector<std::vector<Value>> rows;
        for (const Value& v : values) rows.push_back({v});
        putRows(top, rows);
    }
    void define(std::string name, std::string formula) {
        wb->setDefinedName(DefinedName(std::move(name), std::move(formula), std::nullopt));
    }

    Operand operand(std::string_view text) {
        auto r = ctx->evaluate(FormulaParser::parse(text));
        if (!r) return Operand::value(Value::error(r.error()));
        return *r;
    }
    Value eval(std::string_view text) {
        Operand op = operand(text);
        auto v = ctx->deref(op);
        return v ? *v : Value::error(v.error());
    }
};

struct Case {
    const char* formula;
    Value want;
};

#define EXPECT_EVAL(text, expected)                                                                  \
    do {                                                                                             \
        ::DiduzCore::Value got_ = eval(text);                                                        \
        ::DiduzCore::Value want_ = (expected);                                                       \
        EXPECT_TRUE(got_ == want_) << (text) << ": got " << ::LookupTesting::show(got_) << ", want " \
                                   << ::LookupTesting::show(want_);                                  \
    } while (0)

#define EXPECT_CASES(cases)                                              \
    do {                                                                 \
        for (const auto& c_ : (cases)) EXPECT_EVAL(c_.formula, c_.want); \
    } while (0)

}  // namespace LookupTesting
