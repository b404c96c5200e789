#include "DiduzCore/Engine/Detail/UndoHistory.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

namespace DiduzCore {

void UndoHistory::close() {
    --depth_;
    if (depth_ > 0) return;
    if (!open_) return;
    UndoGroup group = std::move(*open_);
    open_.reset();
    flushCells(group);
    if (group.ops.empty() || suspended_) return;
    undo_.push_back(std::move(group));
    if (static_cast<std::int64_t>(undo_.size()) > limit_) {
        const auto excess = undo_.size() - static_cast<std::size_t>(limit_);
        dropHistory(undo_, 0, excess);
    }
    dropHistory(redo_, 0, redo_.size());
    ++changeCount_;
}

void UndoHistory::record(std::int64_t diduzID, std::int64_t row, std::int64_t col,
                         const std::optional<Cell>& before, const std::optional<Cell>& after) {
    if (suspended_ || !open_) return;
    if (row < 0 || col < 0) return;
    const std::uint64_t key = UndoCellKey::make(row, col);
    auto& sheetMap = open_->pendingCells[diduzID];
    auto it = sheetMap.find(key);
    if (it != sheetMap.end()) {
        it->second.after = after;
        return;
    }
    sheetMap.emplace(key, UndoGroup::Pending{before, after});
    open_->cellOrder.emplace_back(diduzID, key);
}

void UndoHistory::flushCells(UndoGroup& group) {
    if (group.cellOrder.empty()) return;
    // The usual group changes cells of one sheet: one operation, its cells in the order they came, with
    // no map from sheet to changes.
    const std::int64_t firstSheet = group.cellOrder.front().first;
    if (std::all_of(group.cellOrder.begin(), group.cellOrder.end(), [&](const auto& e) { return e.first == firstSheet; })) {
        if (auto sit = group.pendingCells.find(firstSheet); sit != group.pendingCells.end()) {
            std::vector<UndoCellChange> changes;
            changes.reserve(group.cellOrder.size());
            for (const auto& [sheetID, key] : group.cellOrder) {
                auto cit = sit->second.find(key);
                if (cit == sit->second.end()) continue;
                changes.push_back(UndoCellChange{UndoCellKey::row(key), UndoCellKey::col(key), cit->second.before,
                                                 cit->second.after});
            }
            if (!changes.empty()) group.ops.emplace_back(UndoOp::Cells{firstSheet, std::move(changes)});
        }
        group.pendingCells.clear();
        group.cellOrder.clear();
        return;
    }
    std::vector<std::int64_t> order;
    std::unordered_map<std::int64_t, std::vector<UndoCellChange>> bySheet;
    for (const auto& [sheetID, key] : group.cellOrder) {
        auto sit = group.pendingCells.find(sheetID);
        if (sit == group.pendingCells.end()) continue;
        auto cit = sit->second.find(key);
        if (cit == sit->second.end()) continue;
        auto [entry, inserted] = bySheet.try_emplace(sheetID);
        if (inserted) order.push_back(sheetID);
        entry->second.push_back(UndoCellChange{UndoCellKey::row(key), UndoCellKey::col(key),
                                               cit->second.before, cit->second.after});
    }
    for (std::int64_t id : order) group.ops.emplace_back(UndoOp::Cells{id, std::move(bySheet[id])});
    group.pendingCells.clear();
    group.cellOrder.clear();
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
        if (const auto* c = op.cells()) {
            s.cellCount += static_cast<std::int64_t>(c->changes.size());
        } else if (const auto* b = op.block()) {
            s.cellCount += b->cellCount();
        } else if (op.meta()) {
            ++s.metaCount;
        } else {
            ++s.structuralCount;
        }
    }
    return s;
}
}  // namespace

std::optional<EditStepStats> UndoHistory::lastUndoStep() const {
    if (undo_.empty()) return std::nullopt;
    return statsOf(undo_.back());
}

std::optional<EditStepStats> UndoHistory::lastRedoStep() const {
    if (redo_.empty()) return std::nullopt;
    return statsOf(redo_.back());
}

}  // namespace DiduzCore
