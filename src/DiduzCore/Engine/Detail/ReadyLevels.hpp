#pragma once

// The plan of a pass's parallel phase: the dirty formulas that may be evaluated on several threads, in
// levels of the dependency order.
//
// A formula qualifies when its tree holds nothing but literals, cell and range references, operators and
// calls of functions that only read their arguments (an explicit list: no volatile function, no function
// that builds references from text or offsets, no names, tables, lambdas or spill references), it is
// neither a spilling nor a blocked anchor, and every dirty formula its precedents cover qualifies and lies
// outside any cycle. Its level is 0 when none of its precedents covers a dirty formula, else one more than
// the highest level among those: a formula reads only formulas of lower levels, so it can be evaluated on
// any thread once those are booked; the formulas left out (and those that depend on them) stay for the
// serial walk.
//
// The plan only reads the records (but for building their compiled forms), the cell stores and the spill
// table, so it may be made while the pass holds the engine and no formula changes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "DiduzCore/Engine/Detail/RawVector.hpp"
#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/Workbook.hpp"

namespace DiduzCore {

class Formula;
class FunctionRegistry;
class SpillTable;

class ReadyLevels {
  public:
    static constexpr std::uint32_t none = UINT32_MAX;

    struct Node {
        Formula* formula;
        std::uint64_t key;
    };

    // Plans over a sorted dirty list (a key may appear twice; keys of clean or missing records are skipped).
    // False, with an empty plan, when fewer than `minimum` formulas qualify or the plan would cost more
    // than the evaluation it saves (planning work beyond a bound of the list's length). Whenever the list
    // holds `minimum` keys, every record of the list that is not clean has its compiled form built
    // (EvalContext::compileOnce), as the records are read anyway, whatever the plan concludes.
    bool plan(std::span<const std::uint64_t> list, const std::vector<SheetPtr>& sheets,
              const SpillTable& spills, const FunctionRegistry& registry, std::size_t threads,
              std::size_t minimum);

    const Detail::RawVector<Node>& nodes() const { return nodes_; }
    // How many nodes the plan holds (those of a level).
    std::size_t plannedCount() const { return planned_; }
    // The node of the dirty formula at a cell, or `none`.
    std::uint32_t nodeAt(std::int64_t sheet, std::int64_t row, std::int64_t col) const;
    // Levels are below maxLevel; a node the plan leaves out has maxLevel or above.
    static constexpr std::uint32_t maxLevel = none - 5;
    // A node's level.
    std::uint32_t level(std::uint32_t node) const { return level_[node]; }
    bool planned(std::uint32_t node) const { return level_[node] < maxLevel; }

    // The dirty formulas of one column of one sheet, by row from `r0` on (`none` where a row has none).
    struct Column {
        std::int64_t sheet = 0, col = 0;
        std::int64_t r0 = 0;
        Detail::RawVector<std::uint32_t> nodes;
    };
    const std::vector<Column>& columns() const { return columns_; }
    // The index into columns() of a column, or `none`.
    std::uint32_t columnIndex(std::int64_t sheet, std::int64_t col) const {
        const auto s = static_cast<std::size_t>(sheet), c = static_cast<std::size_t>(col);
        if (s >= columnSlots_.size() || c >= columnSlots_[s].size()) return none;
        return columnSlots_[s][c] - 1;
    }

  private:
    bool gather(std::span<const std::uint64_t> list, const std::vector<SheetPtr>& sheets,
                const SpillTable& spills, const FunctionRegistry& registry, std::size_t threads);
    bool buildColumns(std::size_t threads);
    // Whether a range may cover a dirty formula: a column of it holds one within its rows (a wide range is
    // taken to).
    bool mayHoldDirty(const AreaRef& area) const;
    // Calls visit(node) for each row of the area's columns that hold dirty formulas, within their rows,
    // column by column (`none` where a row has none), until visit answers false. The area's sheet must
    // have columns.
    template <class Visit>
    void forEachSlotIn(const AreaRef& area, Visit&& visit) const;
    bool resolve(std::size_t threads, std::size_t workLimit);
    bool assignLevels(std::size_t threads, std::size_t workLimit);
    bool settleInParallel(std::size_t threads, std::size_t workLimit, std::size_t& work);
    std::size_t countPlanned(std::size_t threads) const;
    const Column* column(std::int64_t sheet, std::int64_t col) const;

    // The large arrays are filled on several threads (Detail::RawVector).
    Detail::RawVector<Node> nodes_;
    Detail::RawVector<std::uint8_t> qualifies_;
    Detail::RawVector<std::uint32_t> level_;
    // By sheet: by column, the index into columns_ plus one (0: no dirty formula in that column).
    std::vector<std::vector<std::uint32_t>> columnSlots_;
    std::vector<Column> columns_;
    // By qualifying node: the dirty formulas it reads through cells and small ranges,
    // cells_[cellStart_[n] ... cellStart_[n + 1]), and its large ranges, likewise in ranges_.
    Detail::RawVector<std::uint32_t> cellStart_, cells_, rangeStart_;
    Detail::RawVector<const AreaRef*> ranges_;
    std::size_t planned_ = 0;
};

}  // namespace DiduzCore
