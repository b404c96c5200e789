#pragma once

// The parts of the Automation & API settings page that follow the API's state: the tokens (New Token…,
// a token file for the command-line tool, Rotate, Revoke, Delete), the connected clients, the folders
// API clients may use and the allowed browser origins. A failed revocation is shown in the problem line
// and the token stays listed as it is. The page calls refresh() from its poll.
//
// Main thread only.

#include <functional>
#include <memory>

#include <QWidget>

#include "DiduzAPIHost/AutomationAPIService.hpp"
#include "FeatureAutomation/Views/TokenRow.hpp"
#include "FeatureAutomation/Views/TokenSheet.hpp"

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QVBoxLayout;

namespace FeatureAutomation {

namespace StudioWidgets {
class ProblemLine;
}

class APISettingsSections final : public QWidget {
  public:
    APISettingsSections(std::shared_ptr<DiduzAPIHost::AutomationAPIService> service, QWidget* parent = nullptr);
    void refresh();
    void revoke(const std::string& id);
    // Tests replace the dialogs.
    std::function<bool(const std::string& clientName)> confirmRevoke;
    std::function<std::optional<std::filesystem::path>(const QString& message)> chooseFolder;
    TokenSheet::FileChooser chooseTokenFile;
    // Offers the origin field's text; false (and the rule shown) when it is not an origin.
    bool allowOrigin();

  private:
    void showGrants();
    void showOrigins();
    // One token: its client, state and actions, its scopes, then its id, creation, last use and expiry.
    TokenRow* tokenRow(const AutomationHTTP::TokenRecord& token, AutomationHTTP::Timestamp now);
    void showTokens(const std::vector<AutomationHTTP::TokenRecord>& tokens);

    // A row on the page and the token as it was drawn. A row is kept while its token stays as it was but
    // for its last use, which is rewritten in place; only the rows of changed tokens are built anew, so
    // the page's poll costs next to nothing with hundreds of tokens.
    struct ShownToken {
        AutomationHTTP::TokenRecord token;
        bool expired = false;
        TokenRow* row = nullptr;
    };

    std::shared_ptr<DiduzAPIHost::AutomationAPIService> service_;
    std::shared_ptr<const std::vector<AutomationHTTP::TokenRecord>> shownTokens_;
    std::vector<ShownToken> shownRows_;
    StudioWidgets::ProblemLine* problem_ = nullptr;
    QWidget* tokens_ = nullptr;
    QVBoxLayout* tokenRows_ = nullptr;
    QLabel* noToken_ = nullptr;
    QLabel* clients_ = nullptr;  // "No program is connected right now." and the like, while none is
    QWidget* clientList_ = nullptr;
    QVBoxLayout* clientRows_ = nullptr;
    std::vector<AutomationHTTP::ConnectedClient> shownClients_;
    QWidget* grants_ = nullptr;
    QVBoxLayout* grantRows_ = nullptr;
    QVBoxLayout* originRows_ = nullptr;
    QLineEdit* originField_ = nullptr;
    QPushButton* allow_ = nullptr;
    StudioWidgets::ProblemLine* originProblem_ = nullptr;
    std::vector<DiduzAPIHost::FolderGrant> shownGrants_;
    std::vector<std::string> shownOrigins_;
};

}  // namespace FeatureAutomation
