#pragma once

// Formula cells written straight into a cell store, as a file reader leaves them: no engine has registered
// or calculated them, and the result they hold is the one they were said to have cached.

#include <cstdint>
#include <string_view>

#include "DiduzCore/Model/CellStore.hpp"
#include "DiduzCore/Model/Formula.hpp"
#include "DiduzCore/Model/Value.hpp"

namespace TestSupport {

// The formula record of `text` (one leading "=" is skipped) with `cached` as its result. Throws the parser's
// ParseError when the text does not parse.
DiduzCore::FormulaPtr cachedFormula(std::string_view text, DiduzCore::Value cached = DiduzCore::Value());

// Puts a cell holding cachedFormula(text, cached) at (row, col) and gives its record.
DiduzCore::FormulaPtr putFormula(DiduzCore::CellStore& cells, std::int64_t row, std::int64_t col,
                                 std::string_view text, DiduzCore::Value cached = DiduzCore::Value());

}  // namespace TestSupport
