/*
 * Collects cell changes while an undo group is open and turns them into one step when the
 * outermost group closes. record() keeps the first before and the last after of each cell; close()
 * has flushCells() file the cells whose content differs, keeps small emptied tables as spares,
 * pushes the group on the undo stack, trims that stack to its limit and drops the redo stack. The
 * remaining functions read labels, counts and changed areas from a group. While suspended_ is set,
 * record() ignores changes and close() files no step.
 */
#include "DiduzCore/Engine/Detail/UndoHistory.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace DiduzCore {

namespace {

// A style or a spill mark alone is enough to make a cell hold something, even when its value is
// blank.
bool holdsNothing(const Cell& c) {
    return !c.formula && c.value.isBlank() && c.style == 0 && !c.isSpill;
}

bool sameValue(const Value& a, const Value& b) {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case Value::Kind::number:
            // Compares the bits, not the numbers: 0.0 and -0.0 count as a change, while a NaN
            // equals a NaN of the same bits, which == would deny.
            return std::bit_cast<std::uint64_t>(a.asNumber()) == std::bit_cast<std::uint64_t>(b.asNumber());
        case Value::Kind::text:
            return a.textView() == b.textView();
        default:
            return a == b;
    }
}

}  // namespace

// Decides whether a recorded change is worth filing. A missing cell equals one that holds nothing,
// so going from no cell to a blank, unstyled one is no change, while going to a blank cell with a
// style is.
bool sameCellContent(const std::optional<Cell>& before, const std::optional<Cell>& after) {
    if (!before || !after) {
        if (before) return holdsNothing(*before);
        return !after || holdsNothing(*after);
    }
    const Cell& a = *before;
    const Cell& b = *after;
    if (a.style != b.style || a.isSpill != b.isSpill || !sameValue(a.value, b.value)) return false;
    // Also true when neither cell has a formula; past the next test both have one to dereference.
    if (a.formula == b.formula) return true;
    if (!a.formula || !b.formula) return false;
    const Formula& f = *a.formula;
    const Formula& g = *b.formula;
    // The area of a legacy array formula is part of what was entered; a spilling formula's is its result's.
    return f.isVolatile == g.isVolatile && f.keepsStoredValue == g.keepsStoredValue &&
           f.fillsArea == g.fillsArea && (!f.fillsArea || f.spill == g.spill) && f.expr() == g.expr();
}

// Groups nest by depth_: an inner close just counts down, and the outermost one files the group,
// so nested edits join one step.
void UndoHistory::close() {
    --depth_;
    if (depth_ > 0) return;
    if (!open_) return;
    UndoGroup group = std::move(*open_);
    open_.reset();
    flushCells(group);
    // Must follow flushCells(), which still reads these tables and then empties them of cells.
    keepTables(group);
    // Done before the test for an empty group, so a group left with nothing but unchanged meta
    // operations files no step.
    if (group.omitsUnchangedLayout)
        std::erase_if(group.ops,
                      [](const UndoOp& op) { return op.meta() && op.meta()->before == op.meta()->after; });
    // Leaving here keeps the redo stack and changeCount_ as they were, so an edit that changed
    // nothing does not cost the user the redo steps.
    if (group.ops.empty() || suspended_) return;
    undo_.push_back(std::move(group));
    if (static_cast<std::int64_t>(undo_.size()) > limit_) {
        // With a limit of 100 and 101 groups, excess is 1: base_ takes the serial of undo_[0], the
        // newest group to go, and has to read it before dropHistory() removes it.
        const auto excess = undo_.size() - static_cast<std::size_t>(limit_);
        base_ = undo_[excess - 1].serial;
        dropHistory(undo_, 0, excess);
    }
    dropHistory(redo_, 0, redo_.size());
    ++changeCount_;
}

void UndoHistory::keepTables(UndoGroup& group) {
    // Tables of a few sheets and a few dozen cells become the spares, each sheet's emptied table of cells
    // with them; larger ones are freed with the group.
    constexpr std::size_t small = 64;
    const bool keep = group.cellOrder.capacity() <= small && group.pendingCells.size() <= 8 &&
                      std::all_of(group.pendingCells.begin(), group.pendingCells.end(),
                                  [](const auto& sheet) { return sheet.second.bucket_count() <= small; });
    // The swap hands the group the former spares, which the clears below then empty.
    if (keep) {
        group.pendingCells.swap(sparePending_);
        group.cellOrder.swap(spareOrder_);
    }
    group.pendingCells.clear();
    group.cellOrder.clear();
}

void UndoHistory::record(std::int64_t sheetID, std::int64_t row, std::int64_t col,
                         const std::optional<Cell>& before, const std::optional<Cell>& after) {
    if (suspended_ || !open_) return;
    if (row < 0 || col < 0) return;
    const std::uint64_t key = UndoCellKey::make(row, col);
    auto& sheetMap = open_->pendingCells[sheetID];
    auto it = sheetMap.find(key);
    // A cell changed again in the same group keeps its first before: 1 to 2 and then 2 to 3 is
    // held as 1 to 3. If it ends at 1 again, flushCells() drops it.
    if (it != sheetMap.end()) {
        it->second.after = after;
        return;
    }
    sheetMap.emplace(key, UndoGroup::Pending{before, after});
    // Reached once per cell and group, so cellOrder has no duplicates and lists cells in the order
    // of their first change.
    open_->cellOrder.emplace_back(sheetID, key);
}

