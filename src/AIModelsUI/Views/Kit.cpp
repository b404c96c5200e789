/*
 * Holds the shared drawing and widget helpers of the AI views: fonts, colours, labels, buttons,
 * layout upkeep, and the painted marks, badges, chips and cards. Symbol names go through
 * symbolIcon(), which tries the painter here, then two from DiduzUI, then a ready-made icon; the
 * callers check for a null icon and then leave out both the picture and its space. Badges and
 * chips measure themselves in sizeHint() with the same fonts, gaps and icon sizes that
 * paintEvent() uses, so the two have to change together. Colours are looked up when a widget is
 * built or painted, depending on the helper.
 */
#include "AIModelsUI/Views/Kit.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>

#include "AIModelsUI/Localization.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "DiduzUI/Views/ChromeWidgets.hpp"
#include "DiduzUI/Views/FlowLayout.hpp"
#include "DiduzUI/Views/SelectableText.hpp"
#include "DiduzUI/Views/SymbolIcons.hpp"

namespace AIModelsUI {

namespace P = DiduzUI::ZELK::Palette;
namespace A = DiduzUI::ZELK::Accessibility;
using HalyxCore::ProviderKind;

// The opacity scales the alpha the token already has instead of replacing it: a token at 0.5 with
// an opacity of 0.6 comes out at 0.3.
QColor color(const DiduzUI::DynamicColor& token, double opacity) {
    QColor c = DiduzUI::chromeColor(token);
    c.setAlphaF(static_cast<float>(c.alphaF() * opacity));
    return c;
}

// The length is passed along because a string_view need not end in a null character.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A size of 12 becomes 9 typographic points, which is 12 pixels at 96 dots per inch. Callers give
// the layout size and must not apply the factor themselves.
QFont systemFont(double size, QFont::Weight weight, bool mono) {
    QFont f(mono ? QStringLiteral("Liberation Mono") : QStringLiteral("Liberation Sans"));
    // Sizes are given in layout points, which are pixels of a 96-dpi screen.
    f.setPointSizeF(size * 0.75);
    f.setWeight(weight);
    return f;
}

// The three heaviest weights all become Bold, and a weight not named here falls back to Normal.
QFont tokenFont(const DiduzUI::ZELK::FontSpec& spec) {
    QFont::Weight weight = QFont::Normal;
    switch (spec.weight) {
    case DiduzUI::ZELK::FontWeight::medium: weight = QFont::Medium; break;
    case DiduzUI::ZELK::FontWeight::semibold: weight = QFont::DemiBold; break;
    case DiduzUI::ZELK::FontWeight::bold:
    case DiduzUI::ZELK::FontWeight::heavy:
    case DiduzUI::ZELK::FontWeight::black: weight = QFont::Bold; break;
    default: break;
    }
    return systemFont(spec.size, weight, spec.monospaced);
}

QLabel* plainLabel(const std::string& text, const QFont& font, const QColor& textColor, bool wrap, QWidget* parent) {
    auto* l = new QLabel(parent);
    // Set before the text, so that a title containing tags is shown as written and not taken for
    // rich text.
    l->setTextFormat(Qt::PlainText);
    if (wrap) DiduzUI::setBreakableText(*l, qs(text));
    else l->setText(qs(text));
    l->setFont(font);
    l->setWordWrap(wrap);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, textColor);
    l->setPalette(pal);
    // An unwrapped label may not grow beyond its text, while a wrapped one takes the width it is
    // offered. This policy replaces the label's own, so height-for-width has to be switched on in
    // it again or wrapped lines would not get the height they need.
    QSizePolicy policy(wrap ? QSizePolicy::Preferred : QSizePolicy::Maximum, QSizePolicy::Minimum);
    policy.setHeightForWidth(wrap);
    l->setSizePolicy(policy);
    return l;
}

// Selection by keyboard also gives the label click focus in Qt, so it can take the focus from
// another widget when it is clicked.
void makeSelectable(QLabel& label) {
    label.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label.setCursor(Qt::IBeamCursor);
    DiduzUI::copyAsWritten(label);
}

QString plainToolTip(const std::string& text) {
    // Qt guesses whether a tooltip is markup; an explicit rich-text wrapper around the escaped text
    // always shows the characters as written.
    QString escaped = qs(text).toHtmlEscaped();
    // Escaping has to come first; the other way round the line-break tags would be escaped as well
    // and appear as text.
    escaped.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return QStringLiteral("<qt>") + escaped + QStringLiteral("</qt>");
}

// Makes a checkable button act as one choice of several whose truth lies outside the button.
// Turning it on calls choose() unless that choice already holds. Clicking the current choice would
// turn it off, so it is checked again; that emits toggled once more, but isCurrent() is then true
// and nothing further happens. The button is also the context of the connection, so the captured
// reference does not outlive it.
void onChosen(QAbstractButton& button, std::function<bool()> isCurrent, std::function<void()> choose) {
    QObject::connect(&button, &QAbstractButton::toggled, &button,
                     [&button, isCurrent = std::move(isCurrent), choose = std::move(choose)](bool on) {
                         if (on) {
                             if (!isCurrent()) choose();
                         } else if (isCurrent()) {
                             button.setChecked(true);
                         }
                     });
}

// toggled is emitted for setChecked() too, not just for clicks. Code that brings the button in
// line with the model has to use setCheckedQuietly(), or changed would run as if the user had
// acted.
void onUserToggle(QAbstractButton& button, std::function<void(bool)> changed) {
    QObject::connect(&button, &QAbstractButton::toggled, &button, std::move(changed));
}

void setCheckedQuietly(QAbstractButton& button, bool checked) {
    // Blocks the button's signals until the end of this function and then restores the earlier
    // blocking state, so nested use works.
    const QSignalBlocker quiet(&button);
    button.setChecked(checked);
}

// An empty text removes the tooltip, and with it a description that came from an earlier tooltip.
void setPlainToolTip(QWidget& widget, const std::string& text) {
    widget.setToolTip(text.empty() ? QString() : plainToolTip(text));
    // Without a description of its own a widget describes itself with its tooltip, here the rich-text
    // wrapper: a screen reader would read the markup. It gets the plain text instead, and keeps a
    // description it was given.
    constexpr const char* fromToolTip = "zelk-description-from-tooltip";
    const QString current = widget.accessibleDescription();
    // The property remembers the last description written from here. If the present one is not
    // empty and differs from it, somebody else set it and it stays; if they match, it is ours and
    // follows the new tooltip.
    if (!current.isEmpty() && current != widget.property(fromToolTip).toString()) return;
    widget.setAccessibleDescription(qs(text));
    widget.setProperty(fromToolTip, qs(text));
}

