/*
 * Turns design tokens into the editor's labels, tiles, symbols and menu headings, and runs the
 * text fields that report an edit only when it is finished. A colour is resolved for the
 * appearance in force at the call and then baked into a style sheet or pixmap, so a widget built
 * here keeps its colours until it is styled again. Symbols are tried with the step painter first
 * and with the chrome's painter only if that one draws nothing. WrappedText fills its caches
 * inside const methods and draws from the layout it last measured, so one object must not be used
 * from two threads at once. Both commit editors compare their text with the last value shown or
 * handed over, which keeps one edit from being reported twice.
 */
#include "FeatureAutomation/Views/Workflows/WorkflowKit.hpp"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QFocusEvent>
#include <QMenu>
#include <QPointer>
#include <QKeyEvent>
#include <QLayout>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QTextLayout>

#include <cmath>

#include "DiduzUI/Design/DrawingAppearance.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "DiduzUI/Views/ChromeWidgets.hpp"
#include "DiduzUI/Views/SectionHeaderLabel.hpp"
#include "Platform/Folders.hpp"

namespace FeatureAutomation::WorkflowKit {

// The token supplies only red, green and blue: fromRgb makes the colour opaque, and the opacity is
// set afterwards.
QColor color(const DiduzUI::ZELK::Token& token, double opacity) {
    const DiduzUI::Appearance a = DiduzUI::drawingAppearance();
    QColor c = QColor::fromRgb(token.hex(DiduzUI::isDarkAppearance(a), DiduzUI::isHighContrastAppearance(a)));
    c.setAlphaF(static_cast<float>(opacity));
    return c;
}

// The length is passed explicitly, so a text with a zero byte inside is converted whole instead of
// ending there.
QString qs(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

std::string str(const QString& text) { return text.toStdString(); }

// Qt's menus read "&&" as one literal ampersand, so "R&D" is passed on as "R&&D". Use it only for
// texts that Qt scans for shortcut marks; elsewhere both ampersands would show.
QString menuText(const std::string& text) { return qs(text).replace(QLatin1Char('&'), QStringLiteral("&&")); }

namespace {

// Dynamic property that links addHeading, which sets it, with headingFactory, which answers only
// for actions that carry it.
constexpr const char* headingMark = "automation-menu-heading";

// A menu's section heading for assistive technologies. A menu draws a heading's text as it stands, while
// its items are read with every "&" taken for a shortcut mark; a heading reads its text as drawn instead.
class HeadingAccessible : public QAccessibleInterface {
  public:
    explicit HeadingAccessible(QAction* action) : action_(action) {}
    // An interface can outlive its action or menu in the hands of an assistive client, so validity
    // is worked out again at each call.
    bool isValid() const override { return action_ && menu(); }
    QObject* object() const override { return action_; }
    QWindow* window() const override { return menu() ? menu()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return menu() ? QAccessible::queryAccessibleInterface(menu()) : nullptr; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override { return t == QAccessible::Name && action_ ? action_->text() : QString(); }
    void setText(QAccessible::Text, const QString&) override {}
    // Assistive technologies expect screen coordinates, while actionGeometry answers in the menu's
    // own, hence the mapping of the corner. Without a menu or action the rectangle is empty.
    QRect rect() const override {
        QMenu* m = menu();
        if (!m || !action_) return {};
        const QRect r = m->actionGeometry(action_);
        return QRect(m->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::Separator; }
    QAccessible::State state() const override {
        QAccessible::State s;
        const QMenu* m = menu();
        s.invisible = !m || !m->isVisible() || !action_ || !action_->isVisible();
        // A heading can be neither chosen nor triggered, so it is reported as disabled even while
        // the menu is open.
        s.disabled = true;
        return s;
    }

  private:
    // addSection makes the menu the parent of the action, and the menu is found again through
    // that. With any other parent this is null, and the methods above fall back to empty answers.
    QMenu* menu() const { return action_ ? qobject_cast<QMenu*>(action_->parent()) : nullptr; }
    // Becomes null by itself when the action is destroyed; the methods test it before use.
    QPointer<QAction> action_;
};

// Qt offers an object to the installed factories under its class name and then under those of its
// base classes. Null means "not mine" and lets Qt go on to its other factories, so ordinary
// actions keep their usual interface.
QAccessibleInterface* headingFactory(const QString& className, QObject* object) {
    auto* action = qobject_cast<QAction*>(object);
    if (className != QLatin1String("QAction") || !action || !action->property(headingMark).toBool()) return nullptr;
    return new HeadingAccessible(action);
}

}  // namespace

QAction* addHeading(QMenu* menu, const std::string& title) {
    // The static's initialiser runs once, at the first heading, so the factory is installed before
    // any action is marked for it.
    static const bool installed = (QAccessible::installFactory(headingFactory), true);
    (void)installed;
    // The title goes in through qs and not menuText, because a section's text is drawn as it
    // stands and a doubled "&" would show as two.
    QAction* heading = menu->addSection(qs(title));
    heading->setProperty(headingMark, true);
    return heading;
}

// The alpha is written as an integer from 0 to 255, the form Qt style sheets accept, not as a CSS
// fraction: opacity 0.14 becomes 36.
QString css(const DiduzUI::ZELK::Token& token, double opacity) {
    const QColor c = color(token, opacity);
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

namespace {

// The symbols of step kinds that the chrome does not draw, in strokes of the tint, so that every kind
// has its picture on its tile whatever icon theme the desktop has. False for any other symbol.
bool paintStepSymbol(QPainter& p, const QRectF& box, std::string_view symbol, const QColor& color,
                     double weight) {
    // Pen, brush and render hints are put back at the end, also when nothing was drawn, so the
    // caller can hand the same painter to the chrome's painter next.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, weight, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // Symbols are designed on a square. In a box that is not square, the shorter side sets the
    // size and the drawing is centred along the longer one.
    const double s = std::min(box.width(), box.height());
    const QRectF r(box.center().x() - s / 2, box.center().y() - s / 2, s, s);
    // Maps fractions of the square to painter coordinates, with (0, 0) at the top left and y
    // growing downwards. Shapes given this way scale with the box, while the stroke weight and the
    // corner radius of 2 do not.
    auto at = [&r](double fx, double fy) {
        return QPointF(r.left() + fx * r.width(), r.top() + fy * r.height());
    };
    bool drawn = true;
    if (symbol == "character.cursor.ibeam") {
        // A letter A beside a text cursor.
        p.drawPolyline(QPolygonF({at(0.1, 0.8), at(0.32, 0.2), at(0.54, 0.8)}));
        p.drawLine(at(0.18, 0.58), at(0.46, 0.58));
        p.drawLine(at(0.76, 0.16), at(0.76, 0.84));
        p.drawLine(at(0.66, 0.16), at(0.86, 0.16));
        p.drawLine(at(0.66, 0.84), at(0.86, 0.84));
    } else if (symbol == "doc.badge.plus") {
        // A page with a plus badge at its lower right.
        p.drawPolyline(QPolygonF(
            {at(0.56, 0.9), at(0.16, 0.9), at(0.16, 0.1), at(0.52, 0.1), at(0.72, 0.3), at(0.72, 0.5)}));
        p.drawPolyline(QPolygonF({at(0.52, 0.1), at(0.52, 0.3), at(0.72, 0.3)}));
        p.drawLine(at(0.76, 0.62), at(0.76, 0.94));
        p.drawLine(at(0.6, 0.78), at(0.92, 0.78));
    } else if (symbol == "folder") {
        p.drawPolygon(QPolygonF({at(0.08, 0.26), at(0.38, 0.26), at(0.46, 0.36), at(0.92, 0.36),
                                 at(0.92, 0.82), at(0.08, 0.82)}));
        p.drawLine(at(0.08, 0.46), at(0.92, 0.46));
    } else if (symbol == "internaldrive") {
        // A drive seen from the front, its light on the right.
        p.drawRoundedRect(QRectF(at(0.08, 0.3), at(0.92, 0.72)), 2, 2);
        p.drawLine(at(0.2, 0.51), at(0.56, 0.51));
        p.drawEllipse(at(0.76, 0.51), s * 0.03, s * 0.03);
    } else if (symbol == "minus.rectangle") {
        p.drawRoundedRect(QRectF(at(0.1, 0.2), at(0.9, 0.8)), 2, 2);
        p.drawLine(at(0.32, 0.5), at(0.68, 0.5));
    } else if (symbol == "pencil") {
        // A pencil slanting down to its point at the lower left.
        p.drawPolygon(
            QPolygonF({at(0.68, 0.12), at(0.88, 0.32), at(0.34, 0.86), at(0.12, 0.88), at(0.14, 0.66)}));
        p.drawLine(at(0.58, 0.22), at(0.78, 0.42));
    } else if (symbol == "plus.rectangle.on.rectangle") {
        // A rectangle behind one with a plus.
        p.drawPolyline(QPolygonF({at(0.1, 0.62), at(0.1, 0.16), at(0.66, 0.16)}));
        p.drawRoundedRect(QRectF(at(0.26, 0.32), at(0.9, 0.84)), 2, 2);
        p.drawLine(at(0.58, 0.44), at(0.58, 0.72));
        p.drawLine(at(0.44, 0.58), at(0.72, 0.58));
    } else if (symbol == "repeat") {
        // Two arrows that go round a loop.
        p.drawPolyline(QPolygonF({at(0.14, 0.56), at(0.14, 0.3), at(0.82, 0.3)}));
        p.drawPolyline(QPolygonF({at(0.7, 0.18), at(0.82, 0.3), at(0.7, 0.42)}));
        p.drawPolyline(QPolygonF({at(0.86, 0.44), at(0.86, 0.7), at(0.18, 0.7)}));
        p.drawPolyline(QPolygonF({at(0.3, 0.58), at(0.18, 0.7), at(0.3, 0.82)}));
    } else if (symbol == "square.and.arrow.down" || symbol == "square.and.arrow.up") {
        // An open box with an arrow into it or out of it.
        p.drawPolyline(QPolygonF(
            {at(0.34, 0.4), at(0.18, 0.4), at(0.18, 0.9), at(0.82, 0.9), at(0.82, 0.4), at(0.66, 0.4)}));
        // Both arrows share this shaft; only the head differs, at the top end (0.08) for up and at
        // the bottom end (0.66) for down.
        p.drawLine(at(0.5, 0.08), at(0.5, 0.66));
        if (symbol == "square.and.arrow.up")
            p.drawPolyline(QPolygonF({at(0.34, 0.24), at(0.5, 0.08), at(0.66, 0.24)}));
        else
            p.drawPolyline(QPolygonF({at(0.34, 0.5), at(0.5, 0.66), at(0.66, 0.5)}));
    } else if (symbol == "square.grid.3x3.topleft.filled") {
        // A grid of three by three, its top-left cell filled.
        p.drawRect(QRectF(at(0.12, 0.12), at(0.88, 0.88)));
        // The inner lines divide the side from 0.12 to 0.88 into thirds: 0.76 / 3 is about 0.253,
        // which gives 0.373 and 0.627.
        for (double f : {0.373, 0.627}) {
            p.drawLine(at(f, 0.12), at(f, 0.88));
            p.drawLine(at(0.12, f), at(0.88, f));
        }
        p.fillRect(QRectF(at(0.12, 0.12), at(0.373, 0.373)), color);
    } else if (symbol == "tablecells.badge.ellipsis") {
        // A table with three dots at its lower right.
        p.drawPolyline(
            QPolygonF({at(0.5, 0.78), at(0.08, 0.78), at(0.08, 0.18), at(0.86, 0.18), at(0.86, 0.5)}));
        p.drawLine(at(0.08, 0.38), at(0.86, 0.38));
        p.drawLine(at(0.08, 0.58), at(0.5, 0.58));
        p.drawLine(at(0.34, 0.18), at(0.34, 0.78));
        p.drawLine(at(0.6, 0.18), at(0.6, 0.5));
        // The dots are filled discs without an outline, so the pen is switched off; otherwise the
        // stroke weight would enlarge them.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        for (double x : {0.62, 0.76, 0.9}) p.drawEllipse(at(x, 0.8), s * 0.05, s * 0.05);
    } else if (symbol == "text.magnifyingglass") {
        // Lines of text under a magnifying glass.
        for (double y : {0.18, 0.36}) p.drawLine(at(0.08, y), at(0.8, y));
        // The third line stops at 0.36 to leave room for the lens, whose left edge is at 0.44.
        p.drawLine(at(0.08, 0.54), at(0.36, 0.54));
        p.drawEllipse(QRectF(at(0.44, 0.46), at(0.74, 0.76)));
        // The handle starts on the rim: the lens has its centre at (0.59, 0.61) and a radius of
        // 0.15, so its lower right diagonal point is near (0.70, 0.72).
        p.drawLine(at(0.7, 0.72), at(0.9, 0.92));
    } else {
        drawn = false;
    }
    p.restore();
    return drawn;
}

}  // namespace

QPixmap symbolPixmap(std::string_view symbol, const DiduzUI::ZELK::Token& tint, int points) {
    // Twice the points in pixels with a ratio of 2 keeps strokes sharp on dense screens. The ratio
    // has to be set before the painter is opened, because from then on the code draws in points.
    // The fill is needed too, since a new pixmap's contents are undefined.
    QPixmap pixmap(points * 2, points * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    const QRectF box(0, 0, points, points);
    // A twelfth of the size, but at least 1.3 so that small symbols stay legible; the minimum
    // applies below 15.6 points.
    const double weight = std::max(1.3, points / 12.0);
    const bool drawn = paintStepSymbol(p, box, symbol, color(tint), weight) ||
                       DiduzUI::paintChromeSymbol(p, box, symbol, color(tint), weight);
    // The painter must let go of the pixmap before it is returned.
    p.end();
    return drawn ? pixmap : QPixmap();
}

QLabel* iconTile(std::string_view symbol, const DiduzUI::ZELK::Token& tint, int size, QWidget* parent) {
    auto* tile = new QLabel(parent);
    tile->setObjectName("icon-tile");
    tile->setFixedSize(size, size);
    tile->setAlignment(Qt::AlignCenter);
    tile->setPixmap(symbolPixmap(symbol, tint, static_cast<int>(std::lround(size * 0.46))));
    tile->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: %2px; }")
                            .arg(css(tint, 0.14))
                            .arg(static_cast<int>(std::lround(size * 0.27))));
    return tile;
}

bool paintIconTile(QPainter& p, const QRectF& box, std::string_view symbol, const QColor& tint) {
    const double size = std::min(box.width(), box.height());
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = tint;
    // Scales the tint's own alpha instead of replacing it, so a tint at half opacity gets a
    // background of 0.07.
    fill.setAlphaF(tint.alphaF() * 0.14F);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(box, size * 0.27, size * 0.27);
    const double glyph = size * 0.46;
    const QRectF inner(box.center().x() - glyph / 2, box.center().y() - glyph / 2, glyph, glyph);
    // A tenth of the glyph where symbolPixmap takes a twelfth, which makes the strokes here
    // slightly heavier at the same size.
    const double weight = std::max(1.3, glyph / 10.0);
    const bool drawn = paintStepSymbol(p, inner, symbol, tint, weight) ||
                       DiduzUI::paintChromeSymbol(p, inner, symbol, tint, weight);
    p.restore();
    return drawn;
}

// Only asks for a repaint. The label's size does not follow the symbol; the room for it has to
// come from the padding in the style sheet.
void SymbolChip::setSymbol(QPixmap symbol) {
    symbol_ = std::move(symbol);
    update();
}

void SymbolChip::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    if (symbol_.isNull()) return;
    QPainter p(this);
    // The size in points, not pixels: a symbol of 12 points from symbolPixmap is 24 pixels high,
    // and centring by pixels would place it 6 too high. In a chip 20 high it starts at 4.
    const QSizeF size = symbol_.deviceIndependentSize();
    p.drawPixmap(QPointF(7, (height() - size.height()) / 2), symbol_);
}

QLabel* chip(const std::string& text, const DiduzUI::ZELK::Token& tint, bool filled, QWidget* parent) {
    auto* l = new QLabel(qs(text), parent);
    l->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 8px; padding: 2px 7px; font-size: 10.5pt; }")
                         .arg(css(tint), css(tint, filled ? 0.16 : 0.09)));
    // Once set, this name no longer follows the label's text, so code that changes the text later
    // has to set the name as well.
    l->setAccessibleName(qs(text));
    // Keeps the capsule at its size hint, so that a layout with room to spare does not stretch it.
    l->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return l;
}

QLabel* heading(const std::string& text, QWidget* parent) {
    return new DiduzUI::SectionHeaderLabel(qs(text), parent);
}

// Only the thickness is fixed; the length is left to the layout.
QFrame* hairline(bool vertical, QWidget* parent) {
    auto* f = new QFrame(parent);
    if (vertical) f->setFixedWidth(1);
    else f->setFixedHeight(1);
    f->setStyleSheet(QStringLiteral("background: %1;").arg(css(DiduzUI::ZELK::Tokens::hairline)));
    return f;
}

AccessibleGroup::AccessibleGroup(QWidget* parent) : DiduzUI::AccessibleElement(parent) {
    DiduzUI::AccessibleElement::install();
}

QLabel* label(const std::string& text, double points, const DiduzUI::ZELK::Token& tint, bool bold, QWidget* parent) {
    auto* l = new QLabel(qs(text), parent);
    l->setStyleSheet(QStringLiteral("QLabel { color: %1; font-size: %2pt; font-weight: %3; }")
                         .arg(css(tint))
                         .arg(points)
                         .arg(bold ? 600 : 400));
    return l;
}

// Reads the default font's metrics at once. A first set() with an empty text and that same font
// reports no change and would never fill them, yet the size of an empty text is made of them.
WrappedText::WrappedText(bool breakWords) : breakWords_(breakWords) { forget(true); }

// The caller can use the result to decide whether its geometry needs updating. A change of text
// alone keeps the font's metrics and the layout object.
bool WrappedText::set(const QString& text, const QFont& font) {
    const bool newFont = font != font_;
    if (text == text_ && !newFont) return false;
    text_ = text;
    font_ = font;
    forget(newFont);
    return true;
}

void WrappedText::forget(bool newFont) {
    if (newFont) {
        const QFontMetrics metrics(font_);
        averageChar_ = metrics.averageCharWidth();
        lineSpacing_ = metrics.lineSpacing();
        spare_ = metrics.height();
        leading_ = QFontMetricsF(font_).leading();
    }
    // The number of lines the text has without wrapping: "a\nb" has 2. measured() compares a
    // layout's line count with this to tell whether the width broke any line.
    hardLines_ = static_cast<int>(text_.count(u'\n')) + 1;
    if (newFont) layout_.reset();  // else it takes the new text when it lays it out next
    layoutText_ = false;
    // No real box width equals -1, so the next draw lays the text out again instead of using lines
    // of the old text.
    laidOutAt_ = -1;
    unwrapped_ = QSize();
    widths_.clear();
    hint_ = QSize();
}

QSize WrappedText::sizeHint() const {
    if (!hint_.isValid()) hint_ = sizeForWidth(-1);
    return hint_;
}

// The sizes follow QLabel's own rules for word-wrapped plain text: the hint tries 80 average characters,
// then half and a quarter of that while the text stays short; the minimum is as wide as the widest word
// and as tall as the text on its unbroken lines.
QSize WrappedText::minimumSizeHint() const {
    if (text_.isEmpty()) return sizeHint();
    // This has to come before widestPiece_ is read: it makes sure that the current text has been
    // laid out at least once since forget().
    const QSize unbroken = sizeForWidth(QWIDGETSIZE_MAX);
    // Any layout of the text knows its widest unbreakable piece: the width a layout at width 0 has.
    QSize least(widestPiece_, unbroken.height());
    // The minimum may not be taller than the hint.
    if (sizeHint().height() < least.height()) least.setHeight(sizeHint().height());
    return least;
}

int WrappedText::heightForWidth(int width) const { return text_.isEmpty() ? sizeHint().height() : sizeForWidth(width).height(); }

QSize WrappedText::sizeForWidth(int width) const {
    if (text_.isEmpty()) return {averageChar_, lineSpacing_};
    const bool tryWidth = width < 0;
    if (tryWidth) width = std::min(averageChar_ * 80, QWIDGETSIZE_MAX);
    QSize box = measured(width);
    if (tryWidth && box.height() < 4 * lineSpacing_ && box.width() > width / 2) box = measured(width / 2);
    if (tryWidth && box.height() < 2 * lineSpacing_ && box.width() > width / 4) box = measured(width / 4);
    return box;
}

// Answers from the unwrapped size if the width is ample, then from the remembered widths, and lays
// the text out only if both fail. With an unwrapped width of 200 and a spare of 16, every width
// from 216 up needs no layout.
QSize WrappedText::measured(int width) const {
    // Lines that fit with room to spare for a glyph's overhang are broken only where the text breaks them.
    if (!unwrapped_.isEmpty() && width >= unwrapped_.width() + spare_) return unwrapped_;
    for (const auto& [w, size] : widths_)
        if (w == width) return size;
    int lines = 0;
    const QSize size = layOut(width, &lines);
    // A layout that broke the text only where it breaks itself is the unbroken one as well.
    if (unwrapped_.isEmpty() && lines == hardLines_) unwrapped_ = size;
    // At most eight widths are kept and the oldest goes first, which keeps the linear search above
    // short.
    if (widths_.size() >= 8) widths_.erase(widths_.begin());
    widths_.emplace_back(width, size);
    // Measured now so that later wide requests are answered without a layout. It replaces the
    // lines held in layout_, so laidOutAt_ no longer matches the width asked for and draw() has to
    // lay out once more.
    if (unwrapped_.isEmpty()) unwrapped_ = layOut(QWIDGETSIZE_MAX);
    return size;
}

// The bounding size QFontMetrics::boundingRect gives the text with word wrap at this width, from one text
// layout kept for the font (boundingRect builds a text engine each time), which takes each new text: the
// lines are broken at the width, each one placed on a whole pixel after the font's leading.
QSize WrappedText::layOut(int width, int* lines) const {
    const bool rightToLeft = text_.isRightToLeft();
    if (!layout_) {
        layout_ = std::make_unique<QTextLayout>(QString(), font_);
        QTextOption option(Qt::AlignLeft);
        option.setWrapMode(breakWords_ ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::WordWrap);
        layout_->setTextOption(option);
        // Keeps the shaped glyphs after endLayout; without it they would be dropped and shaped
        // again for drawing.
        layout_->setCacheEnabled(true);
    }
    if (!layoutText_) {
        QString text = text_;
        // QTextLayout breaks a line at the Unicode line separator, not at "\n".
        text.replace(u'\n', QChar::LineSeparator);
        layout_->setText(text);
        layoutText_ = true;
    }
    const qreal lineWidth = std::max<qreal>(0, width);
    qreal height = -leading_, widest = 0;
    layout_->beginLayout();
    for (QTextLine line = layout_->createLine(); line.isValid(); line = layout_->createLine()) {
        // The width comes first because it decides which words the line takes, and its ascent,
        // descent and natural width depend on those.
        line.setLineWidth(lineWidth);
        height = std::ceil(height + leading_);
        line.setPosition(QPointF(0, height));
        height += line.ascent() + line.descent();
        widest = std::max(widest, line.naturalTextWidth());
        if (lines) ++*lines;
    }
    layout_->endLayout();
    laidOutAt_ = width;
    laidOutHeight_ = height;
    laidOutWidest_ = widest;
    // minimumWidth is valid only once the layout has ended. Rounding outwards turns 40.3 into 41,
    // so the piece is not cut short.
    widestPiece_ = QRectF(rightToLeft ? -layout_->minimumWidth() : 0, 0, layout_->minimumWidth(), 1).toAlignedRect().width();
    const qreal x = rightToLeft ? width - widest : 0;
    return QRectF(x, 0, widest, height).toAlignedRect().size();
}

void WrappedText::draw(QPainter& painter, const QRect& box) const {
    if (text_.isEmpty()) return;
    // The kept lines stand in for drawText only where both give the same picture; a painter with
    // another font, for example, would need other glyphs.
    const bool ownLayout = painter.layoutDirection() == Qt::LeftToRight && !text_.isRightToLeft() && !text_.contains(u'\t') &&
                           painter.font() == font_;
    // Measuring may have left the lines of another width. Laying out here changes none of the
    // remembered sizes.
    if (ownLayout && laidOutAt_ != box.width()) layOut(box.width());
    // Lines past the bottom of the box are never laid out by drawText, and it centres the rest.
    if (!ownLayout || laidOutHeight_ > box.height()) return painter.drawText(box, drawFlags, text_);
    const QRectF area(box);
    // Centres the text vertically: 31.4 of text in a box 40 high starts 4.3 below its top. The
    // lines carry their own offsets from this origin.
    const QPointF origin(area.x(), area.y() + (area.height() - laidOutHeight_) / 2);
    // Clipped to the box where a line reaches past it, as drawText clips.
    const bool clip = !area.contains(QRectF(origin, QSizeF(laidOutWidest_, laidOutHeight_)));
    if (clip) {
        painter.save();
        painter.setClipRect(area, Qt::IntersectClip);
    }
    for (int i = 0; i < layout_->lineCount(); ++i) layout_->lineAt(i).draw(&painter, origin);
    if (clip) painter.restore();
}

// An empty path gives an empty text.
std::string pathLabel(const std::vector<std::int64_t>& path) {
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) out += (i ? "." : "") + std::to_string(path[i] + 1);
    return out;
}

