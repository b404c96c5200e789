#pragma once

// The cards of an agent run in the AI conversation, each over the record it shows and the actions it
// hands the user's decision to: the approval card (with its change preview, code review and the sheet
// that edits the proposed input), the cloud disclosure card and its sheet, the question card, the
// activity timeline and the report card with its usage line. Cards keep only presentation state (show
// all, raw event shown, typed answer); a decision goes to the action and the model removes the record,
// which removes the card. Every text from a record, a model or a provider is shown as plain text.
// Main thread only.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include "DiduzAgent/Events/RunReport.hpp"
#include "DiduzAgent/Interaction/Interaction.hpp"
#include "FeatureAI/RunState.hpp"
#include "FeatureAI/Views/AIKit.hpp"

class QCheckBox;
class QLabel;
class QBoxLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace FeatureAI::Views {

QColor toneColor(Tone tone);

// ---- change preview ----
class ChangePreviewView : public QWidget {
    Q_OBJECT
  public:
    ChangePreviewView(const DiduzCommands::ChangeSet& preview, bool* showsAll, QWidget* parent = nullptr);
    int visibleRows() const { return visibleRows_; }
    QPushButton* toggle() const { return toggle_; }

  private:
    void build();
    DiduzCommands::ChangeSet preview_;
    bool* showsAll_;
    QVBoxLayout* layout_;
    QPushButton* toggle_ = nullptr;
    int visibleRows_ = 0;
};

QWidget* codeReviewView(const DiduzAgent::AgentApprovalRequest& request, QWidget* parent = nullptr);

// ---- approval ----
struct ApprovalActions {
    std::function<void(const DiduzAgent::AgentApprovalDecision&)> decide;
    std::function<void()> showOnGrid;  // empty: the change has no target cells
};

// The edit of a proposed input: pretty JSON in a monospaced editor; Preview Again accepts only a JSON
// object (read with the depth-capped parser), Cancel sends nothing.
class ModifyInputSheet : public QDialog {
    Q_OBJECT
  public:
    ModifyInputSheet(const DiduzAgent::AgentApprovalRequest& request, QWidget* parent = nullptr);
    QPlainTextEdit* editor() const { return editor_; }
    std::optional<std::string> problem() const;
    const std::optional<DiduzCommands::JSONValue>& result() const { return result_; }
    // What Preview Again does: accepts with the object, or shows the problem and stays open.
    void previewAgain();

  private:
    QPlainTextEdit* editor_;
    QLabel* problem_;
    std::optional<DiduzCommands::JSONValue> result_;
};

class ApprovalCard : public AICard {
    Q_OBJECT
  public:
    ApprovalCard(const DiduzAgent::AgentApprovalRequest& request, ApprovalActions actions, QWidget* parent = nullptr);
    const std::string& requestID() const { return request_.id; }
    // Which of the four button arrangements fits `width`: 1 one row ... 4 one column.
    static int arrangement(int width, int approve, int approveForRun, int showOnGrid, int modify, int reject, int spacing = 6);
    int currentArrangement() const { return arrangement_; }
    // Opens the modify sheet (the "Modify…" button); the sheet is window-modal and deletes itself.
    ModifyInputSheet* openModifySheet();
    ModifyInputSheet* modifySheet() const { return sheet_; }

    // As narrow as its widest button allows: the buttons go onto more lines rather than widen the card
    // past the sidebar's column.
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void arrange(int width);
    DiduzAgent::AgentApprovalRequest request_;
    ApprovalActions actions_;
    bool showsAll_ = false;
    QWidget* buttons_;
    QPushButton *approve_, *approveForRun_ = nullptr, *showOnGrid_ = nullptr, *modify_, *reject_;
    int arrangement_ = 0;
    QPointer<ModifyInputSheet> sheet_;
};

// ---- disclosure ----
QWidget* disclosureFacts(const DiduzAgent::DisclosureProposal& proposal, QWidget* parent = nullptr);

class DisclosureSheet : public QDialog {
    Q_OBJECT
  public:
    enum class Outcome { close, dontSend, send };
    // `provider` names the destination as the pickers do (a custom endpoint by its own name); empty for
    // the name of the destination's kind.
    DisclosureSheet(const DiduzAgent::DisclosureProposal& proposal, std::string provider = {}, QWidget* parent = nullptr);
    Outcome outcome() const { return outcome_; }

