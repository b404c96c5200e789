#pragma once

// The assistant pane of a window: the header, the test marker of a scripted engine, the availability
// banner, the task picker with its scope line, the request field, the run and stop buttons (Ctrl+. stops
// a run), the blocker, the disclosure of the exact text that will be shared, then the output of the last
// run (error card, streamed answer with its number check, result cards) and the facts the engine worked
// out for the selected task. Every user decision is a call into the window's AssistantModel; the pane
// redraws from the model's state. Main thread only.

#include <memory>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>

#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeatureIntelligence/AssistantModel.hpp"

class QLabel;
class QVBoxLayout;
class QPushButton;

namespace FeatureIntelligence::Views {

class AccentButton;

class AssistantPanel : public QScrollArea {
    Q_OBJECT
  public:
    AssistantPanel(std::shared_ptr<AssistantModel> model, DiduzUI::WorkbookSession& session, QWidget* parent = nullptr);
    ~AssistantPanel() override;

    AssistantModel& model() const { return *model_; }
    // Applies pending model changes now instead of on the next event-loop turn (tests, pictures).
    void sync();
    // The scope line for the current selection and task.
    std::string scopeText() const;
    // A number through the workspace's cell display, anything else through the validator's preview.
    std::string display(const DiduzCore::Value& value) const;

    QComboBox* taskPicker() const { return picker_; }
    QPlainTextEdit* requestField() const { return request_; }
    AccentButton* runButton() const { return run_; }
    QPushButton* stopButton() const { return stop_; }
    QToolButton* disclosure() const { return disclosure_; }
    QWidget* outputArea() const { return output_; }
    QWidget* computedArea() const { return computed_; }

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void schedule();
    void updateControls();
    void rebuildBanner();
    void rebuildOutput();
    void rebuildComputed();
    void chainFocus();
    void fitRequestField();
    void focusRequestField();
    QWidget* results(AssistantTask task, QWidget* parent);
    QWidget* numberCheck(const std::vector<std::string>& numbers, QWidget* parent);

    std::shared_ptr<AssistantModel> model_;
    DiduzUI::WorkbookSession& session_;
    std::weak_ptr<DiduzUI::WorkbookSession> weakSession_;
    std::vector<DiduzUI::Subscription> subscriptions_;
    bool scheduled_ = false, bannerDirty_ = true, outputDirty_ = true, computedDirty_ = true, shown_ = false, refocusRequest_ = false;

    QVBoxLayout* column_ = nullptr;
    QWidget* banner_ = nullptr;
    QVBoxLayout* bannerHost_ = nullptr;
    QComboBox* picker_ = nullptr;
    QLabel* scope_ = nullptr;
    QPlainTextEdit* request_ = nullptr;
    AccentButton* run_ = nullptr;
    QPushButton* stop_ = nullptr;
    QLabel* blocker_ = nullptr;
    QToolButton* disclosure_ = nullptr;
    QWidget* disclosed_ = nullptr;
    QCheckBox* samples_ = nullptr;
    QLabel* emptyContext_ = nullptr;
    QPlainTextEdit* contextText_ = nullptr;
    QLabel* footnote_ = nullptr;
    QWidget* output_ = nullptr;
    QWidget* computed_ = nullptr;
};

}  // namespace FeatureIntelligence::Views
