#pragma once

// The geometry of one axis of a sheet (its rows or its columns) in points at 100% zoom: where an index
// starts, which index covers a position, how large an index is. Only exceptions are stored: the indices
// with a size of their own, and the hidden indices as runs, so a layout costs memory in proportion to
// the customised sizes plus the number of hidden runs, never to the length of the axis (a filter that
// hides 900,000 rows in one stretch is one run). Every query is a bisection. Immutable; cheap to copy
// relative to the sheet it describes.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "DiduzCore/Model/IndexSet.hpp"

namespace DiduzCore {
class Sheet;
}

namespace DiduzUI {

class AxisLayout {
  public:
    static constexpr std::int64_t rowCount = 1'048'576;
    static constexpr std::int64_t colCount = 16'384;

    AxisLayout() = default;
    // Custom sizes and hidden indices outside 0 ..< count are dropped; a hidden index has size 0
    // whatever its custom size; sizes that are not finite, or negative, count as 0 (hidden).
    AxisLayout(std::int64_t count, double defaultSize, const std::map<std::int64_t, double>& custom,
               const DiduzCore::IndexSet& hidden);

    std::int64_t count() const { return count_; }
    double defaultSize() const { return defaultSize_; }
    // The size of an index; an index outside the axis has the default size.
    double size(std::int64_t i) const;
    // The leading edge of an index (clamped into 0 ... count): offset(0) = 0, offset(count) = total().
    double offset(std::int64_t i) const;
    double total() const { return offset(count_); }
    // The largest index whose offset is at most x (0 for x <= 0 or not a number; count - 1 at the end).
    std::int64_t index(double x) const;
    bool isHidden(std::int64_t i) const { return size(i) <= 0; }
    // The nearest index with a positive size from `from` in steps of `step` (+1 or -1), not counting
    // `from`; none past either end.
    std::optional<std::int64_t> nextVisible(std::int64_t from, std::int64_t step) const;
    // Number of hidden runs and custom sizes held (the layout's memory, for tests and benchmarks).
    std::size_t storedRuns() const { return runs_.size(); }
    std::size_t storedSizes() const { return indices_.size(); }

    friend bool operator==(const AxisLayout&, const AxisLayout&) = default;

  private:
    std::int64_t hiddenBefore(std::int64_t c) const;  // hidden indices < c
    std::optional<std::size_t> runContaining(std::int64_t i) const;

    std::int64_t count_ = 0;
    double defaultSize_ = 0;
    // Visible indices with their own size (hidden ones are left out), ascending.
    std::vector<std::int64_t> indices_;
    std::vector<double> sizes_;
    std::vector<double> deltaBefore_;  // running (size - default) over indices_, one longer
    // Hidden runs [first, last], ascending and disjoint, with the count of hidden indices before each.
    struct Run {
        std::int64_t first = 0, last = 0;
        friend bool operator==(const Run&, const Run&) = default;
    };
    std::vector<Run> runs_;
    std::vector<std::int64_t> hiddenPrefix_;
};

// The one recipe by which a sheet's stored sizes become layouts: rows hidden by hand or by a filter are
// hidden; defaults are the sheet's (a default that is not a positive finite number counts as 20 or 80).
AxisLayout rowLayout(const DiduzCore::Sheet& sheet);
AxisLayout colLayout(const DiduzCore::Sheet& sheet);

}  // namespace DiduzUI
