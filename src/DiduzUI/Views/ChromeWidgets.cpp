#include "DiduzUI/Views/ChromeWidgets.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"

#include <cmath>
#include <limits>

#include <QAccessibleWidget>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include "DiduzUI/Design/Localization.hpp"

namespace DiduzUI {

// ---- ChromeToolButton ----

namespace {
// A tool button as screen readers see it: its label, and for a toggle the value "On" or "Off" and the
// selected state while on.
class ChromeToolButtonAccessible : public QAccessibleWidget {
  public:
    explicit ChromeToolButtonAccessible(ChromeToolButton* b) : QAccessibleWidget(b, QAccessible::Button) {}
    const ChromeToolButton& button() const { return *static_cast<ChromeToolButton*>(widget()); }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return QString::fromStdString(button().model().accessibilityValue());
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.selected = button().model().accessibilitySelected();
        s.disabled = !button().isEnabled();
        return s;
    }
    QStringList actionNames() const override { return {QAccessibleActionInterface::pressAction()}; }
    void doAction(const QString& name) override {
        if (name == QAccessibleActionInterface::pressAction() && button().isEnabled())
            static_cast<ChromeToolButton*>(widget())->click();
    }
};
}  // namespace

ChromeToolButton::ChromeToolButton(ToolButton model, double scale, QWidget* parent) : QAbstractButton(parent) {
    static const bool installed = [] {
        QAccessible::installFactory([](const QString& key, QObject* object) -> QAccessibleInterface* {
            if (key == QLatin1String("DiduzUI::ChromeToolButton"))
                if (auto* b = qobject_cast<ChromeToolButton*>(object)) {
                    // A button given a rule of its own (one that opens a menu) reads by that rule.
                    if (auto* ruled = accessibleRoleInterface(key, object)) return ruled;
                    return new ChromeToolButtonAccessible(b);
                }
            return nullptr;
        });
        return true;
    }();
    (void)installed;
    env_.zelkChromeScale = scale;
    // An on toggle is outlined where the user asked for more than colour.
    env_.accessibility = ZELK::Accessibility::current();
    env_.appearance = drawingAppearance();
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::ArrowCursor);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (model_.action) model_.action();
    });
    setModel(std::move(model));
}

void ChromeToolButton::setModel(ToolButton model) {
    model_ = std::move(model);
    style_ = model_.style(env_);
    setToolTip(QString::fromStdString(model_.label));
    setAccessibleName(QString::fromStdString(model_.label));
    setAccessibleDescription(QString::fromStdString(model_.accessibilityValue()));
    setCheckable(model_.isToggle);
    setChecked(model_.isOn);
    updateGeometry();
    update();
}

void ChromeToolButton::setFace(QString text, QFont font) {
    face_ = std::move(text);
    faceFont_ = std::move(font);
    update();
}

QSize ChromeToolButton::sizeHint() const {
    const double s = env_.zelkChromeScale;
    const double w = style_.width ? *style_.width * s : ZELK::Layout::iconButton.width * s;
    return QSize(static_cast<int>(std::lround(w)), static_cast<int>(std::lround(style_.height * s)));
}

void ChromeToolButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ChromeButtonLook look = chromeButtonLook(style_, ButtonState{isEnabled(), isDown(), hover_}, env_.zelkChromeScale);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(chromeColor(look.fill));
    p.drawRoundedRect(r, look.cornerRadius, look.cornerRadius);
    if (look.borderWidth > 0) {
        p.setPen(QPen(chromeColor(look.borderColor), look.borderWidth));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(look.borderWidth / 2, look.borderWidth / 2, -look.borderWidth / 2, -look.borderWidth / 2),
                          look.cornerRadius, look.cornerRadius);
    }
    const QColor fg = chromeColor(look.foreground);
    if (!face_.isEmpty()) {
        p.setPen(fg);
        p.setFont(faceFont_);
        p.drawText(rect(), Qt::AlignCenter, face_);
        return;
    }
    const double icon = model_.iconFont(env_).size;
    const QRectF box(width() / 2.0 - icon / 2, height() / 2.0 - icon / 2, icon, icon);
    const bool heavy = model_.iconFont(env_).weight >= ZELK::FontWeight::bold;
    if (!paintSymbol(p, box, model_.systemImage, fg, heavy ? 2.0 : 1.4)) {
        p.setPen(fg);
        p.setFont(chromeFont(ZELK::Typeface::caption));
        p.drawText(rect(), Qt::AlignCenter, QString::fromStdString(model_.label).left(2));
    }
}

