#include "FeatureCharts/Viewer/ChartViewerModel.hpp"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <cmath>

#include "DiduzCharts/Data/ChartDataSource.hpp"
#include "DiduzCharts/Render/ChartRenderer.hpp"
#include "DiduzCore/Engine/InputParser.hpp"
#include "DiduzCore/Engine/RefRewrite.hpp"
#include "DiduzCore/Formula/Printer.hpp"
#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/NameMatch.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "FeatureCharts/Core/ChartFormat.hpp"
#include "FeatureCharts/Core/ChartsState.hpp"
#include "DiduzUI/Session/Providers.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "FeatureCharts/Viewer/SeriesVisibility.hpp"

namespace FeatureCharts {

using DiduzCharts::ChartLayout;
using DiduzCharts::ChartViewport;
using DiduzCharts::Point;

DiduzFormat::FormatLocale ChartViewerModel::locale() const {
    const auto s = session_.lock();
    const DiduzUI::Workspace& workspace = s ? s->workspace() : DiduzUI::Workspace::shared();
    if (const auto* shown = dynamic_cast<const DiduzUI::FormatDisplayProvider*>(workspace.displayProvider.get())) return shown->locale;
    return DiduzFormat::FormatLocale::enUS();
}

ChartViewerModel::ChartViewerModel(const std::shared_ptr<DiduzUI::WorkbookSession>& session) : session_(session) {
    // The observer holds the session weakly and finds the model through it, so it never outlives either.
    std::weak_ptr<DiduzUI::WorkbookSession> weak = session;
    session->engine().structuralObservers["ai.tarnwick.zelk.charts.whatif"] =
        [weak](const DiduzCore::RefTransform& t, DiduzCore::Workbook& w) {
            if (auto s = weak.lock()) ChartViewerModel::of(*s).remapTarget(t, w);
        };
    ChartsState& state = ChartsState::of(*session);
    shownID_ = state.viewerObjectID.get();
    shownWatch_ = state.viewerObjectID.observe([this](const std::optional<Platform::Uuid>& id) { showChart(id); });
}

void ChartViewerModel::showChart(const std::optional<Platform::Uuid>& id) {
    if (id == shownID_) return;
    shownID_ = id;
    viewport.set(std::nullopt);
    hiddenSeries.set({});
    linked.set(std::nullopt);
    hover.set(std::nullopt);
    focus.set(std::nullopt);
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
    const ChartSpec full = value->resolved(dark);
    auto [spec, map] = SeriesVisibility::apply(full, hiddenSeries.get());
    auto snapshot = std::make_shared<const ChartSnapshot>(ChartSnapshot::captureLocked({full}, s->workbook(), s->engine().lock()));
    const auto formatter = ChartFormat::formatter(locale(), snapshot->date1904());
    Frame f{spec, {}, DiduzCharts::ChartScene{}, size, full, std::move(map), snapshot};
    if (snapshot->overBudget()) {
        f.scene = RenderJob{spec, snapshot, formatter}.scene(size);
        drawnLayout_.reset();
        return f;
    }
    f.data = DiduzCharts::ChartData::resolve(spec, *snapshot, formatter);
    f.scene = DiduzCharts::ChartRenderer::scene(spec, f.data, size, threadMeasurer(), viewport.get(), formatter);
    drawnLayout_ = std::get<DiduzCharts::ChartScene>(f.scene).layout;
    return f;
}

std::vector<std::string> ChartViewerModel::seriesNames() const {
    auto s = session_.lock();
    auto value = chart();
    if (!s || !value) return {};
    std::lock_guard guard(s->engine().lock());
    return DiduzCharts::ChartData::seriesNames(value->spec, DiduzCharts::WorkbookDataSource(s->workbook()));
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
    const ChartSpec full = value->resolved(false);
    ChartSpec spec = SeriesVisibility::apply(full, hiddenSeries.get()).first;
    // The zoomed ranges become the axis bounds, so the file shows what the viewer shows.
    if (drawnLayout_) ViewportMath::bake(viewport.get(), spec, *drawnLayout_);
    const ChartSnapshot snapshot = ChartSnapshot::captureLocked({full}, s->workbook(), s->engine().lock());
    if (snapshot.overBudget()) return std::nullopt;
    const auto [w, h] = exportSize();
    return ChartExporter::data(spec, snapshot, w, h, format, scale, ChartFormat::formatter(locale(), snapshot.date1904()));
}

void ChartViewerModel::copy(const Pasteboard& pasteboard) const {
    auto s = session_.lock();
    if (!s || !chart()) return;
    const auto pdf = exportData(ChartExportFormat::pdf, 1), png = exportData(ChartExportFormat::png, 2);
    if (!pdf && !png) {
        s->statusMessage.set(std::string("Nothing to export."));
        return;
    }
    pasteboard(pdf, png);
    s->statusMessage.set(std::string("Chart copied (PDF and PNG)"));
}

namespace {

const DiduzCharts::ChartLayout* layoutOf(const std::optional<ChartViewerModel::Frame>& f) {
    if (!f || !std::holds_alternative<DiduzCharts::ChartScene>(f->scene)) return nullptr;
    return &std::get<DiduzCharts::ChartScene>(f->scene).layout;
}

}  // namespace

void ChartViewerModel::zoomBy(double factor, std::optional<Point> around, DiduzCharts::Size size) {
    const auto f = frame(size, false);
    const auto* layout = layoutOf(f);
    if (!layout) return;
    const Point at = around.value_or(Point{layout->plotRect.midX(), layout->plotRect.midY()});
    const auto next = ViewportMath::zoom(*layout, factor, at);
    if (!next) return;
    // Zoomed out as far as the whole chart or beyond: the automatic ranges again, never wider than the data.
    const auto whole = DiduzCharts::ChartRenderer::layout(f->spec, f->data, size, threadMeasurer()).viewport();
    if (whole && ViewportMath::covers(*next, *whole)) {
        resetView();
        return;
    }
    viewport.set(next);
}

bool ChartViewerModel::zoomTo(DiduzCharts::Rect r, DiduzCharts::Size size) {
    const auto f = frame(size, false);
    const auto* layout = layoutOf(f);
    if (!layout) return false;
    const auto next = ViewportMath::zoom(*layout, r, 6);
    if (!next) return false;
    viewport.set(next);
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

void ChartViewerModel::pan(Point from, Point to, DiduzCharts::Size size) {
    const auto f = frame(size, false);
    const auto* layout = layoutOf(f);
    if (!layout) return;
    if (const auto next = ViewportMath::pan(*layout, from, to)) viewport.set(next);
}

void ChartViewerModel::resetView() { viewport.set(std::nullopt); }

void ChartViewerModel::toggleSeries(std::int64_t index) {
    const auto value = chart();
    if (!value || !SeriesVisibility::canToggle(value->spec.kind)) return;
    const auto count = static_cast<std::int64_t>(value->spec.series.size());
    if (index < 0 || index >= count) return;
    auto h = hiddenSeries.get();
    if (!h.erase(index)) {
        if (static_cast<std::int64_t>(h.size()) >= count - 1) {
            focus.set(std::nullopt);
            return;
        }
        h.insert(index);
    }
    hiddenSeries.set(h);
    focus.set(std::nullopt);
}

std::optional<ChartTooltip> ChartViewerModel::tooltip(const Frame& f, std::optional<Point> at) const {
    if (!std::holds_alternative<DiduzCharts::ChartScene>(f.scene)) return std::nullopt;
    const auto& layout = std::get<DiduzCharts::ChartScene>(f.scene).layout;
    if (focus.get())
        if (const auto* item = layout.item(focus.get()->series, focus.get()->point))
            return ChartTooltip::make(f.spec, f.data, layout, *item, std::nullopt, locale());
    if (!at) return std::nullopt;
    return ChartTooltip::make(f.spec, f.data, layout, *at, 28, locale());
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

std::string format(double value, std::string_view decimalPoint) {
    if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : value > 0 ? "\u221E" : "-\u221E";
    if (value == 0) return "0";
    // Rounded to eight significant digits by the exact shortest-free printing, then written out in full.
    char buf[64];
    const auto end =
        std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 7).ptr;
    const std::string text(buf, end);  // d.ddddddde±XX
    const auto e = text.find('e');
    std::string digits = text.substr(0, 1) + text.substr(2, e - 2);
    int exponent = 0;
    std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
    std::string whole, fraction;
    if (exponent >= static_cast<int>(digits.size()) - 1) {
        whole = digits +
                std::string(static_cast<std::size_t>(exponent - static_cast<int>(digits.size()) + 1), '0');
    } else if (exponent >= 0) {
        whole = digits.substr(0, static_cast<std::size_t>(exponent) + 1);
        fraction = digits.substr(static_cast<std::size_t>(exponent) + 1);
    } else {
        whole = "0";
        fraction = std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    }
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    std::string out = value < 0 ? "-" + whole : whole;
    if (!fraction.empty()) out += std::string(decimalPoint) + fraction;
    return out;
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
        shown = ChartFormat::display(v.asNumber(), code, locale(), workbook.date1904);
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

void ChartViewerModel::refreshWhatIf() {
    auto s = session_.lock();
    auto target = whatIf.get();
    if (!s || !target || dragRevision_) return;
    const auto index = s->workbook().sheetIndex(target->sheetID);
    const auto number = index ? inputNumber(s->workbook(), *index, target->cell) : std::nullopt;
    if (!number) {
        whatIf.set(std::nullopt);
        return;
    }
    if (*number == target->value) return;
    target->value = *number;
    whatIf.set(target);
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