namespace {

// The symbols of the AI views that the chrome does not draw, in strokes of their colour, so that they
// take the tint the views give them (an icon theme's pictures keep their own colours, and have no chip).
bool paintKitSymbol(QPainter& p, const QRectF& box, std::string_view symbol, const QColor& tint, double weight) {
    // The branches change the pen, the brush, the composition mode and, for the ruler, the
    // transform. The matching restore() at the end undoes all of it, so no branch may return
    // early.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(tint, weight, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const double s = std::min(box.width(), box.height());
    // Symbols are drawn in the largest centred square: a box of 20 by 10 gives s = 10, starting 5
    // in from the left.
    const QRectF r(box.center().x() - s / 2, box.center().y() - s / 2, s, s);
    // Turns fractions of that square into painter coordinates, with 0, 0 at the upper left and y
    // growing downwards, so a shape scales with any size.
    auto at = [&r](double fx, double fy) { return QPointF(r.left() + fx * r.width(), r.top() + fy * r.height()); };
    bool drawn = true;
    if (symbol == "cpu") {
        // A chip: its body with a die in the middle and three pins on each side.
        p.drawRoundedRect(QRectF(at(0.24, 0.24), at(0.76, 0.76)), 0.06 * s, 0.06 * s);
        p.fillRect(QRectF(at(0.38, 0.38), at(0.62, 0.62)), tint);
        for (const double f : {0.36, 0.5, 0.64}) {
            p.drawLine(at(f, 0.08), at(f, 0.22));
            p.drawLine(at(f, 0.78), at(f, 0.92));
            p.drawLine(at(0.08, f), at(0.22, f));
            p.drawLine(at(0.78, f), at(0.92, f));
        }
    } else if (symbol == "sum") {
        p.drawPolyline(QPolygonF({at(0.74, 0.24), at(0.74, 0.16), at(0.26, 0.16), at(0.54, 0.5), at(0.26, 0.84),
                                  at(0.74, 0.84), at(0.74, 0.76)}));
    } else if (symbol == "checklist") {
        // Three ticked lines.
        for (const double y : {0.22, 0.5, 0.78}) {
            p.drawPolyline(QPolygonF({at(0.08, y), at(0.16, y + 0.08), at(0.3, y - 0.08)}));
            p.drawLine(at(0.44, y), at(0.92, y));
        }
    } else if (symbol == "plus.rectangle.on.rectangle") {
        // A rectangle in front of another, a plus on the front one.
        p.drawPolyline(QPolygonF({at(0.3, 0.32), at(0.3, 0.12), at(0.9, 0.12), at(0.9, 0.6), at(0.7, 0.6)}));
        p.drawRoundedRect(QRectF(at(0.1, 0.32), at(0.7, 0.88)), 0.05 * s, 0.05 * s);
        p.drawLine(at(0.4, 0.46), at(0.4, 0.74));
        p.drawLine(at(0.26, 0.6), at(0.54, 0.6));
    } else if (symbol == "doc.text") {
        // A page with a folded corner and lines of text.
        p.drawPolygon(QPolygonF({at(0.22, 0.1), at(0.6, 0.1), at(0.8, 0.3), at(0.8, 0.9), at(0.22, 0.9)}));
        p.drawPolyline(QPolygonF({at(0.6, 0.1), at(0.6, 0.3), at(0.8, 0.3)}));
        for (const double y : {0.48, 0.62, 0.76}) p.drawLine(at(0.34, y), at(0.68, y));
    } else if (symbol == "text.magnifyingglass") {
        // Lines of text, a magnifying glass over their end.
        p.drawLine(at(0.08, 0.18), at(0.92, 0.18));
        p.drawLine(at(0.08, 0.38), at(0.92, 0.38));
        p.drawLine(at(0.08, 0.58), at(0.4, 0.58));
        p.drawEllipse(at(0.64, 0.66), 0.15 * s, 0.15 * s);
        p.drawLine(at(0.75, 0.77), at(0.9, 0.92));
    } else if (symbol == "arrow.up.right") {
        p.drawLine(at(0.24, 0.76), at(0.74, 0.26));
        p.drawPolyline(QPolygonF({at(0.36, 0.26), at(0.74, 0.26), at(0.74, 0.64)}));
    } else if (symbol == "pencil") {
        // A pencil writing towards the lower left: its body, the band of its ferrule and the tip.
        p.drawPolygon(QPolygonF({at(0.14, 0.86), at(0.2, 0.64), at(0.66, 0.18), at(0.82, 0.34), at(0.36, 0.8)}));
        p.drawLine(at(0.56, 0.28), at(0.72, 0.44));
        p.drawLine(at(0.2, 0.64), at(0.36, 0.8));
    } else if (symbol == "exclamationmark.triangle") {
        p.drawPolygon(QPolygonF({at(0.5, 0.12), at(0.9, 0.84), at(0.1, 0.84)}));
        p.drawLine(at(0.5, 0.4), at(0.5, 0.6));
        // With a round cap a point comes out as a dot as wide as the pen, so the dots keep pace
        // with the stroke weight.
        p.drawPoint(at(0.5, 0.72));
    } else if (symbol == "internaldrive") {
        // A drive seen from the front: its case, a slot line and a light at the right.
        p.drawRoundedRect(QRectF(at(0.08, 0.3), at(0.92, 0.74)), 0.08 * s, 0.08 * s);
        p.drawLine(at(0.08, 0.56), at(0.92, 0.56));
        p.drawPoint(at(0.78, 0.65));
    } else if (symbol == "arrow.down.circle") {
        p.drawEllipse(r.center(), 0.42 * s, 0.42 * s);
        p.drawLine(at(0.5, 0.28), at(0.5, 0.7));
        p.drawPolyline(QPolygonF({at(0.32, 0.52), at(0.5, 0.7), at(0.68, 0.52)}));
    } else if (symbol == "lock.fill") {
        // A padlock with a filled body: the on-device and Local Only mark.
        p.setBrush(tint);
        p.drawRoundedRect(QRectF(at(0.2, 0.46), at(0.8, 0.9)), 0.08 * s, 0.08 * s);
        p.setBrush(Qt::NoBrush);
        QPainterPath shackle;
        shackle.moveTo(at(0.32, 0.46));
        shackle.lineTo(at(0.32, 0.32));
        // Angles of a path are in degrees and grow counter-clockwise from three o'clock, so a
        // start at 180 with a sweep of -180 runs from the left side over the top to the right.
        shackle.arcTo(QRectF(at(0.32, 0.12), at(0.68, 0.5)), 180, -180);
        shackle.lineTo(at(0.68, 0.46));
        p.drawPath(shackle);
    } else if (symbol == "cloud" || symbol == "cloud.fill") {
        // Two puffs over a flat base; filled for the mark of a cloud model or of cloud use allowed.
        QPainterPath cloud;
        cloud.moveTo(at(0.26, 0.76));
        // The three arcs join clockwise: the left puff from its bottom round to its top, the
        // middle one over the top, the right one from its top down to the base. Both outer puffs
        // end at 0.76, which makes the closing line flat.
        cloud.arcTo(QRectF(at(0.06, 0.46), at(0.38, 0.76)), 270, -180);
        cloud.arcTo(QRectF(at(0.26, 0.24), at(0.7, 0.68)), 160, -150);
        cloud.arcTo(QRectF(at(0.62, 0.44), at(0.94, 0.76)), 90, -180);
        cloud.closeSubpath();
        if (symbol == "cloud.fill") p.setBrush(tint);
        p.drawPath(cloud);
        p.setBrush(Qt::NoBrush);
    } else if (symbol == "selection.pin.in.out") {
        // A dashed selection frame with a pin at its lower right corner.
        QPen dashed = p.pen();
        dashed.setStyle(Qt::DashLine);
        p.setPen(dashed);
        p.drawRect(QRectF(at(0.1, 0.14), at(0.76, 0.7)));
        p.setPen(QPen(tint, weight, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(tint);
        p.drawEllipse(at(0.76, 0.7), 0.12 * s, 0.12 * s);
        p.setBrush(Qt::NoBrush);
    } else if (symbol == "memorychip") {
        // A memory module: its board, three chips and the row of contacts below.
        p.drawRoundedRect(QRectF(at(0.08, 0.26), at(0.92, 0.68)), 0.05 * s, 0.05 * s);
        for (const double x : {0.18, 0.42, 0.66}) p.fillRect(QRectF(at(x, 0.36), at(x + 0.16, 0.56)), tint);
        for (const double x : {0.2, 0.35, 0.5, 0.65, 0.8}) p.drawLine(at(x, 0.68), at(x, 0.8));
    } else if (symbol == "info.circle" || symbol == "info.circle.fill" || symbol == "checkmark.circle" ||
               symbol == "xmark.circle" || symbol == "pause.circle" || symbol == "questionmark.diamond") {
        // A mark inside a circle (a diamond for the question); the filled kind is drawn as a solid disc
        // with the mark cut out of it.
        const bool filled = symbol == "info.circle.fill";
        if (symbol == "questionmark.diamond")
            p.drawPolygon(QPolygonF({at(0.5, 0.06), at(0.94, 0.5), at(0.5, 0.94), at(0.06, 0.5)}));
        else if (filled) {
            p.setBrush(tint);
            p.drawEllipse(r.center(), 0.44 * s, 0.44 * s);
            p.setBrush(Qt::NoBrush);
            // Clear mode erases pixels down to transparency, so the mark becomes a hole in the
            // disc. That needs a surface of its own with an alpha channel, as symbolIcon()
            // provides; painted straight onto a widget it would erase the background too.
            p.setCompositionMode(QPainter::CompositionMode_Clear);
        } else
            p.drawEllipse(r.center(), 0.42 * s, 0.42 * s);
        // Matches the plain and the filled kind alike; for the filled one these strokes erase
        // instead of drawing.
        if (symbol.starts_with("info")) {
            p.drawLine(at(0.5, 0.46), at(0.5, 0.72));
            p.drawPoint(at(0.5, 0.3));
        } else if (symbol == "checkmark.circle") {
            p.drawPolyline(QPolygonF({at(0.32, 0.52), at(0.45, 0.65), at(0.68, 0.36)}));
        } else if (symbol == "xmark.circle") {
            p.drawLine(at(0.35, 0.35), at(0.65, 0.65));
            p.drawLine(at(0.65, 0.35), at(0.35, 0.65));
        } else if (symbol == "pause.circle") {
            p.drawLine(at(0.42, 0.34), at(0.42, 0.66));
            p.drawLine(at(0.58, 0.34), at(0.58, 0.66));
        } else {
            // Here angles are in sixteenths of a degree, unlike those of a path, hence the factor
            // 16. The arc runs clockwise through 250 degrees and ends near the top of the stem.
            p.drawArc(QRectF(at(0.38, 0.24), at(0.62, 0.48)), 160 * 16, -250 * 16);
            p.drawLine(at(0.5, 0.48), at(0.5, 0.58));
            p.drawPoint(at(0.5, 0.72));
        }
        // Back to normal painting, so that Clear mode stays confined to the mark.
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else if (symbol == "pause.fill" || symbol == "play.fill") {
        p.setBrush(tint);
        if (symbol == "play.fill")
            p.drawPolygon(QPolygonF({at(0.28, 0.16), at(0.82, 0.5), at(0.28, 0.84)}));
        else
            for (const double x : {0.26, 0.58}) p.drawRect(QRectF(at(x, 0.18), at(x + 0.16, 0.82)));
        p.setBrush(Qt::NoBrush);
    } else if (symbol == "key.fill" || symbol == "key.slash" || symbol == "key.slash.fill") {
        // A key: its bow, the shaft and two bits; struck through when there is none.
        if (symbol == "key.fill") p.setBrush(tint);
        p.drawEllipse(at(0.3, 0.5), 0.18 * s, 0.18 * s);
        p.setBrush(Qt::NoBrush);
        p.drawLine(at(0.48, 0.5), at(0.9, 0.5));
        p.drawLine(at(0.72, 0.5), at(0.72, 0.66));
        p.drawLine(at(0.86, 0.5), at(0.86, 0.62));
        if (symbol != "key.fill") p.drawLine(at(0.14, 0.14), at(0.86, 0.86));
    } else if (symbol == "exclamationmark.shield" || symbol == "exclamationmark.shield.fill" || symbol == "lock.shield" ||
               symbol == "lock.shield.fill") {
        QPainterPath shield;
        shield.moveTo(at(0.5, 0.08));
        shield.lineTo(at(0.86, 0.22));
        shield.cubicTo(at(0.86, 0.6), at(0.7, 0.8), at(0.5, 0.92));
        shield.cubicTo(at(0.3, 0.8), at(0.14, 0.6), at(0.14, 0.22));
        shield.closeSubpath();
        const bool filled = symbol.ends_with(".fill");
        // The filled shield is painted and outlined in the tint first and the mark is cut out
        // afterwards; in the other order the fill would cover the hole.
        if (filled) p.fillPath(shield, tint);
        p.drawPath(shield);
        if (filled) p.setCompositionMode(QPainter::CompositionMode_Clear);
        if (symbol.starts_with("exclamationmark")) {
            p.drawLine(at(0.5, 0.3), at(0.5, 0.56));
            p.drawPoint(at(0.5, 0.7));
        } else
            p.drawRect(QRectF(at(0.38, 0.44), at(0.62, 0.64)));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else if (symbol == "hand.raised" || symbol == "hand.raised.fill") {
        // An open palm: four fingers over the palm, the thumb to the side.
        QPainterPath hand;
        hand.moveTo(at(0.28, 0.6));
        // Each turn draws one finger: up its left side, across 0.12 and down to 0.5. The next
        // starts 0.16 further right, which leaves a gap of 0.04 between fingers. The fourth is
        // drawn below because it is shorter and runs on into the palm.
        for (const double x : {0.28, 0.44, 0.6}) {
            hand.lineTo(at(x, 0.2));
            hand.lineTo(at(x + 0.12, 0.2));
            hand.lineTo(at(x + 0.12, 0.5));
        }
        hand.lineTo(at(0.72, 0.24));
        hand.lineTo(at(0.84, 0.24));
        hand.lineTo(at(0.84, 0.66));
        hand.cubicTo(at(0.84, 0.84), at(0.7, 0.92), at(0.54, 0.92));
        hand.cubicTo(at(0.4, 0.92), at(0.3, 0.84), at(0.12, 0.58));
        hand.lineTo(at(0.2, 0.52));
        hand.closeSubpath();
        if (symbol == "hand.raised.fill") p.fillPath(hand, tint);
        p.drawPath(hand);
    } else if (symbol == "questionmark.bubble" || symbol == "questionmark.bubble.fill") {
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(at(0.08, 0.12), at(0.92, 0.72)), 0.16 * s, 0.16 * s);
        // The tail is a second, open subpath, so its stroke has two sides and no line of its own
        // across the top; filling closes it implicitly.
        bubble.moveTo(at(0.26, 0.72));
        bubble.lineTo(at(0.2, 0.9));
        bubble.lineTo(at(0.44, 0.72));
        const bool filled = symbol.ends_with(".fill");
        if (filled) p.fillPath(bubble, tint);
        p.drawPath(bubble);
        if (filled) p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.drawArc(QRectF(at(0.4, 0.2), at(0.6, 0.4)), 160 * 16, -250 * 16);
        p.drawLine(at(0.5, 0.4), at(0.5, 0.48));
        p.drawPoint(at(0.5, 0.6));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else if (symbol == "star.fill") {
        QPolygonF star;
        // Ten corners, 36 degrees apart, alternate between the outer radius 0.44 and the inner
        // 0.2. The first lies at -90 degrees, which is straight up because y grows downwards.
        for (int i = 0; i < 10; ++i) {
            const double a = -M_PI / 2 + i * M_PI / 5, rad = (i % 2 ? 0.2 : 0.44) * s;
            // The extra 0.04 moves the star down a little, since its top point reaches further
            // from the centre than its lower points do.
            star << QPointF(r.center().x() + rad * std::cos(a), r.center().y() + 0.04 * s + rad * std::sin(a));
        }
        p.setBrush(tint);
        p.drawPolygon(star);
        p.setBrush(Qt::NoBrush);
    } else if (symbol == "text.badge.minus") {
        for (const double y : {0.26, 0.46, 0.66}) p.drawLine(at(0.08, y), at(0.5, y));
        p.drawEllipse(at(0.74, 0.62), 0.18 * s, 0.18 * s);
        p.drawLine(at(0.66, 0.62), at(0.82, 0.62));
    } else if (symbol == "lock.trianglebadge.exclamationmark" || symbol == "desktopcomputer.trianglebadge.exclamationmark") {
        // The thing itself, smaller, at the upper left and a warning triangle over its lower right.
        if (symbol.starts_with("lock")) {
            p.drawRoundedRect(QRectF(at(0.08, 0.38), at(0.56, 0.74)), 0.05 * s, 0.05 * s);
            p.drawArc(QRectF(at(0.18, 0.1), at(0.46, 0.62)), 0, 180 * 16);
        } else {
            p.drawRoundedRect(QRectF(at(0.06, 0.1), at(0.82, 0.6)), 0.05 * s, 0.05 * s);
            p.drawLine(at(0.3, 0.76), at(0.5, 0.76));
        }
        QPen wide = p.pen();
        p.setPen(Qt::NoPen);
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.drawPolygon(QPolygonF({at(0.72, 0.34), at(1.0, 0.96), at(0.44, 0.96)}));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setPen(wide);
        p.drawPolygon(QPolygonF({at(0.72, 0.44), at(0.94, 0.9), at(0.5, 0.9)}));
        p.drawLine(at(0.72, 0.6), at(0.72, 0.72));
    } else if (symbol == "wifi.exclamationmark" || symbol == "exclamationmark.icloud" || symbol == "clock.badge.exclamationmark") {
        // What failed, and an exclamation mark beside it.
        if (symbol.starts_with("wifi")) {
            // Three arcs share the centre 0.44, 0.78, each spanning 80 degrees from 50 to 130 and
            // so symmetrical about the vertical. The widest stays left of the exclamation mark at
            // 0.88.
            for (const double rad : {0.16, 0.3, 0.44})
                p.drawArc(QRectF(at(0.44 - rad, 0.78 - rad), at(0.44 + rad, 0.78 + rad)), 50 * 16, 80 * 16);
            p.drawPoint(at(0.44, 0.76));
        } else if (symbol.starts_with("clock")) {
            p.drawEllipse(at(0.42, 0.5), 0.34 * s, 0.34 * s);
            p.drawPolyline(QPolygonF({at(0.42, 0.3), at(0.42, 0.5), at(0.56, 0.58)}));
        } else {
            QPainterPath cloud;
            cloud.moveTo(at(0.22, 0.74));
            cloud.arcTo(QRectF(at(0.04, 0.46), at(0.32, 0.74)), 270, -180);
            cloud.arcTo(QRectF(at(0.2, 0.26), at(0.6, 0.66)), 160, -150);
            cloud.arcTo(QRectF(at(0.5, 0.46), at(0.78, 0.74)), 90, -180);
            cloud.closeSubpath();
            p.drawPath(cloud);
        }
        p.drawLine(at(0.88, 0.18), at(0.88, 0.62));
        p.drawPoint(at(0.88, 0.8));
    } else if (symbol == "plus") {
        p.drawLine(at(0.5, 0.18), at(0.5, 0.82));
        p.drawLine(at(0.18, 0.5), at(0.82, 0.5));
    } else if (symbol == "arrow.down") {
        p.drawLine(at(0.5, 0.14), at(0.5, 0.84));
        p.drawPolyline(QPolygonF({at(0.24, 0.58), at(0.5, 0.84), at(0.76, 0.58)}));
    } else if (symbol == "exclamationmark") {
        p.drawLine(at(0.5, 0.14), at(0.5, 0.62));
        p.drawPoint(at(0.5, 0.84));
    } else if (symbol == "arrow.clockwise") {
        // A clockwise sweep of 300 degrees from 60 ends at 120 and leaves an opening of 60 degrees
        // at the top.
        p.drawArc(QRectF(at(0.14, 0.16), at(0.86, 0.88)), 60 * 16, -300 * 16);
        p.drawPolyline(QPolygonF({at(0.56, 0.06), at(0.7, 0.2), at(0.54, 0.32)}));
    } else if (symbol == "arrow.uturn.backward") {
        QPainterPath turn;
        turn.moveTo(at(0.16, 0.36));
        turn.lineTo(at(0.6, 0.36));
        turn.arcTo(QRectF(at(0.42, 0.36), at(0.88, 0.82)), 90, -180);
        turn.lineTo(at(0.36, 0.82));
        p.drawPath(turn);
        p.drawPolyline(QPolygonF({at(0.32, 0.18), at(0.14, 0.36), at(0.32, 0.54)}));
    } else if (symbol == "doc.on.doc") {
        p.drawPolyline(QPolygonF({at(0.3, 0.24), at(0.3, 0.08), at(0.82, 0.08), at(0.82, 0.7), at(0.66, 0.7)}));
        p.drawRoundedRect(QRectF(at(0.16, 0.26), at(0.66, 0.92)), 0.05 * s, 0.05 * s);
    } else if (symbol == "wand.and.stars") {
        // A wand pointing to the upper right, with sparkles about its tip.
        p.drawLine(at(0.12, 0.88), at(0.6, 0.4));
        p.drawLine(at(0.56, 0.32), at(0.68, 0.44));
        auto sparkle = [&](double cx, double cy, double rad) {
            p.drawLine(at(cx - rad, cy), at(cx + rad, cy));
            p.drawLine(at(cx, cy - rad), at(cx, cy + rad));
        };
        sparkle(0.78, 0.2, 0.12);
        sparkle(0.4, 0.16, 0.07);
        sparkle(0.84, 0.58, 0.07);
    } else if (symbol == "chart.bar") {
        // Three bars of rising height on a base line.
        p.drawRect(QRectF(at(0.14, 0.56), at(0.3, 0.84)));
        p.drawRect(QRectF(at(0.42, 0.36), at(0.58, 0.84)));
        p.drawRect(QRectF(at(0.7, 0.16), at(0.86, 0.84)));
    } else if (symbol == "ruler") {
        // A rule lying corner to corner with its graduations along one edge.
        p.translate(r.center());
        p.rotate(-45);
        const double u = r.width();
        p.drawRoundedRect(QRectF(-0.46 * u, -0.15 * u, 0.92 * u, 0.3 * u), 0.04 * u, 0.04 * u);
        // Five marks divide the rule into six equal parts. The odd ones are 0.13 of the width long
        // and the even ones 0.19.
        for (int i = 1; i < 6; ++i) {
            const double x = -0.46 * u + i * 0.92 * u / 6;
            p.drawLine(QPointF(x, -0.15 * u), QPointF(x, (i % 2 ? -0.02 : 0.04) * u));
        }
    } else if (symbol == "flask") {
        // A conical flask: a narrow neck widening to a flat base.
        p.drawPolygon(QPolygonF({at(0.4, 0.1), at(0.6, 0.1), at(0.6, 0.4), at(0.86, 0.88), at(0.14, 0.88), at(0.4, 0.4)}));
        p.drawLine(at(0.3, 0.64), at(0.7, 0.64));
    } else if (symbol == "speedometer") {
        // A dial: its upper arc, a few ticks and the needle past the middle.
        p.drawArc(QRectF(at(0.08, 0.16), at(0.92, 1.0)), 0, 180 * 16);
        p.drawLine(at(0.08, 0.58), at(0.92, 0.58));
        p.drawLine(at(0.5, 0.16), at(0.5, 0.26));
        p.drawLine(at(0.2, 0.29), at(0.27, 0.35));
        p.drawLine(at(0.8, 0.29), at(0.73, 0.35));
        p.drawLine(at(0.5, 0.58), at(0.7, 0.34));
    } else if (symbol == "curlybraces") {
        // A pair of braces, each with its point at mid-height.
        for (const double side : {-1.0, 1.0}) {
            // Mirrors the brace about the middle: for side -1 the fraction stays as it is, for
            // side 1 it becomes 1 - f, so 0.36 lands at 0.36 and 0.64. One set of curves serves
            // both braces.
            const auto x = [side](double f) { return 0.5 + side * (0.5 - f); };
            QPainterPath brace;
            brace.moveTo(at(x(0.36), 0.12));
            brace.cubicTo(at(x(0.24), 0.12), at(x(0.26), 0.2), at(x(0.26), 0.3));
            brace.lineTo(at(x(0.26), 0.4));
            brace.cubicTo(at(x(0.26), 0.46), at(x(0.2), 0.5), at(x(0.12), 0.5));
            brace.cubicTo(at(x(0.2), 0.5), at(x(0.26), 0.54), at(x(0.26), 0.6));
            brace.lineTo(at(x(0.26), 0.7));
            brace.cubicTo(at(x(0.26), 0.8), at(x(0.24), 0.88), at(x(0.36), 0.88));
            p.drawPath(brace);
        }
    } else if (symbol == "eye") {
        // The outline of an eye and its pupil.
        QPainterPath lids;
        lids.moveTo(at(0.06, 0.5));
        // A quadratic curve passes halfway between its chord and its control point: with the ends
        // at 0.5 and the control at 0.08 the upper lid peaks at 0.29, well clear of the pupil.
        lids.quadTo(at(0.5, 0.08), at(0.94, 0.5));
        lids.quadTo(at(0.5, 0.92), at(0.06, 0.5));
        p.drawPath(lids);
        p.setBrush(tint);
        p.drawEllipse(at(0.5, 0.5), 0.12 * s, 0.12 * s);
    } else if (symbol == "brain") {
        // Two rounded halves side by side, each with a fold.
        p.drawRoundedRect(QRectF(at(0.1, 0.16), at(0.5, 0.84)), 0.2 * s, 0.24 * s);
        p.drawRoundedRect(QRectF(at(0.5, 0.16), at(0.9, 0.84)), 0.2 * s, 0.24 * s);
        // The folds face each other: this arc is the right half of its oval, and the next one,
        // with the opposite sweep, is the left half.
        p.drawArc(QRectF(at(0.2, 0.36), at(0.42, 0.6)), 90 * 16, -180 * 16);
        p.drawArc(QRectF(at(0.58, 0.4), at(0.8, 0.64)), 90 * 16, 180 * 16);
    } else if (symbol == "wrench.and.screwdriver") {
        // A screwdriver from the upper left and a wrench from the upper right, crossed.
        p.drawLine(at(0.2, 0.2), at(0.62, 0.62));
        p.drawRoundedRect(QRectF(at(0.58, 0.58), at(0.9, 0.9)), 0.06 * s, 0.06 * s);
        p.drawLine(at(0.78, 0.3), at(0.2, 0.88));
        // The sweep of 250 degrees leaves the ring open between 90 and 200 degrees, which makes
        // the jaw of the wrench.
        p.drawArc(QRectF(at(0.66, 0.06), at(0.94, 0.34)), 200 * 16, 250 * 16);
    } else {
        // Nothing was drawn in this case, so the caller can try another painter on the same
        // surface.
        drawn = false;
    }
    p.restore();
    return drawn;
}

}  // namespace

// Draws the symbol in the tint at twice the resolution: a size of 11 gives 22 by 22 pixels with a
// device ratio of 2, while painting still uses coordinates from 0 to 11.
QIcon symbolIcon(std::string_view symbol, const QColor& tint, int size) {
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    const QRectF box(0, 0, size, size);
    // The painters are tried in turn and the first that knows the name ends the search, so a
    // symbol drawn in paintKitSymbol() takes precedence over one of the same name in DiduzUI.
    const bool drawn = paintKitSymbol(p, box, symbol, tint, 1.3) || DiduzUI::paintSymbol(p, box, symbol, tint, 1.3) ||
                       DiduzUI::paintChromeSymbol(p, box, symbol, tint, 1.3);
    // The painter has to let go of the pixmap before the icon takes it over.
    p.end();
    if (drawn) return QIcon(pixmap);
    // The fallback receives neither the tint nor the size, and its result can be null, which is
    // why callers test for that.
    return DiduzUI::symbolIcon(symbol);
}

// Gives null when the symbol has no picture, so a caller has to test the result before adding it
// to a layout.
QLabel* glyphLabel(std::string_view symbol, const QColor& tint, int size, QWidget* parent) {
    const QIcon icon = symbolIcon(symbol, tint, size);
    if (icon.isNull()) return nullptr;
    auto* glyph = new QLabel(parent);
    glyph->setPixmap(icon.pixmap(size, size));
    // The glyph is decoration beside a text, so it has no name of its own for a screen reader.
    glyph->setAccessibleName(QString());
    return glyph;
}

QWidget* symbolLabel(std::string_view symbol, const std::string& text, const QFont& font, const QColor& textColor,
                     QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(5);
    // Undoes the 0.75 of systemFont() to get back to pixels: a font made with size 12 has 9 points
    // and gives 12 again. Fractions are cut off, and very small fonts still get a glyph of 8.
    const int px = std::max(8, static_cast<int>(font.pointSizeF() / 0.75));
    if (auto* glyph = glyphLabel(symbol, textColor, px, row)) {
        glyph->setFixedWidth(px + 2);
        // Aligned to the top so that the glyph stays beside the first line when the text wraps.
        h->addWidget(glyph, 0, Qt::AlignTop);
    }
    h->addWidget(plainLabel(text, font, textColor, true, row), 1);
    return row;
}

QFrame* hairline(QWidget* parent, bool vertical) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::NoFrame);
    // The line is the widget's own background: with no frame drawn, filling it with the Window
    // colour gives a solid strip. One dimension is fixed at a pixel and the layout stretches the
    // other.
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, color(P::hairline()));
    line->setPalette(pal);
    if (vertical)
        line->setFixedWidth(1);
    else
        line->setFixedHeight(1);
    return line;
}

QPushButton* smallButton(const std::string& title, QWidget* parent, bool prominent, std::string_view symbol) {
    auto* b = new QPushButton(qs(title), parent);
    b->setFont(systemFont(11.5));
    b->setAccessibleName(qs(title));
    if (!symbol.empty()) {
        // The icon's colour is baked in when the button is made: white on the accent fill of a
        // prominent button, otherwise the colour of primary text. A missing picture leaves a
        // button with text alone.
        const QIcon icon = symbolIcon(symbol, prominent ? QColor(Qt::white) : color(P::textPrimary()), 11);
        if (!icon.isNull()) b->setIcon(icon);
    }
    if (prominent) {
        // The colours are written into the style sheet as plain names without alpha, and they stay
        // as they were at creation. The pressed fill is the same colour with its brightness
        // divided by 1.2.
        const QColor fill = color(P::accentFill());
        b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 5px;"
                                        " padding: 3px 10px; font-weight: 600; }"
                                        " QPushButton:pressed { background: %2; }"
                                        " QPushButton:disabled { background: %3; color: %4; }")
                             .arg(fill.name(), fill.darker(120).name(), color(P::surfaceRaised()).name(),
                                  color(P::textTertiary()).name()));
    }
    // Fixed in both directions, so a layout places the button at its natural size instead of
    // stretching it.
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return b;
}