void ChromeToolButton::enterEvent(QEnterEvent* e) {
    hover_ = true;
    update();
    QAbstractButton::enterEvent(e);
}

void ChromeToolButton::leaveEvent(QEvent* e) {
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(e);
}

// ---- PaneTabStripView ----

namespace {
// One tab: its symbol, and its title when the strip's style shows it.
class PaneTabButton : public QAbstractButton {
  public:
    PaneTabButton(PaneTabStrip::TabLook look, PaneTab tab, bool icon, double scale, QWidget* parent)
        : QAbstractButton(parent), look_(std::move(look)), tab_(std::move(tab)), icon_(icon), scale_(scale) {
        setObjectName(QString::fromStdString(look_.identifier));
        setAccessibleName(QString::fromStdString(tab_.title));
        setAccessibleDescription(QString::fromStdString(look_.accessibilityValue));
        setToolTip(QString::fromStdString(tab_.title));
        setCheckable(true);
        setChecked(look_.selected);
        setFocusPolicy(Qt::TabFocus);
    }
    QSize sizeHint() const override {
        double w = frameWidth();
        if (look_.titleFont) {
            const QFontMetricsF fm(chromeFont(*look_.titleFont));
            w += std::min(fm.horizontalAdvance(QString::fromStdString(tab_.title)), titleWidth());
        }
        return QSize(static_cast<int>(std::ceil(w)),
                     static_cast<int>(std::lround(look_.button.height * scale_)));
    }
    // What the tab takes besides its title: the insets and the symbol.
    double frameWidth() const {
        return 16 * scale_ + (showsIcon() ? look_.iconFrameWidth + (look_.titleFont ? 4 : 0) : 0);
    }
    // The most the title may take: its cap, and the room the strip leaves it, so that a long title ends
    // in an ellipsis within the strip's view rather than running under its ends.
    void setTitleRoom(double room) {
        if (room == titleRoom_) return;
        titleRoom_ = room;
        updateGeometry();
        update();
    }
    double titleWidth() const { return std::max(0.0, std::min(look_.titleMaxWidth, titleRoom_)); }

  protected:
    bool showsIcon() const { return icon_ && look_.iconFrameWidth > 0; }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ChromeButtonLook look = chromeButtonLook(look_.button, ButtonState{isEnabled(), isDown(), underMouse()}, scale_);
        // The outline, if any, marks a selected tab where colour alone must not carry the selection.
        paintChromeButtonFace(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), look);
        const QColor fg = chromeColor(look.foreground);
        double x = 8 * scale_;
        if (showsIcon()) {
            const double icon = look_.iconFont.size;
            paintChromeSymbol(p, QRectF(x + (look_.iconFrameWidth - icon) / 2, height() / 2.0 - icon / 2, icon, icon),
                        tab_.systemImage, fg);
            x += look_.iconFrameWidth + 4;
        }
        if (look_.titleFont) {
            p.setPen(fg);
            p.setFont(chromeFont(*look_.titleFont));
            const QString title =
                p.fontMetrics().elidedText(QString::fromStdString(tab_.title), Qt::ElideRight,
                                           static_cast<int>(std::floor(titleWidth())));
            p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, title);
        }
    }

  public:
    const PaneTabStrip::TabLook& look() const { return look_; }

  private:
    PaneTabStrip::TabLook look_;
    PaneTab tab_;
    bool icon_;
    double scale_;
    double titleRoom_ = std::numeric_limits<double>::infinity();
};

// A tab as screen readers see it: a button whose value is "On" or "Off", selected while it is the
// strip's selection.
class PaneTabAccessible : public QAccessibleWidget {
  public:
    explicit PaneTabAccessible(PaneTabButton* tab) : QAccessibleWidget(tab, QAccessible::Button) {}
    const PaneTabButton& tab() const { return *static_cast<PaneTabButton*>(widget()); }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return QString::fromStdString(tab().look().accessibilityValue);
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = tab().look().selected;
        return s;
    }
    QStringList actionNames() const override { return {QAccessibleActionInterface::pressAction()}; }
    void doAction(const QString& name) override {
        if (name == QAccessibleActionInterface::pressAction()) static_cast<PaneTabButton*>(widget())->click();
    }
};

