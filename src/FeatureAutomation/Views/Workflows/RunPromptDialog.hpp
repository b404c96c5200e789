#pragma once

// The sheet that settles what a run needs before it starts: the parameters form (a control per
// parameter, "Choose…" file panels that also grant the location, the problems of the last attempt) and
// the trust form (what the run reads and writes, the folder a run-time path may write in, one line per
// step that runs code, the workbook line and the step summary). Its buttons hand over to the model;
// closing it clears the model's prompt. Window-modal over the pane.

#include <memory>

#include <QDialog>

#include "FeatureAutomation/Workflows/AutomationModel.hpp"

namespace FeatureAutomation {

class RunPromptDialog : public QDialog {
  public:
    RunPromptDialog(std::shared_ptr<AutomationModel> model, QWidget* parent);
    // Shows the model's current prompt (replacing the content for a prompt of the other kind, keeping
    // typed values for a new parameters prompt).
    void refresh();
    const RunPrompt& shown() const { return shown_; }
    // Whether a parameter is written through an output-file field and never read through another.
    static bool isOutput(const Workflow& workflow, const std::string& name);

  protected:
    void reject() override;

  private:
    void buildParameters();
    void buildTrust();
    std::shared_ptr<AutomationModel> model_;
    RunPrompt shown_;
    AutomationModel::Values values_;
    bool built_ = false;
};

}  // namespace FeatureAutomation
