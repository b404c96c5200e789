/*
 * Hosts the inspector and the bottom pane, each with a header of tabs and a close button above one
 * content widget. refresh() reads the model, replaces the content only when the selected tab or
 * active pane differs from the one shown, and then places the children by hand. A pane delivers
 * its content as a PaneView, from which paneWidget() takes the bare widget; the inspector's format
 * and functions views come from builders in a shared registry.
 */
#include "DiduzUI/Views/PanelViews.hpp"

#include <cmath>

#include <QPainter>

#include "DiduzUI/Design/Localization.hpp"
#include "DiduzUI/Views/ChromeWidgets.hpp"

namespace DiduzUI {

namespace {
// Rounds to the nearest pixel, with halves going away from zero: 30.5 becomes 31.
int px(double v) { return static_cast<int>(std::lround(v)); }

// Symbol, label, action and style all pass through one PanelCloseButton, so both panels get
// matching buttons that differ only in label, action and object name.
ChromeToolButton* closeButton(const std::string& label, std::function<void()> action, double scale, QWidget* parent,
                              const char* identifier) {
    const PanelCloseButton model{label, std::move(action)};
    auto* b = new ChromeToolButton(ToolButton::localized(PanelCloseButton::systemImage, model.label, std::nullopt, model.action),
                                   scale, parent);
    b->setButtonStyle(model.style());
    b->setObjectName(QString::fromLatin1(identifier));
    return b;
}
}  // namespace

// Deletes only a widget that was not adopted; after adopt() the pointer is null.
WidgetPaneView::~WidgetPaneView() { delete widget_; }

QWidget* WidgetPaneView::adopt(QWidget* parent) {
    // Ownership leaves the view here, so the view's destructor cannot delete the widget under its
    // new parent. A second call returns null.
    QWidget* w = std::exchange(widget_, nullptr);
    if (w) w->setParent(parent);
    return w;
}

// Null means that the pane has no content builder or that its view is not a WidgetPaneView. The
// view itself dies on return, and the adopted widget lives on under the parent.
QWidget* paneWidget(const WorkspacePane& pane, WorkbookSession& session, QWidget* parent) {
    if (!pane.content) return nullptr;
    std::unique_ptr<PaneView> view = pane.content(session);
    auto* widgetView = dynamic_cast<WidgetPaneView*>(view.get());
    return widgetView ? widgetView->adopt(parent) : nullptr;
}

InspectorContent& InspectorContent::shared() {
    // Created on the first call and then shared, so builders set once serve each inspector.
    static InspectorContent content;
    return content;
}

// ---- InspectorPanelView ----

InspectorPanelView::InspectorPanelView(WorkbookSession& session, double scale, QWidget* parent)
    : QWidget(parent), session_(session), model_(session), scale_(scale) {
    setObjectName(QStringLiteral("inspector"));
    setAccessibleName(QString::fromStdString(L("Inspector")));
    fillBackground(*this, ZELK::Palette::surface());
    tabs_ = new PaneTabStripView(scale_, this);
    close_ = closeButton(InspectorPanelModel::closeLabel(), [this] { model_.close(); }, scale_, this, "inspector-close");
    refresh();
}

void InspectorPanelView::refresh() {
    tabs_->setStrip(model_.strip());
    const std::string selected = model_.selectedTab();
    // shownTab_ is empty at first and after discardContent(), which differs from any tab name and
    // so forces a build.
    if (shownTab_ != selected) {
        shownTab_ = selected;
        if (content_) {
            content_->hide();
            content_->deleteLater();
        }
        const auto content = model_.content();
        const auto& builders = InspectorContent::shared();
        QWidget* view = nullptr;
        switch (content.kind) {
        case InspectorPanelModel::Content::Kind::format:
            if (builders.format) view = builders.format(session_, this);
            break;
        case InspectorPanelModel::Content::Kind::functions:
            if (builders.functions) view = builders.functions(session_, this);
            break;
        case InspectorPanelModel::Content::Kind::pane: view = paneWidget(*content.pane, session_, this); break;
        }
        // Assigned even when no builder supplied a view, so that content_ does not keep pointing
        // at the old widget awaiting deletion.
        content_ = view;
        // A child created after its parent became visible stays hidden until it is shown
        // explicitly.
        if (content_) content_->show();
    }
    layoutChildren();
}

void InspectorPanelView::discardContent() {
    if (content_) {
        content_->hide();
        content_->deleteLater();
    }
    content_ = nullptr;
    // Forgetting the tab makes the next refresh() build the content again even if the same tab is
    // selected.
    shownTab_.reset();
}

void InspectorPanelView::layoutChildren() {
    const int header = px(ZELK::Layout::panelHeaderHeight * scale_);
    const QSize closeSize = close_->sizeHint();
    // In a panel 300 wide, a button 24 wide starts at 300 - 4 - 24 = 272, and the tabs fill the
    // 272 before it.
    close_->setGeometry(width() - 4 - closeSize.width(), (header - closeSize.height()) / 2, closeSize.width(), closeSize.height());
    tabs_->setGeometry(0, 0, std::max(0, close_->x()), header);
    // One pixel row below the header stays free for the line that paintEvent draws; the bound of 0
    // covers a panel lower than its header.
    if (content_) content_->setGeometry(0, header + 1, width(), std::max(0, height() - header - 1));
}

void InspectorPanelView::resizeEvent(QResizeEvent*) { layoutChildren(); }

void InspectorPanelView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(QRect(0, px(ZELK::Layout::panelHeaderHeight * scale_), width(), 1), chromeColor(ZELK::Palette::hairline()));
}