void installPaneTabAccessible() {
    static const bool installed = [] {
        QAccessible::installFactory([](const QString& key, QObject* object) -> QAccessibleInterface* {
            if (key == QLatin1String("QAbstractButton"))
                if (auto* tab = dynamic_cast<PaneTabButton*>(object)) return new PaneTabAccessible(tab);
            return nullptr;
        });
        return true;
    }();
    (void)installed;
}
}  // namespace

namespace {
// The fading ends of a strip: the panel's surface painted over the scrolled tabs, from clear to opaque
// over 8 points at the leading end and 16 at the trailing end.
class StripFade : public QWidget {
  public:
    explicit StripFade(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
    DynamicColor surface = ZELK::Palette::surface();

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QColor surface = chromeColor(this->surface);
        QColor clear = surface;
        clear.setAlpha(0);
        const double lead = PaneTabStrip::leadingFade, trail = PaneTabStrip::trailingFade;
        QLinearGradient leading(0, 0, lead, 0);
        leading.setColorAt(0, surface);
        leading.setColorAt(1, clear);
        p.fillRect(QRectF(0, 0, lead, height()), leading);
        QLinearGradient trailing(width() - trail, 0, width(), 0);
        trailing.setColorAt(0, clear);
        trailing.setColorAt(1, surface);
        p.fillRect(QRectF(width() - trail, 0, trail, height()), trailing);
    }
};

// The way back to the tabs a faded end hides, for a mouse without a sideways wheel: a chevron on the
// panel's surface at that end, shown only while tabs lie beyond it; a click brings the next hidden tab
// into view.
class StripChevron : public QAbstractButton {
  public:
    StripChevron(bool leading, double scale, QWidget* parent) : QAbstractButton(parent), leading_(leading), scale_(scale) {
        setObjectName(leading ? QStringLiteral("tab-strip-earlier") : QStringLiteral("tab-strip-later"));
        const QString text = QString::fromStdString(L(leading ? "Show Earlier Tabs" : "Show Later Tabs"));
        setAccessibleName(text);
        setToolTip(text);
        setFocusPolicy(Qt::NoFocus);  // the tabs themselves take the keyboard, each scrolled into view
        setCursor(Qt::ArrowCursor);
    }
    // As wide as the end it covers, as high as the strip.
    QSize sizeHint() const override {
        return QSize(static_cast<int>(std::lround(16 * scale_)), parentWidget() ? parentWidget()->height() : 0);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Opaque surface under the chevron, fading to clear towards the tabs.
        const QColor surface = chromeColor(ZELK::Palette::surface());
        QColor clear = surface;
        clear.setAlpha(0);
        const double w = width();
        QLinearGradient fade(leading_ ? QPointF(w, 0) : QPointF(0, 0), leading_ ? QPointF(0, 0) : QPointF(w, 0));
        fade.setColorAt(0, clear);
        fade.setColorAt(0.5, surface);
        fade.setColorAt(1, surface);
        p.fillRect(rect(), fade);
        const QColor ink = chromeColor(underMouse() || isDown() ? ZELK::Palette::accent() : ZELK::Palette::textSecondary());
        const double glyph = 10 * scale_;
        const double x = leading_ ? 2 * scale_ : w - glyph - 2 * scale_;
        paintSymbol(p, QRectF(x, height() / 2.0 - glyph / 2, glyph, glyph), leading_ ? "chevron.left" : "chevron.right",
                    ink, 1.6 * scale_);
    }
    void enterEvent(QEnterEvent* e) override {
        update();
        QAbstractButton::enterEvent(e);
    }
    void leaveEvent(QEvent* e) override {
        update();
        QAbstractButton::leaveEvent(e);
    }

  private:
    bool leading_;
    double scale_;
};

// A row that scrolls sideways: a mouse's wheel turned over it moves it along, as a trackpad's sideways
// swipe does, so that a tab beyond the strip's end can be reached without a scroll bar.
class SidewaysScrollArea : public QScrollArea {
  public:
    using QScrollArea::QScrollArea;

