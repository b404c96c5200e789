#pragma once

// The custom autonomy rules of the provider settings page: a title, the note on how rules apply, one
// row per rule in list order, and "Add Rule". A row holds, in a wrapping line, what the rule applies to,
// its value (a command identifier field, a kind of risk, or nothing for every call), its action, and
// buttons to move it up or down and to remove it.
//
// The identifier field commits its text when its editing finishes (Return, or the focus leaving it),
// never on each keystroke: a half-typed prefix such as "r" would otherwise be a live rule that lets a
// running agent auto-approve every command starting with r. refresh() keeps a field's uncommitted text
// while the user types in it. Main thread only.

#include <memory>
#include <vector>

#include <QWidget>

#include "AIModelsUI/ProviderSettingsModel.hpp"

class QComboBox;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace AIModelsUI {

class CustomRuleRow : public QWidget {
    Q_OBJECT
  public:
    CustomRuleRow(std::shared_ptr<ProviderSettingsModel> model, const RuleRow& row, QWidget* parent = nullptr);
    void setRow(const RuleRow& row);
    const RuleRow& row() const { return row_; }
    QComboBox* matchPicker() const { return match_; }
    QLineEdit* valueField() const { return value_; }
    QComboBox* riskPicker() const { return risk_; }
    QComboBox* actionPicker() const { return action_; }
    QToolButton* upButton() const { return up_; }
    QToolButton* downButton() const { return down_; }
    QToolButton* removeButton() const { return remove_; }

  private:
    std::shared_ptr<ProviderSettingsModel> model_;
    RuleRow row_;
    QComboBox* match_;
    QLineEdit* value_;
    QComboBox* risk_;
    QComboBox* action_;
    QToolButton* up_;
    QToolButton* down_;
    QToolButton* remove_;
};

class CustomRulesBlock : public QWidget {
    Q_OBJECT
  public:
    explicit CustomRulesBlock(std::shared_ptr<ProviderSettingsModel> model, QWidget* parent = nullptr);
    void refresh();
    const std::vector<CustomRuleRow*>& rows() const { return rows_; }
    QWidget* addButton() const { return add_; }

  private:
    std::shared_ptr<ProviderSettingsModel> model_;
    QVBoxLayout* list_;
    QWidget* add_;
    std::vector<CustomRuleRow*> rows_;
};

}  // namespace AIModelsUI
