/*
 * Lists workbook changes or served API requests, with a toolbar of filters above the table. The
 * toolbar widgets write into the shared logs model, whose observers force a refresh; the refresh
 * writes the model's values back into the widgets, filters the service's activity feed and picks
 * either the table or a page saying why it is empty. New activity arrives by polling, which runs
 * only while the view is visible and does nothing as long as the feed is the one already shown.
 */
#include "FeatureAutomation/Views/LogsView.hpp"

#include <filesystem>

#include <QCheckBox>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "DiduzCommands/Core/Actors.hpp"
#include "DiduzUI/Design/Tokens.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "FeatureAutomation/Studio/AutomationStudio.hpp"
#include "FeatureAutomation/Views/ActivityTables.hpp"
#include "FeatureAutomation/Views/StudioWidgets.hpp"

namespace FeatureAutomation {

namespace P = DiduzUI::ZELK::Palette;
using StudioWidgets::css;

namespace {
QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }
// The order here is the order of the author picker, and a kind left out cannot be chosen there.
constexpr DiduzCommands::CommandActor::Kind kinds[] = {
    DiduzCommands::CommandActor::Kind::ui,          DiduzCommands::CommandActor::Kind::cli,
    DiduzCommands::CommandActor::Kind::api,         DiduzCommands::CommandActor::Kind::agent,
    DiduzCommands::CommandActor::Kind::applescript, DiduzCommands::CommandActor::Kind::shortcuts,
    DiduzCommands::CommandActor::Kind::workflow};
}  // namespace

// Asks the desktop's file manager over D-Bus to open the folder with the file selected. The call
// blocks for up to 3 seconds; if it ends in an error, for example because no file manager offers
// this interface, the parent folder is opened without a selection.
void showInFileManager(const std::filesystem::path& file) {
    auto message = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                  "org.freedesktop.FileManager1", "ShowItems");
    message << QStringList{QUrl::fromLocalFile(QString::fromStdString(file.string())).toString()} << QString();
    const auto reply = QDBusConnection::sessionBus().call(message, QDBus::Block, 3000);
    if (reply.type() == QDBusMessage::ErrorMessage)
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file.parent_path().string())));
}

