#include "FeatureAutomation/Views/ClientsView.hpp"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "DiduzUI/Design/Tokens.hpp"
#include "FeatureAutomation/Studio/StudioFormat.hpp"
#include "FeatureAutomation/Tokens/TokenTexts.hpp"
#include "FeatureAutomation/Views/ActivityTables.hpp"
#include "FeatureAutomation/Views/StudioWidgets.hpp"
#include "FeatureAutomation/Views/TokenSheet.hpp"

namespace FeatureAutomation {

namespace P = DiduzUI::ZELK::Palette;
using StudioWidgets::css;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
constexpr int idRole = Qt::UserRole + 1;

QWidget* blockHeader(const QString& title, QLabel*& count, QWidget* trailing = nullptr) {
    auto* box = new QWidget;
    box->setFixedHeight(38);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(12, 0, 12, 0);
    auto* t = new QLabel(title);
    t->setStyleSheet("font-size:12px;font-weight:600;");
    row->addWidget(t);
    count = new QLabel;
    count->setStyleSheet(QString("font-size:11px;color:%1;").arg(css(P::textTertiary())));
    row->addWidget(count);
    row->addStretch(1);
    if (trailing) row->addWidget(trailing);
    return box;
}

std::string tokenState(const AutomationHTTP::TokenRecord& r, AutomationHTTP::Timestamp now) {
    if (r.isRevoked()) return "Revoked";
    if (r.isExpired(now)) return "Expired";
    if (r.expiresAt) return "Expires " + StudioFormat::relative(*r.expiresAt);
    return "Active";
}

}  // namespace

