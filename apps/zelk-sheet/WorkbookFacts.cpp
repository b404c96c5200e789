#include "WorkbookFacts.hpp"

#include <algorithm>
#include <tuple>

#include "Platform/Dispatch/ParallelLoop.hpp"
#include "Platform/Dispatch/ThreadPool.hpp"
#include "Support.hpp"

namespace CLI {
namespace {

std::optional<DiduzCore::CellError> errorOf(const DiduzCore::CellView& cell) {
    if (cell.isSpill) return std::nullopt;
    const DiduzCore::Value& value = cell.computed();
    if (value.isError()) return value.asError();
    if (value.isArray()) {
        DiduzCore::Value first = value.scalar();
        if (first.isError()) return first.asError();
    }
    return std::nullopt;
}

// Calls visit(i, row, col, cell) for every cell of the sheet in the columns `columns`, i being the index
// of its column there: the columns are shared out over the pool's threads (a large sheet's cells and
// formula records lie all over memory, and one thread would mostly wait for them).
template <class Visit>
void forEachCellByColumn(const DiduzCore::Vedur& sheet, const std::vector<std::int64_t>& columns, Visit&& visit) {
    Platform::forEach(Platform::ThreadPool::shared(), columns.size(), std::min<std::size_t>(columns.size(), 7),
                      [&](std::size_t i) {
                          const DiduzCore::RangeRef column(0, columns[i], DiduzCore::Limits::maxRows - 1, columns[i]);
                          sheet.cells().forEach(column, [&](std::int64_t row, std::int64_t col, const DiduzCore::CellView& cell) {
                              visit(i, row, col, cell);
                          });
                      });
}

}  // namespace

CellFacts cellFacts(const DiduzCore::Workbook& workbook, std::size_t limit) {
    CellFacts facts;
    for (const auto& sheet : workbook.sheets) {
        facts.formulas += sheet->cells().formulaCount();
        // Each column keeps the first `limit` of its error cells (it is walked by row): the first `limit`
        // of the sheet are among them.
        using Found = std::vector<std::tuple<std::int64_t, std::int64_t, DiduzCore::CellError>>;
        struct Column {
            std::int64_t errors = 0;
            Found first;
        };
        const std::vector<std::int64_t> columns = sheet->cells().columnIndexes();
        std::vector<Column> byColumn(columns.size());
        forEachCellByColumn(*sheet, columns, [&](std::size_t i, std::int64_t row, std::int64_t col, const DiduzCore::CellView& cell) {
            if (auto error = errorOf(cell)) {
                if (byColumn[i].first.size() < limit) byColumn[i].first.emplace_back(row, col, *error);
                ++byColumn[i].errors;
            }
        });
        Found found;
        for (auto& part : byColumn) {
            facts.errorValues += part.errors;
            found.insert(found.end(), part.first.begin(), part.first.end());
        }
        std::sort(found.begin(), found.end());
        const std::string prefix = quotedDiduzName(sheet->name()) + "!";
        for (const auto& [row, col, error] : found) {
            if (facts.errors.size() >= limit) break;
            facts.errors.push_back(
                {prefix + DiduzCore::CellRef(row, col).a1(), std::string(DiduzCore::toString(error))});
        }
    }
    return facts;
}

}  // namespace CLI
