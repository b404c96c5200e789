/*
 * Builds the API settings page from what the service holds: tokens, connected clients, folder
 * grants and browser origins. The constructor lays out the fixed parts once and ends with
 * refresh(), which fills the lists. The buttons change the service first and the page then reads
 * it again, so rows are drawn from the service's answer and not from what was clicked. For each
 * list the page keeps a copy of what it last drew and compares it before touching the rows; token
 * rows are also reused one by one.
 */
#include "FeatureAutomation/Views/APISettingsSections.hpp"

#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "DiduzUI/Design/Tokens.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "DiduzUI/Views/ChromeWidgets.hpp"
#include "FeatureAutomation/Studio/StudioFormat.hpp"
#include "FeatureAutomation/Tokens/TokenTexts.hpp"
#include "FeatureAutomation/Views/ConnectionRow.hpp"
#include "FeatureAutomation/Views/StudioWidgets.hpp"

namespace FeatureAutomation {

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
namespace P = DiduzUI::ZELK::Palette;

// Rows leave the page at once (a screen reader then meets only the rows that remain) and are deleted once
// the click that may have asked for this is over.
void drop(QWidget* w) {
    w->hide();
    w->setParent(nullptr);
    w->deleteLater();
}

// Empties a list of rows, whether a row is a widget or a layout of widgets. Deleting a layout does
// not delete the widgets in it, which belong to the page, so they are dropped one by one first. It
// goes one level deep: widgets in a layout inside a row's layout would stay on the page.
void clear(QVBoxLayout* rows) {
    while (auto* item = rows->takeAt(0)) {
        if (auto* w = item->widget()) drop(w);
        if (auto* l = item->layout()) {
            while (auto* inner = l->takeAt(0)) {
                if (auto* w = inner->widget()) drop(w);
                delete inner;
            }
        }
        // For a nested row the item is the layout itself, so this deletes the row's layout too.
        delete item;
    }
}
}  // namespace

