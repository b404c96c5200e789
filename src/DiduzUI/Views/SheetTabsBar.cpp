/*
 * Shows the sheets of a workbook as a scrolling row of tabs and passes clicks, keys and renames to
 * the model. Changes come back through observers: refresh matches the tab widgets to the model's
 * tabs by sheet id, measures them, fixes the scroll offset and then places them, in that order,
 * since each step reads what the one before it stored. A tab opens or closes its rename field
 * while it is being measured. The widths and the widgets sorted by index are paired by position,
 * so both must follow the same order.
 */
#include "DiduzUI/Views/SheetTabsBar.hpp"
#include "DiduzUI/Views/FrameCoalescer.hpp"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QWheelEvent>

#include "DiduzUI/Design/Localization.hpp"
#include "DiduzUI/Design/Modifiers.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "DiduzUI/Views/AccessibleToolButton.hpp"
#include "DiduzUI/Views/ChromeQt.hpp"

namespace DiduzUI {

namespace {

using M = SheetTabsMetrics;

const char* const renameActionName = "Rename";

// The outline is centred on the edge of a 12-point square set in by 1 point, so it covers 0.5 to
// 13.5 and stays within the 14 points.
QIcon swatchIcon(std::uint32_t rgb) {
    QPixmap pm(28, 28);  // 14 points at twice the density
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor::fromRgb(rgb));
    p.setPen(QPen(chromeColor(ZELK::Palette::hairline()), 1));
    p.drawRoundedRect(QRectF(1, 1, 12, 12), 3, 3);
    return QIcon(pm);
}

// Adds the items in order and calls itself for submenus. Each action keeps its own copy of the
// item's callback, so the list may be a temporary that is gone before the menu is used.
void fillMenu(QMenu& menu, const std::vector<TabMenuItem>& items) {
    for (const auto& item : items) {
        switch (item.kind) {
        case TabMenuItem::Kind::separator: menu.addSeparator(); break;
        case TabMenuItem::Kind::submenu: {
            QMenu* sub = menu.addMenu(qtext(item.title));
            sub->setEnabled(item.enabled);
            fillMenu(*sub, item.items);
            break;
        }
        case TabMenuItem::Kind::action: {
            QAction* a = menu.addAction(qtext(item.title));
            a->setEnabled(item.enabled);
            if (item.checkable) {
                a->setCheckable(true);
                a->setChecked(item.checked);
            }
            if (item.swatch) a->setIcon(swatchIcon(*item.swatch));
            if (item.destructive) a->setData(QStringLiteral("destructive"));
            // Tabs that an item removes are deleted later (refresh), so running here is safe.
            QObject::connect(a, &QAction::triggered, &menu, [choose = item.choose] {
                if (choose) choose();
            });
            break;
        }
        }
    }
}

}  // namespace

// ---- one tab ----

SheetTabButton::SheetTabButton(SheetTabsBar& bar, QWidget* parent) : AccessibleElement(parent), bar_(bar) {
    AccessibleElement::install();
    FocusRingOverlay::setFocusRing(*this, M::cornerRadius);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
}

void SheetTabButton::display(const SheetTab& tab) {
    // Compared before tab_ is overwritten. refresh calls this for every tab, and a tab that stayed
    // the same needs no repaint.
    const bool changed = !(tab == tab_);
    tab_ = tab;
    setObjectName(qtext(tab.identifier));
    setAccessibleName(qtext(tab.name));
    setToolTip(qtext(tab.name));
    if (changed) update();
    QWidget::show();
}

QString SheetTabButton::accessibleValue() const { return qtext(tab_.accessibilityValue); }
QString SheetTabButton::accessibleHint() const { return qtext(L(SheetTabsModel::hint)); }

QStringList SheetTabButton::accessibleActions() const {
    // accessibleAction compares against the same translated name, so the two must use the same
    // key.
    return {QAccessibleActionInterface::pressAction(), qtext(L(renameActionName))};
}

void SheetTabButton::accessibleAction(const QString& name) {
    if (name == QAccessibleActionInterface::pressAction()) bar_.model().click(tab_.index);
    else if (name == qtext(L(renameActionName))) bar_.model().beginRename(tab_.index);
}

