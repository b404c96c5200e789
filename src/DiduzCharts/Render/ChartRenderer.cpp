/*
 * Turns a chart definition and its data into a scene and passes that scene's operations to a
 * canvas. scene() does the building; the other functions reach it directly or through an overload,
 * and differ in where the operations go and what is returned. The overloads taking a
 * ChartDataSource resolve it to ChartData first, then call their namesake. When drawing, one
 * canvas both measures the text and receives the operations, so labels are placed by that canvas's
 * own text metrics.
 */
#include "DiduzCharts/Render/ChartRenderer.hpp"

#include "DiduzCharts/Canvas/CairoChartCanvas.hpp"
#include "DiduzCharts/Canvas/SVGChartCanvas.hpp"

namespace DiduzCharts::ChartRenderer {

ChartScene scene(const ChartSpec& spec, const ChartData& data, Size size, const TextMeasurer& measure,
                 const std::optional<ChartViewport>& viewport, const LabelFormatter& formatter, bool thumbnail) {
    SceneBuilder b(spec, data, size, measure, formatter, viewport);
    // The flag must be in place before a build method runs, since nothing is rebuilt afterwards.
    b.setThumbnail(thumbnail);
    // Reads the builder's size, not the argument, because only the builder's has bad sides
    // replaced by 0. A 0.5 by 200 chart skips the switch but still returns a scene.
    if (b.size().width >= 1 && b.size().height >= 1) {
        switch (spec.kind) {
            case ChartKind::pie:
            case ChartKind::donut:
                b.buildPie(spec.kind == ChartKind::donut);
                break;
            case ChartKind::radar:
                b.buildRadar();
                break;
            case ChartKind::treemap:
                b.buildTreemap();
                break;
            case ChartKind::surface3D:
                b.buildSurface();
                break;
            // A kind without its own case is built as cartesian. The model comes first because it
            // also yields the flipped flag that buildCartesian needs.
            default: {
                auto [model, flipped] = b.cartesianModel();
                b.buildCartesian(model, flipped);
                break;
            }
        }
    }
    // The builder gives up its scene here, so b must not be used afterwards.
    return std::move(b).scene();
}

ChartLayout layout(const ChartSpec& spec, const ChartData& data, Size size, const TextMeasurer& measure) {
    return scene(spec, data, size, measure).layout;
}

ChartLayout draw(const ChartSpec& spec, const ChartData& data, ChartCanvas& canvas, Size size,
                 const std::optional<ChartViewport>& viewport, const LabelFormatter& formatter) {
    ChartScene s = scene(spec, data, size, canvas, viewport, formatter);
    s.draw(canvas);
    // A member of a local is not moved implicitly on return; without std::move the whole layout
    // would be copied.
    return std::move(s.layout);
}

std::optional<std::vector<std::uint8_t>> pngData(const ChartSpec& spec, const ChartData& data, Size size, double scale,
                                                 const std::optional<ChartViewport>& viewport,
                                                 const LabelFormatter& formatter) {
    // The scene is built inside the callback because the measuring canvas is available only there.
    // The captured references hold only while this call lasts.
    return CairoChartCanvas::png(size, scale, [&](ChartCanvas& canvas) {
        scene(spec, data, size, canvas, viewport, formatter).draw(canvas);
    });
}

std::optional<std::vector<std::uint8_t>> pdfData(const ChartSpec& spec, const ChartData& data, Size size,
                                                 const std::optional<ChartViewport>& viewport,
                                                 const LabelFormatter& formatter) {
    return CairoChartCanvas::pdf(size, spec.title, [&](ChartCanvas& canvas) {
        scene(spec, data, size, canvas, viewport, formatter).draw(canvas);
    });
}

std::string svgString(const ChartSpec& spec, const ChartData& data, Size size,
                      const std::optional<ChartViewport>& viewport, const LabelFormatter& formatter) {
    // This canvas lives here, so its text is read out only after the replay has finished.
    SVGChartCanvas canvas(size, "c");
    scene(spec, data, size, canvas, viewport, formatter).draw(canvas);
    return canvas.svgString(spec.title);
}

ChartLayout draw(const ChartSpec& spec, const ChartDataSource& source, ChartCanvas& canvas, Size size,
                 const std::optional<ChartViewport>& viewport, const LabelFormatter& formatter) {
    return draw(spec, ChartData::resolve(spec, source, formatter), canvas, size, viewport, formatter);
}

std::optional<std::vector<std::uint8_t>> pngData(const ChartSpec& spec, const ChartDataSource& source, Size size,
                                                 double scale, const std::optional<ChartViewport>& viewport,
                                                 const LabelFormatter& formatter) {
    return pngData(spec, ChartData::resolve(spec, source, formatter), size, scale, viewport, formatter);
}

std::optional<std::vector<std::uint8_t>> pdfData(const ChartSpec& spec, const ChartDataSource& source, Size size,
                                                 const std::optional<ChartViewport>& viewport,
                                                 const LabelFormatter& formatter) {
    return pdfData(spec, ChartData::resolve(spec, source, formatter), size, viewport, formatter);
}

std::string svgString(const ChartSpec& spec, const ChartDataSource& source, Size size,
                      const std::optional<ChartViewport>& viewport, const LabelFormatter& formatter) {
    return svgString(spec, ChartData::resolve(spec, source, formatter), size, viewport, formatter);
}

}  // namespace DiduzCharts::ChartRenderer
