/*
 * Draws the palette over its parent and turns typing, keys, clicks and the wheel into calls on the
 * controller and its model. Changes come back through two subscriptions: new results reset the
 * scroll offset, and a new selection scrolls its row into view and tells a screen reader.
 * Rectangles are not stored but computed at each use from geometry_, the number of results and
 * offset_, so painting, hit testing and the accessible elements agree. relayout() has to run
 * whenever the widget's size changes, because it alone refreshes geometry_ and places the field.
 */
#include "DiduzUI/Views/CommandPaletteView.hpp"

#include <algorithm>
#include <cmath>

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QWheelEvent>

#include "DiduzUI/Design/DrawingAppearance.hpp"
#include "DiduzUI/Design/Localization.hpp"
#include "DiduzUI/Design/ShortcutLabel.hpp"
#include "DiduzUI/Design/Tokens.hpp"
#include "DiduzUI/Views/ChromeWidgets.hpp"
#include "DiduzUI/Views/CommandPaletteAccessible.hpp"

namespace DiduzUI {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

CommandPaletteView::CommandPaletteView(WorkbookSession& session, PaletteHost& host, std::function<void()> onClosed,
                                       double scale, QWidget* parent)
    : QWidget(parent), scale_(ZELK::TextScale::clamped(scale)) {
    // Has to precede the first request for this widget's accessible interface, which Qt would
    // otherwise answer with a generic one.
    CommandPaletteAccessible::install();
    controller_ = std::make_unique<CommandPaletteController>(session, host, std::move(onClosed));
    setObjectName(QStringLiteral("command-palette"));
    setAccessibleName(q(L("Command Palette")));
    setAttribute(Qt::WA_NoSystemBackground);
    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("command-palette-field"));
    field_->setAccessibleName(q(L("Command Palette")));
    field_->setPlaceholderText(q(L("Search commands, panes and sheets")));
    field_->setFrame(false);
    field_->setFont(chromeFont(ZELK::TextStyle::headline, scale_));
    // The field has the keyboard focus, so the palette's own keys reach it first; the filter lets
    // eventFilter() take them before the line edit does.
    field_->installEventFilter(this);
    auto& model = controller_->model();
    // textEdited is emitted for the user's edits and not for setText, so a text set by program
    // would leave the query as it is.
    connect(field_, &QLineEdit::textEdited, this, [&model](const QString& text) {
        model.query.set(text.toStdString());
    });
    // An offset kept from a longer list could lie beyond the end of a shorter one, so new results
    // start at the top.
    resultsWatch_ = model.observeResults([this] {
        offset_ = 0;
        update();
    });
    // Takes the new selection and lets reveal() derive the next offset from the present one and
    // the visible height. A selection outside the results has no row element, so no event is sent
    // for it.
    selectionWatch_ = model.selection.observe([this](const std::int64_t& s) {
        const auto rows = controller_->model().results().size();
        offset_ = CommandPaletteLayout::reveal(geometry_, s, rows, offset_, listRect().height());
        update();
        // The keys stay in the field: a screen reader hears the row the selection moved to.
        if (QAccessible::isActive())
            if (auto* panel =
                    dynamic_cast<CommandPaletteAccessible*>(QAccessible::queryAccessibleInterface(this)))
                if (auto* row = panel->rowElement(s)) {
                    // The state in this event marks which flags changed, not their values; the
                    // client reads the value from the row's own state().
                    QAccessible::State selected;
                    selected.selected = true;
                    QAccessibleStateChangeEvent event(row, selected);
                    QAccessible::updateAccessibility(&event);
                }
    });
    setAppearance(drawingAppearance());
    if (parent) setGeometry(parent->rect());
    // Called directly because Qt holds back the resize event of a widget that is not shown yet,
    // and the field needs its place before that.
    relayout();
    // The field takes the keys on the next turn, once the view is on screen.
    QTimer::singleShot(0, field_, [f = field_] { f->setFocus(Qt::OtherFocusReason); });
}