// Empties the layout but keeps the layout object itself, ready to be filled again. A null layout
// is accepted.
void clearLayout(QLayout* layout) {
    if (!layout) return;
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Deletion is deferred because the clearing may be started by a signal of one of these
            // very widgets, which must survive until its handler returns. Hiding it now keeps it
            // from showing over the new content until then.
            w->hide();
            w->deleteLater();
        }
        // A nested layout is its own layout item, so the delete below destroys it. Its widgets
        // belong to the parent widget and would stay behind, hence they are cleared first.
        if (QLayout* inner = item->layout()) clearLayout(inner);
        delete item;
    }
}

namespace {

// Collects widgets depth first in layout order. Spacers add nothing, and the contents of a child
// widget are not entered, since the widget counts as one entry.
void laidOutWidgets(QLayout* layout, std::vector<QWidget*>& out) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* w = item->widget())
            out.push_back(w);
        else if (QLayout* inner = item->layout())
            laidOutWidgets(inner, out);
    }
}

}  // namespace

// Brings the parent's child list into the order of the layout by raising the widgets one after
// another. With children B, A, X and a layout of A, B the wanted order is A, B, X; raising each in
// turn gives B, X, A, then X, A, B, then A, B, X. Without a layout or a parent widget it does
// nothing.
void orderChildrenAsLaidOut(QLayout* layout) {
    QWidget* parent = layout ? layout->parentWidget() : nullptr;
    if (!parent) return;
    std::vector<QWidget*> wanted;
    laidOutWidgets(layout, wanted);
    // Raising works among siblings, so widgets with another parent and windows of their own drop
    // out before the comparison.
    std::erase_if(wanted,
                  [parent](const QWidget* w) { return w->parentWidget() != parent || w->isWindow(); });
    std::vector<QWidget*> present, others;
    for (QObject* child : parent->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w || w->isWindow()) continue;
        present.push_back(w);
        if (std::ranges::find(wanted, w) == wanted.end()) others.push_back(w);
    }
    // Children outside the layout keep their relative order and come last, which also leaves them
    // stacked above the laid-out ones.
    wanted.insert(wanted.end(), others.begin(), others.end());
    // Stops when the order is already right, which spares needless restacking on repeated calls.
    if (wanted == present) return;
    for (QWidget* w : wanted) w->raise();
}

