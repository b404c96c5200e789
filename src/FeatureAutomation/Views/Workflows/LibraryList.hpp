#pragma once

// The list of workflows a window reaches: those in its workbook, the user's library and the built-in
// templates, each row selecting its workflow and showing its step count, with a row menu (duplicate,
// copy into this workbook, delete) and an action bar (New, Duplicate, Export, Delete). The compact top
// bar's workflow menu lists the same workflows to switch between, and where the selected one runs.

#include <memory>

#include <string>
#include <utility>
#include <vector>

#include <QMenu>
#include <QScrollArea>
#include <QToolButton>

#include "FeatureAutomation/Workflows/AutomationModel.hpp"

namespace FeatureAutomation {

class LibraryList : public QWidget {
  public:
    explicit LibraryList(std::shared_ptr<AutomationModel> model, QWidget* parent = nullptr);
    void rebuild();

  private:
    std::shared_ptr<AutomationModel> model_;
    QScrollArea* scroll_ = nullptr;
    QToolButton* delete_ = nullptr;
};

namespace WorkflowMenu {
// The places workflows are kept, in order, with their headings.
std::vector<std::pair<AutomationModel::Source, std::string>> sections();
// A workflow's name as the list shows it: a template's looked up, any other as stored.
std::string displayName(const Workflow& w, AutomationModel::Source source);
// The compact pane's workflow menu: the workflows of each place to switch to, New (library, workbook),
// Duplicate, and where the selected workflow runs.
QMenu* make(const std::shared_ptr<AutomationModel>& model, QWidget* parent);
// The library's New menu: New (library, workbook) and Import.
QMenu* makeNew(const std::shared_ptr<AutomationModel>& model, QWidget* parent);
// A row's context menu: Duplicate, Copy into this workbook (library and templates), Delete (not templates).
QMenu* makeRow(const std::shared_ptr<AutomationModel>& model, const Platform::Uuid& id, AutomationModel::Source source,
               QWidget* parent);
// The file panels of the menus.
void importFromPanel(const std::shared_ptr<AutomationModel>& model, QWidget* parent);
void exportToPanel(const std::shared_ptr<AutomationModel>& model, QWidget* parent);
}  // namespace WorkflowMenu

}  // namespace FeatureAutomation