ClientsView::ClientsView(std::shared_ptr<StudioModel> studio, std::shared_ptr<DiduzAPIHost::AutomationAPIService> service,
                         QWidget* parent)
    : QWidget(parent), studio_(std::move(studio)), service_(std::move(service)) {
    setObjectName("studio-clients");
    confirmRevoke = [this](const std::string& client) {
        QMessageBox box(QMessageBox::Warning, QString::fromUtf8("Revoke the token \xE2\x80\x9C%1\xE2\x80\x9D?").arg(q(client)),
                        QString::fromUtf8("Revoke the token \xE2\x80\x9C%1\xE2\x80\x9D?").arg(q(client)), QMessageBox::Cancel, this);
        box.setObjectName("clients-confirm-revoke");
        box.setInformativeText("Programs that use it are refused at once. This cannot be undone; create a new token to give access again.");
        auto* revoke = box.addButton("Revoke", QMessageBox::DestructiveRole);
        // Revoking cannot be undone: Return answers Cancel, and only a press of Revoke revokes.
        box.setDefaultButton(QMessageBox::Cancel);
        box.exec();
        return box.clickedButton() == revoke;
    };
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Horizontal);
    row->addWidget(split);

    auto* tokensPane = new QWidget;
    tokensPane->setMinimumWidth(440);
    auto* tokenColumn = new QVBoxLayout(tokensPane);
    tokenColumn->setContentsMargins(0, 0, 0, 0);
    tokenColumn->setSpacing(0);
    auto* newToken = new QPushButton("New Token\u2026");
    newToken->setObjectName("clients-new-token");
    newToken->setFlat(true);
    connect(newToken, &QPushButton::clicked, this, [this] { studio_->showTokenSheet.set(true); });
    tokenColumn->addWidget(blockHeader("Tokens", tokenCount_, newToken));
    tokenColumn->addWidget(StudioWidgets::hairline());
    problem_ = new StudioWidgets::ProblemLine;
    problem_->setObjectName("clients-problem");
    problem_->setContentsMargins(8, 8, 8, 8);
    tokenColumn->addWidget(problem_);
    tokenBody_ = new QStackedWidget;
    tokenBody_->addWidget(StudioWidgets::emptyState("key.horizontal", "No token yet",
                                                    "A program calls the API with a token. Create one per program, with only "
                                                    "the permissions it needs; you can rotate or revoke it at any time."));
    tokens_ = new QTreeWidget;
    tokens_->setObjectName("clients-tokens");
    tokens_->setAccessibleName("Tokens");
    tokens_->setRootIsDecorated(false);
    tokens_->setHeaderLabels({"Client", "Permissions", "Created", "Last used", "State"});
    tokens_->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    tokens_->header()->setStretchLastSection(false);
    connect(tokens_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        const std::string id = item->data(0, idRole).toString().toStdString();
        studio_->clientsSelection.set(studio_->clientsSelection.get() == id ? std::nullopt : std::optional(id));
    });
    tokenBody_->addWidget(tokens_);
    tokenColumn->addWidget(tokenBody_, 1);
    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(12, 6, 12, 6);
    rotate_ = new QPushButton("Rotate");
    rotate_->setObjectName("clients-rotate");
    revoke_ = new QPushButton(QStringLiteral("Revoke"));
    revoke_->setObjectName("clients-revoke");
    delete_ = new QPushButton("Delete");
    delete_->setObjectName("clients-delete");
    connect(rotate_, &QPushButton::clicked, this, [this] {
        if (auto id = selectedToken()) rotate(*id);
    });
    connect(revoke_, &QPushButton::clicked, this, [this] {
        auto id = selectedToken();
        if (!id) return;
        std::string client;
        for (const auto& r : *service_->tokens())
            if (r.id == *id) client = r.clientName;
        if (confirmRevoke(client)) revoke(*id);
    });
    connect(delete_, &QPushButton::clicked, this, [this] {
        if (auto id = selectedToken()) remove(*id);
    });
    actions->addWidget(rotate_);
    actions->addWidget(revoke_);
    actions->addWidget(delete_);
    actions->addStretch(1);
    tokenColumn->addLayout(actions);
    split->addWidget(tokensPane);

    auto* activity = new QWidget;
    activity->setMinimumWidth(340);
    auto* activityColumn = new QVBoxLayout(activity);
    activityColumn->setContentsMargins(0, 0, 0, 0);
    activityColumn->setSpacing(0);
    activityColumn->addWidget(blockHeader("Live connections", connectionCount_));
    activityColumn->addWidget(StudioWidgets::hairline());
    noConnection_ = new QLabel;
    noConnection_->setObjectName("clients-no-connection");
    noConnection_->setContentsMargins(12, 12, 12, 12);
    noConnection_->setStyleSheet(QString("font-size:12px;color:%1;").arg(css(P::textSecondary())));
    activityColumn->addWidget(noConnection_);
    connections_ = new QTreeWidget;
    connections_->setObjectName("clients-connections");
    connections_->setAccessibleName("Live connections");
    connections_->setRootIsDecorated(false);
    connections_->setHeaderLabels({"Client", "Peer", "Requests", "Last route", "Connected"});
    connections_->setMaximumHeight(160);
    activityColumn->addWidget(connections_);
    activityColumn->addWidget(StudioWidgets::hairline());
    showAll_ = new QPushButton("Show All");
    showAll_->setObjectName("clients-show-all");
    showAll_->setFlat(true);
    connect(showAll_, &QPushButton::clicked, this, [this] { studio_->clientsSelection.set(std::nullopt); });
    QLabel* unused = nullptr;
    auto* requestsHeader = blockHeader("", unused, showAll_);
    requestsTitle_ = requestsHeader->findChild<QLabel*>();
    requestsTitle_->setObjectName("clients-requests-title");
    activityColumn->addWidget(requestsHeader);
    activityColumn->addWidget(StudioWidgets::hairline());
    requests_ = new RequestTable(true);
    activityColumn->addWidget(requests_, 1);
    noRequest_ = StudioWidgets::emptyState("tray", "No request yet",
                                           QString::fromUtf8("Requests served since the app started are listed here: the route template, the "
                                                             "status and the duration \xE2\x80\x94 never a body, a query or a token."));
    noRequest_->setObjectName("clients-no-request");
    activityColumn->addWidget(noRequest_, 1);
    split->addWidget(activity);
    split->setSizes({620, 480});

    poll_.setInterval(1200);
    connect(&poll_, &QTimer::timeout, this, [this] { refresh(); });
    watches_.push_back(studio_->clientsSelection.observe([this](const auto&) { refresh(); }));
    refresh();
}

std::optional<std::string> ClientsView::selectedToken() const { return studio_->clientsSelection.get(); }

void ClientsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    service_->refreshClients();
    service_->refreshTokens();
    refresh();
    poll_.start();
}

void ClientsView::hideEvent(QHideEvent* event) {
    poll_.stop();
    QWidget::hideEvent(event);
}

