/*
 * Fills a two-sheet workbook directly and evaluates formula texts against it through one shared
 * context. Cells and names are written first, placeAt chooses where formulas are taken to stand,
 * and then operand parses and evaluates. eval adds dereferencing to operand, refOf asks operand
 * for a reference instead, and expectCases runs eval over a table.
 */
#include "TestSupport/EvalFixture.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "TestSupport/Cells.hpp"

namespace TestSupport {

using namespace DiduzCore;

EvalFixture::EvalFixture(std::shared_ptr<FunctionRegistry> registry, Platform::Instant now)
    : wb(std::make_shared<Workbook>(std::vector<std::string>{"Sheet1", "Sheet2"})),
      ctx(std::make_unique<EvalContext>(wb, std::move(registry), 0, CellRef(0, 0), now)) {}

void EvalFixture::put(std::string_view a1, Value v, std::int64_t sheet) {
    const CellRef c = at(a1);
    wb->sheets[static_cast<std::size_t>(sheet)]->cells().set(c.row, c.col, Cell(std::move(v)));
}

void EvalFixture::putRows(std::string_view topLeft, const std::vector<std::vector<Value>>& rows,
                          std::int64_t sheet) {
    const CellRef c = at(topLeft);
    // With top-left B2 and rows {1, blank}, {3, 4}, this writes B2, B3 and C3. C2 is skipped, so a
    // value put there earlier stays. Rows may differ in length.
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t j = 0; j < rows[i].size(); ++j)
            if (!rows[i][j].isBlank())
                wb->sheets[static_cast<std::size_t>(sheet)]->cells().set(c.row + static_cast<std::int64_t>(i),
                                                                         c.col + static_cast<std::int64_t>(j),
                                                                         Cell(rows[i][j]));
}

void EvalFixture::putColumn(std::string_view top, const std::vector<Value>& values, std::int64_t sheet) {
    std::vector<std::vector<Value>> rows;
    for (const Value& v : values) rows.push_back({v});
    putRows(top, rows, sheet);
}

FormulaPtr EvalFixture::putFormula(std::string_view a1, std::string_view text, Value cached,
                                   std::int64_t sheet) {
    const CellRef c = at(a1);
    // The qualification is needed: inside the class the plain name finds this member, which hides
    // the free function.
    return TestSupport::putFormula(wb->sheets[static_cast<std::size_t>(sheet)]->cells(), c.row, c.col, text,
                                   std::move(cached));
}

void EvalFixture::define(std::string name, std::string formula, std::optional<std::int64_t> scopeID) {
    wb->setDefinedName(DefinedName(std::move(name), std::move(formula), scopeID));
}

// The move lasts: later evaluations in the same test use this cell until the next call.
void EvalFixture::placeAt(std::string_view a1, std::int64_t sheet) {
    ctx->sheet = sheet;
    ctx->cell = at(a1);
}

Operand EvalFixture::operand(std::string_view text) {
    auto r = ctx->evaluate(FormulaParser::parse(text));
    // Only evaluation errors become values here; a text that does not parse throws out of the
    // call.
    if (!r) return Operand::value(Value::error(r.error()));
    return *r;
}

Value EvalFixture::eval(std::string_view text) {
    const Operand op = operand(text);
    auto v = ctx->deref(op);
    return v ? *v : Value::error(v.error());
}

AreaRef EvalFixture::refOf(std::string_view text) {
    const Operand op = operand(text);
    // A value-returning function cannot use ASSERT_TRUE, so the test is marked failed and goes on
    // with a reference on sheet -1 when there is no area.
    EXPECT_TRUE(op.isRef()) << text << " gave " << (op.valueIf() ? show(*op.valueIf()) : "missing");
    return op.area().value_or(AreaRef(-1, RangeRef()));
}

void EvalFixture::expectCases(std::span<const Case> cases) {
    for (const Case& c : cases) {
        const Value got = eval(c.formula);
        bool same = got == c.expected;
        // Equality is tried first, so the tolerance matters only for two unequal numbers. With
        // 1e-6, an expected 200 allows 0.0002 either way, while an expected 0.01 still allows
        // 1e-6.
        if (!same && caseTolerance > 0 && got.isNumber() && c.expected.isNumber())
            same = std::fabs(got.asNumber() - c.expected.asNumber()) <=
                   caseTolerance * std::max(1.0, std::fabs(c.expected.asNumber()));
        EXPECT_TRUE(same) << c.formula << ": got " << show(got) << ", want " << show(c.expected);
    }
}

}  // namespace TestSupport
