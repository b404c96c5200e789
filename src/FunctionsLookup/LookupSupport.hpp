#pragma once

// Small helpers of the lookup functions' implementations.

#include <cstdint>

#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzCore/Model/Value.hpp"

namespace FunctionsLookup {

// How many lookup keys an operand supplies: the cells of a reference as written, the items of an array
// value, else 1. A shared ExactIndex pays off only from 4 keys.
inline std::int64_t keyCount(const DiduzCore::Operand& op) {
    if (const DiduzCore::AreaRef* a = op.areaIf())
        return (a->range.r1 - a->range.r0 + 1) * (a->range.c1 - a->range.c0 + 1);
    if (const DiduzCore::Value* v = op.valueIf())
        if (const DiduzCore::ArrayValue* arr = v->arrayValue()) return arr->count();
    return 1;
}

inline constexpr std::int64_t indexMinKeys = 4;
inline constexpr std::int64_t indexMinItems = 16;

}  // namespace FunctionsLookup
