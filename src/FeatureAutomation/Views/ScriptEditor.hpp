#pragma once

// The middle pane of the Scripts section: the selected script's name, description, command lines, run
// mode and parameters, edited straight into the scripts model's draft, with the header's actions
// (Duplicate, Export…, Delete, Save, Run or Stop) and the notice bar. While the user types, the lines are
// checked (nothing runs): what keeps the script from running is listed under the lines, which are then
// marked invalid and Run is disabled, and a line says whether the script can run as one transaction.
// Built-in scripts are shown read-only and can be duplicated, exported and run.
//
// Main thread only.

#include <functional>
#include <memory>
#include <vector>

#include <QWidget>

#include "DiduzUI/Design/Property.hpp"
#include "FeatureAutomation/Scripts/ScriptsModel.hpp"
#include "FeatureAutomation/Studio/StudioModel.hpp"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
class QVBoxLayout;

namespace FeatureAutomation {

class ScriptEditor final : public QWidget {
  public:
    ScriptEditor(std::shared_ptr<StudioModel> studio, ScriptsHost host, QWidget* parent = nullptr);
    ~ScriptEditor() override;
    QSize minimumSizeHint() const override;

    // Export asks where through this; null answers nothing (the user cancelled).
    std::function<std::optional<std::filesystem::path>(const std::string& suggested)> chooseExport;

    // The checks of the draft as shown: problems, and the eligibility line.
    QLabel* problems() const { return problems_; }
    QLabel* eligibility() const { return eligibility_; }

  private:
    void update();
    void rebuildParameters(const CommandScript& script, bool builtIn);
    void edit(const std::function<void(CommandScript&)>& change);

    std::shared_ptr<StudioModel> studio_;
    std::shared_ptr<ScriptsModel> model_;
    ScriptsHost host_;
    QLineEdit* name_ = nullptr;
    QLabel* nameLabel_ = nullptr;
    QLabel* example_ = nullptr;
    QLabel* edited_ = nullptr;
    QToolButton* actions_ = nullptr;
    QAction* deleteAction_ = nullptr;
    QPushButton* duplicate_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* run_ = nullptr;
    QPushButton* stop_ = nullptr;
    QWidget* notice_ = nullptr;
    QLabel* noticeText_ = nullptr;
    QLineEdit* summary_ = nullptr;
    QLabel* summaryLabel_ = nullptr;
    QPlainTextEdit* source_ = nullptr;
    QLabel* problems_ = nullptr;
    QRadioButton* stepByStep_ = nullptr;
    QRadioButton* transaction_ = nullptr;
    QLabel* eligibility_ = nullptr;
    QWidget* parameters_ = nullptr;
    QVBoxLayout* parameterRows_ = nullptr;
    std::vector<std::string> shownParameters_;
    std::optional<Platform::Uuid> shownScript_;
    bool updating_ = false;
    std::vector<DiduzUI::Subscription> watches_;
};

}  // namespace FeatureAutomation