CommandPaletteView::~CommandPaletteView() = default;

void CommandPaletteView::setAppearance(Appearance appearance) {
    appearance_ = appearance;
    // The HexArgb form puts alpha first (#AARRGGBB), as Qt style sheets read it. Colours used in
    // painting are resolved from appearance_ each time, but the style sheet is a fixed string and
    // must be rebuilt here.
    auto css = [this](const DynamicColor& c) { return color(c).name(QColor::HexArgb); };
    field_->setStyleSheet(QString("QLineEdit { background: transparent; color: %1; }")
                              .arg(css(ZELK::Palette::textPrimary())));
    update();
}

QColor CommandPaletteView::color(const DynamicColor& c) const {
    const Color r = c.resolve(appearance_);
    return QColor::fromRgbF(static_cast<float>(r.red), static_cast<float>(r.green), static_cast<float>(r.blue),
                            static_cast<float>(r.alpha));
}

QRectF CommandPaletteView::panelRect() const {
    const double rows = static_cast<double>(controller_->model().results().size());
    // Without results the middle holds the empty state: 24 of padding above and below, a glass of
    // 22, a gap of 6 and 36 scaled units for the sentence, which makes 112 at scale 1. paintEvent
    // uses the same 24, 22 and 6, so they must change together.
    const double middle = rows > 0 ? CommandPaletteLayout::listHeight(geometry_, controller_->model().results().size())
                                   : 24 + 24 + 22 + 6 + 2 * 18 * scale_;
    // The final 2 is room for the two hairlines, one above and one below the list.
    const double h = geometry_.headerHeight + middle + geometry_.footerHeight + 2;
    return QRectF((width() - geometry_.panelWidth) / 2, geometry_.topMargin, geometry_.panelWidth, h);
}

QRectF CommandPaletteView::listRect() const {
    const QRectF panel = panelRect();
    // Starts below the header and its hairline. Taking the header, the footer and 2 from the
    // panel's height gives back the `middle` that panelRect() added.
    return QRectF(panel.left(), panel.top() + geometry_.headerHeight + 1, panel.width(),
                  panel.height() - geometry_.headerHeight - geometry_.footerHeight - 2);
}

QRectF CommandPaletteView::escapeCapRect() const {
    const QRectF panel = panelRect();
    const QSizeF size = keyCapSize(QStringLiteral("esc"), scale_);
    const double mid = panel.top() + geometry_.headerHeight / 2;
    return QRectF(QPointF(panel.right() - 12 - size.width(), std::round(mid - size.height() / 2)), size);
}

QRectF CommandPaletteView::rowRect(std::int64_t index) const {
    const QRectF list = listRect();
    // Not limited to the visible part or to existing rows; callers clip or check. With a padding
    // of 6, a pitch of 32 and an offset of 40, for example, row 2 starts 6 + 64 - 40 = 30 below
    // the list's top.
    const double top = list.top() + geometry_.listPadding + geometry_.rowPitch * static_cast<double>(index) - offset_;
    return QRectF(list.left() + geometry_.listPadding, top, list.width() - 2 * geometry_.listPadding, geometry_.rowHeight);
}

void CommandPaletteView::relayout() {
    // Comes first because panelRect() reads geometry_. The field depends on the panel's left, top
    // and width and on the header, not on the number of results, so a change of results needs no
    // new layout.
    geometry_ = CommandPaletteLayout::geometry(width(), height(), scale_);
    const QRectF panel = panelRect();
    // Left margin, magnifying glass and gap: 34 at scale 1. With 30 for the key cap and 20 more
    // kept free, a panel 560 wide would leave the field 476; a very narrow panel gives 0 and not a
    // negative width.
    const double iconSpace = 12 + 14 * scale_ + 8;
    const double capWidth = 30 * scale_;
    field_->setGeometry(QRectF(panel.left() + iconSpace, panel.top() + 8 * scale_,
                               std::max(0.0, panel.width() - iconSpace - capWidth - 20), geometry_.headerHeight - 16 * scale_)
                            .toAlignedRect());
}