  protected:
    void wheelEvent(QWheelEvent* event) override {
        const QPoint pixels = event->pixelDelta(), angle = event->angleDelta();
        // A wheel's notch (120 eighths of a degree) moves the row by 30 points.
        const int along = !pixels.isNull() ? (pixels.x() != 0 ? pixels.x() : pixels.y())
                                           : (angle.x() != 0 ? angle.x() : angle.y()) / 4;
        QScrollBar* bar = horizontalScrollBar();
        const int before = bar->value();
        bar->setValue(before - along);
        if (bar->value() != before) event->accept();
        else event->ignore();
    }
};
}  // namespace

PaneTabStripView::PaneTabStripView(double scale, QWidget* parent) : QWidget(parent), scale_(scale) {
    installPaneTabAccessible();
    scroll_ = new SidewaysScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setFocusPolicy(Qt::NoFocus);
    row_ = new QWidget;
    auto* row = new QHBoxLayout(row_);
    row->setContentsMargins(static_cast<int>(PaneTabStrip::endInset), 0, static_cast<int>(PaneTabStrip::endInset), 0);
    row->setSpacing(static_cast<int>(PaneTabStrip::spacing));
    scroll_->setWidget(row_);
    scroll_->setWidgetResizable(false);
    // The panel's surface shows through.
    scroll_->viewport()->setAutoFillBackground(false);
    row_->setAutoFillBackground(false);
    fade_ = new StripFade(this);
    earlier_ = new StripChevron(true, scale_, this);
    later_ = new StripChevron(false, scale_, this);
    connect(earlier_, &QAbstractButton::clicked, this, [this] { stepTabs(-1); });
    connect(later_, &QAbstractButton::clicked, this, [this] { stepTabs(1); });
    QScrollBar* bar = scroll_->horizontalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this] { showChevrons(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this] { showChevrons(); });
    showChevrons();
}

int PaneTabStripView::chevronWidth() const { return earlier_->sizeHint().width(); }

void PaneTabStripView::showChevrons() {
    // A chevron shows while a tab lies, wholly or in part, beyond its end of the strip.
    const int from = scroll_->horizontalScrollBar()->value(), to = from + scroll_->viewport()->width();
    auto* row = static_cast<QHBoxLayout*>(row_->layout());
    bool before = false, after = false;
    for (int i = 0; i < row->count(); ++i) {
        const QWidget* tab = row->itemAt(i)->widget();
        if (!tab || tab->isHidden()) continue;
        before = before || tab->geometry().left() < from;
        after = after || tab->geometry().right() + 1 > to;
    }
    earlier_->setVisible(before);
    later_->setVisible(after);
}

void PaneTabStripView::stepTabs(int direction) {
    // The next tab that a chevron (or the end's fade) covers, even in part, comes wholly into view beside it.
    QScrollBar* bar = scroll_->horizontalScrollBar();
    const int cover = chevronWidth(), from = bar->value(), to = from + scroll_->viewport()->width();
    auto* row = static_cast<QHBoxLayout*>(row_->layout());
    std::optional<int> target;
    for (int i = 0; i < row->count(); ++i) {
        const QWidget* tab = row->itemAt(direction > 0 ? i : row->count() - 1 - i)->widget();
        if (!tab || tab->isHidden()) continue;
        const QRect g = tab->geometry();
        if (direction > 0 && g.right() + 1 > to - cover) {
            target = g.right() + 1 - (to - from) + cover;
            break;
        }
        if (direction < 0 && g.left() < from + cover) {
            target = g.left() - cover;
            break;
        }
    }
    if (target) bar->setValue(*target);
}

void PaneTabStripView::setSurface(DynamicColor surface) {
    static_cast<StripFade*>(fade_)->surface = std::move(surface);
    fade_->update();
}