APISettingsSections::APISettingsSections(std::shared_ptr<DiduzAPIHost::AutomationAPIService> service, QWidget* parent)
    : QWidget(parent), service_(std::move(service)) {
    setObjectName("settings-api-sections");
    // The click handlers read confirmRevoke, chooseFolder and chooseTokenFile when they run, so a
    // replacement assigned after construction takes effect from the next click.
    confirmRevoke = [this](const std::string& client) {
        const auto title = QString::fromUtf8("Revoke the token \xE2\x80\x9C%1\xE2\x80\x9D?").arg(q(client));
        QMessageBox box(QMessageBox::Warning, title, title, QMessageBox::Cancel, this);
        box.setInformativeText("Programs that use it are refused at once. This cannot be undone; create a new token to give access again.");
        auto* revoke = box.addButton("Revoke", QMessageBox::DestructiveRole);
        // Revoking cannot be undone: Return answers Cancel, and only a press of Revoke revokes.
        box.setDefaultButton(QMessageBox::Cancel);
        box.exec();
        // Closing the box or pressing Escape counts as Cancel, so the answer is then false.
        return box.clickedButton() == revoke;
    };
    chooseFolder = [this](const QString& message) -> std::optional<std::filesystem::path> {
        const QString path = QFileDialog::getExistingDirectory(this, message, QDir::homePath());
        // A cancelled dialog gives an empty path. It must not become a folder, or the caller would
        // go on to grant it.
        if (path.isEmpty()) return std::nullopt;
        return std::filesystem::path(path.toStdString());
    };
    chooseTokenFile = FeatureAutomation::chooseTokenFile;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto* tokensBox = new QGroupBox("Tokens");
    auto* t = new QVBoxLayout(tokensBox);
    tokens_ = new QWidget;
    tokens_->setObjectName("settings-tokens");
    tokenRows_ = new QVBoxLayout(tokens_);
    tokenRows_->setContentsMargins(0, 0, 0, 0);
    tokenRows_->setSpacing(10);
    t->addWidget(tokens_);
    noToken_ = StudioWidgets::note("No token yet. A program needs a token to call the API; each token carries only the permissions "
                                   "you choose.");
    noToken_->setObjectName("settings-no-token");
    t->addWidget(noToken_);
    problem_ = new StudioWidgets::ProblemLine;
    problem_->setObjectName("settings-token-problem");
    t->addWidget(problem_);
    auto* actions = new QHBoxLayout;
    auto* add = new QPushButton(QString::fromUtf8("New Token\xE2\x80\xA6"));
    add->setObjectName("settings-new-token");
    // Inside a dialog a push button is an automatic default that Return can press. That is turned
    // off for the page's buttons, so Return in the origin field does not also open a sheet or a
    // folder dialog.
    add->setAutoDefault(false);
    connect(add, &QPushButton::clicked, this, [this] {
        // open() returns at once, so the sheet lives on the heap and deletes itself on closing.
        // The list is read again however the sheet ends, and with this page as the context the
        // connection goes away if the page is destroyed first.
        auto* sheet = new TokenSheet(service_, false, this);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        connect(sheet, &QDialog::finished, this, [this] { refresh(); });
        sheet->open();
    });
    auto* file = new QPushButton(QString::fromUtf8("Create Token File for the Command-Line Tool\xE2\x80\xA6"));
    file->setObjectName("settings-new-token-file");
    file->setToolTip("Creates a token and writes it to a file only you can read, for zelk-sheet app");
    file->setAutoDefault(false);
    connect(file, &QPushButton::clicked, this, [this] {
        // The chooser is handed over as it is at the moment of the click.
        auto* sheet = new TokenSheet(service_, true, this, chooseTokenFile);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        connect(sheet, &QDialog::finished, this, [this] { refresh(); });
        sheet->open();
    });
    actions->addWidget(add);
    actions->addWidget(file);
    actions->addStretch(1);
    t->addLayout(actions);
    column->addWidget(tokensBox);

    auto* clientsBox = new QGroupBox("Connected clients");
    auto* c = new QVBoxLayout(clientsBox);
    clientList_ = new QWidget;
    clientList_->setObjectName("settings-connections");
    clientRows_ = new QVBoxLayout(clientList_);
    clientRows_->setContentsMargins(0, 0, 0, 0);
    clientRows_->setSpacing(6);
    c->addWidget(clientList_);
    // Starts empty because refresh() sets the text, which depends on whether the server runs, and
    // shows this note in place of the list when there are no clients.
    clients_ = StudioWidgets::note({});
    clients_->setObjectName("settings-clients");
    c->addWidget(clients_);
    column->addWidget(clientsBox);

    auto* folders = new QGroupBox("Folders API clients may use");
    auto* f = new QVBoxLayout(folders);
    f->addWidget(StudioWidgets::note("API clients cannot open, import, save or export any file until you grant a folder here. The grant "
                      "covers the folder and everything inside it."));
    grantRows_ = new QVBoxLayout;
    f->addLayout(grantRows_);
    auto* grantButtons = new QHBoxLayout;
    for (const auto& [label, id, access, message] :
         {std::tuple{"Grant Read Access\xE2\x80\xA6", "settings-grant-read", DiduzAPIHost::FolderGrant::Access::read,
                     "Choose a folder API clients may read."},
          std::tuple{"Grant Read and Write Access\xE2\x80\xA6", "settings-grant-write", DiduzAPIHost::FolderGrant::Access::readWrite,
                     "Choose a folder API clients may read and write."}}) {
        auto* b = new QPushButton(QString::fromUtf8(label));
        b->setObjectName(id);
        b->setAutoDefault(false);
        // The handler outlives the loop's tuples, so it captures the access and the message by
        // value. The message is a pointer to a string literal, which stays valid.
        connect(b, &QPushButton::clicked, this, [this, access, message] {
            if (auto folder = chooseFolder(QString::fromUtf8(message))) {
                service_->grant(*folder, access);
                // Choosing a folder that is already granted with the same access leaves the
                // service's list equal to the shown one, and the rows are then not rebuilt.
                showGrants();
            }
        });
        grantButtons->addWidget(b);
    }
    grantButtons->addStretch(1);
    f->addLayout(grantButtons);
    column->addWidget(folders);

    auto* origins = new QGroupBox("Allowed browser origins");
    auto* o = new QVBoxLayout(origins);
    // The warning reads in the text's own colour beside the warning symbol, which is not read.
    auto* warning = new QHBoxLayout;
    warning->setSpacing(8);
    auto* warningSymbol = new QLabel;
    warningSymbol->setObjectName("settings-origins-warning-symbol");
    warningSymbol->setPixmap(
        DiduzUI::chromeIcon("exclamationmark.triangle.fill", StudioWidgets::color(P::warning()), 14)
            .pixmap(14, 14));
    DiduzUI::hideFromAccessibility(*warningSymbol);
    warning->addWidget(warningSymbol, 0, Qt::AlignTop);
    auto* warningText = new QLabel(
        "Leave this empty unless you are building a web page that calls the API. An allowed origin lets "
        "every "
        "page of that site talk to Zelk Vedur from your browser, with any token it holds. Requests from all "
        "other web pages are always refused.");
    warningText->setObjectName("settings-origins-warning");
    warningText->setTextFormat(Qt::PlainText);
    warningText->setWordWrap(true);
    warningText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    warning->addWidget(warningText, 1);
    o->addLayout(warning);
    originRows_ = new QVBoxLayout;
    o->addLayout(originRows_);
    auto* originRow = new QHBoxLayout;
    originField_ = new QLineEdit;
    originField_->setObjectName("settings-origin-field");
    originField_->setPlaceholderText("http://localhost:5173");
    originField_->setAccessibleName("Origin to allow");
    allow_ = new QPushButton("Allow");
    allow_->setObjectName("settings-origin-allow");
    allow_->setAutoDefault(false);
    allow_->setEnabled(false);
    connect(originField_, &QLineEdit::textChanged, this,
            [this](const QString& text) { allow_->setEnabled(!text.trimmed().isEmpty()); });
    // Return does not go through the Allow button, so its enabled state does not hold this path
    // back; whether the text is accepted is the service's decision in allowOrigin().
    connect(originField_, &QLineEdit::returnPressed, this, [this] { allowOrigin(); });
    connect(allow_, &QPushButton::clicked, this, [this] { allowOrigin(); });
    originRow->addWidget(originField_, 1);
    originRow->addWidget(allow_);
    o->addLayout(originRow);
    originProblem_ = new StudioWidgets::ProblemLine;
    originProblem_->setObjectName("settings-origin-problem");
    o->addWidget(originProblem_);
    column->addWidget(origins);
    // Must come last: refresh() uses the rows, notes and lists created above.
    refresh();
}

