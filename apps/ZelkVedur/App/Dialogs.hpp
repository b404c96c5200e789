#pragma once

// The sheets and small windows of the application: the compatibility report, the settings window, the
// page setup sheet, the help window and the welcome window. Sheets are window-modal dialogs on their
// document window; the auxiliary windows are made once and reused.

#include <functional>
#include <memory>
#include <optional>

#include <QDialog>
#include <QWidget>

#include "Shell/CompatibilityReport.hpp"
#include "Shell/MainMenu.hpp"

class QTabWidget;

namespace DiduzUI {
class WorkbookSession;
}

namespace ZelkVedur {

class AppSettings;

// Shows the report as a window-modal sheet on `parent`; `finish` gets true for OK or the confirming
// button, false for Cancel. Returns at once.
QDialog* presentCompatibilityReport(QWidget* parent, CompatibilityReport report, std::function<void(bool)> finish);

class SettingsWindow : public QWidget {
    Q_OBJECT
  public:
    explicit SettingsWindow(AppSettings& settings);
    QTabWidget* tabs() const { return tabs_; }
    // Selects the page of that object name, if there is one; the window takes that page's size.
    void showPage(const QString& objectName);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    // The window's size for a page: wider for the AI providers, which list each provider beside its settings.
    QSize sizeFor(const QWidget* page) const;
    void fitPage();
    QTabWidget* tabs_;
    // The size asked of a shown window, fixed once the window has it.
    std::optional<QSize> asked_;
};

// The page setup of the session's active sheet, as a window-modal sheet.
QDialog* presentPageSetup(QWidget* parent, DiduzUI::WorkbookSession& session);

// The help window: orientation, then the main keys in five sections (navigation, editing, the clipboard,
// format and view), each command's keys as the key table binds them. Escape and Ctrl+W close it.
QWidget* makeHelpWindow();
// The welcome window; `blank` and `open` are its two choices until templates provide a gallery.
QWidget* makeWelcomeWindow(std::function<void()> blank, std::function<void()> open);

}  // namespace ZelkVedur
