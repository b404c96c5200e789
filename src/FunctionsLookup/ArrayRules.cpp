/*
 * Reads array arguments for worksheet functions and builds their results, either by collapsing a
 * single item or by copying chosen rows or columns into a new array.
 */
#include "FunctionsLookup/ArrayRules.hpp"

#include <utility>

namespace FunctionsLookup {

using DiduzCore::ArrayValue;
using DiduzCore::CellError;
using DiduzCore::Eval;
using DiduzCore::Operand;
using DiduzCore::Value;

Eval<Value> readArrayArgument(DiduzCore::EvalContext& ctx, const Operand& op) {
    // Only direct values are tested here; other operands go straight to the context.
    if (const Value* v = op.valueIf()) {
        if (v->isLambda()) return std::unexpected(CellError::value);
        if (v->isError()) return std::unexpected(v->asError());
    }
    return ctx.arrayValue(op);
}

Operand collapse(ArrayValue array) {
    if (array.count() == 1) return Operand::value(array.items().front());
    return Operand::value(Value::array(std::move(array)));
}

ArrayValue selectingCols(const ArrayValue& source, const std::vector<std::int64_t>& cols) {
    const std::int64_t rows = source.rows();
    const auto width = static_cast<std::int64_t>(cols.size());
    std::vector<Value> items;
    items.reserve(static_cast<std::size_t>(rows * width));
    for (std::int64_t r = 0; r < rows; ++r)
        for (std::int64_t c : cols) items.push_back(source(r, c));
    return ArrayValue(rows, width, std::move(items));
}

ArrayValue selectingRows(const ArrayValue& source, const std::vector<std::int64_t>& rows) {
    const std::int64_t width = source.cols();
    std::vector<Value> items;
    items.reserve(static_cast<std::size_t>(static_cast<std::int64_t>(rows.size()) * width));
    const auto& src = source.items();
    for (std::int64_t r : rows) {
        // Row r starts at r * width: with 3 columns, row 2 covers items 6 to 8. Indices are not
        // checked, so r must lie inside the source.
        auto first = src.begin() + r * width;
        items.insert(items.end(), first, first + width);
    }
    return ArrayValue(static_cast<std::int64_t>(rows.size()), width, std::move(items));
}

}  // namespace FunctionsLookup