// Brings the field in line with the model before measuring, because an open field is measured by
// its typed text and a closed one by the sheet name. Must run after display, which sets the tab_
// it reads.
double SheetTabButton::layoutWidth() {
    const bool renaming = bar_.model().renaming.get() == std::optional<std::int64_t>(tab_.index);
    if (renaming && !field_) openField();
    if (!renaming && field_) closeField();
    double text = 0;
    if (field_) {
        text = QFontMetricsF(field_->font()).horizontalAdvance(field_->text()) + 12;
    } else {
        // Same font choice as in paintEvent; the active tab's style may be wider, and measuring
        // with the other one could cut the name off.
        const QFont f = chromeFont(tab_.active ? ZELK::TextStyle::controlStrong : ZELK::TextStyle::control, bar_.scale());
        text = QFontMetricsF(f).horizontalAdvance(qtext(tab_.name)) + 1;
    }
    const double width = M::tabWidth(text, tab_.color.has_value(), renaming);
    if (field_) {
        // The left edge moves past the colour dot just as the name does in paintEvent, so the text
        // hardly shifts when renaming starts.
        const double left = M::tabPadding + (tab_.color ? M::dotSize + M::dotSpacing : 0);
        const double h = M::at(bar_.scale()).tabHeight;
        // With a tab height of 24 the field is 20 high, leaving 2 free above and below for the
        // rename border.
        field_->setGeometry(QRectF(left, 2, width - left - M::tabPadding + 4, h - 4).toAlignedRect());
    }
    return width;
}

void SheetTabButton::openField() {
    auto& model = bar_.model();
    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("diduz-rename-field"));
    field_->setAccessibleName(qtext(L("Sheet name")));
    field_->setFrame(false);
    field_->setFont(chromeFont(ZELK::TextStyle::controlStrong, bar_.scale()));
    field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    // Setting the text from code does not emit textEdited, so this does not write back to the
    // model.
    field_->setText(qtext(model.renameText.get()));
    field_->selectAll();
    // Installed before the field can get the focus below, so that its first FocusIn reaches the
    // model.
    field_->installEventFilter(this);
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& t) {
        bar_.model().renameText.set(t.toStdString());
        // Runs layoutWidth again with the field still open, then places all tabs by the new
        // widths.
        bar_.refresh();  // the tab grows with its text
    });
    setFocusPolicy(Qt::NoFocus);  // the field takes the keyboard instead
    field_->show();
    // Covers a focus request made before the field existed; focusWatch_ in the bar handles one
    // that comes later.
    if (model.renameFocused.get()) field_->setFocus(Qt::OtherFocusReason);
}

void SheetTabButton::closeField() {
    // field_ is cleared first, so whatever runs during the steps below already sees a tab without
    // a field.
    QLineEdit* field = std::exchange(field_, nullptr);
    // Hiding a focused field takes its focus away. With the filter gone, that is not reported to
    // the model as the user leaving the field.
    field->removeEventFilter(this);
    // Read before hide(), after which the field no longer has the focus and the tab would not know
    // to take it back.
    const bool hadFocus = field->hasFocus();
    field->disconnect(this);
    field->hide();
    field->deleteLater();  // it may be inside its own key handler
    setFocusPolicy(Qt::StrongFocus);
    if (hadFocus) setFocus(Qt::OtherFocusReason);
}

bool SheetTabButton::eventFilter(QObject* watched, QEvent* event) {
    if (watched != field_) return AccessibleElement::eventFilter(watched, event);
    // Both keys are consumed here: the field would pass Return on to the tab, which would reopen it.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape) {
            bar_.model().cancelRename();
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            bar_.model().commitRename(tab_.index);
            return true;
        }
    }
    // Both focus events are only noted here; the field still gets them, as the function returns
    // false at the end.
    if (event->type() == QEvent::FocusIn) bar_.model().renameFocused.set(true);
    if (event->type() == QEvent::FocusOut) {
        bar_.model().renameFocused.set(false);
        // Not the field's first appearance: only a loss of the focus it had.
        const std::int64_t index = tab_.index;
        // Waits for the event loop, so the model's answer does not run inside the field's own
        // focus handling. The index is copied and the bar is the context, so the call does not
        // need this tab to exist any more.
        QTimer::singleShot(0, &bar_, [bar = &bar_, index] { bar->model().renameFocusLost(index); });
    }
    return false;
}

void SheetTabButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& model = bar_.model();
    const bool renaming = field_ != nullptr;
    const QRectF box = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(box, M::cornerRadius, M::cornerRadius);
    // The selection fill wins over the hover fill, so the active tab looks the same under the
    // pointer.
    if (tab_.active) p.fillPath(shape, chromeColor(ZELK::Palette::selection()));
    else if (model.hovered.get() == std::optional<std::int64_t>(tab_.index)) p.fillPath(shape, chromeColor(ZELK::Palette::hover()));
    const auto settings = ZELK::Accessibility::current();
    double border = 0;
    QColor borderColor = chromeColor(ZELK::Palette::accentText());
    // Renaming takes precedence over the border of an active tab, which appears only when the
    // settings ask for more than colour.
    if (renaming) {
        border = 2;
        borderColor = chromeColor(ZELK::Palette::focusRing());
    } else if (tab_.active && (settings.differentiateWithoutColor || settings.increaseContrast)) {
        border = 1.5;
    }
    if (border > 0) {
        QPainterPath inner;
        // Set in by half the line width so that the stroke stays inside the widget: a border of 2
        // runs along 1 and covers 0 to 2.
        inner.addRoundedRect(box.adjusted(border / 2, border / 2, -border / 2, -border / 2), M::cornerRadius, M::cornerRadius);
        p.strokePath(inner, QPen(borderColor, border));
    }
    double x = M::tabPadding;
    if (tab_.color) {
        const QRectF dot(x, box.center().y() - M::dotSize / 2, M::dotSize, M::dotSize);
        p.setBrush(chromeColor(DynamicColor::fixed(Color::fromRGBA(*tab_.color))));
        p.setPen(Qt::NoPen);
        p.drawEllipse(dot);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(chromeColor(ZELK::Palette::hairline()), 0.5));
        // The hairline keeps the dot visible when its colour is close to the tab's background.
        p.drawEllipse(dot.adjusted(0.25, 0.25, -0.25, -0.25));
        x += M::dotSize + M::dotSpacing;
    }
    // The field shows the text now; drawing the name as well would show through its transparent
    // background.
    if (renaming) return;
    p.setFont(chromeFont(tab_.active ? ZELK::TextStyle::controlStrong : ZELK::TextStyle::control, bar_.scale()));
    p.setPen(chromeColor(tab_.active ? ZELK::Palette::textPrimary() : ZELK::Palette::textSecondary()));
    p.drawText(QRectF(x, 0, box.width() - x, box.height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
               qtext(tab_.name));
}

void SheetTabButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return AccessibleElement::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    // A double click wins over the single click: the single one waits until no second click came.
    const std::int64_t index = tab_.index;
    // A child of the tab, so a pending click goes with the tab if that is deleted first. The name
    // lets mouseDoubleClickEvent find it.
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setObjectName(QStringLiteral("pending-click"));
    connect(timer, &QTimer::timeout, &bar_, [bar = &bar_, index, timer] {
        timer->deleteLater();
        bar->model().click(index);
    });
    // With an interval of 400 ms, a lone press at 0 reaches the model at 400; a second press at
    // 150 stops the timer and only the double click counts.
    timer->start(QApplication::doubleClickInterval());
}

void SheetTabButton::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // Direct children only, which is where mousePressEvent puts its timers.
    for (auto* t : findChildren<QTimer*>(QStringLiteral("pending-click"), Qt::FindDirectChildrenOnly)) {
        t->stop();
        t->deleteLater();
    }
    bar_.model().doubleClick(tab_.index);
}

void SheetTabButton::enterEvent(QEnterEvent*) { bar_.model().pointerEntered(tab_.index); }
void SheetTabButton::leaveEvent(QEvent*) { bar_.model().pointerLeft(tab_.index); }

void SheetTabButton::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Space: bar_.model().key(tab_.index, SheetTabsModel::Key::space); return;
    case Qt::Key_Return:
    case Qt::Key_Enter: bar_.model().key(tab_.index, SheetTabsModel::Key::returnKey); return;
    default: AccessibleElement::keyPressEvent(event);
    }
}

void SheetTabButton::contextMenuEvent(QContextMenuEvent* event) {
    // The tab's own menu: a screen reader finds it as the tab's child while it shows.
    if (menu_) menu_->close();
    // Built anew for each opening, so it shows the model's present state. menu_ is a guarded
    // pointer and turns null once the closed menu is deleted.
    menu_ = bar_.makeContextMenu(tab_.index, this);
    menu_->setAttribute(Qt::WA_DeleteOnClose);
    setAccessibleContextMenu(*menu_);
    menu_->popup(event->globalPos());
}

// ---- the bar ----