// The model is read through the member because the parameter has already been moved from, which
// relies on studio_ being declared before model_.
LogsView::LogsView(std::shared_ptr<StudioModel> studio, std::shared_ptr<DiduzAPIHost::AutomationAPIService> service,
                   QWidget* parent)
    : QWidget(parent), studio_(std::move(studio)), model_(studio_->logs), service_(std::move(service)) {
    setObjectName("studio-logs");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* toolbar = new QWidget;
    toolbar->setObjectName("logs-toolbar");
    toolbar->setFixedHeight(38);
    toolbar->setAttribute(Qt::WA_StyledBackground);
    toolbar->setStyleSheet(QString("QWidget#logs-toolbar{background:%1;}").arg(css(P::surface())));
    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);
    kind_ = new QComboBox;
    kind_->setObjectName("logs-kind");
    kind_->setAccessibleName("Log");
    DiduzUI::setAccessiblePickerName(*kind_);
    // The row index is cast straight to LogsModel::Kind, and showFilters casts it back, so the
    // items must keep the order of that enum.
    kind_->addItems({"Changes", "API requests"});
    connect(kind_, &QComboBox::currentIndexChanged, this, [this](int i) { model_->kind.set(static_cast<LogsModel::Kind>(i)); });
    row->addWidget(kind_);
    search_ = new QLineEdit;
    search_->setObjectName("logs-search");
    search_->setPlaceholderText("Filter");
    search_->setAccessibleName("Filter the log");
    search_->setFixedWidth(190);
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& t) { model_->search.set(t.toStdString()); });
    row->addWidget(search_);
    status_ = new QComboBox;
    status_->setObjectName("logs-status");
    status_->setAccessibleName("Status");
    DiduzUI::setAccessiblePickerName(*status_);
    // These rows are also matched to their enum by index. The literal is split after \x93 because
    // a hex escape takes in every hex digit that follows and would swallow the 3.
    status_->addItems({"Every status", QString::fromUtf8("2xx\xE2\x80\x93" "3xx"), "4xx", "5xx"});
    connect(status_, &QComboBox::currentIndexChanged, this,
            [this](int i) { model_->status.set(static_cast<LogsModel::StatusFilter>(i)); });
    row->addWidget(status_);
    client_ = new QComboBox;
    client_->setObjectName("logs-client");
    client_->setAccessibleName("Client");
    DiduzUI::setAccessiblePickerName(*client_);
    // Listens to activated, which fires only for a choice made by the user. showFilters empties
    // and refills this picker on each refresh, and currentIndexChanged would report that as a
    // choice and overwrite the client in the model.
    connect(client_, &QComboBox::activated, this, [this] { model_->client.set(client_->currentData().toString().toStdString()); });
    row->addWidget(client_);
    actor_ = new QComboBox;
    actor_->setObjectName("logs-actor");
    actor_->setAccessibleName("Author");
    DiduzUI::setAccessiblePickerName(*actor_);
    actor_->addItem("Every author", QString());
    // The label is for reading; the kind's string form is the item data, which goes into the model
    // and is looked up again by showFilters.
    for (const auto k : kinds) actor_->addItem(q(ActorNames::kind(k)), q(DiduzCommands::CommandActor::toString(k)));
    connect(actor_, &QComboBox::currentIndexChanged, this, [this] { model_->actor.set(actor_->currentData().toString().toStdString()); });
    row->addWidget(actor_);
    thisWorkbook_ = new QCheckBox("This workbook");
    thisWorkbook_->setObjectName("logs-this-workbook");
    connect(thisWorkbook_, &QCheckBox::toggled, this, [this](bool on) { model_->thisWorkbookOnly.set(on); });
    row->addWidget(thisWorkbook_);
    failures_ = new QCheckBox("Failures");
    failures_->setObjectName("logs-failures");
    connect(failures_, &QCheckBox::toggled, this, [this](bool on) { model_->failuresOnly.set(on); });
    row->addWidget(failures_);
    row->addStretch(1);
    showFile_ = new QPushButton("Show Log File");
    showFile_->setObjectName("logs-show-file");
    showFile_->setFlat(true);
    connect(showFile_, &QPushButton::clicked, this, [this] { showInFileManager(service_->directory() / "audit.jsonl"); });
    row->addWidget(showFile_);
    auto* clear = new QPushButton("Clear");
    clear->setObjectName("logs-clear");
    clear->setFlat(true);
    clear->setToolTip("Empty this view (the log file on disk is kept)");
    connect(clear, &QPushButton::clicked, this, [this] {
        // Refreshes at once, so the emptied list does not wait for the next poll.
        service_->clearActivity();
        refresh(true);
    });
    row->addWidget(clear);
    column->addWidget(toolbar);
    column->addWidget(StudioWidgets::hairline());

    body_ = new QStackedWidget;
    requests_ = new RequestTable(true);
    requests_->setAccessibleName("API requests");
    changes_ = new ChangeTable(AutomationStudio::workbookName);
    changes_->setAccessibleName("Changes");
    noRequests_ = StudioWidgets::emptyState("tray", "No request matches",
                                            "Requests served by the local server appear here as they arrive. The log on "
                                            "disk keeps the same fields, never a body or a token.");
    serverOff_ = StudioWidgets::emptyState("tray", "No request matches",
                                           QString::fromUtf8("The server is off, so nothing is being served. Enable it in "
                                                             "Settings \xE2\x96\xB8 Automation & API."));
    noChanges_ = StudioWidgets::emptyState(
        "person.2.wave.2", "What changed, and by whom",
        "Every change of a workbook is listed here with its author: the interface, the console, an API client, a "
        "D-Bus script, an agent or a workflow. Edit a cell or run a command to see it appear.");
    body_->addWidget(requests_);
    body_->addWidget(changes_);
    body_->addWidget(noRequests_);
    body_->addWidget(serverOff_);
    body_->addWidget(noChanges_);
    column->addWidget(body_, 1);

    // A changed filter leaves the feed as it was, so each of these observers has to force the
    // refresh; an unforced one would return early and keep the old rows.
    for (auto* p : {&model_->search, &model_->client, &model_->actor})
        watches_.push_back(p->observe([this](const auto&) { refresh(true); }));
    watches_.push_back(model_->kind.observe([this](const auto&) { refresh(true); }));
    watches_.push_back(model_->status.observe([this](const auto&) { refresh(true); }));
    watches_.push_back(model_->thisWorkbookOnly.observe([this](const auto&) { refresh(true); }));
    watches_.push_back(model_->failuresOnly.observe([this](const auto&) { refresh(true); }));
    // Only the interval is set here; showEvent starts the timer and hideEvent stops it.
    poll_.setInterval(100);
    connect(&poll_, &QTimer::timeout, this, [this] { refresh(); });
    refresh(true);
}

