/*
 * Supplies the drawing and text building blocks of the assistant pane: colours, fonts and symbols,
 * labels, badges, cards, buttons, section headers, and a Markdown view whose selection can run
 * across blocks. Symbols are first looked for among the strokes drawn here and then in the chrome;
 * callers rely on the returned success to leave out an icon's room or to draw a dot. Several
 * widgets compute their size from the same paddings they paint with, so the size and paint methods
 * must be changed together. The narrow-width behaviour works through geometry updates from resize
 * handling, guarded so that a layout pass does not trigger itself endlessly. The Markdown view
 * keeps its blocks in display order and turns a drag on one label into selections on its
 * neighbours.
 */
#include "FeatureIntelligence/Views/Components.hpp"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QFontDatabase>
#include <QTextDocument>
#include <algorithm>
#include <cmath>
#include <memory>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QResizeEvent>
#include <QUrl>

#include "DiduzUI/Design/DrawingAppearance.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "DiduzUI/Views/BreakPoints.hpp"
#include "DiduzUI/Views/ChromeWidgets.hpp"
#include "DiduzUI/Views/SelectableText.hpp"
#include "FeatureIntelligence/Localization.hpp"
#include "Platform/Text/Unicode.hpp"

namespace FeatureIntelligence::Views {

namespace P = DiduzUI::ZELK::Palette;

// Resolves the colour for the appearance in force at the moment of the call. A result kept in a
// palette, a style sheet or a pixmap therefore stays as it was, while paint handlers that call
// this again pick up a change. The opacity multiplies the colour's own alpha: 0.5 with an opacity
// of 0.5 gives 0.25.
QColor qcolor(const DiduzUI::DynamicColor& color, double opacity) {
    const auto c = color.resolve(DiduzUI::drawingAppearance());
    return QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue),
                            static_cast<float>(c.alpha * opacity));
}

// The switch has no default, so a compiler can warn when a new tone is added without a colour. The
// return after it covers a value outside the enumerators and gives the neutral colour.
QColor toneColor(Tone tone) {
    switch (tone) {
    case Tone::good: return qcolor(P::success());
    case Tone::warn: return qcolor(P::warning());
    case Tone::bad: return qcolor(P::danger());
    case Tone::neutral: return qcolor(P::textSecondary());
    case Tone::accent: return qcolor(P::accent());
    }
    return qcolor(P::textSecondary());
}

// Reads the bytes as UTF-8, which is what QString::fromStdString expects. Text in another encoding
// would come out garbled.
QString qs(const std::string& text) { return QString::fromStdString(text); }

// Sizes are in points, not pixels, and may be fractional, hence setPointSizeF: 11.5 would lose its
// half with the integer setter.
QFont typeface(double size, QFont::Weight weight, bool monospaced) {
    QFont f(monospaced ? QStringLiteral("Liberation Mono") : QStringLiteral("Liberation Sans"));
    f.setPointSizeF(size);
    f.setWeight(weight);
    return f;
}

QFont typeface(const DiduzUI::ZELK::FontSpec& spec) { return DiduzUI::chromeFont(spec); }