std::string homeShortened(const std::string& path) {
    std::string home;
    try {
        home = Platform::Folders::home().string();
    } catch (const std::exception&) {
        return path;
    }
    // The prefix must end where a folder name ends. With the home "/home/me", "/home/me/a" becomes
    // "~/a" and "/home/me" becomes "~", but "/home/men" stays. The length is compared first, so
    // the character after the prefix is read only if there is one.
    if (!home.empty() && path.rfind(home, 0) == 0 && (path.size() == home.size() || path[home.size()] == '/'))
        return "~" + path.substr(home.size());
    return path;
}

// These colours are fixed and, unlike those from color(), do not change with the appearance.
QColor categoryTint(DiduzAutomation::StepCategory category) {
    using C = DiduzAutomation::StepCategory;
    switch (category) {
        case C::input: return QColor(0x0E7490);
        case C::data: return QColor(0x4F46E5);
        case C::calculate: return QColor(0xB45309);
        case C::summarise: return QColor(0x9333EA);
        case C::check: return QColor(0x12925A);
        case C::output: return QColor(0x2563EB);
        case C::batch: return QColor(0xBE185D);
    }
    // A value outside the enumeration gets the colour of the data category. As the switch has no
    // default, a compiler can warn when a new category is left out.
    return QColor(0x4F46E5);
}