// ---- ProviderMark ----

ProviderMark::ProviderMark(ProviderKind kind, int size, std::optional<std::string> name, QWidget* parent)
    : QWidget(parent), kind_(kind), size_(size), name_(std::move(name)) {
    setFixedSize(size, size);
    setAccessibleName(QString());
}

// Known providers have fixed letters; a custom one gets initials from its name. "my local server"
// gives ML, since words after the second are ignored, and "gpt-4 box" gives G4, since the hyphen
// ends a word. A missing name, or one without letters and digits, gives a bullet.
std::string ProviderMark::letters(ProviderKind kind, const std::optional<std::string>& name) {
    switch (kind) {
    case ProviderKind::openAI: return "OA";
    case ProviderKind::anthropic: return "An";
    case ProviderKind::google: return "G";
    case ProviderKind::xAI: return "x";
    case ProviderKind::mistral: return "Mi";
    case ProviderKind::deepSeek: return "DS";
    case ProviderKind::moonshot: return "Ki";
    case ProviderKind::cerebras: return "Ce";
    case ProviderKind::deepInfra: return "DI";
    case ProviderKind::openRouter: return "OR";
    case ProviderKind::mlx: return "ML";
    case ProviderKind::appleFoundation: return "AI";
    case ProviderKind::custom: break;
    }
    // Words are runs of letters and numbers (by their Unicode properties); the first character of each
    // of the first two, upper-cased with the full mapping.
    QString initials;
    int words = 0;
    bool inWord = false;
    // Goes by whole code points, so a character outside the basic plane counts as one and is not
    // split into surrogates.
    for (const char32_t c : qs(name.value_or(std::string())).toUcs4()) {
        const bool part = QChar::isLetterOrNumber(c);
        if (part && !inWord && words < 2) {
            initials += QString::fromUcs4(&c, 1);
            ++words;
        }
        // Updated for every character, so that a word counts once, at its first character, and any
        // separator allows the next word to begin.
        inWord = part;
    }
    if (initials.isEmpty()) return "\u2022";
    return initials.toUpper().toStdString();
}

