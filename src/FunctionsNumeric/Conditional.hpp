#pragma once

// The scan behind the conditional aggregates (COUNTIF, SUMIFS and the rest): range arguments as grids that
// are never materialised, criterion pairs, and a scan that visits only the stored cells of the ranges and
// accounts for their empty remainder arithmetically.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "DiduzCore/Engine/Evaluator.hpp"
#include "DiduzCore/Model/ColumnScan.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "FunctionsNumeric/Criteria.hpp"

namespace FunctionsNumeric {

using DiduzCore::Eval;
using DiduzCore::EvalContext;
using DiduzCore::Operand;
using DiduzCore::RangeRef;

// One range argument as the scan sees it: sheet-backed (a reference, not clipped to the used area) or
// array-backed (a value, an array or an omitted argument).
struct Grid {
    std::int64_t rows = 0;
    std::int64_t cols = 0;
    const DiduzCore::Sheet* sheet = nullptr;  // the sheet of a reference; null for arrays
    RangeRef range;                           // the rectangle of a reference
    std::int64_t sheetIndex = -1;             // the index of the reference's sheet
    Value arr;                                // the array value of an array-backed grid

    // What names the computed values of a one-column sheet-backed grid, for caches of what is worked out
    // from them: the store's stamp of the column, and for a range holding formulas the engine's stamp of
    // the column's results (a grid read outside a recalculation pass has none, and no stamp). `cells` is 0
    // when the values are not named so.
    struct ContentStamp {
        std::uint64_t cells = 0;
        DiduzCore::ResultsStamp results;
        bool known() const { return cells != 0; }
        friend bool operator==(const ContentStamp&, const ContentStamp&) = default;
    };
    ContentStamp contentStamp(EvalContext& ctx) const;

    bool isSheetBacked() const { return sheet != nullptr; }
    // Whether both describe the same cells: one sheet and rectangle, or one shared array.
    bool sameCells(const Grid& other) const;

    // Builds the grid of an argument; a reference is brought up to date first. `ref` for a missing sheet.
    static Eval<Grid> make(EvalContext& ctx, const Operand& op);
    // As make, but a reference keeps only its top-left cell and takes the other grid's size (clipped to the
    // sheet's grid). Arrays keep their own size.
    static Eval<Grid> shapedLike(EvalContext& ctx, const Operand& op, const Grid& other);

    // The value at an offset: the cell's current value (no recalculation) or the array item; blank outside.
    Value valueAt(std::int64_t row, std::int64_t col) const;
    // The value at an offset without copying: null where the position holds nothing.
    const Value* find(std::int64_t row, std::int64_t col) const;

    // Calls visit(rowOffset, colOffset, value) for every non-blank position: the stored cells of a
    // sheet-backed grid (cancellation checked as the store walks), the non-blank items of an array in
    // row-major order. The visitor returns Eval<void>; an error ends the walk.
    template <class Visit>
    Eval<void> forEachStored(EvalContext& ctx, Visit&& visit) const;
};

// A criteria range with its compiled criterion.
struct CriterionPair {
    Grid grid;
    Criteria criteria;
};

namespace Conditional {

// The criterion pairs of an argument slice (range, criterion, range, criterion, ...): #VALUE! for an odd
// count; the errors of building a grid.
Eval<std::vector<CriterionPair>> pairs(EvalContext& ctx, std::span<const Operand> args);

// The callback of a scan at a matching position: the offsets, and the values grid's value there when the
// scan already holds it (the values grid is the grid being walked), else null.
using ScanBody = std::function<Eval<void>(std::int64_t, std::int64_t, const Value*)>;

// How a scan reads sheet-backed grids: a storage chunk at a time with the criteria evaluated into bit
// masks (automatic, whenever every grid is sheet-backed; the masks of large columns are worked out by a
// pool of threads), the same on the calling thread alone (oneThread), or cell by cell with the other
// grids probed at each position (perCell). All visit the same positions in the same order and give the
// same result.
enum class ScanPath : std::uint8_t { automatic, oneThread, perCell };

// Visits the positions where every criterion holds, calling the body at each. Without a values
// grid the result is the number of matching positions that were not passed to the body (blank positions
// accounted for arithmetically); with one it is 0. #VALUE! when a grid's size differs from the first pair's.
Eval<std::int64_t> scan(EvalContext& ctx, const std::vector<CriterionPair>& pairs, const Grid* values,
                        const ScanBody& body, ScanPath path = ScanPath::automatic);
// The number of accumulating visits answered from what an earlier visit of the same kept rows over the
// same values left (for tests that must reach that path).
std::uint64_t rememberedVisits();

}  // namespace Conditional

// ---------------------------------------------------------------------------------------------

template <class Visit>
Eval<void> Grid::forEachStored(EvalContext& ctx, Visit&& visit) const {
    if (sheet) {
        const DiduzCore::CellStore& store = sheet->cells();
        std::optional<DiduzCore::CellError> failed;
        const std::int64_t c1 = std::min<std::int64_t>(range.c1, store.maxCol());
        std::int64_t reached = 0;  // cells reached since the last poll
        for (std::int64_t c = std::max<std::int64_t>(range.c0, 0); c <= c1; ++c) {
            if (!store.hasColumn(c)) continue;
            reached += std::min(store.columnSize(c), range.r1 - range.r0 + 1);
            if (reached >= DiduzCore::CellStore::kPollThreshold) {
                ctx.checkCancellation();
                reached = 0;
            }
            const bool completed = DiduzCore::ColumnScan::values(
                store, c, range.r0, range.r1, [&ctx] { ctx.checkCancellation(); },
                [&](std::int64_t r, const Value& v) -> bool {
                    if (v.isBlank()) return true;
                    auto res = visit(r - range.r0, c - range.c0, v);
                    if (!res) {
                        failed = res.error();
                        return false;
                    }
                    return true;
                });
            if (!completed) break;
        }
        if (failed) return std::unexpected(*failed);
        return {};
    }
    if (!arr.isArray()) return {};
    const DiduzCore::ArrayValue& a = arr.asArray();
    const auto& items = a.items();
    const std::int64_t width = a.cols();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].isBlank()) continue;
        auto idx = static_cast<std::int64_t>(i);
        auto res = visit(idx / width, idx % width, items[i]);
        if (!res) return res;
    }
    return {};
}

}  // namespace FunctionsNumeric