void restyle(QWidget* widget, const QString& sheet) {
    if (widget->styleSheet() != sheet) widget->setStyleSheet(sheet);
}

void clearLayout(QWidget* widget) {
    if (auto* old = widget->layout()) {
        while (auto* item = old->takeAt(0)) {
            // Deletion waits for the event loop, because the rebuild may have been started by a
            // signal from one of these very widgets. Until then they are still children of the
            // widget.
            if (auto* child = item->widget()) child->deleteLater();
            delete item;
        }
        // The layout itself goes at once, since a widget that still has a layout does not accept
        // another.
        delete old;
    }
}

CommitField::CommitField(const std::string& value, const std::string& placeholder, std::function<void(const std::string&)> commit,
                         QWidget* parent)
    : QLineEdit(qs(value), parent), commit_(std::move(commit)), shown_(value) {
    setPlaceholderText(qs(placeholder));
}

std::string trimmedSpacesAndTabs(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    // For a text of blanks only, the second search would find nothing either, and the length below
    // would be meaningless. Otherwise " ab " has first 1 and last 2, so 2 characters are kept.
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

void CommitField::setValue(const std::string& value) {
    // Focus alone does not block the update: a field the user has entered but not changed still
    // takes the new value. When it is refused, shown_ stays as well, so the user's text is later
    // compared with the value the edit began from.
    if (hasFocus() && isModified()) return;
    shown_ = value;
    // The same text is left alone, so the caret stays where the user put it.
    if (const QString text = qs(value); this->text() != text) setText(text);
    // setText clears the flag itself; this covers the case where it was skipped.
    setModified(false);
}

// The state is settled before the callback runs. If the callback calls setValue, the field no
// longer counts as being edited and accepts the value; if it takes the focus away, the second
// commitNow finds nothing new. For the same reason, Return followed by leaving the field commits
// once.
void CommitField::commitNow() {
    const std::string now = str(text());
    setModified(false);
    if (now == shown_) return;
    shown_ = now;
    if (commit_) commit_(now);
}

bool CommitField::event(QEvent* event) {
    // Return and Enter are the field's own: no shortcut takes them, and they need no look-up among the
    // editing keys.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The Enter key of the number pad carries KeypadModifier, so that one is ignored. With
        // Ctrl, Alt or Shift held, the event takes the normal route.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            // Accepting the override makes Qt deliver the key as an ordinary key press, which
            // keyPressEvent then turns into a commit.
            event->accept();
            return true;
        }
    }
    return QLineEdit::event(event);
}

