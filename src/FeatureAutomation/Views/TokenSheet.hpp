#pragma once

// The sheet that issues an API token ("token-sheet"): a client name, the permissions (presets and one
// switch per scope, sensitive scopes marked), the expiry; in the command-line variant the token goes to
// a file only its owner can read instead of being shown. After the token is issued the sheet shows it
// once ("token-reveal", with Copy, which marks the copy as a secret), or in the command-line variant the
// file and the shell lines that make zelk-sheet use it. Create is disabled while a creation runs, so one
// press issues one token.
//
// Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <QDialog>

#include "DiduzAPIHost/AutomationAPIService.hpp"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace FeatureAutomation {

namespace StudioWidgets {
class ProblemLine;
}

class TokenSheet final : public QDialog {
  public:
    // `chooseFile` asks where the command-line variant writes its file (empty: cancelled); the
    // application's is a save dialog.
    using FileChooser = std::function<std::optional<std::filesystem::path>(QWidget*)>;
    TokenSheet(std::shared_ptr<DiduzAPIHost::AutomationAPIService> service, bool forCommandLine, QWidget* parent = nullptr,
               FileChooser chooseFile = {});

    void create();
    // Shows an already issued token once (a rotation's new secret).
    void presentIssued(const AutomationHTTP::IssuedToken& token);
    std::set<AutomationHTTP::TokenScope> scopes() const;
    void setScopes(const std::set<AutomationHTTP::TokenScope>& scopes);
    bool isCreating() const { return creating_; }
    // The issued token's record, once there is one.
    const std::optional<AutomationHTTP::TokenRecord>& issued() const { return issued_; }

  private:
    QWidget* buildForm();
    // `rotated`: the secret replaces an earlier one of the same token.
    void showReveal(const AutomationHTTP::IssuedToken& token, bool rotated = false);
    void showCommandLine(const AutomationHTTP::TokenRecord& record, const std::filesystem::path& file);
    void updateCreate();
    void finishFace(QWidget* face, QVBoxLayout* column);  // the Done button, and the face shown

    std::shared_ptr<DiduzAPIHost::AutomationAPIService> service_;
    bool forCommandLine_;
    FileChooser chooseFile_;
    bool creating_ = false;
    std::optional<AutomationHTTP::TokenRecord> issued_;
    QStackedWidget* faces_ = nullptr;
    QLineEdit* name_ = nullptr;
    std::map<AutomationHTTP::TokenScope, QCheckBox*> scopeBoxes_;
    QComboBox* expiry_ = nullptr;
    QDateTimeEdit* customDate_ = nullptr;
    StudioWidgets::ProblemLine* problem_ = nullptr;
    QPushButton* create_ = nullptr;
    QPushButton* clear_ = nullptr;
};

// Rotates the token and shows its new secret once in a sheet over `parent`; the failure's text otherwise.
std::optional<std::string> rotateAndReveal(const std::shared_ptr<DiduzAPIHost::AutomationAPIService>& service,
                                           const std::string& id, QWidget* parent);

// Asks for a file with a save dialog (the command-line variant's default chooser).
std::optional<std::filesystem::path> chooseTokenFile(QWidget* parent);

}  // namespace FeatureAutomation
