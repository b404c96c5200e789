#include "FeatureAutomation/Views/StudioView.hpp"

#include <utility>

#include <QHBoxLayout>
#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "DiduzAPIHost/AutomationAPIService.hpp"
#include "DiduzUI/Design/Tokens.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "DiduzUI/Views/ChromeWidgets.hpp"
#include "DiduzUI/Views/PanelViews.hpp"
#include "FeatureAutomation/Studio/AutomationStudio.hpp"
#include "FeatureAutomation/Studio/ServerStatusText.hpp"
#include "FeatureAutomation/Studio/StudioSectionViews.hpp"
#include "FeatureAutomation/Views/StudioWidgets.hpp"
#include "FeatureAutomation/Views/TokenSheet.hpp"

namespace FeatureAutomation {

namespace P = DiduzUI::ZELK::Palette;
using StudioWidgets::css;

namespace {
std::size_t index(StudioSection s) { return static_cast<std::size_t>(s); }
}  // namespace

ServerStatusControl::ServerStatusControl(std::shared_ptr<DiduzAPIHost::AutomationAPIService> service, QWidget* parent)
    : QWidget(parent), service_(std::move(service)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    label_ = new StudioWidgets::ServerStatusLabel(this);
    row->addWidget(label_);
    kill_ = new QToolButton(this);
    kill_->setObjectName("studio-kill-switch");
    kill_->setIcon(DiduzUI::chromeIcon("stop.circle.fill", StudioWidgets::color(P::danger()), 13));
    kill_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    kill_->setToolTip("Kill switch: drop every connection, close the listener, cancel running jobs and turn the API off");
    kill_->setAccessibleName("Stop the automation API now");
    kill_->setAutoRaise(true);
    kill_->setStyleSheet(QString("QToolButton{color:%1;font-weight:500;}").arg(css(P::danger())));
    connect(kill_, &QToolButton::clicked, this, [this] { killNow(); });
    row->addWidget(kill_);
    settings_ = new QToolButton(this);
    settings_->setObjectName("studio-open-settings");
    settings_->setIcon(DiduzUI::chromeIcon("gearshape", StudioWidgets::color(P::textSecondary()), 14));
    settings_->setToolTip("Automation & API settings\u2026");
    settings_->setAccessibleName("Automation & API settings\u2026");
    settings_->setAutoRaise(true);
    connect(settings_, &QToolButton::clicked, this, [] {
        if (const auto& open = AutomationStudio::openSettings()) open();
    });
    row->addWidget(settings_);
    poll_.setInterval(250);
    connect(&poll_, &QTimer::timeout, this, [this] { refresh(); });
    refresh();
}

void ServerStatusControl::setCompact(bool compact) {
    compact_ = compact;
    refresh();
}

void ServerStatusControl::refresh() {
    if (!service_) return;
    const auto status = service_->status();
    label_->setStatus(status);
    if (killing_ && killing_->wait_for(std::chrono::seconds(0)) == std::future_status::ready) killing_.reset();
    kill_->setVisible(serverStatusLook(status).offersKillSwitch);
    kill_->setEnabled(!killing_);
    kill_->setText(compact_ ? QString() : QStringLiteral("Stop Now"));
}

void ServerStatusControl::killNow() {
    // The service stops the server on its own queue and answers at once; the button waits for that
    // kill rather than asking again, and the main thread never blocks on it.
    if (!killing_) killing_ = service_->kill();
    refresh();
}

void ServerStatusControl::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
    poll_.start();
}

void ServerStatusControl::hideEvent(QHideEvent* event) {
    poll_.stop();
    QWidget::hideEvent(event);
}

StudioView::StudioView(std::shared_ptr<StudioModel> model, DiduzUI::WorkbookSession& session, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), session_(session) {
    setObjectName("automation-studio-root");
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QString("QWidget#automation-studio-root{background:%1;}").arg(css(P::canvas())));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildTabBar());
    column->addWidget(StudioWidgets::hairline());
    stack_ = new QStackedWidget(this);
    column->addWidget(stack_, 1);
    sectionWatch_ = model_->section.observe([this](const StudioSection& s) { showSection(s); });
    sheetWatch_ = model_->showTokenSheet.observe([this](bool show) { showTokenSheet(show); });
    showSection(model_->section.get());
}

