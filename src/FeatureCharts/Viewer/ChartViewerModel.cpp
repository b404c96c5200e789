#include "FeatureCharts/Viewer/ChartViewerModel.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "DiduzCharts/Render/ChartRenderer.hpp"
#include "DiduzCore/Engine/InputParser.hpp"
#include "DiduzCore/Engine/RefRewrite.hpp"
#include "DiduzCore/Formula/Printer.hpp"
#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/NameMatch.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "FeatureCharts/Core/ChartFormat.hpp"
#include "FeatureCharts/Core/ChartsState.hpp"

namespace FeatureCharts {

using DiduzCharts::ChartLayout;
using DiduzCharts::ChartViewport;
using DiduzCharts::Point;

namespace ViewportMath {

std::optional<ChartViewport> full(const ChartLayout& layout) {
    if (!layout.xAxis || !layout.yAxis) return std::nullopt;
    const Point a{layout.plotRect.x, layout.plotRect.y + layout.plotRect.height};
    const Point b{layout.plotRect.x + layout.plotRect.width, layout.plotRect.y};
    auto lo = layout.dataPoint(a, DiduzCharts::SeriesAxis::primary), hi = layout.dataPoint(b, DiduzCharts::SeriesAxis::primary);
    if (!lo || !hi || !std::isfinite(lo->first + hi->first + lo->second + hi->second)) return std::nullopt;
    ChartViewport v;
    v.x = std::pair{lo->first, hi->first};
    v.y = std::pair{lo->second, hi->second};
    return v;
}

ChartViewport zoomed(const ChartViewport& v, const ChartLayout& layout, double factor, Point around) {
    auto at = layout.dataPoint(around, DiduzCharts::SeriesAxis::primary);
    std::optional<double> ax, ay;
    if (at && std::isfinite(at->first)) ax = at->first;
    if (at && std::isfinite(at->second)) ay = at->second;
    return v.zoomed(factor, ax, ay, false, false);
}

ChartViewport panned(const ChartViewport& v, const ChartLayout& layout, double dx, double dy) {
    const auto& p = layout.plotRect;
    if (!(p.width > 0 && p.height > 0) || !v.x || !v.y) return v;
    const double ux = (v.x->second - v.x->first) / p.width, uy = (v.y->second - v.y->first) / p.height;
    return v.panned(-dx * ux, dy * uy);
}

}  // namespace ViewportMath

std::string chartTooltip(const DiduzCharts::ChartHitItem& item, const DiduzCharts::ChartSpec& spec,
                         const DiduzCharts::ChartData& data) {
    std::string series = item.seriesIndex >= 0 && item.seriesIndex < static_cast<std::int64_t>(data.series.size())
                             ? data.series[static_cast<std::size_t>(item.seriesIndex)].name
                             : std::string();
    if (series.empty()) series = "Series " + std::to_string(item.seriesIndex + 1);
    std::string category = item.label.empty() ? data.categoryLabel(static_cast<std::size_t>(std::max<std::int64_t>(item.pointIndex, 0)))
                                              : item.label;
    const std::string value = ChartFormat::display(item.y, spec.yAxis.numberFormat, DiduzFormat::FormatLocale::enUS(), data.date1904);
    return series + ": " + category + ", " + value;
}

std::string ChartTooltipText::text() const {
    std::string out;
    auto line = [&](const std::string& l) {
        if (l.empty()) return;
        if (!out.empty()) out += "\n";
        out += l;
    };
    line(title);
    for (const auto& [name, value] : rows) line(name.empty() ? value : name + ": " + value);
    return out;
}

ChartTooltipText chartTooltipText(const DiduzCharts::ChartHitItem& item, const DiduzCharts::ChartLayout& layout,
                                  const ChartSpec& spec, const DiduzCharts::ChartData& data) {
    using K = DiduzCharts::ChartKind;
    auto seriesName = [&](std::int64_t i) {
        std::string n = i >= 0 && i < static_cast<std::int64_t>(data.series.size()) ? data.series[static_cast<std::size_t>(i)].name : "";
        return n.empty() ? "Series " + std::to_string(i + 1) : n;
    };
    auto number = [&](std::optional<double> v) {
        return ChartFormat::display(v, spec.yAxis.numberFormat, DiduzFormat::FormatLocale::enUS(), data.date1904);
    };
    const std::string category = item.label.empty() ? data.categoryLabel(static_cast<std::size_t>(std::max<std::int64_t>(item.pointIndex, 0)))
                                                    : item.label;
    ChartTooltipText t;
    switch (spec.kind) {
    case K::line: case K::bar: case K::column: case K::area: case K::combo: case K::radar: case K::timeSeries: {
        // Every series at the category, in series order.
        t.title = spec.kind == K::timeSeries && item.x ? ChartFormat::display(item.x, spec.xAxis.numberFormat.empty() ? "yyyy-mm-dd" : spec.xAxis.numberFormat,
                                                                              DiduzFormat::FormatLocale::enUS(), data.date1904)
                                                       : category;
        std::vector<const DiduzCharts::ChartHitItem*> same;
        for (const auto& other : layout.hitItems)
            if (other.pointIndex == item.pointIndex) same.push_back(&other);
        std::stable_sort(same.begin(), same.end(), [](auto* a, auto* b) { return a->seriesIndex < b->seriesIndex; });
        for (const auto* other : same) {
            t.rows.emplace_back(seriesName(other->seriesIndex), number(other->y));
            if (other != &item) t.aligned.push_back(other);
        }
        break;
    }
    case K::scatter: case K::bubble: {
        t.title = seriesName(item.seriesIndex);
        t.rows.emplace_back(spec.xAxis.title.empty() ? "x" : spec.xAxis.title, ChartFormat::display(item.x, spec.xAxis.numberFormat));
        t.rows.emplace_back(spec.yAxis.title.empty() ? "y" : spec.yAxis.title, number(item.y));
        if (spec.kind == K::bubble && item.seriesIndex >= 0 && item.seriesIndex < static_cast<std::int64_t>(data.series.size())) {
            const auto& sizes = data.series[static_cast<std::size_t>(item.seriesIndex)].size;
            if (item.pointIndex >= 0 && item.pointIndex < static_cast<std::int64_t>(sizes.size()))
                t.rows.emplace_back("Size", ChartFormat::display(sizes[static_cast<std::size_t>(item.pointIndex)], ""));
        }

        break;
    }
    case K::pie: case K::donut: case K::treemap: case K::waterfall: {
        t.title = category;
        t.rows.emplace_back("", number(item.y));
        double total = 0;
        for (const auto& other : layout.hitItems)
            if (other.seriesIndex == item.seriesIndex && other.y) total += *other.y;
        if ((spec.kind == K::pie || spec.kind == K::donut) && item.y && total > 0)
            t.rows.emplace_back("Share", ChartFormat::display(*item.y / total, "0.0%"));
        break;
    }
    case K::candlestick: {
        t.title = category;
        if (item.seriesIndex == 0 && !data.series.empty() && item.pointIndex >= 0) {
            const auto& s0 = data.series[0];
            const auto at = static_cast<std::size_t>(item.pointIndex);
            auto price = [&](const char* name, const std::vector<std::optional<double>>& v) {
                if (at < v.size()) t.rows.emplace_back(name, number(v[at]));
            };
            price("Open", s0.open), price("High", s0.high), price("Low", s0.low), price("Close", s0.close);
        } else {
            t.rows.emplace_back(seriesName(item.seriesIndex), number(item.y));
        }
        break;
    }
    default:
        t.title = seriesName(item.seriesIndex);
        t.rows.emplace_back(category, item.y ? number(item.y) : std::string());
        break;
    }
    return t;
}

ChartViewerModel::ChartViewerModel(const std::shared_ptr<DiduzUI::WorkbookSession>& session) : session_(session) {
    // The observer holds the session weakly and finds the model through it, so it never outlives either.
    std::weak_ptr<DiduzUI::WorkbookSession> weak = session;
    session->engine().structuralObservers["ai.tarnwick.zelk.charts.whatif"] =
        [weak](const DiduzCore::RefTransform& t, DiduzCore::Workbook& w) {
            if (auto s = weak.lock()) ChartViewerModel::of(*s).remapTarget(t, w);
        };
}

ChartViewerModel::~ChartViewerModel() = default;

ChartViewerModel& ChartViewerModel::of(DiduzUI::WorkbookSession& session) {
    auto self = session.shared_from_this();
    return *sessionAssociated<ChartViewerModel>(session, "ChartViewerModel", [&] { return new ChartViewerModel(self); });
}

std::optional<DiduzCore::SheetObject> ChartViewerModel::object() const {
    auto s = session_.lock();
    if (!s) return std::nullopt;
    // Opened from the menu rather than from a chart: the selected chart, else the sheet's first chart.
    auto id = ChartsState::of(*s).viewerObjectID.get();
    if (!id)
        if (auto selected = s->selectedObject(); selected && selected->kind == ChartSpec::objectKind) id = selected->id;
    if (!id)
        for (const auto& o : s->sheet().meta().objects)
            if (o.kind == ChartSpec::objectKind) {
                id = o.id;
                break;
            }
    if (!id) return std::nullopt;
    auto found = ChartsState::object(*id, s->workbook());
    if (!found) return std::nullopt;
    return found->object;
}

std::optional<ChartValue> ChartViewerModel::chart() const {
    auto o = object();
    return o ? ChartPayload::chart(*o) : std::nullopt;
}

std::optional<ChartViewerModel::Frame> ChartViewerModel::frame(DiduzCharts::Size size, bool dark) const {
    auto s = session_.lock();
    auto value = chart();
    if (!s || !value) return std::nullopt;
    ChartSpec spec = value->resolved(dark);
    const ChartSpec full = spec;
    const auto& hidden = hiddenSeries.get();
    std::vector<DiduzCharts::SeriesSpec> shown;
    std::vector<std::int64_t> map;
    for (std::size_t i = 0; i < spec.series.size(); ++i)
        if (!hidden.contains(static_cast<std::int64_t>(i))) {
            shown.push_back(spec.series[i]);
            map.push_back(static_cast<std::int64_t>(i));
        }
    spec.series = std::move(shown);
    auto snapshot = std::make_shared<const ChartSnapshot>(ChartSnapshot::captureLocked({full}, s->workbook(), s->engine().lock()));
    const auto formatter = ChartFormat::formatter(DiduzFormat::FormatLocale::enUS(), snapshot->date1904());
    Frame f{spec, {}, DiduzCharts::ChartScene{}, size, full, std::move(map), snapshot};
    if (snapshot->overBudget()) {
        f.scene = RenderJob{spec, snapshot, formatter}.scene(size);
        return f;
    }
    f.data = DiduzCharts::ChartData::resolve(spec, *snapshot, formatter);
    f.scene = DiduzCharts::ChartRenderer::scene(spec, f.data, size, threadMeasurer(), viewport.get(), formatter);
    return f;
}

std::pair<double, double> ChartViewerModel::exportSize() const {
    auto held = [](double v) { return std::isfinite(v) ? std::clamp(v, 40.0, 8000.0) : 640.0; };
    if (useCustomSize.get()) return {held(customWidth.get()), held(customHeight.get())};
    if (auto o = object(); o && o->width > 0 && o->height > 0) return {o->width, o->height};
    return {640, 400};
}

std::optional<std::vector<std::uint8_t>> ChartViewerModel::exportData(ChartExportFormat format, double scale) const {
    auto s = session_.lock();
    auto value = chart();
    if (!s || !value) return std::nullopt;
    ChartSpec spec = value->resolved(false);
    const ChartSpec full = spec;
    const auto& hidden = hiddenSeries.get();
    std::vector<DiduzCharts::SeriesSpec> shown;
    for (std::size_t i = 0; i < full.series.size(); ++i)
        if (!hidden.contains(static_cast<std::int64_t>(i))) shown.push_back(full.series[i]);
    spec.series = std::move(shown);
    // The zoomed ranges become the axis bounds, so the file shows what the viewer shows.
    if (const auto& v = viewport.get()) {
        auto bound = [](DiduzCharts::AxisSpec& axis, const std::optional<std::pair<double, double>>& range) {
            if (!range) return;
            axis.min = std::min(range->first, range->second);
            axis.max = std::max(range->first, range->second);
        };
        bound(spec.xAxis, v->x);
        bound(spec.yAxis, v->y);
        if (v->y2) {
            if (!spec.y2Axis) spec.y2Axis = DiduzCharts::AxisSpec{};
            bound(*spec.y2Axis, v->y2);
        }
    }
    const ChartSnapshot snapshot = ChartSnapshot::captureLocked({full}, s->workbook(), s->engine().lock());
    if (snapshot.overBudget()) return std::nullopt;
    const auto [w, h] = exportSize();
    return ChartExporter::data(spec, snapshot, w, h, format, scale,
                               ChartFormat::formatter(DiduzFormat::FormatLocale::enUS(), snapshot.date1904()));
}

void ChartViewerModel::zoomBy(double factor, Point around, DiduzCharts::Size size) {
    auto f = frame(size, false);
    if (!f) return;
    const auto& layout = std::get<DiduzCharts::ChartScene>(f->scene).layout;
    auto base = viewport.get() ? viewport.get() : ViewportMath::full(layout);
    if (!base) return;
    const double next = std::clamp(zoom.get() * factor, ViewportMath::minZoom, ViewportMath::maxZoom);
    if (next == zoom.get()) return;
    if (next == ViewportMath::minZoom) {
        resetView();
        return;
    }
    viewport.set(ViewportMath::zoomed(*base, layout, next / zoom.get(), around));
    zoom.set(next);
}

bool ChartViewerModel::zoomTo(DiduzCharts::Rect r, DiduzCharts::Size size) {
    auto f = frame(size, false);
    if (!f || !std::holds_alternative<DiduzCharts::ChartScene>(f->scene)) return false;
    const auto& layout = std::get<DiduzCharts::ChartScene>(f->scene).layout;
    const auto& p = layout.plotRect;
    const double x0 = std::max(r.x, p.x), y0 = std::max(r.y, p.y);
    const double x1 = std::min(r.x + r.width, p.x + p.width), y1 = std::min(r.y + r.height, p.y + p.height);
    if (!(x1 - x0 >= 6 && y1 - y0 >= 6)) return false;
    const auto lo = layout.dataPoint({x0, y1}, DiduzCharts::SeriesAxis::primary);
    const auto hi = layout.dataPoint({x1, y0}, DiduzCharts::SeriesAxis::primary);
    const auto base = viewport.get() ? viewport.get() : ViewportMath::full(layout);
    if (!lo || !hi || !base || !std::isfinite(lo->first + lo->second + hi->first + hi->second)) return false;
    DiduzCharts::ChartViewport v;
    v.x = std::pair{std::min(lo->first, hi->first), std::max(lo->first, hi->first)};
    v.y = std::pair{std::min(lo->second, hi->second), std::max(lo->second, hi->second)};
    // The zoom level follows the narrower of the two ranges, so the wheel's limits still hold.
    const double wide = std::max((base->x->second - base->x->first) / (v.x->second - v.x->first),
                                 (base->y->second - base->y->first) / (v.y->second - v.y->first));
    if (!std::isfinite(wide) || zoom.get() * wide > ViewportMath::maxZoom) return false;
    zoom.set(std::max(zoom.get() * wide, ViewportMath::minZoom));
    viewport.set(v);
    return true;
}

const DiduzCharts::ChartHitItem* ChartViewerModel::focusedItem(const Frame& frame, const std::optional<ViewerFocus>& focus) {
    if (!focus || !std::holds_alternative<DiduzCharts::ChartScene>(frame.scene)) return nullptr;
    for (const auto& item : std::get<DiduzCharts::ChartScene>(frame.scene).layout.hitItems)
        if (item.seriesIndex == focus->series && item.pointIndex == focus->point) return &item;
    return nullptr;
}

void ChartViewerModel::moveFocus(int dPoint, int dSeries, DiduzCharts::Size size) {
    auto f = frame(size, false);
    if (!f || !std::holds_alternative<DiduzCharts::ChartScene>(f->scene)) return;
    const auto& layout = std::get<DiduzCharts::ChartScene>(f->scene).layout;
    const auto& items = layout.hitItems;
    if (items.empty()) return;
    if (!focusedItem(*f, focus.get())) {
        const DiduzCharts::ChartHitItem* start = nullptr;
        if (const auto h = hover.get()) start = layout.hitTest(*h, 40);
        if (!start) start = &items.front();
        focus.set(ViewerFocus{start->seriesIndex, start->pointIndex});
        hover.set(std::nullopt);
        return;
    }
    ViewerFocus at = *focus.get();
    if (dPoint != 0) {
        std::vector<std::int64_t> points;
        for (const auto& i : items)
            if (i.seriesIndex == at.series) points.push_back(i.pointIndex);
        std::sort(points.begin(), points.end());
        points.erase(std::unique(points.begin(), points.end()), points.end());
        const auto here = std::find(points.begin(), points.end(), at.point) - points.begin();
        at.point = points[static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(here + dPoint, 0, std::ssize(points) - 1))];
    } else if (dSeries != 0) {
        std::vector<std::int64_t> series;
        for (const auto& i : items) series.push_back(i.seriesIndex);
        std::sort(series.begin(), series.end());
        series.erase(std::unique(series.begin(), series.end()), series.end());
        const auto here = std::find(series.begin(), series.end(), at.series) - series.begin();
        const std::int64_t next = series[static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(here + dSeries, 0, std::ssize(series) - 1))];
        const DiduzCharts::ChartHitItem* nearest = nullptr;
        for (const auto& i : items)
            if (i.seriesIndex == next && (!nearest || std::llabs(i.pointIndex - at.point) < std::llabs(nearest->pointIndex - at.point)))
                nearest = &i;
        at = {next, nearest->pointIndex};
    }
    focus.set(at);
    hover.set(std::nullopt);
}

