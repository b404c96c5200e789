#pragma once

// Where chart data references are read: a live workbook, or the values a reference carries
// itself. Ranges read row-major; whole columns and rows, and very long or wide ranges, are cut
// to the sheet's used area so that they cost no more than the cells in use.

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "DiduzCharts/Model/DataRef.hpp"
#include "DiduzCore/Model/Value.hpp"

namespace DiduzCore {
class Workbook;
}

namespace DiduzCharts {

class ChartDataSource {
  public:
    virtual ~ChartDataSource() = default;
    // The values of the reference, row-major.
    virtual std::vector<DiduzCore::Value> values(const DataRef& ref) const = 0;
    // (rows, cols): (count, 1) for inline data, the rectangle's extent for a range.
    virtual std::pair<std::int64_t, std::int64_t> shape(const DataRef& ref) const { return ref.shape(); }
    virtual bool date1904() const { return false; }

    // Inline numbers (NaN and infinities as blanks) or labels as values; empty for a range.
    static std::vector<DiduzCore::Value> inlineValues(const DataRef& ref);
};

// No workbook: inline data as itself, a range as blanks (at most 1,048,576).
class LiteralDataSource final : public ChartDataSource {
  public:
    explicit LiteralDataSource(bool date1904 = false) : date1904_(date1904) {}
    std::vector<DiduzCore::Value> values(const DataRef& ref) const override;
    bool date1904() const override { return date1904_; }

  private:
    bool date1904_;
};

// Ranges of a workbook, read inside `synchronize` when one is given (it runs its body once,
// synchronously); inline data never enters it. The source keeps a reference: the workbook
// must outlive it.
class WorkbookDataSource final : public ChartDataSource {
  public:
    using Synchronize = std::function<void(const std::function<void()>& body)>;
    explicit WorkbookDataSource(const DiduzCore::Workbook& workbook, Synchronize synchronize = {});
    WorkbookDataSource(const DiduzCore::Workbook& workbook, std::function<void()> lock, std::function<void()> unlock);

    std::vector<DiduzCore::Value> values(const DataRef& ref) const override;
    std::pair<std::int64_t, std::int64_t> shape(const DataRef& ref) const override;
    bool date1904() const override;
    // Whether values(ref) would give exactly `values` in the shape (rows, cols), read in place without
    // copying the range: how a cached copy is checked after an edit.
    bool holds(const DataRef& ref, const std::vector<DiduzCore::Value>& values, std::int64_t rows, std::int64_t cols) const;
    // The cells values(ref) reads from the sheet: the range cut to the sheet's used area; nothing for
    // inline data, a sheet that is not there or a range wholly outside the used area.
    std::optional<DiduzCore::RangeRef> readArea(const DataRef& ref) const;

    static constexpr std::int64_t maxRead = 16'777'216;
    static constexpr std::int64_t maxPlaceholders = 4'194'304;

  private:
    void guarded(const std::function<void()>& body) const;
    const DiduzCore::Workbook& workbook_;
    Synchronize synchronize_;
};

}  // namespace DiduzCharts
