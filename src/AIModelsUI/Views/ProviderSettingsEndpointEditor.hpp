#pragma once

// The sheet in which the user adds a custom OpenAI-compatible endpoint or edits one: name, base URL,
// default model id and an optional API key (a password field that starts empty, also when editing: a
// stored key is never shown). "Save" stores through the provider settings model; plain HTTP to a host
// on the local network first asks for an explicit approval on a warning card. A refusal shows its
// message under the fields and leaves the sheet open with the fields unchanged. Both ways out (a
// successful save and Cancel) clear the typed key before the sheet closes.
//
// Shown window-modal over the settings page with open(); it deletes itself when closed. The model is
// held strongly for as long as the sheet is open. Main thread only.

#include <memory>
#include <string>

#include <QDialog>

#include "AIModelsUI/ProviderSettingsModel.hpp"

class QLabel;
class QLineEdit;
class QPushButton;

namespace AIModelsUI {

class AICard;
class InlineNote;

class EndpointEditor : public QDialog {
    Q_OBJECT
  public:
    EndpointEditor(std::shared_ptr<ProviderSettingsModel> model, const EndpointDraft& draft, QWidget* parent = nullptr);
    ~EndpointEditor() override;

    // The draft as the fields hold it now.
    EndpointDraft draft() const;
    // What the last save attempt asks for: the host to approve while the approval card shows, the
    // refusal shown under the fields. Empty when none.
    const std::string& approvalHost() const { return approvalHost_; }
    const std::string& error() const { return error_; }

    QLineEdit* nameField() const { return name_; }
    QLineEdit* baseURLField() const { return baseURL_; }
    QLineEdit* defaultModelField() const { return defaultModel_; }
    QLineEdit* keyField() const { return key_; }
    QLabel* keyLabel() const { return keyLabel_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* approveButton() const { return approve_; }
    QLabel* titleLabel() const { return title_; }

    // Moves the sheet on after a save: closes it on success, shows the approval card or the refusal.
    void finish(const EndpointSaveResult& result);

    // Cancel (and Escape): the typed key is cleared, nothing is stored.
    void reject() override;

  Q_SIGNALS:
    // After a successful save, with the stored endpoint's id.
    void saved(const QString& endpointID);

  private:
    void updateSave();
    void fitHeight();
    void showApproval();
    void showError();
    void clearKey();

    std::shared_ptr<ProviderSettingsModel> model_;
    std::optional<std::string> id_;
    std::string approvalHost_, error_;
    QLabel* title_;
    QLineEdit* name_;
    QLineEdit* baseURL_;
    QLineEdit* defaultModel_;
    QLineEdit* key_;
    QLabel* keyLabel_;
    AICard* approvalCard_;
    InlineNote* approvalNote_ = nullptr;
    QPushButton* approve_;
    QWidget* errorBox_;
    QPushButton* cancel_;
    QPushButton* save_;
};

}  // namespace AIModelsUI
