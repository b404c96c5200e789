#pragma once

// The AI conversation of a workbook window, shown in the inspector pane "ai" (compact) and the AI Studio
// pane "ai-studio" (expanded; with the run inspector beside the conversation from 660 points wide), both
// over the window's one AISidebarModel. The header holds the model selector, the studio and More menus,
// the privacy menu, the chosen model's context and capabilities, the cloud warning and the router's note;
// the conversation lists the user's messages, chat answers, agent runs with their cards, notices and
// restored entries; the composer takes the request with its context chips, sends with Return or
// Ctrl+Return and stops with Escape.
//
// Views keep only presentation state; they redraw from the model's `changed` signal and each run's and
// answer's own. Main thread only.

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include "DiduzUI/Design/Property.hpp"
#include "FeatureAI/SidebarModel.hpp"
#include "FeatureAI/Views/MarkdownViews.hpp"
#include "FeatureAI/Views/RunCards.hpp"

class QLabel;
class QMenu;
class QToolButton;
class QVBoxLayout;

namespace DiduzUI {
class FlowLayout;
}

namespace FeatureAI::Views {

class ModelSelectorButton;

// The sentence naming where API keys are kept.
std::string secretStoreSentence();
// Asks, window-modal, whether cloud models may be used (in every workbook window); sets the privacy mode on yes.
void confirmCloud(QWidget* over, const std::shared_ptr<AISidebarModel>& model);
// Shows a studio pane in the model's window, else in the frontmost window; nothing without either.
void openStudioPane(const std::shared_ptr<AISidebarModel>& model, const std::string& pane);

class SidebarHeader : public QWidget {
    Q_OBJECT
  public:
    SidebarHeader(std::shared_ptr<AISidebarModel> model, bool expanded, QWidget* parent = nullptr);
    void refresh();
    ModelSelectorButton* selector() const { return selector_; }
    QToolButton* studioButton() const { return studio_; }
    QMenu* moreMenu() const { return more_; }
    QMenu* privacyMenu() const { return privacy_; }
    QLabel* warning() const { return warning_; }
    QLabel* routerNote() const { return note_; }

  private:
    std::shared_ptr<AISidebarModel> model_;
    ModelSelectorButton* selector_;
    QToolButton* studio_ = nullptr;
    QMenu* more_;
    QMenu* privacy_;
    Chip* privacyChip_;
    QWidget* row2_;
    DiduzUI::FlowLayout* flow_;
    QWidget* context_ = nullptr;
    QLabel* warning_;
    QLabel* note_;
};

// The prompt field: grows from one to seven lines, Return or Ctrl+Return sends (Shift+Return breaks
// the line).
class PromptField : public QPlainTextEdit {
    Q_OBJECT
  public:
    explicit PromptField(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // As tall as its lines, and narrower than it likes to be: at the narrowest sidebar the field takes
    // the row beside the send button, and its text wraps there.
    QSize minimumSizeHint() const override { return {std::min(sizeHint().width(), 96), sizeHint().height()}; }
  Q_SIGNALS:
    void submitted();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    // Lines of the text as laid out at the field's width.
    int textLines() const;
};

class Composer : public QWidget {
    Q_OBJECT
  public:
    Composer(std::shared_ptr<AISidebarModel> model, QWidget* parent = nullptr);
    void refresh();
    PromptField* prompt() const { return prompt_; }
    QToolButton* sendOrStop() const { return button_; }
    QWidget* chips() const { return chips_; }
    QLabel* meter() const { return meter_; }
    // The chips again from the window's current sheet and selection.
    void rebuildChips();

  private:
    std::shared_ptr<AISidebarModel> model_;
    QWidget* chips_;
    PromptField* prompt_;
    QToolButton* button_;
    Chip* autonomyChip_;
    QMenu* autonomy_;
    QLabel* meter_;
};

class IdleView : public QWidget {
    Q_OBJECT
  public:
    IdleView(std::shared_ptr<AISidebarModel> model, QWidget* parent = nullptr);
    void refresh();

  private:
    std::shared_ptr<AISidebarModel> model_;
    QVBoxLayout* layout_;
};

class ChatAnswerView : public QWidget {
    Q_OBJECT
  public:
    ChatAnswerView(std::shared_ptr<ChatAnswer> answer, QWidget* parent = nullptr);
    void refresh();
    MarkdownView* markdown() const { return markdown_; }

