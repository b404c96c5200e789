#pragma once

// The bottom pane "Activity" of a workbook window ("automation-activity"): the API's state, how many
// changes and commands touched this workbook, a switch for the API requests, "Open Logs", and the change
// table of this workbook beside the newest requests of the whole feed. The feed is read at most ten
// times a second while the pane is shown, and only a new snapshot redraws the tables.
//
// Main thread only.

#include <memory>

#include <QTimer>
#include <QWidget>

#include "DiduzAPIHost/AutomationAPIService.hpp"

class QCheckBox;
class QLabel;
class QStackedWidget;

namespace DiduzUI {
class WorkbookSession;
}

namespace FeatureAutomation {

class ChangeTable;
class RequestTable;
namespace StudioWidgets {
class ServerStatusLabel;
}

class ActivityPane final : public QWidget {
  public:
    explicit ActivityPane(const std::shared_ptr<DiduzUI::WorkbookSession>& session, QWidget* parent = nullptr);
    // Reads the feed again (the poll calls it; tests call it directly).
    void refresh(bool force = false);
    bool isPolling() const { return poll_.isActive(); }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    std::weak_ptr<DiduzUI::WorkbookSession> session_;
    QTimer poll_;
    std::shared_ptr<const DiduzAPIHost::ActivityFeed> shownFeed_;
    StudioWidgets::ServerStatusLabel* status_ = nullptr;
    QLabel* count_ = nullptr;
    QCheckBox* requests_ = nullptr;
    QStackedWidget* body_ = nullptr;
    ChangeTable* changes_ = nullptr;
    RequestTable* requestTable_ = nullptr;
};

}  // namespace FeatureAutomation
