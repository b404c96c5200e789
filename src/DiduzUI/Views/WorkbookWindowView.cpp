/*
 * Builds a workbook window around a session and keeps its bars, panels, grid, find bar and command
 * palette in place. Observed session and chrome values that affect the arrangement lead to
 * relayout, which places the top rows and the formula bar, lets layoutPanelArea give the panels
 * their share, and hands what remains to layoutCentre for the grid or a studio pane. Other session
 * changes come through a listener and a frame coalescer to refresh, which updates contents.
 * Animations change a stored fraction or offset and call relayout at each step, so the geometry
 * has one source. The destructor must stop the observers before the child widgets go.
 */
#include "DiduzUI/Views/WorkbookWindowView.hpp"
#include "DiduzUI/Views/FrameCoalescer.hpp"

#include <algorithm>
#include <functional>
#include <cmath>

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>
#include <QVariantAnimation>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Design/Localization.hpp"
#include "DiduzUI/Design/Modifiers.hpp"
#include "DiduzUI/Design/Tokens.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "DiduzUI/Shell/StatusBarModel.hpp"
#include "DiduzUI/Shell/WorkspaceChrome.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "DiduzUI/Views/ChromeWidgets.hpp"
#include "DiduzUI/Views/CommandPaletteView.hpp"
#include "DiduzUI/Views/FindBarView.hpp"
#include "DiduzUI/Views/FormulaBarView.hpp"
#include "DiduzUI/Views/GridWidget.hpp"
#include "DiduzUI/Views/PanelViews.hpp"
#include "DiduzUI/Views/StatusBarView.hpp"
#include "DiduzUI/Views/WindowActions.hpp"
#include "Platform/UserDefaults.hpp"

namespace DiduzUI {

namespace {

QFont uiFont(double size, bool strong = false) {
    return chromeFont(ZELK::FontSpec{size, strong ? ZELK::FontWeight::semibold : ZELK::FontWeight::regular});
}

constexpr double findMargin = 12;
constexpr int statusMessageLifetimeMs = 5'000;

// The title of a studio pane, read as a heading by its whole text and shortened at its end with an
// ellipsis when the header has less room than it needs.
class StudioTitle : public QLabel {
  public:
    explicit StudioTitle(QWidget* parent) : QLabel(parent) {
        setObjectName(QStringLiteral("studio-title"));
        setAccessibleHeading(*this);
    }
    void setTitle(const QString& title) {
        // The full title is kept apart from the label's text, which may be shortened, so that a
        // wider header can show more of it again.
        title_ = title;
        setAccessibleName(title);
        fit();
    }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        fit();
    }

  private:
    void fit() {
        const QString shown = fontMetrics().elidedText(title_, Qt::ElideRight, width());
        // Unchanged text is not set again, which spares the label a needless update during
        // resizing. The tooltip gives the full title only while it is cut.
        if (shown != text()) setText(shown);
        setToolTip(shown == title_ ? QString() : title_);
    }
    QString title_;
};

// The header of a studio pane: its icon and title, and "Back to Sheet" at the trailing end.
class StudioHeader : public QWidget {
  public:
    StudioHeader(double scale, QWidget* parent)
        : QWidget(parent), scale_(scale), title_(new StudioTitle(this)) {
        fillBackground(*this, ZELK::Palette::surface());
        title_->setFont(chromeFont(ZELK::font(ZELK::TextStyle::bodyStrong, scale_)));
        QPalette colours = title_->palette();
        colours.setColor(QPalette::WindowText, chromeColor(ZELK::Palette::textPrimary()));
        title_->setPalette(colours);
    }
    void setPane(const WorkspacePane& pane) {
        // A copy is kept because paintEvent needs the pane's icon long after this call.
        pane_ = pane;
        setAccessibleName(QString::fromStdString(pane.plainTitle));
        title_->setTitle(QString::fromStdString(pane.plainTitle));
        update();
    }
    // The title takes the room from after the icon to 8 points before `button`.
    void placeTitle(const QRect& button) {
        // At scale 1 this is 12 + 13 + 8 = 33. At scale 1.5 the icon is 19.5, and 39.5 is rounded
        // up to 40 so that the title does not touch the icon.
        const int left = static_cast<int>(std::ceil(12 + iconSize() + 8));
        // In a header too narrow for both, the title gets width 0 instead of a negative one.
        title_->setGeometry(left, 0, std::max(0, button.left() - 8 - left), height());
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const double icon = iconSize();
        paintSymbol(p, QRectF(12, height() / 2.0 - icon / 2, icon, icon), pane_.systemImage,
                    chromeColor(ZELK::Palette::accent()));
        p.fillRect(QRect(0, height() - 1, width(), 1), chromeColor(ZELK::Palette::hairline()));
    }

  private:
    double iconSize() const { return 13 * scale_; }
    double scale_;
    WorkspacePane pane_;
    StudioTitle* title_;
};

}  // namespace

