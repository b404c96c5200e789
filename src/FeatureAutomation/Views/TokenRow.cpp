/*
 * Draws one token's row once, in the constructor, from the record and the moment it is given. The
 * constructor and shows() both get the state from state(), so a later comparison tests exactly
 * what was drawn. A list can ask shows() whether a row still stands and then call showLastUse() to
 * refresh the one text that shows() leaves out. Button clicks run the actions passed in, while a
 * screen reader's press goes through accessibleAction() to the handler from setPress().
 */
#include "FeatureAutomation/Views/TokenRow.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "DiduzAPIHost/AutomationAPIService.hpp"
#include "DiduzUI/Design/Tokens.hpp"
#include "DiduzUI/Views/FlowLayout.hpp"
#include "FeatureAutomation/Studio/StudioFormat.hpp"
#include "FeatureAutomation/Tokens/TokenTexts.hpp"
#include "FeatureAutomation/Views/StudioWidgets.hpp"

namespace FeatureAutomation {

namespace {

namespace P = DiduzUI::ZELK::Palette;
QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Shared by the constructor and showLastUse(), so the wording is the same at first drawing and on
// refresh. A token without a last use passes nullopt, and relative() chooses the words for it.
QString lastUsedText(const AutomationHTTP::TokenRecord& token) {
    return QString("Last used: %1")
        .arg(q(StudioFormat::relative(
            token.lastUsedAt ? std::optional<std::chrono::system_clock::time_point>(*token.lastUsedAt)
                             : std::nullopt)));
}

}  // namespace

// Revocation is tested first, so a token that is both revoked and past its expiry reads "Revoked".
// The texts are string literals, which live as long as the program; state_ relies on that when it
// keeps the bare pointer.
TokenRow::State TokenRow::state(const AutomationHTTP::TokenRecord& token, AutomationHTTP::Timestamp now) {
    if (token.isRevoked()) return {"Revoked", "xmark.circle.fill", P::danger()};
    if (token.isExpired(now)) return {"Expired", "clock.badge.exclamationmark", P::warning()};
    return {"Active", "checkmark.circle.fill", P::success()};
}

TokenRow::TokenRow(const AutomationHTTP::TokenRecord& token, AutomationHTTP::Timestamp now, Actions actions,
                   QWidget* parent)
    : DiduzUI::AccessibleElement(parent), token_(token), state_(state(token, now).text) {
    DiduzUI::AccessibleElement::install();
    const auto shown = state(token, now);
    // The same two tests as in state(), so the buttons chosen below agree with the state that is
    // drawn.
    const bool active = !token.isRevoked() && !token.isExpired(now);
    const QString client = q(token.clientName);
    setObjectName("token-row-" + client);
    setAccessibleName(QString("Token %1, %2").arg(client, shown.text));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 2, 0, 2);
    column->setSpacing(5);