// Takes the provider and the name as arguments and reads no field of the widget, so the tile can
// be drawn in any box with any painter. It paints the gradient tile first, then a white symbol for
// the two kinds that have one, or else the letters.
void ProviderMark::paint(QPainter& p, const QRectF& box, ProviderKind kind, const std::optional<std::string>& name) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const bool local = HalyxCore::isLocal(kind);
    const auto from = local ? DiduzUI::DynamicColor::twoWay(0x0A6F8C, 0x0E7490) : DiduzUI::DynamicColor::twoWay(0x2A2F6B, 0x343A86);
    const auto to = local ? DiduzUI::DynamicColor::twoWay(0x0E4F74, 0x155E75) : DiduzUI::DynamicColor::twoWay(0x4B4BD6, 0x5B5BF0);
    QLinearGradient g(box.topLeft(), box.bottomRight());
    g.setColorAt(0, color(from));
    g.setColorAt(1, color(to));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    const double radius = 0.27 * box.width();
    p.drawRoundedRect(box, radius, radius);
    const std::string_view symbol = kind == ProviderKind::mlx ? "cpu" : kind == ProviderKind::appleFoundation ? "sparkles" : "";
    if (!symbol.empty()) {
        const double s = 0.5 * box.width();
        const QRectF glyph(box.center().x() - s / 2, box.center().y() - s / 2, s, s);
        // If neither painter knows the symbol, the code goes on to the letters instead of leaving
        // the tile blank. The early return needs its own restore() to match the save() above.
        if (paintKitSymbol(p, glyph, symbol, Qt::white, 1.5) || DiduzUI::paintSymbol(p, glyph, symbol, Qt::white, 1.5)) {
            p.restore();
            return;
        }
    }
    // Letters at 0.42 of the tile, shrunk (down to 0.6 of that) until they fit.
    const QString text = qs(letters(kind, name));
    QFont f = systemFont(0.42 * box.width(), QFont::Bold);
    // In a tile 20 wide the first try is a font of 8.4, and the text may take 17.2 of the width.
    // Each further try takes a twentieth of the first size off; if none fits, the last and
    // smallest font remains in use.
    for (double scale = 1.0; scale > 0.6; scale -= 0.05) {
        f = systemFont(0.42 * box.width() * scale, QFont::Bold);
        if (QFontMetricsF(f).horizontalAdvance(text) <= box.width() * 0.86) break;
    }
    p.setPen(Qt::white);
    p.setFont(f);
    p.drawText(box, Qt::AlignCenter, text);
    p.restore();
}