// A success passes an empty text to the problem line, so the message of an earlier failure does
// not stay. The list is read again after a failure too, since the token may have gone in the
// meantime.
void APISettingsSections::revoke(const std::string& id) {
    problem_->show(q(tokenProblem([&] { service_->revokeToken(id); }, "The token could not be revoked:").value_or("")));
    refresh();
}

// Returns whether the service took the origin. Only then are the field and the earlier problem
// cleared and the rows brought up to date.
bool APISettingsSections::allowOrigin() {
    const auto change = service_->addOrigin(originField_->text().toStdString());
    if (!change.accepted) {
        originProblem_->show(originRule);  // the text stays so the user can correct it
        return false;
    }
    originProblem_->clear();
    originField_->clear();
    showOrigins();
    return true;
}

void APISettingsSections::showGrants() {
    // Rows are left in place while the grants are unchanged, so a refresh does not take away a
    // picker the user is working with.
    if (service_->grants() == shownGrants_) return;
    shownGrants_ = service_->grants();
    clear(grantRows_);
    for (const auto& g : shownGrants_) {
        auto* row = new QHBoxLayout;
        auto* path = new QLabel(q(g.path.string()));
        path->setObjectName("settings-grant-path");
        path->setToolTip(path->text());
        path->setFont(QFont("Liberation Mono", 9));
        auto* access = new QComboBox;
        access->setAccessibleName(QString("Access to %1").arg(path->text()));
        DiduzUI::setAccessiblePickerName(*access);
        access->addItems({"Read only", "Read and write"});
        // Index 0 is read and 1 is read and write; the handler below maps them back, so the item
        // order and both places must change together.
        access->setCurrentIndex(g.access == DiduzAPIHost::FolderGrant::Access::read ? 0 : 1);
        // activated comes from the user's choice and not from setCurrentIndex, so filling the
        // picker does not write to the service. The folder is copied because g refers into
        // shownGrants_, which showGrants() replaces.
        connect(access, &QComboBox::activated, this, [this, folder = g.path](int i) {
            service_->grant(folder, i == 0 ? DiduzAPIHost::FolderGrant::Access::read : DiduzAPIHost::FolderGrant::Access::readWrite);
            // This may take down the very picker that is sending the signal. It works because
            // clear() hands widgets to deleteLater, which waits until the handler has returned.
            showGrants();
        });
        auto* remove = new QToolButton;
        remove->setText(QString::fromUtf8("\xE2\x88\x92"));
        remove->setToolTip("Remove this folder");
        // The button shows just a sign, so its accessible name says which folder it removes.
        remove->setAccessibleName(QString("Remove %1").arg(path->text()));
        connect(remove, &QToolButton::clicked, this, [this, folder = g.path] {
            service_->revokeGrant(folder);
            showGrants();
        });
        row->addWidget(path, 1);
        row->addWidget(access);
        row->addWidget(remove);
        grantRows_->addLayout(row);
    }
}

