#pragma once

// A small workbook and an evaluation context over it, for the evaluator and built-in function tests.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzCore/Engine/Evaluator.hpp"
#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/Cell.hpp"
#include "DiduzCore/Model/Formula.hpp"
#include "DiduzCore/Model/Workbook.hpp"

namespace DiduzCore::Testing {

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
inline Value row(std::vector<Value> items) {
    return Value::array(ArrayValue::fromRow(std::move(items)));
}
inline Value col(std::vector<Value> items) {
    return Value::array(ArrayValue::fromColumn(std::move(items)));
}
inline Value grid(std::vector<std::vector<Value>> rows) {
    return Value::array(ArrayValue::fromRows(rows));
}

inline CellRef at(std::string_view a1) {
    auto c = CellRef::fromA1(a1);
    EXPECT_TRUE(c.has_value()) << a1;
    return c.value_or(CellRef());
}
inline AreaRef area(std::int64_t sheet, std::string_view a1) {
    auto r = RangeRef::fromA1(a1);
    EXPECT_TRUE(r.has_value()) << a1;
    return AreaRef(sheet, r.value_or(RangeRef()));
}

// A hook that records the areas it is asked to clean and can be told to stop.
class RecordingHook : public EvalHook {
  public:
    std::vector<AreaRef> cleaned;
    bool stop = false;
    int stopQuestions = 0;
    StoredFailure unwinding;
    bool hasContext = true;

    void ensureClean(const AreaRef& a) override { cleaned.push_back(a); }
    bool shouldStop() override {
        ++stopQuestions;
        return stop;
    }
    StoredFailure* engineUnwinding() override { return hasContext ? &unwinding : nullptr; }
};

// Two sheets, "Diduz1" and "Diduz2", and a context on Diduz1 at A1 with the shared registry.
class EvalFixture : public ::testing::Test {
  protected:
    WorkbookPtr wb = std::make_shared<Workbook>(std::vector<std::string>{"Diduz1", "Diduz2"});
    std::unique_ptr<EvalContext> ctx = std::make_unique<EvalContext>(
        wb, FunctionRegistry::standard(), 0, CellRef(0, 0), Platform::Instant(std::chrono::seconds(0)));

    void put(std::string_view a1, Value v, std::int64_t sheet = 0) {
        CellRef c = at(a1);
        wb->sheets[static_cast<std::size_t>(sheet)]->cells().set(c.row, c.col, Cell(std::move(v)));
    }
    // A formula cell whose cached result is `cached` (no engine recalculates it here).
    FormulaPtr putFormula(std::string_view a1, std::string_view text, Value cached, std::int64_t sheet = 0) {
        CellRef c = at(a1);
        FormulaPtr f = makeFormula(FormulaParser::parse(text));
        f->value = cached;
        wb->sheets[static_cast<std::size_t>(sheet)]->cells().set(c.row, c.col, Cell(Value(), f));
        return f;
    }
    void define(std::string name, std::string formula, std::optional<std::int64_t> scopeID = std::nullopt) {
        wb->setDefinedName(DefinedName(std::move(name), std::move(formula), scopeID));
    }
    void placeAt(std::string_view a1, std::int64_t sheet = 0) {
        ctx->diduz = sheet;
        ctx->cell = at(a1);
    }

    // The operand a formula evaluates to; a cell error is returned as the error value.
    Operand operand(std::string_view text) {
        auto r = ctx->evaluate(FormulaParser::parse(text));
        if (!r) return Operand::value(Value::error(r.error()));
        return *r;
    }
    // The formula's result as a value, the way a cell would show it.
    Value eval(std::string_view text) {
        Operand op = operand(text);
        auto v = ctx->deref(op);
        return v ? *v : Value::error(v.error());
    }
    // The reference a formula evaluates to (fails the test when it is none).
    AreaRef refOf(std::string_view text) {
        Operand op = operand(text);
        EXPECT_TRUE(op.isRef()) << text << " gave "
                                << (op.valueIf() ? op.valueIf()->description() : "missing");
        return op.area().value_or(AreaRef(-1, RangeRef()));
    }
};

// Display text of a value for failure messages; arrays as {a,b;c,d}.
inline std::string show(const Value& v) {
    if (!v.isArray()) return v.isBlank() ? std::string("<blank>") : v.description();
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

// Compares a formula's value and prints both on a mismatch.
#define EXPECT_EVAL(text, expected)                                                                       \
    do {                                                                                                  \
        ::DiduzCore::Value got_ = eval(text);                                                             \
        ::DiduzCore::Value want_ = (expected);                                                            \
        EXPECT_TRUE(got_ == want_) << (text) << ": got " << ::DiduzCore::Testing::show(got_) << ", want " \
                                   << ::DiduzCore::Testing::show(want_);                                  \
    } while (0)

}  // namespace DiduzCore::Testing
