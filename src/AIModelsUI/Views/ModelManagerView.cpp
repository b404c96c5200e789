/*
 * Builds the model manager pane: a header with a title row and a sideways scrolling strip of tab
 * buttons, and under it one page widget that is replaced when the tab changes. The model's tab
 * property holds the selection: a click sets it, and its observer updates the buttons, swaps the
 * page and decides whether the runtime timer runs. Showing the view starts the model, hiding it
 * stops the model, and the destructor closes it. The buttons size and paint themselves, and reach
 * screen readers through an accessible factory that is installed once.
 */
#include "AIModelsUI/Views/ModelManagerView.hpp"

#include <algorithm>

#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "AIModelsUI/Feature.hpp"
#include "AIModelsUI/Localization.hpp"
#include "AIModelsUI/Views/Kit.hpp"
#include "AIModelsUI/Views/ManagerWidgets.hpp"
#include "AIModelsUI/Views/ModelManagerTabs.hpp"
#include "AIModelsUI/Views/UsageTab.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "DiduzUI/Views/PanelViews.hpp"

namespace AIModelsUI {

namespace P = DiduzUI::ZELK::Palette;
using Tab = ModelManagerTab;

// The tab bar: the strip on one line, scrolled sideways without scroll bars where the pane is narrower
// than the tabs (the wheel scrolls it too), and as high as the strip.
class TabBar : public QScrollArea {
  public:
    // The resizable strip fills the viewport where there is room. Where there is not, its minimum
    // size keeps it wider than the viewport, which gives the hidden scroll bar the range that the
    // wheel and revealChosen work with.
    explicit TabBar(QWidget* parent) : QScrollArea(parent) {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWidgetResizable(true);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        viewport()->setAutoFillBackground(false);
    }
    // QScrollArea limits its own hint by the font size; taking the strip's hint makes the bar
    // exactly as high as the tabs under the Fixed vertical policy.
    QSize sizeHint() const override { return widget() ? widget()->sizeHint() : QSize(); }
    // A minimum width of 0 lets the pane become narrower than the tabs.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }
    // Scrolls the chosen (checked) tab into sight, once the strip has its current widths.
    void revealChosen() {
        if (!widget()) return;
        // A pending layout still has the old button positions, so it is applied before they are
        // used for scrolling.
        if (widget()->layout()) widget()->layout()->activate();
        for (auto* b : widget()->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly))
            if (b->isChecked()) ensureWidgetVisible(b, 0, 0);
    }

  protected:
    // A narrower bar can push the chosen tab out of sight, so each resize brings it back.
    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        revealChosen();
    }
    void wheelEvent(QWheelEvent* event) override {
        const QPoint delta = event->angleDelta();
        const int steps = delta.x() != 0 ? delta.x() : delta.y();
        // With nothing to scroll the event is ignored, so that a parent widget can use it.
        if (steps == 0 || horizontalScrollBar()->maximum() == 0) {
            event->ignore();
            return;
        }
        // A wheel notch of 120 moves the strip by 30 pixels, towards the start when the delta is
        // positive. The scroll bar clamps the value at both ends.
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - steps / 4);
        event->accept();
    }
};