void ProviderMark::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, QRectF(rect()), kind_, name_);
}

// ---- AIBadge ----

namespace {
// One source for the font, because sizeHint() measures with it and paintEvent() draws with it.
QFont badgeFont() { return systemFont(10.5, QFont::DemiBold); }
constexpr int badgeSymbol = 9;
}  // namespace

AIBadge::AIBadge(const std::string& text, std::optional<std::string> symbol, Tone tone, QWidget* parent)
    : QWidget(parent), text_(qs(text)), symbol_(std::move(symbol)), tone_(tone) {
    setAccessibleName(text_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The width is the text plus 6 on either side, and 9 + 3 more when the symbol can be drawn. A text
// of 50 gives 62 without a symbol and 74 with one. The colour passed for the test does not matter,
// as just the null check is used.
QSize AIBadge::sizeHint() const {
    const QFontMetrics fm(badgeFont());
    const bool glyph = symbol_ && !symbolIcon(*symbol_, Qt::black, badgeSymbol).isNull();
    const int w = fm.horizontalAdvance(text_) + 12 + (glyph ? badgeSymbol + 3 : 0);
    return {w, fm.height() + 5};
}

void AIBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = color(tone_);
    QColor fill = c;
    fill.setAlphaF(0.13f);
    // Moved in by half a pixel so that a stroke one pixel wide lies inside the widget and on whole
    // pixels.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The faint fill alone sets the badge off weakly, so with increased contrast it also gets an
    // outline in nearly full colour.
    if (A::increaseContrast()) {
        QColor stroke = c;
        stroke.setAlphaF(0.9f);
        p.setPen(QPen(stroke, 1));
    } else {
        p.setPen(Qt::NoPen);
    }
    p.setBrush(fill);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    double x = 6;
    if (symbol_) {
        const QIcon icon = symbolIcon(*symbol_, c, badgeSymbol);
        if (!icon.isNull()) {
            icon.paint(&p, QRect(int(x), (height() - badgeSymbol) / 2, badgeSymbol, badgeSymbol));
            // The text moves right by the space sizeHint() added for the symbol; without a picture
            // it starts at the padding.
            x += badgeSymbol + 3;
        }
    }
    p.setPen(c);
    p.setFont(badgeFont());
    p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, text_);
}

