#pragma once

// The engine's dirty set: which formulas wait for evaluation.
//
// Invariants (the owner of the engine's writer lock changes the set; other threads read only the count):
// - every registered formula that is not clean has its key in `list()` (the list may also hold keys of
//   formulas settled since, or no longer there: readers of the list check the record);
// - `pending()` counts the formulas marked and not yet settled;
// - for each sheet the set was sized for, `columns()` counts by column the formulas of that column marked
//   and not yet settled; a column whose last one is settled loses its entry, so a pass reads a column
//   without an entry as holding nothing to evaluate.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "DiduzCore/Engine/Detail/RawVector.hpp"
#include "DiduzCore/Engine/EvalHook.hpp"
#include "DiduzCore/Model/Formula.hpp"

namespace DiduzCore {

class DirtySet {
  public:
    using ColumnCounts = std::map<std::int64_t, std::int64_t>;
    // The list grows by the keys its fillers write (addMarkedInPlace), not cleared first: a full
    // recalculation of a million formulas adds them all at once, on several threads.
    using KeyList = Detail::RawVector<std::uint64_t>;

    // Marks a clean formula dirty: listed under `key`, counted in its column and in `pending()`. Does
    // nothing for a formula that is not clean.
    void mark(Formula& f, std::uint64_t key);
    // Books formulas that the caller turned from clean to dirty itself (several threads can do that for a
    // large sheet, one record each), under their keys in marking order: the set then holds what mark() of
    // each in turn would have left.
    void addMarked(std::span<const std::uint64_t> keys);
    // addMarked() of keys written straight into the list: fill(room) writes at most `n` keys at `room`
    // and returns how many it wrote.
    template <class Fill>
    void addMarkedInPlace(std::size_t n, Fill&& fill) {
        const std::size_t before = list_.size();
        list_.resize(before + n);
        const std::size_t written = fill(list_.data() + before);
        list_.resize(before + written);
        bookAdded(before);
    }

    // Books one formula of (sheet, col) as settled: the pending count and the column's dirty count. The
    // common case (a column with a slot and more formulas still to settle) inline; a negative sheet or
    // column converts to a size no vector reaches.
    void settle(std::int64_t sheet, std::int64_t col) {
        settlePending(1);
        settleColumnCount(sheet, col);
    }

    // settle() in two halves, for a pass that books results on several threads: the pending count at
    // once (by the number booked, on the pass's thread), and each formula's column later, once nothing
    // reads the column counts or the stamps on another thread.
    void settlePending(std::int64_t n) {
        pending_.store(pending_.load(std::memory_order_relaxed) - n, std::memory_order_relaxed);
    }
    void settleColumnCount(std::int64_t sheet, std::int64_t col) {
        countSettled(sheet, col);
        if (const auto s = static_cast<std::size_t>(sheet); s < slots_.size()) {
            const auto& slots = slots_[s];
            if (const auto c = static_cast<std::size_t>(col); c < slots.size()) {
                if (std::int64_t* count = slots[c]; count && *count >= 2) {
                    --*count;
                    return;
                }
            }
        }
        settleColumn(sheet, col);
    }
    // settleColumnCount() of `n` formulas of one column at once: the counts and the stamp come out as n
    // calls leave them.
    void settleColumnCounts(std::int64_t sheet, std::int64_t col, std::int64_t n);
    // Gives a column a results stamp it never had, as booking one result would.
    void renewStamp(std::int64_t sheet, std::int64_t col) { countSettled(sheet, col); }

    // The results stamp of a column (see EvalHook): this set's identity and the column's settle count.
    ResultsStamp resultsStamp(std::int64_t sheet, std::int64_t col) const {
        const auto s = static_cast<std::size_t>(sheet), c = static_cast<std::size_t>(col);
        if (s >= settled_.size() || col < 0 || col >= Limits::maxCols) return {};
        return {identity_, c < settled_[s].size() ? settled_[s][c] : 0};
    }

    // Formulas marked and not yet settled (any thread).
    std::int64_t pending() const { return pending_.load(std::memory_order_relaxed); }
    // The keys of formulas marked dirty, in marking order until a pass sorts them.
    const KeyList& list() const { return list_; }
    // The per-sheet column counts (one map per sheet the set was sized for).
    const std::vector<ColumnCounts>& columns() const { return columns_; }
    // The column counts of one sheet, or null for a sheet the set was not sized for (a sheet added without
    // a graph rebuild has no dirty bookkeeping, hence nothing marked).
    const ColumnCounts* columnsOf(std::int64_t sheet) const {
        if (sheet < 0 || static_cast<std::size_t>(sheet) >= columns_.size()) return nullptr;
        return &columns_[static_cast<std::size_t>(sheet)];
    }

    // Empties the set and sizes the column counts for `sheets` sheets.
    void reset(std::size_t sheets);
    // Room for `n` keys in the list.
    void reserve(std::size_t n) { list_.reserve(n); }

    // Sorts the list ascending (the order in which a pass walks it).
    void sortList();
    // The sort of sortList, for any keys.
    static void sortKeys(std::vector<std::uint64_t>& keys);
    // Drops the first `n` keys of the list (those a pass has walked).
    void dropWalked(std::size_t n);
    // Drops every key of the list; for a pass that found nothing pending.
    void clearList() { list_.clear(); }

  private:
    // Counts the keys of the list from `from` on, which the caller marked, in their columns and pending().
    void bookAdded(std::size_t from);
    // Counts one more result booked in the column, for resultsStamp.
    void countSettled(std::int64_t sheet, std::int64_t col) {
        if (const auto s = static_cast<std::size_t>(sheet); s < settled_.size()) {
            if (const auto c = static_cast<std::size_t>(col); c < settled_[s].size()) {
                ++settled_[s][c];
                return;
            }
            growSettled(sheet, col);
        }
    }
    void growSettled(std::int64_t sheet, std::int64_t col);
    // settle() for a column whose count reaches its last formula or that has no slot.
    void settleColumn(std::int64_t sheet, std::int64_t col);
    std::int64_t& columnCount(std::size_t sheet, std::int64_t col);

    KeyList list_;
    std::vector<ColumnCounts> columns_;
    // For each sheet, by column: the count of that column in columns_ (the map entry's value), or null
    // when the column has no entry; saves marking and settling a map lookup each. Emptied together with
    // columns_ (reset).
    std::vector<std::vector<std::int64_t*>> slots_;
    std::atomic<std::int64_t> pending_{0};
    // Results booked per sheet and column since the last reset, and the identity that reset drew.
    std::vector<std::vector<std::uint64_t>> settled_;
    std::uint64_t identity_ = 0;
};

}  // namespace DiduzCore
