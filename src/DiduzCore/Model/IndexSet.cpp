/*
 * Keeps a set of indexes as inclusive runs and answers queries by binary search or by walking the
 * runs. The searches rely on the runs being sorted and disjoint, so each change must leave them
 * that way: insertion merges the runs it overlaps or touches, removal trims or splits them, and
 * the two shifts renumber them when rows or columns are inserted or deleted. Changes that can
 * split a run build a new list and then replace the old one.
 */
#include "DiduzCore/Model/IndexSet.hpp"

#include <algorithm>
#include <limits>

namespace DiduzCore {

namespace {
// A quarter of the type's range, so that adding a clamped count to a clamped index, as the shifts
// do, cannot overflow.
constexpr int64_t kMaxIndex = std::numeric_limits<int64_t>::max() / 4;
}

IndexSet::IndexSet(std::initializer_list<int64_t> indexes) {
    for (int64_t i : indexes) insert(i);
}

bool IndexSet::contains(int64_t index) const {
    // First run whose last index is >= index.
    auto it = std::lower_bound(runs_.begin(), runs_.end(), index,
                               [](const Run& r, int64_t v) { return r.last < v; });
    // With runs 2..4 and 8..9, index 6 finds 8..9, which begins after it, so 6 lies in the gap.
    return it != runs_.end() && it->first <= index;
}

int64_t IndexSet::count() const {
    int64_t n = 0;
    for (const Run& r : runs_) n += r.size();
    return n;
}

int64_t IndexSet::countIn(int64_t first, int64_t last) const {
    if (last < first) return 0;
    int64_t n = 0;
    auto it = std::lower_bound(runs_.begin(), runs_.end(), first,
                               [](const Run& r, int64_t v) { return r.last < v; });
    // Runs at either end count just by their overlap: for runs 2..4 and 8..9, the span 4..8 gives
    // 1 + 1 = 2.
    for (; it != runs_.end() && it->first <= last; ++it)
        n += std::min(it->last, last) - std::max(it->first, first) + 1;
    return n;
}

std::optional<int64_t> IndexSet::first() const {
    if (runs_.empty()) return std::nullopt;
    return runs_.front().first;
}

std::optional<int64_t> IndexSet::last() const {
    if (runs_.empty()) return std::nullopt;
    return runs_.back().last;
}

void IndexSet::insert(int64_t first, int64_t last) {
    first = std::max<int64_t>(first, 0);
    last = std::min(last, kMaxIndex);
    if (last < first) return;
    // Runs that overlap or touch [first, last] merge with it.
    auto lo = std::lower_bound(runs_.begin(), runs_.end(), first,
                               [](const Run& r, int64_t v) { return r.last + 1 < v; });
    auto hi = lo;
    while (hi != runs_.end() && hi->first <= last + 1) ++hi;
    // The new run takes the outer bounds of those it replaces: inserting 5..7 between 2..4 and
    // 8..9 touches both and leaves 2..9.
    if (lo != hi) {
        first = std::min(first, lo->first);
        last = std::max(last, (hi - 1)->last);
        lo = runs_.erase(lo, hi);
    }
    runs_.insert(lo, Run{first, last});
}

void IndexSet::remove(int64_t first, int64_t last) {
    if (last < first || runs_.empty()) return;
    std::vector<Run> out;
    // Runs are disjoint, so at most one can be cut in two, which adds one entry.
    out.reserve(runs_.size() + 1);
    for (const Run& r : runs_) {
        if (r.last < first || r.first > last) {
            out.push_back(r);
            continue;
        }
        if (r.first < first) out.push_back(Run{r.first, first - 1});
        if (r.last > last) out.push_back(Run{last + 1, r.last});
    }
    runs_ = std::move(out);
}

void IndexSet::shiftForInsert(int64_t at, int64_t n) {
    if (n <= 0) return;
    n = std::min(n, kMaxIndex);
    at = std::clamp<int64_t>(at, 0, kMaxIndex);
    std::vector<Run> out;
    out.reserve(runs_.size() + 1);
    for (const Run& r : runs_) {
        if (r.last < at) {
            out.push_back(r);
        } else if (r.first >= at) {
            out.push_back(Run{std::min(r.first + n, kMaxIndex), std::min(r.last + n, kMaxIndex)});
        } else {
            // The run straddles the insertion point: it splits around the new gap.
            out.push_back(Run{r.first, at - 1});
            out.push_back(Run{std::min(at + n, kMaxIndex), std::min(r.last + n, kMaxIndex)});
        }
    }
    runs_ = std::move(out);
}

void IndexSet::shiftForDelete(int64_t at, int64_t n) {
    if (n <= 0) return;
    n = std::min(n, kMaxIndex);
    at = std::clamp<int64_t>(at, 0, kMaxIndex);
    const int64_t end = at + n - 1;
    // Rebuilt through insert because deletion can bring separate runs together: deleting 3 indexes
    // at 5 turns 2..4 and 8..9 into 2..4 and 5..6, stored as 2..6.
    IndexSet out;
    for (const Run& r : runs_) {
        if (r.last < at) {
            out.insert(r.first, r.last);
        } else if (r.first > end) {
            out.insert(r.first - n, r.last - n);
        } else {
            if (r.first < at) out.insert(r.first, at - 1);
            if (r.last > end) out.insert(at, r.last - n);
        }
    }
    *this = std::move(out);
}

std::vector<int64_t> IndexSet::indexes() const {
    std::vector<int64_t> v;
    forEach([&](int64_t i) { v.push_back(i); });
    return v;
}

}  // namespace DiduzCore
