#pragma once

// The sections of the provider settings page below the providers, each the content of one settings group:
//
// - `RouterSection` ("Default model and routing"): the default model picker (None, a stored default no
//   choice offers now, the models on this computer, the cloud models), the router mode with its
//   description, and the live preview of the router's choice for an agent request on a workbook.
// - `GenerationSection` ("Default generation settings"): temperature, maximum output tokens, reasoning
//   effort and what happens when a conversation no longer fits.
// - `BudgetSection` ("Cost budgets"): the limits per request and per day and today's known spending.
// - `PrivacySection` ("Privacy and agents"): the privacy mode, the autonomy of agents started through
//   the local API, keeping and deleting conversations, Python proposals, the limits of the Advanced
//   level and, last, the custom autonomy rules.
//
// Every control writes through the model at once (there is no save step); refresh() shows what the model
// holds, without disturbing a field the user is typing in. Main thread only.

#include <map>
#include <memory>
#include <optional>

#include <QWidget>

#include "AIModelsUI/ProviderSettingsModel.hpp"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace AIModelsUI {

class CustomRulesBlock;
class OptionalNumberField;
class SettingsRow;

class RouterSection : public QWidget {
    Q_OBJECT
  public:
    explicit RouterSection(std::shared_ptr<ProviderSettingsModel> model, QWidget* parent = nullptr);
    void refresh();
    QComboBox* defaultModelPicker() const { return defaultModel_; }
    QComboBox* routerModePicker() const { return routerMode_; }
    QWidget* preview() const { return preview_; }
    SettingsRow* routerModeRow() const { return routerModeRow_; }

  private:
    void rebuildPreview(const RouterPreview& preview);
    std::shared_ptr<ProviderSettingsModel> model_;
    QComboBox* defaultModel_;
    QComboBox* routerMode_;
    SettingsRow* routerModeRow_;
    QWidget* preview_;
    QWidget* previewBody_;
    std::optional<ModelPicker> shownPicker_;
    std::optional<RouterPreview> shownPreview_;
};

// The number fields of one section, kept in step with the host settings.
class HostNumberFields {
  public:
    explicit HostNumberFields(ProviderSettingsModel& model) : model_(&model) {}
    // A settings row holding the field, which writes through setNumber on each acceptable edit.
    SettingsRow* row(HostNumber field, QWidget* parent);
    void refresh();
    OptionalNumberField* field(HostNumber field) const;

  private:
    ProviderSettingsModel* model_;
    std::map<HostNumber, OptionalNumberField*> fields_;
};

class GenerationSection : public QWidget {
    Q_OBJECT
  public:
    explicit GenerationSection(std::shared_ptr<ProviderSettingsModel> model, QWidget* parent = nullptr);
    void refresh();
    OptionalNumberField* field(HostNumber f) const { return numbers_.field(f); }
    QComboBox* reasoningPicker() const { return reasoning_; }
    QComboBox* contextPicker() const { return context_; }

  private:
    std::shared_ptr<ProviderSettingsModel> model_;
    HostNumberFields numbers_;
    QComboBox* reasoning_;
    QComboBox* context_;
};

class BudgetSection : public QWidget {
    Q_OBJECT
  public:
    explicit BudgetSection(std::shared_ptr<ProviderSettingsModel> model, QWidget* parent = nullptr);
    void refresh();
    OptionalNumberField* field(HostNumber f) const { return numbers_.field(f); }
    QLabel* spentToday() const { return spent_; }

  private:
    std::shared_ptr<ProviderSettingsModel> model_;
    HostNumberFields numbers_;
    QLabel* spent_;
};

class PrivacySection : public QWidget {
    Q_OBJECT
  public:
    explicit PrivacySection(std::shared_ptr<ProviderSettingsModel> model, QWidget* parent = nullptr);
    void refresh();
    QComboBox* privacyPicker() const { return privacy_; }
    QComboBox* apiAutonomyPicker() const { return apiAutonomy_; }
    QCheckBox* keepSwitch() const { return keep_; }
    QWidget* deleteRow() const { return deleteRow_; }
    QPushButton* deleteButton() const { return delete_; }
    QWidget* deletedBadge() const { return deleted_; }
    QCheckBox* pythonSwitch() const { return python_; }
    QCheckBox* structuralSwitch() const { return structural_; }
    QCheckBox* objectsSwitch() const { return objects_; }
    OptionalNumberField* field(HostNumber f) const { return numbers_.field(f); }
    CustomRulesBlock* rules() const { return rules_; }
    SettingsRow* privacyRow() const { return privacyRow_; }

  private:
    std::shared_ptr<ProviderSettingsModel> model_;
    HostNumberFields numbers_;
    SettingsRow* privacyRow_;
    QComboBox* privacy_;
    QComboBox* apiAutonomy_;
    QCheckBox* keep_;
    QWidget* deleteRow_;
    QPushButton* delete_;
    QWidget* deleted_;
    QCheckBox* python_;
    QCheckBox* structural_;
    QCheckBox* objects_;
    CustomRulesBlock* rules_;
};

}  // namespace AIModelsUI
