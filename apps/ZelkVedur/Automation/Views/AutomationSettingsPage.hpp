#pragma once

// The "Automation & API" page of the Settings window: the loopback API's switch and port (a text that is
// no port from 1024 to 65535 changes nothing and says so), its state in one line, the kill switch, and
// the studio's sections: the tokens (a new token, shown once; the token file for the command-line tool;
// rotate and revoke), the connected clients, the folder grants and the browser origins. The page polls the service every 1.5 s while it is shown; `openStudio` is the action of its
// "Open Automation Studio" button.
//
// Main thread.

#include <functional>
#include <memory>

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
}

namespace ZelkVedur::Automation {

class AutomationSettingsPage final : public QWidget {
  public:
    // `service` may be absent (it could not be made): the page then shows why, and nothing else.
    AutomationSettingsPage(std::shared_ptr<DiduzAPIHost::AutomationAPIService> service, std::function<void()> openStudio,
                           std::function<void()> stopNow, QString problem = {});

    // Reads the service's state into the page.
    void refresh();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    std::shared_ptr<DiduzAPIHost::AutomationAPIService> service_;
    std::function<void()> stopNow_;
    QTimer poll_;
    QLabel* status_ = nullptr;
    QLabel* problem_ = nullptr;
    QCheckBox* enabled_ = nullptr;
    QLineEdit* port_ = nullptr;
    QLabel* portProblem_ = nullptr;
    FeatureAutomation::APISettingsSections* sections_ = nullptr;
    QPushButton* kill_ = nullptr;
    // Shown while the server failed because its port is taken: the service's free port, and a retry.
    QWidget* portTaken_ = nullptr;
    QLabel* portTakenText_ = nullptr;
    QPushButton* useSuggested_ = nullptr;
};

}  // namespace ZelkVedur::Automation
