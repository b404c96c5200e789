/*
 * Shows the API's tokens beside its live connections and recent requests, all drawn from the
 * service's current lists. Everything meets in refresh(), which fetches the lists, compares them
 * with those last shown and redraws only the parts that differ. A click on a row just writes the
 * selection in the studio model; the observer set up in the constructor then calls refresh(), as
 * do the poll timer and the token actions. Because the selection lives in the model, a change made
 * elsewhere reaches this view the same way.
 */
#include "FeatureAutomation/Views/ClientsView.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "DiduzUI/Design/Tokens.hpp"
#include "FeatureAutomation/Studio/StudioFormat.hpp"
#include "FeatureAutomation/Tokens/TokenTexts.hpp"
#include "FeatureAutomation/Views/ActivityTables.hpp"
#include "FeatureAutomation/Views/ConnectionRow.hpp"
#include "FeatureAutomation/Views/StudioWidgets.hpp"
#include "FeatureAutomation/Views/TokenRow.hpp"
#include "FeatureAutomation/Views/TokenSheet.hpp"

namespace FeatureAutomation {

namespace P = DiduzUI::ZELK::Palette;
using StudioWidgets::css;

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Builds a title, a count and an optional trailing widget in one bar. The count label is handed
// back through the reference so that the caller can rewrite it; the title is added first, which
// the constructor relies on when it looks up the requests title.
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

}  // namespace

// A token's row in the list, inset 12 points at the sides and 6 above and below: a click anywhere on it
// picks the token, or lets it go when it is the picked one. The picked row lies on the accent at 10 %
// with a 2-point accent bar along its leading edge.
class ClientsView::TokenItem final : public QWidget {
  public:
    TokenItem(TokenRow* row, std::function<void()> click) : row_(row), click_(std::move(click)) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(12, 6, 12, 6);
        layout->addWidget(row_);
        // The row gets the same callback, so a press it reports itself picks the token too. The
        // member is read here because the parameter `click` has already been moved from.
        row_->setPress(click_);
    }
    TokenRow& row() const { return *row_; }
    void setPicked(bool picked) {
        // Passed on before the early return, so the row is told each time; only the tint and bar
        // drawn by this widget wait for a real change.
        row_->setPicked(picked);
        if (picked == picked_) return;
        picked_ = picked;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        if (!picked_) return;
        QPainter p(this);
        QColor tint = StudioWidgets::color(P::accent());
        tint.setAlphaF(0.1f);
        p.fillRect(rect(), tint);
        // The leading edge is the right one in a right-to-left layout: in an item 400 wide the bar
        // then starts at x = 398 and covers the last two columns, otherwise it starts at 0.
        const int bar = layoutDirection() == Qt::RightToLeft ? width() - 2 : 0;
        p.fillRect(QRect(bar, 0, 2, height()), StudioWidgets::color(P::accent()));
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        QWidget::mouseReleaseEvent(event);
        // A release outside the item does nothing, so a press can still be called off by dragging
        // away before letting go.
        if (rect().contains(event->position().toPoint()) && click_) click_();
    }
    // QWidget ignores presses by default, which would pass this one to the parent and send the
    // release there as well. Accepting it is what brings the release to this item.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }

  private:
    TokenRow* row_;
    std::function<void()> click_;
    bool picked_ = false;
};