void ChartViewerModel::pan(double dx, double dy, DiduzCharts::Size size) {
    if (!viewport.get()) return;
    auto f = frame(size, false);
    if (!f) return;
    viewport.set(ViewportMath::panned(*viewport.get(), std::get<DiduzCharts::ChartScene>(f->scene).layout, dx, dy));
}

void ChartViewerModel::resetView() {
    viewport.set(std::nullopt);
    zoom.set(1);
}

void ChartViewerModel::toggleSeries(std::int64_t index) {
    auto h = hiddenSeries.get();
    if (!h.erase(index)) h.insert(index);
    hiddenSeries.set(h);
}

namespace {

constexpr const char* notANumberCell = "Pick a cell that contains a number, not a formula.";
constexpr const char* notACell = "Enter a single cell such as H2 or Sales!H2.";

// The number of a cell the what-if slider may drive: a stored, finite number that no formula or spill wrote.
std::optional<double> inputNumber(const DiduzCore::Workbook& workbook, std::int64_t sheetIndex, DiduzCore::CellRef at) {
    if (sheetIndex < 0 || sheetIndex >= static_cast<std::int64_t>(workbook.sheets.size())) return std::nullopt;
    const auto cell = workbook.sheets[static_cast<std::size_t>(sheetIndex)]->cell(at.row, at.col);
    if (!cell || cell->formula || cell->isSpill || !cell->value.isNumber()) return std::nullopt;
    const double v = cell->value.asNumber();
    return std::isfinite(v) ? std::optional(v) : std::nullopt;
}

std::string sheetCellText(const std::string& sheet, DiduzCore::CellRef cell) {
    return DiduzCore::FormulaPrinter::quoteSheet(sheet) + "!" + DiduzCore::A1::columnName(cell.col) + std::to_string(cell.row + 1);
}

}  // namespace

