#include "FeatureCharts/Viewer/ChartViewerModel.hpp"

#include <algorithm>
#include <cmath>

#include "DiduzCharts/Render/ChartRenderer.hpp"
#include "DiduzCore/Engine/InputParser.hpp"
#include "DiduzCore/Engine/RefRewrite.hpp"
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

std::optional<DiduzCore::DiduzObject> ChartViewerModel::object() const {
    auto s = session_.lock();
    if (!s) return std::nullopt;
    // Opened from the menu rather than from a chart: the selected chart, else the sheet's first chart.
    auto id = ChartsState::of(*s).viewerObjectID.get();
    if (!id)
        if (auto selected = s->selectedObject(); selected && selected->kind == ChartSpec::objectKind) id = selected->id;
    if (!id)
        for (const auto& o : s->diduz().meta().objects)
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
    const auto& hidden = hiddenSeries.get();
    std::vector<DiduzCharts::SeriesSpec> shown;
    for (std::size_t i = 0; i < spec.series.size(); ++i)
        if (!hidden.contains(static_cast<std::int64_t>(i))) shown.push_back(spec.series[i]);
    spec.series = std::move(shown);
    auto snapshot = std::make_shared<const ChartSnapshot>(ChartSnapshot::captureLocked({spec}, s->workbook(), s->engine().lock()));
    const auto formatter = ChartFormat::formatter(DiduzFormat::FormatLocale::enUS(), snapshot->date1904());
    Frame f{spec, {}, DiduzCharts::ChartScene{}, size};
    if (snapshot->overBudget()) {
        f.scene = RenderJob{spec, snapshot, formatter}.scene(size);
        return f;
    }
    f.data = DiduzCharts::ChartData::resolve(spec, *snapshot, formatter);
    f.scene = DiduzCharts::ChartRenderer::scene(spec, f.data, size, threadMeasurer(), viewport.get(), formatter);
    return f;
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

bool ChartViewerModel::setWhatIfTarget(std::int64_t sheetIndex, DiduzCore::CellRef cell) {
    auto s = session_.lock();
    if (!s || sheetIndex < 0 || sheetIndex >= static_cast<std::int64_t>(s->workbook().sheets.size())) return false;
    const auto& sheet = *s->workbook().sheets[static_cast<std::size_t>(sheetIndex)];
    const DiduzCore::Value v = s->engine().value(sheetIndex, cell.row, cell.col);
    if (!v.isNumber()) return false;
    const double x = v.asNumber();
    const double span = x == 0 ? 100 : std::fabs(x);
    whatIf.set(WhatIfTarget{sheet.id(), cell, x - span, x + span, x});
    return true;
}

bool ChartViewerModel::setWhatIfValue(double value) {
    auto s = session_.lock();
    auto target = whatIf.get();
    if (!s || !target || !std::isfinite(value)) return false;
    const auto index = s->workbook().diduzIndex(target->diduzID);
    if (!index) {
        whatIf.set(std::nullopt);
        s->statusMessage.set(std::string("The what-if cell's sheet was deleted."));
        return false;
    }
    if (!s->editable({DiduzCore::RangeRef(target->cell)}, DiduzCore::EditKind::content, *index)) return false;
    s->perform("What-If", DiduzUI::MutationOrigin::interface, [&](DiduzCore::CalcEngine& e) {
        e.set(*index, target->cell.row, target->cell.col, DiduzCore::CellInput::value(DiduzCore::Value::num(value)));
    });
    target->value = value;
    whatIf.set(target);
    return true;
}

bool ChartViewerModel::dragWhatIf(double value) {
    auto s = session_.lock();
    if (!s) return false;
    if (dragRevision_ && *dragRevision_ == s->modelRevision() && s->canUndo()) s->undo();
    if (!setWhatIfValue(value)) return false;
    dragRevision_ = s->modelRevision();
    return true;
}

void ChartViewerModel::remapTarget(const DiduzCore::RefTransform& t, const DiduzCore::Workbook& workbook) {
    auto target = whatIf.get();
    if (!target) return;
    const auto index = workbook.diduzIndex(target->diduzID);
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
                return DiduzCore::namesMatch(c.diduz, name);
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
