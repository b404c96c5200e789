#pragma once

// The collapsible row of one cloud provider or custom endpoint on the provider settings page.
// Collapsed: the provider's tile and name, its status badges (turned off, key, last test, plain HTTP)
// and the switch that turns it on or off. Expanded (at most one row of the page, as the model's
// `expanded` says): the endpoint's address, the key (a password field, or the masked stored key with
// Replace and Remove), Test Connection and Discover Models with their results, the provider's
// preferences and the list of the models it offers.
//
// The row keeps no settings: every change goes through the model, and refresh() redraws from it. A typed
// key lives only in the password field and is cleared as soon as it was handed to the model. Every text
// from outside (names, messages, model names) is plain text. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QAbstractButton>
#include <QWidget>

#include "AIModelsUI/ProviderSettingsModel.hpp"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace AIModelsUI {

class ProviderRow : public QWidget {
    Q_OBJECT
  public:
    using Status = DiduzAI::ProviderStatus;
    ProviderRow(std::shared_ptr<ProviderSettingsModel> model, Status row, std::optional<HalyxCore::EndpointProfile> endpoint,
                std::function<void()> onEdit, QWidget* parent = nullptr);
    ~ProviderRow() override;

    // New inputs from the page (the row's status and the endpoint's stored profile), then refresh().
    void setInputs(Status row, std::optional<HalyxCore::EndpointProfile> endpoint);
    // Redraws from the model's fields for this row.
    void refresh();

    const Status& status() const { return row_; }
    std::string id() const { return row_.id(); }
    bool isExpanded() const;

    QAbstractButton* headerButton() const { return header_; }
    QCheckBox* enabledSwitch() const { return enabled_; }
    QWidget* badgeRow() const { return badges_; }
    QWidget* detail() const { return detail_; }
    QLineEdit* keyField() const { return key_; }
    QPushButton* saveKeyButton() const { return saveKey_; }
    QPushButton* testButton() const { return test_; }
    QPushButton* discoverButton() const { return discover_; }
    QWidget* storedKey() const { return stored_; }
    QToolButton* modelsToggle() const { return modelsToggle_; }
    QWidget* modelList() const { return modelList_; }

  private:
    struct Shown;
    void buildHeader();
    void buildDetail();
    void saveKey();
    void refreshKeySection();
    void refreshDynamic();
    void rebuildModelList();
    void confirmRemoveKey();
    void confirmRemoveEndpoint();

    std::shared_ptr<ProviderSettingsModel> model_;
    Status row_;
    std::optional<HalyxCore::EndpointProfile> endpoint_;
    std::function<void()> onEdit_;
    bool replacing_ = false;
    bool showModels_ = false;
    std::unique_ptr<Shown> shown_;

    QAbstractButton* header_ = nullptr;
    QWidget* mark_ = nullptr;
    QLabel* name_ = nullptr;
    QWidget* badges_ = nullptr;
    QLabel* chevron_ = nullptr;
    QCheckBox* enabled_ = nullptr;
    QWidget* detail_ = nullptr;
    QWidget* endpointBlock_ = nullptr;
    QWidget* stored_ = nullptr;
    QLabel* storedText_ = nullptr;
    QWidget* entry_ = nullptr;
    QLineEdit* key_ = nullptr;
    QPushButton* saveKey_ = nullptr;
    QPushButton* cancelReplace_ = nullptr;
    QPushButton* test_ = nullptr;
    QPushButton* discover_ = nullptr;
    QPushButton* edit_ = nullptr;
    QPushButton* removeEndpoint_ = nullptr;
    QWidget* dynamic_ = nullptr;
    QToolButton* modelsToggle_ = nullptr;
    QWidget* modelList_ = nullptr;
};

}  // namespace AIModelsUI