namespace WhatIfMath {

Range defaultRange(double v) {
    if (v == 0 || !std::isfinite(v)) return {0, 1, 0.01};
    if (std::fabs(v) <= 1) return v > 0 ? Range{0, 1, 0.01} : Range{-1, 0, 0.01};
    const double spacing = std::fabs(v) / 100;
    const double m = std::pow(10.0, std::floor(std::log10(spacing)));
    double step = spacing;
    for (double k : {1.0, 2.0, 5.0, 10.0})
        if (k * m >= spacing) {
            step = k * m;
            break;
        }
    const double h = std::fabs(v) * 0.5;
    return {std::floor((v - h) / step) * step, std::ceil((v + h) / step) * step, step};
}

double snap(double x, double a, double b, double s) {
    const double lo = std::min(a, b), hi = std::max(a, b);
    if (!std::isfinite(x)) return lo;
    const double c = std::clamp(x, lo, hi);
    if (!(std::isfinite(s) && s > 0)) return c;
    const int n = std::clamp(static_cast<int>(std::ceil(-std::log10(s))) + 2, 0, 12);
    const double q = lo + std::round((c - lo) / s) * s;
    const double scale = std::pow(10.0, n);
    return std::clamp(std::round(q * scale) / scale, lo, hi);
}

double stepSize(const WhatIfTarget& t) {
    if (std::isfinite(t.step) && t.step > 0) return t.step;
    const double lo = std::min(t.min, t.max), hi = std::max(t.min, t.max);
    return ((hi > lo ? hi : lo + 1) - lo) / 100;
}

}  // namespace WhatIfMath