void APISettingsSections::showOrigins() {
    const auto origins = service_->allowedOrigins();
    // Compared by content, so an unchanged list keeps its row widgets.
    if (origins == shownOrigins_) return;
    shownOrigins_ = origins;
    clear(originRows_);
    for (const auto& origin : origins) {
        auto* row = new QHBoxLayout;
        auto* label = new QLabel(q(origin));
        label->setObjectName("settings-origin");
        label->setFont(QFont("Liberation Mono", 9));
        auto* remove = new QToolButton;
        remove->setText(QString::fromUtf8("\xE2\x88\x92"));
        remove->setToolTip("Remove this origin");
        remove->setAccessibleName(QString("Remove %1").arg(label->text()));
        connect(remove, &QToolButton::clicked, this, [this, origin] {
            service_->removeOrigin(origin);
            shownOrigins_.clear();
            QMetaObject::invokeMethod(this, [this] { showOrigins(); }, Qt::QueuedConnection);
        });
        row->addWidget(label, 1);
        row->addWidget(remove);
        originRows_->addLayout(row);
    }
}

namespace {

// The token as its row draws it, but for its last use.
bool sameRow(const AutomationHTTP::TokenRecord& a, const AutomationHTTP::TokenRecord& b) {
    return a.id == b.id && a.clientName == b.clientName && a.scopes == b.scopes &&
           a.createdAt == b.createdAt && a.expiresAt == b.expiresAt && a.isRevoked() == b.isRevoked();
}

}  // namespace

TokenRow* APISettingsSections::tokenRow(const AutomationHTTP::TokenRecord& token,
                                        AutomationHTTP::Timestamp now) {
    // Copied because the handlers run long after the list that this reference points into may have
    // been replaced. The id names the token to the service; the client name is used just for the
    // question.
    const std::string id = token.id;
    const std::string clientName = token.clientName;
    TokenRow::Actions actions;
    actions.rotate = [this, id] {
        const auto problem = rotateAndReveal(service_, id, this);
        // No problem gives an empty text, which also replaces the message of an earlier attempt.
        problem_->show(q(problem.value_or("")));
        refresh();
    };
    actions.revoke = [this, id, clientName] {
        if (confirmRevoke(clientName)) revoke(id);
    };
    actions.remove = [this, id] {
        try {
            service_->deleteToken(id);
        } catch (const std::exception&) {
            // The list shows whatever the service still holds.
        }
        refresh();
    };
    return new TokenRow(token, now, std::move(actions));
}

