/*
 * Walks the cells of a workbook on several threads to count formulas and errors and to list the
 * first places where errors stand. Sheets are taken one after another; each is cut into column
 * pieces, a visitor writes only to the slot of its piece, and the slots are merged once the walk
 * is over. Telling what a recalculation broke takes two calls in order: heldValues before it, then
 * brokenFormulas with that record, whose pieces and flag order it reuses.
 */
#include "WorkbookFacts.hpp"

#include <algorithm>
#include <tuple>

#include "Platform/Dispatch/ParallelLoop.hpp"
#include "Platform/Dispatch/ThreadPool.hpp"
#include "Support.hpp"

namespace CLI {
namespace {

// A spill cell answers nothing, so a spilled array is judged once, at the cell that holds it, and
// there by its scalar form alone.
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

// The pieces a sheet's cells are walked in: each a run of up to 32,768 rows of one column, so that a sheet
// of a few long columns still keeps every thread busy.
std::vector<DiduzCore::RangeRef> pieces(const DiduzCore::CellStore& cells) {
    constexpr std::int64_t kBandRows = 32'768;
    // maxRow is a zero-based index, hence the + 1; the clamp keeps at least one row.
    const std::int64_t rows = std::clamp<std::int64_t>(cells.maxRow() + 1, 1, DiduzCore::Limits::maxRows);
    std::vector<DiduzCore::RangeRef> out;
    for (const std::int64_t c : cells.columnIndexes())
        for (std::int64_t r = 0; r < rows; r += kBandRows) {
            // The last piece of a column runs to the end of the sheet. With 40,000 rows the pieces
            // are 0 to 32,767 and 32,768 to maxRows - 1, so kept pieces still cover the column if
            // the sheet grows before they are walked again.
            const std::int64_t last = r + kBandRows >= rows ? DiduzCore::Limits::maxRows - 1 : r + kBandRows - 1;
            out.emplace_back(r, c, last, c);
        }
    return out;
}

// Calls visit(i, row, col, cell) for every cell of the sheet in the pieces `parts`, i being the index of
// its piece: the pieces are shared out over the pool's threads (a large sheet's cells and formula
// records lie all over memory, and one thread would mostly wait for them).
template <class Visit>
void forEachCellByPiece(const DiduzCore::Sheet& sheet, const std::vector<DiduzCore::RangeRef>& parts, Visit&& visit) {
    // Calls for different values of i may run at the same time. A visitor must therefore write
    // only to data belonging to piece i, in containers sized before the walk.
    Platform::forEach(Platform::ThreadPool::shared(), parts.size(), std::min<std::size_t>(parts.size(), 7),
                      [&](std::size_t i) {
                          sheet.cells().forEach(parts[i], [&](std::int64_t row, std::int64_t col, const DiduzCore::CellView& cell) {
                              visit(i, row, col, cell);
                          });
                      });
}

}  // namespace

CellFacts cellFacts(const DiduzCore::Workbook& workbook, std::size_t limit) {
    CellFacts facts;
    for (const auto& sheet : workbook.sheets) {
        facts.formulas += sheet->cells().formulaCount();
        // Each piece keeps the first `limit` of its error cells (it is walked by row): the first `limit`
        // of the sheet are among them.
        using Found = std::vector<std::tuple<std::int64_t, std::int64_t, DiduzCore::CellError>>;
        struct Piece {
            std::int64_t errors = 0;
            Found first;
        };
        const std::vector<DiduzCore::RangeRef> parts = pieces(sheet->cells());
        // One slot per piece, made up front: the threads need no lock, and no slot moves while
        // they write.
        std::vector<Piece> byPiece(parts.size());
        forEachCellByPiece(*sheet, parts, [&](std::size_t i, std::int64_t row, std::int64_t col, const DiduzCore::CellView& cell) {
            if (auto error = errorOf(cell)) {
                // The limit holds back the list, not the count: with a limit of 2 and five errors,
                // a piece keeps two places and counts five.
                if (byPiece[i].first.size() < limit) byPiece[i].first.emplace_back(row, col, *error);
                ++byPiece[i].errors;
            }
        });
        Found found;
        for (auto& part : byPiece) {
            facts.errorValues += part.errors;
            found.insert(found.end(), part.first.begin(), part.first.end());
        }
        // The pieces arrive column by column, so sorting is what gives row order: B2 comes before
        // A9. A position occurs once, so the error itself never decides.
        std::sort(found.begin(), found.end());
        const std::string prefix = quotedSheetName(sheet->name()) + "!";
        for (const auto& [row, col, error] : found) {
            // The limit spans the whole workbook. Only this loop ends here; later sheets still add
            // to the counts.
            if (facts.errors.size() >= limit) break;
            facts.errors.push_back(
                {prefix + DiduzCore::CellRef(row, col).a1(), std::string(DiduzCore::toString(error))});
        }
    }
    return facts;
}

HeldValues heldValues(const DiduzCore::Workbook& workbook) {
    HeldValues out;
    for (const auto& sheet : workbook.sheets) {
        // Added before the check for formulas, so that entry s belongs to sheet s even when a
        // sheet is skipped.
        HeldValues::Sheet& held = out.sheets.emplace_back();
        if (sheet->cells().formulaCount() == 0) continue;
        held.parts = pieces(sheet->cells());
        // Each piece has its own vector<bool>. A single shared one would pack flags of several
        // pieces into the same word, and threads would race on it.
        held.held.resize(held.parts.size());
        forEachCellByPiece(*sheet, held.parts,
                           [&](std::size_t i, std::int64_t, std::int64_t, const DiduzCore::CellView& cell) {
                               // Must stay the same test as in brokenFormulas, because flags are
                               // matched to cells by position alone.
                               if (!cell.formula || cell.isSpill) return;
                               const DiduzCore::Value& v = cell.computed();
                               // A flag is stored for false as well; leaving it out would shift
                               // the flags of the formulas after it.
                               held.held[i].push_back(!v.isBlank() && !errorOf(cell));
                           });
    }
    return out;
}

BrokenFormulas brokenFormulas(const DiduzCore::Workbook& workbook, const HeldValues& before,
                              std::size_t limit) {
    BrokenFormulas out;
    const std::size_t sheets = std::min(workbook.sheets.size(), before.sheets.size());
    for (std::size_t s = 0; s < sheets; ++s) {
        const DiduzCore::Sheet& sheet = *workbook.sheets[s];
        const HeldValues::Sheet& held = before.sheets[s];
        using Found = std::vector<std::tuple<std::int64_t, std::int64_t, DiduzCore::CellError>>;
        // The pieces come from the earlier record and are not cut anew: a recalculation can change
        // the last used row, and other bounds would put the flags out of step.
        std::vector<Found> byPiece(held.parts.size());
        std::vector<std::int64_t> counts(held.parts.size()), broken(held.parts.size());
        forEachCellByPiece(
            sheet, held.parts,
            [&](std::size_t i, std::int64_t row, std::int64_t col, const DiduzCore::CellView& cell) {
                if (!cell.formula || cell.isSpill) return;
                // The walk meets the formula cells in the order heldValues met them; a recalculation adds or
                // removes none.
                const std::size_t n = static_cast<std::size_t>(counts[i]++);
                // The position has already moved on, so a formula skipped here still uses up its
                // flag. A cell that was blank or an error before is not counted: 5 turning into
                // #REF! is, #DIV/0! turning into #REF! is not.
                if (n >= held.held[i].size() || !held.held[i][n]) return;
                const auto error = errorOf(cell);
                // An empty optional differs from both errors, so a cell without an error leaves
                // here and *error below has a value.
                if (error != DiduzCore::CellError::name && error != DiduzCore::CellError::ref) return;
                if (byPiece[i].size() < limit) byPiece[i].emplace_back(row, col, *error);
                ++broken[i];
            });
        Found found;
        for (std::size_t i = 0; i < byPiece.size(); ++i) {
            out.count += broken[i];
            found.insert(found.end(), byPiece[i].begin(), byPiece[i].end());
        }
        std::sort(found.begin(), found.end());
        const std::string prefix = quotedSheetName(sheet.name()) + "!";
        for (const auto& [row, col, error] : found) {
            if (out.first.size() >= limit) break;
            out.first.push_back(
                {prefix + DiduzCore::CellRef(row, col).a1(), std::string(DiduzCore::toString(error))});
        }
    }
    return out;
}

std::int64_t formulasWithoutValue(const DiduzCore::Workbook& workbook) {
    std::int64_t count = 0;
    for (const auto& sheet : workbook.sheets) {
        if (sheet->cells().formulaCount() == 0) continue;
        const std::vector<DiduzCore::RangeRef> parts = pieces(sheet->cells());
        std::vector<std::int64_t> byPiece(parts.size());
        forEachCellByPiece(*sheet, parts, [&](std::size_t i, std::int64_t, std::int64_t, const DiduzCore::CellView& cell) {
            // An error counts as a value here; only a blank result is missing.
            if (cell.formula && !cell.isSpill && cell.formula->value.isBlank()) ++byPiece[i];
        });
        for (const std::int64_t n : byPiece) count += n;
    }
    return count;
}

}  // namespace CLI
