#pragma once

// The automation host as the desktop application installs it: the host's options from the launch
// options, the approval alert over the front window, change notices in the window of the changed
// workbook, the workspace bar's API indicator (a click opens the Automation & API settings), the menu
// states following the API's state, the settings page, and the bounded shutdown at exit.
//
// Main thread.

class QWidget;

namespace ZelkVedur {
class Application;
}

namespace ZelkVedur::Automation {

// Start-up step 3: once, after the features registered and the command centre's document hooks are set.
void installHost(Application& app);
// A new Automation & API page for the settings window.
QWidget* makeSettingsPage(Application& app);

}  // namespace ZelkVedur::Automation
