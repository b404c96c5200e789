// The layout record of a sheet after rows or columns were inserted or deleted.

#include "DiduzCore/Engine/Edit/LayoutTransform.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "DiduzCore/Model/NameMatch.hpp"

namespace DiduzCore {

namespace {

// The row or column edit a transform describes, as given (not yet clamped).
struct AxisEdit {
    bool rows = false;
    bool insert = false;
    // A deletion covers the indices from at up to, but not including, at + count.
    std::int64_t at = 0;
    std::int64_t count = 0;
};

// Empty for a transform that neither inserts nor deletes rows or columns; the functions below take
// that as no edit of either axis.
std::optional<AxisEdit> axisEdit(const RefTransform& t) {
    return std::visit(
        [](const auto& c) -> std::optional<AxisEdit> {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, RefTransform::InsertRows>) {
                return AxisEdit{true, true, c.at, c.count};
            } else if constexpr (std::is_same_v<T, RefTransform::DeleteRows>) {
                return AxisEdit{true, false, c.at, c.count};
            } else if constexpr (std::is_same_v<T, RefTransform::InsertCols>) {
                return AxisEdit{false, true, c.at, c.count};
            } else if constexpr (std::is_same_v<T, RefTransform::DeleteCols>) {
                return AxisEdit{false, false, c.at, c.count};
            } else {
                return std::nullopt;
            }
        },
        t.value());
}

// Keeps arithmetic on positions and counts far from overflow: anything beyond twice the grid acts the same.
std::int64_t clampTo(std::int64_t v, std::int64_t limit) {
    // With both values clamped, at + count stays within four times the limit.
    return std::clamp<std::int64_t>(v, -2 * limit, 2 * limit);
}

// Maps an index by sending a one-cell range in row or column 0 through the transform, so that
// indices follow the same rules as ranges. Nothing comes back when the transform drops that cell.
// apply calls this with the axis being edited.
std::optional<std::int64_t> mapIndex(const RefTransform& t, std::int64_t index, bool rows) {
    const RangeRef one = rows ? RangeRef(CellRef(index, 0)) : RangeRef(CellRef(0, index));
    const auto out = t.apply(one);
    if (!out) return std::nullopt;
    return rows ? out->r0 : out->c0;
}

template <class V>
std::map<std::int64_t, V> mapKeys(const std::map<std::int64_t, V>& in, const RefTransform& t, bool rows) {
    std::map<std::int64_t, V> out;
    // Insertions and deletions keep the order of the surviving keys, so each new key belongs at
    // the end and the hint spares the search. Entries whose index is gone are dropped.
    for (const auto& [key, value] : in)
        if (const auto k = mapIndex(t, key, rows)) out.emplace_hint(out.end(), *k, value);
    return out;
}

IndexSet mapSet(const IndexSet& set, const RefTransform& t, bool rows) {
    const auto edit = axisEdit(t);
    // An edit of the other axis leaves the set as it is.
    if (!edit || edit->rows != rows || set.empty()) return set;
    const std::int64_t limit = rows ? Limits::maxRows : Limits::maxCols;
    const std::int64_t maxIndex = limit - 1;
    // Between two consecutive break points every index behaves alike (kept, shifted by one offset,
    // deleted, or pushed off the grid from some index on), so each piece of a run maps by its ends.
    const std::int64_t at = clampTo(edit->at, limit);
    const std::int64_t end = at + clampTo(edit->count, limit);
    std::vector<std::int64_t> breaks;
    // A break at 0 or beyond the last index would split nothing. For an insertion the break at end
    // is not needed but harmless, as both sides move by the same offset.
    for (std::int64_t b : {at, end})
        if (b > 0 && b <= maxIndex) breaks.push_back(b);
    // A negative count would put end before at, and the loop over the runs relies on ascending
    // breaks.
    std::sort(breaks.begin(), breaks.end());

    IndexSet out;
    auto mapPiece = [&](std::int64_t lo, std::int64_t hi) {
        const auto first = mapIndex(t, lo, rows);
        // One index can answer for the whole piece because no break lies inside it.
        if (!first) return;  // the whole piece is deleted or pushed off the grid
        const auto last = mapIndex(t, hi, rows);
        // When the start survives and the end does not, the tail was pushed off the grid, so the
        // run is cut at the last index.
        out.insert(*first, last ? *last : maxIndex);
    };
    // Example: deleting 3 rows at 5 splits the run 2 to 10 into 2 to 4, 5 to 7 and 8 to 10. The
    // first stays, the second disappears and the third becomes 5 to 7, so the set ends up holding
    // 2 to 7.
    for (const IndexSet::Run& run : set.runs()) {
        std::int64_t lo = run.first;
        for (std::int64_t b : breaks) {
            // A break at the start of the remaining piece is skipped, as it would leave an empty
            // piece; this also takes care of two equal breaks when count is 0.
            if (b <= lo || b > run.last) continue;
            mapPiece(lo, b - 1);
            lo = b;
        }
        mapPiece(lo, run.last);
    }
    return out;
}

std::vector<std::int64_t> mapList(const std::vector<std::int64_t>& in, const RefTransform& t, bool rows) {
    std::vector<std::int64_t> out;
    out.reserve(in.size());
    // Survivors keep their order, but the list may get shorter, so positions in it do not match
    // the input afterwards.
    for (std::int64_t i : in)
        if (const auto m = mapIndex(t, i, rows)) out.push_back(*m);
    return out;
}

std::vector<RangeRef> mapRanges(const std::vector<RangeRef>& in, const RefTransform& t) {
    std::vector<RangeRef> out;
    out.reserve(in.size());
    // Ranges the transform drops are left out, so an empty result means that nothing remains;
    // apply uses this to discard rules.
    for (const RangeRef& r : in)
        if (const auto m = t.apply(r)) out.push_back(*m);
    return out;
}

template <class V>
std::map<CellRef, V> mapCells(const std::map<CellRef, V>& in, const RefTransform& t) {
    std::map<CellRef, V> out;
    for (const auto& [cell, value] : in)
        if (const auto m = t.apply(cell)) out.emplace(*m, value);
    return out;
}

// The result is empty both when there was no range and when the edit removed it.
std::optional<RangeRef> mapOptional(const std::optional<RangeRef>& r, const RefTransform& t) {
    if (!r) return std::nullopt;
    return t.apply(*r);
}

}  // namespace