namespace ViewerNumber {

std::optional<double> parse(std::string_view text) {
    std::string s;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ' ' || text[i] == '\t') continue;
        if (text.substr(i, 2) == "\xC2\xA0") {
            ++i;
            continue;
        }
        s += text[i];
    }
    if (s.starts_with('+')) s.erase(0, 1);
    auto read = [](const std::string& t) -> std::optional<double> {
        double v = 0;
        const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
        if (t.empty() || ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
        return v;
    };
    if (auto v = read(s)) return v;
    std::ranges::replace(s, ',', '.');
    return read(s);
}

}  // namespace ViewerNumber

std::string LinkedCell::text() const { return sheetCellText(sheet, cell); }

std::string LinkedSelection::text() const { return cell.text() + " = " + (valueText.empty() ? "\u2014" : valueText); }

namespace ChartLinking {

std::optional<LinkedCell> sourceCell(const ChartSpec& spec, std::int64_t seriesIndex, std::int64_t pointIndex, const Shape& shape) {
    using K = DiduzCharts::ChartKind;
    const auto count = static_cast<std::int64_t>(spec.series.size());
    if (seriesIndex < 0 || seriesIndex >= count || pointIndex < 0) return std::nullopt;
    auto series = [&](std::int64_t i) -> const DiduzCharts::SeriesSpec& { return spec.series[static_cast<std::size_t>(i)]; };
    std::optional<DiduzCharts::DataRef> ref;
    std::int64_t index = pointIndex;
    switch (spec.kind) {
    case K::histogram: case K::boxPlot: case K::violin: case K::density: return std::nullopt;
    case K::heatmap: case K::surface3D: case K::contour: {
        if (count == 1) {
            ref = series(0).values;
            break;
        }
        std::int64_t m = 0;
        for (std::int64_t i = 0; i < count; ++i)
            if (series(i).values) {
                const auto [r, c] = shape(*series(i).values);
                m = std::max(m, r * c);
            }
        if (m <= 0 || pointIndex / m >= count) return std::nullopt;
        ref = series(pointIndex / m).values;
        index = pointIndex % m;
        break;
    }
    case K::waterfall: case K::pie: case K::donut: case K::treemap: ref = series(0).values; break;
    case K::candlestick: ref = seriesIndex == 0 ? series(0).close : series(seriesIndex).values; break;
    default: ref = series(seriesIndex).values; break;
    }
    if (!ref || !ref->asRange()) return std::nullopt;
    const auto [rows, cols] = shape(*ref);
    if (cols <= 0 || index >= rows * cols) return std::nullopt;
    const auto& r = ref->asRange()->range;
    const std::int64_t r0 = std::min(r.r0, r.r1), c0 = std::min(r.c0, r.c1);
    return LinkedCell{ref->asRange()->sheet, {r0 + index / cols, c0 + index % cols}};
}

}  // namespace ChartLinking

