/*
 * Presents a one-dimensional list of values over one of three sources: a strided walk through an
 * array, a column or row of a cell store, or nothing at all, which stands for blanks. The factory
 * functions only record where the values are. The searches then go through findFirst, which takes
 * a cheap pre-test and an exact test and picks the fastest walk the source allows, while values()
 * copies the list out.
 */
#include "FunctionsLookup/ValueList.hpp"

#include <bit>
#include <utility>

#include "DiduzCore/Model/ColumnReader.hpp"

namespace FunctionsLookup {

using DiduzCore::ArrayValue;
using DiduzCore::Value;

// One shared object with static lifetime, so the returned reference stays valid for callers.
const Value& ValueList::blankValue() {
    static const Value blank;
    return blank;
}

ValueList ValueList::of(std::vector<Value> values) {
    // The size must be taken before the vector is moved from on the next line.
    const auto n = static_cast<std::int64_t>(values.size());
    return ofArray(Value::array(ArrayValue::fromColumn(std::move(values))), 0, 1, n);
}

// Position i of the list is item start + i * stride. Column 2 of an array three columns wide has
// start 2 and stride 3.
ValueList ValueList::ofArray(Value array, std::int64_t start, std::int64_t stride, std::int64_t count) {
    ValueList list;
    list.holder_ = std::move(array);
    list.count_ = count;
    list.start_ = start;
    list.stride_ = stride;
    // The pointer is taken from holder_, so the array has to be moved in first. If the value is
    // not an array, or count is 0, items_ stays null and the list counts as blanks.
    if (const ArrayValue* a = list.holder_.arrayValue(); a && count > 0) list.items_ = a->items().data();
    if (!list.items_) list.count_ = count;  // blanks
    return list;
}

ValueList ValueList::blanks(std::int64_t count) {
    ValueList list;
    list.count_ = count;
    return list;
}

ValueList ValueList::column(const DiduzCore::CellStore& store, std::int64_t col, std::int64_t row0,
                            std::int64_t count) {
    ValueList list;
    // Only the address is kept, so the store must outlive the list.
    list.store_ = &store;
    list.fixed_ = col;
    list.first_ = row0;
    list.count_ = count;
    return list;
}

ValueList ValueList::row(const DiduzCore::CellStore& store, std::int64_t row, std::int64_t col0,
                         std::int64_t count) {
    ValueList list;
    list.store_ = &store;
    // fixed_ and first_ swap meaning along a row: fixed_ is the row and first_ the starting
    // column. alongRow_ tells the two cases apart.
    list.fixed_ = row;
    list.first_ = col0;
    list.alongRow_ = true;
    list.count_ = count;
    return list;
}

namespace {

using Run = DiduzCore::ColumnReader::Run;

// Chunk runs read ahead of the walk: their headers are loaded together, and the first cells of the next run
// are fetched while the current one is searched.
constexpr int kRunBatch = 16;
constexpr int kPrefetchValues = 16;  // four cache lines

void prefetchRun(const Run& run) {
    const Value* v = run.values + run.slot;
    const int n = run.count < kPrefetchValues ? run.count : kPrefetchValues;
    for (int i = 0; i < n; i += 4) __builtin_prefetch(v + i);
}

// The first of the n contiguous values that `hit` accepts, or n. The `ahead` values at `next` (the next
// run's) are fetched into the cache at the pace of the search.
template <class Maybe, class Hit>
std::int64_t firstIn(const Value* p, std::int64_t n, Maybe& maybe, Hit& hit, const Value* next = nullptr,
                     std::int64_t ahead = 0) {
    std::int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        if (i + 8 <= ahead) {
            __builtin_prefetch(next + i);
            __builtin_prefetch(next + i + 4);
        }
        // The bitwise | evaluates all eight pre-tests without branching between them, leaving one
        // rarely taken branch per block.
        const bool any = maybe(p[i]) | maybe(p[i + 1]) | maybe(p[i + 2]) | maybe(p[i + 3]) | maybe(p[i + 4]) |
                         maybe(p[i + 5]) | maybe(p[i + 6]) | maybe(p[i + 7]);
        if (any) [[unlikely]] {
            // The pre-test may accept values that the exact test rejects, so a block can pass it
            // and still hold no hit; the search then simply goes on.
            for (int j = 0; j < 8; ++j)
                if (hit(p[i + j])) return i + j;
        }
    }
    for (; i < n; ++i)
        if (hit(p[i])) return i;
    return n;
}

}  // namespace