namespace {
// The symbols of the tasks and result cards that the chrome does not draw (or leaves to the icon theme,
// whose coloured pictures would not take the card's tint), in the chrome's strokes.
bool paintPaneOwnSymbol(QPainter& p, const QRectF& box, std::string_view symbol, const QColor& color, double weight) {
    // This list and the branches below belong together. The last branch has no test and draws the
    // grid, so a name added here without a branch of its own would appear as a grid, and a branch
    // whose name is not listed is never reached.
    static constexpr std::string_view own[] = {
        "sum", "chevron.left.forwardslash.chevron.right", "checkmark.seal.fill", "exclamationmark.circle.fill",
        "pause.circle", "questionmark.circle", "info.circle", "hand.raised.fill", "wrench.adjustable", "chart.bar",
        "chart.dots.scatter", "chart.line.uptrend.xyaxis", "chart.pie", "chart.bar.doc.horizontal", "square.grid.3x3.fill"};
    // Returns before touching the painter, so the caller can hand the same painter to the chrome's
    // drawing.
    if (std::find(std::begin(own), std::end(own), symbol) == std::end(own)) return false;
    // Pairs with the restore at the end, because the branches change pen and brush freely. A
    // return placed between the two would leak those settings into the caller's painting.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QPen pen(color, weight, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The symbol is drawn in the largest square that fits, centred in the box, so it is never
    // distorted. A box of 20 by 10 gives a square of side 10 that starts 5 units from the left.
    const double s = std::min(box.width(), box.height());
    const QRectF r(box.center().x() - s / 2, box.center().y() - s / 2, s, s);
    // Turns fractions of the square into painter coordinates, with 0, 0 at the top left and 1, 1
    // at the bottom right. All shapes below are given this way and scale with the box; the pen
    // width does not, it stays at `weight`.
    auto at = [&r](double fx, double fy) { return QPointF(r.left() + fx * r.width(), r.top() + fy * r.height()); };
    auto circle = [&](double inset) { return QRectF(at(inset, inset), at(1 - inset, 1 - inset)); };
    // A filled shape with a mark cut out of it, so that the badge's own fill shows through the mark.
    auto fillCut = [&](const QPainterPath& shape, const QPainterPath& mark) {
        QPainterPathStroker stroker;
        // The mark is a bare line without area, so it is first widened into an outline that can be
        // subtracted from the shape. The slight extra over `weight` keeps the cut open at small
        // sizes.
        stroker.setWidth(weight * 1.1);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        p.fillPath(shape.subtracted(stroker.createStroke(mark)), color);
    };
    if (symbol == "sum") {
        p.drawPolyline(QPolygonF({at(0.74, 0.24), at(0.74, 0.16), at(0.26, 0.16), at(0.54, 0.5), at(0.26, 0.84),
                                  at(0.74, 0.84), at(0.74, 0.76)}));
    } else if (symbol == "chevron.left.forwardslash.chevron.right") {
        p.drawPolyline(QPolygonF({at(0.3, 0.26), at(0.08, 0.5), at(0.3, 0.74)}));
        p.drawPolyline(QPolygonF({at(0.7, 0.26), at(0.92, 0.5), at(0.7, 0.74)}));
        p.drawLine(at(0.58, 0.18), at(0.42, 0.82));
    } else if (symbol == "checkmark.seal.fill") {
        // A twelve-pointed rosette, filled, with the check cut out of it.
        QPolygonF seal;
        for (int i = 0; i < 24; ++i) {
            // Walks round the centre in 24 steps of 15 degrees. Even steps lie at radius 0.48 and
            // odd ones at 0.4, which makes twelve points with notches between them. Step 0 is at
            // 0.5, 0.02, the top, because the cosine is subtracted from a y that grows downwards.
            const double a = i * 3.14159265358979 / 12, rad = i % 2 ? 0.4 : 0.48;
            seal << at(0.5 + rad * std::sin(a), 0.5 - rad * std::cos(a));
        }
        QPainterPath shape, check;
        shape.addPolygon(seal);
        shape.closeSubpath();
        check.addPolygon(QPolygonF({at(0.32, 0.52), at(0.45, 0.65), at(0.69, 0.38)}));
        fillCut(shape, check);
    } else if (symbol == "exclamationmark.circle.fill") {
        QPainterPath shape, mark;
        shape.addEllipse(circle(0.06));
        mark.moveTo(at(0.5, 0.28));
        mark.lineTo(at(0.5, 0.56));
        mark.moveTo(at(0.5, 0.72));
        // A line of almost no length: the round caps of the stroker turn it into the dot of the
        // exclamation mark. With exactly equal ends there might be nothing to widen.
        mark.lineTo(at(0.5, 0.725));
        fillCut(shape, mark);
    } else if (symbol == "pause.circle") {
        p.drawEllipse(circle(0.08));
        p.drawLine(at(0.41, 0.34), at(0.41, 0.66));
        p.drawLine(at(0.59, 0.34), at(0.59, 0.66));
    } else if (symbol == "questionmark.circle") {
        p.drawEllipse(circle(0.08));
        QPainterPath q;
        q.moveTo(at(0.37, 0.4));
        q.cubicTo(at(0.37, 0.22), at(0.64, 0.22), at(0.63, 0.4));
        q.cubicTo(at(0.62, 0.5), at(0.5, 0.5), at(0.5, 0.6));
        p.drawPath(q);
        // The pen has round caps, so a single point comes out as a dot as wide as the stroke.
        p.drawPoint(at(0.5, 0.73));
    } else if (symbol == "info.circle") {
        p.drawEllipse(circle(0.08));
        p.drawLine(at(0.5, 0.45), at(0.5, 0.7));
        p.drawPoint(at(0.5, 0.31));
    } else if (symbol == "hand.raised.fill") {
        // An open palm: four fingers standing on a rounded palm, the thumb out to the side.
        p.setBrush(color);
        p.setPen(Qt::NoPen);
        for (const double x : {0.3, 0.43, 0.56, 0.69}) {
            // The two middle fingers start higher, at 0.1 against 0.18 for the outer ones. The
            // comparison with the literals is exact because `x` is copied from the same literals
            // in the list above.
            const double top = x == 0.43 || x == 0.56 ? 0.1 : 0.18;
            // The fingers reach down to 0.6 and the palm begins at 0.45, so the shapes overlap and
            // leave no gap between them.
            p.drawRoundedRect(QRectF(at(x - 0.05, top), at(x + 0.05, 0.6)), s * 0.05, s * 0.05);
        }
        p.drawRoundedRect(QRectF(at(0.25, 0.45), at(0.74, 0.9)), s * 0.14, s * 0.14);
        QPainterPath thumb;
        thumb.moveTo(at(0.7, 0.62));
        thumb.lineTo(at(0.86, 0.42));
        thumb.lineTo(at(0.92, 0.48));
        thumb.lineTo(at(0.74, 0.78));
        thumb.closeSubpath();
        p.drawPath(thumb);
        p.setPen(pen);
    } else if (symbol == "wrench.adjustable") {
        // A spanner lying corner to corner, its open jaw at the top right.
        p.setPen(QPen(color, weight * 1.8, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(at(0.2, 0.8), at(0.58, 0.42));
        p.setPen(pen);
        p.drawArc(QRectF(at(0.5, 0.14), at(0.86, 0.5)), 200 * 16, 250 * 16);
    } else if (symbol == "chart.bar") {
        p.drawLine(at(0.12, 0.86), at(0.88, 0.86));
        p.setBrush(color);
        p.drawRect(QRectF(at(0.2, 0.46), at(0.32, 0.86)));
        p.drawRect(QRectF(at(0.44, 0.16), at(0.56, 0.86)));
        p.drawRect(QRectF(at(0.68, 0.34), at(0.8, 0.86)));
    } else if (symbol == "chart.dots.scatter") {
        p.drawPolyline(QPolygonF({at(0.12, 0.12), at(0.12, 0.88), at(0.88, 0.88)}));
        p.setBrush(color);
        for (const auto& [x, y] : {std::pair{0.3, 0.68}, {0.45, 0.5}, {0.58, 0.62}, {0.7, 0.34}, {0.82, 0.22}})
            p.drawEllipse(at(x, y), s * 0.055, s * 0.055);
    } else if (symbol == "chart.line.uptrend.xyaxis") {
        p.drawPolyline(QPolygonF({at(0.12, 0.12), at(0.12, 0.88), at(0.88, 0.88)}));
        p.drawPolyline(QPolygonF({at(0.22, 0.72), at(0.42, 0.5), at(0.58, 0.6), at(0.84, 0.24)}));
    } else if (symbol == "chart.pie") {
        p.drawEllipse(circle(0.1));
        p.setBrush(color);
        // Qt measures these angles in sixteenths of a degree, counter-clockwise from three
        // o'clock. The filled slice starts at 90 degrees, the top, and the negative span runs it
        // 100 degrees clockwise.
        p.drawPie(circle(0.1), 90 * 16, -100 * 16);
    } else if (symbol == "chart.bar.doc.horizontal") {
        p.drawRoundedRect(QRectF(at(0.18, 0.08), at(0.82, 0.92)), s * 0.08, s * 0.08);
        p.drawLine(at(0.32, 0.32), at(0.68, 0.32));
        p.drawLine(at(0.32, 0.5), at(0.52, 0.5));
        p.drawLine(at(0.32, 0.68), at(0.6, 0.68));
    } else {  // square.grid.3x3.fill
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col)
                p.drawRoundedRect(QRectF(at(0.1 + col * 0.28, 0.1 + row * 0.28), at(0.34 + col * 0.28, 0.34 + row * 0.28)),
                                  s * 0.03, s * 0.03);
    }
    p.restore();
    return true;
}
}  // namespace

// The order decides who draws a symbol both sides know: the pane's own strokes win, and the chrome
// is asked only if they do not have it. The result is false when neither painted anything, and
// callers use that to drop the icon or draw something else.
bool paintPaneSymbol(QPainter& p, const QRectF& box, std::string_view symbol, const QColor& color, double weight) {
    return paintPaneOwnSymbol(p, box, symbol, color, weight) || DiduzUI::paintChromeSymbol(p, box, symbol, color, weight);
}

QIcon symbolIcon(std::string_view symbol, const QColor& color, int size) {
    // Drawn by the chrome's own strokes or from the icon theme; nothing when neither has the symbol, so
    // that no empty room is left for it.
    QPixmap pixmap(size * 2, size * 2);
    // The pixmap has twice the pixels in each direction, and this ratio makes the painter work in
    // logical units. A size of 12 gives 24 by 24 pixels, while the box below is still 12 by 12.
    pixmap.setDevicePixelRatio(2);
    // A new QPixmap has undefined content, so it must be filled before strokes are laid on it;
    // otherwise stray pixels could surround the symbol.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    const QRectF box(0, 0, size, size);
    const bool drawn = paintPaneSymbol(p, box, symbol, color, 1.3);
    // The painter is closed before the pixmap is copied into the icon, since a pixmap should not
    // be copied while it is being painted on.
    p.end();
    return drawn ? QIcon(pixmap) : QIcon();
}

// Makes a text label that shows its text literally. PlainText is set because QLabel otherwise
// guesses, and a cell value or model answer that looks like markup would be rendered as such.
// Without wrapping the label takes no more than its natural width; with wrapping it shares the
// free room and adapts its height.
QLabel* label(const std::string& text, const QFont& f, const QColor& color, bool wrap, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(qs(text));
    l->setFont(f);
    l->setWordWrap(wrap);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    // A wrapping label keeps its height-for-width, so that layouts give it the lines it needs.
    QSizePolicy policy(wrap ? QSizePolicy::Preferred : QSizePolicy::Maximum, QSizePolicy::Minimum);
    policy.setHeightForWidth(wrap);
    l->setSizePolicy(policy);
    return l;
}

// Qt shows a tool tip that looks like markup as rich text. Escaping first keeps such text visible
// as typed: "<b>" is displayed as those three characters and does not switch to bold.
void setPlainToolTip(QWidget& widget, const std::string& text) { widget.setToolTip(qs(text).toHtmlEscaped()); }

// Puts a symbol in front of a wrapping text. Both are aligned to the top, so the symbol stays
// beside the first line when the text runs over several.
QWidget* iconLabel(std::string_view symbol, const std::string& text, const QFont& f, const QColor& color, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(5);
    // The symbol scales with the text: a font of 12.5 points gives 12.5 * 1.2 = 15 pixels. The
    // cast drops a fraction, so 10.5 points gives 12.
    const int px = static_cast<int>(f.pointSizeF() * 1.2);
    const QIcon symbolImage = symbolIcon(symbol, color, px);
    // A symbol that cannot be drawn adds no label at all, so the text starts at the left edge
    // instead of behind an empty column.
    if (!symbolImage.isNull()) {
        auto* icon = new QLabel(row);
        icon->setPixmap(symbolImage.pixmap(px, px));
        icon->setFixedWidth(px + 2);
        icon->setAlignment(Qt::AlignTop);
        h->addWidget(icon, 0, Qt::AlignTop);
    }
    h->addWidget(label(text, f, color, true, row), 1);
    return row;
}

// ---- WrappingText ----

WrappingText::WrappingText(const std::string& text, const QFont& f, const QColor& color, QWidget* parent) : QTextEdit(parent) {
    setReadOnly(true);
    // Has to follow setReadOnly, which sets the interaction flags itself. In this order the text
    // can be selected with the mouse and gets no caret for the keyboard.
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setFocusPolicy(Qt::ClickFocus);  // selectable like a label, not a stop of the Tab key
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Breaks between words where possible and inside a word where not. A formula may be one long
    // run without spaces, and with the scroll bars off its end could not be reached if it did not
    // break.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setFont(f);
    setPlainText(qs(text));
    // Removes the document's default margin, so the distance to the frame comes from the
    // surrounding layout alone and the text lines up with plain labels.
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    setStyleSheet("background: transparent;");
    QPalette pal = palette();
    pal.setColor(QPalette::Text, color);
    setPalette(pal);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag layouts do not ask heightForWidth and would use one fixed height, which
    // cuts off text that wraps into more lines.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Lays out a copy of the document at the asked width, because setting the width on the shown
// document would disturb what is on screen. The width is kept at 1 or more, since a negative text
// width means no wrapping to QTextDocument. The height is rounded up and gets 2 spare pixels so
// the last line is not clipped. Each call copies the whole document, so it suits short texts.
int WrappingText::heightForWidth(int width) const {
    std::unique_ptr<QTextDocument> doc(document()->clone());
    doc->setTextWidth(std::max(1, width));
    return static_cast<int>(std::ceil(doc->size().height())) + 2;
}

QSize WrappingText::sizeHint() const {
    // Before the first layout the width says little, so at least 100 pixels are assumed. A very
    // small width would otherwise yield an extremely tall hint.
    const int w = std::max(width(), 100);
    return {w, heightForWidth(w)};
}

void WrappingText::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    // The size hint depends on the current width, so the layout must be told that it is stale
    // after a resize. Otherwise the box would keep the height worked out for the old width.
    updateGeometry();
}

// ---- StatusBadge ----

namespace {
// The room a label takes when drawn: the whole-pixel advance can fall short of the text's fractional width,
// and eliding measures the latter, so a badge or button sized by the former cut its last characters.
int drawnWidth(const QFont& font, const QString& text) { return static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(text))) + 1; }
}  // namespace