bool ChartViewerModel::link(const DiduzCharts::ChartHitItem& item, const Frame& frame) {
    auto s = session_.lock();
    if (!s) return false;
    auto fail = [&] {
        linked.set(std::nullopt);
        s->statusMessage.set(std::string("This mark summarises several cells."));
        return false;
    };
    if (item.seriesIndex < 0 || item.seriesIndex >= static_cast<std::int64_t>(frame.map.size())) return fail();
    const auto shape = [&](const DiduzCharts::DataRef& ref) {
        if (frame.snapshot)
            if (auto it = frame.snapshot->table().find(ref); it != frame.snapshot->table().end())
                return std::pair{it->second.rows, it->second.cols};
        return ref.shape();
    };
    const auto cell = ChartLinking::sourceCell(frame.fullSpec, frame.map[static_cast<std::size_t>(item.seriesIndex)],
                                               item.pointIndex, shape);
    if (!cell) return fail();
    const auto& workbook = s->workbook();
    const auto index = workbook.sheetIndex(std::string_view(cell->sheet));
    if (!index) return fail();
    const auto& sheet = *workbook.sheets[static_cast<std::size_t>(*index)];
    const DiduzCore::Value v = s->engine().value(*index, cell->cell.row, cell->cell.col);
    std::string shown;
    if (v.isNumber()) {
        const std::string& code = workbook.styles[sheet.styleID(cell->cell.row, cell->cell.col)].numberFormat;
        shown = ChartFormat::display(v.asNumber(), code, DiduzFormat::FormatLocale::enUS(), workbook.date1904);
    } else if (!v.isBlank()) {
        shown = v.str().value_or(v.description());
    }
    linked.set(LinkedSelection{{sheet.name(), cell->cell}, *index, shown});
    s->statusMessage.set(linked.get()->text());
    return true;
}

