#include "AnalysisKit/Views/ChartHostView.hpp"

#include <cairo.h>

#include <QEvent>
#include <QImage>
#include <QPainter>

#include "DiduzCharts/Canvas/CairoChartCanvas.hpp"
#include "DiduzCharts/Data/ChartDataSource.hpp"
#include "DiduzCharts/Render/ChartRenderer.hpp"

namespace AnalysisKit {

namespace ResultChartTheme {
DiduzCharts::ChartTheme theme(bool dark, const DiduzCharts::ChartTheme& base) {
    auto t = base.variant(dark);
    using DiduzCore::RGBA;
    t.background = RGBA::hex(dark ? 0x141828 : 0xFFFFFF);
    t.textColor = RGBA::hex(dark ? 0xF2F4FB : 0x0E1222);
    t.secondaryTextColor = RGBA::hex(dark ? 0xA3AAC2 : 0x596078);
    t.gridColor = RGBA::hex(dark ? 0x262C42 : 0xE6E8F0);
    t.fonts = t.fonts.scaled(10);
    return t;
}
}  // namespace ResultChartTheme

ChartHostView::ChartHostView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent, false); }

void ChartHostView::setSpec(std::optional<DiduzCharts::ChartSpec> spec) {
    if (spec_ == spec) return;
    spec_ = std::move(spec);
    update();
}

void ChartHostView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) update();
    QWidget::changeEvent(event);
}

void ChartHostView::paintEvent(QPaintEvent*) {
    if (!spec_ || width() <= 20 || height() <= 20) return;
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    DiduzCharts::ChartSpec spec = *spec_;
    spec.theme = ResultChartTheme::theme(dark, spec.theme);
    const qreal ratio = devicePixelRatioF();
    QImage image(QSize(int(width() * ratio), int(height() * ratio)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(image.bits(), CAIRO_FORMAT_ARGB32, image.width(),
                                                                   image.height(), static_cast<int>(image.bytesPerLine()));
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, ratio, ratio);
    {
        DiduzCharts::CairoChartCanvas canvas(cr);
        DiduzCharts::LiteralDataSource source(false);
        DiduzCharts::ChartRenderer::draw(spec, source, canvas, DiduzCharts::Size{double(width()), double(height())});
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    image.setDevicePixelRatio(ratio);
    QPainter p(this);
    p.drawImage(QPointF(0, 0), image);
    ++draws_;
}

}  // namespace AnalysisKit