// The session must not be null: the find bar and the pane memory are made from it in the
// initialiser list. A given scale is clamped; without one the stored chrome scale is used. The
// order of the body matters too, since later parts use the grid and the formula bar made first.
WorkbookWindowView::WorkbookWindowView(std::shared_ptr<WorkbookSession> session, QWidget* parent,
                                       std::optional<double> scale)
    : QWidget(parent), session_(std::move(session)),
      scale_(scale ? ZELK::TextScale::clamped(*scale) : storedChromeScale(Platform::UserDefaults::shared())),
      findBar_(*session_), paneMemory_(*session_) {
    setObjectName(QStringLiteral("workbook-window"));
    fillBackground(*this, ZELK::Palette::canvas());
    auto& chrome = WorkspaceChrome::of(*session_);

    // The grid host: the session's canvas, which takes the keyboard once the window is up.
    grid_ = new GridWidget(session_, this);
    // This function holds `this` but lives in the chrome, so the destructor has to clear it.
    chrome.focusGrid = [this] { grid_->setFocus(Qt::OtherFocusReason); };
    // Runs when control is back in the event loop, by which time the window can be on screen. With
    // the grid as context, the call is dropped if the grid is destroyed first.
    QTimer::singleShot(0, grid_, [grid = grid_] {
        if (grid->window() && grid->isVisible()) grid->setFocus(Qt::OtherFocusReason);
    });

    formulaBar_ = new FormulaBarView(*session_, scale_, this);
    formulaBar_->setGrid(grid_);
    // One completion list for both editors: the in-cell editor's keys reach it too.
    grid_->editorField().completionKeys = [bar = formulaBar_](QKeyEvent* e) { return bar->completionKey(e); };
    connect(formulaBar_, &FormulaBarView::heightChanged, this, [this] { relayout(); });

    findView_ = new FindBarView(findBar_, this);
    findView_->hide();
    connect(findView_, &FindBarView::sizeChanged, this, [this] { relayout(); });

    // The handles move nothing themselves. Each passes its new size to the chrome, and the size
    // observer registered below lays the window out again.
    sidebarHandle_ = new SplitHandleView(SplitHandle::Edge::leading, "Navigator width", ZELK::Palette::canvas(),
                                         [&chrome](double v) { chrome.setSidebarWidth(v); }, this);
    sidebarHandle_->setObjectName(QStringLiteral("resize-navigator"));
    inspectorHandle_ = new SplitHandleView(SplitHandle::Edge::trailing, "Inspector width", ZELK::Palette::surface(),
                                           [&chrome](double v) { chrome.setInspectorWidth(v); }, this);
    inspectorHandle_->setObjectName(QStringLiteral("resize-inspector"));
    bottomHandle_ = new SplitHandleView(SplitHandle::Edge::top, "Bottom pane height", ZELK::Palette::surface(),
                                        [&chrome](double v) { chrome.setBottomHeight(v); }, this);
    bottomHandle_->setObjectName(QStringLiteral("resize-bottom"));
    inspector_ = new InspectorPanelView(*session_, scale_, this);
    bottom_ = new BottomPanelView(*session_, scale_, this);

    studioHeader_ = new StudioHeader(scale_, this);
    // A child of the header, not of the window, so layoutCentre places it in the header's
    // coordinates.
    studioClose_ = new QPushButton(QString::fromStdString(L("Back to Sheet")), studioHeader_);
    studioClose_->setObjectName(QStringLiteral("studio-close"));
    studioClose_->setIcon(chromeIcon("tablecells", chromeColor(ZELK::Palette::textPrimary()), 13));
    studioClose_->setFont(uiFont(11 * scale_));
    studioClose_->setFocusPolicy(Qt::TabFocus);  // a click leaves the keyboard where it was
    connect(studioClose_, &QPushButton::clicked, this, [this] { WindowPanels::closeStudio(*session_); });
    studioHeader_->hide();

    // Starting values for the palette's host, read once. The functions set below read and write
    // the chrome at the time they are called.
    host_.lastInspectorPane = chrome.lastInspectorPane.get();
    host_.sidebarSection = chrome.sidebarSection.get();
    for (const auto& [command, text] : ChromeHooks::shared().shortcuts) host_.shortcuts[std::string(toString(command))] = text;
    host_.setZoom = [this](double z) { grid_->model().setZoom(z); };
    host_.showFind = [this] { showFind(); };
    // The palette's items act on this window's chrome, as the window's own controls do.
    host_.lastInspector = [&chrome] { return chrome.lastInspectorPane.get(); };
    host_.rememberInspector = [&chrome](const std::string& id) { chrome.lastInspectorPane.set(id); };
    host_.selectSidebarSection = [&chrome](const std::string& id) { chrome.sidebarSection.set(id); };
    host_.toggleInspector = [](WorkbookSession& s) { ChromeOperations::toggleInspector(s); };
    host_.toggleBottomPane = [](WorkbookSession& s) { ChromeOperations::toggleBottomPane(s); };

    // Every value the arrangement depends on lays the window out again.
    auto again = [this](const auto&) { relayout(); };
    // The generic lambda serves values of different types and ignores what it is given, because
    // relayout reads the current state itself. The observations are kept in watches_ so that the
    // destructor can end them together.
    watches_.push_back(session_->inspectorPane.observe(again));
    watches_.push_back(session_->bottomPane.observe(again));
    watches_.push_back(session_->studioPane.observe(again));
    watches_.push_back(session_->showSidebar.observe(again));
    watches_.push_back(chrome.observeSizes([this] { relayout(); }));
    watches_.push_back(findBar_.shown.observe([this](const bool& shown) {
        findView_->refresh();
        // The bar fades and slides in from above, and out again, unless the desktop asks for less motion.
        const bool moving = !ZELK::Motion::isReduced();
        // Set before relayout, since layoutCentre keeps a closing bar visible only while
        // findLeaving_ is true. A bar hidden behind a studio pane is not visible here and so
        // closes without a fade.
        findLeaving_ = !shown && moving && findView_->isVisible();
        relayout();
        if (!shown) {
            if (findLeaving_) {
                fadeFind(false);
            } else {
                // Hidden at once, and put back to the top corner for the next time it opens.
                findView_->hide();
                findAtBottom_ = false;
            }
        } else {
            // Has to follow relayout: focusFindField does nothing until the bar is visible.
            focusFindField();
            if (moving && findView_->isVisible()) fadeFind(true);
        }
    }));
    // The model is asked for at each use through a function that copes with a missing grid,
    // instead of being stored as a pointer.
    statusBar_ = new StatusBarView(*session_, scale_, [this]() -> GridModel* { return grid_ ? &grid_->model() : nullptr; }, this);
    auto status = [this](const auto&) { statusBar_->refresh(); };
    watches_.push_back(chrome.summary->summary.observe(status));
    watches_.push_back(chrome.summary->isPending.observe(status));
    watches_.push_back(session_->zoom.observe(status));
    watches_.push_back(session_->isCalculating.observe(status));
    watches_.push_back(session_->calcProgress.observe(status));
    watches_.push_back(session_->isEditing.observe(status));
    watches_.push_back(chrome.isCommandPaletteVisible.observe([this](const bool& v) {
        // Closing runs inside the palette's own handler: remove the view once that has returned.
        QTimer::singleShot(0, this, [this, v] { showPalette(v); });
    }));
    messageExpiry_ = new QTimer(this);
    messageExpiry_->setObjectName(QStringLiteral("status-message-expiry"));
    messageExpiry_->setSingleShot(true);
    messageExpiry_->setInterval(statusMessageLifetimeMs);
    // The timer clears only the message it was started for. Setting the empty value calls
    // noticeStatusMessage again through the observer, which stops the timer and forgets the
    // message.
    connect(messageExpiry_, &QTimer::timeout, this, [this] {
        if (announcedMessage_ && session_->statusMessage.get() == announcedMessage_) session_->statusMessage.set(std::nullopt);
        announcedMessage_.reset();
    });
    watches_.push_back(session_->statusMessage.observe([this](const std::optional<std::string>& m) { noticeStatusMessage(m); }));
    // Picks up a message that was set before the observer existed.
    noticeStatusMessage(session_->statusMessage.get());
    // Session notifications go to the coalescer instead of straight to refresh. It is a child of
    // the view, so the pointer the listener holds stays good until the destructor cancels the
    // listener.
    auto* refreshes = new DiduzUI::FrameCoalescer([this] { refresh(); }, this);
    listen_ = session_->addListener([this, refreshes] { refreshes->notice(session_->notifyingCommandChange()); });
    refresh();
    // Comes last because a binder receives the finished window; the default one attaches actions
    // to the grid.
    if (const auto& bindActions = WindowActions::binder()) bindActions(*this);
}