void StudioView::showTokenSheet(bool show) {
    if (!show) {
        if (sheet_) sheet_->close();
        return;
    }
    const auto& service = AutomationStudio::service();
    if (!service || sheet_) return;
    auto* sheet = new TokenSheet(service, false, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &QDialog::finished, this, [this] { model_->showTokenSheet.set(false); });
    sheet_ = sheet;
    sheet->open();
}

StudioView::~StudioView() = default;

QWidget* StudioView::buildTabBar() {
    auto* bar = new QWidget(this);
    bar_ = bar;
    bar->setObjectName("studio-tab-bar");
    bar->setFixedHeight(40);
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QString("QWidget#studio-tab-bar{background:%1;}").arg(css(P::surface())));
    // The row of the tabs and the server status, and under it a line that takes the status in a pane too
    // narrow for both (fitTabBar).
    auto* lines = new QVBoxLayout(bar);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(0);
    auto* row = new QHBoxLayout;
    row_ = row;
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(12);
    auto* rowHolder = new QWidget(bar);
    rowHolder->setFixedHeight(40);
    rowHolder->setLayout(row);
    lines->addWidget(rowHolder);
    statusLine_ = new QHBoxLayout;
    statusLine_->setContentsMargins(12, 0, 12, 0);
    statusLine_->setSpacing(0);
    statusLine_->addStretch(1);
    lines->addLayout(statusLine_);
    auto* strip = new QWidget(rowHolder);
    strip_ = strip;
    strip->setObjectName("studio-tab-strip");
    strip->setAccessibleName("Automation Studio sections");
    DiduzUI::setAccessiblePageTabList(*strip);
    strip->setAttribute(Qt::WA_StyledBackground);
    strip->setStyleSheet(QString("QWidget#studio-tab-strip{background:%1;border-radius:8px;}").arg(css(P::surfaceRaised())));
    auto* tabs = new QHBoxLayout(strip);
    tabs->setContentsMargins(2, 2, 2, 2);
    tabs->setSpacing(2);
    for (const auto& info : studioSections()) {
        auto* tab = new QToolButton(strip);
        tab->setObjectName(QString::fromStdString(tabIdentifier(info.section)));
        tab->setToolTip(QString::fromUtf8(info.title.data(), static_cast<int>(info.title.size())));
        tab->setAccessibleName(tab->toolTip());
        tab->setCheckable(true);
        tab->setFixedHeight(26);
        tab->setIconSize(QSize(12, 12));
        tab->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        tab->setFocusPolicy(Qt::TabFocus);
        DiduzUI::setAccessiblePageTab(*tab);
        // Toggled, not clicked: a screen reader's press toggles the button without a click. Turning the shown
        // tab off (a second click) changes no section, and the restyle checks it again.
        connect(tab, &QToolButton::toggled, this, [this, s = info.section](bool on) {
            if (restyling_) return;
            if (on) model_->section.set(s);
            restyleTabs();
        });
        tabs->addWidget(tab);
        tabs_[index(info.section)] = tab;
    }
    row->addWidget(strip);
    row->addStretch(1);
    if (const auto& service = AutomationStudio::service()) {
        status_ = new ServerStatusControl(service, rowHolder);
        row->addWidget(status_);
    }
    return bar;
}

namespace {

// Whether a tab's symbol draws as a picture; a tab without one keeps its title in the compact bar, so
// that no tab is ever blank.
bool drawsSymbol(std::string_view symbol) {
    QPixmap scratch(16, 16);
    scratch.fill(Qt::transparent);
    QPainter p(&scratch);
    return DiduzUI::paintSymbol(p, QRectF(0, 0, 16, 16), symbol, Qt::black);
}

}  // namespace

