#pragma once

// The whole Python Studio pane of one window: the sidebar (scripts with inline rename and a review mark,
// the interpreter panel), the toolbar (Run, Stop, snippets, the time limit, the restricted-mode control and
// the run's status) over the code editor, which sits above the results area in a ResizableStack; or, when a
// finished search found no interpreter, the guidance for installing Python on this system. It presents
// what the model asks of the user: the consent sheet, the question before leaving restricted mode, and the
// studio's messages. Ctrl+Return and keypad Enter run, Ctrl+. stops.

#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "DiduzUI/Design/Property.hpp"

class QListWidget;
class QStackedWidget;
class QPushButton;
class QDoubleSpinBox;
class QSpinBox;
class QToolButton;
class QLabel;
class QVBoxLayout;
class QComboBox;

namespace DiduzUI {
class WorkbookSession;
class AccessibleToolButton;
}
namespace FeaturePython {
class PythonStudioModel;
}

namespace FeaturePython::Views {

class StudioResultsView;
class ResizableStack;
class CodeEditorView;

class PythonStudioView : public QWidget {
    Q_OBJECT
  public:
    PythonStudioView(std::shared_ptr<PythonStudioModel> model, QWidget* parent = nullptr);
    ~PythonStudioView() override;

    const std::shared_ptr<PythonStudioModel>& model() const { return model_; }
    QPlainTextEdit* editor() const;
    CodeEditorView* codeView() const { return codeView_; }
    StudioResultsView* results() const { return results_; }
    QListWidget* scriptList() const { return scripts_; }
    QPushButton* runButton() const { return run_; }
    QWidget* restrictedControl() const;
    QWidget* interpreterPanel() const { return interpreterPanel_; }
    // True while the guidance for a machine without Python is shown.
    bool showsGuidance() const;
    // Opens the restricted-mode explanation under its button, which shows as pressed while it is open.
    void showRestrictedInfo();
    QToolButton* restrictedInfoButton() const;

    // Opens "Packages & Environment" for the chosen interpreter.
    void showEnvironment();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QWidget* buildStudio();
    QWidget* buildGuidance();
    QWidget* buildSidebar(QWidget* parent);
    QWidget* buildToolbar(QWidget* parent);
    QWidget* buildInterpreterPanel(QWidget* parent);
    void refresh();
    void refreshScripts();
    void refreshEditor();
    // The inline rename of a script's row: begun by a double click or the row's menu, committed by Return
    // or by leaving the field, cancelled by Escape.
    void beginRename(const std::string& id);
    void commitRename(const std::string& id);
    void cancelRename();
    void refreshInterpreter();
    void presentRequests();
    void showInfoOpen();
    void chooseInterpreter();

    std::shared_ptr<PythonStudioModel> model_;
    QStackedWidget* pages_ = nullptr;
    QListWidget* scripts_ = nullptr;
    QStackedWidget* editorArea_ = nullptr;
    CodeEditorView* codeView_ = nullptr;
    StudioResultsView* results_ = nullptr;
    QPushButton* run_ = nullptr;
    QPushButton* stop_ = nullptr;
    QLabel* scriptName_ = nullptr;
    QLabel* noScripts_ = nullptr;
    QDoubleSpinBox* timeLimit_ = nullptr;
    DiduzUI::AccessibleToolButton* restrictedButton_ = nullptr;
    DiduzUI::AccessibleToolButton* restrictedInfo_ = nullptr;
    QPointer<QWidget> restrictedPopup_;
    QWidget* interpreterPanel_ = nullptr;
    QToolButton* interpreterMenu_ = nullptr;
    QLabel* interpreterSource_ = nullptr;
    QLabel* interpreterPath_ = nullptr;
    QWidget* packageChips_ = nullptr;
    QLabel* lookingFor_ = nullptr;
    QPushButton* environment_ = nullptr;
    QPushButton* rescanGuidance_ = nullptr;
    std::string renaming_;  // the script whose name is being edited; empty when none
    std::int64_t shownRevision_ = -1;
    bool presenting_ = false;
    DiduzUI::Subscription subscription_;
};

}  // namespace FeaturePython::Views