ClientsView::ClientsView(std::shared_ptr<StudioModel> studio, std::shared_ptr<DiduzAPIHost::AutomationAPIService> service,
                         QWidget* parent)
    : QWidget(parent), studio_(std::move(studio)), service_(std::move(service)) {
    setObjectName("studio-clients");
    // The default question, kept in a public member so that it can be replaced. It blocks in
    // exec() and answers true only when Revoke itself was clicked; closing the box or pressing
    // Escape counts as a refusal.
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
    // The button only sets a property of the studio model; this view does not watch that property.
    connect(newToken, &QPushButton::clicked, this, [this] { studio_->showTokenSheet.set(true); });
    tokenColumn->addWidget(blockHeader("Tokens", tokenCount_, newToken));
    tokenColumn->addWidget(StudioWidgets::hairline());
    problem_ = new StudioWidgets::ProblemLine;
    problem_->setObjectName("clients-problem");
    problem_->setContentsMargins(8, 8, 8, 8);
    tokenColumn->addWidget(problem_);
    tokenBody_ = new QStackedWidget;
    // The order of the pages matters: showTokens() selects them by number, 0 for this empty state
    // and 1 for the scroll area added further down.
    tokenBody_->addWidget(StudioWidgets::emptyState("key.horizontal", "No token yet",
                                                    "A program calls the API with a token. Create one per program, with only "
                                                    "the permissions it needs; you can rotate or revoke it at any time."));
    // One row per token, newest first, each picking itself (or letting go) on a click.
    tokens_ = new QScrollArea;
    tokens_->setObjectName("clients-tokens");
    tokens_->setAccessibleName("Tokens");
    tokens_->setWidgetResizable(true);
    tokens_->setFrameShape(QFrame::NoFrame);
    tokens_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    tokens_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget;
    list->setObjectName("clients-token-list");
    tokenRows_ = new QVBoxLayout(list);
    tokenRows_->setContentsMargins(0, 0, 0, 0);
    tokenRows_->setSpacing(0);
    // This stretch must stay the last item of the layout. It takes the spare height so that a few
    // rows sit at the top, and showTokens() inserts its rows in front of it.
    tokenRows_->addStretch(1);
    tokens_->setWidget(list);
    tokenBody_->addWidget(tokens_);
    tokenColumn->addWidget(tokenBody_, 1);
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
    connections_ = new QWidget;
    connections_->setObjectName("clients-connections");
    connections_->setAccessibleName("Live connections");
    connectionRows_ = new QVBoxLayout(connections_);
    connectionRows_->setContentsMargins(12, 12, 12, 12);
    connectionRows_->setSpacing(6);
    activityColumn->addWidget(connections_);
    activityColumn->addWidget(StudioWidgets::hairline());
    showAll_ = new QPushButton("Show All");
    showAll_->setObjectName("clients-show-all");
    showAll_->setFlat(true);
    connect(showAll_, &QPushButton::clicked, this, [this] { studio_->clientsSelection.set(std::nullopt); });
    // The requests block has no count, so that label stays empty and is not kept. The title is
    // needed later, since refresh() rewrites it; findChild() reaches it because blockHeader adds
    // it ahead of the count.
    QLabel* unused = nullptr;
    auto* requestsHeader = blockHeader("", unused, showAll_);
    requestsTitle_ = requestsHeader->findChild<QLabel*>();
    requestsTitle_->setObjectName("clients-requests-title");
    activityColumn->addWidget(requestsHeader);
    activityColumn->addWidget(StudioWidgets::hairline());
    // Built with the client column, which refresh() hides while a token is picked. The table and
    // the empty state below share the space, and refresh() shows one of them at a time.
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
    // Observing and the first refresh() come last because refresh() uses the labels, layouts and
    // tables above without checking their pointers.
    watches_.push_back(studio_->clientsSelection.observe([this](const auto&) { refresh(); }));
    refresh();
}

void ClientsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The token list is asked for anew only when the section appears; refresh(), and with it the
    // poll, asks the service only for the clients and otherwise reads the token list as it stands.
    service_->refreshClients();
    service_->refreshTokens();
    refresh();
    poll_.start();
}

void ClientsView::hideEvent(QHideEvent* event) {
    poll_.stop();
    QWidget::hideEvent(event);
}

