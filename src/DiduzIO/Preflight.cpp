/*
 * Works out what a save can keep: the issues of the native package, and the choice of target
 * sheet, merged ranges, tables, column names and formula length. The native report goes through
 * the sheets in order and hands each cell store to a column scan on the thread pool, whose
 * findings are joined again in column order. Merges and tables use the same range check and
 * overlap test and compare a range only with those already accepted, so the order of processing
 * decides which one survives. Nothing here keeps state of its own between calls.
 */
#include "DiduzIO/Preflight.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <bit>
#include <unordered_set>
#include <utility>
#include <vector>

#include "DiduzCore/Model/ColumnReader.hpp"
#include "Platform/Dispatch/ParallelLoop.hpp"
#include "Platform/Dispatch/ThreadPool.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzIO {

using DiduzCore::RangeRef;
using DiduzCore::TableDef;

namespace {

// The highest zero-based indexes on the grid, one below the limits, so range checks can compare
// inclusively.
constexpr std::int64_t lastRow = DiduzCore::Limits::maxRows - 1;
constexpr std::int64_t lastCol = DiduzCore::Limits::maxCols - 1;

// The chained comparisons also bound the corners not tested directly: r0 <= r1 <= lastRow keeps r0
// on the grid too. A single cell, with equal corners, passes.
bool isValid(const RangeRef& r) {
    return 0 <= r.r0 && r.r0 <= r.r1 && r.r1 <= lastRow && 0 <= r.c0 && r.c0 <= r.c1 && r.c1 <= lastCol;
}

// Both ends are inclusive, so one common cell is enough: rows 0 to 1 meet rows 1 to 2 in row 1,
// but not rows 2 to 3. The test relies on ordered corners, so callers run isValid first.
bool shareCell(const RangeRef& a, const RangeRef& b) {
    return a.r1 >= b.r0 && b.r1 >= a.r0 && b.c1 >= a.c0 && a.c1 >= b.c0;
}

// The longest 64-bit value, with its sign, takes 20 characters, so the buffer always suffices and
// the error code needs no check. No terminator is written; result.ptr marks the end.
std::string decimal(std::int64_t n) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, n);
    return std::string(buffer, result.ptr);
}

std::string cellLocation(const DiduzCore::Sheet& sheet, std::int64_t row, std::int64_t col) {
    // Rows count from zero in the model and from one in the message, so row 4 is shown as 5.
    return sheet.name() + "!" + DiduzCore::A1::columnName(col) + decimal(row + 1);
}

// The cells whose value or formula result is a function value, in the store's walk order (columns,
// then rows). Every value of a large sheet is read, so the columns are read on the threads of the pool
// and straight from their blocks.
std::vector<std::pair<std::int64_t, std::int64_t>> lambdaCells(const DiduzCore::CellStore& store) {
    const std::vector<std::int64_t> columns = store.columnIndexes();
    // One list per column: each work item fills only its own, so the threads need no lock.
    std::vector<std::vector<std::pair<std::int64_t, std::int64_t>>> found(columns.size());
    Platform::forEach(Platform::ThreadPool::shared(), columns.size(), std::min<std::size_t>(columns.size(), 7),
                      [&](std::size_t i) {
                          const DiduzCore::ColumnReader reader(store, columns[i]);
                          reader.forEachRun(0, lastRow, [&](const DiduzCore::ColumnReader::Run& run) {
                              // The index k is a slot, a position among the cells that exist, not
                              // a row offset. A function value may sit in the cell itself or in
                              // its formula's result; the array of formulas and its entries may
                              // both be null.
                              const auto lambdaAt = [&](int k) {
                                  return run.values[k].isLambda() ||
                                         (run.formulas && run.formulas[k] && run.formulas[k]->value.isLambda());
                              };
                              // A cheap pass over the slots first; rows are worked out only when
                              // the run holds a function value.
                              bool any = false;
                              for (int k = run.slot; k < run.slot + run.count && !any; ++k) any = lambdaAt(k);
                              if (!any) return true;
                              // Turns slots back into rows. The n-th set bit of the presence words
                              // belongs to slot n, so the slot advances with each bit and never
                              // resets between words. With present[0] = 0b1010, slot 0 is row base
                              // + 1 and slot 1 is row base + 3. Clearing the lowest bit each time
                              // visits the rows in ascending order.
                              int slot = 0;
                              for (int w = 0; w < DiduzCore::ColumnReader::kBlockWords; ++w)
                                  for (std::uint64_t bits = run.present[w]; bits; bits &= bits - 1, ++slot)
                                      if (lambdaAt(slot))
                                          found[i].emplace_back(run.base + w * 64 + std::countr_zero(bits),
                                                                columns[i]);
                              return true;
                          });
                      });
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    // Joining by column position keeps the result independent of which thread finished first.
    for (auto& cells : found) out.insert(out.end(), cells.begin(), cells.end());
    return out;
}

}  // namespace

