#pragma once

// The workflow editor of one window: the top bar (the workflow's name and trust chip, the Editor, Run,
// History and Schedule tabs, where the workflow runs, Validate and Run or Stop), the notice bar, and the
// tab's content (library list, flow canvas and inspector side by side on the Editor tab). Below 980
// points wide the pane is compact: no library list (the workflow menu sits before the name instead), a
// narrower inspector, no mode picker and only the selected tab's title. Below 620 it is narrow too: the
// top bar's parts flow onto lines and the inspector stands under the canvas, across the pane's width, so
// that the narrowest studio shows every part whole. It presents the run prompt
// whenever the model holds one. Keys: Ctrl+R runs, Ctrl+. stops.
//
// The pane rebuilds a part only when what that part shows has changed: the canvas and the inspector when
// another workflow is selected or steps are inserted, moved or removed; when steps were only replaced in
// place, the canvas updates those cards and the badges whose findings changed, and the inspector its
// editors where they are. A run's progress never resets a field being typed in, and an edit never takes
// the focus from the field it came from. Changes reach the pane in the next turn of the event loop, all
// the changes of one turn in one refresh; a value committed in the inspector is shown before its key or
// focus change returns when the pane can update in place (and what was waiting is shown with it).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QIcon>
#include <QSizePolicy>
#include <QWidget>

#include "FeatureAutomation/Workflows/AutomationModel.hpp"

class QStackedWidget;
class QBoxLayout;
class QHBoxLayout;
class QVBoxLayout;
namespace DiduzUI {
class FlowLayout;
}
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
class SymbolChip;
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
    static constexpr int narrowWidth = 620;
    bool isNarrow() const { return narrow_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildTopBar(QHBoxLayout* bar);
    void refreshTopBar();
    // Lays the top bar and the editor out for the narrow pane, or back as they were.
    void arrangeNarrow(bool narrow);
    void fitPages();
    void scheduleRefresh();
    // Runs the commit of an inspector field, then the refresh it calls for at once where that keeps the
    // widgets as they are; a change that needs parts built again waits for the event to be over.
    void commitFromInspector(const std::function<void()>& change);
    bool refreshesInPlace() const;
    void refreshPrompt();

    std::shared_ptr<AutomationModel> model_;
    DiduzUI::Subscription subscription_, added_;
    bool focusFirstField_ = false;
    bool compact_ = false;
    bool narrow_ = false;
    bool pending_ = false;     // a refresh is due
    bool posted_ = false;      // and asked of the event loop
    bool holding_ = false;     // a commit runs whose refresh follows it directly
    bool refreshing_ = false;
    // What the canvas and the library list show, compared to tell whether they must be built again.
    struct CanvasKey {
        AutomationModel::Source source = AutomationModel::Source::template_;
        bool editable = false;
        std::optional<Platform::Uuid> id;
        const Workflow* held = nullptr;  // the list entry: the same workflow held elsewhere is built again
        std::size_t steps = 0;
        friend bool operator==(const CanvasKey&, const CanvasKey&) = default;
    };
    struct LibraryKey {
        std::uint64_t listSerial = 0;
        std::size_t workbookFlows = 0, libraryFlows = 0;
        friend bool operator==(const LibraryKey&, const LibraryKey&) = default;
    };
    static CanvasKey canvasKey(const AutomationModel& m);
    static LibraryKey libraryKey(const AutomationModel& m);
    std::optional<CanvasKey> canvasKey_;  // none: nothing built yet
    std::optional<LibraryKey> libraryKey_;
    std::string runKey_, historyKey_;
    std::uint64_t editSerial_ = UINT64_MAX;  // the model's edit serial last shown: none yet
    std::optional<bool> runShown_;           // whether the Run button shows Stop
    std::string noticeShown_;           // the notice's text last set
    std::optional<bool> noticeTone_;    // whether the bar is styled for an error: none, not styled yet
    struct TopBarState {
        const Workflow* workflow = nullptr;
        std::string name;
        AutomationModel::Source source;
        bool editable, trusted;
        AutomationModel::Tab tab;
        bool runsOnOpenWorkbook;
        AutomationModel::Phase phase;
        bool compact;
        std::int64_t errors;
        bool hasSteps;
        friend bool operator==(const TopBarState&, const TopBarState&) = default;
    };
    std::optional<TopBarState> topBar_;

    QWidget* barHolder_ = nullptr;
    QVBoxLayout* barLines_ = nullptr;  // the bar's row, then the lines it flows onto when narrow
    QHBoxLayout* bar_ = nullptr;
    DiduzUI::FlowLayout* narrowBar_ = nullptr;
    std::vector<std::pair<QWidget*, int>> barPlaces_;  // the widgets moved onto the lines, and their places in the row
    QBoxLayout* editorRow_ = nullptr;
    std::vector<QSizePolicy> pagePolicies_;  // each tab page's own, kept while the narrow pane ignores hidden pages
    QWidget* inspectorRule_ = nullptr;
    QToolButton* workflowMenu_ = nullptr;
    WorkflowKit::CommitField* name_ = nullptr;
    QLabel* nameLabel_ = nullptr;
    WorkflowKit::SymbolChip* trust_ = nullptr;
    std::vector<QPushButton*> tabs_;
    std::vector<QIcon> compactTabIcons_;  // the unselected tabs' icons in the compact bar
    QIcon compactValidateIcon_;
    QComboBox* mode_ = nullptr;
    QPushButton* validate_ = nullptr;
    QPushButton* run_ = nullptr;
    QWidget* notice_ = nullptr;
    QLabel* noticeIcon_ = nullptr;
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
