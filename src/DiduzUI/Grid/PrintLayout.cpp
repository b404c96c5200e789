#include "DiduzUI/Grid/PrintLayout.hpp"

#include <algorithm>
#include <cmath>

#include "DiduzCore/Model/Sheet.hpp"

namespace DiduzUI {

using namespace DiduzCore;

namespace {
double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }
double margin(double v, double paper) { return std::clamp(finiteOr(v, 0), 0.0, paper); }

std::vector<IndexRange> bands(const AxisLayout& axis, std::int64_t first, std::int64_t last, double scale,
                              double available, const std::vector<std::int64_t>& breaks) {
    std::vector<IndexRange> out;
    std::int64_t start = first;
    double acc = 0;
    for (std::int64_t k = first; k <= last; ++k) {
        const double size = axis.size(k) * scale;
        const bool broken = std::find(breaks.begin(), breaks.end(), k) != breaks.end();
        if (k > start && (acc + size > available || broken)) {
            out.push_back(IndexRange(start, k - 1));
            start = k;
            acc = 0;
        }
        acc += size;
    }
    out.push_back(IndexRange(start, last));
    return out;
}
bool overlaps(const RangeRef& a, const RangeRef& b) { return a.r0 <= b.r1 && b.r0 <= a.r1 && a.c0 <= b.c1 && b.c0 <= a.c1; }

// Whether a page whose body shows `body` prints anything of the sheet beyond headings, titles, header and
// footer: part of a stored cell (one holding only a format counts), merge, conditional format, row or column
// style or object, or printed gridlines. A chart that reaches past the cells widens the area and prints on
// every page it crosses; a page that none of these reach, such as one beside or below the chart, is left out.
// A blank page between cells is kept.
bool printsSomething(const Sheet& sheet, const std::optional<RangeRef>& stored, const RangeRef& body,
                     const AxisLayout& rows, const AxisLayout& cols, const PrintSettings& settings) {
    if (settings.showGridlines || (stored && overlaps(*stored, body))) return true;
    const auto& meta = sheet.meta();
    if (std::ranges::any_of(meta.merges, [&](const RangeRef& m) { return overlaps(m, body); })) return true;
    for (const auto& rule : meta.conditionalFormats)
        if (std::ranges::any_of(rule.ranges, [&](const RangeRef& r) { return overlaps(r, body); })) return true;
    if (auto it = meta.rowStyles.lower_bound(body.r0); it != meta.rowStyles.end() && it->first <= body.r1) return true;
    if (auto it = meta.colStyles.lower_bound(body.c0); it != meta.colStyles.end() && it->first <= body.c1) return true;
    const Rect shown{cols.offset(body.c0), rows.offset(body.r0),
                     cols.offset(body.c1 + 1) - cols.offset(body.c0),
                     rows.offset(body.r1 + 1) - rows.offset(body.r0)};
    return std::ranges::any_of(meta.objects, [&](const SheetObject& o) { return objectCrosses(o, shown); });
}
}  // namespace

bool objectCrosses(const SheetObject& o, const Rect& area) {
    if (!std::isfinite(o.x) || !std::isfinite(o.y) || !std::isfinite(o.width) || !std::isfinite(o.height))
        return false;
    auto crosses = [](double start, double size, double lo, double length) {
        const double end = start + std::max(size, 0.0);
        return start < lo + length && (end > lo || start >= lo);
    };
    return crosses(o.x, o.width, area.x, area.width) && crosses(o.y, o.height, area.y, area.height);
}

PrintLayout::PrintLayout(const Workbook& workbook, std::int64_t sheetIndex, std::int64_t firstPageNumber,
                         std::optional<std::int64_t> pageLimit)
    : PrintLayout(workbook, sheetIndex, firstPageNumber,
                  workbook.sheets.at(static_cast<std::size_t>(sheetIndex))->meta().print, pageLimit) {}