// Shows, announces and times a status message. An empty text counts as no message and stops the
// timer. A message equal to the one already announced is neither read out again nor given more
// time: noticed at 0 s and again at 3 s, it still goes at 5 s.
void WorkbookWindowView::noticeStatusMessage(const std::optional<std::string>& message) {
    statusBar_->refresh();
    if (!message || message->empty()) {
        messageExpiry_->stop();
        announcedMessage_.reset();
        return;
    }
    if (message == announcedMessage_) return;
    announcedMessage_ = message;
    ZELKAccessibility::announce(*message, AnnouncementPriority::medium);
    messageExpiry_->start();
}

// Looks among the window's own children, then the grid's, the two owners WindowActions::bind uses.
// Only direct children are searched, so an object of the same name deeper in a panel is not taken
// for it. Gives null when neither has the action.
QAction* WorkbookWindowView::action(std::string_view id) const {
    const QString name = QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size()));
    if (auto* a = findChild<QAction*>(name, Qt::FindDirectChildrenOnly)) return a;
    return grid_->findChild<QAction*>(name, Qt::FindDirectChildrenOnly);
}

void WorkbookWindowView::showFind() {
    // First of all, because layoutCentre keeps the find bar hidden while a studio pane is open and
    // a hidden bar cannot take the keyboard.
    WindowPanels::closeStudio(*session_);
    // An open cell entry is committed before the find field takes the keyboard away from its
    // editor.
    if (session_->isEditing.get()) session_->commitEdit(std::nullopt, false);
    FindRequests::post(session_.get());
    focusFindField();
    // A palette that opened the bar gives the keyboard back to the grid as it closes: take it again
    // once the palette has gone.
    QTimer::singleShot(0, this, [this] {
        // Tested again, since the bar may have been closed before this delayed call runs.
        if (findBar_.shown.get()) focusFindField();
    });
}

