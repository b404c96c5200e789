#pragma once

// One access token as the settings page and the Clients tab list it: its client in semibold (with the
// badge "This app" for the studio's own token), its state with the state's symbol and colour, the
// actions that fit the state (Rotate and Revoke while active, Delete once revoked or expired), its scopes,
// then its id (selectable), creation, last use and expiry. The row only calls the actions it is given; it
// changes no state and calls no service itself.
//
// A screen reader meets the row as one container, "Token <client>, <state>", named "token-row-<client>",
// whose texts and buttons stay reachable. Where the list lets the user pick a row (the Clients tab) the
// row's press action picks it and the row reports whether it is picked.
//
// Main thread only.

#include <functional>
#include <string>

#include "AutomationHTTP/Tokens.hpp"
#include "DiduzUI/Design/Color.hpp"
#include "DiduzUI/Views/AccessibleElement.hpp"

class QLabel;

namespace FeatureAutomation {

class TokenRow final : public DiduzUI::AccessibleElement {
  public:
    struct Actions {
        std::function<void()> rotate, revoke, remove;
    };
    // The state shown: "Revoked" (danger), else "Expired" once the expiry is not after `now`
    // (warning), else "Active" (success).
    struct State {
        const char* text;
        const char* symbol;
        DiduzUI::DynamicColor color;
    };
    static State state(const AutomationHTTP::TokenRecord& token, AutomationHTTP::Timestamp now);

    TokenRow(const AutomationHTTP::TokenRecord& token, AutomationHTTP::Timestamp now, Actions actions,
             QWidget* parent = nullptr);

    // Rewrites the last use in place ("Just now" moves on to "3 min ago").
    void showLastUse(const AutomationHTTP::TokenRecord& token);
    // Whether the row draws `token` as it stands at `now`, but for its last use: the same token, texts,
    // state and actions. A list keeps such a row and builds only the others anew.
    bool shows(const AutomationHTTP::TokenRecord& token, AutomationHTTP::Timestamp now) const;

    // Where the list picks rows: what a screen reader's press does, and whether the row is picked.
    void setPress(std::function<void()> press) { press_ = std::move(press); }
    void setPicked(bool picked) { picked_ = picked; }

    QAccessible::Role accessibleRole() const override { return QAccessible::Grouping; }
    bool accessibleContainer() const override { return true; }
    bool accessibleSelectable() const override { return static_cast<bool>(press_); }
    bool accessibleSelected() const override { return picked_; }
    QStringList accessibleActions() const override;
    void accessibleAction(const QString& name) override;

  private:
    AutomationHTTP::TokenRecord token_;
    const char* state_;
    QLabel* lastUsed_ = nullptr;
    std::function<void()> press_;
    bool picked_ = false;
};

}  // namespace FeatureAutomation