bool LayoutTransform::editsRows(const RefTransform& t) {
    const auto e = axisEdit(t);
    return e && e->rows;
}

// Not the opposite of editsRows: both are false for a transform that is no row or column edit.
bool LayoutTransform::editsCols(const RefTransform& t) {
    const auto e = axisEdit(t);
    return e && !e->rows;
}

std::optional<std::int64_t> LayoutTransform::mapRow(const RefTransform& t, std::int64_t row) {
    return mapIndex(t, row, true);
}

std::optional<std::int64_t> LayoutTransform::mapCol(const RefTransform& t, std::int64_t col) {
    return mapIndex(t, col, false);
}

IndexSet LayoutTransform::mapRowSet(const IndexSet& set, const RefTransform& t) {
    return mapSet(set, t, true);
}

IndexSet LayoutTransform::mapColSet(const IndexSet& set, const RefTransform& t) {
    return mapSet(set, t, false);
}

// The table after the edit, or nothing when its range or its last column is gone. The column list
// is kept in step with the width of the range.
std::optional<TableDef> LayoutTransform::table(const TableDef& table, const RefTransform& t) {
    const auto range = t.apply(table.range);
    if (!range) return std::nullopt;
    TableDef out = table;
    out.range = *range;
    const auto edit = axisEdit(t);
    // A changed width means columns were added or removed within the table. An edit to its left
    // merely moves the range, and the column list stays.
    if (edit && !edit->rows && range->cols() != table.range.cols()) {
        const std::int64_t c0 = table.range.c0;
        const auto k = static_cast<std::int64_t>(out.columns.size());
        const std::int64_t a = clampTo(edit->at, Limits::maxCols);
        const std::int64_t n = clampTo(edit->count, Limits::maxCols);
        if (!edit->insert) {
            // The deleted columns as a half-open span within the table. For a table in columns 3
            // to 6, deleting 3 columns at 2 gives from = 0 and to = 2, so the first two entries
            // go.
            const std::int64_t from = std::max<std::int64_t>(a - c0, 0);
            const std::int64_t to = std::min<std::int64_t>(k, a + n - c0);
            if (from < to) out.columns.erase(out.columns.begin() + from, out.columns.begin() + to);
        } else if (n > 0) {
            const std::int64_t index = std::clamp<std::int64_t>(a - c0, 0, k);
            // Names are compared in upper case, so an existing "column4" also blocks "Column4".
            std::set<std::string> taken;
            for (const TableColumn& c : out.columns) taken.insert(upperCaseName(c.name));
            for (std::int64_t i = 0; i < n; ++i) {
                // Numbering starts after the current column count, which grows with each
                // insertion. Two columns added to a table of three become Column4 and Column5, or
                // Column5 and Column6 if Column4 is taken.
                std::int64_t number = static_cast<std::int64_t>(out.columns.size()) + 1;
                while (taken.contains("COLUMN" + std::to_string(number))) ++number;
                taken.insert("COLUMN" + std::to_string(number));
                // Adding i puts the new columns side by side from left to right; inserting at
                // index each time would reverse them.
                out.columns.insert(out.columns.begin() + (index + i),
                                   TableColumn("Column" + std::to_string(number)));
            }
        }
        if (out.columns.empty()) return std::nullopt;
    }
    return out;
}