LocalityBadge::LocalityBadge(bool isLocal, QWidget* parent)
    : AIBadge(isLocal ? T("On device") : T("Cloud"), std::string(isLocal ? "lock.fill" : "cloud.fill"),
              isLocal ? Tone::accent : Tone::indigo, parent) {}

// ---- Chip ----

Chip::Chip(const std::string& text, Look look, QWidget* parent) : QPushButton(parent), look_(std::move(look)) {
    setText(qs(text));
    setAccessibleName(qs(text));
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Turns the button into a plain mark: it takes no focus, mouse events go to the widget behind it,
// and assistive tools see static text rather than a button. Nothing here turns this back.
void Chip::showOnly() {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setCursor(Qt::ArrowCursor);
    DiduzUI::setAccessibleLeaf(*this, QAccessible::StaticText);
}

void Chip::setLook(Look look) {
    look_ = std::move(look);
    // Text size and icons affect the width, so the layout has to ask for the size again. The
    // repaint is requested separately because a change of colour alone leaves the size as it was.
    updateGeometry();
    update();
}

// Adds 7 on either side, 10 + 4 for a leading icon and 8 + 4 for a trailing one. With a text 40
// wide and both icons that is 40 + 14 + 14 + 12 = 80, the same sum paintEvent() reaches while
// moving x.
QSize Chip::sizeHint() const {
    const QFontMetrics fm(systemFont(look_.textSize, QFont::Medium));
    int w = fm.horizontalAdvance(text()) + 14;
    if (!look_.leading.empty() && !symbolIcon(look_.leading, Qt::black, 10).isNull()) w += 10 + 4;
    if (!look_.trailing.empty() && !symbolIcon(look_.trailing, Qt::black, 8).isNull()) w += 8 + 4;
    return {w, fm.height() + 6};
}

// Replaces the button's own painting completely, so whatever should be visible, including the
// focus ring, has to be drawn here.
void Chip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Without a radius of its own the chip gets half its height, which makes the ends round.
    const double radius = look_.cornerRadius.value_or(r.height() / 2);
    p.setPen(look_.outline ? QPen(*look_.outline, 1) : Qt::NoPen);
    p.setBrush(look_.fill);
    p.drawRoundedRect(r, radius, radius);
    double x = 7;
    if (!look_.leading.empty()) {
        const QIcon icon = symbolIcon(look_.leading, look_.foreground, 10);
        if (!icon.isNull()) {
            icon.paint(&p, QRect(int(x), (height() - 10) / 2, 10, 10));
            x += 14;
        }
    }
    QFont f = systemFont(look_.textSize, QFont::Medium);
    f.setStrikeOut(look_.struck);
    p.setFont(f);
    p.setPen(look_.foreground);
    // The text gets its measured width rather than the rest of the chip, so the trailing icon
    // follows right after it; the one pixel added below guards against rounding cutting the last
    // letter.
    const int tw = QFontMetrics(f).horizontalAdvance(text());
    p.drawText(QRectF(x, 0, tw + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    x += tw + 4;
    if (!look_.trailing.empty()) {
        const QIcon icon = symbolIcon(look_.trailing, look_.foreground, 8);
        if (!icon.isNull()) icon.paint(&p, QRect(int(x), (height() - 8) / 2, 8, 8));
    }
    if (hasFocus()) {
        p.setPen(QPen(color(P::focusRing()), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r, radius, radius);
    }
}

// ---- CapabilityChips ----

std::vector<CapabilityChips::Item> CapabilityChips::items(const DiduzAI::ModelCapabilities& c) {
    // The order of this list is the order in which the chips appear.
    return {{T("Tools"), "wrench.and.screwdriver", c.tools},
            {T("Reasoning"), "brain", c.reasoning},
            {T("Structured"), "curlybraces", c.structuredOutput},
            {T("Vision"), "eye", c.vision}};
}

CapabilityChips::CapabilityChips(const DiduzAI::ModelCapabilities& capabilities, bool showUnsupported, QWidget* parent)
    : QWidget(parent) {
    // The chips wrap onto further lines where their place is narrow rather than being cut at its edge.
    auto* row = new DiduzUI::FlowLayout(4, 3, this);
    row->setContentsMargins(0, 0, 0, 0);
    using S = DiduzAI::CapabilityState;
    for (const auto& item : items(capabilities)) {
        const bool unsupported = item.state == S::unsupported;
        // An unknown capability gets no chip, because silence is more honest than a guess; one
        // known to be missing appears just when the caller asks for it.
        if (item.state == S::unknown || (unsupported && !showUnsupported)) continue;
        Chip::Look look;
        look.leading = item.symbol;
        look.foreground = color(unsupported ? P::textTertiary() : P::textSecondary());
        look.fill = color(P::surfaceRaised());
        look.struck = unsupported;
        look.cornerRadius = 4;
        // The chip has to be a direct child of this widget, because chips() finds the chips by
        // that and not through a list.
        auto* chip = new Chip(item.name, look, this);
        chip->showOnly();
        // The strike-through is visible only, so the accessible name says the same in words.
        if (unsupported) chip->setAccessibleName(qs(T("%@: not supported", {item.name})));
        row->addWidget(chip);
    }
    // With no chip to show, the widget hides itself so that it leaves no empty place in its
    // parent's layout.
    if (chips().empty()) hide();
}

// Reads the chips from the child list each time, so there is no second list to keep in step with
// it.
std::vector<Chip*> CapabilityChips::chips() const {
    const auto list = findChildren<Chip*>(QString(), Qt::FindDirectChildrenOnly);
    return {list.begin(), list.end()};
}

// ---- AICard ----

AICard::AICard(std::optional<QColor> tint, int padding, QWidget* parent, int spacing) : QFrame(parent), tint_(tint) {
    body_ = new QVBoxLayout(this);
    // The padding lives in the layout's margins, so content added through the body keeps clear of
    // the border that paintEvent() draws.
    body_->setContentsMargins(padding, padding, padding, padding);
    body_->setSpacing(spacing);
    // With Minimum the height of the content is a lower bound, so a crowded column does not
    // squeeze the card.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

void AICard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool contrast = A::increaseContrast();
    const double width = contrast ? 1.5 : 1;
    // The border is centred on its path, so moving in by half its width, 0.5 or 0.75, keeps it
    // whole inside the widget.
    const QRectF r = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    // Without a tint the surface colour is scaled to 0.6 of its own alpha. A tint instead has its
    // alpha replaced, by 0.07 for the fill and 0.35 for the border, so one given with transparency
    // looks the same as an opaque one. Increased contrast raises the tinted border to 0.9.
    QColor fill = tint_ ? *tint_ : color(P::surfaceRaised(), 0.6);
    if (tint_) fill.setAlphaF(0.07f);
    QColor stroke = tint_ ? *tint_ : color(P::hairline());
    if (tint_) stroke.setAlphaF(contrast ? 0.9f : 0.35f);
    p.setPen(QPen(stroke, width));
    p.setBrush(fill);
    p.drawRoundedRect(r, 10, 10);
}

}  // namespace AIModelsUI
