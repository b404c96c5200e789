#pragma once

// A set of row or column indexes stored as runs; decoding drops or cuts runs outside the grid and
// caps their number, counting what it dropped.

#include <cstdint>
#include <string_view>

#include "DiduzCore/Model/IndexSet.hpp"
#include "DiduzIO/Native/NativeSchema.hpp"

namespace DiduzIO::NativeSchema {

struct BoundedIndexSet {
    static constexpr std::int64_t maxIndex = 1'048'575;
    static constexpr std::int64_t maxRuns = 2'097'152;

    DiduzCore::IndexSet set;
    std::int64_t dropped = 0;  // runs dropped or cut while decoding; never written

    BoundedIndexSet() = default;
    explicit BoundedIndexSet(DiduzCore::IndexSet s) : set(std::move(s)) {}

    // {"indexes": [{"location": first, "length": n}, ...]}: the maximal runs, ascending.
    Json toJSON() const;
    static BoundedIndexSet fromJSON(const Json& j, std::string_view path);
};

}  // namespace DiduzIO::NativeSchema
