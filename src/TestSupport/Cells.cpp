/*
 * Makes formula records that already hold a result and places them in a cell store without
 * calculating.
 */
#include "TestSupport/Cells.hpp"

#include <utility>

#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Model/Cell.hpp"

namespace TestSupport {

using namespace DiduzCore;

FormulaPtr cachedFormula(std::string_view text, Value cached) {
    FormulaPtr f = makeFormula(FormulaParser::parse(text));
    f->value = std::move(cached);
    return f;
}

FormulaPtr putFormula(CellStore& cells, std::int64_t row, std::int64_t col, std::string_view text,
                      Value cached) {
    FormulaPtr f = cachedFormula(text, std::move(cached));
    // The cell's own value stays blank; the result sits in the record, which the caller also
    // receives.
    cells.set(row, col, Cell(Value(), f));
    return f;
}

}  // namespace TestSupport
