#pragma once

// The workflow editor of one window: the top bar (the workflow's name and trust chip, the Editor, Run,
// History and Schedule tabs, where the workflow runs, Validate and Run or Stop), the notice bar, and the
// tab's content (library list, flow canvas and inspector side by side on the Editor tab). Below 980
// points wide the pane is compact: no library list (the workflow menu sits before the name instead), a
// narrower inspector, no mode picker and only the selected tab's title. It presents the run prompt
// whenever the model holds one. Keys: Ctrl+R runs, Ctrl+. stops.
//
// The pane rebuilds a part only when what that part shows has changed (the canvas for the workflow and
// its findings, the inspector for the selected step), so a run's progress never resets a field being
// typed in.

#include <memory>
#include <string>

#include <QWidget>

#include "FeatureAutomation/Workflows/AutomationModel.hpp"

class QStackedWidget;
class QLabel;
class QPushButton;
class QComboBox;
class QToolButton;
class QHBoxLayout;

namespace FeatureAutomation {

class FlowCanvas;
class Inspector;
class LibraryList;
class RunView;
class HistoryView;
class RunPromptDialog;
class ScheduleView;
namespace WorkflowKit {
class CommitField;
}

class AutomationPane : public QWidget {
  public:
    explicit AutomationPane(std::shared_ptr<AutomationModel> model, QWidget* parent = nullptr);
    ~AutomationPane() override;
    const std::shared_ptr<AutomationModel>& model() const { return model_; }
    bool isCompact() const { return compact_; }
    // Applies the model's state now (normally deferred to the event loop after a change).
    void refresh();
    RunPromptDialog* promptDialog() const { return dialog_; }
    ScheduleView* scheduleView() const { return schedule_; }
    static constexpr int compactWidth = 980;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildTopBar(QHBoxLayout* bar);
    void refreshTopBar();
    void scheduleRefresh();
    void refreshPrompt();

    std::shared_ptr<AutomationModel> model_;
    DiduzUI::Subscription subscription_, added_;
    bool focusFirstField_ = false;
    bool compact_ = false, pending_ = false;
    std::string canvasKey_, inspectorKey_, libraryKey_, runKey_, historyKey_;

    QToolButton* workflowMenu_ = nullptr;
    WorkflowKit::CommitField* name_ = nullptr;
    QLabel* nameLabel_ = nullptr;
    QLabel* trust_ = nullptr;
    std::vector<QPushButton*> tabs_;
    QComboBox* mode_ = nullptr;
    QPushButton* validate_ = nullptr;
    QPushButton* run_ = nullptr;
    QWidget* notice_ = nullptr;
    QLabel* noticeText_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    LibraryList* library_ = nullptr;
    QWidget* libraryRule_ = nullptr;
    FlowCanvas* canvas_ = nullptr;
    Inspector* inspector_ = nullptr;
    RunView* runView_ = nullptr;
    HistoryView* history_ = nullptr;
    RunPromptDialog* dialog_ = nullptr;
    ScheduleView* schedule_ = nullptr;
    AutomationModel::Tab shownTab_ = AutomationModel::Tab::editor;
};

}  // namespace FeatureAutomation
