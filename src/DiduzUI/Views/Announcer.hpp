#pragma once

// Spoken announcements on the desktop. Qt 6.4 has no announcement event for AT-SPI, so each window
// that is told something gets an announcement region: an element of the notification role, one
// transparent pixel without focus, whose name is the last text announced. An announcement renames it
// and shows it again, so AT-SPI carries a name change ("object:property-change:accessible-name") and a
// showing state ("object:state-changed:showing") of an element of role "notification": what screen
// readers speak as a notification. High-priority texts (refusals) say so in its description ("Alert").
//
// Main thread only.

#include <memory>

#include <QPointer>
#include <QString>
#include <vector>

#include "DiduzUI/Design/Localization.hpp"
#include "DiduzUI/Views/AccessibleElement.hpp"

namespace DiduzUI {

class AnnouncementRegion : public AccessibleElement {
    Q_OBJECT
  public:
    explicit AnnouncementRegion(QWidget* window);
    // The region of `window`, made on first use.
    static AnnouncementRegion* of(QWidget* window);

    QAccessible::Role accessibleRole() const override { return QAccessible::Notification; }
    QString accessibleHint() const override { return hint_; }
    QStringList accessibleActions() const override { return {}; }
    void announce(const QString& text, int priority);

  private:
    QString hint_;
};

// The application's windows for the announcer: the main window is the document window (a QMainWindow)
// in front or, while a panel or dialog is in front, the one last in front; the key window is the
// active window; the windows are the top-level widgets.
class QtAnnouncementHost : public AnnouncementHost {
  public:
    std::optional<int> mainWindow() const override;
    std::optional<int> keyWindow() const override;
    std::vector<Window> windows() const override;
    void postAnnouncement(int window, const std::string& text, int priority) override;

    // Installs a host as the announcer's (once per process), following window activation.
    static void install();

  private:
    int idOf(QWidget* window) const;
    mutable std::vector<QPointer<QWidget>> known_;
};

}  // namespace DiduzUI
