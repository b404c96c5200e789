// The slow-formula rule: a bounded sample of formula cells timed on the engine, the slowest reported.

#include <algorithm>
#include <chrono>
#include <cmath>

#include "Audit/Auditor/ModelAuditor.hpp"
#include "DiduzCore/Model/DeepStack.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "Platform/Text/Unicode.hpp"

namespace Audit {

using namespace DiduzCore;

// Times a spread sample of the formula cells, drops those under the threshold and reports the
// slowest with their cost and the number of cells they read. The sample steps evenly through the
// sheets' formula lists, and each chosen cell is evaluated several times with its fastest run
// kept. The timings hold pointers into those lists, so the lists must not change until the
// findings are written. An empty workbook or a top count of zero or less ends the rule at once.
void ModelAuditor::Scan::ruleSlow() {
    std::size_t total = 0;
    for (const auto& s : formulas) total += s.size();
    if (total == 0 || options.slowFormulaTopN <= 0) return;
    // Rounding up keeps the sample within the limit: 2500 formulas with a limit of 1000 give a
    // stride of 3 and 834 timed cells. Both lower bounds of 1 prevent a division or a remainder by
    // zero.
    const auto stride = std::max<std::int64_t>(
        1, static_cast<std::int64_t>(std::ceil(static_cast<double>(total) /
                                                static_cast<double>(std::max<std::int64_t>(options.profileSampleLimit, 1)))));
    const std::int64_t repetitions = std::max<std::int64_t>(options.profileRepetitions, 1);
    struct Timing {
        std::int64_t sheet;
        const FormulaCell* cell;
        double seconds;
    };
    std::vector<Timing> timings;
    runDeep([&] {
        std::int64_t number = 0;
        for (std::size_t si = 0; si < formulas.size(); ++si) {
            for (const FormulaCell& f : formulas[si]) {
                if (number++ % stride != 0) continue;
                // This return leaves the lambda, not the rule: timings taken before the
                // cancellation still go through the steps below.
                if (cancelled()) return;
                double best = INFINITY;
                for (std::int64_t r = 0; r < repetitions; ++r) {
                    const auto start = std::chrono::steady_clock::now();
                    // Values as the run's one recalculation left them: timing never recalculates.
                    (void)engine.evaluateWithoutRecalc(f.expr, static_cast<std::int64_t>(si), CellRef{f.row, f.col});
                    // The minimum is the run least disturbed by other load; at least one
                    // repetition takes place, so the infinity never remains.
                    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
                }
                timings.push_back({static_cast<std::int64_t>(si), &f, best});
            }
        }
    });
    // Counted before the filter, because the evidence names how many formulas were timed, not how
    // many were slow.
    const auto timed = timings.size();
    std::erase_if(timings, [&](const Timing& t) { return t.seconds < options.slowFormulaThreshold; });
    std::stable_sort(timings.begin(), timings.end(), [](const Timing& a, const Timing& b) {
        if (a.seconds != b.seconds) return a.seconds > b.seconds;
        // Equal times fall back to the cell's position, which makes the ranking independent of the
        // sort.
        return std::tuple(a.sheet, a.cell->row, a.cell->col) < std::tuple(b.sheet, b.cell->row, b.cell->col);
    });
    if (static_cast<std::int64_t>(timings.size()) > options.slowFormulaTopN) timings.resize(static_cast<std::size_t>(options.slowFormulaTopN));
    for (std::size_t rank = 0; rank < timings.size(); ++rank) {
        const Timing& t = timings[rank];
        std::int64_t cellsRead = 0;
        for (const AreaRef& a : engine.precedents(t.sheet, t.cell->row, t.cell->col)) {
            // A whole-column or whole-row area adds its sheet's cell count instead of its full
            // extent, and overlapping areas add up twice, hence "about" in the evidence.
            if (a.range.isWholeColumns() || a.range.isWholeRows()) {
                if (a.sheet >= 0 && a.sheet < static_cast<std::int64_t>(wb.sheets.size()))
                    cellsRead += static_cast<std::int64_t>(wb.sheets[static_cast<std::size_t>(a.sheet)]->cells().count());
            } else {
                cellsRead += a.range.count();
            }
        }
        // Rounds to whole microseconds, then shows milliseconds: 0.0123456 s becomes 12346 and
        // reads 12.346.
        const std::string ms = Value::generalString(std::round(t.seconds * 1'000'000) / 1000);
        std::string preview = "=" + t.cell->expr.formulaText(FormulaSyntax::canonical);
        if (Platform::graphemeCount(preview) > 100) {
            // The cut falls on a grapheme boundary, so no multi-byte character is split.
            preview = preview.substr(0, Platform::graphemeBoundaries(preview)[97]) + "\u2026";
        }
        const std::string at = A1::columnName(t.cell->col) + std::to_string(t.cell->row + 1);
        // Ten times the threshold raises the severity: with a threshold of 0.01 s, a formula
        // taking 0.1 s or more is a warning.
        add({AuditRule::slowFormula, t.seconds >= 10 * options.slowFormulaThreshold ? AuditSeverity::warning : AuditSeverity::info,
             t.sheet, {CellRef{t.cell->row, t.cell->col}},
             "#" + std::to_string(rank + 1) + " slowest of " + std::to_string(timed) + " formulas timed: " + at + ": " + preview +
                 " takes " + ms + " ms per evaluation and reads about " + std::to_string(cellsRead) + " cells.",
             "This formula dominates recalculation time; every change to its inputs costs this much again" +
                 (stride == 1 ? std::string(".")
                              : " (1 formula in " + std::to_string(stride) + " was timed, so similar formulas may be as slow)."),
             "Narrow its ranges, avoid whole-column references, or compute shared parts once in helper cells."});
    }
}

}  // namespace Audit
