#include "DiduzUI/Views/Announcer.hpp"

#include <QApplication>
#include <QMainWindow>
#include <QWindow>

namespace DiduzUI {

namespace {
// The document window last in front, followed through the application's focus changes.
QPointer<QMainWindow>& lastMain() {
    static QPointer<QMainWindow> window;
    return window;
}
}  // namespace

AnnouncementRegion::AnnouncementRegion(QWidget* window) : AccessibleElement(window) {
    install();
    setObjectName(QStringLiteral("announcements"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(0, 0, 1, 1);  // a shown element, painting nothing
}

AnnouncementRegion* AnnouncementRegion::of(QWidget* window) {
    if (auto* region = window->findChild<AnnouncementRegion*>(QString(), Qt::FindDirectChildrenOnly)) return region;
    return new AnnouncementRegion(window);
}

void AnnouncementRegion::announce(const QString& text, int priority) {
    hint_ = priority >= static_cast<int>(AnnouncementPriority::high) ? QStringLiteral("Alert") : QString();
    // Hidden, renamed and shown again, so the same text twice is still a name change and a showing.
    hide();
    if (accessibleName() == text) setAccessibleName(QString());
    setAccessibleName(text);
    show();
}

int QtAnnouncementHost::idOf(QWidget* window) const {
    for (std::size_t i = 0; i < known_.size(); ++i)
        if (known_[i] == window) return static_cast<int>(i) + 1;
    for (std::size_t i = 0; i < known_.size(); ++i)
        if (!known_[i]) {
            known_[i] = window;
            return static_cast<int>(i) + 1;
        }
    known_.emplace_back(window);
    return static_cast<int>(known_.size());
}

std::optional<int> QtAnnouncementHost::mainWindow() const {
    if (auto* active = qobject_cast<QMainWindow*>(QApplication::activeWindow())) lastMain() = active;
    QMainWindow* main = lastMain();
    if (!main || !main->isVisible()) return std::nullopt;
    return idOf(main);
}

std::optional<int> QtAnnouncementHost::keyWindow() const {
    QWidget* key = QApplication::activeWindow();
    if (!key) return std::nullopt;
    return idOf(key);
}

std::vector<AnnouncementHost::Window> QtAnnouncementHost::windows() const {
    std::vector<Window> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isWindow()) out.push_back({idOf(w), w->isVisible()});
    return out;
}

void QtAnnouncementHost::postAnnouncement(int window, const std::string& text, int priority) {
    if (window < 1 || static_cast<std::size_t>(window) > known_.size()) return;
    QWidget* target = known_[static_cast<std::size_t>(window) - 1];
    if (!target) return;
    AnnouncementRegion::of(target)->announce(QString::fromStdString(text), priority);
}

void QtAnnouncementHost::install() {
    static const bool installed = [] {
        ZELKAccessibility::setHost(std::make_shared<QtAnnouncementHost>());
        // Activation, whether or not a widget of the window takes the keyboard focus.
        QObject::connect(qApp, &QGuiApplication::focusWindowChanged, qApp, [](QWindow*) {
            if (auto* active = qobject_cast<QMainWindow*>(QApplication::activeWindow())) lastMain() = active;
        });
        return true;
    }();
    (void)installed;
}

}  // namespace DiduzUI