void ChartViewerModel::revealLinked() {
    auto s = session_.lock();
    const auto l = linked.get();
    if (!s || !l) return;
    s->studioPane.set(std::nullopt);
    s->select(DiduzCore::RangeRef(l->cell.cell), std::nullopt, l->sheetIndex);
    s->scrollTarget = l->cell.cell;
    s->statusMessage.set(l->text());
}

bool ChartViewerModel::setWhatIfTarget(std::int64_t sheetIndex, DiduzCore::CellRef cell) {
    auto s = session_.lock();
    if (!s) return false;
    endWhatIfDrag();
    const auto x = inputNumber(s->workbook(), sheetIndex, cell);
    if (!x) {
        whatIfMessage.set(std::string(notANumberCell));
        return false;
    }
    const auto& sheet = *s->workbook().sheets[static_cast<std::size_t>(sheetIndex)];
    const auto range = WhatIfMath::defaultRange(*x);
    whatIf.set(WhatIfTarget{sheet.id(), cell, range.min, range.max, *x, range.step});
    whatIfMessage.set(std::nullopt);
    return true;
}

bool ChartViewerModel::setWhatIfTarget(const std::string& text) {
    auto s = session_.lock();
    if (!s) return false;
    const auto parsed = ChartFormat::parse(text, s->sheet().name(), &s->workbook());
    const auto* range = parsed.ref ? parsed.ref->asRange() : nullptr;
    const auto index = range ? s->workbook().sheetIndex(std::string_view(range->sheet)) : std::nullopt;
    if (!range || !index || range->range.r0 != range->range.r1 || range->range.c0 != range->range.c1) {
        whatIfMessage.set(std::string(notACell));
        return false;
    }
    return setWhatIfTarget(*index, {range->range.r0, range->range.c0});
}