// Fades and slides the find bar in or out. The opacity also sets the offset: at 0 the bar is 12
// points above its place, at 0.5 it is 6 above, at 1 it is in place. Each step goes through
// relayout, so a window resized during the fade still places the bar correctly.
void WorkbookWindowView::fadeFind(bool in) {
    constexpr double rise = 12;  // points above its place where the bar starts and ends its fade
    if (findFade_) {
        // Stopping an animation midway emits no finished signal, so a closing that is interrupted
        // by reopening does not go on to hide the bar.
        findFade_->stop();
        findFade_->deleteLater();
    }
    auto* effect = new QGraphicsOpacityEffect(findView_);
    // Installing the new effect deletes the one before it, and with it the step connection that
    // used that effect as its context.
    findView_->setGraphicsEffect(effect);
    // A bar on its way out lets clicks through to what lies under it.
    findView_->setAttribute(Qt::WA_TransparentForMouseEvents, !in);
    findFade_ = new QVariantAnimation(this);
    findFade_->setObjectName(QStringLiteral("transition"));
    findFade_->setDuration(static_cast<int>(std::lround(ZELK::Motion::quick.duration * 1000)));
    findFade_->setEasingCurve(QEasingCurve::OutCubic);
    findFade_->setStartValue(in ? 0.0 : 1.0);
    findFade_->setEndValue(in ? 1.0 : 0.0);
    auto step = [this, effect](const QVariant& value) {
        const double shown = value.toDouble();
        effect->setOpacity(shown);
        findSlide_ = -rise * (1 - shown);
        relayout();
    };
    connect(findFade_, &QVariantAnimation::valueChanged, effect, step);
    connect(findFade_, &QVariantAnimation::finished, this, [this, in, animation = findFade_] {
        findFade_ = nullptr;
        // Deleted later, not here, because the animation is still emitting the signal that runs
        // this function.
        animation->deleteLater();
        findSlide_ = 0;
        findView_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        // A widget has one graphics effect at a time, and the fade's has taken that place; the
        // shadow is cast anew once the fade is over.
        findView_->castShadow();
        if (!in) {
            findLeaving_ = false;
            findView_->hide();
            findAtBottom_ = false;
        }
        relayout();
    });
    // Puts opacity and offset at their starting values before the animation runs, so the bar is
    // not painted once in its final state.
    step(findFade_->startValue());
    findFade_->start();
}

void WorkbookWindowView::focusFindField() {
    if (!findBar_.shown.get() || !findView_->isVisible()) return;
    QLineEdit& field = findView_->findField();
    field.setFocus(Qt::ShortcutFocusReason);
    // With the old text selected, typing replaces it.
    field.selectAll();
}

void WorkbookWindowView::keepActiveCellClearOfFindBar() {
    // The bar floats over the grid's top-trailing corner. A cell it covers (the match it just found)
    // is scrolled down below it; at the top of the sheet, where nothing can scroll down, the bar moves
    // to the bottom-trailing corner instead, and only when that covers the cell too does the sheet
    // scroll sideways.
    if (!findView_->isVisible() || !grid_->isVisible()) return;
    GridModel& model = grid_->model();
    const DiduzCore::CellRef active = session_->selection().active;
    auto covered = [&] {
        // The cell's rectangle is relative to the grid and the bar's to the window, so the bar is
        // moved into the grid's coordinates. It is also grown by 4 pixels on each side, so a cell
        // that nearly touches it counts as covered.
        const QRect bar = findView_->geometry().translated(-grid_->pos()).adjusted(-4, -4, 4, 4);
        const Rect cell = model.rectFor(DiduzCore::RangeRef(active));
        return QRectF(cell.x, cell.y, cell.width, cell.height).intersects(QRectF(bar)) ? std::optional(std::pair(cell, bar))
                                                                                       : std::nullopt;
    };
    auto place = [&](bool bottom) {
        if (findAtBottom_ == bottom) return;
        findAtBottom_ = bottom;
        // Moves the bar at once, so the next covered() already measures the new place.
        relayout();
    };
    auto hit = covered();
    if (!hit) return;
    // A bar that was sent to the bottom first tries its usual corner again and stays there if the
    // cell is clear of it.
    if (findAtBottom_) {
        place(false);
        if (!(hit = covered())) return;
    }
    const double z = model.zoom();
    // Pixels are divided by the zoom to get scroll units. QRect::bottom() is the last row inside,
    // hence the + 1: with a bottom of 60, a cell at y 21 and zoom 2, the sheet scrolls by (61 -
    // 21) / 2 = 20.
    const double down = (hit->second.bottom() + 1 - hit->first.y) / z;
    // Frozen rows do not move with the scroll, and a scroll position smaller than the distance
    // would end above the start of the sheet; both cases go on to the other corner.
    if (active.row >= model.frozenRows() && model.scrollY() >= down) {
        model.setScroll(model.scrollX(), model.scrollY() - down);
        return;
    }
    place(true);
    if (!(hit = covered())) return;
    // Scrolls until the cell's right edge reaches the bar's left edge: edges at 500 and 420 with
    // zoom 2 give 40 units. A cell in a frozen column cannot be moved this way.
    if (active.col >= model.frozenCols())
        model.setScroll(model.scrollX() + (hit->first.maxX() - hit->second.left()) / z, model.scrollY());
}