namespace {

struct TabLook {
    const char* title;  // looked up, but for the hub's own name
    const char* symbol;
    bool lookedUp;
};
// In the order of ModelManagerTab.
constexpr TabLook tabLooks[] = {
    {"Installed", "internaldrive", true},       {"Catalogue", "square.grid.2x2", true},
    {"Hugging Face", "magnifyingglass", false}, {"Downloads", "arrow.down.circle", true},
    {"Benchmarks", "speedometer", true},        {"Usage & Costs", "chart.bar", true}};

// Indexes by the enum's value, so a new tab needs its entry in tabLooks at the same position.
const TabLook& look(Tab tab) {
    return tabLooks[static_cast<int>(tab)];
}

// The weight, and with it the text width, depends on the selection. Measuring and painting must
// both take the font from here, or the title would not fit its button.
QFont titleFont(bool selected) {
    return systemFont(12.5, selected ? QFont::DemiBold : QFont::Medium);
}
QFont badgeFont() {
    return systemFont(10, QFont::Bold);
}

// Declared ahead because the strip's constructor calls it, while its definition needs the
// accessible classes below.
void installTabAccessible();

// The strip of tab buttons, which a screen reader meets as a tab list.
class TabStrip : public QWidget {
  public:
    explicit TabStrip(QWidget* parent) : QWidget(parent) { installTabAccessible(); }
};

class TabStripAccessible : public QAccessibleWidget {
  public:
    explicit TabStripAccessible(QWidget* strip) : QAccessibleWidget(strip, QAccessible::PageTabList) {}
};

// A tab button as a screen reader meets it: a page tab, selected while its page is shown, rather than
// the check box that a checkable button would be; the badge count is its description.
class TabAccessible : public QAccessibleWidget {
  public:
    explicit TabAccessible(TabButton* tab) : QAccessibleWidget(tab, QAccessible::PageTab) {}
    // The cast holds because the constructor accepts nothing but a TabButton.
    TabButton& tab() const { return *static_cast<TabButton*>(widget()); }
    QAccessible::State state() const override {
        // Starts from the widget's general state, such as focus and visibility, and replaces only
        // the check box flags with those of a selectable tab.
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = false;
        s.checked = false;
        s.selectable = true;
        s.selected = tab().isSelected();
        return s;
    }
    QStringList actionNames() const override { return {QAccessibleActionInterface::pressAction()}; }
    void doAction(const QString& name) override {
        // A press from assistive technology takes the same route as a mouse click, so the handlers
        // connected to the button run as usual.
        if (name == QAccessibleActionInterface::pressAction()) tab().click();
    }
};

void installTabAccessible() {
    // The local static runs the installation once, however many strips and buttons are made.
    static const bool installed = [] {
        QAccessible::installFactory([](const QString& key, QObject* object) -> QAccessibleInterface* {
            if (key == QLatin1String("AIModelsUI::TabButton"))
                if (auto* tab = qobject_cast<TabButton*>(object)) return new TabAccessible(tab);
            // TabStrip has no Q_OBJECT, so Qt knows it by its base class name and qobject_cast
            // could not tell it apart. The key matches plain widgets too, and the dynamic_cast
            // picks out the strip.
            if (key == QLatin1String("QWidget"))
                if (auto* strip = dynamic_cast<TabStrip*>(object)) return new TabStripAccessible(strip);
            // Null lets Qt go on to its other factories for this object.
            return nullptr;
        });
        return true;
    }();
    (void)installed;
}

}  // namespace

// ---- TabButton ----

TabButton::TabButton(Tab tab, QWidget* parent) : QPushButton(parent), tab_(tab) {
    installTabAccessible();
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setObjectName(QStringLiteral("models-tab-") + qs(rawValue(tab)));
    // The accessible name is also the drawn title: sizeHint and paintEvent both read it, so
    // changing it changes the button's text and width.
    setAccessibleName(qs(ModelManagerView::title(tab)));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // revealChosen finds the chosen tab by its checked state, which only a checkable button has.
    setCheckable(true);
}

void TabButton::setState(bool selected, bool dimmed, std::optional<int> badge) {
    // updateHeader calls this for every button each time, so an unchanged state returns before it
    // costs a new layout and a repaint.
    if (selected == selected_ && dimmed == dimmed_ && badge == badge_) return;
    selected_ = selected;
    dimmed_ = dimmed;
    badge_ = badge;
    setChecked(selected);
    setAccessibleDescription(badge ? QLocale().toString(*badge) : QString());
    // Both the bold title and the badge change the width, so the strip has to be laid out again.
    updateGeometry();
    update();
}

