/*
 * Checks one decoded sheet layout field by field and changes it in place, so the column, row and
 * style numbers it filters lie inside the grid and the style table. Map entries and list items
 * that fail a test are erased, while single values are reset, cleared or clamped. Small predicates
 * hold the limits, and the erase helpers return how much they removed, which flows into one
 * running count. Page breaks are filtered before their number is capped.
 */
#include "DiduzIO/Native/SheetMetaSanitizer.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace DiduzIO::NativeSchema {

namespace {

constexpr std::int64_t lastRow = DiduzCore::Limits::maxRows - 1;
constexpr std::int64_t lastCol = DiduzCore::Limits::maxCols - 1;
constexpr std::size_t maxPageBreaks = 1026;

bool validRow(std::int64_t r) {
    return r >= 0 && r <= lastRow;
}
bool validCol(std::int64_t c) {
    return c >= 0 && c <= lastCol;
}
// Finite, 0 ... 10,000 (negative zero compares equal to 0).
bool validSize(double d) {
    return std::isfinite(d) && d >= 0 && d <= 10'000;
}
// Both corners are inclusive and must be in order, so a single cell passes and a reversed range
// fails. Since r1 >= r0 is tested, the upper limit needs checking on r1 and c1 alone.
bool validRange(const DiduzCore::RangeRef& r) {
    return r.r0 >= 0 && r.c0 >= 0 && r.r1 >= r.r0 && r.c1 >= r.c0 && r.r1 <= lastRow && r.c1 <= lastCol;
}

template <class Map, class Pred>
std::int64_t removeIf(Map& map, Pred&& bad) {
    return static_cast<std::int64_t>(std::erase_if(map, [&](const auto& entry) { return bad(entry); }));
}

// Removes the bad ranges of each record, then the records left without ranges.
template <class T>
std::int64_t sanitizeRanged(std::vector<T>& records) {
    // Ranges go first, because a record shows as empty only after its bad ones are gone. A record
    // whose two ranges are both bad adds 2 for them and 1 for itself; one that arrived without
    // ranges is erased as well.
    std::int64_t count = 0;
    for (T& record : records)
        count += static_cast<std::int64_t>(
            std::erase_if(record.ranges, [](const auto& r) { return !validRange(r); }));
    count += static_cast<std::int64_t>(std::erase_if(records, [](const T& t) { return t.ranges.empty(); }));
    return count;
}

}  // namespace