namespace {

// Empties what a group has pending, keeping each sheet's table of cells (empty) for the cells to come.
void clearPending(UndoGroup& group) {
    for (auto& [sheet, cells] : group.pendingCells) cells.clear();
    group.cellOrder.clear();
}

}  // namespace

void UndoHistory::flushCells(UndoGroup& group) {
    if (group.cellOrder.empty()) return;
    // The usual group changes cells of one sheet: one operation, its cells in the order they came, with
    // no map from sheet to changes.
    const std::int64_t firstSheet = group.cellOrder.front().first;
    if (std::all_of(group.cellOrder.begin(), group.cellOrder.end(),
                    [&](const auto& e) { return e.first == firstSheet; })) {
        if (auto sit = group.pendingCells.find(firstSheet); sit != group.pendingCells.end()) {
            std::vector<UndoCellChange> changes;
            changes.reserve(group.cellOrder.size());
            for (const auto& [sheetID, key] : group.cellOrder) {
                auto cit = sit->second.find(key);
                if (cit == sit->second.end() || sameCellContent(cit->second.before, cit->second.after))
                    continue;
                changes.push_back(UndoCellChange{UndoCellKey::row(key), UndoCellKey::col(key),
                                                 cit->second.before, cit->second.after});
            }
            if (!changes.empty()) group.ops.emplace_back(UndoOp::Cells{firstSheet, std::move(changes)});
        }
        clearPending(group);
        return;
    }
    // Several sheets: order remembers the sheets by their first differing cell, since the
    // unordered map has no order to rely on, and the operations come out in that sequence.
    std::vector<std::int64_t> order;
    std::unordered_map<std::int64_t, std::vector<UndoCellChange>> bySheet;
    for (const auto& [sheetID, key] : group.cellOrder) {
        auto sit = group.pendingCells.find(sheetID);
        if (sit == group.pendingCells.end()) continue;
        auto cit = sit->second.find(key);
        if (cit == sit->second.end() || sameCellContent(cit->second.before, cit->second.after)) continue;
        auto [entry, inserted] = bySheet.try_emplace(sheetID);
        if (inserted) order.push_back(sheetID);
        entry->second.push_back(UndoCellChange{UndoCellKey::row(key), UndoCellKey::col(key),
                                               cit->second.before, cit->second.after});
    }
    // Each sheet is in order once, so its vector is moved from once.
    for (std::int64_t id : order) group.ops.emplace_back(UndoOp::Cells{id, std::move(bySheet[id])});
    clearPending(group);
}

std::optional<std::string> UndoHistory::undoLabel() const {
    if (undo_.empty()) return std::nullopt;
    return undo_.back().label;
}

std::optional<std::string> UndoHistory::redoLabel() const {
    if (redo_.empty()) return std::nullopt;
    return redo_.back().label;
}

namespace {
EditStepStats statsOf(const UndoGroup& g) {
    EditStepStats s;
    s.label = g.label;
    for (const UndoOp& op : g.ops) {
        // Cell operations count their listed changes and a block brings its own count; an
        // operation that is neither of these nor meta counts as structural.
        if (const auto* c = op.cells()) {
            s.cellCount += static_cast<std::int64_t>(c->changes.size());
        } else if (const auto* b = op.block()) {
            s.cellCount += b->changed;
        } else if (op.meta()) {
            ++s.metaCount;
        } else {
            ++s.structuralCount;
        }
    }
    return s;
}
}  // namespace

// Gives one bounding rectangle per sheet, which may take in unchanged cells: changes at row 2,
// column 3 and row 5, column 1 give rows 2 to 5, columns 1 to 3. Pending cells count even if their
// content ended up the same.
std::optional<std::vector<EditStepArea>> changedAreas(const UndoGroup& g) {
    std::vector<EditStepArea> out;
    const auto add = [&](std::int64_t sheet, const RangeRef& r) {
        for (auto& a : out) {
            if (a.sheetID != sheet) continue;
            a.area = RangeRef(std::min(a.area.r0, r.r0), std::min(a.area.c0, r.c0), std::max(a.area.r1, r.r1),
                              std::max(a.area.c1, r.c1));
            return;
        }
        out.push_back({sheet, r});
    };
    for (const UndoOp& op : g.ops) {
        if (const auto* c = op.cells()) {
            for (const auto& change : c->changes) add(c->sheetID, RangeRef(CellRef{change.row, change.col}));
        } else if (const auto* b = op.block()) {
            add(b->sheetID, b->area);
        } else {
            // A meta or structural operation has no area to add here, so the whole answer is
            // nullopt; an empty list means instead that the group touched no cells.
            return std::nullopt;
        }
    }
    // Cell changes not yet filed as operations (a group still open) count too.
    for (const auto& [sheet, cells] : g.pendingCells)
        for (const auto& [key, pending] : cells)
            add(sheet, RangeRef(CellRef{UndoCellKey::row(key), UndoCellKey::col(key)}));
    return out;
}

std::optional<EditStepStats> UndoHistory::lastUndoStep() const {
    if (undo_.empty()) return std::nullopt;
    return statsOf(undo_.back());
}

std::optional<EditStepStats> UndoHistory::lastRedoStep() const {
    if (redo_.empty()) return std::nullopt;
    return statsOf(redo_.back());
}

}  // namespace DiduzCore