// Brings the token rows in line with the list while keeping the widgets whose drawing still holds.
// Each token takes over its matching old row or gets a new one, rows left over are deleted, and
// the layout is filled again if something was added, removed or reordered. With C, B, A shown and
// D newly issued, D gets a new row and the other three move down unchanged.
void APISettingsSections::showTokens(const std::vector<AutomationHTTP::TokenRecord>& tokens) {
    const auto now = AutomationHTTP::wallNow();
    std::vector<ShownToken> rows;
    rows.reserve(tokens.size());
    bool moved = tokens.size() != shownRows_.size();
    // Newest first.
    for (auto it = tokens.rbegin(); it != tokens.rend(); ++it) {
        const auto& token = *it;
        // Revoked outranks expired: a token that is both is not counted as expired here.
        const bool expired = !token.isRevoked() && token.isExpired(now);
        auto kept = std::find_if(shownRows_.begin(), shownRows_.end(), [&](const ShownToken& r) {
            // A row that was already taken over has a null pointer and is passed by, so no widget
            // is used twice.
            return r.row && sameRow(r.token, token) && r.expired == expired;
        });
        if (kept != shownRows_.end()) {
            // "Just now" of an earlier use moves on to "3 min ago" with a later list.
            if (token.lastUsedAt) kept->row->showLastUse(token);
            kept->token = token;
            // The old position is compared with the new one, which is the number of rows collected
            // so far. If A was third and now comes second, 2 differs from 1 and the layout is
            // filled again.
            moved = moved || static_cast<std::size_t>(kept - shownRows_.begin()) != rows.size();
            rows.push_back(std::move(*kept));
            // Moving the entry need not clear its pointer. Left set, the clean-up loop below would
            // delete a row that is still in use.
            kept->row = nullptr;
            continue;
        }
        moved = true;
        auto* row = tokenRow(token, now);
        rows.push_back({token, expired, row});
    }
    // Rows of tokens that went or changed: out of the page at once (a screen reader then meets only the
    // rows that remain), deleted once the click that may have asked for this is over.
    for (auto& r : shownRows_) {
        if (!r.row) continue;
        tokenRows_->removeWidget(r.row);
        r.row->hide();
        r.row->setParent(nullptr);
        r.row->deleteLater();
    }
    if (moved) {
        while (auto* item = tokenRows_->takeAt(0)) delete item;
        for (auto& r : rows) tokenRows_->addWidget(r.row);
    }
    shownRows_ = std::move(rows);
    tokens_->setVisible(!tokens.empty());
    noToken_->setVisible(tokens.empty());
}

// Reads the service and redraws what differs. It is called after construction, after token actions
// and when a token sheet closes. The clients are refreshed before they are read, so the page does
// not show the earlier list.
void APISettingsSections::refresh() {
    service_->refreshClients();
    const auto tokens = service_->tokens();
    // A new list, or a token that expired since the rows were drawn.
    const auto now = AutomationHTTP::wallNow();
    // Time alone can change how a row looks while the token list stays the same, so rows drawn as
    // unexpired are checked against the clock.
    const bool expiredSince = std::any_of(shownRows_.begin(), shownRows_.end(), [&](const ShownToken& r) {
        return !r.expired && r.token.isExpired(now);
    });
    if (tokens != shownTokens_ || expiredSince) {
        shownTokens_ = tokens;
        showTokens(*tokens);
    }
    const auto clients = service_->clients();
    if (*clients != shownClients_) {
        shownClients_ = *clients;
        clear(clientRows_);
        for (const auto& c : shownClients_) clientRows_->addWidget(new ConnectionRow(c));
    }
    clientList_->setVisible(!clients->empty());
    clients_->setVisible(clients->empty());
    // Set on each refresh, not just when the clients change, because the server can start or stop
    // while the list stays empty.
    clients_->setText(service_->status().isRunning() ? QString("No program is connected right now.")
                                                     : QString("The server is off: no program can connect."));
    showGrants();
    showOrigins();
}

}  // namespace FeatureAutomation