StatusBadge::StatusBadge(BadgeSpec spec, QWidget* parent) : QWidget(parent), spec_(std::move(spec)) {
    setAccessibleName(qs(spec_.text));
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

// From left to right: 7 padding, 11 for the symbol, 4 gap, the text, 7 padding and 4 spare. A text
// of 60 pixels gives 93, and paintEvent then leaves 93 - 22 - 7 = 64 for it, so it is not elided
// at this size. The numbers are repeated in paintEvent and must stay equal.
QSize StatusBadge::sizeHint() const {
    const QFontMetrics m(typeface(10.5, QFont::DemiBold));
    return {7 + 11 + 4 + drawnWidth(typeface(10.5, QFont::DemiBold), qs(spec_.text)) + 7 + 4, m.height() + 6};
}

// Far below the preferred width on purpose: in a narrow row the badge can shrink and elide its
// text instead of forcing the pane wider.
QSize StatusBadge::minimumSizeHint() const { return {30, sizeHint().height()}; }

void StatusBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = toneColor(spec_.tone);
    QColor fill = c;
    fill.setAlphaF(0.13f);
    // Moves the outline in by half a pixel, so the antialiased edge lies within the widget and is
    // not cut at its border.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    const QRectF iconBox(7, (height() - 10) / 2.0, 10, 10);
    // When no drawing exists for the symbol, a dot takes its place: the 10 pixel box is reduced by
    // 2 on each side to a circle of 6. The symbol's room is reserved in the size either way, so
    // the text does not shift.
    if (!paintPaneSymbol(p, iconBox, spec_.symbol, c, 1.6)) {
        p.setBrush(c);
        p.drawEllipse(iconBox.adjusted(2, 2, -2, -2));
    }
    p.setPen(c);
    const QFont f = typeface(10.5, QFont::DemiBold);
    p.setFont(f);
    const QRectF textBox(7 + 11 + 4, 0, width() - (7 + 11 + 4) - 7, height());
    p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft, QFontMetrics(f).elidedText(qs(spec_.text), Qt::ElideRight, static_cast<int>(textBox.width())));
}

