#pragma once

// Exact-match indexes of lookup ranges kept across calls. A column of constants that formula after formula
// looks single keys up in (VLOOKUP(A2, Table!$A$1:$B$10000, 2, FALSE) filled down) is indexed on its second
// use, and the index serves every later call while the cells of the range stay the same, as the cell
// store's content stamp tells. Each thread keeps a few such indexes of its own.

#include <memory>

#include "FunctionsLookup/ExactIndex.hpp"
#include "FunctionsLookup/ValueList.hpp"

namespace FunctionsLookup {

struct ExactIndexCache {
    // Lists shorter than this are scanned: an index costs more than it saves.
    static constexpr std::int64_t minItems = 64;
    // Nor are lists longer than this indexed (the index would take too much memory).
    static constexpr std::int64_t maxItems = std::int64_t{1} << 22;
    // Indexes kept per thread.
    static constexpr int capacity = 4;

    // The forward index of `values` when it is kept or now worth keeping; null otherwise.
    static std::shared_ptr<const ExactIndex> forward(const ValueList& values);
};

}  // namespace FunctionsLookup
