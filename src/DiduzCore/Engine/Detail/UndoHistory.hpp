#pragma once

// The undo history of an engine: the undo and redo stacks, the group that the open transaction records
// into, and the change count.
//
// Invariants: a group is open exactly while the transaction depth is above 0, and no step on either stack
// is empty. Changed only by the owner of the engine's writer lock.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "DiduzCore/Engine/Edit/Undo.hpp"

namespace DiduzCore {

class UndoHistory {
  public:
    // ---- the open transaction ----
    // Opens one level of transaction; the outermost opens a new group labelled `label`.
    void open(std::string_view label) {
        if (depth_ == 0) {
            open_.emplace(std::string(label));
            open_->serial = ++nextSerial_;
            open_->pendingCells.swap(sparePending_);
            open_->cellOrder.swap(spareOrder_);
        }
        ++depth_;
    }
    // Closes one level. Closing the outermost files its group as the newest undo step, its pending cells
    // flushed, unless it holds nothing or recording is suspended; filing drops the oldest steps beyond the
    // limit and every redo step, and counts one change.
    void close();
    std::int64_t depth() const { return depth_; }
    // The open group; null outside a transaction.
    UndoGroup* openGroup() { return open_ ? &*open_ : nullptr; }
    // The open group when recording is on; null otherwise (nothing is to be recorded then).
    UndoGroup* recordingGroup() { return suspended_ || !open_ ? nullptr : &*open_; }
    bool recordingSuspended() const { return suspended_; }
    void setRecordingSuspended(bool suspended) { suspended_ = suspended; }
    // Suspends recording for its lifetime, then puts back what it was before.
    class Suspension {
      public:
        explicit Suspension(UndoHistory& h) : h_(h), saved_(h.suspended_) { h.suspended_ = true; }
        ~Suspension() { h_.suspended_ = saved_; }
        Suspension(const Suspension&) = delete;
        Suspension& operator=(const Suspension&) = delete;

      private:
        UndoHistory& h_;
        bool saved_;
    };
    // Records one cell change into the open group: a cell keeps its first before-state and its last
    // after-state until the group is flushed. Nothing is recorded outside a group, with recording
    // suspended, or for a negative position.
    void record(std::int64_t sheetID, std::int64_t row, std::int64_t col, const std::optional<Cell>& before,
                const std::optional<Cell>& after);
    // Turns the pending cell changes of a group into `cells` operations.
    static void flushCells(UndoGroup& group);

    // ---- the stacks ----
    const std::deque<UndoGroup>& undoStack() const { return undo_; }
    const std::deque<UndoGroup>& redoStack() const { return redo_; }
    // Takes the newest step off a stack; none when it is empty.
    std::optional<UndoGroup> takeUndo() { return take(undo_); }
    std::optional<UndoGroup> takeRedo() { return take(redo_); }
    // Puts a step that was undone or redone on top of the other stack (no limit applies).
    void pushUndo(UndoGroup&& group) { undo_.push_back(std::move(group)); }
    void pushRedo(UndoGroup&& group) { redo_.push_back(std::move(group)); }
    std::optional<std::string> undoLabel() const;
    std::optional<std::string> redoLabel() const;
    std::optional<EditStepStats> lastUndoStep() const;
    std::optional<EditStepStats> lastRedoStep() const;
    // Empties both stacks.
    void clear() {
        undo_.clear();
        redo_.clear();
        base_ = ++nextSerial_;
    }
    // Names the state the undo history has reached: the serial of the newest step on the undo stack, or
    // with none, that of the newest step dropped off its bottom (the workbook is as that step left it).
    // Equal positions mean equal content as far as undoable steps go: a document saved at one position
    // and brought back to it by undo or redo holds what was saved.
    std::uint64_t position() const { return undo_.empty() ? base_ : undo_.back().serial; }

    std::int64_t limit() const { return limit_; }
    // A negative limit counts as 0.
    void setLimit(std::int64_t limit) { limit_ = limit < 0 ? 0 : limit; }

    std::int64_t changeCount() const { return changeCount_; }
    void countChange() { ++changeCount_; }
    // Puts the count back to a value it had (a reverted journaled run).
    void restoreChangeCount(std::int64_t count) { changeCount_ = count; }

  private:
    static std::optional<UndoGroup> take(std::deque<UndoGroup>& stack) {
        if (stack.empty()) return std::nullopt;
        std::optional<UndoGroup> group(std::move(stack.back()));
        stack.pop_back();
        return group;
    }
    // Empties a filed group's pending-cell tables, keeping small ones as the spares of the next group.
    void keepTables(UndoGroup& group);
    // Removes the steps [from, to) of a stack; those holding snapshots are freed on the releaser's thread.
    // Defined in Edit/Transactions.cpp, beside the releaser.
    void dropHistory(std::deque<UndoGroup>& stack, std::size_t from, std::size_t to);

    // Deques: trimming the oldest step beyond the limit costs no shift of the others.
    std::deque<UndoGroup> undo_;
    std::deque<UndoGroup> redo_;
    std::optional<UndoGroup> open_;
    std::int64_t depth_ = 0;
    bool suspended_ = false;
    std::int64_t limit_ = 200;
    std::int64_t changeCount_ = 0;
    std::uint64_t nextSerial_ = 0;
    std::uint64_t base_ = 0;
    // The emptied pending-cell tables of the last group filed, for the next group to fill: the usual step
    // records a cell or two and would build and free them every time. Kept only while they are small.
    std::unordered_map<std::int64_t, std::unordered_map<std::uint64_t, UndoGroup::Pending>> sparePending_;
    std::vector<std::pair<std::int64_t, std::uint64_t>> spareOrder_;
    // Frees dropped structural steps off the editing thread (started on first use).
    std::shared_ptr<HistoryReleaser> releaser_;
};

}  // namespace DiduzCore