// ---- PanelCard ----

PanelCard::PanelCard(std::optional<QColor> tint, QWidget* parent, int spacing) : QFrame(parent), tint_(std::move(tint)) {
    // Constructing the layout with `this` installs it on the card, which then owns it. Callers add
    // their content through body(), so later widgets line up with the same 12 pixel padding.
    body_ = new QVBoxLayout(this);
    body_->setContentsMargins(12, 12, 12, 12);
    body_->setSpacing(spacing);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

// A tinted card uses one colour twice, faint for the fill and stronger for the border. The tint
// was fixed when the card was made, whereas the untinted colours are looked up on each paint and
// follow a change of appearance.
void PanelCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill, border;
    if (tint_) {
        fill = *tint_;
        fill.setAlphaF(0.07f);
        border = *tint_;
        border.setAlphaF(0.35f);
    } else {
        fill = qcolor(P::surfaceRaised(), 0.55);
        border = qcolor(P::hairline());
    }
    p.setBrush(fill);
    p.setPen(QPen(border, 1));
    p.drawRoundedRect(r, 10, 10);
}

// Gives the card one spoken text made of its parts. Empty parts are dropped, which lets callers
// pass "" for something that does not apply: "2", "" and "Sort" become "2, Sort" without a doubled
// comma.
void labelCard(QWidget& card, const std::vector<std::string>& parts) {
    QStringList said;
    for (const auto& part : parts)
        if (!part.empty()) said << qs(part);
    DiduzUI::setAccessibleGroup(card, said.join(QStringLiteral(", ")));
}

// ---- AccentButton ----

AccentButton::AccentButton(const std::string& text, std::string_view symbol, bool compact, QWidget* parent)
    : QPushButton(qs(text), parent), symbol_(symbol), compact_(compact) {
    // Tries the symbol once and forgets it if nothing can draw it. The size methods and the
    // painting then only need to test for an empty name, and no gap is left before the text. The
    // white and the size of 12 serve just for this trial.
    if (symbolIcon(symbol_, Qt::white, 12).isNull()) symbol_.clear();
    setFont(typeface(compact ? 11.5 : 12.5, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QSize AccentButton::oneLine() const {
    const QFontMetrics m(font());
    const int padH = compact_ ? 9 : 12, padV = compact_ ? 4 : 6;
    // With no symbol the width is -5, which cancels the gap of 5 added after it, so the text
    // begins right after the padding. The same trick appears in the other measuring methods and in
    // paintEvent. In a compact button with a font height of 15 and a text of 60 the total is 9 +
    // 12 + 5 + 60 + 9 = 95.
    const int icon = symbol_.empty() ? -5 : static_cast<int>(m.height() * 0.8);
    return {padH + icon + 5 + drawnWidth(font(), text()) + padH, m.height() + 2 * padV};
}

// The reverse of oneLine: what a button of this width leaves for its text. A compact button of 95
// with a symbol 12 wide leaves 60; one narrower than its own padding leaves 0, not a negative
// width.
int AccentButton::textWidth(int buttonWidth) const {
    const QFontMetrics m(font());
    const int padH = compact_ ? 9 : 12;
    const int icon = symbol_.empty() ? -5 : static_cast<int>(m.height() * 0.8);
    return std::max(0, buttonWidth - padH - icon - 5 - padH);
}

// The argument is the room for the text, not for the button. Everything that is not text is found
// by subtracting the text from the one-line width, and the wrapped text's own width is added back.
// The height of 10'000 is merely a box tall enough not to limit the wrapping.
QSize AccentButton::wrappedSize(int width) const {
    const QFontMetrics m(font());
    const int padV = compact_ ? 4 : 6;
    const QRect box = m.boundingRect(QRect(0, 0, std::max(1, width), 10'000), Qt::TextWordWrap, text());
    return {oneLine().width() - drawnWidth(font(), text()) + box.width() + 1, box.height() + 2 * padV};
}

// Depends on the last decision made in eventFilter: `wrapped_` says whether the parent was too
// narrow, and `room_` is the width that was free then. Until such an event has arrived the button
// asks for a single line.
QSize AccentButton::sizeHint() const {
    if (!wrapped_) return oneLine();
    return wrappedSize(textWidth(room_));
}

// Answers from the width alone, without looking at the stored wrapping state. From the one-line
// width upwards the height is that of one line; below it the text is wrapped into what the
// paddings leave.
int AccentButton::heightForWidth(int width) const {
    if (width >= oneLine().width()) return oneLine().height();
    return wrappedSize(textWidth(width)).height();
}

// The button watches its parent, because the room it may take follows from the parent's width and
// not from its own. The parent must be set before this call: without one no filter is installed,
// and moving the button to another parent later does not move the filter. The state starts as not
// wrapped until the parent is resized or laid out.
void AccentButton::setWrapsWhenNarrow(bool wraps) {
    wraps_ = wraps;
    if (parentWidget()) {
        if (wraps) parentWidget()->installEventFilter(this);
        else parentWidget()->removeEventFilter(this);
    }
    wrapped_ = false;
    updateGeometry();
}

namespace {

// Searches the layout and its nested layouts for the one that directly holds the widget, and
// returns it if it is a box layout. For a widget item `item->layout()` is null, which ends that
// branch of the recursion at the first line. A widget held by another kind of layout yields null.
QBoxLayout* rowOf(QLayout* layout, const QWidget* w) {
    if (!layout) return nullptr;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == w) return qobject_cast<QBoxLayout*>(layout);
        if (QBoxLayout* inner = rowOf(item->layout(), w)) return inner;
    }
    return nullptr;
}

}  // namespace

// Works out how much of the parent's width is left for this button. With a parent of 300, margins
// of 12 on both sides, one visible neighbour of 80 and a spacing of 6, it is 300 - 24 - 80 - 6 =
// 190. Without a box row around the button the whole parent width counts as free. It needs a
// parent, which holds when it is called from the parent's event filter.
int AccentButton::room(int parentWidth) const {
    QLayout* outer = parentWidget()->layout();
    QBoxLayout* row = rowOf(outer, this);
    if (!row) return parentWidth;
    int others = 0, shown = 0;
    for (int i = 0; i < row->count(); ++i) {
        QLayoutItem* item = row->itemAt(i);
        // Stretches, nested layouts and hidden widgets take no part, neither with a width nor with
        // a spacing. The button itself counts for the spacing but not for the width of the others.
        if (!item->widget() || item->widget()->isHidden()) continue;
        ++shown;
        if (item->widget() != this) others += item->sizeHint().width();
    }
    // If the button's row is the parent's main layout, its margins are already in `a`; the empty
    // margins keep them from being subtracted twice.
    const QMargins a = outer->contentsMargins(), b = row == outer ? QMargins() : row->contentsMargins();
    return parentWidth - a.left() - a.right() - b.left() - b.right() - others - std::max(0, shown - 1) * row->spacing();
}

bool AccentButton::eventFilter(QObject* watched, QEvent* event) {
    if (wraps_ && watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
        // During a resize the width is taken from the event, which carries the new size. A layout
        // request has no size of its own, so there the parent's current width is used.
        const int width = event->type() == QEvent::Resize ? static_cast<QResizeEvent*>(event)->size().width() : parentWidget()->width();
        const int free = room(width);
        const bool wrap = free < oneLine().width();
        // Acts only when the outcome changes, or when the free room changes while wrapped. This
        // ends the cycle: updateGeometry makes the layout send the parent another LayoutRequest,
        // which comes back here and finds nothing new.
        if (wrap != wrapped_ || (wrap && free != room_)) {
            wrapped_ = wrap;
            room_ = free;
            updateGeometry();
        }
    }
    return QPushButton::eventFilter(watched, event);
}

QSize AccentButton::minimumSizeHint() const {
    const QFontMetrics m(font());
    const int padH = compact_ ? 9 : 12;
    const int icon = symbol_.empty() ? -5 : static_cast<int>(m.height() * 0.8);
    // The button may shrink until its text would be as wide as "Ask…", or to its own text if that
    // is shorter. Below the full width the painting elides or wraps the text.
    const int shortest = std::min(drawnWidth(font(), text()), drawnWidth(font(), QStringLiteral("Ask\u2026")));
    return {padH + icon + 5 + shortest + padH, sizeHint().height()};
}

// A disabled button takes the raised surface colour, so it does not look like an action. While
// pressed, the alpha drops from 255 to 204, which is 80 percent.
QColor AccentButton::fillColor() const {
    if (!isEnabled()) return qcolor(P::surfaceRaised());
    // The module's own accent fill, a deeper cyan than the design token, legible under white text.
    return QColor(0x0E, 0x7C, 0x99, isDown() ? 204 : 255);
}

void AccentButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fillColor());
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    if (hasFocus()) {
        p.setPen(QPen(qcolor(P::focusRing()), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 7, 7);
    }
    const QColor fg = isEnabled() ? QColor(Qt::white) : qcolor(P::textTertiary());
    const QFontMetrics m(font());
    const int padH = compact_ ? 9 : 12;
    // Repeats the measures of oneLine, so that a button given its preferred size finds the exact
    // room for its text. A change to a padding or the symbol's size has to be made in all of these
    // places.
    const int icon = symbol_.empty() ? -5 : static_cast<int>(m.height() * 0.8);
    if (!symbol_.empty()) paintPaneSymbol(p, QRectF(padH, (height() - icon) / 2.0, icon, icon), symbol_, fg, 1.5);
    p.setPen(fg);
    p.setFont(font());
    const QRectF textBox(padH + icon + 5, 0, std::max(0, width() - padH - icon - 5 - padH), height());
    // Wraps only if the button was set to do so and the text does not fit; in the other cases the
    // text is elided on one line. At the preferred width the text box equals the drawn width, so
    // the tolerance of 1 keeps a rounding difference from causing a needless second line.
    if (wraps_ && drawnWidth(font(), text()) > textBox.width() + 1)
        p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, text());
    else
        p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft, m.elidedText(text(), Qt::ElideRight, static_cast<int>(textBox.width())));
}