WorkbookWindowView::~WorkbookWindowView() {
    // The palette is held by palette_ and is also a child of this view. It is freed here so that
    // the loop below does not delete it a second time.
    palette_.reset();
    // The listener and the observers hold `this`; ending them first keeps a late change from
    // laying out or refreshing a half-destroyed window.
    listen_.cancel();
    watches_.clear();
    // The session is shared and may outlive this view, so its chrome must not keep a function that
    // refers to the grid.
    WorkspaceChrome::of(*session_).focusGrid = nullptr;
    // The bars and panels refer to the session and the find bar, which are members: let them go while
    // those still stand (QWidget would delete them only after the members are gone).
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete child;
}

int WorkbookWindowView::scaled(double points) const { return static_cast<int>(std::lround(points * scale_)); }

// The row becomes a child of the view and goes below the rows added before it. The height is in
// unscaled points; relayout applies the scale.
void WorkbookWindowView::addTopRow(QWidget* row, double height) {
    row->setParent(this);
    row->show();
    topRows_.push_back(TopRow{row, height});
    relayout();
}

// Takes the navigator as a child and lets the former one go when control returns to the event
// loop. Null leaves the window without a sidebar. Showing it is left to layoutPanelArea, which
// knows whether there is room.
void WorkbookWindowView::setSidebar(QWidget* navigator) {
    if (sidebar_) sidebar_->deleteLater();
    sidebar_ = navigator;
    if (navigator) navigator->setParent(this);
    relayout();
}

// With null, paintEvent draws simple tabs in the same place.
void WorkbookWindowView::setTabsBar(QWidget* tabs) {
    if (tabsBar_) tabsBar_->deleteLater();
    tabsBar_ = tabs;
    if (tabs) {
        tabs->setParent(this);
        tabs->show();
    }
    relayout();
}

namespace {

// Fades `widget` from one opacity to another with the quick motion, then runs `done`. The effect goes
// when the fade is over, so the widget is painted as usual from then on. The animation is named
// "transition", so that a picture of the window can wait for it to end.
void fade(QWidget* widget, double from, double to, std::function<void()> done) {
    auto* effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(from);
    widget->setGraphicsEffect(effect);
    // The animation belongs to the effect. A new fade on the same widget replaces the effect and
    // so removes the running animation, whose `done` is then not called. A palette closed while
    // still fading in relies on this.
    auto* animation = new QPropertyAnimation(effect, "opacity", effect);
    animation->setObjectName(QStringLiteral("transition"));
    animation->setDuration(static_cast<int>(std::lround(ZELK::Motion::quick.duration * 1000)));
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(from);
    animation->setEndValue(to);
    QObject::connect(animation, &QPropertyAnimation::finished, widget, [widget, done = std::move(done)] {
        widget->setGraphicsEffect(nullptr);
        if (done) done();
    });
    animation->start();
}

}  // namespace

void WorkbookWindowView::showPalette(bool visible) {
    if (!visible) {
        // Repeated requests do nothing, which matters because the calls are queued and may arrive
        // after the state is already reached.
        if (!palette_) return;
        // The palette fades out unless the desktop asks for less motion; it takes no input meanwhile.
        CommandPaletteView* leaving = palette_.release();
        // release() has already cleared palette_, so a new palette can open while this one fades.
        // From here the fading one must be deleted by hand.
        if (ZELK::Motion::isReduced()) {
            delete leaving;
            return;
        }
        // The keyboard moves to the grid only if the palette still holds it, so a control that has
        // taken it since keeps it.
        if (QWidget* focus = QApplication::focusWidget(); focus && leaving->isAncestorOf(focus)) grid_->setFocus(Qt::OtherFocusReason);
        // Without its name, the fading palette is not mistaken for a newly opened one in a search
        // by name.
        leaving->setObjectName(QString());
        leaving->setAttribute(Qt::WA_TransparentForMouseEvents);
        leaving->field().setFocusPolicy(Qt::NoFocus);
        leaving->field().setReadOnly(true);
        fade(leaving, 1, 0, [leaving] { leaving->deleteLater(); });
        return;
    }
    if (palette_) return;
    // The closing function only changes the chrome's flag and the focus. The flag's observer then
    // calls showPalette(false) from the event loop.
    palette_ = std::make_unique<CommandPaletteView>(*session_, host_, [this] {
        ChromeOperations::hideCommandPalette(*session_);
        ChromeOperations::focusGrid(*session_);
    }, scale_, this);
    palette_->setGeometry(rect());
    palette_->show();
    palette_->raise();
    if (!ZELK::Motion::isReduced()) fade(palette_.get(), 0, 1, nullptr);
}

// Measured from the bottom edge: in a window 600 high with a status bar of 24 and tabs of 30, the
// tabs start at 546.
QRect WorkbookWindowView::tabsRect() const {
    const int tabs = scaled(ZELK::Layout::tabsHeight), status = scaled(ZELK::Layout::statusBarHeight);
    return QRect(0, height() - status - tabs, width(), tabs);
}
QRect WorkbookWindowView::statusRect() const {
    const int status = scaled(ZELK::Layout::statusBarHeight);
    return QRect(0, height() - status, width(), status);
}

