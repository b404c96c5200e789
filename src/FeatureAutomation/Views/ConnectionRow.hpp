#pragma once

// One program connected to the API right now, on one line: a symbol in the success colour (radio waves
// while the program holds an event stream open, a link otherwise), the client's name ("Not
// authenticated" before it presented a valid token), the peer in monospaced type, the last route when
// there is one (shortened in the middle when it does not fit) and the count of its requests. A screen
// reader meets the row as one element that reads all of it; the symbol is not read.
//
// Main thread only.

#include "AutomationHTTP/ServerConfiguration.hpp"
#include "DiduzUI/Views/AccessibleElement.hpp"

namespace FeatureAutomation {

class ConnectionRow final : public DiduzUI::AccessibleElement {
  public:
    explicit ConnectionRow(const AutomationHTTP::ConnectedClient& client, QWidget* parent = nullptr);
    // The symbol drawn for the client: "dot.radiowaves.left.and.right" or "link".
    static const char* symbol(const AutomationHTTP::ConnectedClient& client);

    QAccessible::Role accessibleRole() const override { return QAccessible::StaticText; }
    bool accessibleSelectable() const override { return false; }
    QStringList accessibleActions() const override { return {}; }
};

}  // namespace FeatureAutomation
