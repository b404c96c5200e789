/*
 * Turns chart data references into row-major cell values, from a workbook or from the reference
 * itself. For a workbook range the path is the same in each method: enter the guard, look up the
 * sheet, cut the range with `clipped`, then read or count what is left. Because `values`, `shape`,
 * `holds` and `readArea` share that cut, positions computed by one fit the others. Inline data
 * takes a separate route through `inlineValues` and does not enter the guard.
 */
#include "DiduzCharts/Data/ChartDataSource.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "DiduzCore/Model/Workbook.hpp"

namespace DiduzCharts {

using DiduzCore::Value;

namespace {

// Rows and columns are zero-based and range ends are inclusive, so the last index is one less than
// the limit.
constexpr std::int64_t lastRow = DiduzCore::Limits::maxRows - 1;
constexpr std::int64_t lastCol = DiduzCore::Limits::maxCols - 1;

bool wholeColumns(const RangeRef& r) { return r.r0 == 0 && r.r1 == lastRow; }
bool wholeRows(const RangeRef& r) { return r.c0 == 0 && r.c1 == lastCol; }

// The extent of the range as given, counted the way DataRef::shape counts it.
std::pair<std::int64_t, std::int64_t> extent(const DataRef& ref) { return ref.shape(); }

// The range cut to the used area of the sheet; nothing when it lies wholly below or right of it.
std::optional<RangeRef> clipped(const RangeRef& r, const DiduzCore::CellStore& cells) {
    // Only the end of the range moves, not its start, so offsets from r0 and c0 mean the same
    // before and after the cut.
    const std::int64_t maxRow = cells.maxRow(), maxCol = cells.maxCol();
    if (maxRow < r.r0 || maxCol < r.c0) return std::nullopt;
    RangeRef out = RangeRef::raw(r.r0, r.c0, r.r1, r.c1);
    // Ranges of up to 100,000 rows keep their written length, with blanks past the used area.
    // Longer ones stop at the last used row: rows 0 to 199,999 on a sheet whose maxRow is 499
    // become 0 to 499, while rows 0 to 999 stay 1,000 rows.
    if (wholeColumns(r) || r.r1 - r.r0 + 1 >= 100'001) out.r1 = std::min(r.r1, maxRow);
    if (wholeRows(r) || r.c1 - r.c0 + 1 >= 1'001) out.c1 = std::min(r.c1, maxCol);
    return out;
}

}  // namespace

std::vector<Value> ChartDataSource::inlineValues(const DataRef& ref) {
    std::vector<Value> out;
    if (const auto* l = ref.asLiteral()) {
        out.reserve(l->values.size());
        for (double v : l->values) out.push_back(std::isfinite(v) ? Value::num(v) : Value::blank());
    } else if (const auto* t = ref.asLabels()) {
        out.reserve(t->texts.size());
        for (const std::string& s : t->texts) out.push_back(Value::text(s));
    }
    return out;
}

std::vector<Value> LiteralDataSource::values(const DataRef& ref) const {
    if (!ref.asRange()) return inlineValues(ref);
    const auto [rows, cols] = extent(ref);
    if (rows <= 0 || cols <= 0) return {};
    // Dividing the cap by cols tests the size without forming a product that could overflow. For
    // 2,000,000 rows by 3 columns, 1,048,576 / 3 is 349,525, so the cap is used.
    const std::int64_t n = rows > 1'048'576 / cols ? 1'048'576 : rows * cols;
    return std::vector<Value>(static_cast<std::size_t>(n));
}

WorkbookDataSource::WorkbookDataSource(const DiduzCore::Workbook& workbook, Synchronize synchronize)
    : workbook_(workbook), synchronize_(std::move(synchronize)) {}

WorkbookDataSource::WorkbookDataSource(const DiduzCore::Workbook& workbook, std::function<void()> lock,
                                       std::function<void()> unlock)
    : workbook_(workbook),
      synchronize_([lock = std::move(lock), unlock = std::move(unlock)](const std::function<void()>& body) {
          // The lock is taken before the guard object exists, so a lock() that throws is not
          // followed by unlock().
          lock();
          // The body's exceptions are the caller's; the lock is released either way.
          struct Unlock {
              const std::function<void()>& unlock;
              ~Unlock() { unlock(); }
          } guard{unlock};
          body();
      }) {}

void WorkbookDataSource::guarded(const std::function<void()>& body) const {
    // An empty std::function tests false; the body then runs directly on the calling thread.
    if (synchronize_) synchronize_(body);
    else body();
}

std::vector<Value> WorkbookDataSource::values(const DataRef& ref) const {
    const DataRef::Range* range = ref.asRange();
    if (!range) return inlineValues(ref);
    std::vector<Value> out;
    guarded([&] {
        const RangeRef r(range->range.r0, range->range.c0, range->range.r1, range->range.c1);
        const auto sheet = workbook_.sheet(range->sheet);
        const std::optional<RangeRef> area = sheet ? clipped(r, sheet->cells()) : std::nullopt;
        if (area) {
            const std::int64_t rows = area->r1 - area->r0 + 1, cols = area->c1 - area->c0 + 1;
            // Leaving the lambda here makes the method return an empty vector. The division keeps
            // rows * cols below from overflowing; with 3 columns the limit is 5,592,405 rows.
            if (rows <= 0 || cols <= 0 || rows > maxRead / cols) return;
            // Filled with blanks first, so a position that forEach does not visit stays blank and
            // the later cells keep their places.
            out.assign(static_cast<std::size_t>(rows * cols), Value::blank());
            sheet->cells().forEach(*area, [&](std::int64_t row, std::int64_t col, const DiduzCore::CellView& cell) {
                // The index is relative to the cut area. With r0 = 4, c0 = 2 and 3 columns, the
                // cell at row 5, column 3 lands at 1 * 3 + 1 = 4.
                out[static_cast<std::size_t>((row - area->r0) * cols + (col - area->c0))] = cell.computed().scalar();
            });
            return;
        }
        // Reached when the sheet is not found or the range lies outside its used area. Whole
        // columns or rows then give nothing, while a bounded range gives blanks in its written
        // shape, up to maxPlaceholders.
        if (wholeColumns(r) || wholeRows(r)) return;
        const auto [rows, cols] = extent(ref);
        if (rows <= 0 || cols <= 0 || rows > maxPlaceholders / cols) return;
        out.assign(static_cast<std::size_t>(rows * cols), Value::blank());
    });
    return out;
}

bool WorkbookDataSource::holds(const DataRef& ref, const std::vector<Value>& values, std::int64_t rows, std::int64_t cols) const {
    const DataRef::Range* range = ref.asRange();
    if (!range) return inlineValues(ref) == values;
    // `shape` enters the guard itself, so it is called before the block below; inside it, the
    // synchronizer would be entered twice.
    if (shape(ref) != std::pair{rows, cols}) return false;
    bool same = true;
    guarded([&] {
        const RangeRef r(range->range.r0, range->range.c0, range->range.r1, range->range.c1);
        const auto sheet = workbook_.sheet(range->sheet);
        const std::optional<RangeRef> area = sheet ? clipped(r, sheet->cells()) : std::nullopt;
        if (!area) {
            same = std::ranges::all_of(values, [](const Value& v) { return v.isBlank(); });
            return;
        }
        if (static_cast<std::int64_t>(values.size()) != rows * cols) {
            same = false;
            return;
        }
        // Stored cells are compared where they are; every other position must be blank in the copy.
        std::int64_t filled = 0, matched = 0;
        // Comparing the two counts finds copied values whose cell has since gone. If the copy
        // holds 3 filled values and the sheet only 2 of them, each visited cell matches, but
        // matched is 2 and filled is 3, so the copy is rejected.
        for (const Value& v : values) filled += v.isBlank() ? 0 : 1;
        sheet->cells().forEach(*area, [&](std::int64_t row, std::int64_t col, const DiduzCore::CellView& cell) {
            // Returning ends only this call, not the walk, so after a mismatch the remaining cells
            // are passed over cheaply.
            if (!same) return;
            const Value v = cell.computed().scalar();
            const Value& kept = values[static_cast<std::size_t>((row - area->r0) * cols + (col - area->c0))];
            if (!(v == kept)) same = false;
            else if (!v.isBlank()) ++matched;
        });
        same = same && matched == filled;
    });
    return same;
}

std::optional<RangeRef> WorkbookDataSource::readArea(const DataRef& ref) const {
    const DataRef::Range* range = ref.asRange();
    if (!range) return std::nullopt;
    std::optional<RangeRef> out;
    guarded([&] {
        const auto sheet = workbook_.sheet(range->sheet);
        if (sheet) out = clipped(RangeRef(range->range.r0, range->range.c0, range->range.r1, range->range.c1), sheet->cells());
    });
    return out;
}

std::pair<std::int64_t, std::int64_t> WorkbookDataSource::shape(const DataRef& ref) const {
    const DataRef::Range* range = ref.asRange();
    if (!range) return {ref.count(), 1};
    std::pair<std::int64_t, std::int64_t> out{0, 0};
    guarded([&] {
        const RangeRef r(range->range.r0, range->range.c0, range->range.r1, range->range.c1);
        const auto sheet = workbook_.sheet(range->sheet);
        if (const auto area = sheet ? clipped(r, sheet->cells()) : std::nullopt) {
            out = {area->r1 - area->r0 + 1, area->c1 - area->c0 + 1};
            return;
        }
        const auto [rows, cols] = extent(ref);
        // The same limit as for the blanks in `values`. Whole columns or rows with no used area,
        // and ranges past the limit, stay at (0, 0).
        if (!wholeColumns(r) && !wholeRows(r) && rows > 0 && cols > 0 && rows <= maxPlaceholders / cols) out = {rows, cols};
    });
    return out;
}

bool WorkbookDataSource::date1904() const {
    bool flag = false;
    guarded([&] { flag = workbook_.date1904; });
    return flag;
}

}  // namespace DiduzCharts