void ClientsView::showTokens() {
    const auto list = service_->tokens();
    tokenCount_->setText(QString::number(list->size()));
    tokenBody_->setCurrentIndex(list->empty() ? 0 : 1);
    tokens_->clear();
    const auto now = AutomationHTTP::wallNow();
    for (auto it = list->rbegin(); it != list->rend(); ++it) {
        const auto& r = *it;
        auto* item = new QTreeWidgetItem(tokens_);
        item->setData(0, idRole, q(r.id));
        item->setText(0, q(r.clientName));
        QStringList scopes;
        for (const auto& s : AutomationHTTP::sortedScopeTexts(r.scopes)) scopes << q(s);
        item->setText(1, scopes.join(", "));
        item->setText(2, q(StudioFormat::relative(r.createdAt)));
        item->setText(3, q(StudioFormat::relative(r.lastUsedAt ? std::optional<std::chrono::system_clock::time_point>(*r.lastUsedAt)
                                                                : std::nullopt)));
        item->setText(4, q(tokenState(r, now)));
        if (r.isRevoked())
            item->setForeground(4, StudioWidgets::color(P::danger()));
        else if (r.isExpired(now))
            item->setForeground(4, StudioWidgets::color(P::warning()));
        if (studio_->clientsSelection.get() == r.id) tokens_->setCurrentItem(item);
    }
}

void ClientsView::refresh() {
    service_->refreshClients();
    const auto tokens = service_->tokens();
    const auto clients = service_->clients();
    const auto feed = service_->activity();
    const auto selection = studio_->clientsSelection.get();
    if (tokens != shownTokens_ || selection != shownSelection_) showTokens();
    const AutomationHTTP::TokenRecord* selected = nullptr;
    for (const auto& r : *tokens)
        if (selection && r.id == *selection) selected = &r;
    // An active token can be rotated or revoked; an expired or revoked one can only be deleted.
    const bool active = selected && !selected->isRevoked() && !selected->isExpired(AutomationHTTP::wallNow());
    rotate_->setEnabled(active);
    revoke_->setEnabled(active);
    delete_->setEnabled(selected && !active);
    if (clients != shownClients_) {
        connectionCount_->setText(QString::number(clients->size()));
        connections_->clear();
        for (const auto& c : *clients)
            new QTreeWidgetItem(connections_, {q(c.clientName.value_or("Not authenticated")), q(c.peer), QString::number(c.requestCount),
                                               q(c.lastRoute.value_or("\xE2\x80\x94")), q(StudioFormat::relative(c.connectedAt))});
    }
    connections_->setVisible(!clients->empty());
    noConnection_->setVisible(clients->empty());
    noConnection_->setText(service_->status().isRunning() ? "No program is connected right now."
                                                          : "The server is off: no program can connect.");
    if (feed != shownFeed_ || selection != shownSelection_) {
        std::vector<AutomationHTTP::AuditEntry> entries;
        for (auto it = feed->rbegin(); it != feed->rend() && entries.size() < 200; ++it)
            if (const auto* r = std::get_if<DiduzAPIHost::ActivityItem::Request>(&it->source))
                if (!selection || r->entry.tokenID == selection) entries.push_back(r->entry);
        requests_->setEntries(entries);
        requests_->setVisible(!entries.empty());
        noRequest_->setVisible(entries.empty());
    }
    requests_->setColumnHidden(1, selection.has_value());
    requestsTitle_->setText(selected ? QString::fromUtf8("Recent requests of \xE2\x80\x9C%1\xE2\x80\x9D").arg(q(selected->clientName))
                                     : QString("Recent requests of every client"));
    // The table is named by the title above it, which says whose requests it lists.
    requests_->setAccessibleName(requestsTitle_->text());
    showAll_->setVisible(selection.has_value());
    shownTokens_ = tokens;
    shownClients_ = clients;
    shownFeed_ = feed;
    shownSelection_ = selection;
}

void ClientsView::rotate(const std::string& id) {
    const auto problem = rotateAndReveal(service_, id, this);
    problem_->show(q(problem.value_or("")));
    refresh();
}

void ClientsView::revoke(const std::string& id) {
    problem_->show(q(tokenProblem([&] { service_->revokeToken(id); }, "The token could not be revoked:").value_or("")));
    refresh();
}

void ClientsView::remove(const std::string& id) {
    problem_->show(q(tokenProblem([&] { service_->deleteToken(id); }, "The token could not be deleted:").value_or("")));
    refresh();
}

}  // namespace FeatureAutomation
