// Transactions, undo and redo, and the releaser that frees dropped history steps off the editing thread.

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

void UndoHistory::dropHistory(std::deque<UndoGroup>& stack, std::size_t from, std::size_t to) {
    // Steps of cell and layout changes are small and go at once; snapshot steps can be the only holders of
    // a whole sheet's rewritten formulas and moved storage, and block steps of millions of written cells.
    std::vector<UndoGroup> heavy;
    for (std::size_t i = from; i < to; ++i) {
        UndoGroup& g = stack[i];
        if (std::any_of(g.ops.begin(), g.ops.end(),
                        [](const UndoOp& op) { return op.snapshot() != nullptr || op.block() != nullptr; }))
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
    history_.open(label);
}

void CalcEngine::endTransaction() {
    struct Release {
        OwnerMutex& m;
        ~Release() { m.unlock(); }
    } release{exclusive_};
    history_.close();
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
        const SheetPtr& live = workbook_->sheets[i];
        sameSheets = snapshot.sheets[i].first == live && snapshot.sheets[i].second.name == live->name();
    }
    if (sameSheets) {
        registered.reserve(workbook_->sheets.size());
        for (const SheetPtr& sh : workbook_->sheets) registered.push_back(sh->cells());
    }
    {
        std::lock_guard guard(lock_);
        std::vector<SheetPtr> sheets;
        sheets.reserve(snapshot.sheets.size());
        for (const auto& [sheet, data] : snapshot.sheets) {
            sheet->data = data;
            sheets.push_back(sheet);
        }
        workbook_->sheets = std::move(sheets);
        workbook_->names = snapshot.names;
        const auto count = static_cast<std::int64_t>(workbook_->sheets.size());
        workbook_->activeSheet =
            count == 0 ? 0 : std::clamp<std::int64_t>(snapshot.activeSheet, 0, count - 1);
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
    UndoHistory::Suspension suspension{history_};
    struct Restoring {
        bool& flag;
        bool saved;
        ~Restoring() { flag = saved; }
    } restoring{restoring_, restoring_};
    restoring_ = true;

    auto apply = [&](const UndoOp& op) {
        if (const auto* c = op.cells()) {
            auto index = workbook_->sheetIndex(c->sheetID);
            if (!index) return;
            for (const UndoCellChange& ch : c->changes)
                writeCell(*index, ch.row, ch.col, forward ? ch.after : ch.before);
        } else if (const auto* m = op.meta()) {
            auto index = workbook_->sheetIndex(m->sheetID);
            if (!index) return;
            {
                std::lock_guard lk(lock_);
                workbook_->sheets[static_cast<std::size_t>(*index)]->meta() = forward ? m->after : m->before;
            }
            if (m->before.hiddenRows != m->after.hiddenRows ||
                m->before.filteredRows != m->after.filteredRows)
                markVisibilityDependents();
            if (m->before.tables != m->after.tables) refreshTableDependents();
            if (m->before.merges != m->after.merges || m->before.tables != m->after.tables)
                retrySpills(*index);
        } else if (const auto* b = op.block()) {
            auto index = workbook_->sheetIndex(b->sheetID);
            if (!index) return;
            applyBlock(*index, b->area, forward ? b->after : b->beforeCells());
        } else if (const auto* s = op.snapshot()) {
            std::optional<GridShift> shift;
            if (s->shift) shift = forward ? *s->shift : s->shift->inverse();
            restoreSnapshot(forward ? s->after : s->before, shift, s->rewrittenOnly);
            if (!s->followers.empty()) {
                std::lock_guard lk(lock_);
                if (forward) {
                    for (const auto& f : s->followers) f(*workbook_, true);
                } else {
                    for (auto it = s->followers.rbegin(); it != s->followers.rend(); ++it) (*it)(*workbook_, false);
                }
            }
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
    std::optional<UndoGroup> group = history_.takeUndo();
    if (!group) return std::nullopt;
    applyGroup(*group, false);
    std::string label = group->label;
    history_.pushRedo(std::move(*group));
    history_.countChange();
    return label;
}

std::optional<std::string> CalcEngine::redo() {
    PreemptingLockGuard guard(exclusive_);
    std::optional<UndoGroup> group = history_.takeRedo();
    if (!group) return std::nullopt;
    applyGroup(*group, true);
    std::string label = group->label;
    history_.pushUndo(std::move(*group));
    history_.countChange();
    return label;
}

void CalcEngine::clearUndoHistory() {
    PreemptingLockGuard guard(exclusive_);
    history_.clear();
}

}  // namespace DiduzCore
