#pragma once

// The Console section of the studio ("studio-console"): the bar of the window's "@" values with the
// Grammar and Clear buttons, the scrollback (a list view with one drawn entry per line) or, while it is
// empty, an introduction with example lines, and the input area (the completion list, the command line
// with its Run button, and the hint). Ctrl+L anywhere in the section puts the focus into the command
// line, and showing the section does too. "help" and the Grammar button open the grammar sheet.
//
// The view keeps nothing: it draws the window's console model and hands keys and clicks to it.
//
// Main thread only.

#include <memory>

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include "DiduzUI/Design/Property.hpp"
#include "FeatureAutomation/Studio/StudioModel.hpp"

class QLabel;
class QListView;
class QListWidget;
class QPushButton;
class QStackedWidget;

namespace DiduzAPIHost {
class AutomationAPIService;
}

namespace FeatureAutomation {

class CommandLineField;
class ConsoleEntryDelegate;
class ConsoleEntryList;

// The reference card of the line language: eleven example lines with their explanations and a closing
// note, 640 by 600, closed by Done (the default button, so Return closes it too).
class ConsoleGrammarSheet final : public QDialog {
  public:
    explicit ConsoleGrammarSheet(QWidget* parent = nullptr);
};

class ConsoleView final : public QWidget {
  public:
    ConsoleView(std::shared_ptr<StudioModel> studio, std::shared_ptr<DiduzAPIHost::AutomationAPIService> service,
                QWidget* parent = nullptr);
    ~ConsoleView() override;

    const std::shared_ptr<ConsoleModel>& model() const { return model_; }
    CommandLineField* field() const { return field_; }
    QListView* scrollback() const { return scrollback_; }
    QListWidget* completions() const { return completions_; }
    ConsoleGrammarSheet* grammarSheet() const { return grammar_.data(); }

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* buildVariablesBar();
    QWidget* buildTeaching();
    QWidget* buildInputArea();
    void refresh();
    void onKey(int key);
    void showCompletion();
    void showHint();
    void showGrammar(bool show);
    void updateVariables();
    void focus();

    std::shared_ptr<StudioModel> studio_;
    std::shared_ptr<ConsoleModel> model_;
    std::shared_ptr<DiduzAPIHost::AutomationAPIService> service_;
    QStackedWidget* stack_ = nullptr;
    QListView* scrollback_ = nullptr;
    ConsoleEntryList* list_ = nullptr;
    ConsoleEntryDelegate* delegate_ = nullptr;
    QListWidget* completions_ = nullptr;
    QWidget* completionsLine_ = nullptr;
    CommandLineField* field_ = nullptr;
    QPushButton* run_ = nullptr;
    QPushButton* clear_ = nullptr;
    QLabel* hint_ = nullptr;
    std::vector<QLabel*> chips_;
    QPointer<ConsoleGrammarSheet> grammar_;
    std::vector<DiduzUI::Subscription> watches_;
};

}  // namespace FeatureAutomation
