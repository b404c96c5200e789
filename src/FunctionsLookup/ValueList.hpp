#pragma once

// A one-dimensional list of values that the match engines search: a run of items of an array value (shared,
// not copied, possibly strided), or a run of cells of one column or one row of a sheet read straight from the
// cell store (positions without a stored cell are blank). Copying a list is cheap.

#include <cstdint>
#include <optional>
#include <vector>

#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/CellStore.hpp"
#include "DiduzCore/Model/ColumnScan.hpp"
#include "DiduzCore/Model/Value.hpp"
#include "FunctionsLookup/MatchValues.hpp"

namespace FunctionsLookup {

class ValueList {
  public:
    ValueList() = default;
    // A list of the given values.
    static ValueList of(std::vector<DiduzCore::Value> values);
    // `count` items of an array value (kept alive by the list) from flat index `start`, `stride` apart.
    static ValueList ofArray(DiduzCore::Value array, std::int64_t start, std::int64_t stride,
                             std::int64_t count);
    // `count` blank items.
    static ValueList blanks(std::int64_t count);
    // The cells (row0 + i, col) or (row, col0 + i) of a cell store; the store must outlive the list and stay
    // unchanged while it is searched.
    static ValueList column(const DiduzCore::CellStore& store, std::int64_t col, std::int64_t row0,
                            std::int64_t count);
    static ValueList row(const DiduzCore::CellStore& store, std::int64_t row, std::int64_t col0,
                         std::int64_t count);

    std::int64_t size() const { return count_; }

    // What names the list's items for caches kept across calls: the cell store's stamp of a column of
    // constants with the rows the list covers. Equal keys, equal items.
    struct ContentKey {
        std::uint64_t stamp = 0;
        std::int64_t first = 0;
        std::int64_t count = 0;
        friend bool operator==(const ContentKey&, const ContentKey&) = default;
    };
    // The key of a list of cells down a column none of which holds a formula; none for other lists.
    std::optional<ContentKey> contentKey() const {
        if (!store_ || alongRow_ || count_ <= 0) return std::nullopt;
        const std::uint64_t stamp = store_->constantsStamp(fixed_, first_, first_ + count_ - 1);
        if (stamp == 0) return std::nullopt;
        return ContentKey{stamp, first_, count_};
    }
    // Item i (0 <= i < size()); the reference is valid while the list and its source are unchanged.
    const DiduzCore::Value& at(std::int64_t i) const {
        if (items_) return items_[start_ + i * stride_];
        if (store_) {
            auto v = alongRow_ ? store_->find(fixed_, first_ + i) : store_->find(first_ + i, fixed_);
            if (v) return v->computed();
        }
        return blankValue();
    }

    // Forward walk over the items, calling visit(index, value) -> bool (false stops). Every non-blank item is
    // visited in order; blank items may be left out. Returns false when the visitor stopped.
    template <class Visit>
    bool scan(Visit&& visit) const {
        if (items_) {
            const DiduzCore::Value* p = items_ + start_;
            for (std::int64_t i = 0; i < count_; ++i, p += stride_)
                if (!visit(i, *p)) return false;
            return true;
        }
        if (!store_ || count_ == 0) return true;
        bool completed = true;
        if (alongRow_) {
            store_->forEach(DiduzCore::RangeRef(fixed_, first_, fixed_, first_ + count_ - 1),
                            [&](std::int64_t, std::int64_t c, const DiduzCore::CellView& view) -> bool {
                                if (!visit(c - first_, view.computed())) return completed = false;
                                return true;
                            });
        } else {
            completed = DiduzCore::ColumnScan::values(
                *store_, fixed_, first_, first_ + count_ - 1, [] {},
                [&](std::int64_t r, const DiduzCore::Value& v) -> bool { return visit(r - first_, v); });
        }
        return completed;
    }

    // Forward walk over every position, blank ones included.
    template <class Visit>
    bool scanAll(Visit&& visit) const {
        if (items_ || !store_) {
            if (!items_) {
                for (std::int64_t i = 0; i < count_; ++i)
                    if (!visit(i, blankValue())) return false;
                return true;
            }
            return scan(visit);
        }
        std::int64_t next = 0;
        bool ok = scan([&](std::int64_t i, const DiduzCore::Value& v) {
            for (; next < i; ++next)
                if (!visit(next, blankValue())) return false;
            next = i + 1;
            return static_cast<bool>(visit(i, v));
        });
        if (!ok) return false;
        for (; next < count_; ++next)
            if (!visit(next, blankValue())) return false;
        return true;
    }

    // The first position holding a number equal to x, or -1 (the forward scan of an exact numeric lookup).
    std::int64_t findNumber(double x) const;
    // The first position holding a text equal to the key under the exact-matching rule, or -1 (the forward
    // scan of an exact text lookup).
    std::int64_t findText(const TextKey& key) const;

    // A materialised copy of the items.
    std::vector<DiduzCore::Value> values() const;

    static const DiduzCore::Value& blankValue();

  private:
    // The first position whose value `hit` accepts, or -1. `maybe` is a cheap test without branches that
    // every value `hit` accepts passes; runs of packed cells are pre-tested eight at a time.
    template <class Maybe, class Hit>
    std::int64_t findFirst(Maybe&& maybe, Hit&& hit) const;

    DiduzCore::Value holder_;
    const DiduzCore::Value* items_ = nullptr;
    std::int64_t start_ = 0;
    std::int64_t stride_ = 1;
    const DiduzCore::CellStore* store_ = nullptr;
    std::int64_t fixed_ = 0;
    std::int64_t first_ = 0;
    bool alongRow_ = false;
    std::int64_t count_ = 0;
};

}  // namespace FunctionsLookup
