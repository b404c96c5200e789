#pragma once

// The Clients section ("studio-clients"): the tokens (newest first, one row each with its own Rotate and
// Revoke, or Delete; a click on a row picks that token), the live connections and the recent requests
// of the picked token or of every client. The connections are read every 1.2 s while the section is
// shown. A failed rotation, revocation or deletion
// is shown in the problem line and the list keeps what the service holds: a token the user meant to
// revoke is never shown as revoked when it is not.
//
// Main thread only.

#include <memory>

#include <QTimer>
#include <QWidget>

#include "DiduzUI/Design/Property.hpp"
#include "FeatureAutomation/Studio/StudioModel.hpp"

class QLabel;
class QPushButton;
class QStackedWidget;
class QScrollArea;
class QVBoxLayout;

namespace FeatureAutomation {

class RequestTable;
namespace StudioWidgets {
class ProblemLine;
}

class ClientsView final : public QWidget {
  public:
    ClientsView(std::shared_ptr<StudioModel> studio, std::shared_ptr<DiduzAPIHost::AutomationAPIService> service,
                QWidget* parent = nullptr);
    void refresh();
    bool isPolling() const { return poll_.isActive(); }
    // The row actions, as the buttons run them (the revocation after the user confirmed it).
    void rotate(const std::string& id);
    void revoke(const std::string& id);
    void remove(const std::string& id);
    // Asks before revoking; tests answer the question.
    std::function<bool(const std::string& clientName)> confirmRevoke;

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    class TokenItem;
    void showTokens();
    // Picks the token, or lets it go when it is the picked one.
    void pick(const std::string& id);
    void showPicked();

    std::shared_ptr<StudioModel> studio_;
    std::shared_ptr<DiduzAPIHost::AutomationAPIService> service_;
    QTimer poll_;
    std::shared_ptr<const std::vector<AutomationHTTP::TokenRecord>> shownTokens_;
    std::shared_ptr<const std::vector<AutomationHTTP::ConnectedClient>> shownClients_;
    std::shared_ptr<const DiduzAPIHost::ActivityFeed> shownFeed_;
    std::optional<std::string> shownSelection_;
    QLabel* tokenCount_ = nullptr;
    StudioWidgets::ProblemLine* problem_ = nullptr;
    QStackedWidget* tokenBody_ = nullptr;
    QScrollArea* tokens_ = nullptr;
    QVBoxLayout* tokenRows_ = nullptr;
    std::vector<TokenItem*> tokenItems_;
    QLabel* connectionCount_ = nullptr;
    QWidget* connections_ = nullptr;
    QVBoxLayout* connectionRows_ = nullptr;
    QLabel* noConnection_ = nullptr;
    QLabel* requestsTitle_ = nullptr;
    QPushButton* showAll_ = nullptr;
    RequestTable* requests_ = nullptr;
    QWidget* noRequest_ = nullptr;
    std::vector<DiduzUI::Subscription> watches_;
};

}  // namespace FeatureAutomation