// ---- SectionHeader ----

SectionHeader::SectionHeader(Kind kind, const std::string& title, QWidget* parent) : QWidget(parent) {
    const bool generated = kind == Kind::generated;
    titleRow_ = new QWidget(this);
    auto* h = new QHBoxLayout(titleRow_);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    const QColor symbolColor = qcolor(generated ? P::accent() : P::accentSecondary());
    if (const QIcon symbol = symbolIcon(generated ? "sparkles" : "cpu", symbolColor, 12); !symbol.isNull()) {
        auto* icon = new QLabel(titleRow_);
        icon->setPixmap(symbol.pixmap(12, 12));
        h->addWidget(icon);
    }
    QFont titleFont = typeface(10.5, QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    // The title is shown in capitals but announced as written, since a screen reader may spell out
    // or stress words in capitals. sectionLabel follows the same rule.
    auto* text = label(Platform::toUpper(title), titleFont, qcolor(P::textTertiary()), false, titleRow_);
    text->setAccessibleName(qs(title));
    h->addWidget(text);
    badge_ = new StatusBadge(generated ? BadgeSpec{T("On-device AI"), "sparkles", Tone::accent}
                                       : BadgeSpec{T("Computed \u00B7 not AI"), "equal.circle", Tone::neutral},
                             this);
    // One heading that says its title and its badge.
    setAccessibleName(qs(title) + QStringLiteral(", ") + qs(badge_->spec().text));
    DiduzUI::setAccessibleHeading(*this);
    // Creates the first layout, side by side. Both parts must exist by now because arrange reads
    // their size hints; the first resize then corrects the choice if the header is too narrow.
    arrange(false);
}

// Puts title and badge next to or under each other by replacing the layout. The two widgets are
// children of the header, not of the layout, so they survive each change. The fixed height set at
// the end can resize the header again, and the test at the top stops that round when the
// arrangement is unchanged.
void SectionHeader::arrange(bool stacked) {
    if (layout_ && stacked == stacked_) return;
    stacked_ = stacked;
    // The old layout has to go first: a widget accepts one layout at a time, and a new one would
    // be refused while the old one is still installed. On the first call the pointer is null, and
    // deleting null does nothing.
    delete layout_;
    if (stacked) {
        auto* v = new QVBoxLayout(this);
        v->setSpacing(4);
        v->addWidget(titleRow_, 0, Qt::AlignLeft);
        v->addWidget(badge_, 0, Qt::AlignLeft);
        layout_ = v;
    } else {
        auto* h = new QHBoxLayout(this);
        h->setSpacing(6);
        h->addWidget(titleRow_);
        h->addStretch(1);
        h->addWidget(badge_);
        layout_ = h;
    }
    layout_->setContentsMargins(0, 0, 0, 0);
    // The height of the arrangement chosen, so that the pane makes room for a badge moved under the title.
    const int title = titleRow_->sizeHint().height(), badge = badge_->sizeHint().height();
    // With a title 16 high and a badge 19 high, stacking needs 16 + 4 + 19 = 39, and side by side
    // the larger of the two, 19. The 4 is the spacing of the vertical layout above and must match
    // it.
    setFixedHeight(stacked ? title + 4 + badge : std::max(title, badge));
    updateGeometry();
}

// The spacing of 6 between title and badge plus 4 pixels in reserve, so the header stacks a little
// before the two would touch.
int SectionHeader::sideBySideWidth() const { return titleRow_->sizeHint().width() + 6 + 4 + badge_->sizeHint().width(); }

void SectionHeader::resizeEvent(QResizeEvent* event) {
    // The first arrangement that fits: side by side at ideal widths, else stacked. Width alone decides.
    arrange(sideBySideWidth() > event->size().width());
    QWidget::resizeEvent(event);
}

// Reports a width smaller than the side-by-side layout would ask for. With the layout's own
// minimum the pane could not become narrow enough for the stacked arrangement to be chosen.
QSize SectionHeader::minimumSizeHint() const {
    return {std::min(titleRow_->minimumSizeHint().width(), badge_->minimumSizeHint().width()),
            QWidget::minimumSizeHint().height()};
}

QWidget* generatedFooter(QWidget* parent) {
    auto* w = iconLabel("sparkles", T("Generated on device \u2014 verify before relying on it"), typeface(10.5, QFont::Medium),
                        qcolor(P::textTertiary()), parent);
    w->setObjectName("assistant-generated-footer");
    w->setAccessibleName(qs(T("Generated on device \u2014 verify before relying on it")));
    return w;
}

// Makes a small heading: drawn in spaced capitals, named in the original spelling, and marked as a
// heading so that assistive tools can jump to it.
QLabel* sectionLabel(const std::string& text, QWidget* parent) {
    QFont f = typeface(10.5, QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    auto* l = label(Platform::toUpper(text), f, qcolor(P::textTertiary()), false, parent);
    l->setAccessibleName(qs(text));
    DiduzUI::setAccessibleHeading(*l);
    return l;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    // The frame has no shape of its own; the line is its background, one pixel high. Without the
    // automatic fill the palette colour set below would not be painted.
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, qcolor(P::hairline()));
    line->setPalette(pal);
    return line;
}

// ---- MarkdownView ----

std::function<void(const QString&)>& MarkdownView::linkOpener() {
    // One function object for the whole process, created at the first call. It is returned by
    // reference, so assigning to it redirects the links of all Markdown views, those already built
    // included, because the click handler looks it up anew each time.
    static std::function<void(const QString&)> open = [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); };
    return open;
}