void PaneTabStripView::fitTitles() {
    // A tab with its title lies whole between the chevrons: its title gets what is left of the strip's
    // width once the chevrons at both ends and the tab's own insets and symbol are taken.
    // Before the strip has a width of its own, the titles take their cap.
    const bool sized = testAttribute(Qt::WA_Resized);
    auto* row = static_cast<QHBoxLayout*>(row_->layout());
    for (int i = 0; i < row->count(); ++i)
        if (auto* tab = dynamic_cast<PaneTabButton*>(row->itemAt(i)->widget()))
            tab->setTitleRoom(sized ? width() - 2.0 * chevronWidth() - tab->frameWidth()
                                    : std::numeric_limits<double>::infinity());
}

void PaneTabStripView::resizeEvent(QResizeEvent*) {
    fitTitles();
    scroll_->setGeometry(rect());
    fade_->setGeometry(rect());
    fade_->raise();
    earlier_->setGeometry(0, 0, chevronWidth(), height());
    later_->setGeometry(width() - chevronWidth(), 0, chevronWidth(), height());
    earlier_->raise();
    later_->raise();
    scrollToSelection();
}

void PaneTabStripView::setStrip(PaneTabStrip strip) {
    // The panels pass their strip on every change of the session; most leave the tabs as they are.
    const bool same = !strip_.tabs.empty() && strip.tabs == strip_.tabs && strip.selection == strip_.selection &&
                      strip.style == strip_.style && strip.identifierPrefix == strip_.identifierPrefix;
    strip_ = std::move(strip);
    if (!same) rebuild();
}

void PaneTabStripView::rebuild() {
    auto* row = static_cast<QHBoxLayout*>(row_->layout());
    while (QLayoutItem* item = row->takeAt(0)) {
        // A tab's click may be what rebuilds the strip: let the button finish its signal first.
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    ChromeEnvironment env;
    env.zelkChromeScale = scale_;
    env.appearance = drawingAppearance();
    env.accessibility = ZELK::Accessibility::current();
    for (const auto& tab : strip_.tabs) {
        auto* button = new PaneTabButton(strip_.look(tab, env), tab,
                                         strip_.style == PaneTabStrip::Style::iconsWithSelectedTitle, scale_, row_);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(button, &QAbstractButton::clicked, this, [this, tab] {
            // The strip's owner rebuilds it from the changed pane id; report after this click returns.
            const PaneTabStrip strip = strip_;
            strip.activate(tab);
        });
        row->addWidget(button, 0, Qt::AlignVCenter);
        button->show();  // now, so that the row is measured with it
    }
    fitTitles();
    const int height = static_cast<int>(std::lround(strip_.height(scale_)));
    setFixedHeight(height);
    scrollToSelection();
}

void PaneTabStripView::scrollToSelection() {
    const auto index = strip_.scrollTarget();
    auto* row = static_cast<QHBoxLayout*>(row_->layout());
    row_->resize(row->sizeHint().width(), height());
    row->activate();
    if (index && static_cast<int>(*index) < row->count())
        if (QWidget* tab = row->itemAt(static_cast<int>(*index))->widget()) {
            scroll_->ensureWidgetVisible(tab, 0, 0);
            // The selected tab lies clear of a chevron that shows at either end (the scroll area leaves a
            // tab alone that its view holds, even under a chevron).
            showChevrons();
            QScrollBar* bar = scroll_->horizontalScrollBar();
            const QRect g = tab->geometry();
            const int cover = chevronWidth(), from = bar->value(), view = scroll_->viewport()->width();
            if (!earlier_->isHidden() && g.left() < from + cover)
                bar->setValue(g.left() - cover);
            else if (!later_->isHidden() && g.right() + 1 > from + view - cover)
                bar->setValue(g.right() + 1 + cover - view);
        }
    showChevrons();
}

// ---- SplitHandleView ----

namespace {
// The handle as screen readers see it: a slider whose value is the panel's size in points, moved in
// steps of 16, its value read as "%d points".
class SplitHandleAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
  public:
    explicit SplitHandleAccessible(SplitHandleView* handle) : QAccessibleWidget(handle, QAccessible::Slider) {}
    SplitHandle& model() const { return static_cast<SplitHandleView*>(widget())->model(); }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return QString::fromStdString(model().accessibilityValue());
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return model().value(); }
    void setCurrentValue(const QVariant& value) override {
        bool ok = false;
        const double v = value.toDouble(&ok);
        if (ok) model().accessibilitySetValue(v);
    }
    QVariant maximumValue() const override { return model().accessibilityBounds().upper; }
    QVariant minimumValue() const override { return model().accessibilityBounds().lower; }
    QVariant minimumStepSize() const override { return SplitHandle::keyStep; }
};
}  // namespace