// Returns the list position of the first value accepted by hit, or -1. maybe must accept
// everything hit accepts, or matches are lost in the blocks of eight. A list without a source
// returns -1 without calling hit, so hit should not be one that accepts blanks.
template <class Maybe, class Hit>
std::int64_t ValueList::findFirst(Maybe&& maybe, Hit&& hit) const {
    if (items_) {
        const Value* p = items_ + start_;
        if (stride_ == 1) {
            const std::int64_t i = firstIn(p, count_, maybe, hit);
            return i < count_ ? i : -1;
        }
        for (std::int64_t i = 0; i < count_; ++i, p += stride_)
            if (hit(*p)) return i;
        return -1;
    }
    if (!store_ || count_ == 0) return -1;
    if (alongRow_) {
        std::int64_t found = -1;
        scan([&](std::int64_t i, const Value& v) {
            if (hit(v)) {
                found = i;
                return false;
            }
            return true;
        });
        return found;
    }
    Run runs[kRunBatch];
    const std::int64_t last = first_ + count_ - 1;
    std::int64_t row = first_;
    while (row <= last) {
        int n = 0;
        // Returning false stops the walk once the batch is full, which keeps n within the bounds
        // of runs.
        DiduzCore::ColumnReader(*store_, fixed_).forEachRun(row, last, [&](const Run& run) {
            runs[n++] = run;
            return n < kRunBatch;
        });
        if (n == 0) return -1;
        prefetchRun(runs[0]);
        for (int k = 0; k < n; ++k) {
            const Run& run = runs[k];
            const Value* next = nullptr;
            std::int64_t ahead = 0;
            if (k + 1 < n) {
                prefetchRun(runs[k + 1]);
                next = runs[k + 1].values + runs[k + 1].slot;
                ahead = runs[k + 1].count;
            }
            // Only a full run without formulas is searched as a plain contiguous block; other runs
            // go through visitRun, which supplies the row of each value.
            if (!run.formulas && run.full()) {
                const std::int64_t i = firstIn(run.values + run.slot, run.count, maybe, hit, next, ahead);
                // base + lo + i is the row in the store, and subtracting first_ turns it into a
                // position in the list.
                if (i < run.count) return run.base + run.lo + i - first_;
                continue;
            }
            std::int64_t found = -1;
            DiduzCore::ColumnScan::visitRun(run, [&](std::int64_t r, const Value& v) {
                if (hit(v)) {
                    found = r - first_;
                    return false;
                }
                return true;
            });
            if (found >= 0) return found;
        }
        if (n < kRunBatch) return -1;  // the walk reached the last stored chunk
        // The next batch starts just after the last row covered by this one, so no run is searched
        // twice.
        row = runs[n - 1].base + runs[n - 1].hi + 1;
    }
    return -1;
}

std::int64_t ValueList::findNumber(double x) const {
    // The pre-test compares payload bits whatever the case (a non-number's payload may have the same bits,
    // the full test then rejects it). No value holds NaN, so equal numbers have equal bits but for the sign
    // of zero.
    const std::uint64_t mask = x == 0 ? ~(std::uint64_t{1} << 63) : ~std::uint64_t{0};
    // For zero the mask drops the sign bit, so 0 and -0 both pass the pre-test; for other numbers
    // all 64 bits must match.
    const std::uint64_t want = std::bit_cast<std::uint64_t>(x) & mask;
    auto maybe = [mask, want](const Value& v) {
        return (std::bit_cast<std::uint64_t>(v.asNumber()) & mask) == want;
    };
    auto hit = [x](const Value& v) { return v.isNumber() && v.asNumber() == x; };
    return findFirst(maybe, hit);
}

std::int64_t ValueList::findText(const TextKey& key) const {
    const std::uint64_t tag = key.tag();
    // Texts carrying unkeyedTextTag also pass, since their tag cannot rule them out; key.matches
    // then decides.
    auto maybe = [tag](const Value& v) {
        const std::uint64_t t = v.foldTag();
        return (t == tag) | (t == Value::unkeyedTextTag);
    };
    auto hit = [&key](const Value& v) { return key.matches(v); };
    return findFirst(maybe, hit);
}

std::vector<Value> ValueList::values() const {
    // The vector starts out filled with blanks, so any position that scan does not report stays
    // blank.
    std::vector<Value> out(static_cast<std::size_t>(count_));
    scan([&](std::int64_t i, const Value& v) {
        out[static_cast<std::size_t>(i)] = v;
        return true;
    });
    return out;
}

}  // namespace FunctionsLookup
