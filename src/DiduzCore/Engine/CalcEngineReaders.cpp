// Readers for any thread: they take the value lock only and copy their results out.

#include <mutex>

#include "DiduzCore/Engine/CalcEngine.hpp"

namespace DiduzCore {

// A sheet index outside the list yields a default-constructed Value, so the result alone does not
// tell a bad index from a cell holding that same value.
Value CalcEngine::value(std::int64_t sheet, std::int64_t row, std::int64_t col) {
    std::lock_guard lk(lock_);
    const auto& sheets = workbook_->sheets;
    // The negative test has to come before the cast to size_t, which would turn -1 into a huge
    // index. With three sheets, 0 to 2 pass and 3 is turned away.
    if (sheet < 0 || sheet >= static_cast<std::int64_t>(sheets.size())) return Value();
    return sheets[static_cast<std::size_t>(sheet)]->value(row, col);
}

std::optional<Cell> CalcEngine::cell(std::int64_t sheet, std::int64_t row, std::int64_t col) {
    std::lock_guard lk(lock_);
    const auto& sheets = workbook_->sheets;
    if (sheet < 0 || sheet >= static_cast<std::int64_t>(sheets.size())) return std::nullopt;
    return sheets[static_cast<std::size_t>(sheet)]->cell(row, col);
}

std::vector<CellValueEntry> CalcEngine::values(std::int64_t sheet, const RangeRef& range) {
    std::vector<CellValueEntry> out;
    // Held for the whole walk, so a large range keeps pendingCount, generation and the other
    // takers of this lock waiting.
    std::lock_guard lk(lock_);
    const auto& sheets = workbook_->sheets;
    if (sheet < 0 || sheet >= static_cast<std::int64_t>(sheets.size())) return out;
    sheets[static_cast<std::size_t>(sheet)]->cells().forEach(
        range, [&](std::int64_t r, std::int64_t c, const CellView& v) {
            // Entries follow forEach's visiting order, so each carries its own row and column.
            out.push_back({r, c, v.computed()});
        });
    return out;
}

std::vector<CellEntry> CalcEngine::cells(std::int64_t sheet, const RangeRef& range) {
    std::vector<CellEntry> out;
    std::lock_guard lk(lock_);
    const auto& sheets = workbook_->sheets;
    if (sheet < 0 || sheet >= static_cast<std::int64_t>(sheets.size())) return out;
    sheets[static_cast<std::size_t>(sheet)]->cells().forEach(
        range, [&](std::int64_t r, std::int64_t c, const CellView& v) {
            // Builds a Cell from the whole view, where values() keeps only computed().
            out.push_back({r, c, Cell(v)});
        });
    return out;
}

}  // namespace DiduzCore