// Each top row and the formula bar are followed by one extra pixel for the hairline paintEvent
// draws. relayout and paintEvent add up the same heights, so a change here has to be made there
// too.
QRect WorkbookWindowView::panelAreaRect() const {
    int y = 0;
    for (const auto& row : topRows_) y += scaled(row.height) + 1;
    y += formulaBar_->preferredHeight() + 1;
    return QRect(0, y, width(), std::max(0, tabsRect().top() - y));
}

void WorkbookWindowView::resizeEvent(QResizeEvent*) { relayout(); }

void WorkbookWindowView::keyPressEvent(QKeyEvent* event) {
    // Escape that nothing inside handled leaves a studio pane; a key event rather than a shortcut, so
    // that the palette's and the editors' own Escape come first.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && WindowPanels::studioPane(*session_)) {
        WindowPanels::closeStudio(*session_);
        return;
    }
    // Other keys, and Escape with no studio open, go on to the default handling.
    QWidget::keyPressEvent(event);
}

void WorkbookWindowView::relayout() {
    int y = 0;
    for (const auto& row : topRows_) {
        row.widget->setGeometry(0, y, width(), scaled(row.height));
        y += scaled(row.height) + 1;
    }
    formulaBar_->setGeometry(0, y, width(), formulaBar_->preferredHeight());
    layoutPanelArea(panelAreaRect());
    if (tabsBar_) tabsBar_->setGeometry(tabsRect());
    // Tested because observers that lead here are registered in the constructor before the status
    // bar is made.
    if (statusBar_) statusBar_->setGeometry(statusRect());
    if (palette_) palette_->setGeometry(rect());
    // The hairlines between the children are painted by the view itself and move with them.
    update();
}

// Brings a slide in line with the layout: `size` is the panel's size, or none when it should be
// hidden. The last size is kept while the panel leaves, so it moves out at full width instead of
// shrinking. `shown` runs from 0 (out of view) to 1 (fully in).
void WorkbookWindowView::follow(PanelSlide& slide, const std::optional<double>& size) {
    if (size) slide.size = *size;
    const bool wanted = size.has_value();
    // The common case, also met at each animation step, since a step calls relayout and so comes
    // back here. A running animation is left to continue; without one, `shown` is put at its end
    // value.
    if (wanted == slide.target) {
        if (!slide.animation) slide.shown = wanted ? 1 : 0;
        return;
    }
    slide.target = wanted;
    if (slide.animation) {
        slide.animation->stop();
        slide.animation->deleteLater();
        slide.animation = nullptr;
    }
    // A window not yet on screen, or a desktop that asks for less motion, shows and hides at once.
    if (!isVisible() || ZELK::Motion::isReduced() || slide.size <= 0) {
        slide.shown = wanted ? 1 : 0;
        return;
    }
    auto* animation = new QVariantAnimation(this);
    animation->setObjectName(QStringLiteral("transition"));
    animation->setDuration(static_cast<int>(std::lround(ZELK::Motion::panel.duration * 1000)));
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    // Starts from where the panel is, so one reversed at 0.4 turns back from 0.4 without a jump.
    animation->setStartValue(slide.shown);
    animation->setEndValue(wanted ? 1.0 : 0.0);
    // Stored before start(), so a layout made during the animation finds it running.
    slide.animation = animation;
    // Points at a slide that is a member of this view, and the animation is the view's child, so
    // the slide must not be moved or kept in a container that reallocates.
    PanelSlide* moving = &slide;
    connect(animation, &QVariantAnimation::valueChanged, this, [this, moving](const QVariant& v) {
        moving->shown = v.toDouble();
        relayout();
    });
    connect(animation, &QVariantAnimation::finished, this, [this, moving, animation] {
        // Cleared only if the slide still refers to this animation and not to a newer one.
        if (moving->animation == animation) moving->animation = nullptr;
        animation->deleteLater();
        moving->shown = moving->target ? 1 : 0;
        relayout();
    });
    animation->start();
}

// The pixels a panel and its handle take from the area at this moment. With a size of 240 and a
// handle of 6, a slide at 0.5 takes 123.
int WorkbookWindowView::occupied(const PanelSlide& slide) {
    return static_cast<int>(std::lround(slide.shown * (std::lround(slide.size) + PanelLayout::handle)));
}