  private:
    std::shared_ptr<ChatAnswer> answer_;
    QWidget* waiting_;
    MarkdownView* markdown_;
    QLabel* error_;
    QLabel* usage_;
    DiduzUI::Subscription watch_;
};

class RunBlockView : public QWidget {
    Q_OBJECT
  public:
    RunBlockView(std::shared_ptr<AISidebarModel> model, std::shared_ptr<RunState> run, bool showsActivity, QWidget* parent = nullptr);
    void refresh();
    MarkdownView* answer() const { return answer_; }
    ActivityView* activity() const { return activity_; }
    std::vector<ApprovalCard*> approvalCards() const;
    ReportCard* reportCard() const { return report_; }
    // The card waiting for the user (the data to share, the first change to approve, the question), or
    // none.
    QWidget* pendingCard() const;
  Q_SIGNALS:
    // The pending card came, went or changed.
    void pendingChanged();

  private:
    std::shared_ptr<AISidebarModel> model_;
    std::shared_ptr<RunState> run_;
    MarkdownView* answer_;
    QVBoxLayout* disclosureBox_;
    QVBoxLayout* approvalsBox_;
    QVBoxLayout* questionBox_;
    ActivityView* activity_ = nullptr;
    QVBoxLayout* reportBox_;
    std::optional<DiduzAgent::DisclosureProposal> shownDisclosure_;
    std::map<std::string, ApprovalCard*> approvals_;
    std::optional<DiduzAgent::AgentQuestion> shownQuestion_;
    std::optional<std::pair<DiduzAgent::AgentRunReport, ReportState>> shownReport_;
    ReportCard* report_ = nullptr;
    DiduzUI::Subscription watch_;
    DiduzUI::Subscription technicalWatch_;
};

class ConversationView : public QScrollArea {
    Q_OBJECT
  public:
    ConversationView(std::shared_ptr<AISidebarModel> model, bool showsActivity, QWidget* parent = nullptr);
    void refresh();
    QWidget* itemWidget(const Platform::Uuid& id) const;
    IdleView* idle() const { return idle_; }
    // The newest card that waits for the user, or none.
    QWidget* pendingCard() const;
    // Whether runs show their activity inline; changing it rebuilds the items.
    void setShowsActivity(bool shows);

  private:
    QWidget* build(const ConversationItem& item);
    // Scrolls to what the user should see next: the pending card when one waits, else the newest entry.
    void follow();
    void scheduleFollow();
    std::shared_ptr<AISidebarModel> model_;
    bool showsActivity_;
    bool followPending_ = false;
    QVBoxLayout* layout_;
    IdleView* idle_;
    std::vector<std::pair<ConversationItem, QWidget*>> shown_;
};

class RunInspector : public QScrollArea {
    Q_OBJECT
  public:
    explicit RunInspector(std::shared_ptr<AISidebarModel> model, QWidget* parent = nullptr);
    void refresh();
    ActivityView* activity() const { return activity_; }

  private:
    std::shared_ptr<AISidebarModel> model_;
    QVBoxLayout* layout_;
    std::shared_ptr<RunState> shownRun_;
    ActivityView* activity_ = nullptr;
    DiduzUI::Subscription runWatch_;
};

class AISidebarView : public QWidget {
    Q_OBJECT
  public:
    AISidebarView(std::shared_ptr<AISidebarModel> model, bool expanded, QWidget* parent = nullptr);
    const std::shared_ptr<AISidebarModel>& model() const { return model_; }
    // The conversation column's width in the wide studio layout, or none when the layout is single.
    static std::optional<int> columnWidth(bool expanded, int width);
    bool showsInspector() const { return inspector_ && !inspector_->isHidden(); }
    SidebarHeader* header() const { return header_; }
    Composer* composer() const { return composer_; }
    ConversationView* conversation() const { return conversation_; }
    RunInspector* inspector() const { return inspector_; }
    // Redraws now rather than on the next turn of the event loop (tests).
    void refreshNow();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void scheduleRefresh();
    // The parts drawn from the window's workbook (context chips, idle suggestions) follow its selection,
    // its sheet and its cells.
    void scheduleWorkbookRefresh();
    void arrange(int width);
    std::shared_ptr<AISidebarModel> model_;
    bool expanded_;
    QWidget* column_;
    SidebarHeader* header_;
    ConversationView* conversation_;
    Composer* composer_;
    QWidget* divider_ = nullptr;
    RunInspector* inspector_ = nullptr;
    bool wide_ = false;
    bool pending_ = false;
    bool workbookPending_ = false;
    std::int64_t shownFocusToken_;
    DiduzUI::Subscription watch_;
    DiduzUI::Subscription workbookWatch_;
};

// Gives the AI feature its pane widgets (the desktop calls it once at start-up).
void installViews();

}  // namespace FeatureAI::Views
