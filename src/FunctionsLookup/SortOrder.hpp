#pragma once

// The stable multi-key order of SORT and SORTBY: numbers before texts before booleans before errors, blanks
// always last; texts by the case-insensitive collation; a descending key reverses all but the blanks' place.

#include <cstdint>
#include <vector>

#include "DiduzCore/Model/Value.hpp"

namespace FunctionsLookup {

// One sort key: a value per line being ordered, and the direction.
struct SortKey {
    std::vector<DiduzCore::Value> values;
    bool descending = false;
};

namespace SortOrder {

// The line indices 0 ..< count in sorted order (keys[0] most significant; ties keep input order).
std::vector<std::int64_t> permutation(std::int64_t count, const std::vector<SortKey>& keys);

// -1, 0 or 1: how line a compares with line b under one key (0 is a tie).
int compareItems(const DiduzCore::Value& a, const DiduzCore::Value& b, bool descending);

}  // namespace SortOrder
}  // namespace FunctionsLookup
