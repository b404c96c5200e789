#include "DiduzUI/Views/ChromeWidgets.hpp"

#include <cmath>

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "DiduzUI/Views/SymbolIcons.hpp"
#include "DiduzUI/Views/SymbolStrokes.hpp"

// The chrome's colours and fonts in Qt terms, and the symbols it draws itself in strokes of their colour.

namespace DiduzUI {

QColor chromeColor(const Color& r) {
    return QColor::fromRgbF(static_cast<float>(r.red), static_cast<float>(r.green), static_cast<float>(r.blue),
                            static_cast<float>(r.alpha));
}

QColor chromeColor(const DynamicColor& c, Appearance appearance) { return chromeColor(c.resolve(appearance)); }

QFont chromeFont(const ZELK::FontSpec& spec) {
    QFont f(spec.monospaced ? QStringLiteral("Liberation Mono") : QStringLiteral("Liberation Sans"));
    f.setPointSizeF(spec.size > 0 && std::isfinite(spec.size) ? spec.size : 12);
    switch (spec.weight) {
    case ZELK::FontWeight::medium: f.setWeight(QFont::Medium); break;
    case ZELK::FontWeight::semibold: f.setWeight(QFont::DemiBold); break;
    case ZELK::FontWeight::bold:
    case ZELK::FontWeight::heavy:
    case ZELK::FontWeight::black: f.setWeight(QFont::Bold); break;
    default: break;
    }
    return f;
}

QFont chromeFont(ZELK::TextStyle style, double scale) { return chromeFont(ZELK::font(style, scale)); }

namespace {

// The shield of the privacy and review symbols, in the box's fractions that `at` maps to points.
template <class At>
QPainterPath shieldOutline(const At& at) {
    QPainterPath shield;
    shield.moveTo(at(0.5, 0.1));
    shield.lineTo(at(0.84, 0.22));
    shield.cubicTo(at(0.84, 0.56), at(0.72, 0.78), at(0.5, 0.9));
    shield.cubicTo(at(0.28, 0.78), at(0.16, 0.56), at(0.16, 0.22));
    shield.closeSubpath();
    return shield;
}

// A four-pointed star of radius `rad` around (cx, cy), its sides curving in towards the centre, filled;
// `at` turns the symbol box's fractions into points.
template <class At>
void fillSparkle(QPainter& p, const At& at, double cx, double cy, double rad, const QColor& color) {
    QPainterPath path;
    path.moveTo(at(cx, cy - rad));
    path.quadTo(at(cx, cy), at(cx + rad, cy));
    path.quadTo(at(cx, cy), at(cx, cy + rad));
    path.quadTo(at(cx, cy), at(cx - rad, cy));
    path.quadTo(at(cx, cy), at(cx, cy - rad));
    p.fillPath(path, color);
}

bool paintBarSymbol(QPainter& p, const QRectF& box, std::string_view symbol, const QColor& color, double weight);

}  // namespace

void paintChromeButtonFace(QPainter& p, const QRectF& r, const ChromeButtonLook& look) {
    p.setPen(Qt::NoPen);
    p.setBrush(chromeColor(look.fill));
    p.drawRoundedRect(r, look.cornerRadius, look.cornerRadius);
    if (look.borderWidth > 0) {
        const double half = look.borderWidth / 2;
        p.setPen(QPen(chromeColor(look.borderColor), look.borderWidth));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(half, half, -half, -half), look.cornerRadius, look.cornerRadius);
    }
}