std::string_view toString(Preflight::TableProblem problem) {
    switch (problem) {
        case Preflight::TableProblem::invalidRange:
            return "invalidRange";
        case Preflight::TableProblem::overlaps:
            return "overlaps";
        case Preflight::TableProblem::noDataRows:
            return "noDataRows";
    }
    // Reached only by a value that is none of the enumerators.
    return "invalidRange";
}

std::int64_t Preflight::targetSheet(const DiduzCore::Workbook& workbook,
                                    std::optional<std::int64_t> requested) {
    const auto count = static_cast<std::int64_t>(workbook.sheets.size());
    // Must come before the clamp, whose upper bound would be -1 and so below its lower bound,
    // which std::clamp does not allow.
    if (count == 0) return 0;
    // Out-of-range requests move to the nearest sheet: of three sheets, 9 gives 2 and -1 gives 0.
    // The stored active index is limited in the same way.
    return std::clamp<std::int64_t>(requested.value_or(workbook.activeSheet), 0, count - 1);
}

// ---- native package ----

std::vector<CompatibilityIssue> Preflight::native(const DiduzCore::Workbook& workbook) {
    IssueCollector issues;
    std::unordered_set<std::string> seen;
    for (const auto& sheetPtr : workbook.sheets) {
        if (!sheetPtr) continue;
        const DiduzCore::Sheet& sheet = *sheetPtr;
        if (!seen.insert(Platform::toLower(sheet.name())).second)
            issues.add(CompatibilityIssue::Severity::warning, "Sheet names",
                       "Two sheets are named \u201C" + sheet.name() +
                           "\u201D (sheet names are compared without regard to case); the second one is "
                           "renamed when the document is opened.",
                       sheet.name());
        for (const auto& [row, col] : lambdaCells(sheet.cells()))
            issues.add(CompatibilityIssue::Severity::loss, "LAMBDA values",
                       "Function values held by cells cannot be stored; they are saved as #CALC! and "
                       "recomputed on load.",
                       cellLocation(sheet, row, col));
    }
    return issues.result();
}

// ---- shared decisions ----

Preflight::MergeDecision Preflight::merges(const std::vector<RangeRef>& ranges) {
    MergeDecision decision;
    std::vector<std::size_t> candidates;  // positions in `ranges`
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const RangeRef& r = ranges[i];
        if (!isValid(r))
            decision.invalid.push_back(r);
        else if (!r.isSingleCell())
            candidates.push_back(i);
    }
    // Sorting positions instead of ranges leaves the input order available for the result. The
    // sort is stable, so of identical ranges the earliest in the input is kept.
    std::stable_sort(candidates.begin(), candidates.end(), [&](std::size_t a, std::size_t b) {
        const RangeRef& x = ranges[a];
        const RangeRef& y = ranges[b];
        if (x.r0 != y.r0) return x.r0 < y.r0;
        if (x.c0 != y.c0) return x.c0 < y.c0;
        if (x.r1 != y.r1) return x.r1 < y.r1;
        return x.c1 < y.c1;
    });

    std::vector<RangeRef> accepted;
    std::vector<char> kept(ranges.size(), 0);  // 1 kept, 2 overlapping
    for (std::size_t i : candidates) {
        const RangeRef& candidate = ranges[i];
        // Candidates arrive by ascending first row, so an accepted range that ends above this one
        // cannot meet any later one either. Removing them only past 64 entries bounds the sweeps
        // for short lists without changing the outcome.
        if (accepted.size() > 64)
            std::erase_if(accepted, [&](const RangeRef& a) { return a.r1 < candidate.r0; });
        const bool overlaps = std::any_of(accepted.begin(), accepted.end(),
                                          [&](const RangeRef& a) { return shareCell(a, candidate); });
        if (overlaps) {
            // A rejected range is not added to the accepted ones and blocks nothing: of A1:B2,
            // B2:C3 and C3:D4 the second is rejected and the third kept.
            kept[i] = 2;
        } else {
            kept[i] = 1;
            accepted.push_back(candidate);
        }
    }
    // Back in input order. Positions still at 0 are invalid ranges, already listed, or single
    // cells.
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        if (kept[i] == 1)
            decision.kept.push_back(ranges[i]);
        else if (kept[i] == 2)
            decision.overlapping.push_back(ranges[i]);
    }
    return decision;
}

Preflight::TableDecision Preflight::tables(const std::vector<TableDef>& tables) {
    TableDecision decision;
    for (const TableDef& table : tables) {
        const RangeRef& r = table.range;
        if (!isValid(r)) {
            decision.dropped.emplace_back(table, TableProblem::invalidRange);
            continue;
        }
        // Tables are taken in input order, unlike merges, so the earlier table wins. A table
        // dropped for any reason does not block later ones.
        const bool overlaps = std::any_of(decision.kept.begin(), decision.kept.end(),
                                          [&](const TableDef& k) { return shareCell(k.range, r); });
        if (overlaps) {
            decision.dropped.emplace_back(table, TableProblem::overlaps);
            continue;
        }
        // A header and a totals row hold no data, so a table with both needs at least three rows:
        // with two, 2 > 2 fails and it is dropped.
        const std::int64_t special = (table.hasHeader ? 1 : 0) + (table.hasTotals ? 1 : 0);
        if (r.r1 - r.r0 + 1 > special)
            decision.kept.push_back(table);
        else
            decision.dropped.emplace_back(table, TableProblem::noDataRows);
    }
    return decision;
}

