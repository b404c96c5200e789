#pragma once

// The Data Studio's SQL mode: the editor, a toolbar (Run or Cancel, the shortcut hint, the summary of
// the last run, the History menu, Save as Dataset), the error of the last run, and the result grid or,
// before any result, an introduction with starter queries on the first datasets.

#include <memory>

#include <QWidget>

#include "FeatureData/Studio/DataStudioModel.hpp"
#include "FeatureData/Views/StudioWidgets.hpp"

class QHBoxLayout;
class QStackedWidget;
class QToolButton;

namespace FeatureData {

class DatasetGridPanel;
class SQLEditor;

class SQLConsole : public QWidget {
    Q_OBJECT
  public:
    SQLConsole(std::shared_ptr<DataStudioModel> studio, QWidget* parent = nullptr);
    ~SQLConsole() override;
    SQLEditor& editor() { return *editor_; }
    QPushButton& runButton() { return *run_; }
    QPushButton& cancelButton() { return *cancel_; }
    QLabel& summary() { return *summary_; }
    Studio::Banner& errorBanner() { return *error_; }
    QToolButton& historyButton() { return *history_; }
    QPushButton& saveButton() { return *save_; }
    DatasetGridPanel& results() { return *grid_; }
    void refresh();

  private:
    std::shared_ptr<DataStudioModel> studio_;
    SQLEditor* editor_;
    QPushButton* run_;
    QPushButton* cancel_;
    QLabel* summary_;
    QToolButton* history_;
    QPushButton* save_;
    Studio::Banner* error_;
    QStackedWidget* area_;
    DatasetGridPanel* grid_;
    QWidget* hints_;
    QHBoxLayout* starters_;
    std::vector<std::string> starterNames_;
    DiduzUI::Subscription watch_;
};

}  // namespace FeatureData