    // The name, its badge and its state wrap onto further lines beside the buttons, and so do the facts
    // below, so that a row in a narrow page (the settings window) never asks for more than its width.
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* title = new DiduzUI::FlowLayout(8, 4);
    header->addLayout(title, 1);
    // A long name gives up its end rather than push the state and the actions away.
    auto* name = StudioWidgets::shortenedLine(client, Qt::ElideRight);
    name->setObjectName("token-client");
    name->setStyleSheet("font-size:13pt;font-weight:600;");
    title->addWidget(name);
    // The badge goes by the client name, not by the token's id.
    if (token.clientName == DiduzAPIHost::AutomationAPIService::studioClientName) {
        auto* badge = new QLabel("This app");
        badge->setObjectName("token-this-app");
        badge->setStyleSheet(
            QString(
                "font-size:10pt;font-weight:500;color:%1;background:%2;border-radius:8px;padding:2px 6px;")
                .arg(StudioWidgets::css(P::accentText()), StudioWidgets::css(P::accent(), 0.12)));
        title->addWidget(badge);
    }
    // Revoked is tested before !active, so the middle mark stands for expired alone.
    const char* mark = token.isRevoked() ? "\xE2\x9C\x95 " : !active ? "\xE2\x8F\xB1 " : "\xE2\x9C\x93 ";
    auto* stateLabel = new QLabel(QString::fromUtf8(mark) + shown.text);
    stateLabel->setObjectName("token-state");
    stateLabel->setStyleSheet(
        QString("font-size:11pt;font-weight:500;color:%1;").arg(StudioWidgets::css(shown.color)));
    title->addWidget(stateLabel);
    // Adds a button at the end of the header, so the order of the calls is the order on screen.
    // Auto-default is off so that Return in a surrounding dialog does not press a row's button. An
    // empty action makes the click do nothing.
    const auto button = [&](const char* label, const char* objectName, const char* help,
                            std::function<void()> action) {
        auto* b = new QPushButton(label);
        b->setObjectName(objectName);
        if (help) b->setToolTip(help);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [action = std::move(action)] {
            if (action) action();
        });
        header->addWidget(b);
    };
    if (active) {
        button("Rotate", "token-rotate", "Issue a new secret; the current one stops working at once",
               std::move(actions.rotate));
        button("Revoke", "token-revoke", nullptr, std::move(actions.revoke));
    } else {
        button("Delete", "token-delete", "Remove this token from the list", std::move(actions.remove));
    }
    column->addLayout(header);

    QStringList scopes;
    for (const auto& s : displayedScopes(token.scopes)) scopes << q(s);
    auto* scopeLine = new QLabel(scopes.join(QString::fromUtf8("  \xC2\xB7  ")));
    scopeLine->setObjectName("token-scopes");
    scopeLine->setWordWrap(true);
    scopeLine->setStyleSheet(QString("font-family:monospace;font-size:10.5pt;color:%1;")
                                 .arg(StudioWidgets::css(P::accentSecondary())));
    column->addWidget(scopeLine);

    // The id can be selected and copied; the dates in the user's locale.
    const auto date = [](AutomationHTTP::Timestamp t) {
        return q(StudioFormat::date(std::chrono::time_point_cast<std::chrono::system_clock::duration>(t)));
    };
    auto* facts = new DiduzUI::FlowLayout(12, 2);
    // Returns the label so that the caller can restyle it or keep it. Plain text format shows a
    // value that looks like markup literally.
    const auto fact = [&](const QString& text, const char* objectName) {
        auto* label = new QLabel(text);
        label->setObjectName(objectName);
        label->setTextFormat(Qt::PlainText);
        label->setStyleSheet(
            QString("font-size:10.5pt;color:%1;").arg(StudioWidgets::css(P::textSecondary())));
        facts->addWidget(label);
        return label;
    };
    auto* idLabel = fact(q(token.id), "token-id");
    // setStyleSheet replaces the whole sheet, so the font is appended to the size and colour that
    // fact() set.
    idLabel->setStyleSheet(idLabel->styleSheet() + "font-family:monospace;");
    idLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    fact(QString("Created %1").arg(date(token.createdAt)), "token-created");
    // Kept so that showLastUse() can change this text without building the row again.
    lastUsed_ = fact(lastUsedText(token), "token-last-used");
    fact(token.expiresAt ? QString("Expires %1").arg(date(*token.expiresAt)) : QString("No expiry"),
         "token-expiry");
    column->addLayout(facts);
}

// token_ keeps its old last use, which does no harm because shows() does not compare that field.
void TokenRow::showLastUse(const AutomationHTTP::TokenRecord& token) {
    lastUsed_->setText(lastUsedText(token));
}

// The state is worked out anew for `now`, so an unchanged record can still fail: drawn as "Active"
// at 11:59 with an expiry of 12:00, it gives "Expired" at 12:00 and the row no longer matches. The
// string_view compares the characters of the two texts, not their addresses.
bool TokenRow::shows(const AutomationHTTP::TokenRecord& token, AutomationHTTP::Timestamp now) const {
    return token.id == token_.id && token.clientName == token_.clientName && token.scopes == token_.scopes &&
           token.createdAt == token_.createdAt && token.expiresAt == token_.expiresAt &&
           token.isRevoked() == token_.isRevoked() && std::string_view(state(token, now).text) == state_;
}

// Offers a press only once setPress() has given a handler, in step with accessibleSelectable().
QStringList TokenRow::accessibleActions() const {
    return press_ ? QStringList{QAccessibleActionInterface::pressAction()} : QStringList{};
}

// Calling an empty std::function throws, so the handler is tested here as well; other action names
// are ignored.
void TokenRow::accessibleAction(const QString& name) {
    if (press_ && name == QAccessibleActionInterface::pressAction()) press_();
}

}  // namespace FeatureAutomation