Preflight::TableColumnNames Preflight::tableColumnNames(const TableDef& table,
                                                        const DiduzCore::Sheet& sheet) {
    TableColumnNames result;
    const RangeRef& r = table.range;
    // Only a range inside the grid has columns to name; anything else gives no names.
    if (!isValid(r)) return result;
    const std::int64_t n = r.c1 - r.c0 + 1;
    std::unordered_set<std::string> taken;
    result.names.reserve(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
        std::string base = static_cast<std::size_t>(i) < table.columns.size()
                               ? table.columns[static_cast<std::size_t>(i)].name
                               : "Column" + decimal(i + 1);
        if (table.hasHeader) {
            const DiduzCore::Value header = sheet.value(r.r0, r.c0 + i);
            std::string text = header.description();
            // An empty header cell leaves the stored name alone. The comparison is exact, so a
            // change of case alone counts as renamed.
            if (!text.empty() && text != base) {
                base = std::move(text);
                ++result.renamed;
            }
            if (!header.isText()) ++result.nonTextHeaders;
        }
        // Covers a stored name that is empty and has no header text to replace it.
        if (base.empty()) base = "Column" + decimal(i + 1);
        std::string name = base;
        std::string key = Platform::toLower(name);
        for (std::int64_t suffix = 2; taken.contains(key); ++suffix) {
            name = base + decimal(suffix);
            key = Platform::toLower(name);
        }
        taken.insert(std::move(key));
        result.names.push_back(std::move(name));
    }
    return result;
}

namespace {

// Adds the estimate of `node` and its subtree to `estimate` and answers whether it has passed `than`;
// the walk stops there, since the estimate only grows. A direct walk: this runs for every formula of a
// save, and most trees are a handful of nodes.
bool estimatePasses(const DiduzCore::Expr& node, std::int64_t& estimate, std::int64_t than) {
    using DiduzCore::Expr;
    using Kind = Expr::Kind;
    // A flat allowance for each node, covering what the cases below do not count, such as
    // operators and separators.
    estimate += 100;
    auto below = [&](const Expr& child) { return estimatePasses(child, estimate, than); };
    auto anyOf = [&](const std::vector<Expr>& items) {
        for (const Expr& item : items)
            if (below(item)) return true;
        return false;
    };
    switch (node.kind()) {
        case Kind::text:
            // Doubled because a quote inside a text literal is printed twice.
            estimate += 2 * static_cast<std::int64_t>(node.as<Expr::Text>().value.size());
            return estimate > than;
        case Kind::name:
            estimate += static_cast<std::int64_t>(node.as<Expr::Name>().name.size());
            return estimate > than;
        case Kind::structured:
            estimate += 2048;
            return estimate > than;
        case Kind::call: {
            const auto& call = node.as<Expr::Call>();
            estimate += static_cast<std::int64_t>(call.name.size()) + 16;
            // The total is tested before descending, so a long argument list stops early. With a
            // limit of 250, SUM with two plain arguments goes 119, 219, 319 and answers true at
            // the second.
            return estimate > than || anyOf(call.args);
        }
        case Kind::array:
            if (estimate > than) return true;
            for (const auto& row : node.as<Expr::Array>().rows)
                if (anyOf(row)) return true;
            return false;
        case Kind::unary: return estimate > than || below(node.as<Expr::Unary>().operand);
        case Kind::percent: return estimate > than || below(node.as<Expr::Percent>().operand);
        case Kind::paren: return estimate > than || below(node.as<Expr::Paren>().operand);
        case Kind::spill: return estimate > than || below(node.as<Expr::Spill>().operand);
        case Kind::implicit: return estimate > than || below(node.as<Expr::Implicit>().operand);
        case Kind::binary: {
            const auto& b = node.as<Expr::Binary>();
            return estimate > than || below(b.lhs) || below(b.rhs);
        }
        case Kind::invoke: {
            const auto& v = node.as<Expr::Invoke>();
            return estimate > than || below(v.callee) || anyOf(v.args);
        }
        default: return estimate > than;
    }
}

}  // namespace

bool Preflight::mayBeLonger(const DiduzCore::Expr& expr, std::int64_t than) {
    // Only a total above the limit counts: a lone node costing 100 answers false for 100 and true
    // for 99.
    std::int64_t estimate = 0;
    return estimatePasses(expr, estimate, than);
}

}  // namespace DiduzIO