// Updates the record in place. Sizes, styles, outlines, hidden sets and page breaks belong to one
// axis, so just those of the edited axis are mapped; merges, tables, rules and cell entries are
// mapped for either.
void LayoutTransform::apply(SheetMeta& meta, const RefTransform& t) {
    const auto edit = axisEdit(t);
    if (!edit) return;
    if (!edit->rows) {
        meta.colWidths = mapKeys(meta.colWidths, t, false);
        meta.colStyles = mapKeys(meta.colStyles, t, false);
        meta.colOutline = mapKeys(meta.colOutline, t, false);
        meta.hiddenCols = mapSet(meta.hiddenCols, t, false);
        meta.collapsedCols = mapSet(meta.collapsedCols, t, false);
        meta.print.colBreaks = mapList(meta.print.colBreaks, t, false);
    } else {
        meta.rowHeights = mapKeys(meta.rowHeights, t, true);
        meta.rowStyles = mapKeys(meta.rowStyles, t, true);
        meta.rowOutline = mapKeys(meta.rowOutline, t, true);
        meta.hiddenRows = mapSet(meta.hiddenRows, t, true);
        meta.filteredRows = mapSet(meta.filteredRows, t, true);
        meta.collapsedRows = mapSet(meta.collapsedRows, t, true);
        meta.print.rowBreaks = mapList(meta.print.rowBreaks, t, true);
    }

    std::vector<RangeRef> merges = mapRanges(meta.merges, t);
    // A merge cut down to one cell is no longer a merge: deleting the second row of a merge two
    // rows high and one column wide removes it.
    std::erase_if(merges, [](const RangeRef& r) { return r.isSingleCell(); });
    meta.merges = std::move(merges);

    std::vector<TableDef> tables;
    tables.reserve(meta.tables.size());
    for (const TableDef& def : meta.tables)
        if (auto m = table(def, t)) tables.push_back(std::move(*m));
    meta.tables = std::move(tables);

    std::vector<ConditionalFormat> formats;
    formats.reserve(meta.conditionalFormats.size());
    // A format stays while at least one of its ranges survives, and the order of the formats is
    // kept. Survivors are moved out of the old vector, which is replaced right after the loop.
    for (ConditionalFormat& cf : meta.conditionalFormats) {
        std::vector<RangeRef> ranges = mapRanges(cf.ranges, t);
        if (ranges.empty()) continue;
        cf.ranges = std::move(ranges);
        formats.push_back(std::move(cf));
    }
    meta.conditionalFormats = std::move(formats);

    std::vector<DataValidation> validations;
    validations.reserve(meta.validations.size());
    // The same rule as for conditional formats: a validation goes when its last range does.
    for (DataValidation& dv : meta.validations) {
        std::vector<RangeRef> ranges = mapRanges(dv.ranges, t);
        if (ranges.empty()) continue;
        dv.ranges = std::move(ranges);
        validations.push_back(std::move(dv));
    }
    meta.validations = std::move(validations);

    // Comments and hyperlinks are keyed by single cells, so they move with their cell and
    // disappear with it.
    meta.comments = mapCells(meta.comments, t);
    meta.hyperlinks = mapCells(meta.hyperlinks, t);
    meta.autoFilter = mapOptional(meta.autoFilter, t);
    meta.print.printArea = mapOptional(meta.print.printArea, t);
}

}  // namespace DiduzCore
