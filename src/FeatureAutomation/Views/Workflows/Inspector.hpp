#pragma once

// The inspector beside the canvas: with a step selected, its form (one editor per field of its kind,
// committing on Return or focus loss; file fields with a "Choose…" file panel that also grants the run
// that location, and "Use selection" for ranges and cells; the step's error policy and its findings);
// without one, the workflow's settings (summary, error policy) and its parameter editor, whose rename
// rewrites every reference. The parameter token menu inserts "{{name}}" into the focused text field.

#include <functional>
#include <memory>

#include <QScrollArea>

#include "FeatureAutomation/Workflows/AutomationModel.hpp"

namespace FeatureAutomation {

class Inspector : public QScrollArea {
  public:
    // `chooseFile(save, folder, message, suggested)` runs the file panel (a modal QFileDialog by default);
    // tests replace it.
    using FilePanel = std::function<std::optional<std::string>(bool save, bool folder, const std::string& message,
                                                               const std::string& suggested)>;
    explicit Inspector(std::shared_ptr<AutomationModel> model, QWidget* parent = nullptr);
    void rebuild();
    static FilePanel& filePanel();

  private:
    QWidget* stepForm(const DiduzAutomation::WorkflowItem& item, const IndexPath& path, QWidget* parent);
    QWidget* settingsForm(const Workflow& workflow, QWidget* parent);
    QWidget* fieldEditor(const DiduzAutomation::WorkflowStep& step, const DiduzAutomation::StepField& field, const IndexPath& path,
                         QWidget* parent);
    std::shared_ptr<AutomationModel> model_;
};

}  // namespace FeatureAutomation