void WorkbookWindowView::layoutPanelArea(const QRect& area) {
    // The sizes are decided for the whole area at once; the slides then only determine how much of
    // each is in view.
    layout_ = PanelLayout::compute(WindowPanels::input(*session_, area.width(), area.height(), sidebar_ != nullptr));
    const int handle = static_cast<int>(PanelLayout::handle);
    // QRect::right() is the last column inside the area, so 1 is added to make `right` the edge
    // just past it.
    int left = area.left(), right = area.right() + 1;
    auto toInt = [](double v) { return static_cast<int>(std::lround(v)); };
    follow(sidebarSlide_, sidebar_ ? layout_.sidebar : std::nullopt);
    follow(inspectorSlide_, layout_.inspector);
    follow(bottomSlide_, layout_.bottom);

    // Each panel takes what its slide has of its size and handle; one sliding out of view keeps its size
    // and moves past the edge.
    const int sidebarIn = occupied(sidebarSlide_), inspectorIn = occupied(inspectorSlide_), bottomIn = occupied(bottomSlide_);
    if (sidebar_) sidebar_->setVisible(sidebarIn > 0);
    sidebarHandle_->setVisible(sidebarIn > 0);
    if (sidebar_ && sidebarIn > 0) {
        const int w = toInt(sidebarSlide_.size);
        // With left 0, width 200 and handle 6, a full slide (206) puts the sidebar at 0 and its
        // handle at 200; half a slide (103) puts them at -103 and 97.
        sidebar_->setGeometry(left + sidebarIn - handle - w, area.top(), w, area.height());
        sidebarHandle_->setGeometry(left + sidebarIn - handle, area.top(), handle, area.height());
        // A panel on its way out has no size in the layout any more, so its handle keeps the
        // values it had.
        if (layout_.sidebar) sidebarHandle_->update(*layout_.sidebar, layout_.sidebarRange, ZELK::Layout::sidebarIdealWidth);
        left += sidebarIn;
    }
    // A panel that goes out of view lets its pane's view go: showing it again starts the pane afresh.
    if (inspectorIn == 0 && inspector_->isVisible()) inspector_->discardContent();
    if (bottomIn == 0 && bottom_->isVisible()) bottom_->discardContent();
    inspector_->setVisible(inspectorIn > 0);
    inspectorHandle_->setVisible(inspectorIn > 0);
    if (inspectorIn > 0) {
        const int w = toInt(inspectorSlide_.size);
        // The panel keeps its full width and runs past the right edge while it slides; its handle
        // stands just to the left of it.
        inspector_->setGeometry(right - inspectorIn + handle, area.top(), w, area.height());
        if (layout_.inspector) inspector_->refresh();
        inspectorHandle_->setGeometry(right - inspectorIn, area.top(), handle, area.height());
        if (layout_.inspector)
            inspectorHandle_->update(*layout_.inspector, layout_.inspectorRange, ZELK::Layout::inspectorIdealWidth);
        // The bottom pane and the centre get only what the side panels have left, which is why
        // those are placed first.
        right -= inspectorIn;
    }
    int bottom = area.bottom() + 1;
    bottom_->setVisible(bottomIn > 0);
    bottomHandle_->setVisible(bottomIn > 0);
    if (bottomIn > 0) {
        const int h = toInt(bottomSlide_.size);
        bottom_->setGeometry(left, bottom - bottomIn + handle, right - left, h);
        if (layout_.bottom) bottom_->refresh(session_->workspace().panes(WorkspacePane::Placement::bottom));
        bottomHandle_->setGeometry(left, bottom - bottomIn, right - left, handle);
        if (layout_.bottom) bottomHandle_->update(*layout_.bottom, layout_.bottomRange, ZELK::Layout::bottomIdealHeight);
        bottom -= bottomIn;
    }
    layoutCentre(QRect(left, area.top(), std::max(0, right - left), std::max(0, bottom - area.top())));
}

// Fills the centre with either the studio pane and its header or the grid with the find bar over
// it.
void WorkbookWindowView::layoutCentre(const QRect& centre) {
    const auto studio = WindowPanels::studioPane(*session_);
    const std::optional<std::string> studioID = studio ? std::optional<std::string>(studio->id) : std::nullopt;
    // The pane's widget is made only when the studio changes. Layouts also run at each animation
    // step, and building it there would lose the user's state in the pane.
    if (studioID != shownStudio_) {
        shownStudio_ = studioID;
        // The keyboard stays with what the user sees: a hidden grid hands it to the studio pane, and a
        // closed studio pane back to the grid. Closing a studio puts the user back on the sheet whatever
        // held the keyboard then: a control of the studio, or the one Qt gave it to when the studio's
        // own control went away or was disabled on the way (the Name box, first in the window); only a
        // pane beside the sheet that the user works in keeps it, and a dialog open over the window gives
        // it to the grid when it closes.
        QWidget* focus = QApplication::focusWidget();
        // The focus is examined before anything is hidden, because Qt moves it away from a widget
        // that disappears.
        const bool focusInGrid = focus && (focus == grid_ || grid_->isAncestorOf(focus));
        const auto within = [focus](const QWidget* pane) {
            return pane && focus && (focus == pane || pane->isAncestorOf(focus));
        };
        const bool focusBeside = within(inspector_) || within(bottom_) || within(sidebar_.data());
        if (studioContent_) {
            studioContent_->hide();
            studioContent_->deleteLater();
        }
        // paneWidget may give null, so later uses of the content are guarded.
        studioContent_ = studio ? paneWidget(*studio, *session_, this) : nullptr;
        if (studio) static_cast<StudioHeader*>(studioHeader_)->setPane(*studio);
        if (studioContent_) {
            studioContent_->show();
            if (focusInGrid) studioContent_->setFocus(Qt::OtherFocusReason);
        }
        if (!studio && !focusBeside) {
            // Shown before it is given the focus: after a studio the grid is still hidden, and a
            // hidden widget does not receive the keyboard at once.
            grid_->show();
            grid_->setFocus(Qt::OtherFocusReason);
        }
    }
    grid_->setVisible(!studio);
    studioHeader_->setVisible(studio.has_value());
    if (studioContent_) studioContent_->setVisible(studio.has_value());
    // A closing bar stays visible until its fade ends, although `shown` is already false.
    const bool findShown = (findBar_.shown.get() || findLeaving_) && !studio;
    findView_->setVisible(findShown);
    if (studio) {
        const int header = scaled(ZELK::Layout::panelHeaderHeight);
        studioHeader_->setGeometry(centre.left(), centre.top(), centre.width(), header);
        const QSize button = studioClose_->sizeHint();
        studioClose_->setGeometry(centre.width() - 12 - button.width(), (header - button.height()) / 2, button.width(),
                                  button.height());
        static_cast<StudioHeader*>(studioHeader_)->placeTitle(studioClose_->geometry());
        if (studioContent_)
            studioContent_->setGeometry(centre.left(), centre.top() + header, centre.width(),
                                        std::max(0, centre.height() - header));
        return;
    }
    grid_->setGeometry(centre);
    if (findShown) {
        const QSize size = findView_->sizeHint();
        const int margin = static_cast<int>(findMargin);
        const int slide = static_cast<int>(std::lround(findSlide_));
        // Aligned to the trailing edge: with that edge at 800, a margin of 12 and a bar 300 wide,
        // it starts at 488. The slide is negative during a fade and lifts the bar in either
        // corner.
        findView_->setGeometry(centre.right() + 1 - margin - size.width(),
                               (findAtBottom_ ? centre.bottom() + 1 - margin - size.height() : centre.top() + margin) + slide,
                               size.width(), size.height());
        // The grid is a sibling that fills the same area, so the bar has to be put on top of it.
        findView_->raise();
    }
}