SplitHandleView::SplitHandleView(SplitHandle::Edge edge, std::string label, DynamicColor background,
                                 std::function<void(double)> set, QWidget* parent)
    : QWidget(parent), model_(edge, L(label), 0, ZELK::ClosedRange{0, 0}, 0, std::move(set)),
      background_(std::move(background)) {
    // Before anything asks for the handle's accessible element (naming it does, with a screen reader on):
    // the toolkit keeps the first element it makes for a widget.
    static const bool installed = [] {
        QAccessible::installFactory([](const QString& key, QObject* object) -> QAccessibleInterface* {
            if (key == QLatin1String("DiduzUI::SplitHandleView"))
                if (auto* w = qobject_cast<SplitHandleView*>(object)) return new SplitHandleAccessible(w);
            return nullptr;
        });
        return true;
    }();
    (void)installed;
    setAccessibleName(QString::fromStdString(model_.label()));
    setFocusPolicy(Qt::TabFocus);
    setCursor(edge == SplitHandle::Edge::top ? Qt::SplitVCursor : Qt::SplitHCursor);
}

void SplitHandleView::update(double value, ZELK::ClosedRange range, double ideal) {
    const bool changed = value != model_.value();
    model_.update(value, range, ideal);
    setAccessibleDescription(QString::fromStdString(model_.accessibilityValue()));
    if (changed && QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, value);
        QAccessible::updateAccessibility(&event);
    }
    QWidget::update();
}

void SplitHandleView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), chromeColor(background_));
    const SplitHandle::Frame f = model_.lineFrame(width(), height(), layoutDirection() == Qt::RightToLeft);
    p.fillRect(QRectF(f.x, f.y, f.width, f.height), chromeColor(model_.lineColor()));
}

void SplitHandleView::mousePressEvent(QMouseEvent* e) {
    pressAt_ = e->globalPosition();
    pressed_ = true;
}

void SplitHandleView::mouseMoveEvent(QMouseEvent* e) {
    if (!pressed_) return;
    const QPointF d = e->globalPosition() - pressAt_;
    model_.dragChanged(d.x(), d.y());
    QWidget::update();
}

void SplitHandleView::mouseReleaseEvent(QMouseEvent*) {
    if (!pressed_) return;
    pressed_ = false;
    model_.dragEnded();
    QWidget::update();
}

void SplitHandleView::mouseDoubleClickEvent(QMouseEvent*) { model_.doubleClick(); }

void SplitHandleView::keyPressEvent(QKeyEvent* e) {
    std::optional<SplitHandle::Key> key;
    switch (e->key()) {
    case Qt::Key_Left: key = SplitHandle::Key::left; break;
    case Qt::Key_Right: key = SplitHandle::Key::right; break;
    case Qt::Key_Up: key = SplitHandle::Key::up; break;
    case Qt::Key_Down: key = SplitHandle::Key::down; break;
    default: break;
    }
    if (!key || !model_.keyDown(*key)) QWidget::keyPressEvent(e);
}

void SplitHandleView::enterEvent(QEnterEvent*) {
    model_.setHovered(true);
    QWidget::update();
}
void SplitHandleView::leaveEvent(QEvent*) {
    model_.setHovered(false);
    QWidget::update();
}
void SplitHandleView::focusInEvent(QFocusEvent*) {
    model_.setFocused(true);
    QWidget::update();
}
void SplitHandleView::focusOutEvent(QFocusEvent*) {
    model_.setFocused(false);
    QWidget::update();
}

// ---- FocusRingOverlay ----

namespace {
constexpr const char* focusRingRadius = "zelkFocusRingRadius";
}

namespace {
// The ring is drawing only: screen readers pass over it.
class FocusRingAccessible : public QAccessibleWidget {
  public:
    explicit FocusRingAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::NoRole) {}
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = true;
        return s;
    }
};
}  // namespace

