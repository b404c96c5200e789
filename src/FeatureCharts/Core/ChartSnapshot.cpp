#include "FeatureCharts/Core/ChartSnapshot.hpp"

#include <algorithm>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Model/Workbook.hpp"

namespace FeatureCharts {

using DiduzCharts::DataRef;
using DiduzCore::Value;

ChartSnapshot ChartSnapshot::capture(const std::vector<DiduzCharts::ChartSpec>& specs,
                                     const DiduzCore::Workbook& workbook, std::int64_t budget) {
    ChartSnapshot out;
    out.date1904_ = workbook.date1904;
    const DiduzCharts::WorkbookDataSource source(workbook);
    // Shapes first: the budget is checked before any value is copied.
    std::vector<std::pair<DataRef, std::pair<std::int64_t, std::int64_t>>> wanted;
    std::unordered_map<DataRef, bool> seen;
    std::int64_t total = 0;
    for (const auto& spec : specs)
        for (const auto& r : spec.referencedRanges()) {
            DataRef key = DataRef::range(r.sheet, r.range);
            if (!seen.emplace(key, true).second) continue;
            const auto shape = source.shape(key);
            const std::int64_t rows = std::max<std::int64_t>(shape.first, 0), cols = std::max<std::int64_t>(shape.second, 0);
            std::int64_t cells = 0;
            if (__builtin_mul_overflow(rows, cols, &cells) || __builtin_add_overflow(total, cells, &total) ||
                total > budget) {
                out.overBudget_ = true;
                return out;
            }
            wanted.emplace_back(std::move(key), shape);
        }
    for (auto& [key, shape] : wanted)
        out.table_.emplace(key, Entry{source.values(key), shape.first, shape.second});
    return out;
}

bool ChartSnapshot::stillHolds(const DiduzCore::Workbook& workbook) const {
    if (overBudget_ || date1904_ != workbook.date1904) return false;
    const DiduzCharts::WorkbookDataSource source(workbook);
    for (const auto& [key, e] : table_)
        if (!source.holds(key, e.values, e.rows, e.cols)) return false;
    return true;
}

std::optional<ChartSnapshot::ContentStamp> ChartSnapshot::contentStamp(const DiduzCore::Workbook& workbook,
                                                                      const DiduzCore::CalcEngine& engine) const {
    ContentStamp out{workbook.date1904 ? 1u : 0u, overBudget_ ? 1u : 0u};
    const DiduzCharts::WorkbookDataSource source(workbook);
    for (const auto& [key, e] : table_) {
        const DataRef::Range* range = key.asRange();
        if (!range) continue;  // inline data names itself
        const std::optional<DiduzCore::RangeRef> area = source.readArea(key);
        const std::optional<std::int64_t> index = workbook.sheetIndex(range->sheet);
        const auto sheet = workbook.sheet(range->sheet);
        if (!area || !index || !sheet) {
            out.push_back(0);  // reads no cell: what it gives depends on the reference alone
            continue;
        }
        out.insert(out.end(), {1, static_cast<std::uint64_t>(*index), static_cast<std::uint64_t>(area->r0),
                               static_cast<std::uint64_t>(area->c0), static_cast<std::uint64_t>(area->r1),
                               static_cast<std::uint64_t>(area->c1)});
        const DiduzCore::CellStore& cells = sheet->cells();
        for (std::int64_t c = area->c0; c <= area->c1; ++c) {
            if (const std::uint64_t constants = cells.constantsStamp(c, area->r0, area->r1)) {
                out.insert(out.end(), {constants, 0, 0});
                continue;
            }
            const DiduzCore::ResultsStamp results = engine.columnResults(*index, c);
            if (!results.known()) return std::nullopt;
            out.insert(out.end(), {cells.columnStamp(c), results.engine, results.settled});
        }
    }
    return out;
}

std::vector<Value> ChartSnapshot::values(const DataRef& ref) const {
    if (auto it = table_.find(ref); it != table_.end()) return it->second.values;
    return DiduzCharts::LiteralDataSource(date1904_).values(ref);
}

std::pair<std::int64_t, std::int64_t> ChartSnapshot::shape(const DataRef& ref) const {
    if (auto it = table_.find(ref); it != table_.end()) return {it->second.rows, it->second.cols};
    return ref.shape();
}

ChartSnapshot ChartSnapshot::firstRows(std::int64_t maxRows) const {
    ChartSnapshot out;
    out.date1904_ = date1904_;
    out.overBudget_ = overBudget_;
    for (const auto& [key, e] : table_) {
        if (e.rows <= maxRows || e.cols <= 0) {
            out.table_.emplace(key, e);
            continue;
        }
        const auto keep = static_cast<std::size_t>(std::min<std::int64_t>(maxRows * e.cols, static_cast<std::int64_t>(e.values.size())));
        out.table_.emplace(key, Entry{std::vector<Value>(e.values.begin(), e.values.begin() + static_cast<std::ptrdiff_t>(keep)), maxRows, e.cols});
    }
    return out;
}

std::int64_t ChartSnapshot::valueCount() const {
    std::int64_t n = 0;
    for (const auto& [k, e] : table_) n += static_cast<std::int64_t>(e.values.size());
    return n;
}

}  // namespace FeatureCharts