// Updates contents after a session change without a general layout; only moving the find bar off
// the active cell may cause one.
void WorkbookWindowView::refresh() {
    formulaBar_->refresh();
    if (findBar_.shown.get()) {
        findView_->refresh();
        // Follows the bar's own refresh, so that it works with the bar's current state.
        keepActiveCellClearOfFindBar();
    }
    // A hidden inspector is skipped; layoutPanelArea refreshes it when it comes into view.
    if (inspector_->isVisible()) inspector_->refresh();
    WorkspaceChrome::of(*session_).summary->update(session_);
    update(tabsRect());
    statusBar_->refresh();
}

// Draws one hairline below each top row and one below the formula bar, in the pixels relayout
// leaves free between them.
void WorkbookWindowView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QColor hairline = chromeColor(ZELK::Palette::hairline());
    int y = 0;
    for (const auto& row : topRows_) {
        y += scaled(row.height);
        p.fillRect(QRect(0, y, width(), 1), hairline);
        y += 1;
    }
    p.fillRect(QRect(0, y + formulaBar_->preferredHeight(), width(), 1), hairline);
    if (!tabsBar_) paintTabs(p, tabsRect());
}

// Draws the visible sheets as plain tabs, with the active one raised, and a plus sign after the
// last. This is painting only: there are no widgets behind the tabs.
void WorkbookWindowView::paintTabs(QPainter& p, const QRect& area) {
    p.fillRect(area, chromeColor(ZELK::Palette::surfaceRaised()));
    p.setPen(chromeColor(ZELK::Palette::hairline()));
    p.drawLine(area.topLeft(), area.topRight());
    const auto& sheets = session_->workbook().sheets;
    const std::int64_t active = session_->sheetIndex();
    int x = area.left() + 8;
    p.setFont(uiFont(11));
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        // Skipping keeps `i` the index in the workbook, which is what sheetIndex() is compared
        // with.
        if (sheets[i]->meta().isHidden) continue;
        const QString name = QString::fromStdString(sheets[i]->name());
        // The name gets 24 pixels of room around it and 4 between tabs: a name 40 wide at x 8
        // makes a tab of 64, and the next starts at 76.
        const int w = p.fontMetrics().horizontalAdvance(name) + 24;
        const QRect tab(x, area.top() + 3, w, area.height() - 6);
        const bool on = static_cast<std::int64_t>(i) == active;
        if (on) {
            p.setPen(chromeColor(ZELK::Palette::hairline()));
            p.setBrush(chromeColor(ZELK::Palette::surface()));
            p.drawRoundedRect(tab, 5, 5);
            p.fillRect(QRect(tab.left() + 6, tab.bottom() - 1, tab.width() - 12, 2), chromeColor(ZELK::Palette::accentText()));
        }
        p.setFont(uiFont(11, on));
        p.setPen(chromeColor(on ? ZELK::Palette::textPrimary() : ZELK::Palette::textSecondary()));
        p.drawText(tab, Qt::AlignCenter, name);
        x += w + 4;
    }
    p.setPen(chromeColor(ZELK::Palette::textSecondary()));
    p.setFont(uiFont(14));
    p.drawText(QRect(x + 2, area.top(), 20, area.height()), Qt::AlignCenter, QStringLiteral("+"));
}

}  // namespace DiduzUI