void CommitField::focusOutEvent(QFocusEvent* event) {
    // Commits before the base class emits editingFinished, so anything connected to that signal
    // runs after the commit.
    commitNow();
    QLineEdit::focusOutEvent(event);
}

// Return and Escape end here: the base class does not see Return, so returnPressed is not emitted,
// and neither key travels on to a surrounding dialog.
void CommitField::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        commitNow();
        return;
    }
    // Goes back to the last value shown or committed. The text then equals shown_, so leaving the
    // field afterwards commits nothing.
    if (event->key() == Qt::Key_Escape) {
        setText(qs(shown_));
        setModified(false);
        return;
    }
    QLineEdit::keyPressEvent(event);
}

CommitText::CommitText(const std::string& value, const std::string& placeholder, std::function<void(const std::string&)> commit,
                       QWidget* parent)
    : QPlainTextEdit(qs(value), parent), commit_(std::move(commit)), shown_(value) {
    // The editor does not grow with its text; longer texts scroll.
    setFixedHeight(72);
    setPlaceholderText(qs(placeholder));
    setAccessibleDescription(qs(placeholder));
}

void CommitText::setValue(const std::string& value) {
    // Compares the text itself instead of a modified flag, so an edit that the user has taken back
    // by hand no longer holds off a new value.
    if (hasFocus() && str(toPlainText()) != shown_) return;
    shown_ = value;
    // setPlainText resets the caret and the undo history, so it is called only for a text that
    // differs.
    if (const QString text = qs(value); toPlainText() != text) setPlainText(text);
}

void CommitText::commitNow() {
    const std::string now = str(toPlainText());
    if (now == shown_) return;
    // Stored before the callback, so that a focus loss caused by it does not hand over the same
    // text again.
    shown_ = now;
    if (commit_) commit_(now);
}

void CommitText::focusOutEvent(QFocusEvent* event) {
    commitNow();
    QPlainTextEdit::focusOutEvent(event);
}

void CommitText::keyPressEvent(QKeyEvent* event) {
    // Return without Ctrl goes to the base class and starts a new line, which is why committing
    // needs the modifier here.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && (event->modifiers() & Qt::ControlModifier)) {
        commitNow();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

}  // namespace FeatureAutomation::WorkflowKit
