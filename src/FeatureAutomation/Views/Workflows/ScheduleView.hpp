#pragma once

// The Automation pane's Schedule tab: what a schedule is (a systemd timer of the user that runs the
// command-line tool, only while the user is logged in), the planner of the selected library workflow
// (every day, chosen weekdays or once a month, at an hour and minute), the exact command the timer will
// start with the problems that keep it from running unattended, Install or Update and Remove, and the
// list of installed schedules with their state, last run, last error and the end of their log. A
// workflow of the workbook or a template gets a card that offers a copy in the library instead.
//
// The view keeps no state: it reads the model when it rebuilds and writes every control straight into
// it. Installing always goes through the consent sheet (ScheduleConsentDialog), presented while the
// model holds a request. Main thread.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QDialog>
#include <QFrame>
#include <QScrollArea>

#include "DiduzUI/Design/Tokens.hpp"
#include "FeatureAutomation/Workflows/AutomationModel.hpp"

class QVBoxLayout;

namespace FeatureAutomation {

// The sheet that asks before a schedule is installed or approved again: when it runs, what it reads
// and writes, the exact command, and what the approval covers. While the model installs off the main
// thread it shows progress and takes no input; it closes when the model drops the request.
class ScheduleConsentDialog : public QDialog {
  public:
    ScheduleConsentDialog(std::shared_ptr<AutomationModel> model, QWidget* parent);
    void refresh();
    const ScheduleRequest& shown() const { return shown_; }

  protected:
    void reject() override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void build();
    std::shared_ptr<AutomationModel> model_;
    ScheduleRequest shown_;
    bool working_ = false;
};

class ScheduleView : public QScrollArea {
  public:
    ScheduleView(std::shared_ptr<AutomationModel> model, QWidget* parent = nullptr);
    ~ScheduleView() override;
    // Rebuilds when what the tab shows has changed; presents or closes the consent sheet.
    void refresh();
    // The tab has just been shown: the model lists the installed schedules again.
    void shown();
    ScheduleConsentDialog* consent() const { return consent_; }
    // Where the command-line tool is; by default WorkflowSchedule::findTool().
    std::function<std::optional<std::filesystem::path>()> toolLookup;

  private:
    std::string key(const std::optional<std::filesystem::path>& tool) const;
    void rebuild(const std::optional<std::filesystem::path>& tool);
    QWidget* planner(const std::optional<std::filesystem::path>& tool, QWidget* parent);
    QWidget* commandCard(const std::optional<std::filesystem::path>& tool, QWidget* parent);
    QWidget* needsLibrary(QWidget* parent);
    void refreshConsent();

    std::shared_ptr<AutomationModel> model_;
    std::string key_;
    QWidget* content_ = nullptr;
    ScheduleConsentDialog* consent_ = nullptr;
};

namespace ScheduleCards {
// A card of the tab: a column padded 16 on a rounded surface with a hairline outline.
QFrame* card(QWidget* parent, QVBoxLayout*& column);
// A command line for reading and copying: monospace, selectable, wrapped anywhere (a long path has no
// blank to break at), as tall as its text.
QWidget* commandText(const std::string& command, const DiduzUI::ZELK::Token& tint, bool boxed, QWidget* parent);
// The installed schedules card.
QWidget* installedList(const std::shared_ptr<AutomationModel>& model, QWidget* parent);
// Opens the file manager on the file's folder with the file selected (org.freedesktop.FileManager1).
void reveal(const std::filesystem::path& file);
}  // namespace ScheduleCards

}  // namespace FeatureAutomation
