/*
 * Builds a workbook with an engine over it and forwards each call of a test to that engine, so no
 * cell is written behind the engine's back. Addresses given in A1 form are turned into zero-based
 * or engine-ready row and column by at() where the engine call wants them separately. The workbook
 * and engine are shared by every call, so results depend on what was written before.
 */
#include "TestSupport/Book.hpp"

#include <gtest/gtest.h>

#include <utility>

#include "DiduzCore/Engine/DepGraph.hpp"
#include "TestSupport/A1.hpp"

namespace TestSupport {

using namespace DiduzCore;

// The engine is built from wb, so wb must stay declared before engine in the struct.
Book::Book(std::vector<std::string> names, std::shared_ptr<FunctionRegistry> registry, bool trustCachedValues)
    : wb(std::make_shared<Workbook>(names)),
      engine(std::make_unique<CalcEngine>(wb, std::move(registry), trustCachedValues)) {}

void Book::put(std::string_view a1, const CellInput& input, std::int64_t sheet) {
    engine->set(sheet, a1, input);
}

void Book::put(std::string_view a1, const Value& v, std::int64_t sheet) {
    engine->set(sheet, a1, CellInput::value(v));
}

void Book::number(std::string_view a1, double x, std::int64_t sheet) {
    engine->set(sheet, a1, CellInput::value(Value::num(x)));
}

void Book::formula(std::string_view a1, std::string_view text, std::int64_t sheet) {
    const CellRef c = at(a1);
    // ASSERT_TRUE leaves only this helper: after a text that does not parse the test is marked
    // failed, but its caller carries on.
    ASSERT_TRUE(engine->setFormula(sheet, c.row, c.col, text)) << text;
}

Value Book::value(std::string_view a1, std::int64_t sheet) {
    const CellRef c = at(a1);
    return engine->value(sheet, c.row, c.col);
}

std::optional<Cell> Book::cell(std::string_view a1, std::int64_t sheet) {
    const CellRef c = at(a1);
    return engine->cell(sheet, c.row, c.col);
}

bool Book::stored(std::string_view a1, std::int64_t sheet) {
    return cell(a1, sheet).has_value();
}

std::string Book::input(std::string_view a1, std::int64_t sheet, const FormulaSyntax& syntax) {
    const CellRef c = at(a1);
    return engine->inputText(sheet, c.row, c.col, syntax);
}

std::uint64_t Book::key(std::string_view a1, std::int64_t sheet) {
    const CellRef c = at(a1);
    return CellKey::make(sheet, c.row, c.col);
}

RecalcStats Book::recalc() {
    return engine->recalculate();
}

Value Book::eval(std::string_view text, std::int64_t sheet, std::string_view where) {
    return engine->evaluate(text, sheet, at(where));
}

}  // namespace TestSupport
