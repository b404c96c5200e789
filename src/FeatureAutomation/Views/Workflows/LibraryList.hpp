#pragma once

// The list of workflows a window reaches: those in its workbook, the user's library and the built-in
// templates, each row selecting its workflow, with a row menu (duplicate into the workbook or the
// library, export, delete) and the New and Import buttons. The workflow menu holds the same commands
// for the selected workflow; the compact top bar and the application's actions use it.

#include <memory>

#include <QMenu>
#include <QScrollArea>

#include "FeatureAutomation/Workflows/AutomationModel.hpp"

namespace FeatureAutomation {

class LibraryList : public QScrollArea {
  public:
    explicit LibraryList(std::shared_ptr<AutomationModel> model, QWidget* parent = nullptr);
    void rebuild();

  private:
    std::shared_ptr<AutomationModel> model_;
};

namespace WorkflowMenu {
// New (workbook, library), Import…, then for the selected workflow Duplicate, Export… and Delete.
QMenu* make(const std::shared_ptr<AutomationModel>& model, QWidget* parent);
// The file panels of the menu; tests replace them ("" for a cancelled panel).
void importFromPanel(const std::shared_ptr<AutomationModel>& model, QWidget* parent);
void exportToPanel(const std::shared_ptr<AutomationModel>& model, QWidget* parent);
}  // namespace WorkflowMenu

}  // namespace FeatureAutomation
