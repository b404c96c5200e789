// The layout rules: merged cells inside data, and content that a reader cannot see.

#include <algorithm>
#include <map>
#include <set>

#include "Audit/Auditor/ModelAuditor.hpp"
#include "DiduzCore/Model/Sheet.hpp"

namespace Audit {

using namespace DiduzCore;

namespace {

// Adds a plain "s" for every count but 1, so 0 gives "0 values"; it suits only words with a
// regular plural.
std::string plural(std::int64_t n, const char* word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }

// One shared cell is enough, so a merge that only partly overlaps an area counts as meeting it.
bool meets(const RangeRef& a, const RangeRef& b) { return a.intersection(b).has_value(); }

}  // namespace

// Reports a merge only when it touches data. The context is looked for in a fixed order, first a
// table, then the filtered range, then a range read by formulas, and the first match supplies the
// wording, so a merge gives at most one finding.
void ModelAuditor::Scan::ruleMerged() {
    for (std::size_t si = 0; si < wb.sheets.size(); ++si) {
        const auto sheet = static_cast<std::int64_t>(si);
        const SheetMeta& meta = wb.sheets[si]->meta();
        if (meta.merges.empty()) continue;
        // The set removes ranges that many formulas share and orders them by top and then left, so
        // the range named in the evidence does not depend on the order of the formulas.
        std::set<std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t>> read;  // top, left, bottom, right
        // Formulas of all sheets are searched, since a range on this sheet can be read from
        // another one. References to a single cell are left out, because they do not treat the
        // merged area as a block of data.
        for (std::size_t fs = 0; fs < formulas.size(); ++fs) {
            for (const FormulaCell& f : formulas[fs]) {
                for (const AreaRef& a : engine.precedents(static_cast<std::int64_t>(fs), f.row, f.col)) {
                    if (a.sheet == sheet && a.range.count() > 1) read.insert({a.range.r0, a.range.c0, a.range.r1, a.range.c1});
                }
            }
        }
        std::vector<RangeRef> merges = meta.merges;
        std::stable_sort(merges.begin(), merges.end(), [](const RangeRef& a, const RangeRef& b) {
            return std::pair(a.r0, a.c0) < std::pair(b.r0, b.c0);
        });
        for (const RangeRef& m : merges) {
            // A merge of a single cell covers no other cell, so there is nothing to lose.
            if (m.count() < 2) continue;
            std::string context;
            for (const TableDef& t : meta.tables) {
                if (!meets(t.range, m)) continue;
                context = "table " + t.name + " (" + t.range.a1() + ")";
                break;
            }
            if (context.empty() && meta.autoFilter && meets(*meta.autoFilter, m)) context = "the filtered range " + meta.autoFilter->a1();
            if (context.empty()) {
                for (const auto& [r0, c0, r1, c1] : read) {
                    const RangeRef r(r0, c0, r1, c1);
                    if (!meets(r, m)) continue;
                    context = "the range " + r.a1() + " used by formulas";
                    break;
                }
            }
            if (context.empty()) continue;
            // The cell list stays empty and the merge is passed as a range. The explicit key puts
            // the whole merged area, such as Sheet1!B2:C3, into the finding's id.
            add({AuditRule::mergedCellsInData, AuditSeverity::warning, sheet, {},
                 "The merged cells " + m.a1() + " lie inside " + context + ".",
                 "Only the top-left cell of a merge holds a value; the others are empty, which breaks sorting, filtering, "
                 "fill-down and any formula reading the range.",
                 "Unmerge the cells and repeat the value on each row (use Center Across Selection for the look).", {m},
                 wb.sheets[si]->name() + "!" + m.a1()});
        }
    }
}

// A hidden sheet gives one finding for the whole sheet. On a visible sheet, each run of hidden
// rows or columns that holds content gives its own.
void ModelAuditor::Scan::ruleHidden() {
    for (std::size_t si = 0; si < wb.sheets.size(); ++si) {
        const auto sheetIndex = static_cast<std::int64_t>(si);
        const Sheet& sheet = *wb.sheets[si];
        const SheetMeta& meta = sheet.meta();
        const auto used = sheet.cells().usedRange(true);
        if (meta.isHidden) {
            std::int64_t values = 0, formulaCount = 0;
            sheet.cells().forEachAll([&](std::int64_t, std::int64_t, const auto& cell) {
                if (cell.formula) {
                    // A formula is counted once, at its own cell; the cells it spills into count
                    // neither as formulas nor as values.
                    ++formulaCount;
                } else if (!cell.isSpill && !cell.value.isBlank()) {
                    ++values;
                }
            });
            if (values + formulaCount == 0 || !used) continue;
            add({AuditRule::hiddenContent, AuditSeverity::info, sheetIndex, {},
                 "The hidden sheet \"" + sheet.name() + "\" contains " + plural(values, "value") + " and " +
                     plural(formulaCount, "formula") + ".",
                 "Hidden sheets are part of the calculation but are easily overlooked by reviewers.",
                 "Unhide the sheet for review, or document what it contains.", {*used}, sheet.name() + "!sheet"});
            // The sheet is already reported as a whole, so its hidden rows and columns are not
            // listed again.
            continue;
        }
        auto scan = [&](const IndexSet& hidden, bool rows) {
            if (hidden.empty() || !used) return;
            // Only hidden indexes with content get an entry, and the map keeps them sorted, which
            // the bound searches below need.
            std::map<std::int64_t, std::pair<std::int64_t, std::int64_t>> counts;  // index -> (values, formulas)
            sheet.cells().forEachAll([&](std::int64_t r, std::int64_t c, const auto& cell) {
                const std::int64_t at = rows ? r : c;
                if (!hidden.contains(at)) return;
                if (cell.formula) {
                    ++counts[at].second;
                } else if (!cell.value.isBlank()) {
                    ++counts[at].first;
                }
            });
            for (const IndexSet::Run& run : hidden.runs()) {
                // Narrows the run to its first and last index with content. If indexes 2 to 8 are
                // hidden and only 3 and 5 hold something, the label reads "rows 4–6".
                auto from = counts.lower_bound(run.first), to = counts.upper_bound(run.last);
                // An empty span has nothing to report, and std::prev(to) below needs at least one
                // entry.
                if (from == to) continue;
                const std::int64_t first = from->first, last = std::prev(to)->first;
                std::int64_t values = 0, formulaCount = 0;
                for (auto it = from; it != to; ++it) values += it->second.first, formulaCount += it->second.second;
                auto name = [&](std::int64_t i) { return rows ? std::to_string(i + 1) : A1::columnName(i); };
                const std::string label = first == last ? std::string(rows ? "row " : "column ") + name(first)
                                                        : std::string(rows ? "rows " : "columns ") + name(first) + "\u2013" + name(last);
                // The hidden direction uses the narrowed indexes and the other one the sheet's
                // used extent, so the range does not run to the edge of the grid.
                const RangeRef range = rows ? RangeRef(first, used->c0, last, used->c1) : RangeRef(used->r0, first, used->r1, last);
                add({AuditRule::hiddenContent, AuditSeverity::info, sheetIndex, {},
                     "Hidden " + label + " contain" + (first == last ? "s" : "") + " " + plural(values, "value") + " and " +
                         plural(formulaCount, "formula") + ".",
                     "Hidden rows and columns still take part in calculations (and in SUM over the range) but are invisible "
                     "to the reader.",
                     "Unhide them for review, or group them with an outline so that their presence is visible.", {range},
                     sheet.name() + "!" + (rows ? "rows" : "cols") + name(first)});
            }
        };
        scan(meta.hiddenRows, true);
        scan(meta.hiddenCols, false);
    }
}

}  // namespace Audit
