/*
 * Turns one lookup key or a whole array of them into a single value operand by running the
 * callback per key. Both the callback's failures and a failed dereference end up as error values,
 * so callers have no failure path to handle.
 */
#include "FunctionsLookup/LiftKeys.hpp"

#include <utility>
#include <vector>

namespace FunctionsLookup {

using DiduzCore::ArrayValue;
using DiduzCore::Operand;
using DiduzCore::Value;

Operand liftKeys(const Operand& key, DiduzCore::EvalContext& ctx, const KeyBody& body) {
    auto k = ctx.deref(key);
    if (!k) return Operand::value(Value::error(k.error()));
    if (k->isError()) return Operand::value(*k);
    if (const ArrayValue* a = k->arrayValue()) {
        std::vector<Value> out;
        out.reserve(a->items().size());
        for (const Value& item : a->items()) {
            // Copying the error keeps one output per input, so the result still fills rows times
            // cols.
            if (item.isError()) {
                out.push_back(item);
                continue;
            }
            auto r = body(item);
            out.push_back(r ? std::move(*r) : Value::error(r.error()));
        }
        return Operand::value(Value::array(ArrayValue(a->rows(), a->cols(), std::move(out))));
    }
    auto r = body(*k);
    return Operand::value(r ? std::move(*r) : Value::error(r.error()));
}

}  // namespace FunctionsLookup
