/*
 * Indices and positions along an axis are converted using sorted tables that the constructor fills
 * once: hidden runs with counts of what is hidden before them, and custom sizes with running
 * differences from the default. offset() combines both tables, and index() inverts it by
 * bisection. rowLayout and colLayout supply the inputs from a sheet's metadata.
 */
#include "DiduzUI/Grid/AxisLayout.hpp"

#include <algorithm>
#include <cmath>

#include "DiduzCore/Model/Sheet.hpp"

namespace DiduzUI {

AxisLayout::AxisLayout(std::int64_t count, double defaultSize, const std::map<std::int64_t, double>& custom,
                       const DiduzCore::IndexSet& hidden)
    : count_(std::max<std::int64_t>(count, 0)), defaultSize_(std::isfinite(defaultSize) && defaultSize > 0 ? defaultSize : 0) {
    // Hidden runs, clipped to the axis; a custom size of zero (or a bad one) is a hidden run of one.
    DiduzCore::IndexSet all = hidden;
    // This must come before the runs are read, so that a custom size of zero joins its hidden
    // neighbours and is left out of the size tables below.
    for (const auto& [i, s] : custom)
        if (i >= 0 && i < count_ && !(std::isfinite(s) && s > 0)) all.insert(i);
    std::int64_t before = 0;
    for (const auto& r : all.runs()) {
        const std::int64_t first = std::max<std::int64_t>(r.first, 0), last = std::min(r.last, count_ - 1);
        if (first > last) continue;
        runs_.push_back(Run{first, last});
        hiddenPrefix_.push_back(before);
        before += last - first + 1;
    }
    hiddenPrefix_.push_back(before);
    double delta = 0;
    deltaBefore_.push_back(0);
    for (const auto& [i, s] : custom) {
        // A hidden index must not enter the size tables: offset() already leaves it out of the
        // count, so a delta for it would shift every later position.
        if (i < 0 || i >= count_ || !(std::isfinite(s) && s > 0) || runContaining(i)) continue;
        indices_.push_back(i);
        sizes_.push_back(s);
        // With a default of 20 and custom sizes 30 and 15, deltaBefore_ becomes 0, 10, 5.
        delta += s - defaultSize_;
        deltaBefore_.push_back(delta);
    }
}

std::optional<std::size_t> AxisLayout::runContaining(std::int64_t i) const {
    // Finds the first run starting after i. As runs are ascending and disjoint, only the run
    // before that one can contain i.
    auto it = std::upper_bound(runs_.begin(), runs_.end(), i, [](std::int64_t v, const Run& r) { return v < r.first; });
    if (it == runs_.begin()) return std::nullopt;
    --it;
    return i <= it->last ? std::optional<std::size_t>(static_cast<std::size_t>(it - runs_.begin())) : std::nullopt;
}

std::int64_t AxisLayout::hiddenBefore(std::int64_t c) const {
    auto it = std::upper_bound(runs_.begin(), runs_.end(), c - 1, [](std::int64_t v, const Run& r) { return v < r.first; });
    if (it == runs_.begin()) return 0;
    const std::size_t k = static_cast<std::size_t>(it - runs_.begin()) - 1;
    // Full runs before k come from the prefix, and run k is cut off at c - 1. With runs [2,4] and
    // [8,9] and c = 9, that is 3 + (8 - 8 + 1) = 4.
    return hiddenPrefix_[k] + std::min(runs_[k].last, c - 1) - runs_[k].first + 1;
}

double AxisLayout::size(std::int64_t i) const {
    if (i < 0 || i >= count_) return defaultSize_;
    if (runContaining(i)) return 0;
    auto it = std::lower_bound(indices_.begin(), indices_.end(), i);
    if (it != indices_.end() && *it == i) return sizes_[static_cast<std::size_t>(it - indices_.begin())];
    return defaultSize_;
}

double AxisLayout::offset(std::int64_t i) const {
    const std::int64_t c = std::clamp<std::int64_t>(i, 0, count_);
    // k counts the custom sizes strictly before c, since the size of c itself lies past its
    // leading edge. With default 20, index 1 hidden and index 3 sized 50, offset(4) is (4 - 1) *
    // 20 + 30 = 90.
    const auto k = static_cast<std::size_t>(std::lower_bound(indices_.begin(), indices_.end(), c) - indices_.begin());
    // Hidden indices never hold a custom size here, so each one takes exactly the default away.
    return static_cast<double>(c - hiddenBefore(c)) * defaultSize_ + deltaBefore_[k];
}

std::int64_t AxisLayout::index(double x) const {
    // Written as !(x > 0) so that NaN also lands on index 0.
    if (!(x > 0) || count_ - 1 <= 0) return 0;
    std::int64_t lo = 0, hi = count_ - 1;
    while (lo < hi) {
        // Rounding up is what ends the loop: with lo = 3 and hi = 4, rounding down would give mid
        // = 3 and lo = mid would change nothing. A hidden index shares its offset with the next
        // one, so taking the largest match passes over hidden indices unless they end the axis.
        const std::int64_t mid = (lo + hi + 1) / 2;
        if (x >= offset(mid)) lo = mid;
        else hi = mid - 1;
    }
    return lo;
}

std::optional<std::int64_t> AxisLayout::nextVisible(std::int64_t from, std::int64_t step) const {
    if (step == 0) return std::nullopt;
    for (std::int64_t j = from + step; j >= 0 && j < count_;) {
        if (auto k = runContaining(j)) {
            j = step > 0 ? runs_[*k].last + 1 : runs_[*k].first - 1;  // skip the whole run at once
            continue;
        }
        if (size(j) > 0) return j;
        j += step;
    }
    return std::nullopt;
}

namespace {
double positiveOr(double v, double fallback) { return std::isfinite(v) && v > 0 ? v : fallback; }
}  // namespace

AxisLayout rowLayout(const DiduzCore::Sheet& sheet) {
    const auto& m = sheet.meta();
    DiduzCore::IndexSet hidden = m.hiddenRows;
    // Filtered rows are merged into a local copy, which leaves the sheet's own hiddenRows
    // unchanged; rows in both sets are still counted once, as the layout needs disjoint runs.
    for (const auto& r : m.filteredRows.runs()) hidden.insert(r.first, r.last);
    return AxisLayout(AxisLayout::rowCount, positiveOr(m.defaultRowHeight, 20), m.rowHeights, hidden);
}

AxisLayout colLayout(const DiduzCore::Sheet& sheet) {
    const auto& m = sheet.meta();
    return AxisLayout(AxisLayout::colCount, positiveOr(m.defaultColWidth, 80), m.colWidths, m.hiddenCols);
}

}  // namespace DiduzUI