bool ChartViewerModel::useActiveCellForWhatIf() {
    auto s = session_.lock();
    return s && setWhatIfTarget(s->sheetIndex(), s->selection().active);
}

void ChartViewerModel::clearWhatIf() {
    endWhatIfDrag();
    whatIf.set(std::nullopt);
    whatIfMessage.set(std::nullopt);
}

bool ChartViewerModel::setWhatIfRange(double min, double max, double step) {
    auto t = whatIf.get();
    if (!t || !std::isfinite(min) || !std::isfinite(max) || !std::isfinite(step)) return false;
    t->min = min, t->max = max, t->step = step;
    whatIf.set(t);
    return true;
}

std::string ChartViewerModel::whatIfTargetText() const {
    auto s = session_.lock();
    const auto t = whatIf.get();
    if (!s || !t) return {};
    const auto index = s->workbook().sheetIndex(t->sheetID);
    return index ? sheetCellText(s->workbook().sheets[static_cast<std::size_t>(*index)]->name(), t->cell) : std::string();
}

bool ChartViewerModel::setWhatIfValue(double value) {
    auto s = session_.lock();
    auto target = whatIf.get();
    if (!s || !target || !std::isfinite(value)) return false;
    const auto index = s->workbook().sheetIndex(target->sheetID);
    if (!index) {
        whatIf.set(std::nullopt);
        s->statusMessage.set(std::string("The what-if cell's sheet was deleted."));
        return false;
    }
    const auto current = inputNumber(s->workbook(), *index, target->cell);
    if (!current) {
        whatIf.set(std::nullopt);
        return false;
    }
    const double v = WhatIfMath::snap(value, target->min, target->max, target->step);
    target->value = v;
    whatIf.set(target);
    if (v == *current) return true;
    if (!s->editable({DiduzCore::RangeRef(target->cell)}, DiduzCore::EditKind::content, *index)) return false;
    s->perform("What-If Slider", DiduzUI::MutationOrigin::interface, [&](DiduzCore::CalcEngine& e) {
        e.set(*index, target->cell.row, target->cell.col, DiduzCore::CellInput::value(DiduzCore::Value::num(v)));
    });
    return true;
}

