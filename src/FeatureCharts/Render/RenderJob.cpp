/*
 * Turns a spec and its captured values into a laid-out scene, then replays that scene on a cairo
 * context or into a new image surface. scene() resolves the data and measures the text, while
 * size(), draw() and image() need only its result, so one scene can be drawn again at another
 * scale. image() takes its dimensions from size() and paints through draw().
 */
#include "FeatureCharts/Render/RenderJob.hpp"

#include <cmath>

#include <cairo.h>

#include "DiduzCharts/Canvas/CairoChartCanvas.hpp"
#include "DiduzCharts/Canvas/PangoTextMeasurer.hpp"
#include "DiduzCharts/Data/ChartData.hpp"
#include "DiduzCharts/Render/ChartRenderer.hpp"

namespace FeatureCharts {

using DiduzCharts::Size;

const DiduzCharts::TextMeasurer& threadMeasurer() {
    // Built on a thread's first call and destroyed when that thread ends, so the returned
    // reference must not outlive the thread or be handed to another.
    thread_local DiduzCharts::PangoTextMeasurer measurer;
    return measurer;
}

namespace {

// A chart scene with one centred note and no marks.
DiduzCharts::ChartScene noteScene(Size size, std::string_view text) {
    DiduzCharts::ChartSpec empty;
    empty.title = std::string(text);
    DiduzCharts::ChartData data;
    return DiduzCharts::ChartRenderer::scene(empty, data, size, threadMeasurer());
}

}  // namespace

RenderJob::Scene RenderJob::scene(Size size, bool thumbnail) const {
    const ChartSnapshot empty;
    // A job without a snapshot reads the local empty one, so the code below needs no null check.
    const ChartSnapshot& source = snapshot ? *snapshot : empty;
    if (source.overBudget()) {
        if (const auto* f = std::get_if<DiduzCharts::FigureSpec>(&content)) size = Size{f->width, f->height};
        return noteScene(size, tooMuchDataText);
    }
    if (const auto* spec = std::get_if<DiduzCharts::ChartSpec>(&content)) {
        const auto data = DiduzCharts::ChartData::resolve(*spec, source, formatter);
        return DiduzCharts::ChartRenderer::scene(*spec, data, size, threadMeasurer(), std::nullopt, formatter, thumbnail);
    }
    return DiduzCharts::FigureRenderer::scene(std::get<DiduzCharts::FigureSpec>(content), source, threadMeasurer(),
                                              formatter);
}

Size RenderJob::size(const Scene& scene) {
    return std::visit([](const auto& s) { return s.layout.size; }, scene);
}

void RenderJob::draw(const Scene& scene, cairo_t* cr) {
    DiduzCharts::CairoChartCanvas canvas(cr);
    std::visit([&](const auto& s) { s.draw(canvas); }, scene);
}

std::optional<Surface> RenderJob::image(const Scene& scene, double scale, Edges edges) {
    const Size s = size(scene);
    const double pw = std::ceil(s.width * scale), ph = std::ceil(s.height * scale);
    if (!std::isfinite(pw) || !std::isfinite(ph) || pw < 1 || ph < 1 || pw > maxSide || ph > maxSide) return std::nullopt;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(pw), static_cast<int>(ph));
    // Cairo reports failure through the status of the returned object, not a null pointer, and
    // even an error surface is released with destroy.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return std::nullopt;
    }
    cairo_t* cr = cairo_create(surface);
    // Scales by the rounded pixel size, so the drawing fills the last pixel: 100.5 points at scale
    // 1 gives 101 pixels and a factor of 101 / 100.5.
    cairo_scale(cr, pw / s.width, ph / s.height);
    cairo_set_antialias(cr, edges == Edges::quick ? CAIRO_ANTIALIAS_FAST : CAIRO_ANTIALIAS_DEFAULT);
    draw(scene, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    return Surface(surface, cairo_surface_destroy);
}

}  // namespace FeatureCharts