// The form without a known width. The 0 skips the measured breaks, so the empty font is never used
// for measuring.
QString MarkdownView::html(const std::vector<DiduzUI::Markdown::InlineRun>& runs) { return html(runs, QFont(), 0); }

// Turns the runs into Qt rich text. With a positive width, break points are also put where a piece
// would overrun that width, so the result is tied to that width and font and must be made again
// when the label changes size.
QString MarkdownView::html(const std::vector<DiduzUI::Markdown::InlineRun>& runs, const QFont& font, int width) {
    QString out;
    for (const auto& r : runs) {
        QString text = DiduzUI::breakable(qs(r.text));
        if (width > 0) {
            // The measuring font has to be the one the piece is drawn in, or the breaks land in
            // the wrong place. Code is drawn in a fixed-pitch font, so it is measured in the
            // system's fixed font at the size of the surrounding text; bold and italic are added
            // because they change the widths.
            QFont f = r.code ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : font;
            if (r.code) f.setPointSizeF(font.pointSizeF());
            f.setBold(r.strong || font.bold());
            f.setItalic(r.emphasis || font.italic());
            text = DiduzUI::breakableToWidth(text, QFontMetrics(f), width);
        }
        // The text is escaped before any tag is put round it; doing it later would escape the tags
        // too. Line ends are replaced after escaping for the same reason, so that "<br>" stays a
        // tag.
        QString piece = text.toHtmlEscaped().replace('\n', "<br>");
        if (r.code) piece = "<code>" + piece + "</code>";
        if (r.strikethrough) piece = "<s>" + piece + "</s>";
        if (r.emphasis) piece = "<i>" + piece + "</i>";
        if (r.strong) piece = "<b>" + piece + "</b>";
        // Tags are wrapped from the inside out, with the link outermost: strong code "x" gives
        // "<b><code>x</code></b>". The address is escaped as well, since a quotation mark in it
        // would end the attribute early.
        if (r.link) piece = "<a href=\"" + qs(*r.link).toHtmlEscaped() + "\">" + piece + "</a>";
        out += piece;
    }
    return out;
}

namespace {

// The rich text of one Markdown block. A run that no line of the label's width can hold (a long address,
// a hash, a string of wide signs) breaks where it reaches the label's edge, at whatever width the label is
// given, so the label never asks for more than a few characters' width.
class BlockLabel : public QLabel {
  public:
    BlockLabel(std::vector<DiduzUI::Markdown::InlineRun> runs, QWidget* parent) : QLabel(parent), runs_(std::move(runs)) {}
    // Caps the minimum width at two capital W plus the margins. QLabel's own minimum follows the
    // longest unbreakable piece, which would keep the pane from becoming narrow enough for fit to
    // break that piece.
    QSize minimumSizeHint() const override {
        QSize least = QLabel::minimumSizeHint();
        least.setWidth(std::min(least.width(), 2 * fontMetrics().horizontalAdvance(QLatin1Char('W')) +
                                                   contentsMargins().left() + contentsMargins().right()));
        return least;
    }
    // Rebuilds the text for the current width. It does nothing if the width is the same as last
    // time, which also ends the round in which setText causes another layout pass. The font is not
    // part of that test, so it has to be set before the first resize, as richLabel does.
    void fit() {
        const int width = contentsRect().width();
        if (width == fittedWidth_ || width <= 0) return;
        fittedWidth_ = width;
        const QString shown = MarkdownView::html(runs_, font(), width);
        // Setting a text drops the current selection, so an unchanged result is not set again. A
        // resize that moves no break then leaves the user's selection alone.
        if (shown != text()) setText(shown);
        nameAsWritten();
    }
    // A screen reader hears the words as written, without the break points drawn into them.
    void nameAsWritten() {
        // The label's text is markup, so it goes through a document to get the plain words. If
        // they contain no break points the name is left empty, which leaves the reading to the
        // label's normal text.
        QTextDocument plain;
        plain.setHtml(text());
        const QString drawn = plain.toPlainText();
        setAccessibleName(drawn.contains(QChar(DiduzUI::breakPoint)) ? DiduzUI::withoutBreakPoints(drawn) : QString());
    }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        fit();
    }

