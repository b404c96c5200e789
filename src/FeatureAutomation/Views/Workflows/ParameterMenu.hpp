#pragma once

// The parameter token menu: the braces button at the end of a step field's row. Its menu offers the
// selected workflow's parameters, the current file's values when the step runs inside a For each file
// step, and the run's built-in values, each titled by its description, two spaces and its token.
// Choosing one hands the token alone ("{{name}}") to the host, which puts it into its field; the menu
// selects, focuses and validates nothing. The items are read from the model each time the menu opens,
// so a parameter added in the settings is offered the next time. Main thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QToolButton>

#include "FeatureAutomation/Workflows/AutomationModel.hpp"

namespace FeatureAutomation {

class ParameterMenu : public QToolButton {
  public:
    struct Item {
        std::string title;  // "Position in the batch  {{index}}"
        std::string token;  // "{{index}}"
    };
    struct Section {
        std::string header;
        std::vector<Item> items;
    };
    // The sections in their order, each only when it has something to offer: "Parameters" (the
    // workflow's, in its order), "Current file" (only `inBatch`) and "Built-in values" (always).
    static std::vector<Section> sections(const Workflow* workflow, bool inBatch);

    ParameterMenu(std::shared_ptr<AutomationModel> model, bool inBatch, std::function<void(const std::string& token)> insert,
                  QWidget* parent = nullptr);

  private:
    void fill();
    std::shared_ptr<AutomationModel> model_;
    bool inBatch_;
    std::function<void(const std::string&)> insert_;
};

}  // namespace FeatureAutomation