void TabButton::keyPressEvent(QKeyEvent* event) {
    const bool mirrored = layoutDirection() == Qt::RightToLeft;
    int step = 0;
    switch (event->key()) {
        case Qt::Key_Left: step = mirrored ? 1 : -1; break;
        case Qt::Key_Right: step = mirrored ? -1 : 1; break;
        // Larger than any tab index, so the clamp below turns it into the first or last tab: from
        // index 2 of six tabs, End gives 1002, clamped to 5.
        case Qt::Key_Home: step = -1000; break;
        case Qt::Key_End: step = 1000; break;
        default: QPushButton::keyPressEvent(event); return;
    }
    // Arrow keys with Control, Alt or Meta are left to the base class, so that shortcuts using
    // them do not change the tab.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        QPushButton::keyPressEvent(event);
        return;
    }
    // Children are listed in the order they were made, which is the order of the tabs on the
    // strip.
    const auto tabs = parentWidget()->findChildren<TabButton*>(Qt::FindDirectChildrenOnly);
    const auto at = tabs.indexOf(this);
    const auto target = tabs.value(std::clamp<qsizetype>(at + step, 0, tabs.size() - 1));
    event->accept();
    // At either end the clamp gives this same button, so the selection does not wrap round. The
    // event is already accepted, so the key goes no further.
    if (!target || target == this) return;
    target->setFocus(Qt::TabFocusReason);
    if (!target->isSelected()) target->click();
}

// Must add up to what paintEvent draws: margin 11, symbol 12, gap 6, title, margin 11. A 60 pixel
// title gives 100; a badge with 8 pixels of digits adds 6 + 8 + 10, making 124. In paintEvent that
// capsule runs from 95 to 113, which leaves the right margin of 11.
QSize TabButton::sizeHint() const {
    const QFontMetrics fm(titleFont(selected_));
    int w = 11 + 12 + 6 + fm.horizontalAdvance(accessibleName()) + 11;
    if (badge_) w += 6 + QFontMetrics(badgeFont()).horizontalAdvance(QLocale().toString(*badge_)) + 10;
    return {w, fm.height() + 12};
}

void TabButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half pixel inset centres the one pixel outline on whole pixels, so it is drawn sharp and
    // inside the button.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (selected_) {
        p.setPen(Qt::NoPen);
        p.setBrush(color(P::accentFill()));
        p.drawRoundedRect(r, 8, 8);
    } else if (DiduzUI::ZELK::Accessibility::increaseContrast()) {
        p.setPen(QPen(color(P::hairline()), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r, 8, 8);
    }
    // Selection wins over dimming: a selected tab keeps its white text even where it is dimmed.
    const QColor fg = selected_ ? QColor(Qt::white) : dimmed_ ? color(P::textTertiary()) : color(P::textSecondary());
    double x = 11;
    const QIcon icon = symbolIcon(look(tab_).symbol, fg, 12);
    if (!icon.isNull()) icon.paint(&p, QRect(int(x), (height() - 12) / 2, 12, 12));
    x += 12 + 6;
    p.setFont(titleFont(selected_));
    p.setPen(fg);
    const int tw = QFontMetrics(p.font()).horizontalAdvance(accessibleName());
    p.drawText(QRectF(x, 0, tw + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, accessibleName());
    x += tw + 6;
    if (badge_) {
        const QString count = QLocale().toString(*badge_);
        const QFontMetrics bm(badgeFont());
        const QRectF capsule(x, (height() - bm.height() - 2) / 2.0, bm.horizontalAdvance(count) + 10, bm.height() + 2);
        p.setPen(Qt::NoPen);
        p.setBrush(selected_ ? QColor(255, 255, 255, 56) : color(P::surfaceRaised()));
        // A radius of half the height gives the badge fully round ends.
        p.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        p.setPen(fg);
        p.setFont(badgeFont());
        p.drawText(capsule, Qt::AlignCenter, count);
    }
}

// ---- ModelManagerView ----

std::string ModelManagerView::title(Tab tab) {
    const auto& l = look(tab);
    return l.lookedUp ? T(l.title) : std::string(l.title);
}

std::optional<int> ModelManagerView::badge(const ModelManagerModel& model, Tab tab) {
    // Stays 0 for tabs that have no count, so the one test below covers them as well as empty
    // lists.
    int n = 0;
    if (tab == Tab::installed) n = static_cast<int>(model.installed().size());
    else if (tab == Tab::downloads)
        for (const auto& d : model.downloads.get()) n += d.state.isActive() ? 1 : 0;
    if (n == 0) return std::nullopt;
    return n;
}

// Builds the header and the empty page area first, then connects the timer, the observer and the
// hook, and fills everything last, since updateHeader and showPage use the buttons, the bar and
// the page area. The timer and the model are not started here but in showEvent.
ModelManagerView::ModelManagerView(std::shared_ptr<ModelManagerModel> model, QWidget* parent, std::chrono::milliseconds runtimeInterval)
    : QWidget(parent), model_(std::move(model)) {
    setObjectName("models-manager");
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, color(P::canvas()));
    setPalette(pal);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    auto* header = new QWidget(this);
    header->setAutoFillBackground(true);
    QPalette hp = header->palette();
    hp.setColor(QPalette::Window, color(P::surface()));
    header->setPalette(hp);
    auto* hv = new QVBoxLayout(header);
    hv->setContentsMargins(24, 16, 24, 12);
    hv->setSpacing(12);
    // The machine line follows the title on its baseline, and wraps under it in a narrow pane.
    auto* titleRow = new QWidget(header);
    titleRow->setObjectName("models-title-row");
    auto* title = plainLabel(T("Model Manager"), tokenFont(DiduzUI::ZELK::Typeface::title),
                             color(P::textPrimary()), false, titleRow);
    title->setAccessibleName(title->text());
    DiduzUI::setAccessibleHeading(*title);
    const auto& hw = model_->hardware();
    auto* machine = plainLabel(T("%@ · %@", {hw.machineLabel(), hw.osVersion}), systemFont(11.5),
                               color(P::textSecondary()), true, titleRow);
    machine->setObjectName("models-machine");
    new BesideOrBelowLayout(title, machine, 12, 2, BesideOrBelowLayout::Beside::follow, titleRow);
    hv->addWidget(titleRow);
    // The tabs stay on one line at their full size; in a narrow pane the bar scrolls sideways to the
    // chosen tab.
    tabBar_ = new TabBar(header);
    tabBar_->setObjectName("models-tab-bar");
    auto* strip = new TabStrip(tabBar_);
    strip->setObjectName("models-tabs");
    strip->setAccessibleName(qs(T("Model Manager")));
    strip->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* sh = new QHBoxLayout(strip);
    sh->setSpacing(4);
    sh->setContentsMargins(0, 0, 0, 2);
    // Makes the strip's minimum width the sum of its buttons at full size, as their minimum hint
    // equals their hint. Without it the scroll area would squeeze the strip instead of scrolling
    // it.
    sh->setSizeConstraint(QLayout::SetMinimumSize);
    for (const Tab tab : allModelManagerTabs) {
        auto* b = new TabButton(tab, strip);
        // Choosing the selected tab again changes nothing.
        onChosen(*b, [this, tab] { return model_->tab.get() == tab; }, [this, tab] {
            model_->tab.set(tab);
            updateHeader();
        });
        // tabButton indexes this vector by enum value, so allModelManagerTabs must list the tabs
        // in enum order.
        buttons_.push_back(b);
        sh->addWidget(b, 0, Qt::AlignVCenter);
    }
    // Takes up the spare width, so the buttons stay together at the leading edge of a wide bar.
    sh->addStretch(1);
    strip->setAutoFillBackground(false);
    tabBar_->setWidget(strip);
    hv->addWidget(tabBar_);
    v->addWidget(header);
    v->addWidget(hairline(this));
    pageArea_ = new QVBoxLayout();
    pageArea_->setContentsMargins(0, 0, 0, 0);
    v->addLayout(pageArea_, 1);

    runtime_.setInterval(runtimeInterval);
    connect(&runtime_, &QTimer::timeout, this, [this] {
        ++runtimeRefreshes_;
        model_->refreshRuntime();
    });
    tabWatch_ = model_->tab.observe([this](const Tab&) { followTab(); });
    // Each run of the callback renews the counts and the dimming, while showPage returns early
    // unless the tab or the availability changed, so the current page normally survives.
    hook_ = new RebuildHook(this, model_, [this] {
        updateHeader();
        showPage();
    });
    updateHeader();
    showPage();
}

