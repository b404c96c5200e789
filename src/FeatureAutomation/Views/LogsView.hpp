#pragma once

// The Logs section ("studio-logs"): the change log or the API request log of the activity feed, with
// the filters of LogsModel in a toolbar, "Show Log File" for the request log on disk, and Clear, which
// empties the in-memory feed of every view (the file is kept). The feed is read at most ten times a
// second while the section is shown.
//
// Main thread only.

#include <memory>

#include <QTimer>
#include <QWidget>

#include "DiduzUI/Design/Property.hpp"
#include "FeatureAutomation/Studio/StudioModel.hpp"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace FeatureAutomation {

class ChangeTable;
class RequestTable;

class LogsView final : public QWidget {
  public:
    LogsView(std::shared_ptr<StudioModel> studio, std::shared_ptr<DiduzAPIHost::AutomationAPIService> service,
             QWidget* parent = nullptr);
    void refresh(bool force = false);
    bool isPolling() const { return poll_.isActive(); }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void showFilters();

    std::shared_ptr<StudioModel> studio_;
    std::shared_ptr<LogsModel> model_;
    std::shared_ptr<DiduzAPIHost::AutomationAPIService> service_;
    QTimer poll_;
    std::shared_ptr<const DiduzAPIHost::ActivityFeed> shownFeed_;
    std::vector<DiduzUI::Subscription> watches_;
    QComboBox* kind_ = nullptr;
    QLineEdit* search_ = nullptr;
    QComboBox* status_ = nullptr;
    QComboBox* client_ = nullptr;
    QComboBox* actor_ = nullptr;
    QCheckBox* thisWorkbook_ = nullptr;
    QCheckBox* failures_ = nullptr;
    QPushButton* showFile_ = nullptr;
    QStackedWidget* body_ = nullptr;
    RequestTable* requests_ = nullptr;
    ChangeTable* changes_ = nullptr;
    QWidget* noRequests_ = nullptr;
    QWidget* serverOff_ = nullptr;
    QWidget* noChanges_ = nullptr;
};

// Shows the file selected in the desktop's file manager (its folder opened when the manager cannot).
void showInFileManager(const std::filesystem::path& file);

}  // namespace FeatureAutomation