void CommandPaletteView::resizeEvent(QResizeEvent*) { relayout(); }

void CommandPaletteView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), color(ZELK::Palette::navy().withOpacity(0.22)));
    const QRectF panel = panelRect();
    QPainterPath shape;
    shape.addRoundedRect(panel, 14, 14);
    // The overlay elevation: a soft shadow below the panel.
    for (int i = 8; i >= 1; --i) {
        // Each pass widens the panel by i * 2 on every side, from 16 down to 2, and shifts it down
        // by 14. The layers are nearly transparent and overlap, so the shade deepens towards the
        // panel.
        QPainterPath s;
        s.addRoundedRect(panel.adjusted(-i * 2, -i * 2 + 14, i * 2, i * 2 + 14), 14 + i * 2, 14 + i * 2);
        p.fillPath(s, QColor(0, 0, 0, 4));
    }
    p.fillPath(shape, color(ZELK::Palette::surfaceOverlay()));
    p.save();
    p.setClipPath(shape);
    const QColor secondary = color(ZELK::Palette::textSecondary()), hair = color(ZELK::Palette::hairline());
    // Header: magnifying glass, the field (a child), and the "esc" key cap.
    const double headerMid = panel.top() + geometry_.headerHeight / 2;
    p.setPen(QPen(secondary, 1.6));
    const double r = 5 * scale_;
    const QPointF c(panel.left() + 12 + r, headerMid - 1);
    p.drawEllipse(c, r, r);
    // The handle starts at 0.7 of the radius in both directions, which is about on the circle's
    // edge along the diagonal.
    p.drawLine(c + QPointF(r * 0.7, r * 0.7), c + QPointF(r * 1.5, r * 1.5));
    p.setFont(chromeFont(ZELK::TextStyle::caption, scale_));
    // Key caps at their own size, centred on `midY`; the width they take.
    auto keyCap = [&](double x, double midY, const QString& text) {
        const QSizeF size = keyCapSize(text, scale_);
        paintKeyCap(p, QPointF(x, std::round(midY - size.height() / 2)), text, scale_);
        return size.width();
    };
    paintKeyCap(p, escapeCapRect().topLeft(), QStringLiteral("esc"), scale_);
    p.setPen(QPen(hair, 1));
    const QRectF list = listRect();
    // Half a unit outside the list is the middle of the gap of 1 that listRect() leaves, so a pen
    // 1 wide fills it exactly.
    p.drawLine(QPointF(panel.left(), list.top() - 0.5), QPointF(panel.right(), list.top() - 0.5));
    p.drawLine(QPointF(panel.left(), list.bottom() + 0.5), QPointF(panel.right(), list.bottom() + 0.5));
    const auto& model = controller_->model();
    if (model.results().empty()) {
        // The empty state: a light magnifying glass over the sentence naming the query.
        const QRectF inner = list.adjusted(24, 24, -24, -24);
        const double glass = 22;
        paintSymbol(p, QRectF(inner.center().x() - glass / 2, inner.top(), glass, glass), "magnifyingglass",
                    color(ZELK::Palette::textTertiary()), 1.2);
        p.setPen(color(ZELK::Palette::textSecondary()));
        p.setFont(chromeFont(ZELK::TextStyle::body, scale_));
        p.drawText(inner.adjusted(0, glass + 6, 0, 0), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                   q(CommandPaletteLayout::emptyText(model.query.get())));
    } else {
        paintRows(p, list);
    }
    // Footer: the hints and the count.
    const QRectF footer(panel.left() + 12, list.bottom() + 1, panel.width() - 24, geometry_.footerHeight);
    double x = footer.left();
    p.setFont(chromeFont(ZELK::TextStyle::caption, scale_));
    const QFontMetricsF fm(p.font());
    for (const auto& [cap, label] : {std::pair{QStringLiteral("↑↓"), q(L("to move"))}, std::pair{QStringLiteral("↩"), q(L("to run"))}}) {
        // x moves along the footer: past the cap and a gap of 5, then past the label and a gap of
        // 12 to the next pair.
        x += keyCap(x, footer.center().y(), cap) + 5;
        p.setPen(secondary);
        p.drawText(QRectF(x, footer.top(), fm.horizontalAdvance(label) + 1, footer.height()), Qt::AlignVCenter, label);
        x += fm.horizontalAdvance(label) + 12;
    }
    p.setPen(color(ZELK::Palette::textTertiary()));
    p.drawText(footer, Qt::AlignVCenter | Qt::AlignRight, q(CommandPaletteLayout::footerText(model.results().size())));
    // Ends the clip before the outline is drawn: half of the pen's width lies outside the shape
    // and would be cut off.
    p.restore();
    p.setPen(QPen(hair, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
}

void CommandPaletteView::paintRows(QPainter& p, const QRectF& list) {
    const auto& model = controller_->model();
    const auto& results = model.results();
    p.save();
    // Rows that stand partly outside the list are still painted whole, and this clip keeps them
    // off the header and footer.
    p.setClipRect(list);
    const QFont body = chromeFont(ZELK::TextStyle::body, scale_), strong = chromeFont(ZELK::TextStyle::bodyStrong, scale_);
    const QFont caption = chromeFont(ZELK::TextStyle::caption, scale_);
    const QColor primary = color(ZELK::Palette::textPrimary()), secondary = color(ZELK::Palette::textSecondary());
    const QColor accent = color(ZELK::Palette::accentText());
    for (std::size_t i = 0; i < results.size(); ++i) {
        const QRectF row = rowRect(static_cast<std::int64_t>(i));
        // Rows wholly out of view are skipped before any of their text is measured.
        if (row.bottom() < list.top() || row.top() > list.bottom()) continue;
        const bool selected = static_cast<std::int64_t>(i) == model.selection.get();
        const auto& item = results[i].item;
        if (selected) {
            QPainterPath bg;
            bg.addRoundedRect(row, 6, 6);
            p.fillPath(bg, color(ZELK::Palette::selection()));
            QPainterPath marker;
            marker.addRoundedRect(QRectF(row.left() + 1, row.center().y() - 8 * scale_, 3, 16 * scale_), 1.5, 1.5);
            p.fillPath(marker, accent);
        }
        // The item's symbol in the row's colour where the chrome draws it, else the icon theme's picture.
        const double iconSize = 12.5 * scale_;
        paintSymbol(p, QRectF(row.left() + 8 + (20 * scale_ - iconSize) / 2, row.center().y() - iconSize / 2, iconSize, iconSize),
                    item.systemImage, selected ? accent : secondary, 1.4);
        double x = row.left() + 8 + 20 * scale_ + 8;
        // Right side first, so that the title knows its room.
        double right = row.right() - 8;
        p.setFont(caption);
        const QFontMetricsF cm(caption);
        // `right` is the edge still free. A shortcut's cap moves it left by its width and 8;
        // without one the category takes the cap's place.
        if (item.shortcut) {
            const QString s = q(shortcutLabel(*item.shortcut));
            const QSizeF cap = keyCapSize(s, scale_);
            paintKeyCap(p, QPointF(right - cap.width(), std::round(row.center().y() - cap.height() / 2)), s, scale_);
            right -= cap.width() + 8;
        }
        const QString category = q(item.category);
        const double cw = cm.horizontalAdvance(category);
        p.setPen(secondary);
        p.drawText(QRectF(right - cw - 1, row.top(), cw + 1, row.height()), Qt::AlignVCenter, category);
        right -= cw + 8;
        for (const auto& run : CommandPaletteLayout::titleRuns(item.title, results[i].match)) {
            // begin and end are byte offsets into a UTF-8 string, so a run has to start and end
            // between characters or the conversion would yield replacement characters.
            const QString text = q(item.title.substr(run.begin, run.end - run.begin));
            const QFont& f = run.emphasised ? strong : body;
            p.setFont(f);
            p.setPen(run.emphasised ? accent : primary);
            const double w = QFontMetricsF(f).horizontalAdvance(text);
            // Runs follow one another from x until the room is used up. With x at 300, right at
            // 320 and a run 50 wide, the run is cut to 20, x becomes 350 and the next run stops
            // the loop.
            if (x >= right) break;
            p.drawText(QRectF(x, row.top(), std::min(w + 1, right - x), row.height()), Qt::AlignVCenter, text);
            x += w;
        }
    }
    // A list longer than its room shows where it is scrolled: a slim bar in the right-hand padding.
    const double content = geometry_.rowPitch * static_cast<double>(results.size()) + 2 * geometry_.listPadding;
    // Also keeps the divisor below above zero, since content exceeds the list's height by more
    // than 0.5 here.
    if (content > list.height() + 0.5) {
        const double track = list.height() - 4;
        const double thumb = std::max(24.0, track * list.height() / content);
        // With a list of 200 and content of 400, the track is 196 and the thumb 98; an offset of
        // 100, half of the possible 200, puts the bar 2 + 49 = 51 below the list's top.
        const double top = list.top() + 2 + (track - thumb) * offset_ / (content - list.height());
        QPainterPath bar;
        bar.addRoundedRect(QRectF(list.right() - 5, top, 3, thumb), 1.5, 1.5);
        QColor shade = color(ZELK::Palette::textTertiary());
        shade.setAlphaF(0.6f);
        p.fillPath(bar, shade);
    }
    p.restore();
}

void CommandPaletteView::mousePressEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    if (!panelRect().contains(at)) {
        controller_->clickBackdrop();
        return;
    }
    const QRectF list = listRect();
    // Presses on the header, the footer or the empty state end here, so they neither run an item
    // nor count as the backdrop.
    if (!list.contains(at) || controller_->model().results().empty()) return;
    // Adding the offset undoes the shift in rowRect() and gives a height within the whole content.
    // Only the height decides, and a negative result means that no row was hit.
    const auto index = CommandPaletteLayout::rowAt(geometry_, at.y() - list.top() + offset_,
                                                   controller_->model().results().size());
    if (index >= 0) controller_->clickRow(index);
}

void CommandPaletteView::wheelEvent(QWheelEvent* event) {
    const QRectF list = listRect();
    const auto rows = controller_->model().results().size();
    // The same sum as in paintRows(); if the two differed, the bar would not reach its end when
    // the list does.
    const double content = geometry_.rowPitch * static_cast<double>(rows) + 2 * geometry_.listPadding;
    const double limit = std::max(0.0, content - list.height());
    // A usual wheel notch is 120, so it scrolls by 30; a positive delta moves towards the top.
    // When the content fits, the limit is 0 and the list stays put.
    offset_ = std::clamp(offset_ - event->angleDelta().y() / 4.0, 0.0, limit);
    update();
}

bool CommandPaletteView::eventFilter(QObject* watched, QEvent* event) {
    // Only key presses of the field are examined. Returning true below keeps a key from the line
    // edit, while false lets it through as ordinary typing.
    if (watched != field_ || event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    using K = CommandPaletteController::Key;
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: controller_->key(K::returnKey); return true;
    case Qt::Key_Down: controller_->key(K::down); return true;
    case Qt::Key_Up: controller_->key(K::up); return true;
    case Qt::Key_Escape: controller_->key(K::escape); return true;
    default: return false;
    }
}

}  // namespace DiduzUI
