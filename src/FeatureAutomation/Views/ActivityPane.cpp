/*
 * Builds a workbook window's activity pane and keeps it in step with the automation service. The
 * constructor lays out the header, an empty-state page and the two tables, then fills them once
 * through refresh(). After that a timer, run by the show and hide events, calls refresh(), which
 * takes the service's current feed, narrows it to this workbook and hands the result to the
 * tables. The session is held weakly, so it is locked at each use and may be gone.
 */
#include "FeatureAutomation/Views/ActivityPane.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "DiduzUI/Design/Tokens.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Views/ChromeWidgets.hpp"
#include "FeatureAutomation/Activity/ChangeLines.hpp"
#include "FeatureAutomation/Studio/AutomationStudio.hpp"
#include "FeatureAutomation/Studio/StudioModel.hpp"
#include "FeatureAutomation/Views/ActivityTables.hpp"
#include "FeatureAutomation/Views/StudioWidgets.hpp"

namespace FeatureAutomation {

namespace P = DiduzUI::ZELK::Palette;

ActivityPane::ActivityPane(const std::shared_ptr<DiduzUI::WorkbookSession>& session, QWidget* parent)
    : QWidget(parent), session_(session) {
    setObjectName("automation-activity");
    // A plain QWidget subclass paints a style sheet background only with this attribute set; the
    // id selector below keeps that background off the child widgets.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QString("QWidget#automation-activity{background:%1;}").arg(StudioWidgets::css(P::canvas())));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const auto& service = AutomationStudio::service();
    if (!service) {
        column->addWidget(StudioWidgets::emptyState("waveform.path.ecg", "Automation services are not available", {}));
        // Leaves body_ and the other child pointers null; refresh() tests body_ before it touches
        // them.
        return;
    }
    auto* header = new QWidget;
    header->setFixedHeight(30);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);
    status_ = new StudioWidgets::ServerStatusLabel;
    row->addWidget(status_);
    count_ = new QLabel;
    count_->setObjectName("activity-count");
    count_->setStyleSheet(QString("color:%1;font-size:11px;").arg(StudioWidgets::css(P::textSecondary())));
    row->addWidget(count_);
    row->addStretch(1);
    requests_ = new QCheckBox("API requests");
    requests_->setObjectName("activity-include-requests");
    requests_->setChecked(true);
    // Connected after setChecked(true), so the initial check cannot call refresh() before the
    // tables exist. Forced because the switch changes what is shown while the feed stays the same.
    connect(requests_, &QCheckBox::toggled, this, [this] { refresh(true); });
    row->addWidget(requests_);
    auto* logs = new QToolButton;
    logs->setObjectName("activity-open-logs");
    logs->setText("Open Logs");
    logs->setIcon(DiduzUI::chromeIcon("list.bullet.rectangle", StudioWidgets::color(P::textSecondary()), 12));
    logs->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    logs->setAutoRaise(true);
    connect(logs, &QToolButton::clicked, this, [this] {
        if (auto s = session_.lock()) AutomationStudio::open("logs", s);
    });
    row->addWidget(logs);
    column->addWidget(header);
    column->addWidget(StudioWidgets::hairline());

    body_ = new QStackedWidget;
    // Page order matters: refresh() selects index 0 for this empty state and index 1 for the
    // tables.
    body_->addWidget(StudioWidgets::emptyState(
        "waveform.path.ecg", "Nothing yet",
        "Edits, commands and API requests that touch this workbook appear here as they happen, with their author."));
    auto* split = new QSplitter(Qt::Horizontal);
    // With no workbook-name function the table hides its Workbook column.
    changes_ = new ChangeTable(nullptr);
    changes_->setAccessibleName("Changes");
    changes_->setMinimumWidth(380);
    requestTable_ = new RequestTable(true);
    requestTable_->setAccessibleName("API requests");
    requestTable_->setMinimumWidth(320);
    split->addWidget(changes_);
    split->addWidget(requestTable_);
    body_->addWidget(split);
    column->addWidget(body_, 1);
    poll_.setInterval(100);
    connect(&poll_, &QTimer::timeout, this, [this] { refresh(); });
    refresh(true);
}

void ActivityPane::refresh(bool force) {
    const auto& service = AutomationStudio::service();
    if (!service || !body_) return;
    // Set before the snapshot test, so a status change shows even when the feed has not moved.
    status_->setStatus(service->status());
    auto feed = service->activity();
    // Compares snapshot addresses, not contents. shownFeed_ keeps the old snapshot alive, so a new
    // one cannot reuse its address and pass for it.
    if (!force && feed == shownFeed_) return;
    shownFeed_ = feed;
    std::optional<DiduzCommands::WorkbookID> workbook;
    if (auto s = session_.lock()) workbook = StudioStore::shared().model(s)->workbookID();
    const auto activity = workbookActivity(*feed, workbook);
    const bool withRequests = requests_->isChecked();
    count_->setText(QString("%1 change(s) and command(s) on this workbook").arg(activity.lines.size()));
    changes_->setLines(activity.lines);
    requestTable_->setVisible(withRequests);
    // A hidden table keeps its old rows; switching requests back on forces a refresh that refills
    // it.
    if (withRequests) requestTable_->setEntries(activity.requests);
    requestTable_->setToolTip(activity.changingRequests
                                  ? QString("%1 request(s) changed this workbook").arg(activity.changingRequests)
                                  : QString());
    // With no change lines and three requests, the tables show while the box is checked and the
    // empty state once it is cleared.
    const bool any = !activity.lines.empty() || (withRequests && !activity.requests.empty());
    body_->setCurrentIndex(any ? 1 : 0);
}

void ActivityPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Catches up at once rather than at the first tick, 100 ms later.
    refresh(true);
    poll_.start();
}

void ActivityPane::hideEvent(QHideEvent* event) {
    poll_.stop();
    QWidget::hideEvent(event);
}

}  // namespace FeatureAutomation