PrintLayout::PrintLayout(const Workbook& workbook, std::int64_t sheetIndex, std::int64_t firstPageNumber,
                         const PrintSettings& settings, std::optional<std::int64_t> pageLimit)
    : sheetIndex_(sheetIndex), settings_(settings), firstPageNumber_(firstPageNumber) {
    const Sheet& sheet = *workbook.sheets.at(static_cast<std::size_t>(sheetIndex));
    double w = settings_.paperWidthPt, h = settings_.paperHeightPt;
    if (!(std::isfinite(w) && w > 0 && w < 14'400)) w = 612;  // at most 200 inches
    if (!(std::isfinite(h) && h > 0 && h < 14'400)) h = 792;
    paperW_ = settings_.landscape ? std::max(w, h) : std::min(w, h);
    paperH_ = settings_.landscape ? std::min(w, h) : std::max(w, h);
    const double left = margin(settings_.marginLeft, paperW_), right = margin(settings_.marginRight, paperW_);
    const double top = margin(settings_.marginTop, paperH_), bottom = margin(settings_.marginBottom, paperH_);
    content_ = Rect{left, top, std::max(paperW_ - left - right, 72.0), std::max(paperH_ - top - bottom, 72.0)};
    rows_ = rowLayout(sheet);
    cols_ = colLayout(sheet);

    std::optional<RangeRef> area = settings_.printArea;
    if (!area) {
        area = sheet.cells().usedRange(true);
        for (const auto& o : sheet.meta().objects) {
            if (!std::isfinite(o.x) || !std::isfinite(o.y) || !std::isfinite(o.width) || !std::isfinite(o.height)) continue;
            const RangeRef cover(rows_.index(o.y), cols_.index(o.x), rows_.index(o.y + o.height), cols_.index(o.x + o.width));
            area = area ? RangeRef(std::min(area->r0, cover.r0), std::min(area->c0, cover.c0), std::max(area->r1, cover.r1),
                                   std::max(area->c1, cover.c1))
                        : cover;
        }
    }
    if (!area) return;
    const RangeRef a(std::clamp<std::int64_t>(area->r0, 0, AxisLayout::rowCount - 1),
                     std::clamp<std::int64_t>(area->c0, 0, AxisLayout::colCount - 1),
                     std::clamp<std::int64_t>(area->r1, 0, AxisLayout::rowCount - 1),
                     std::clamp<std::int64_t>(area->c1, 0, AxisLayout::colCount - 1));
    const double headW = settings_.showHeadings ? 36 : 0, headH = settings_.showHeadings ? 18 : 0;
    const double areaW = cols_.offset(a.c1 + 1) - cols_.offset(a.c0), areaH = rows_.offset(a.r1 + 1) - rows_.offset(a.r0);
    if (!settings_.fitToWidth && !settings_.fitToHeight) {
        scale_ = static_cast<double>(std::clamp<std::int64_t>(settings_.scalePercent, 10, 400)) / 100.0;
    } else {
        double u = 1;
        if (settings_.fitToWidth && *settings_.fitToWidth >= 1 && areaW > 0)
            u = std::min(static_cast<double>(std::min<std::int64_t>(*settings_.fitToWidth, 10'000)) * (content_.width - headW) / areaW, 1.0);
        if (settings_.fitToHeight && *settings_.fitToHeight >= 1 && areaH > 0)
            u = std::min(static_cast<double>(std::min<std::int64_t>(*settings_.fitToHeight, 10'000)) * (content_.height - headH) / areaH, u);
        scale_ = std::max(std::min(u, 1.0), 0.1);
    }
    auto titleSize = [&](const AxisLayout& axis, const std::optional<IndexRange>& r) {
        if (!r) return 0.0;
        return (axis.offset(r->upperBound + 1) - axis.offset(r->lowerBound)) * scale_;
    };
    const double titleH = titleSize(rows_, settings_.repeatRows), titleW = titleSize(cols_, settings_.repeatCols);
    if (content_.height - headH - titleH < 1 || content_.width - headW - titleW < 1) {
        problem_ = "The rows and columns repeated on every page leave no room for the cells of \"" + sheet.name() +
                   "\": repeat fewer rows or columns, or make the margins smaller.";
        return;
    }
    const auto rowBands = bands(rows_, a.r0, a.r1, scale_, content_.height - headH - titleH + 0.5, settings_.rowBreaks);
    const auto colBands = bands(cols_, a.c0, a.c1, scale_, content_.width - headW - titleW + 0.5, settings_.colBreaks);
    planned_ = static_cast<std::int64_t>(rowBands.size()) * static_cast<std::int64_t>(colBands.size());
    if (pageLimit && planned_ > *pageLimit) return;
    std::int64_t number = firstPageNumber;
    const std::optional<RangeRef> stored = sheet.cells().usedRange(false);
    for (const auto& c : colBands)
        for (const auto& r : rowBands) {
            const RangeRef body(r.lowerBound, c.lowerBound, r.upperBound, c.upperBound);
            if (printsSomething(sheet, stored, body, rows_, cols_, settings_)) pages_.push_back(PrintPage{sheetIndex, r, c, number++});
        }
    planned_ = static_cast<std::int64_t>(pages_.size());
}

void PrintLayout::addBlankPageWhenEmpty() {
    if (!pages_.empty() || planned_ > 0 || problem_) return;
    pages_.push_back(PrintPage{sheetIndex_, IndexRange(0, 0), IndexRange(0, 0), firstPageNumber_, true});
    planned_ = 1;
}

}  // namespace DiduzUI
