#pragma once

// The API Explorer section ("studio-explorer"): the endpoint list with its filter and the saved
// requests on the left; for the chosen route, the request editor (path and query values, the body as a
// form built from the command's schema or as raw JSON, the studio token's scopes, the preview switch),
// its footer (problem, notice, Copy as, Save, Send on Ctrl+Return) and the response pane on the right,
// or under the request where the section is too narrow for the three side by side.
// Everything it shows follows the window's ExplorerModel; it keeps no request state of its own.
//
// Main thread only.

#include <map>
#include <memory>
#include <vector>

#include <QWidget>

#include "DiduzUI/Design/Property.hpp"
#include "FeatureAutomation/Studio/StudioModel.hpp"

class QAction;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QTimer;
class QToolButton;
class QListWidget;
class QVBoxLayout;

namespace FeatureAutomation {

class JSONView;
namespace StudioWidgets {
class ProblemLine;
}

class ExplorerView final : public QWidget {
  public:
    ExplorerView(std::shared_ptr<StudioModel> studio, std::shared_ptr<DiduzAPIHost::AutomationAPIService> service,
                 QWidget* parent = nullptr);

    // Narrower than this, the response pane goes under the request instead of beside it.
    static constexpr int sideBySideWidth = 1000;

  protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    QWidget* buildList();
    QWidget* buildRequestPane();
    QWidget* buildResponsePane();
    void refillList();
    void rebuildRequest();    // the rows of a newly chosen route
    void showRequestValues(); // the model's values into the rows
    void showBodyMode();
    void showScopes();
    void showResponse();
    void showFooter();
    void showMarks();  // the invalid marks of the input the problem points at
    void setBodyMode(bool raw);
    // The workbook menu in the block that takes the workbook's identifier for this route, or hidden.
    void placeWorkbookMenu();
    void fillWorkbookMenu();

    std::shared_ptr<StudioModel> studio_;
    std::shared_ptr<ExplorerModel> model_;
    std::shared_ptr<DiduzAPIHost::AutomationAPIService> service_;
    std::vector<DiduzUI::Subscription> watches_;
    bool writing_ = false;  // the view is writing into the model: no echo back into the rows

    QLineEdit* search_ = nullptr;
    QListWidget* list_ = nullptr;
    QStackedWidget* right_ = nullptr;
    QSplitter* panes_ = nullptr;
    QLabel* method_ = nullptr;
    QLabel* path_ = nullptr;
    QLabel* command_ = nullptr;  // the command that serves the route, for a command route
    QLabel* details_ = nullptr;
    QWidget* pathBox_ = nullptr;  // shown only for a route with path parameters
    QVBoxLayout* pathRows_ = nullptr;
    QToolButton* workbookMenu_ = nullptr;
    QHBoxLayout* pathHead_ = nullptr;
    QHBoxLayout* queryHead_ = nullptr;
    QHBoxLayout* bodyHead_ = nullptr;
    QVBoxLayout* queryRows_ = nullptr;
    QWidget* queryBox_ = nullptr;
    QWidget* bodyBox_ = nullptr;
    QToolButton* formMode_ = nullptr;
    QToolButton* jsonMode_ = nullptr;
    QWidget* formBox_ = nullptr;
    QVBoxLayout* formRows_ = nullptr;
    QPlainTextEdit* raw_ = nullptr;
    QLabel* noBody_ = nullptr;
    QWidget* scopesBox_ = nullptr;
    QCheckBox* preview_ = nullptr;
    StudioWidgets::ProblemLine* problem_ = nullptr;
    QLabel* notice_ = nullptr;
    QAction* includeToken_ = nullptr;  // in the Copy as menu
    QWidget* offNote_ = nullptr;       // shown while the server is off
    QLabel* offNoteText_ = nullptr;
    QTimer* statusPoll_ = nullptr;
    bool shownRunning_ = false;
    QPushButton* send_ = nullptr;
    QWidget* saveRow_ = nullptr;
    QLineEdit* saveName_ = nullptr;
    QLabel* responseStatus_ = nullptr;
    JSONView* responseJSON_ = nullptr;
    QToolButton* copyResponse_ = nullptr;
    std::map<std::string, QLineEdit*> pathEdits_, queryEdits_;
    std::map<std::string, QWidget*> fieldEdits_;
};

}  // namespace FeatureAutomation