  private:
    std::vector<DiduzUI::Markdown::InlineRun> runs_;
    int fittedWidth_ = -1;
};

QLabel* richLabel(const std::string& text, const QFont& f, QWidget* parent) {
    auto runs = MarkdownText::inlineRuns(text);
    // Must be made before the runs are moved into the label on the next line; afterwards `runs` no
    // longer holds them. This first text has no measured breaks, which come with the first resize.
    const QString html = MarkdownView::html(runs);
    auto* l = new BlockLabel(std::move(runs), parent);
    DiduzUI::copyAsWritten(*l);
    l->setTextFormat(Qt::RichText);
    l->setText(html);
    l->nameAsWritten();
    l->setFont(f);
    l->setWordWrap(true);
    // The label must not open links itself. Switched off, a click arrives as linkActivated, where
    // the address is tested and passed to the replaceable opener.
    l->setOpenExternalLinks(false);
    l->setTextInteractionFlags(Qt::TextBrowserInteraction);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, qcolor(P::textPrimary()));
    pal.setColor(QPalette::Link, qcolor(P::accentText()));
    l->setPalette(pal);
    QObject::connect(l, &QLabel::linkActivated, l, [](const QString& url) {
        // Checked again: only what our reader let through as a web link is ever opened.
        if (MarkdownText::isSafeLink(url.toStdString())) MarkdownView::linkOpener()(url);
    });
    return l;
}

}  // namespace

// Builds one widget per parsed block, from top to bottom, and records it in `blocks_` at the same
// position. Selection, hit testing and copying all rely on this order. An entry has either a text
// label or a table, and the other pointer is null; an empty text gives an empty view.
MarkdownView::MarkdownView(const std::string& text, QWidget* parent) : QWidget(parent) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(7);
    using Kind = MarkdownText::Block::Kind;
    for (const auto& block : MarkdownText::parse(text)) {
        switch (block.kind) {
        case Kind::heading: {
            // Headings of level 1 get 15 points, level 2 gets 12.5 and deeper ones 12. Those below
            // level 1 also get 4 pixels above them, to set them off from the preceding block.
            const double size = block.level == 1 ? 15 : block.level == 2 ? 12.5 : 12;
            auto* l = richLabel(block.text, typeface(size, QFont::DemiBold), this);
            DiduzUI::setAccessibleHeading(*l);
            if (block.level > 1) l->setContentsMargins(0, 4, 0, 0);
            v->addWidget(l);
            blocks_.push_back({l});
            break;
        }
        case Kind::paragraph: {
            auto* l = richLabel(block.text, typeface(DiduzUI::ZELK::Typeface::body), this);
            v->addWidget(l);
            blocks_.push_back({l});
            break;
        }
        case Kind::bullet: {
            auto* row = new QWidget(this);
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(6);
            h->addWidget(label("\u2022", typeface(DiduzUI::ZELK::Typeface::body), qcolor(P::textTertiary()), false, row), 0, Qt::AlignTop);
            auto* l = richLabel(block.text, typeface(DiduzUI::ZELK::Typeface::body), row);
            h->addWidget(l, 1);
            v->addWidget(row);
            // The recorded label sits inside a row widget here, not directly in the view, so its
            // position must be mapped and cannot be read from its geometry. The flag affects only
            // how copied text is joined; the bullet sign is a separate label and is not copied.
            blocks_.push_back({l, nullptr, true});
            break;
        }
        case Kind::table: {
            auto* table = new MiniTable(block.rows, 1, this);
            v->addWidget(table);
            blocks_.push_back({nullptr, table});
            break;
        }
        }
    }
    // Installed after the label's own copying, so that a selection across blocks is seen first.
    for (const auto& b : blocks_)
        if (b.text) b.text->installEventFilter(this);
}

// Returns the position of a text label in `blocks_`, or -1 for an object that is not one of them.
// eventFilter uses -1 to let the event pass untouched.
int MarkdownView::indexOf(const QObject* label) const {
    for (std::size_t i = 0; i < blocks_.size(); ++i)
        if (blocks_[i].text == label) return static_cast<int>(i);
    return -1;
}

// With blocks that start at 0, 40 and 90, a y of 85 gives block 1 and a y of 500 gives block 2. A
// position above the first block gives 0, so a drag that leaves the view still has a target at
// either end.
int MarkdownView::blockAt(int y) const {
    // The last block that starts at or above `y`: the gap under a block still belongs to it.
    int found = 0;
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
        const QWidget* w = blocks_[i].text ? static_cast<QWidget*>(blocks_[i].text) : blocks_[i].table;
        if (w->mapTo(this, QPoint(0, 0)).y() <= y) found = static_cast<int>(i);
    }
    return found;
}

// Removes the selection from all blocks but `keep`, so that a new press does not add to an old
// selection. The kept label is spared because it handles the press itself.
void MarkdownView::clearOthers(int keep) {
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
        if (static_cast<int>(i) == keep) continue;
        if (blocks_[i].text && blocks_[i].text->hasSelectedText()) blocks_[i].text->setSelection(0, 0);
        if (blocks_[i].tableSelected) {
            blocks_[i].tableSelected = false;
            // An empty style sheet takes the selection colours off the table again; clearing the
            // flag alone would leave it looking selected.
            blocks_[i].table->setStyleSheet({});
        }
    }
}

namespace {

// Counts the characters as displayed, not those of the markup, because setSelection works on
// displayed positions. A document ends with a paragraph mark that is counted too: "abc" gives 4 -
// 1 = 3.
int textLength(const QLabel& l) {
    QTextDocument d;
    d.setHtml(l.text());
    return d.characterCount() - 1;
}

// Sends a mouse event of the label's own: it selects as a drag of the user's would.
void sendMouse(QLabel& l, QEvent::Type type, const QPoint& at) {
    // Qt keeps apart the button that caused an event and the buttons held during it. A move is
    // caused by none while the left one is held, and after a release none is held. The label would
    // not extend its selection on a move without the held button.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent e(type, QPointF(at), QPointF(l.mapToGlobal(at)), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                  Qt::NoModifier);
    // Delivered at once, not queued, so the effect is complete on return. extend depends on this,
    // because it raises its flag only around these calls.
    QCoreApplication::sendEvent(&l, &e);
}

}  // namespace