// Brings the rows in line with the service's list, walking it backwards. Each token either claims
// an existing row or gets a new one, the rows left unclaimed are removed, and the layout is
// refilled in the new order. If one of three tokens is rotated or revoked, the other two can keep
// their widgets.
void ClientsView::showTokens() {
    const auto list = service_->tokens();
    tokenCount_->setText(QString::number(list->size()));
    tokenBody_->setCurrentIndex(list->empty() ? 0 : 1);
    const auto now = AutomationHTTP::wallNow();
    // A row whose token is drawn as it stands is kept (its last use rewritten); only the rows of new or
    // changed tokens are built, so a client's every request costs the list next to nothing.
    std::vector<TokenItem*> items;
    items.reserve(list->size());
    for (auto it = list->rbegin(); it != list->rend(); ++it) {
        const auto& r = *it;
        // A claimed slot is set to null below, hence the null check here. This keeps one row from
        // serving two tokens and leaves in tokenItems_ exactly the rows that have to go.
        const auto kept = std::find_if(tokenItems_.begin(), tokenItems_.end(),
                                       [&](TokenItem* item) { return item && item->row().shows(r, now); });
        if (kept != tokenItems_.end()) {
            (*kept)->row().showLastUse(r);
            items.push_back(*kept);
            *kept = nullptr;
            continue;
        }
        // The actions copy the id and name because `r` refers into a list that may have been
        // replaced by the time a button is pressed.
        const std::string id = r.id;
        const std::string clientName = r.clientName;
        TokenRow::Actions actions;
        actions.rotate = [this, id] { rotate(id); };
        actions.revoke = [this, id, clientName] {
            if (confirmRevoke(clientName)) revoke(id);
        };
        actions.remove = [this, id] { remove(id); };
        auto* item = new TokenItem(new TokenRow(r, now, std::move(actions)), [this, id] { pick(id); });
        // showPicked() finds the row of the selected token by this property, so it must hold the
        // same id that pick() writes to the selection.
        item->setProperty("tokenID", q(id));
        items.push_back(item);
    }
    // Rows of tokens that went or changed leave the list at once and are deleted once the click that may
    // have asked for this is over.
    for (auto* gone : tokenItems_) {
        if (!gone) continue;
        tokenRows_->removeWidget(gone);
        gone->hide();
        gone->setParent(nullptr);
        gone->deleteLater();
    }
    // Kept rows leave the layout first so that only the stretch remains; for new rows this does
    // nothing. Three rows then go in at 0, 1 and 2, and the stretch ends up at 3.
    for (auto* item : items) tokenRows_->removeWidget(item);
    for (std::size_t i = 0; i < items.size(); ++i) tokenRows_->insertWidget(static_cast<int>(i), items[i]);
    tokenItems_ = std::move(items);
    // New rows start unpicked, so the selection has to be applied again after every rebuild.
    showPicked();
}

void ClientsView::pick(const std::string& id) {
    // With token A selected, a click on A stores no selection and a click on B stores B. An empty
    // selection equals no id, so the first click always picks. The rows change only through the
    // observer's refresh().
    studio_->clientsSelection.set(studio_->clientsSelection.get() == id ? std::nullopt : std::optional(id));
}

void ClientsView::showPicked() {
    const auto selection = studio_->clientsSelection.get();
    for (auto* item : tokenItems_)
        item->setPicked(selection && item->property("tokenID").toString() == q(*selection));
}

