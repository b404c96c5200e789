#pragma once

// The inspector beside the canvas: with a step selected, its form (one editor per field of its kind,
// committing on Return or focus loss; file fields with a "Choose…" file panel that also grants the run
// that location, and "Use selection" for ranges and cells; the step's error policy and its findings);
// without one, the workflow's settings (summary, error policy) and its parameter editor, whose rename
// rewrites every reference. The parameter token menu inserts "{{name}}" into the focused text field.
//
// The form is built again when another step (or none) is selected, the workflow's parameters change or
// the pane builds everything again; when only the shown step's settings or findings changed, each editor
// that does not show its value yet takes it where it is (never one the user is typing in), and only the
// findings are laid out again, so the field being edited keeps the focus.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QScrollArea>

#include "DiduzCore/Model/Address.hpp"
#include "FeatureAutomation/Workflows/AutomationModel.hpp"

namespace FeatureAutomation {

class Inspector : public QScrollArea {
  public:
    // `chooseFile(save, folder, message, suggested)` runs the file panel (a modal QFileDialog by default);
    // tests replace it.
    using FilePanel = std::function<std::optional<std::string>(bool save, bool folder, const std::string& message,
                                                               const std::string& suggested)>;
    explicit Inspector(std::shared_ptr<AutomationModel> model, QWidget* parent = nullptr);
    // Builds the form again; the field that had the focus (by its object name) gets it back.
    void rebuild();
    // Follows the model in place where the form still fits what is selected (see above), else rebuilds.
    void refresh();
    static FilePanel& filePanel();
    // What a range field takes from the selection: the sheet's name quoted where a formula needs it,
    // "!", then the range in A1 form (one cell as a cell, whole columns as B:B).
    static std::string selectionText(const std::string& sheet, const DiduzCore::RangeRef& range);
    // True when refresh() would keep the form as it is: the same workflow, step and parameters shown.
    bool fitsModel() const;
    // Runs the commit of a value typed into a step's field (`change` hands it to the model). Without one
    // set, the change runs as it comes; the pane sets one that shows the change before the key returns.
    using CommitRunner = std::function<void(const std::function<void()>& change)>;
    void setCommitRunner(CommitRunner runner) { *runner_ = std::move(runner); }

  private:
    QWidget* stepForm(const DiduzAutomation::WorkflowItem& item, const IndexPath& path, QWidget* parent);
    QWidget* settingsForm(const Workflow& workflow, QWidget* parent);
    QWidget* parameterCard(const DiduzAutomation::WorkflowParameter& parameter, std::size_t index,
                           QWidget* parent);
    QWidget* fieldEditor(const DiduzAutomation::WorkflowStep& step, const DiduzAutomation::StepField& field, const IndexPath& path,
                         QWidget* parent);
    void build();
    void showFindings(const std::vector<DiduzAutomation::WorkflowDiagnostic>& findings, bool first);
    std::shared_ptr<AutomationModel> model_;
    // What the form was built for or shows now.
    std::optional<IndexPath> path_;
    std::optional<DiduzAutomation::WorkflowItem> item_;
    std::vector<DiduzAutomation::WorkflowParameter> parameters_;
    std::string summary_;
    DiduzAutomation::ErrorPolicy onError_ = DiduzAutomation::ErrorPolicy::stop;
    bool hasWorkflow_ = false, editable_ = false;
    std::optional<Platform::Uuid> workflowID_;
    AutomationModel::Source source_ = AutomationModel::Source::template_;
    std::vector<std::pair<int, std::string>> findings_;  // severity and message
    QWidget* notes_ = nullptr;
    // Each editor of the step form shows its value of the given step unless it shows it already.
    std::vector<std::function<void(const DiduzAutomation::WorkflowItem&)>> stepSyncs_;
    // Each editor of the settings form shows its value of the given workflow.
    std::vector<std::function<void(const DiduzAutomation::Workflow&)>> settingsSyncs_;
    // Held for the editors' commits, which run the change alone once the inspector is going.
    std::shared_ptr<CommitRunner> runner_ = std::make_shared<CommitRunner>();
};

}  // namespace FeatureAutomation
