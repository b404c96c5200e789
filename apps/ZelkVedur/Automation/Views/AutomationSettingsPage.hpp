#pragma once

// The "Automation & API" page of the Settings window: the server's state with its kill switch (Stop Now,
// while it runs or starts), the loopback API's switch and port (applied with Apply or Return; a text that
// is no port from 1024 to 65535 disables Apply and says so), and
// the studio's sections: the tokens (a new token, shown once; the token file for the command-line tool;
// rotate and revoke), the connected clients, the folder grants and the browser origins. The page polls the
// service every 1.5 s while it is shown; `openStudio` is the action of its "Open Automation Studio" button.
//
// Main thread.

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <vector>

#include <QTimer>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace DiduzAPIHost {
class AutomationAPIService;
}

namespace FeatureAutomation {
class APISettingsSections;
namespace StudioWidgets {
class ServerStatusLabel;
}
}

namespace ZelkVedur::Automation {

class AutomationSettingsPage final : public QWidget {
  public:
    // `service` may be absent (it could not be made): the page then shows why, and nothing else.
    // `stopNow` answers the kill switch's work, which the page follows until it is done.
    AutomationSettingsPage(std::shared_ptr<DiduzAPIHost::AutomationAPIService> service, std::function<void()> openStudio,
                           std::function<std::shared_future<void>()> stopNow, QString problem = {});

    // Reads the service's state into the page.
    void refresh();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    // Shows the port rule and enables Apply for what the field holds.
    void updatePort();
    // Asks the service for the port in the field when it is one the page accepts.
    void applyPort();

    std::shared_ptr<DiduzAPIHost::AutomationAPIService> service_;
    // Reads the service again as soon as a start, stop or kill it was asked for has finished, so the
    // status changes with the switch rather than at the next poll.
    void follow(std::shared_future<void> done);

    std::function<std::shared_future<void>()> stopNow_;
    QTimer poll_;
    QTimer following_;
    std::vector<std::shared_future<void>> pending_;
    FeatureAutomation::StudioWidgets::ServerStatusLabel* statusLabel_ = nullptr;
    QLabel* status_ = nullptr;
    // A failure other than a taken port, in the service's words.
    QLabel* failure_ = nullptr;
    QLabel* problem_ = nullptr;
    QCheckBox* enabled_ = nullptr;
    QLineEdit* port_ = nullptr;
    QPushButton* apply_ = nullptr;
    QLabel* portProblem_ = nullptr;
    std::uint16_t shownPort_ = 0;
    FeatureAutomation::APISettingsSections* sections_ = nullptr;
    QPushButton* kill_ = nullptr;
    // Shown while the server failed because its port is taken: the service's free port, and a retry.
    QWidget* portTaken_ = nullptr;
    QLabel* portTakenText_ = nullptr;
    QPushButton* useSuggested_ = nullptr;
};

}  // namespace ZelkVedur::Automation
