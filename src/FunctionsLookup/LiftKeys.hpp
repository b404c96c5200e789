#pragma once

// Applies a per-key lookup to every item of an array of lookup keys, so that one formula returns one result
// per key in the key array's shape. A failure for one key becomes that item's error value alone.

#include <functional>

#include "DiduzCore/Engine/Evaluator.hpp"
#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzCore/Model/Value.hpp"

namespace FunctionsLookup {

using KeyBody = std::function<DiduzCore::Eval<DiduzCore::Value>(const DiduzCore::Value& key)>;

// The key operand dereferenced (a failure there, or an error value, is the result); an array key gives an
// array of the same shape, error items copied, every other item passed to `body`; any other key body(key).
// The result is always a value operand.
DiduzCore::Operand liftKeys(const DiduzCore::Operand& key, DiduzCore::EvalContext& ctx, const KeyBody& body);

}  // namespace FunctionsLookup