// Fetches the current lists, redraws what differs from the shown ones and remembers them at the
// end. Tokens and feed are compared by pointer, so a new list object counts as a change even with
// equal contents, while the clients are compared by value. On the first call the remembered
// pointers are null.
void ClientsView::refresh() {
    service_->refreshClients();
    const auto tokens = service_->tokens();
    const auto clients = service_->clients();
    const auto feed = service_->activity();
    const auto selection = studio_->clientsSelection.get();
    // A new list, or a token that expired since its row was drawn.
    const auto now = AutomationHTTP::wallNow();
    // Expiry changes how a token is drawn without producing a new list, so the pointer comparison
    // would miss it. The test holds only while no row shows the token as it now stands; once
    // showTokens() has rebuilt the row, later polls leave it alone. Revoked tokens are passed
    // over.
    const bool expiredSince =
        std::any_of(tokens->begin(), tokens->end(), [&](const AutomationHTTP::TokenRecord& r) {
            return r.expiresAt && *r.expiresAt <= now && !r.isRevoked() &&
                   std::none_of(tokenItems_.begin(), tokenItems_.end(),
                                [&](TokenItem* item) { return item->row().shows(r, now); });
        });
    // A changed selection needs no separate step in the first case, because showTokens() ends by
    // calling showPicked().
    if (tokens != shownTokens_ || expiredSince)
        showTokens();
    else if (selection != shownSelection_)
        showPicked();
    const AutomationHTTP::TokenRecord* selected = nullptr;
    for (const auto& r : *tokens)
        if (selection && r.id == *selection) selected = &r;
    // The poll brings a new list every time; the rows are built anew only when a connection changed.
    if (!shownClients_ || *clients != *shownClients_) {
        connectionCount_->setText(QString::number(clients->size()));
        // takeAt() hands the layout item to the caller, who must delete it. The widget is not
        // deleted with it and goes separately through deleteLater().
        while (auto* item = connectionRows_->takeAt(0)) {
            if (auto* w = item->widget()) {
                w->hide();
                w->setParent(nullptr);
                w->deleteLater();
            }
            delete item;
        }
        for (const auto& c : *clients) connectionRows_->addWidget(new ConnectionRow(c));
    }
    connections_->setVisible(!clients->empty());
    noConnection_->setVisible(clients->empty());
    noConnection_->setText(service_->status().isRunning() ? "No program is connected right now."
                                                          : "The server is off: no program can connect.");
    if (feed != shownFeed_ || selection != shownSelection_) {
        std::vector<AutomationHTTP::AuditEntry> entries;
        // Walks from the end of the feed and passes over items that are not requests. The limit
        // counts accepted rows, not items visited: with 500 requests of which 120 belong to the
        // picked token, all 120 are listed, and without a selection the last 200 are.
        for (auto it = feed->rbegin(); it != feed->rend() && entries.size() < 200; ++it)
            if (const auto* r = std::get_if<DiduzAPIHost::ActivityItem::Request>(&it->source))
                if (!selection || r->entry.tokenID == selection) entries.push_back(r->entry);
        requests_->setEntries(entries);
        requests_->setVisible(!entries.empty());
        noRequest_->setVisible(entries.empty());
    }
    // Column 1 names the client, which would repeat the title in every row while a single token is
    // picked.
    requests_->setColumnHidden(1, selection.has_value());
    requestsTitle_->setText(selected ? QString::fromUtf8("Recent requests of \xE2\x80\x9C%1\xE2\x80\x9D").arg(q(selected->clientName))
                                     : QString("Recent requests of every client"));
    // The table is named by the title above it, which says whose requests it lists.
    requests_->setAccessibleName(requestsTitle_->text());
    showAll_->setVisible(selection.has_value());
    // Stored only now because the comparisons above need the previous values; the old selection is
    // read both for the rows and for the request table.
    shownTokens_ = tokens;
    shownClients_ = clients;
    shownFeed_ = feed;
    shownSelection_ = selection;
}

void ClientsView::rotate(const std::string& id) {
    const auto problem = rotateAndReveal(service_, id, this);
    // The line is rewritten after every attempt, so the message of an earlier failure does not
    // outlast a rotation that worked.
    problem_->show(q(problem.value_or("")));
    refresh();
}

// Revokes without asking: the question belongs to the row's action in showTokens(), so any other
// caller has to confirm first. The refresh() afterwards draws what the service reports, whether or
// not the call succeeded.
void ClientsView::revoke(const std::string& id) {
    problem_->show(q(tokenProblem([&] { service_->revokeToken(id); }, "The token could not be revoked:").value_or("")));
    refresh();
}

// The row's Delete action calls this directly, without the question that precedes a revocation.
void ClientsView::remove(const std::string& id) {
    problem_->show(q(tokenProblem([&] { service_->deleteToken(id); }, "The token could not be deleted:").value_or("")));
    refresh();
}

}  // namespace FeatureAutomation
