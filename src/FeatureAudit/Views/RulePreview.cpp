/*
 * Paints a conditional-format rule as a small picture. setRule stores the new rule and queues a
 * repaint, and paintEvent then picks one of four drawings by the rule's kind: gradient, bars,
 * icons, or sample text for any other kind. All four are cut to one rounded box, whose outline
 * goes on last. Icons take a detour: iconRow lets cairo draw them into the memory of a QImage,
 * which the painter then centres in the box.
 */
#include "FeatureAudit/Views/RulePreview.hpp"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cairo.h>

#include "DiduzUI/Design/Tokens.hpp"
#include "DiduzUI/Grid/IconGlyphs.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "FeatureAudit/Rules/IconSets.hpp"
#include "FeatureAudit/Support/AuditLocalization.hpp"
#include "FeatureAudit/Views/PaneKit.hpp"

namespace FeatureAudit {

namespace P = DiduzUI::ZELK::Palette;
using K = DiduzCore::ConditionalRuleKind;

// The image is sized in device pixels and rounded up so that no edge is cropped: three icons of 10
// with a gap of 2 are 34 wide, so 68 × 20 pixels at a ratio of 2. The minimum of 1 gives an empty
// list a transparent pixel instead of a null image.
QImage iconRow(const std::vector<IconSets::Icon>& icons, double size, double gap, qreal ratio) {
    const int count = static_cast<int>(icons.size());
    const double width = count * size + std::max(0, count - 1) * gap;
    const int pw = std::max(1, static_cast<int>(std::ceil(width * ratio))), ph = std::max(1, static_cast<int>(std::ceil(size * ratio)));
    QImage image(pw, ph, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Cairo draws straight into the image's own buffer, which works because both formats are
    // premultiplied 32-bit ARGB. The surface borrows that memory, so it is flushed and destroyed
    // before the image is handed out.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(image.bits(), CAIRO_FORMAT_ARGB32, pw, ph, static_cast<int>(image.bytesPerLine()));
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, ratio, ratio);
    for (int i = 0; i < count; ++i)
        DiduzUI::IconGlyphs::draw(cr, icons[static_cast<std::size_t>(i)].symbol, i * (size + gap), 0, size,
                                  icons[static_cast<std::size_t>(i)].color);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    image.setDevicePixelRatio(ratio);
    return image;
}

RulePreview::RulePreview(DiduzCore::ConditionalFormat rule, bool large, QWidget* parent)
    : QWidget(parent), rule_(std::move(rule)), large_(large) {
    setObjectName(QStringLiteral("rule-preview"));
    if (large_) {
        setFixedHeight(34);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedSize(46, 20);
    }
    // The rows and the editor that show the swatch describe the rule in words.
    DiduzUI::hideFromAccessibility(*this);
    setFocusPolicy(Qt::NoFocus);
}

void RulePreview::setRule(DiduzCore::ConditionalFormat rule) {
    rule_ = std::move(rule);
    update();
}

QSize RulePreview::sizeHint() const { return large_ ? QSize(240, 34) : QSize(46, 20); }

void RulePreview::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the 1-wide outline on whole pixels.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath clip;
    clip.addRoundedRect(box, 4, 4);
    p.setClipPath(clip);
    p.fillRect(rect(), qcolor(P::surface()));
    const auto& kind = rule_.kind;
    if (const auto* scale = kind.get<K::ColorScale>()) {
        QLinearGradient g(box.topLeft(), box.topRight());
        const auto n = scale->points.size();
        // Colours are spread evenly whatever their thresholds, so three points land at 0, 0.5 and
        // 1. A single point is placed at 0 to avoid dividing zero by zero.
        for (std::size_t i = 0; i < n; ++i)
            g.setColorAt(n == 1 ? 0.0 : double(i) / double(n - 1), qcolor(scale->points[i].color.value_or(DiduzCore::RGBA::white)));
        if (n == 0) g.setColorAt(0, Qt::white);
        p.fillRect(box, g);
    } else if (const auto* bar = kind.get<K::DataBar>()) {
        // The fractions are fixed samples, one per imagined cell. In the small form the box is 45
        // wide, so its one bar is 45 × 0.75 = 33.75 wide.
        const std::vector<double> fractions = large_ ? std::vector<double>{0.35, 0.6, 0.85, 1.0} : std::vector<double>{0.75};
        const double gap = large_ ? 6 : 2;
        const double cell = (box.width() - gap * double(fractions.size() - 1)) / double(fractions.size());
        QColor colour = qcolor(bar->color);
        colour.setAlphaF(colour.alphaF() * 0.75);
        for (std::size_t i = 0; i < fractions.size(); ++i) {
            const double x = box.left() + double(i) * (cell + gap);
            p.fillRect(QRectF(x, box.top(), cell, box.height()), qcolor(P::surface()));
            p.fillRect(QRectF(x, box.top() + 2, cell * fractions[i], box.height() - 4), colour);
        }
    } else if (const auto* set = kind.get<K::IconSet>()) {
        auto icons = IconSets::icons(set->name);
        if (set->reversed) std::reverse(icons.begin(), icons.end());
        const double size = large_ ? 18 : 10, gap = large_ ? 10 : 2;
        const QImage row = iconRow(icons, size, gap, devicePixelRatioF());
        // The row's size is in device pixels; dividing by its ratio gives the size it takes on the
        // widget, which the centring needs.
        const QSizeF shown = QSizeF(row.size()) / row.devicePixelRatio();
        p.drawImage(QPointF(box.center().x() - shown.width() / 2, box.center().y() - shown.height() / 2), row);
    } else {
        const auto& style = rule_.style;
        if (style.fill) p.fillRect(box, qcolor(*style.fill));
        QFont font = this->font();
        font.setPointSizeF(large_ ? 13 : 10.5);
        font.setBold(style.bold.value_or(false));
        font.setItalic(style.italic.value_or(false));
        font.setStrikeOut(style.strikethrough.value_or(false));
        p.setFont(font);
        p.setPen(style.textColor ? qcolor(*style.textColor) : qcolor(P::textPrimary()));
        p.drawText(box, Qt::AlignCenter, qs(T(large_ ? "AaBbCc 123" : "Aa1")));
    }
    // The clip follows the same path as the outline and would cut off the outer half of its line.
    p.setClipping(false);
    p.setPen(QPen(qcolor(P::hairline()), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box, 4, 4);
}

}  // namespace FeatureAudit
