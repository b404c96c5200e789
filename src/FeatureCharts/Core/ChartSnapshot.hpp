#pragma once

// An immutable copy of the values that a set of chart definitions reads, taken from a workbook at one
// moment: a chart data source for renderers away from the live workbook. Once captured it crosses
// threads as shared_ptr<const ChartSnapshot>.
//
// One snapshot holds at most `valueBudget` values in all. A definition set that reads more captures
// nothing (`overBudget`), so that a crafted chart cannot make the main thread copy millions of cells;
// the renderers then draw a note in place of the chart.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "DiduzCharts/Data/ChartDataSource.hpp"
#include "DiduzCharts/Model/ChartSpec.hpp"

namespace DiduzCore {
class CalcEngine;
class Workbook;
}

namespace FeatureCharts {

class ChartSnapshot final : public DiduzCharts::ChartDataSource {
  public:
    struct Entry {
        std::vector<DiduzCore::Value> values;
        std::int64_t rows = 0, cols = 0;
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    static constexpr std::int64_t valueBudget = 16'777'216;

    ChartSnapshot() = default;
    // Reads every range of the specs, each distinct range once; the caller holds whatever guards the
    // workbook. `budget` is for tests.
    static ChartSnapshot capture(const std::vector<DiduzCharts::ChartSpec>& specs, const DiduzCore::Workbook& workbook,
                                 std::int64_t budget = valueBudget);
    // The same with `lock` (the engine's lock) held for the whole capture, so that a structural edit is
    // never seen half done.
    template <class Lockable>
    static ChartSnapshot captureLocked(const std::vector<DiduzCharts::ChartSpec>& specs,
                                       const DiduzCore::Workbook& workbook, Lockable& lock) {
        std::lock_guard guard(lock);
        return capture(specs, workbook);
    }

    std::vector<DiduzCore::Value> values(const DiduzCharts::DataRef& ref) const override;
    std::pair<std::int64_t, std::int64_t> shape(const DiduzCharts::DataRef& ref) const override;
    bool date1904() const override { return date1904_; }

    // A copy whose ranges keep their first `maxRows` rows: enough to tell whether a chart can be drawn
    // from the data without laying out every point.
    ChartSnapshot firstRows(std::int64_t maxRows) const;

    // Whether a capture from `workbook` now would equal this snapshot (read in place, nothing copied).
    // The caller holds whatever guards the workbook, as for capture.
    bool stillHolds(const DiduzCore::Workbook& workbook) const;

    // A name for what the snapshot's ranges hold in the live workbook, made from the engine's own
    // bookkeeping instead of the cells: for each range the area it reads and, for each column of it, the
    // store's stamp (renewed by every write of one of its cells) and the results stamp (the formula
    // results booked in it); and the date system. While the name stays the same so do the values a
    // capture would read, so an edit elsewhere is told apart from one of these cells without reading
    // any. Nothing when a column's formula results cannot be named. The caller holds the engine's lock
    // with no calculation pass running.
    using ContentStamp = std::vector<std::uint64_t>;
    std::optional<ContentStamp> contentStamp(const DiduzCore::Workbook& workbook, const DiduzCore::CalcEngine& engine) const;

    const std::unordered_map<DiduzCharts::DataRef, Entry>& table() const { return table_; }
    bool overBudget() const { return overBudget_; }
    std::int64_t valueCount() const;

    friend bool operator==(const ChartSnapshot& a, const ChartSnapshot& b) {
        return a.date1904_ == b.date1904_ && a.overBudget_ == b.overBudget_ && a.table_ == b.table_;
    }

  private:
    std::unordered_map<DiduzCharts::DataRef, Entry> table_;
    bool date1904_ = false;
    bool overBudget_ = false;
};

using SnapshotPtr = std::shared_ptr<const ChartSnapshot>;

// The text drawn in place of a chart whose data passed the snapshot's budget.
inline constexpr std::string_view tooMuchDataText = "Too much data to chart";

}  // namespace FeatureCharts