SheetTabsBar::SheetTabsBar(std::shared_ptr<WorkbookSession> session, double scale, QWidget* parent)
    : QWidget(parent), session_(std::move(session)), model_(*session_), scale_(scale > 0 && std::isfinite(scale) ? scale : 1) {
    setObjectName(QStringLiteral("diduz-tabs"));
    // Both are chrome tool buttons: clear until hovered or pressed, 28 by 26 points.
    add_ = new AccessibleToolButton(ToolButton::make("plus", "Add sheet", std::nullopt, [this] { session_->addSheet(); }),
                                    QStringLiteral("add-sheet"), scale_, this);
    all_ = new AccessibleToolButton(ToolButton::make("list.bullet", "All sheets", std::nullopt, [this] {
                                        QMenu* menu = makeAllSheetsMenu(all_);
                                        menu->setAttribute(Qt::WA_DeleteOnClose);
                                        // The button's child on the bus while it shows.
                                        setAccessibleContextMenu(*menu);
                                        all_->setAccessibleMenu(menu);
                                        // Opens at the button's lower left corner.
                                        menu->popup(all_->mapToGlobal(QPoint(0, all_->height())));
                                    }),
                                    QStringLiteral("all-sheets"), scale_, this);
    // The tabs are children of this widget, which clips those scrolled past its ends and keeps
    // them off the buttons.
    strip_ = new QWidget(this);
    strip_->setObjectName(QStringLiteral("diduz-tab-strip"));
    strip_->setAccessibleName(qtext(L("Sheets")));
    auto* refreshes = new FrameCoalescer([this] { refresh(); }, this);
    revisionWatch_ = session_->revision.observe(
        [this, refreshes](const std::int64_t&) { refreshes->notice(session_->notifyingCommandChange()); });
    // Rename changes refresh directly, not through the coalescer, so the field opens or closes at
    // once.
    renameWatch_ = model_.renaming.observe([this](const std::optional<std::int64_t>&) { refresh(); });
    focusWatch_ = model_.renameFocused.observe([this](const bool& focused) {
        if (!focused) return;
        if (const auto i = model_.renaming.get())
            if (auto* t = tabAt(*i); t && t->renameField()) t->renameField()->setFocus(Qt::OtherFocusReason);
    });
    // Repaints every tab, since the one that lost the hover has to drop its fill as well.
    hoverWatch_ = model_.hovered.observe([this](const std::optional<std::int64_t>&) {
        for (auto* t : tabWidgets()) t->update();
    });
    refresh();
    // The buttons and the tabs show the focus ring while the keyboard is on them.
    FocusRingOverlay::setFocusRing(*add_, ZELK::Radius::chip);
    FocusRingOverlay::setFocusRing(*all_, ZELK::Radius::chip);
    new FocusRingOverlay(*this);
}

SheetTabsBar::~SheetTabsBar() = default;

QSize SheetTabsBar::sizeHint() const {
    // The constructor replaced a zero, negative, infinite or NaN scale with 1, so at() gets a
    // positive finite number.
    return QSize(400, static_cast<int>(std::lround(M::at(scale_).barHeight)));
}

SheetTabButton* SheetTabsBar::tabAt(std::int64_t index) const {
    for (const auto& [id, t] : tabs_)
        if (t->tab().index == index) return t;
    return nullptr;
}

std::vector<SheetTabButton*> SheetTabsBar::tabWidgets() const {
    std::vector<SheetTabButton*> out;
    for (const auto& [id, t] : tabs_) out.push_back(t);
    // The map is ordered by sheet id, which need not be the visual order. centreActive and
    // placeTabs pair this result with widths_ by position, so model_.tabs() has to list its tabs
    // by rising index.
    std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->tab().index < b->tab().index; });
    return out;
}

QMenu* SheetTabsBar::makeAllSheetsMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("all-sheets-menu"));
    fillMenu(*menu, model_.allSheetsMenu());
    return menu;
}

QMenu* SheetTabsBar::makeContextMenu(std::int64_t index, QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("diduz-tab-menu"));
    fillMenu(*menu, model_.contextMenu(index));
    return menu;
}