std::int64_t sanitize(DiduzCore::SheetMeta& m, std::int64_t styleCount) {
    std::int64_t n = 0;
    // Style ids are positions in the style table: with styleCount 5, ids 0 to 4 pass, and with 0
    // no entry survives.
    auto validStyle = [&](std::int64_t s) { return s >= 0 && s < styleCount; };

    n += removeIf(m.colWidths, [](const auto& e) { return !validCol(e.first) || !validSize(e.second); });
    n += removeIf(m.rowHeights, [](const auto& e) { return !validRow(e.first) || !validSize(e.second); });
    // Stricter than validSize: a single column or row may have size 0, a default may not.
    auto validDefault = [](double d) { return std::isfinite(d) && d > 0 && d <= 10'000; };
    if (!validDefault(m.defaultColWidth)) m.defaultColWidth = 80, ++n;
    if (!validDefault(m.defaultRowHeight)) m.defaultRowHeight = 20, ++n;
    // Cuts only the tail beyond the last column and keeps the rest of the set. The cut counts as
    // one repair however many columns it takes out.
    for (DiduzCore::IndexSet* set : {&m.hiddenCols, &m.collapsedCols}) {
        auto last = set->last();
        if (last && *last > lastCol) {
            set->remove(lastCol + 1, *last);
            ++n;
        }
    }
    auto validLevel = [](std::int64_t l) { return l >= 1 && l <= 7; };
    n += removeIf(m.rowOutline, [&](const auto& e) { return !validRow(e.first) || !validLevel(e.second); });
    n += removeIf(m.colOutline, [&](const auto& e) { return !validCol(e.first) || !validLevel(e.second); });
    n += removeIf(m.colStyles, [&](const auto& e) { return !validCol(e.first) || !validStyle(e.second); });
    n += removeIf(m.rowStyles, [&](const auto& e) { return !validRow(e.first) || !validStyle(e.second); });
    n += static_cast<std::int64_t>(std::erase_if(m.merges, [](const auto& r) { return !validRange(r); }));
    // The index test serves here for a count, so at most maxRows - 1 rows can be frozen and one
    // row stays free.
    if (!validRow(m.frozenRows)) m.frozenRows = 0, ++n;
    if (!validCol(m.frozenCols)) m.frozenCols = 0, ++n;
    n += static_cast<std::int64_t>(std::erase_if(m.tables, [](const DiduzCore::TableDef& t) {
        return !validRange(t.range) ||
               t.columns.size() > static_cast<std::size_t>(DiduzCore::Limits::maxCols);
    }));
    n += sanitizeRanged(m.conditionalFormats);
    n += sanitizeRanged(m.validations);
    auto badCell = [](const auto& e) { return !validRow(e.first.row) || !validCol(e.first.col); };
    n += removeIf(m.comments, badCell);
    n += removeIf(m.hyperlinks, badCell);
    if (m.autoFilter && !validRange(*m.autoFilter)) m.autoFilter.reset(), ++n;
    n += static_cast<std::int64_t>(std::erase_if(m.objects, [](const DiduzCore::SheetObject& o) {
        return !std::isfinite(o.x) || !std::isfinite(o.y) || !std::isfinite(o.width) ||
               !std::isfinite(o.height);
    }));

    DiduzCore::PrintSettings& p = m.print;
    if (p.printArea && !validRange(*p.printArea)) p.printArea.reset(), ++n;
    if (p.repeatRows && (p.repeatRows->lowerBound < 0 || p.repeatRows->upperBound > lastRow))
        p.repeatRows.reset(), ++n;
    if (p.repeatCols && (p.repeatCols->lowerBound < 0 || p.repeatCols->upperBound > lastCol))
        p.repeatCols.reset(), ++n;
    n += static_cast<std::int64_t>(
        std::erase_if(p.rowBreaks, [](std::int64_t b) { return b < 1 || b > lastRow; }));
    n += static_cast<std::int64_t>(
        std::erase_if(p.colBreaks, [](std::int64_t b) { return b < 1 || b > lastCol; }));
    // Runs after the filter above, so bad breaks do not use up places. 1030 good breaks become the
    // first 1026 and add 1 to the count, not 4.
    if (p.rowBreaks.size() > maxPageBreaks) p.rowBreaks.resize(maxPageBreaks), ++n;
    if (p.colBreaks.size() > maxPageBreaks) p.colBreaks.resize(maxPageBreaks), ++n;
    // Negative margins, a paper side of zero and a scale outside what printing uses are kept as stored:
    // printing applies its own bounds to them. Only a length that is not a number at all is reset.
    const DiduzCore::PrintSettings defaults;
    for (auto field : {&DiduzCore::PrintSettings::marginTop, &DiduzCore::PrintSettings::marginBottom,
                       &DiduzCore::PrintSettings::marginLeft, &DiduzCore::PrintSettings::marginRight,
                       &DiduzCore::PrintSettings::headerMargin, &DiduzCore::PrintSettings::footerMargin,
                       &DiduzCore::PrintSettings::paperWidthPt, &DiduzCore::PrintSettings::paperHeightPt})
        if (!std::isfinite(p.*field)) p.*field = defaults.*field, ++n;
    auto validFit = [](std::int64_t v) { return v >= 0 && v <= 32'767; };
    if (p.fitToWidth && !validFit(*p.fitToWidth)) p.fitToWidth.reset(), ++n;
    if (p.fitToHeight && !validFit(*p.fitToHeight)) p.fitToHeight.reset(), ++n;

    // The non-finite test comes first because NaN is neither below 0.1 nor above 4 and would slip
    // through. Infinity therefore becomes 1, not 4.
    if (!std::isfinite(m.zoom))
        m.zoom = 1, ++n;
    else if (m.zoom < 0.1)
        m.zoom = 0.1, ++n;
    else if (m.zoom > 4)
        m.zoom = 4, ++n;
    return n;
}

}  // namespace DiduzIO::NativeSchema
