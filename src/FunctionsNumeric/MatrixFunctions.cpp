// MMULT, MINVERSE, MDETERM and MUNIT.

#include <cmath>

#include "FunctionsNumeric/LinearAlgebra.hpp"
#include "FunctionsNumeric/NumericFunctions.hpp"
#include "FunctionsNumeric/Support.hpp"

namespace FunctionsNumeric::NumericFunctions {

using DiduzCore::ArrayValue;
using DiduzCore::EvalContext;
using DiduzCore::Operand;
using DiduzCore::ParamKind;
using DiduzCore::Value;
using namespace Support;

namespace {

// Reads the operands in order, so an error in the first matrix is returned before the second is
// even materialised.
Result mmult(EvalContext& ctx, Args args) {
    auto a = Matrix::from(ctx, args[0]);
    if (!a) return fail(a.error());
    auto b = Matrix::from(ctx, args[1]);
    if (!b) return fail(b.error());
    // The callback holds ctx by reference, which is sound because it is used only while the
    // product is being computed.
    auto c = LinearAlgebra::multiply(*a, *b, [&ctx] { ctx.checkCancellation(); });
    if (!c) return fail(c.error());
    return Operand::value(c->value());
}

Result minverse(EvalContext& ctx, Args args) {
    auto a = Matrix::from(ctx, args[0]);
    if (!a) return fail(a.error());
    // The shape test is left to the inverse, so a non-square argument is first read in full, and a
    // bad element in it is reported before the wrong shape.
    auto inv = LinearAlgebra::inverse(*a);
    if (!inv) return fail(inv.error());
    return Operand::value(inv->value());
}

// A singular matrix is an ordinary result of 0 here, while MINVERSE answers the same matrix with
// #NUM!.
Result mdeterm(EvalContext& ctx, Args args) {
    auto a = Matrix::from(ctx, args[0]);
    if (!a) return fail(a.error());
    auto d = LinearAlgebra::determinant(*a);
    if (!d) return fail(d.error());
    return number(*d);
}

ValueResult munit(EvalContext&, std::span<const Value> args) {
    auto n = args[0].integer();
    if (!n) return std::unexpected(n.error());
    if (*n < 1) return std::unexpected(CellError::value);
    // The limit must be tested before the allocation below: 4096 x 4096 is already 16777216
    // elements.
    if (*n > 4096) return std::unexpected(CellError::calc);
    // As in Matrix::value, a 1 x 1 result is a plain number and not an array.
    if (*n == 1) return Value::num(1);
    // Starts from zeros everywhere, so only the n diagonal elements need a second write.
    ArrayValue identity = ArrayValue::repeating(*n, *n, Value::num(0));
    for (std::int64_t i = 0; i < *n; ++i) identity(i, i) = Value::num(1);
    return Value::array(std::move(identity));
}

}  // namespace

// The three functions that take a matrix are registered raw, because they materialise their
// operands themselves through Matrix::from. MUNIT needs just one number and takes ready values
// instead.
void registerMatrix(FunctionRegistry& r) {
    const auto M = FunctionCategory::math;
    r.raw("MMULT", Arity(2), M, {ParamKind::any}, "MMULT(array1, array2)", "Matrix product of two arrays.",
          false, mmult);
    r.raw("MINVERSE", Arity(1), M, {ParamKind::any}, "MINVERSE(array)", "Inverse of a square matrix.", false,
          minverse);
    r.raw("MDETERM", Arity(1), M, {ParamKind::any}, "MDETERM(array)", "Determinant of a square matrix.",
          false, mdeterm);
    r.scalar("MUNIT", Arity(1), M, "MUNIT(dimension)", "Identity matrix of a given dimension.", false, munit);
}

}  // namespace FunctionsNumeric::NumericFunctions