// Moves each widget still needed from tabs_ to kept; what is left in tabs_ has lost its tab. With
// widgets for ids 1, 2, 3 and a model listing 3, 1, 4, the widgets of 3 and 1 are reused, 4 gets a
// new one and 2 is removed.
void SheetTabsBar::refresh() {
    const auto tabs = model_.tabs();
    std::map<std::int64_t, SheetTabButton*> kept;
    widths_.clear();
    for (const auto& tab : tabs) {
        SheetTabButton* w = nullptr;
        if (const auto it = tabs_.find(tab.id); it != tabs_.end()) {
            w = it->second;
            tabs_.erase(it);
        } else {
            w = new SheetTabButton(*this, strip_);
        }
        w->display(tab);
        widths_.push_back(w->layoutWidth());
        kept[tab.id] = w;
    }
    for (auto& [id, gone] : tabs_) {
        // Hidden at once, because the deletion waits for the event loop and the widget would stay
        // visible until then.
        gone->hide();
        gone->deleteLater();  // its own menu or key handler may still be running
    }
    tabs_ = std::move(kept);
    // Keep the keyboard order and the order a screen reader walks (the strip's children) the visual
    // order, also after a move or an unhide, which keep or add tabs out of that order.
    QWidget* previous = all_;
    for (auto* t : tabWidgets()) {
        setTabOrder(previous, t);
        // Raising moves a widget to the end of its parent's children, so doing it in visual order
        // leaves the children in that order.
        t->raise();
        previous = t;
    }
    centreActive();
    placeTabs();
    update();
}

void SheetTabsBar::centreActive() {
    const auto id = model_.activeID();
    // The same sheet is still active: the user's own scrolling is kept and only pulled back into
    // range, for instance after tabs were removed.
    if (id == centredID_ && strip_->width() > 0) {
        offset_ = TabStrip::clampOffset(offset_, widths_, strip_->width());
        return;
    }
    const auto ordered = tabWidgets();
    for (std::size_t i = 0; i < ordered.size(); ++i)
        if (std::optional<std::int64_t>(ordered[i]->tab().id) == id) {
            offset_ = TabStrip::centring(widths_, i, strip_->width(), offset_);
            centredID_ = id;
            return;
        }
    // The active sheet has no tab here. Its id is still remembered, so later calls just clamp the
    // offset.
    centredID_ = id;
    offset_ = TabStrip::clampOffset(offset_, widths_, strip_->width());
}

void SheetTabsBar::placeTabs() {
    const auto xs = TabStrip::positions(widths_);
    const double h = M::at(scale_).tabHeight;
    const auto ordered = tabWidgets();
    // Positions are counted from the start of the whole row; a tab at 300 with an offset of 120
    // lands at 180 in the strip.
    for (std::size_t i = 0; i < ordered.size() && i < xs.size(); ++i)
        ordered[i]->setGeometry(QRectF(xs[i] - offset_, (strip_->height() - h) / 2, widths_[i], h).toAlignedRect());
}

void SheetTabsBar::resizeEvent(QResizeEvent*) {
    const double h = height();
    // The height grows with the scale but not beyond the bar: a button height of 26 at scale 2
    // would be 52, and a bar 32 high limits it to 32. The width is not scaled.
    const double bw = M::listButtonWidth, bh = M::listButtonHeight * std::min(scale_, h / M::listButtonHeight);
    double x = M::barPadding;
    add_->setGeometry(QRectF(x, (h - bh) / 2, bw, bh).toAlignedRect());
    x += bw + M::itemSpacing;
    all_->setGeometry(QRectF(x, (h - bh) / 2, bw, bh).toAlignedRect());
    x += bw + M::itemSpacing + 2 * M::separatorPadding + 1 + M::itemSpacing;
    const bool first = strip_->width() <= 0;
    // In a very narrow window the space left would be negative; the strip then gets no width.
    strip_->setGeometry(QRectF(x, 0, std::max(0.0, width() - x - M::barPadding), h).toAlignedRect());
    if (first) centredID_.reset();
    centreActive();
    placeTabs();
}

void SheetTabsBar::wheelEvent(QWheelEvent* event) {
    const QPoint d = event->angleDelta();
    // Sideways movement wins if there is some. A usual wheel notch of 120 moves the row by 60, and
    // a positive value goes towards the first tab.
    const double step = (d.x() != 0 ? d.x() : d.y()) / 2.0;
    // centredID_ stays as it is, so the next refresh does not jump back to the active tab.
    offset_ = TabStrip::clampOffset(offset_ - step, widths_, strip_->width());
    placeTabs();
    event->accept();
}

void SheetTabsBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), chromeColor(ZELK::Palette::surface()));
    p.setPen(chromeColor(ZELK::Palette::hairline()));
    p.drawLine(QPointF(0, 0.5), QPointF(width(), 0.5));
    // QRect's right() is the last column inside the button, hence the 1 added to reach its outer
    // edge.
    const double x = all_->geometry().right() + 1 + M::itemSpacing + M::separatorPadding;
    p.fillRect(QRectF(x, (height() - M::separatorHeight) / 2, 1, M::separatorHeight), chromeColor(ZELK::Palette::hairline()));
}

}  // namespace DiduzUI
