#include "FeatureCharts/Views/ChartImage.hpp"

#include <cmath>

#include <cairo.h>

#include "DiduzCharts/Canvas/CairoChartCanvas.hpp"

namespace FeatureCharts {

QImage toQImage(const Surface& surface) {
    cairo_surface_t* s = surface.get();
    cairo_surface_flush(s);
    const QImage view(cairo_image_surface_get_data(s), cairo_image_surface_get_width(s), cairo_image_surface_get_height(s),
                      cairo_image_surface_get_stride(s), QImage::Format_ARGB32_Premultiplied);
    return view.copy();
}

QImage drawScene(const RenderJob::Scene& scene, double width, double height, double ratio,
                 const std::function<void(DiduzCharts::ChartCanvas&)>& over) {
    const int pw = std::max(1, static_cast<int>(std::ceil(width * ratio))), ph = std::max(1, static_cast<int>(std::ceil(height * ratio)));
    QImage image(pw, ph, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(image.bits(), CAIRO_FORMAT_ARGB32, pw, ph,
                                                                   static_cast<int>(image.bytesPerLine()));
    cairo_t* cr = cairo_create(surface);
    const auto size = RenderJob::size(scene);
    if (size.width > 0 && size.height > 0) cairo_scale(cr, pw / size.width, ph / size.height);
    cairo_save(cr);
    RenderJob::draw(scene, cr);
    cairo_restore(cr);
    if (over) {
        DiduzCharts::CairoChartCanvas canvas(cr);
        over(canvas);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    image.setDevicePixelRatio(ratio);
    return image;
}

}  // namespace FeatureCharts