FocusRingOverlay::FocusRingOverlay(QWidget& container) : QWidget(&container), container_(container) {
    static const bool installed = [] {
        QAccessible::installFactory([](const QString& key, QObject* object) -> QAccessibleInterface* {
            if (key == QLatin1String("DiduzUI::FocusRingOverlay"))
                if (auto* w = qobject_cast<FocusRingOverlay*>(object)) return new FocusRingAccessible(w);
            return nullptr;
        });
        return true;
    }();
    (void)installed;
    setObjectName(QStringLiteral("focus-ring"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(container.rect());
    container.installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
    follow(QApplication::focusWidget());
}

void FocusRingOverlay::setFocusRing(QWidget& control, double radius) { control.setProperty(focusRingRadius, radius); }

void FocusRingOverlay::follow(QWidget* focused) {
    // A control that a click gave the focus to shows no ring: the ring tells where the keyboard went.
    const bool byMouse = QGuiApplication::mouseButtons() != Qt::NoButton;
    QWidget* next = focused && !byMouse && focused != &container_ && container_.isAncestorOf(focused) &&
                            focused->property(focusRingRadius).isValid()
                        ? focused
                        : nullptr;
    if (next == ringed_) return;
    if (ringed_) ringed_->removeEventFilter(this);
    ringed_ = next;
    if (ringed_) {
        ringed_->installEventFilter(this);
        // Children added after the overlay would lie above it.
        raise();
    }
    QWidget::update();
}

bool FocusRingOverlay::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (watched == &container_ && type == QEvent::Resize) setGeometry(container_.rect());
    if (watched == ringed_ && (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Hide ||
                               type == QEvent::Show || type == QEvent::EnabledChange))
        QWidget::update();
    return QWidget::eventFilter(watched, event);
}

void FocusRingOverlay::paintEvent(QPaintEvent*) {
    if (!ringed_ || !ringed_->isVisible() || !ringed_->hasFocus()) return;
    QPainter p(this);
    paintFocusRing(p, QRectF(ringed_->mapTo(&container_, QPoint(0, 0)), QSizeF(ringed_->size())),
                   ringed_->property(focusRingRadius).toDouble());
}

void paintFocusRing(QPainter& p, const QRectF& control, double radius) {
    const FocusRing ring = zelkFocusRing(true, radius, drawingAppearance());
    // Stroked inside a rectangle that lies `outset` outside the control: the pen runs along its middle.
    const double half = ring.lineWidth / 2;
    const QRectF path = control.adjusted(-ring.outset + half, -ring.outset + half, ring.outset - half, ring.outset - half);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(chromeColor(ring.color), ring.lineWidth));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(path, ring.cornerRadius - half, ring.cornerRadius - half);
    p.restore();
}

QSizeF keyCapSize(const QString& text, double scale) {
    const QFontMetricsF fm(chromeFont(ZELK::TextStyle::captionStrong, scale));
    return QSizeF(std::ceil(fm.horizontalAdvance(text)) + 2 * KeyCap::horizontalInset,
                  std::ceil(fm.height()) + 2 * KeyCap::verticalInset);
}

void paintKeyCap(QPainter& p, QPointF at, const QString& text, double scale) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF face(at, keyCapSize(text, scale));
    QPainterPath shape;
    shape.addRoundedRect(face, KeyCap::cornerRadius, KeyCap::cornerRadius);
    p.fillPath(shape, chromeColor(ZELK::Palette::surfaceRaised()));
    // The outline is stroked inside the face.
    QPainterPath edge;
    edge.addRoundedRect(face.adjusted(0.5, 0.5, -0.5, -0.5), KeyCap::cornerRadius - 0.5, KeyCap::cornerRadius - 0.5);
    p.strokePath(edge, QPen(chromeColor(ZELK::Palette::hairline()), 1));
    p.setFont(chromeFont(ZELK::TextStyle::captionStrong, scale));
    p.setPen(chromeColor(ZELK::Palette::textSecondary()));
    p.drawText(face, Qt::AlignCenter, text);
    p.restore();
}

void fillBackground(QWidget& widget, const DynamicColor& color) {
    QPalette pal = widget.palette();
    pal.setColor(QPalette::Window, chromeColor(color));
    widget.setPalette(pal);
    widget.setAutoFillBackground(true);
}

}  // namespace DiduzUI
