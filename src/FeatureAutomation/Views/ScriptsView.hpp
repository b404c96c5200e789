#pragma once

// The Scripts section of the studio ("studio-scripts"): the list of the user's scripts and of the
// examples on the left, and for the selected script the editor and the run, history and versions column
// (or an empty state with New Script); in a pane too narrow for the three side by side, that column
// stands under the editor. The first time it is shown it reads the lists from the store; the
// prompt sheet asks for parameter values before a run.
//
// File choosers go through ScriptPanels, which tests replace.
//
// Main thread only.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include "DiduzUI/Design/Property.hpp"
#include "FeatureAutomation/Studio/StudioModel.hpp"

class QListWidget;
class QSplitter;
class QStackedWidget;

namespace DiduzAPIHost {
class AutomationAPIService;
}

namespace FeatureAutomation {

class ScriptDetail;
class ScriptEditor;

namespace ScriptPanels {
// An existing file or folder to open, or a file to save (with a suggested name); none when cancelled.
using Open = std::function<std::optional<std::filesystem::path>(QWidget* parent, bool folder, const std::string& message)>;
using Save = std::function<std::optional<std::filesystem::path>(QWidget* parent, const std::string& suggested, const std::string& message)>;
Open& open();
Save& save();
}  // namespace ScriptPanels

// The values of a script's parameters before it runs: one field per parameter (reading and writing the
// model's prompt values), "Choose…" for files and folders, the run-mode note, Cancel (Escape) and Run
// (Return), which closes the sheet and starts the run.
class ScriptPromptSheet final : public QDialog {
  public:
    ScriptPromptSheet(std::shared_ptr<ScriptsModel> model, ScriptsHost host, AutomationConsole::ConsoleEnvironment environment,
                      QWidget* parent = nullptr);
};

class ScriptsView final : public QWidget {
  public:
    ScriptsView(std::shared_ptr<StudioModel> studio, std::shared_ptr<DiduzAPIHost::AutomationAPIService> service,
                QWidget* parent = nullptr);
    ScriptsView(std::shared_ptr<StudioModel> studio, ScriptsHost host, QWidget* parent = nullptr);
    ~ScriptsView() override;

    const std::shared_ptr<ScriptsModel>& model() const { return model_; }
    QListWidget* list() const { return list_; }
    ScriptEditor* editor() const { return editor_; }
    ScriptPromptSheet* promptSheet() const { return prompt_.data(); }

  protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    // The width the list, the editor and the detail need side by side; below it the detail stands under
    // the editor.
    int besideWidth() const;
    void showList();
    void showPanes();
    void showPrompt(bool show);

    std::shared_ptr<StudioModel> studio_;
    std::shared_ptr<ScriptsModel> model_;
    ScriptsHost host_;
    QListWidget* list_ = nullptr;
    QStackedWidget* right_ = nullptr;
    QSplitter* split_ = nullptr;
    QSplitter* panes_ = nullptr;
    QWidget* listPane_ = nullptr;
    ScriptEditor* editor_ = nullptr;
    ScriptDetail* detail_ = nullptr;
    QPointer<ScriptPromptSheet> prompt_;
    std::vector<DiduzUI::Subscription> watches_;
};

}  // namespace FeatureAutomation