  private:
    Outcome outcome_ = Outcome::close;
};

class DisclosureCard : public AICard {
    Q_OBJECT
  public:
    DisclosureCard(const DiduzAgent::DisclosureProposal& proposal, std::function<void(bool approved)> resolve,
                   std::string provider = {}, QWidget* parent = nullptr);
    DisclosureSheet* openSheet();

  private:
    DiduzAgent::DisclosureProposal proposal_;
    std::function<void(bool)> resolve_;
    std::string provider_;
};

// ---- question ----
class QuestionCard : public AICard {
    Q_OBJECT
  public:
    QuestionCard(const DiduzAgent::AgentQuestion& question, std::function<void(const std::optional<std::string>&)> answer,
                 QWidget* parent = nullptr);
    QLineEdit* field() const { return field_; }
    QPushButton* answerButton() const { return answerButton_; }
    // Trims spaces and tabs at both ends (line breaks stay).
    static std::string trimmed(const std::string& text);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void submit();
    // The field beside its buttons, or above them where the card is too narrow for a usable field.
    void placeAnswerRow(int width);
    std::function<void(const std::optional<std::string>&)> answer_;
    QLineEdit* field_;
    QPushButton* answerButton_;
    QPushButton* skip_;
    QBoxLayout* answerRow_;
};

// ---- activity ----
class TimelineRowView : public QWidget {
    Q_OBJECT
  public:
    TimelineRowView(const TimelineRow& row, bool technical, QWidget* parent = nullptr);
    void setTechnical(bool technical);
    bool showsPayload() const { return showsPayload_; }
    void togglePayload();
    const TimelineRow& row() const { return row_; }

  private:
    void refresh();
    TimelineRow row_;
    bool technical_;
    bool showsPayload_ = false;
    QLabel* detail_;
    QToolButton* braces_;
    QWidget* payload_;
};

class ActivityView : public QWidget {
    Q_OBJECT
  public:
    struct State {
        std::vector<TimelineRow> timeline;
        std::optional<std::string> phase;
        bool isRunning = false;
        bool showsTechnical = false;
        friend bool operator==(const State&, const State&) = default;
    };
    ActivityView(bool startExpanded, bool forceExpanded, std::function<void(bool)> setTechnical, QWidget* parent = nullptr);
    void setState(const State& state);
    bool expanded() const { return expanded_ || force_; }
    void toggle();
    QString summary() const;
    QString accessibleValue() const;
    std::vector<const TimelineRowView*> rowViews() const;

  private:
    void refresh();
    State state_;
    bool expanded_;
    bool force_;
    std::function<void(bool)> setTechnical_;
    QPushButton* toggle_ = nullptr;
    QLabel* summary_ = nullptr;
    QLabel* chevron_ = nullptr;
    QWidget* open_;
    QCheckBox* technicalSwitch_;
    QVBoxLayout* rows_;
    QLabel* nothing_;
    std::vector<TimelineRowView*> rowViews_;
};

// ---- report ----
struct ReportState {
    bool undone = false, isUndoing = false, resumable = false, isLocalModel = false;
    std::optional<std::string> undoMessage;
    friend bool operator==(const ReportState&, const ReportState&) = default;
};

class ReportCard : public AICard {
    Q_OBJECT
  public:
    ReportCard(const DiduzAgent::AgentRunReport& report, const ReportState& state, std::function<void()> undo,
               std::function<void()> resume, QWidget* parent = nullptr);
    static std::optional<QColor> tint(const DiduzAgent::AgentRunReport& report);
    QPushButton* undoButton() const { return undo_; }
    QPushButton* resumeButton() const { return resume_; }

  private:
    QPushButton* undo_ = nullptr;
    QPushButton* resume_ = nullptr;
};

}  // namespace FeatureAI::Views
