#pragma once

// The argument gatherers of the numeric library: the stored non-empty cells of an area in row-major order,
// two equally long number lists from two array arguments, and the number collection of the statistical
// functions with its five option flags.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "DiduzCore/Engine/Evaluator.hpp"
#include "DiduzCore/Model/Cell.hpp"

namespace FunctionsNumeric {

using DiduzCore::AreaRef;
using DiduzCore::Cell;
using DiduzCore::Eval;
using DiduzCore::EvalContext;
using DiduzCore::Operand;

// One stored cell of an area: its 0-based position on the sheet and the stored cell record.
struct GatheredCell {
    std::int64_t row = 0;
    std::int64_t col = 0;
    Cell cell;
};

namespace Collect {

// Which values the number collection keeps. All flags are off by default.
struct Options {
    // Logical values and texts inside references and arrays count (TRUE 1, FALSE 0, text 0).
    bool countLogicalsAndText = false;
    // Error values are skipped instead of ending the collection.
    bool ignoreErrors = false;
    // Referenced cells in rows hidden by hand are skipped.
    bool skipHiddenRows = false;
    // Referenced cells in rows hidden by a filter are skipped.
    bool skipFilteredRows = false;
    // Referenced cells whose formula is a SUBTOTAL or AGGREGATE call are skipped.
    bool skipSubtotals = false;
};

// The stored cells of the area whose effective value (a formula's current result, else the stored value)
// is not blank, sorted by row and then by column. The area is brought up to date first. `ref` for a sheet
// that does not exist; the errors of bringing the area up to date pass on.
Eval<std::vector<GatheredCell>> cells(EvalContext& ctx, const AreaRef& area);

// Two equally long number lists.
struct Pairs {
    std::vector<double> a;
    std::vector<double> b;
};

// An operand that is an error value gives that error (x's first); otherwise materialises both operands as
// arrays; `na` when their element counts differ; walks the positions in
// row-major order raising the first error element (x's before y's at one position) and keeps the
// positions where both elements are numbers.
Eval<Pairs> pairs(EvalContext& ctx, const Operand& x, const Operand& y);

// The numbers of a statistical function's arguments, in argument order, row-major inside references and
// arrays. The first error ends the collection (no partial list).
Eval<std::vector<double>> numbers(EvalContext& ctx, std::span<const Operand> operands, Options options);

// The sum of products of SUMPRODUCT when every operand is a one-column reference to an existing sheet,
// read from the store instead of materialised arrays, with the same result: each area is brought up to
// date and clipped as a materialised array would be (#VALUE! when the clipped shapes differ); row by row a
// number multiplies the term, an error value is raised at once, anything else (a blank included) sets the
// term to 0; the terms are added with the compensated sum. None when some operand is of another form.
std::optional<Eval<double>> columnProductSum(EvalContext& ctx, std::span<const Operand> operands);

// Whether a cell's formula, looking through unary plus/minus and parentheses, is a call of SUBTOTAL or
// AGGREGATE.
bool isNestedSubtotal(const Cell& cell);
bool isNestedSubtotal(const DiduzCore::Formula* formula);

}  // namespace Collect

}  // namespace FunctionsNumeric