void StudioView::restyleTabs() {
    const bool wasRestyling = std::exchange(restyling_, true);
    for (const auto& info : studioSections()) {
        auto* tab = tabs_[index(info.section)];
        const bool selected = info.section == model_->section.get();
        tab->setChecked(selected);
        const auto tone = selected ? P::accentText() : P::textSecondary();
        tab->setIcon(DiduzUI::chromeIcon(info.symbol, StudioWidgets::color(tone), 12));
        const bool titled = selected ? !tight_ : !compact_;
        tab->setText(!titled && drawsSymbol(info.symbol) ? QString() : tab->toolTip());
        // A symbol alone takes only its own width and the padding, no room for a title beside it.
        tab->setToolButtonStyle(tab->text().isEmpty() ? Qt::ToolButtonIconOnly
                                                      : Qt::ToolButtonTextBesideIcon);
        tab->setStyleSheet(QString("QToolButton{border:none;border-radius:7px;padding:0 10px;color:%1;font-size:12px;"
                                   "font-weight:%2;background:%3;}")
                               .arg(css(tone), selected ? "600" : "500", selected ? css(P::accent(), 0.14) : "transparent"));
    }
    restyling_ = wasRestyling;
    // The titles change the tabs' sizes during a resize of the pane: lay the strip and its bar out at
    // once, so that no tab keeps the size of its title from before (elided, or wide and blank).
    if (QWidget* strip = tabs_[0] ? tabs_[0]->parentWidget() : nullptr) {
        strip->layout()->activate();
        if (QWidget* bar = strip->parentWidget(); bar && bar->layout()) bar->layout()->activate();
        if (!tight_) titledStrip_ = strip->sizeHint().width();
    }
}

void StudioView::fitTabBar() {
    const int room = width() - 24;
    // Where even the compact row is wider than the pane, the selected tab shows its symbol alone too (its
    // title stays its name and its tip), so that every tab keeps its symbol and padding.
    const bool tight = compact_ && titledStrip_ > room;
    if (tight != tight_) {
        tight_ = tight;
        restyleTabs();
    }
    if (!status_) return;
    // The status goes under the tabs where it would not fit whole beside them.
    const bool below = strip_->sizeHint().width() + 12 + status_->sizeHint().width() > room;
    if (below != statusBelow_) {
        statusBelow_ = below;
        if (below) {
            row_->removeWidget(status_);
            statusLine_->addWidget(status_);
        } else {
            statusLine_->removeWidget(status_);
            row_->addWidget(status_);
        }
        bar_->setFixedHeight(below ? 40 + status_->sizeHint().height() + 8 : 40);
    }
}

QWidget* StudioView::sectionWidget(StudioSection section) const { return pages_[index(section)].data(); }

void StudioView::showSection(StudioSection section) {
    auto& page = pages_[index(section)];
    if (!page) {
        const bool available = section == StudioSection::workflows || AutomationStudio::service();
        std::unique_ptr<DiduzUI::PaneView> view;
        if (available) view = StudioSectionViews::shared().make(section, model_, session_);
        auto* widget = view ? dynamic_cast<DiduzUI::WidgetPaneView*>(view.get()) : nullptr;
        page = widget ? widget->adopt(stack_) : nullptr;
        if (!page && !available)
            page = StudioWidgets::emptyState("bolt.horizontal.circle", "Automation services are not available",
                                             "This window was opened without the automation host. Open the workbook "
                                             "in Zelk Vedur to use the API tools.",
                                             stack_);
        if (!page) {
            const auto& t = studioSections()[index(section)].title;
            page = StudioWidgets::emptyState(std::string(studioSections()[index(section)].symbol),
                                             QString::fromUtf8(t.data(), static_cast<int>(t.size())),
                                             "This section is not available in this build.", stack_);
        }
        page->setObjectName(page->objectName().isEmpty() ? QString::fromStdString("studio-section-" + std::string(toString(section)))
                                                         : page->objectName());
        stack_->addWidget(page);
    }
    stack_->setCurrentWidget(page);
    // Measured with the selected tab's title first: another section's title is of another width.
    tight_ = false;
    restyleTabs();
    fitTabBar();
}

void StudioView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const bool compact = event->size().width() < compactWidth;
    if (compact != compact_) {
        compact_ = compact;
        if (status_) status_->setCompact(compact);
        tight_ = false;
        restyleTabs();
    }
    fitTabBar();
}

}  // namespace FeatureAutomation
