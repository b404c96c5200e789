#include "WorkbookFacts.hpp"

#include <algorithm>
#include <tuple>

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

}  // namespace

FormulaCounts formulaCounts(const DiduzCore::Workbook& workbook) {
    FormulaCounts counts;
    for (const auto& sheet : workbook.sheets) {
        sheet->cells().forEachAll([&](std::int64_t, std::int64_t, const DiduzCore::CellView& cell) {
            if (cell.formula) counts.formulas += 1;
            if (errorOf(cell)) counts.errorValues += 1;
        });
    }
    return counts;
}

std::vector<ErrorCell> errorCells(const DiduzCore::Workbook& workbook, std::size_t limit) {
    std::vector<ErrorCell> result;
    for (const auto& sheet : workbook.sheets) {
        if (result.size() >= limit) break;
        std::vector<std::tuple<std::int64_t, std::int64_t, DiduzCore::CellError>> found;
        sheet->cells().forEachAll([&](std::int64_t row, std::int64_t col, const DiduzCore::CellView& cell) {
            if (auto error = errorOf(cell)) found.emplace_back(row, col, *error);
        });
        std::sort(found.begin(), found.end());
        const std::string prefix = quotedDiduzName(sheet->name()) + "!";
        for (const auto& [row, col, error] : found) {
            if (result.size() >= limit) break;
            result.push_back(
                {prefix + DiduzCore::CellRef(row, col).a1(), std::string(DiduzCore::toString(error))});
        }
    }
    return result;
}

}  // namespace CLI