bool paintSymbol(QPainter& p, const QRectF& box, std::string_view symbol, const QColor& color, double weight) {
    const QRectF r = beginSymbol(p, box, color, weight);
    const double s = r.width();
    auto at = [&r](double fx, double fy) { return QPointF(r.left() + fx * r.width(), r.top() + fy * r.height()); };
    bool drawn = true;
    if (symbol == "xmark") {
        p.drawLine(at(0.22, 0.22), at(0.78, 0.78));
        p.drawLine(at(0.78, 0.22), at(0.22, 0.78));
    } else if (symbol == "checkmark") {
        p.drawPolyline(QPolygonF({at(0.18, 0.52), at(0.42, 0.76), at(0.84, 0.26)}));
    } else if (symbol == "chevron.up") {
        p.drawPolyline(QPolygonF({at(0.2, 0.66), at(0.5, 0.34), at(0.8, 0.66)}));
    } else if (symbol == "chevron.down") {
        p.drawPolyline(QPolygonF({at(0.2, 0.36), at(0.5, 0.68), at(0.8, 0.36)}));
    } else if (symbol == "chevron.left") {
        p.drawPolyline(QPolygonF({at(0.64, 0.2), at(0.32, 0.5), at(0.64, 0.8)}));
    } else if (symbol == "chevron.right") {
        p.drawPolyline(QPolygonF({at(0.36, 0.2), at(0.68, 0.5), at(0.36, 0.8)}));
    } else if (symbol == "function") {
        QFont f(QStringLiteral("Liberation Serif"));
        f.setItalic(true);
        f.setWeight(QFont::DemiBold);
        f.setPixelSize(static_cast<int>(std::lround(s * 1.25)));
        p.setFont(f);
        p.drawText(r, Qt::AlignCenter, QStringLiteral("ƒ"));
    } else if (symbol == "paintbrush" || symbol == "paintbrush.pointed" || symbol == "paintbrush.pointed.fill") {
        // A brush leaning right: a thin handle, a wider ferrule and a broad tuft of bristles, so that
        // it reads as a brush, not a stroke, at toolbar sizes.
        p.translate(r.center());
        p.rotate(42);
        const double u = s / 100;
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(QRectF(-5 * u, -50 * u, 10 * u, 44 * u), 5 * u, 5 * u);
        p.drawRoundedRect(QRectF(-14 * u, -8 * u, 28 * u, 14 * u), 3 * u, 3 * u);
        QPainterPath tuft;
        tuft.moveTo(-16 * u, 10 * u);
        tuft.lineTo(16 * u, 10 * u);
        tuft.cubicTo(20 * u, 30 * u, 10 * u, 46 * u, -2 * u, 52 * u);
        tuft.cubicTo(-10 * u, 40 * u, -20 * u, 28 * u, -16 * u, 10 * u);
        p.drawPath(tuft);
    } else if (symbol == "exclamationmark.triangle.fill") {
        p.setBrush(color);
        p.drawPolygon(QPolygonF({at(0.5, 0.1), at(0.92, 0.86), at(0.08, 0.86)}));
        p.setPen(QPen(Qt::white, weight, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(at(0.5, 0.38), at(0.5, 0.6));
        p.drawPoint(at(0.5, 0.74));
    } else if (symbol == "sparkles") {
        // One large four-pointed star and a small one above it, filled.
        auto star = [&](double cx, double cy, double rad) { fillSparkle(p, at, cx, cy, rad, color); };
        star(0.42, 0.58, 0.36);
        star(0.78, 0.22, 0.18);
    } else if (symbol == "chart.bar.xaxis") {
        // Three bars of rising height on a baseline.
        p.drawLine(at(0.12, 0.84), at(0.88, 0.84));
        p.setBrush(color);
        p.drawRect(QRectF(at(0.2, 0.56), at(0.32, 0.84)));
        p.drawRect(QRectF(at(0.44, 0.36), at(0.56, 0.84)));
        p.drawRect(QRectF(at(0.68, 0.18), at(0.8, 0.84)));
    } else if (symbol == "arrow.triangle.branch") {
        // A stem that forks into two arrows.
        p.drawLine(at(0.5, 0.88), at(0.5, 0.5));
        p.drawPolyline(QPolygonF({at(0.5, 0.5), at(0.24, 0.22)}));
        p.drawPolyline(QPolygonF({at(0.5, 0.5), at(0.76, 0.22)}));
        p.drawPolyline(QPolygonF({at(0.22, 0.4), at(0.22, 0.2), at(0.42, 0.2)}));
        p.drawPolyline(QPolygonF({at(0.58, 0.2), at(0.78, 0.2), at(0.78, 0.4)}));
    } else if (symbol == "sparkle.magnifyingglass") {
        // A magnifying glass with a small four-pointed star inside.
        p.drawEllipse(QRectF(at(0.12, 0.12), at(0.66, 0.66)));
        p.drawLine(at(0.6, 0.6), at(0.88, 0.88));
        QPainterPath star;
        star.moveTo(at(0.39, 0.24));
        star.quadTo(at(0.39, 0.39), at(0.54, 0.39));
        star.quadTo(at(0.39, 0.39), at(0.39, 0.54));
        star.quadTo(at(0.39, 0.39), at(0.24, 0.39));
        star.quadTo(at(0.39, 0.39), at(0.39, 0.24));
        p.fillPath(star, color);
    } else if (symbol == "checkmark.shield") {
        // A shield with a check mark.
        const QPainterPath shield = shieldOutline(at);
        p.drawPath(shield);
        p.drawPolyline(QPolygonF({at(0.33, 0.5), at(0.46, 0.63), at(0.68, 0.38)}));
    } else if (symbol == "square.grid.3x3.square") {
        p.drawRoundedRect(QRectF(at(0.14, 0.14), at(0.86, 0.86)), 1.5, 1.5);
        for (double f : {0.38, 0.62}) {
            p.drawLine(at(0.14, f), at(0.86, f));
            p.drawLine(at(f, 0.14), at(f, 0.86));
        }
    } else if (symbol == "tablecells") {
        p.drawRoundedRect(QRectF(at(0.14, 0.2), at(0.86, 0.8)), 1.5, 1.5);
        p.drawLine(at(0.14, 0.4), at(0.86, 0.4));
        p.drawLine(at(0.14, 0.6), at(0.86, 0.6));
        p.drawLine(at(0.5, 0.2), at(0.5, 0.8));
    } else if (symbol == "square.on.square") {
        p.drawRoundedRect(QRectF(at(0.3, 0.14), at(0.86, 0.7)), 1.5, 1.5);
        p.drawPolyline(QPolygonF({at(0.3, 0.3), at(0.14, 0.3), at(0.14, 0.86), at(0.7, 0.86), at(0.7, 0.7)}));
    } else if (symbol == "sidebar.left" || symbol == "sidebar.right") {
        // A window with its side panel: the panel's edge, and two lines of its content.
        const bool left = symbol == "sidebar.left";
        p.drawRoundedRect(QRectF(at(0.1, 0.2), at(0.9, 0.8)), 2, 2);
        const double edge = left ? 0.38 : 0.62, a = left ? 0.18 : 0.7, b = left ? 0.3 : 0.82;
        p.drawLine(at(edge, 0.2), at(edge, 0.8));
        p.drawLine(at(a, 0.36), at(b, 0.36));
        p.drawLine(at(a, 0.5), at(b, 0.5));
    } else if (symbol == "rectangle.bottomthird.inset.filled") {
        p.drawRoundedRect(QRectF(at(0.1, 0.2), at(0.9, 0.8)), 2, 2);
        p.setBrush(color);
        p.drawRect(QRectF(at(0.2, 0.58), at(0.8, 0.7)));
    } else if (symbol == "magnifyingglass" || symbol == "plus.magnifyingglass" || symbol == "minus.magnifyingglass" ||
               symbol == "1.magnifyingglass") {
        p.drawEllipse(QRectF(at(0.12, 0.12), at(0.66, 0.66)));
        p.drawLine(at(0.6, 0.6), at(0.88, 0.88));
        if (symbol != "magnifyingglass" && symbol != "1.magnifyingglass") p.drawLine(at(0.27, 0.39), at(0.51, 0.39));
        if (symbol == "plus.magnifyingglass") p.drawLine(at(0.39, 0.27), at(0.39, 0.51));
        if (symbol == "1.magnifyingglass") p.drawPolyline(QPolygonF({at(0.34, 0.3), at(0.41, 0.25), at(0.41, 0.53)}));
    } else if (symbol == "chevron.right.2") {
        p.drawPolyline(QPolygonF({at(0.22, 0.22), at(0.5, 0.5), at(0.22, 0.78)}));
        p.drawPolyline(QPolygonF({at(0.52, 0.22), at(0.8, 0.5), at(0.52, 0.78)}));
    } else if (symbol == "checkmark.circle.fill" || symbol == "pencil.circle.fill") {
        p.setBrush(color);
        p.drawEllipse(QRectF(at(0.08, 0.08), at(0.92, 0.92)));
        p.setPen(QPen(Qt::white, weight, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        if (symbol == "checkmark.circle.fill") p.drawPolyline(QPolygonF({at(0.3, 0.52), at(0.45, 0.67), at(0.72, 0.36)}));
        else p.drawLine(at(0.32, 0.68), at(0.68, 0.32));
    } else if (symbol == "rectangle.split.3x1" || symbol == "squareshape.split.2x2") {
        p.drawRect(QRectF(at(0.14, 0.2), at(0.86, 0.8)));
        if (symbol == "rectangle.split.3x1") {
            p.drawLine(at(0.38, 0.2), at(0.38, 0.8));
            p.drawLine(at(0.62, 0.2), at(0.62, 0.8));
        } else {
            p.drawLine(at(0.5, 0.2), at(0.5, 0.8));
            p.drawLine(at(0.14, 0.5), at(0.86, 0.5));
        }
    } else if (symbol == "arrow.up.arrow.down" || symbol == "arrow.up.and.down.text.horizontal") {
        p.drawLine(at(0.34, 0.16), at(0.34, 0.84));
        p.drawPolyline(QPolygonF({at(0.18, 0.32), at(0.34, 0.16), at(0.5, 0.32)}));
        p.drawLine(at(0.66, 0.16), at(0.66, 0.84));
        p.drawPolyline(QPolygonF({at(0.5, 0.68), at(0.66, 0.84), at(0.82, 0.68)}));
    } else if (symbol == "arrow.left.to.line.compact" || symbol == "arrow.right.to.line.compact") {
        const bool left = symbol == "arrow.left.to.line.compact";
        const double bar = left ? 0.2 : 0.8, tip = left ? 0.3 : 0.7, tail = left ? 0.84 : 0.16, wing = left ? 0.5 : 0.5;
        p.drawLine(at(bar, 0.22), at(bar, 0.78));
        p.drawLine(at(tip, 0.5), at(tail, 0.5));
        p.drawPolyline(QPolygonF({at(wing, 0.3), at(tip, 0.5), at(wing, 0.7)}));
    } else if (symbol == "arrow.triangle.2.circlepath") {
        p.drawArc(QRectF(at(0.16, 0.16), at(0.84, 0.84)), 30 * 16, 150 * 16);
        p.drawArc(QRectF(at(0.16, 0.16), at(0.84, 0.84)), 210 * 16, 150 * 16);
        p.drawPolyline(QPolygonF({at(0.72, 0.14), at(0.8, 0.33), at(0.6, 0.34)}));
        p.drawPolyline(QPolygonF({at(0.28, 0.86), at(0.2, 0.67), at(0.4, 0.66)}));
    } else if (symbol == "textformat.123" || symbol == "text.word.spacing") {
        QFont f(QStringLiteral("Liberation Sans"));
        f.setWeight(QFont::DemiBold);
        f.setPixelSize(static_cast<int>(std::lround(s * (symbol == "textformat.123" ? 0.62 : 0.7))));
        p.setFont(f);
        p.drawText(r, Qt::AlignCenter, symbol == "textformat.123" ? QStringLiteral("123") : QStringLiteral("a\u2009b"));
    } else if (symbol == "tag") {
        p.drawPolygon(QPolygonF({at(0.14, 0.14), at(0.52, 0.14), at(0.88, 0.5), at(0.52, 0.86), at(0.14, 0.52)}));
        p.drawPoint(at(0.32, 0.32));
    } else if (symbol == "plus.square.on.square") {
        // A square in front of another, with a plus: a copy.
        p.drawRoundedRect(QRectF(at(0.3, 0.14), at(0.86, 0.7)), 1.5, 1.5);
        p.drawPolyline(QPolygonF({at(0.3, 0.3), at(0.14, 0.3), at(0.14, 0.86), at(0.7, 0.86), at(0.7, 0.7)}));
        p.drawLine(at(0.58, 0.28), at(0.58, 0.56));
        p.drawLine(at(0.44, 0.42), at(0.72, 0.42));
    } else if (symbol == "minus.circle" || symbol == "plus.circle") {
        p.drawEllipse(QRectF(at(0.12, 0.12), at(0.88, 0.88)));
        p.drawLine(at(0.32, 0.5), at(0.68, 0.5));
        if (symbol == "plus.circle") p.drawLine(at(0.5, 0.32), at(0.5, 0.68));
    } else if (symbol == "terminal" || symbol == "terminal.fill") {
        // A window with a prompt and a cursor; filled, the prompt is cut out of it in white.
        if (symbol == "terminal.fill") {
            p.setBrush(color);
            p.drawRoundedRect(QRectF(at(0.1, 0.18), at(0.9, 0.82)), 2, 2);
            p.setPen(QPen(Qt::white, weight, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        } else {
            p.drawRoundedRect(QRectF(at(0.1, 0.18), at(0.9, 0.82)), 2, 2);
        }
        p.drawPolyline(QPolygonF({at(0.26, 0.38), at(0.4, 0.5), at(0.26, 0.62)}));
        p.drawLine(at(0.48, 0.64), at(0.7, 0.64));
    } else if (symbol == "key.horizontal" || symbol == "key.horizontal.fill") {
        // A key lying on its side: the bow at the left, the shaft to the right with two teeth below it;
        // filled, the bow is solid with a hole and the shaft heavier.
        const bool fill = symbol == "key.horizontal.fill";
        if (fill) p.setPen(QPen(color, weight * 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(at(0.46, 0.5), at(0.9, 0.5));
        p.drawLine(at(0.72, 0.5), at(0.72, 0.66));
        p.drawLine(at(0.86, 0.5), at(0.86, 0.7));
        p.setPen(QPen(color, weight, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        if (fill) p.setBrush(color);
        p.drawEllipse(at(0.28, 0.5), s * 0.19, s * 0.19);
        if (fill) {
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            p.drawEllipse(at(0.24, 0.5), s * 0.06, s * 0.06);
        }
    } else if (symbol == "link") {
        // Two rounded links of a chain, hooked into each other on the diagonal.
        p.save();
        p.translate(r.center());
        p.rotate(-45);
        const double w = s * 0.42, h = s * 0.24;
        p.drawRoundedRect(QRectF(-w + s * 0.08, -h / 2, w, h), h / 2, h / 2);
        p.drawRoundedRect(QRectF(-s * 0.08, -h / 2, w, h), h / 2, h / 2);
        p.restore();
    } else if (symbol == "dot.radiowaves.left.and.right") {
        // A dot with two arcs of waves on either side.
        p.setBrush(color);
        p.drawEllipse(r.center(), s * 0.07, s * 0.07);
        p.setBrush(Qt::NoBrush);
        for (double rad : {0.2, 0.36}) {
            const QRectF ring(at(0.5 - rad, 0.5 - rad), at(0.5 + rad, 0.5 + rad));
            p.drawArc(ring, -45 * 16, 90 * 16);
            p.drawArc(ring, 135 * 16, 90 * 16);
        }
    } else if (symbol == "cursorarrow") {
        // The pointer's arrow, leaning left.
        p.drawPolygon(QPolygonF({at(0.28, 0.12), at(0.28, 0.8), at(0.44, 0.64), at(0.56, 0.9), at(0.66, 0.85),
                                 at(0.54, 0.6), at(0.76, 0.6)}));
    } else if (symbol == "network") {
        // A globe: its outline, the equator and a meridian.
        p.drawEllipse(QRectF(at(0.12, 0.12), at(0.88, 0.88)));
        p.drawEllipse(QRectF(at(0.34, 0.12), at(0.66, 0.88)));
        p.drawLine(at(0.12, 0.5), at(0.88, 0.5));
    } else if (symbol == "applescript") {
        // A scroll of script with a cursive stroke across it.
        p.drawRoundedRect(QRectF(at(0.16, 0.14), at(0.84, 0.86)), 2, 2);
        QPainterPath stroke;
        stroke.moveTo(at(0.3, 0.62));
        stroke.cubicTo(at(0.4, 0.3), at(0.5, 0.3), at(0.5, 0.5));
        stroke.cubicTo(at(0.5, 0.7), at(0.62, 0.7), at(0.7, 0.38));
        p.drawPath(stroke);
    } else if (symbol == "scroll") {
        // A sheet of lines rolled at its top and its bottom.
        p.drawLine(at(0.3, 0.2), at(0.3, 0.78));
        p.drawLine(at(0.72, 0.22), at(0.72, 0.8));
        p.drawArc(QRectF(at(0.22, 0.12), at(0.38, 0.28)), 0, 180 * 16);
        p.drawLine(at(0.3, 0.12), at(0.8, 0.12));
        p.drawArc(QRectF(at(0.64, 0.72), at(0.8, 0.88)), 180 * 16, 180 * 16);
        p.drawLine(at(0.2, 0.88), at(0.72, 0.88));
        for (double y : {0.36, 0.5, 0.64}) p.drawLine(at(0.42, y), at(0.62, y));
    } else if (symbol == "person.2.badge.key") {
        // Two heads and shoulders, and a small key.
        p.drawEllipse(QRectF(at(0.16, 0.16), at(0.4, 0.4)));
        p.drawArc(QRectF(at(0.06, 0.48), at(0.5, 0.92)), 0, 180 * 16);
        p.drawEllipse(QRectF(at(0.46, 0.2), at(0.66, 0.4)));
        p.drawArc(QRectF(at(0.4, 0.5), at(0.72, 0.82)), 30 * 16, 150 * 16);
        p.drawEllipse(QRectF(at(0.66, 0.52), at(0.82, 0.68)));
        p.drawLine(at(0.8, 0.66), at(0.92, 0.86));
        p.drawLine(at(0.86, 0.76), at(0.8, 0.8));
    } else if (symbol == "list.bullet.rectangle") {
        // A card with three bulleted lines.
        p.drawRoundedRect(QRectF(at(0.1, 0.16), at(0.9, 0.84)), 2, 2);
        for (double y : {0.34, 0.5, 0.66}) {
            p.drawPoint(at(0.26, y));
            p.drawLine(at(0.38, y), at(0.76, y));
        }
    } else if (symbol == "book") {
        // An open book: two pages meeting at the spine.
        p.drawPolygon(QPolygonF({at(0.5, 0.26), at(0.1, 0.18), at(0.1, 0.8), at(0.5, 0.88)}));
        p.drawPolygon(QPolygonF({at(0.5, 0.26), at(0.9, 0.18), at(0.9, 0.8), at(0.5, 0.88)}));
    } else if (symbol == "point.3.connected.trianglepath.dotted") {
        // Three points joined by a path.
        const QPointF a = at(0.2, 0.76), b = at(0.5, 0.22), c = at(0.8, 0.7);
        p.drawPolyline(QPolygonF({a, b, c}));
        p.setBrush(color);
        for (const QPointF& pt : {a, b, c}) p.drawEllipse(pt, s * 0.09, s * 0.09);
    } else if (symbol == "xmark.octagon.fill" || symbol == "stop.circle.fill") {
        // A filled octagon with a white cross, or a filled disc with a white square.
        const bool octagon = symbol == "xmark.octagon.fill";
        p.setBrush(color);
        if (octagon) {
            QPolygonF shape;
            for (int i = 0; i < 8; ++i) {
                const double a = (22.5 + 45.0 * i) * 3.14159265358979 / 180;
                shape << at(0.5 + 0.42 * std::cos(a), 0.5 + 0.42 * std::sin(a));
            }
            p.drawPolygon(shape);
        } else {
            p.drawEllipse(QRectF(at(0.08, 0.08), at(0.92, 0.92)));
        }
        p.setPen(QPen(Qt::white, weight, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        if (octagon) {
            p.drawLine(at(0.36, 0.36), at(0.64, 0.64));
            p.drawLine(at(0.64, 0.36), at(0.36, 0.64));
        } else {
            p.setBrush(Qt::white);
            p.drawRect(QRectF(at(0.37, 0.37), at(0.63, 0.63)));
        }
    } else if (symbol == "clock" || symbol == "clock.arrow.circlepath") {
        // A clock face with its two hands; the history's clock has an arrow going round it.
        const bool history = symbol == "clock.arrow.circlepath";
        const double radius = history ? 0.3 : 0.4;
        p.drawEllipse(at(0.5, 0.5), s * radius, s * radius);
        p.drawPolyline(QPolygonF({at(0.5, 0.5 - radius * 0.65), at(0.5, 0.5), at(0.5 + radius * 0.5, 0.5 + radius * 0.3)}));
        if (history) {
            p.drawArc(QRectF(at(0.08, 0.08), at(0.92, 0.92)), 120 * 16, 250 * 16);
            p.drawPolyline(QPolygonF({at(0.14, 0.2), at(0.24, 0.3), at(0.32, 0.18)}));
        }
    } else if (symbol == "doc.richtext" || symbol == "doc.plaintext" || symbol == "doc.text" || symbol == "doc") {
        // A page with a folded corner, with lines of text on it.
        p.drawPolygon(QPolygonF({at(0.22, 0.1), at(0.6, 0.1), at(0.8, 0.3), at(0.8, 0.9), at(0.22, 0.9)}));
        p.drawPolyline(QPolygonF({at(0.6, 0.1), at(0.6, 0.3), at(0.8, 0.3)}));
        if (symbol != "doc")
            for (double y : {0.46, 0.6, 0.74}) p.drawLine(at(0.34, y), at(symbol == "doc.richtext" && y > 0.7 ? 0.56 : 0.68, y));
    } else if (symbol == "photo") {
        // A framed picture: a hill and the sun.
        p.drawRoundedRect(QRectF(at(0.1, 0.2), at(0.9, 0.8)), 1.5, 1.5);
        p.drawPolyline(QPolygonF({at(0.16, 0.74), at(0.4, 0.48), at(0.58, 0.64), at(0.7, 0.54), at(0.86, 0.72)}));
        p.drawEllipse(at(0.68, 0.36), s * 0.06, s * 0.06);
    } else if (symbol == "play.circle") {
        p.drawEllipse(QRectF(at(0.08, 0.08), at(0.92, 0.92)));
        p.drawPolygon(QPolygonF({at(0.42, 0.34), at(0.68, 0.5), at(0.42, 0.66)}));
    } else if (symbol == "lock") {
        // A padlock: its shackle over a rounded body.
        p.drawRoundedRect(QRectF(at(0.2, 0.46), at(0.8, 0.9)), 1.5, 1.5);
        QPainterPath shackle;
        shackle.moveTo(at(0.32, 0.46));
        shackle.lineTo(at(0.32, 0.32));
        shackle.arcTo(QRectF(at(0.32, 0.12), at(0.68, 0.5)), 180, -180);
        shackle.lineTo(at(0.68, 0.46));
        p.drawPath(shackle);
    } else if (symbol == "timer") {
        // A stopwatch: its face, the hand from the centre, and the button on top.
        p.drawEllipse(at(0.5, 0.56), s * 0.34, s * 0.34);
        p.drawLine(at(0.5, 0.56), at(0.64, 0.42));
        p.drawLine(at(0.42, 0.1), at(0.58, 0.1));
        p.drawLine(at(0.5, 0.1), at(0.5, 0.22));
    } else if (symbol == "square.on.square.dashed") {
        // Two overlapping squares drawn in dashes: a copy to start from.
        QPen dashed = p.pen();
        dashed.setDashPattern({1.6, 1.6});
        p.setPen(dashed);
        p.drawRoundedRect(QRectF(at(0.3, 0.14), at(0.86, 0.7)), 1.5, 1.5);
        p.drawPolyline(QPolygonF({at(0.3, 0.3), at(0.14, 0.3), at(0.14, 0.86), at(0.7, 0.86), at(0.7, 0.7)}));
    } else if (symbol == "checkmark.shield.fill") {
        // A filled shield with a check mark cut out of it.
        const QPainterPath shield = shieldOutline(at);
        p.fillPath(shield, color);
        p.setPen(QPen(Qt::white, weight, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({at(0.33, 0.5), at(0.46, 0.63), at(0.68, 0.38)}));
    } else if (symbol == "exclamationmark.shield") {
        // A shield outline with an exclamation mark.
        const QPainterPath shield = shieldOutline(at);
        p.drawPath(shield);
        p.drawLine(at(0.5, 0.3), at(0.5, 0.56));
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(at(0.5, 0.68), s * 0.05, s * 0.05);
        p.restore();
    } else if (symbol == "lock.shield.fill") {
        // A filled shield with a padlock cut out of it.
        QPainterPath shield;
        shield.moveTo(at(0.5, 0.06));
        shield.lineTo(at(0.88, 0.2));
        shield.cubicTo(at(0.88, 0.58), at(0.74, 0.8), at(0.5, 0.94));
        shield.cubicTo(at(0.26, 0.8), at(0.12, 0.58), at(0.12, 0.2));
        shield.closeSubpath();
        p.fillPath(shield, color);
        p.setPen(QPen(Qt::white, weight * 0.85, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.fillRect(QRectF(at(0.35, 0.44), at(0.65, 0.66)), Qt::white);
        QPainterPath shackle;
        shackle.moveTo(at(0.4, 0.44));
        shackle.lineTo(at(0.4, 0.36));
        shackle.arcTo(QRectF(at(0.4, 0.26), at(0.6, 0.46)), 180, -180);
        shackle.lineTo(at(0.6, 0.44));
        p.drawPath(shackle);
    } else if (symbol == "lock.open.trianglebadge.exclamationmark.fill") {
        // An open padlock, its body filled, with a warning triangle at its lower right.
        p.fillRect(QRectF(at(0.08, 0.44), at(0.58, 0.84)), color);
        QPainterPath shackle;
        shackle.moveTo(at(0.48, 0.44));
        shackle.lineTo(at(0.48, 0.28));
        shackle.arcTo(QRectF(at(0.48, 0.08), at(0.8, 0.44)), 180, -180);
        shackle.lineTo(at(0.8, 0.34));
        p.drawPath(shackle);
        QPainterPath triangle;
        triangle.moveTo(at(0.74, 0.5));
        triangle.lineTo(at(0.98, 0.94));
        triangle.lineTo(at(0.5, 0.94));
        triangle.closeSubpath();
        p.fillPath(triangle, color);
        p.setPen(QPen(Qt::white, weight * 0.8, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(at(0.74, 0.64), at(0.74, 0.78));
        p.drawPoint(at(0.74, 0.87));
    } else if (symbol == "chevron.up.chevron.down") {
        // Two chevrons, one over the other, pointing away from each other.
        p.drawPolyline(QPolygonF({at(0.3, 0.4), at(0.5, 0.2), at(0.7, 0.4)}));
        p.drawPolyline(QPolygonF({at(0.3, 0.6), at(0.5, 0.8), at(0.7, 0.6)}));
    } else if (symbol == "scope") {
        // A ring with a dot at its centre and four ticks reaching in.
        p.drawEllipse(r.center(), s * 0.3, s * 0.3);
        p.drawLine(at(0.5, 0.08), at(0.5, 0.3));
        p.drawLine(at(0.5, 0.7), at(0.5, 0.92));
        p.drawLine(at(0.08, 0.5), at(0.3, 0.5));
        p.drawLine(at(0.7, 0.5), at(0.92, 0.5));
        p.save();
        p.setBrush(color);
        p.drawEllipse(r.center(), s * 0.05, s * 0.05);
        p.restore();
    } else if (symbol == "shield.lefthalf.filled") {
        // A shield whose left half is filled.
        const QPainterPath shield = shieldOutline(at);
        QPainterPath left;
        left.addRect(QRectF(at(0, 0), at(0.5, 1)));
        p.fillPath(shield.intersected(left), color);
        p.drawPath(shield);
    } else if (symbol == "slider.horizontal.3") {
        // Three rails, each with its knob at another place.
        const double knobs[] = {0.34, 0.66, 0.44};
        for (int i = 0; i < 3; ++i) {
            const double y = 0.26 + 0.24 * i;
            p.drawLine(at(0.14, y), at(0.86, y));
            p.save();
            p.setBrush(color);
            p.drawEllipse(at(knobs[i], y), s * 0.07, s * 0.07);
            p.restore();
        }
    } else if (symbol == "calendar.badge.clock") {
        // A calendar page with a clock over its lower right corner; the page stops short of the clock.
        QPainterPath outside;
        outside.addRect(r.adjusted(-s, -s, s, s));
        QPainterPath clock;
        clock.addEllipse(at(0.7, 0.7), s * 0.27, s * 0.27);
        p.save();
        p.setClipPath(outside.subtracted(clock), Qt::IntersectClip);
        p.drawRoundedRect(QRectF(at(0.1, 0.16), at(0.72, 0.76)), 1.5, 1.5);
        p.drawLine(at(0.1, 0.32), at(0.72, 0.32));
        p.restore();
        p.drawLine(at(0.26, 0.1), at(0.26, 0.2));
        p.drawLine(at(0.56, 0.1), at(0.56, 0.2));
        p.drawEllipse(at(0.7, 0.7), s * 0.2, s * 0.2);
        p.drawPolyline(QPolygonF({at(0.7, 0.6), at(0.7, 0.7), at(0.78, 0.74)}));
    } else if (symbol == "arrow.down.doc" || symbol == "arrow.up.doc.fill") {
        // A page with a folded corner and an arrow into it or out of it.
        const bool up = symbol == "arrow.up.doc.fill";
        QPainterPath page;
        page.moveTo(at(0.22, 0.1));
        page.lineTo(at(0.6, 0.1));
        page.lineTo(at(0.8, 0.3));
        page.lineTo(at(0.8, 0.9));
        page.lineTo(at(0.22, 0.9));
        page.closeSubpath();
        if (up) {
            QColor fill = color;
            fill.setAlphaF(fill.alphaF() * 0.3);
            p.fillPath(page, fill);
        }
        p.drawPath(page);
        p.drawPolyline(QPolygonF({at(0.6, 0.1), at(0.6, 0.3), at(0.8, 0.3)}));
        p.drawLine(at(0.51, 0.38), at(0.51, 0.76));
        if (up) p.drawPolyline(QPolygonF({at(0.38, 0.51), at(0.51, 0.38), at(0.64, 0.51)}));
        else p.drawPolyline(QPolygonF({at(0.38, 0.63), at(0.51, 0.76), at(0.64, 0.63)}));
    } else if (symbol == "shippingbox") {
        // A box: its front, the lid's top face and the tape down the middle of the lid.
        p.drawPolygon(QPolygonF({at(0.14, 0.38), at(0.86, 0.38), at(0.86, 0.88), at(0.14, 0.88)}));
        p.drawPolyline(QPolygonF({at(0.14, 0.38), at(0.26, 0.14), at(0.74, 0.14), at(0.86, 0.38)}));
        p.drawLine(at(0.5, 0.14), at(0.5, 0.38));
    } else {
        const QIcon icon = themeSymbolIcon(symbol);
        drawn = !icon.isNull();
        if (drawn) icon.paint(&p, r.toAlignedRect());
        else drawn = paintBarSymbol(p, box, symbol, color, weight) || paintFurtherSymbol(p, box, symbol, color, weight);
    }
    p.restore();
    return drawn;
}

namespace {
// The symbols of the window's own bars and panels that the chrome draws in strokes of their colour: the
// activity and save states, the navigator's rows and sections, the bars' menus. False for any other.
bool paintBarSymbol(QPainter& p, const QRectF& box, std::string_view symbol, const QColor& color, double weight) {
    const QRectF r = beginSymbol(p, box, color, weight);
    auto at = [&r](double fx, double fy) { return QPointF(r.left() + fx * r.width(), r.top() + fy * r.height()); };
    bool drawn = true;
    if (symbol == "wand.and.stars") {
        // A wand held from the lower left, a star at its tip and two small ones beside it.
        auto star = [&](double cx, double cy, double rad) { fillSparkle(p, at, cx, cy, rad, color); };
        p.save();
        p.setPen(QPen(color, weight * 1.4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(at(0.12, 0.88), at(0.5, 0.5));
        p.restore();
        star(0.68, 0.32, 0.3);
        star(0.28, 0.16, 0.14);
        star(0.86, 0.72, 0.14);
    } else if (symbol == "list.bullet") {
        for (double y : {0.26, 0.5, 0.74}) {
            p.drawPoint(at(0.18, y));
            p.drawLine(at(0.34, y), at(0.86, y));
        }
    } else if (symbol == "cylinder.split.1x2") {
        // A drum of data split in two.
        p.drawEllipse(QRectF(at(0.16, 0.1), at(0.84, 0.3)));
        p.drawLine(at(0.16, 0.2), at(0.16, 0.8));
        p.drawLine(at(0.84, 0.2), at(0.84, 0.8));
        p.drawArc(QRectF(at(0.16, 0.4), at(0.84, 0.6)), 180 * 16, 180 * 16);
        p.drawArc(QRectF(at(0.16, 0.7), at(0.84, 0.9)), 180 * 16, 180 * 16);
    } else if (symbol == "square.stack.3d.up") {
        // Three layers seen from above, the top one whole.
        p.drawPolygon(QPolygonF({at(0.5, 0.1), at(0.9, 0.3), at(0.5, 0.5), at(0.1, 0.3)}));
        p.drawPolyline(QPolygonF({at(0.1, 0.5), at(0.5, 0.7), at(0.9, 0.5)}));
        p.drawPolyline(QPolygonF({at(0.1, 0.7), at(0.5, 0.9), at(0.9, 0.7)}));
    } else if (symbol == "eye.slash") {
        QPainterPath eye;
        eye.moveTo(at(0.08, 0.5));
        eye.quadTo(at(0.5, 0.08), at(0.92, 0.5));
        eye.quadTo(at(0.5, 0.92), at(0.08, 0.5));
        p.drawPath(eye);
        p.drawEllipse(QRectF(at(0.38, 0.38), at(0.62, 0.62)));
        p.drawLine(at(0.16, 0.14), at(0.84, 0.86));
    } else if (symbol == "rectangle.split.3x3") {
        p.drawRoundedRect(QRectF(at(0.12, 0.18), at(0.88, 0.82)), 1.5, 1.5);
        for (double f : {0.3933, 0.6067}) p.drawLine(at(0.12, f), at(0.88, f));
        for (double f : {0.373, 0.627}) p.drawLine(at(f, 0.18), at(f, 0.82));
    } else if (symbol == "chart.xyaxis.line") {
        p.drawPolyline(QPolygonF({at(0.14, 0.12), at(0.14, 0.86), at(0.88, 0.86)}));
        p.drawPolyline(QPolygonF({at(0.24, 0.68), at(0.44, 0.46), at(0.6, 0.58), at(0.84, 0.26)}));
    } else if (symbol == "square.grid.2x2") {
        for (double x : {0.14, 0.56})
            for (double y : {0.14, 0.56}) p.drawRoundedRect(QRectF(at(x, y), at(x + 0.3, y + 0.3)), 1.2, 1.2);
    } else if (symbol == "bolt" || symbol == "bolt.fill" || symbol == "bolt.slash") {
        // A lightning bolt; filled while active, struck through while off.
        const QPolygonF bolt({at(0.58, 0.08), at(0.22, 0.56), at(0.48, 0.56), at(0.4, 0.92), at(0.78, 0.42),
                              at(0.52, 0.42)});
        if (symbol == "bolt.fill") p.setBrush(color);
        p.drawPolygon(bolt);
        if (symbol == "bolt.slash") p.drawLine(at(0.14, 0.14), at(0.86, 0.86));
    } else if (symbol == "exclamationmark.triangle") {
        p.drawPolygon(QPolygonF({at(0.5, 0.12), at(0.9, 0.84), at(0.1, 0.84)}));
        p.drawLine(at(0.5, 0.4), at(0.5, 0.6));
        p.drawPoint(at(0.5, 0.72));
    } else if (symbol == "xmark.octagon") {
        QPolygonF octagon;
        for (int i = 0; i < 8; ++i) {
            const double a = (22.5 + 45.0 * i) * 3.14159265358979 / 180;
            octagon << at(0.5 + 0.4 * std::cos(a), 0.5 + 0.4 * std::sin(a));
        }
        p.drawPolygon(octagon);
        p.drawLine(at(0.36, 0.36), at(0.64, 0.64));
        p.drawLine(at(0.64, 0.36), at(0.36, 0.64));
    } else {
        drawn = false;
    }
    p.restore();
    return drawn;
}

}  // namespace

bool paintChromeSymbol(QPainter& p, const QRectF& box, std::string_view symbol, const QColor& color, double weight) {
    return paintBarSymbol(p, box, symbol, color, weight) || paintSymbol(p, box, symbol, color, weight);
}

QIcon chromeIcon(std::string_view symbol, const QColor& color, int size) {
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    paintSymbol(p, QRectF(0, 0, size, size), symbol, color, 1.3);
    p.end();
    return QIcon(pixmap);
}

}  // namespace DiduzUI