// Brings the toolbar in line with the model, so a filter set from elsewhere shows up too. This
// does not loop through the widgets' signals, because Qt's setters stay silent when the value is
// already the current one.
void LogsView::showFilters() {
    const bool requests = model_->kind.get() == LogsModel::Kind::requests;
    kind_->setCurrentIndex(static_cast<int>(model_->kind.get()));
    // Setting the text moves the cursor to the end, so without the comparison, typing in the
    // middle of the filter would throw the cursor back after every key.
    if (search_->text().toStdString() != model_->search.get()) search_->setText(q(model_->search.get()));
    status_->setCurrentIndex(static_cast<int>(model_->status.get()));
    status_->setVisible(requests);
    client_->setVisible(requests);
    actor_->setVisible(!requests);
    thisWorkbook_->setVisible(!requests);
    failures_->setVisible(!requests);
    thisWorkbook_->setChecked(model_->thisWorkbookOnly.get());
    failures_->setChecked(model_->failuresOnly.get());
    // findData gives -1 when no item carries the value; max turns that into 0, the entry for every
    // author.
    actor_->setCurrentIndex(std::max(0, actor_->findData(q(model_->actor.get()))));
    // Rebuilt each time because the service's tokens can change. The token's id is the item data,
    // so two clients with the same name remain separate choices.
    client_->clear();
    client_->addItem("Every client", QString());
    for (const auto& t : *service_->tokens()) client_->addItem(q(t.clientName), q(t.id));
    client_->setCurrentIndex(std::max(0, client_->findData(q(model_->client.get()))));
    // With an error code, exists answers false on a file system error instead of throwing, and the
    // button just stays hidden.
    std::error_code ec;
    showFile_->setVisible(requests && std::filesystem::exists(service_->directory() / "audit.jsonl", ec));
}

// The poll calls this without force, and it returns at once while the service still hands out the
// feed last shown. Filter changes, Clear and showing the view force it, since they need new
// contents even from an unchanged feed.
void LogsView::refresh(bool force) {
    auto feed = service_->activity();
    if (!force && feed == shownFeed_) return;
    shownFeed_ = feed;
    showFilters();
    if (model_->kind.get() == LogsModel::Kind::requests) {
        auto entries = model_->requests(*feed);
        // The cut comes after filtering, so it counts matches: of 1,200 matching requests the
        // first 500 in the model's order are shown, and a rare match deep in the feed is still
        // found.
        if (entries.size() > 500) entries.resize(500);
        requests_->setEntries(entries);
        // An empty list has two explanations: the server runs but nothing matches, or it is off
        // and cannot receive anything.
        QWidget* empty = service_->status().isRunning() ? noRequests_ : serverOff_;
        body_->setCurrentWidget(entries.empty() ? empty : static_cast<QWidget*>(requests_));
    } else {
        const auto lines = model_->changes(*feed, studio_->workbookID());
        changes_->setLines(lines);
        changes_->setColumnHidden(3, model_->thisWorkbookOnly.get());
        body_->setCurrentWidget(lines.empty() ? noChanges_ : static_cast<QWidget*>(changes_));
    }
}

void LogsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Forced because the tokens, the log file or the server's state may have changed while polling
    // was stopped, even if the feed did not.
    refresh(true);
    poll_.start();
}

void LogsView::hideEvent(QHideEvent* event) {
    // A hidden view costs no polling; whatever it misses is caught up by the forced refresh of the
    // next showEvent.
    poll_.stop();
    QWidget::hideEvent(event);
}

}  // namespace FeatureAutomation
