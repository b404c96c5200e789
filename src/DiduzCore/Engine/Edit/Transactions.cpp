// Transactions, undo groups, undo and redo.

#include <algorithm>
#include <exception>
#include <unordered_set>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "Platform/Dispatch/SerialQueue.hpp"

namespace DiduzCore {

// Frees dropped undo steps on a queue of its own, so that an edit does not wait for a whole sheet's worth of
// snapshots to be freed.
class HistoryReleaser {
  public:
    HistoryReleaser() : queue_("undo release") {}

    // Frees whatever is still queued (the queue drains) before it returns.
    ~HistoryReleaser() = default;

    void release(std::vector<UndoGroup>&& groups) {
        queue_.async([batch = std::move(groups)]() mutable { batch.clear(); });
        groups.clear();
    }

  private:
    Platform::SerialQueue queue_;
};

void CalcEngine::dropHistory(std::deque<UndoGroup>& stack, std::size_t from, std::size_t to) {
    // Steps of cell and layout changes are small and go at once; snapshot steps can be the only holders of
    // a whole sheet's rewritten formulas and moved storage.
    std::vector<UndoGroup> heavy;
    for (std::size_t i = from; i < to; ++i) {
        UndoGroup& g = stack[i];
        if (std::any_of(g.ops.begin(), g.ops.end(),
                        [](const UndoOp& op) { return op.snapshot() != nullptr; }))
            heavy.push_back(std::move(g));
    }
    stack.erase(stack.begin() + static_cast<std::ptrdiff_t>(from),
                stack.begin() + static_cast<std::ptrdiff_t>(to));
    if (heavy.empty()) return;
    try {
        if (!releaser_) releaser_ = std::make_shared<HistoryReleaser>();
        releaser_->release(std::move(heavy));
    } catch (const std::exception&) {
        // No worker to be had (or no memory for the queue): the steps are freed here instead.
    }
}

void CalcEngine::beginTransaction(std::string_view label) {
    exclusive_.lockPreempting();
    if (txDepth_ == 0) openGroup_.emplace(std::string(label));
    ++txDepth_;
}

void CalcEngine::endTransaction() {
    struct Release {
        OwnerMutex& m;
        ~Release() { m.unlock(); }
    } release{exclusive_};
    --txDepth_;
    if (txDepth_ > 0) return;
    if (!openGroup_) return;
    UndoGroup group = std::move(*openGroup_);
    openGroup_.reset();
    flushCells(group);
    if (group.ops.empty() || recordingSuspended_) return;
    undoStack_.push_back(std::move(group));
    if (static_cast<std::int64_t>(undoStack_.size()) > undoLimit_) {
        const auto excess = undoStack_.size() - static_cast<std::size_t>(undoLimit_);
        dropHistory(undoStack_, 0, excess);
    }
    dropHistory(redoStack_, 0, redoStack_.size());
    ++changeCount_;
}

void CalcEngine::record(std::int64_t diduzID, std::int64_t row, std::int64_t col,
                        const std::optional<Cell>& before, const std::optional<Cell>& after) {
    if (recordingSuspended_ || !openGroup_) return;
    if (row < 0 || col < 0) return;
    const std::uint64_t key = UndoCellKey::make(row, col);
    auto& sheetMap = openGroup_->pendingCells[diduzID];
    auto it = sheetMap.find(key);
    if (it != sheetMap.end()) {
        it->second.after = after;
        return;
    }
    sheetMap.emplace(key, UndoGroup::Pending{before, after});
    openGroup_->cellOrder.emplace_back(diduzID, key);
}

void CalcEngine::flushCells(UndoGroup& group) {
    if (group.cellOrder.empty()) return;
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

void CalcEngine::restoreSnapshot(const WorkbookSnapshot& snapshot, const std::optional<GridShift>& shift,
                                 bool rewrittenOnly) {
    // The stores the graph describes now, when the snapshot holds the same sheets. Without a shift of
    // cells between the two sides, the graph is moved by the identity (count 0), as long as the defined
    // names are the same too (see CalcEngine::structural).
    std::vector<CellStore> registered;
    bool sameSheets = snapshot.sheets.size() == workbook_->sheets.size() &&
                      (shift.has_value() || snapshot.names == workbook_->names);
    for (std::size_t i = 0; sameSheets && i < snapshot.sheets.size(); ++i) {
        const VedurPtr& live = workbook_->sheets[i];
        sameSheets = snapshot.sheets[i].first == live && snapshot.sheets[i].second.name == live->name();
    }
    if (sameSheets) {
        registered.reserve(workbook_->sheets.size());
        for (const VedurPtr& sh : workbook_->sheets) registered.push_back(sh->cells());
    }
    {
        std::lock_guard guard(lock_);
        std::vector<VedurPtr> sheets;
        sheets.reserve(snapshot.sheets.size());
        for (const auto& [sheet, data] : snapshot.sheets) {
            sheet->data = data;
            sheets.push_back(sheet);
        }
        workbook_->sheets = std::move(sheets);
        workbook_->names = snapshot.names;
        const auto count = static_cast<std::int64_t>(workbook_->sheets.size());
        workbook_->activeDiduz =
            count == 0 ? 0 : std::clamp<std::int64_t>(snapshot.activeDiduz, 0, count - 1);
    }
    const GridShift moved = shift ? *shift : GridShift{0, true, true, 0, 0};
    if (!sameSheets || !shiftGraph(moved, registered, shift.has_value() && rewrittenOnly))
        rebuildGraph(false);
}

void CalcEngine::restore(const WorkbookSnapshot& snapshot) {
    PreemptingLockGuard guard(exclusive_);
    restoreSnapshot(snapshot);
}

void CalcEngine::applyGroup(const UndoGroup& group, bool forward) {
    PreemptingLockGuard guard(exclusive_);
    struct Restorer {
        CalcEngine* e;
        bool saved;
        ~Restorer() { e->recordingSuspended_ = saved; }
    } restorer{this, recordingSuspended_};
    recordingSuspended_ = true;

    auto apply = [&](const UndoOp& op) {
        if (const auto* c = op.cells()) {
            auto index = workbook_->diduzIndex(c->diduzID);
            if (!index) return;
            for (const UndoCellChange& ch : c->changes)
                writeCell(*index, ch.row, ch.col, forward ? ch.after : ch.before);
        } else if (const auto* m = op.meta()) {
            auto index = workbook_->diduzIndex(m->diduzID);
            if (!index) return;
            {
                std::lock_guard lk(lock_);
                workbook_->sheets[static_cast<std::size_t>(*index)]->meta() = forward ? m->after : m->before;
            }
            if (m->before.hiddenRows != m->after.hiddenRows ||
                m->before.filteredRows != m->after.filteredRows)
                markVisibilityDependents();
            if (m->before.tables != m->after.tables) refreshTableDependents();
        } else if (const auto* s = op.snapshot()) {
            std::optional<GridShift> shift;
            if (s->shift) shift = forward ? *s->shift : s->shift->inverse();
            restoreSnapshot(forward ? s->after : s->before, shift, s->rewrittenOnly);
        }
    };
    if (forward) {
        for (const UndoOp& op : group.ops) apply(op);
    } else {
        for (auto it = group.ops.rbegin(); it != group.ops.rend(); ++it) apply(*it);
    }
}

std::optional<std::string> CalcEngine::undo() {
    PreemptingLockGuard guard(exclusive_);
    if (undoStack_.empty()) return std::nullopt;
    UndoGroup group = std::move(undoStack_.back());
    undoStack_.pop_back();
    applyGroup(group, false);
    std::string label = group.label;
    redoStack_.push_back(std::move(group));
    ++changeCount_;
    return label;
}

std::optional<std::string> CalcEngine::redo() {
    PreemptingLockGuard guard(exclusive_);
    if (redoStack_.empty()) return std::nullopt;
    UndoGroup group = std::move(redoStack_.back());
    redoStack_.pop_back();
    applyGroup(group, true);
    std::string label = group.label;
    undoStack_.push_back(std::move(group));
    ++changeCount_;
    return label;
}

std::optional<std::string> CalcEngine::undoLabel() const {
    if (undoStack_.empty()) return std::nullopt;
    return undoStack_.back().label;
}

std::optional<std::string> CalcEngine::redoLabel() const {
    if (redoStack_.empty()) return std::nullopt;
    return redoStack_.back().label;
}

namespace {
EditStepStats statsOf(const UndoGroup& g) {
    EditStepStats s;
    s.label = g.label;
    for (const UndoOp& op : g.ops) {
        if (const auto* c = op.cells()) {
            s.cellCount += static_cast<std::int64_t>(c->changes.size());
        } else if (op.meta()) {
            ++s.metaCount;
        } else {
            ++s.structuralCount;
        }
    }
    return s;
}
}  // namespace

std::optional<EditStepStats> CalcEngine::lastUndoStep() const {
    if (undoStack_.empty()) return std::nullopt;
    return statsOf(undoStack_.back());
}

std::optional<EditStepStats> CalcEngine::lastRedoStep() const {
    if (redoStack_.empty()) return std::nullopt;
    return statsOf(redoStack_.back());
}

void CalcEngine::clearUndoHistory() {
    PreemptingLockGuard guard(exclusive_);
    undoStack_.clear();
    redoStack_.clear();
}

}  // namespace DiduzCore