ModelManagerView::~ModelManagerView() {
    // Stopped first, so that no tick can ask the model for a refresh once it is closed.
    runtime_.stop();
    model_->close();
}

TabButton* ModelManagerView::tabButton(Tab tab) const { return buttons_[static_cast<std::size_t>(tab)]; }

void ModelManagerView::updateHeader() {
    const Tab selected = model_->tab.get();
    const bool unavailable = !model_->mlxAvailable();
    for (auto* b : buttons_) b->setState(b->tab() == selected, unavailable && needsMLX(b->tab()), badge(*model_, b->tab()));
    // The chosen tab is brought into the bar's sight once the strip has its new widths.
    QTimer::singleShot(0, tabBar_, [bar = tabBar_] { bar->revealChosen(); });
}

void ModelManagerView::showPage() {
    const Tab tab = model_->tab.get();
    const bool unavailable = tab != Tab::usage && !model_->mlxAvailable();
    // Keeping the page when neither its tab nor its availability changed preserves what the user
    // has scrolled to or typed there.
    if (page_ && pageTab_ == tab && pageUnavailable_ == unavailable) return;
    if (page_) {
        pageArea_->removeWidget(page_);
        // The old page is hidden at once but deleted only from the event loop, because the change
        // of tab may have come from a handler of that very page.
        page_->hide();
        page_->deleteLater();
    }
    pageTab_ = tab;
    pageUnavailable_ = unavailable;
    if (unavailable) {
        // Dereferences the reason, so the model must have one set whenever mlxAvailable() is
        // false.
        page_ = mlxUnavailableView(*model_->mlxUnavailableReason.get(), model_->hardware(), this);
    } else {
        // Every tab needs a case: without one, page_ would still point to the widget already
        // handed to deleteLater.
        switch (tab) {
        case Tab::installed: page_ = new InstalledTab(model_, this); break;
        case Tab::catalogue: page_ = new CatalogueTab(model_, this); break;
        case Tab::huggingFace: page_ = new HubTab(model_, this); break;
        case Tab::downloads: page_ = new DownloadsTab(model_, this); break;
        case Tab::benchmarks: page_ = new BenchmarksTab(model_, this); break;
        case Tab::usage: page_ = new UsageTab(model_, this); break;
        }
    }
    pageArea_->addWidget(page_, 1);
    // A child added to a parent that is already visible stays hidden until it is shown.
    page_->show();
}

void ModelManagerView::followTab() {
    updateHeader();
    showPage();
    // The runtime loop starts anew on every change of tab and runs only on Installed while shown.
    runtime_.stop();
    // The visibility test keeps a tab change in a hidden pane from starting the polling; showEvent
    // starts it when the pane appears.
    if (model_->tab.get() == Tab::installed && isVisible()) runtime_.start();
}

void ModelManagerView::refreshNow() {
    // The hook runs first because it can replace page_, and the cast below must see the new page.
    // A page that is not a TabPage is left as it is.
    hook_->now();
    if (auto* tab = qobject_cast<TabPage*>(page_)) tab->rebuildNow();
}

void ModelManagerView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_->start();
    model_->refresh();
    // The timer first fires after a whole interval; until then the page relies on the refresh
    // above.
    if (model_->tab.get() == Tab::installed) runtime_.start();
}

void ModelManagerView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The page itself is kept, so showing the pane again continues with the same widgets.
    runtime_.stop();
    model_->stop();
}

void installViews() {
    // Every call makes a new view around the model it is given. The workbook session is not used.
    AIModelsFeature::setViewFactory([](std::shared_ptr<ModelManagerModel> model, DiduzUI::WorkbookSession&) {
        return std::make_unique<DiduzUI::WidgetPaneView>(new ModelManagerView(std::move(model)));
    });
}

}  // namespace AIModelsUI