// Spreads a drag from the block `anchor` to the block under the pointer, whose position is in
// screen coordinates. With anchor 1 and target 4, blocks 2 and 3 are selected whole, block 4 up to
// the pointer, and blocks 0 and 5 are cleared. It runs again on each move, so blocks are also
// released when the pointer goes back.
void MarkdownView::extend(int anchor, const QPoint& at) {
    const int target = blockAt(mapFromGlobal(at).y());
    const int from = std::min(anchor, target), to = std::max(anchor, target);
    for (int i = 0; i < static_cast<int>(blocks_.size()); ++i) {
        Block& b = blocks_[static_cast<std::size_t>(i)];
        // The pressed label has already handled this move itself and holds its part of the
        // selection.
        if (i == anchor) continue;
        const bool between = i > from && i < to;
        // A table has no partial selection: it counts as selected only while it lies strictly
        // between the two ends. With the pointer still on the table it stays unselected, until the
        // drag reaches a block beyond it.
        if (b.table) {
            if (between != b.tableSelected) {
                b.tableSelected = between;
                // A table between the ends is selected whole, and shows it in the selection's colour.
                b.table->setStyleSheet(between ? QStringLiteral("QLabel { background: %1; color: %2; }")
                                                         .arg(palette().color(QPalette::Inactive, QPalette::Highlight).name(),
                                                              palette().color(QPalette::Inactive, QPalette::HighlightedText).name())
                                               : QString());
            }
            continue;
        }
        if (between) {
            b.text->setSelection(0, textLength(*b.text));
        } else if (i == target) {
            // From the block's start down to the pointer, or from the pointer to its end when dragging up.
            const QPoint start = target > anchor ? QPoint(0, 0) : QPoint(b.text->width() + 10, b.text->height() + 10);
            // Its old selection goes first: a press inside a selection would start dragging the text.
            b.text->setSelection(0, 0);
            // The made-up events pass through this view's own event filter too. Without the flag
            // the press would be taken for the start of a new drag: it would move the anchor and
            // clear the other blocks.
            synthesizing_ = true;
            sendMouse(*b.text, QEvent::MouseButtonPress, start);
            sendMouse(*b.text, QEvent::MouseMove, b.text->mapFromGlobal(at));
            // Released off the text, so that no link under the pointer is followed.
            sendMouse(*b.text, QEvent::MouseButtonRelease, QPoint(-10, -10));
            synthesizing_ = false;
        } else if (b.text->hasSelectedText()) {
            b.text->setSelection(0, 0);
        }
    }
}

// Joins the selected parts in display order, whichever way the drag went. Two bullets in a row are
// separated by one line end and other neighbours by an empty line: bullets "a" and "b" give
// "a\nb", a paragraph followed by a bullet gives "a\n\nb". Break points are removed, so the copy
// matches the written text.
QString MarkdownView::selectedText() const {
    QString out;
    const Block* last = nullptr;
    for (const auto& b : blocks_) {
        QString part;
        if (b.text && b.text->hasSelectedText()) part = DiduzUI::withoutBreakPoints(b.text->selectedText());
        if (b.table && b.tableSelected) {
            // A selected table is copied as a whole, with tabs between cells and a line end
            // between rows, the form spreadsheets accept when pasting.
            QStringList rows;
            for (int r = 0; r < b.table->rowCount(); ++r) {
                QStringList cells;
                for (int c = 0; c < b.table->columnCount(); ++c) cells << b.table->cellText(r, c);
                rows << cells.join(QLatin1Char('\t'));
            }
            part = rows.join(QLatin1Char('\n'));
        }
        if (part.isEmpty()) continue;
        if (last) out += last->bullet && b.bullet ? QStringLiteral("\n") : QStringLiteral("\n\n");
        out += part;
        last = &b;
    }
    return out;
}

// Sees the events of the text labels before they do. False lets the label handle the event as
// usual, true means it has been dealt with here. A press sets the anchor, a move extends the
// selection over the blocks, a release and key presses take care of copying.
bool MarkdownView::eventFilter(QObject* watched, QEvent* event) {
    if (synthesizing_) return false;
    const int index = indexOf(watched);
    if (index < 0) return false;
    auto* l = static_cast<QLabel*>(watched);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // Only the left button starts a new selection. A right click for a menu leaves the
        // existing one in place, so that it can still be copied.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            anchor_ = index;
            clearOthers(index);
        }
        return false;
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        // Requires both that the drag began in this label and that the left button is still held.
        // The anchor is not reset on release, so the button test is what keeps plain pointer
        // movement from selecting.
        if (anchor_ == index && (e->buttons() & Qt::LeftButton)) {
            // The label that was pressed keeps the pointer during the drag: it extends its own selection
            // towards the pointer, and the blocks the pointer reached follow.
            static_cast<QObject*>(l)->event(event);
            extend(index, e->globalPosition().toPoint());
            return true;
        }
        return false;
    }
    case QEvent::MouseButtonRelease: {
        // The label handles the release first, so that the text set below replaces whatever it
        // puts on the selection clipboard for its own block. Calling event directly does not pass
        // through the event filters again; it goes through QObject because QLabel declares the
        // method protected.
        static_cast<QObject*>(l)->event(event);
        QClipboard* clipboard = QGuiApplication::clipboard();
        // The selection clipboard, pasted with the middle button, exists only on some systems such
        // as X11, hence the test. An empty selection is not written, so a simple click does not
        // erase what another program left there.
        if (const QString all = selectedText(); clipboard->supportsSelection() && !all.isEmpty())
            clipboard->setText(all, QClipboard::Selection);
        return true;
    }
    case QEvent::KeyPress: {
        // Only a selection across blocks is this view's; one inside a block is the label's own.
        const auto selected = std::count_if(blocks_.begin(), blocks_.end(), [](const Block& b) {
            return (b.text && b.text->hasSelectedText()) || b.tableSelected;
        });
        // With fewer than two selected blocks the key goes to the label unchanged. That includes a
        // selection that lies in another block.
        if (selected < 2) return false;
        if (static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
            QGuiApplication::clipboard()->setText(selectedText());
            // Accepting the event and returning true ends its way here: the label does not copy
            // its own part over the joined text, and the key is not passed on to the parent.
            event->accept();
            return true;
        }
        // Any other key (a modifier on its way to a shortcut) keeps the whole selection where a
        // middle-click pastes it.
        static_cast<QObject*>(l)->event(event);
        if (QClipboard* clipboard = QGuiApplication::clipboard(); clipboard->supportsSelection() && !selectedText().isEmpty())
            clipboard->setText(selectedText(), QClipboard::Selection);
        return true;
    }
    default: return false;
    }
}

}  // namespace FeatureIntelligence::Views
