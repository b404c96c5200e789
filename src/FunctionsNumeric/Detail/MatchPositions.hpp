#pragma once

// The rows at which one criterion holds in one column, kept across calls. A conditional
// aggregate filled down (SUMIF($K$1:$K$1000, A2, $L$1:$L$1000) in every row) tests the same criteria cells
// against the same few criteria again and again; the matching rows of a (range, criterion) met twice are
// kept while the range's content stamp stays the same (Grid::contentStamp, which for a range of formulas
// includes the engine's count of results booked in its column), and later calls only visit them.
// Each thread keeps the lists of a few ranges of its own, one list per criterion met, and takes a list
// another thread has made instead of making it again.

#include <cstdint>
#include <memory>
#include <vector>

#include "FunctionsNumeric/Conditional.hpp"

namespace FunctionsNumeric::Detail {

struct MatchPositions {
    // Columns shorter than this are scanned each time; longer ones are not kept (memory).
    static constexpr std::int64_t minRows = 64;
    static constexpr std::int64_t maxRows = std::int64_t{1} << 20;
    using Rows = std::vector<std::int32_t>;

    // The ascending row offsets (within the grid) at which the pair's criterion holds, when kept or now
    // worth keeping; null otherwise, and always for criteria that hold for blank cells, grids of more than
    // one column and ranges holding formulas read outside a recalculation pass.
    static std::shared_ptr<const Rows> find(EvalContext& ctx, const CriterionPair& pair);
    // The number of lists made so far in this process (for tests that check a list is made once).
    static std::uint64_t listsMade();
};

}  // namespace FunctionsNumeric::Detail