// ---- BottomPanelView ----

BottomPanelView::BottomPanelView(WorkbookSession& session, double scale, QWidget* parent)
    : QWidget(parent), session_(session), scale_(scale) {
    setObjectName(QStringLiteral("bottom-pane"));
    setAccessibleName(QString::fromStdString(L("Bottom pane")));
    fillBackground(*this, ZELK::Palette::surface());
    tabs_ = new PaneTabStripView(scale_, this);
    // There is no model until the first refresh(), so the click checks for one.
    close_ = closeButton(BottomPanelModel::closeLabel(), [this] { if (model_) model_->close(); }, scale_, this, "bottom-close");
}

void BottomPanelView::refresh(std::vector<WorkspacePane> panes) {
    // The model is made anew from the given panes each time; only shownPane_ remembers what was on
    // show before.
    model_.emplace(session_, std::move(panes));
    tabs_->setVisible(model_->showsTabStrip());
    if (model_->showsTabStrip()) tabs_->setStrip(model_->strip());
    const auto active = model_->activePane();
    const std::optional<std::string> id = active ? std::optional<std::string>(active->id) : std::nullopt;
    // Panes are compared by id, so a new list with the same active pane keeps its widget. No
    // active pane equals the initial empty value.
    if (id != shownPane_) {
        shownPane_ = id;
        if (content_) {
            content_->hide();
            content_->deleteLater();
        }
        content_ = active ? paneWidget(*active, session_, this) : nullptr;
        if (content_) content_->show();
    }
    layoutChildren();
    // A single pane's title is painted, not a child widget, so a change to it needs a repaint.
    update();
}

void BottomPanelView::discardContent() {
    if (content_) {
        content_->hide();
        content_->deleteLater();
    }
    content_ = nullptr;
    shownPane_.reset();
}

void BottomPanelView::layoutChildren() {
    const int header = px(ZELK::Layout::panelHeaderHeight * scale_);
    const QSize closeSize = close_->sizeHint();
    close_->setGeometry(width() - 4 - closeSize.width(), (header - closeSize.height()) / 2, closeSize.width(), closeSize.height());
    tabs_->setGeometry(0, 0, std::max(0, close_->x()), header);
    if (content_) content_->setGeometry(0, header + 1, width(), std::max(0, height() - header - 1));
}

void BottomPanelView::resizeEvent(QResizeEvent*) { layoutChildren(); }

void BottomPanelView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int header = px(ZELK::Layout::panelHeaderHeight * scale_);
    p.fillRect(QRect(0, header, width(), 1), chromeColor(ZELK::Palette::hairline()));
    if (!model_ || model_->showsTabStrip()) return;
    // One pane: its icon and title in place of a strip.
    const auto active = model_->activePane();
    if (!active) return;
    const double icon = 12.5 * scale_;
    paintSymbol(p, QRectF(12, header / 2.0 - icon / 2, icon, icon), active->systemImage, chromeColor(ZELK::Palette::accent()));
    p.setPen(chromeColor(ZELK::Palette::textPrimary()));
    p.setFont(chromeFont(ZELK::font(ZELK::TextStyle::controlStrong, scale_)));
    // The title ends where the close button starts: with the button at 272 and an icon of 12.5, it
    // begins at 32.5 and is 252 - 12.5 = 239.5 wide.
    p.drawText(QRectF(12 + icon + 8, 0, std::max(0, close_->x() - 20) - icon, header), Qt::AlignVCenter | Qt::AlignLeft,
               QString::fromStdString(active->plainTitle));
}

}  // namespace DiduzUI