bool ChartViewerModel::stepWhatIf(int direction) {
    endWhatIfDrag();
    const auto t = whatIf.get();
    return t && setWhatIfValue(t->value + direction * WhatIfMath::stepSize(*t));
}

bool ChartViewerModel::dragWhatIf(double value) {
    auto s = session_.lock();
    if (!s) return false;
    if (const auto t = whatIf.get(); t && WhatIfMath::snap(value, t->min, t->max, t->step) == t->value && dragRevision_) return true;
    if (dragRevision_ && *dragRevision_ == s->modelRevision() && s->canUndo()) s->undo();
    if (!setWhatIfValue(value)) return false;
    dragRevision_ = s->modelRevision();
    return true;
}

void ChartViewerModel::remapTarget(const DiduzCore::RefTransform& t, const DiduzCore::Workbook& workbook) {
    auto target = whatIf.get();
    if (!target) return;
    const auto index = workbook.sheetIndex(target->sheetID);
    if (!index) return;
    const std::string& name = workbook.sheets[static_cast<std::size_t>(*index)]->name();
    const bool onSheet = std::visit(
        [&](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, DiduzCore::RefTransform::InsertRows> ||
                          std::is_same_v<T, DiduzCore::RefTransform::DeleteRows> ||
                          std::is_same_v<T, DiduzCore::RefTransform::InsertCols> ||
                          std::is_same_v<T, DiduzCore::RefTransform::DeleteCols> ||
                          std::is_same_v<T, DiduzCore::RefTransform::Move>)
                return DiduzCore::namesMatch(c.sheet, name);
            else
                return false;
        },
        t.value());
    if (!onSheet) return;
    if (auto moved = t.apply(target->cell)) {
        target->cell = *moved;
        whatIf.set(target);
    } else {
        whatIf.set(std::nullopt);
        if (auto s = session_.lock()) s->statusMessage.set(std::string("The what-if cell was deleted."));
    }
}

}  // namespace FeatureCharts
