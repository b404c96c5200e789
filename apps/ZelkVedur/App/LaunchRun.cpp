#include "App/LaunchRun.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include <QAbstractAnimation>
#include <QApplication>
#include <QCursor>
#include <QImageWriter>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QThread>
#include <QTimer>

#include "App/Appearance.hpp"
#include "App/Application.hpp"
#include "App/Dialogs.hpp"
#include "App/DocumentWindow.hpp"
#include "App/ProviderSettingsSetup.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "DiduzUI/Shell/WindowNotifications.hpp"
#include "DiduzUI/Shell/WorkspaceChrome.hpp"
#include "DiduzUI/Views/CommandPaletteView.hpp"
#include "DiduzUI/Views/FindBarView.hpp"
#include "DiduzUI/Views/FormulaBarView.hpp"
#include "DiduzUI/Views/GridWidget.hpp"
#include "DiduzUI/Grid/GridRenderer.hpp"
#include "DiduzUI/Views/WorkbookWindowView.hpp"
#include "FeatureAudit/Auditor/AuditorModel.hpp"
#include "FeatureAutomation/Studio/AutomationStudio.hpp"
#include "Platform/AtomicFile.hpp"

namespace ZelkVedur::LaunchRun {

namespace {

[[noreturn]] void finish(int status, const std::string& message = {}) {
    if (!message.empty()) std::fprintf(stderr, "ZelkVedur: %s\n", message.c_str());
    std::fflush(stdout);
    std::fflush(stderr);
    // The run is over: nothing is open that must be saved, so the process ends without unwinding.
    std::_Exit(status);
}

void dumpMenus(Application& app, const std::string& path) {
    try {
        Platform::writeFileAtomically(path, MainMenu::dump(app.menuModel()).dump(2) + "\n");
    } catch (const std::exception& e) {
        finish(2, std::string("ZELKDumpMenus failed: ") + e.what());
    }
    finish(0);
}

// Brings the window to rest for its picture: no hover (the pointer is nowhere over it), no transition.
void settle(QWidget* window) {
    QCursor::setPos(window->mapToGlobal(QPoint(-1000, -1000)));
    for (QWidget* w : window->findChildren<QWidget*>()) {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(w, &leave);
    }
    QApplication::processEvents();
    // A picture shows the window at rest: transitions still running (a palette fading in) end first.
    QElapsedTimer waited;
    waited.start();
    auto moving = [window] {
        const auto animations = window->findChildren<QAbstractAnimation*>(QStringLiteral("transition"));
        return std::any_of(animations.begin(), animations.end(),
                           [](const QAbstractAnimation* a) { return a->state() == QAbstractAnimation::Running; });
    };
    while (moving() && waited.elapsed() < 2000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    QApplication::processEvents();
}

QImage capture(Application& app, const LaunchOptions& o) {
    DocumentWindow* docWindow = app.currentWindow();
    QWidget* window = docWindow;
    if (!window) window = app.welcomeWindow();
    const std::string which = o.shotWindow.value_or("");
    if (which == "settings" || which == "help" || which == "welcome") {
        if (QWidget* active = QApplication::activeWindow(); active && active != docWindow) window = active;
        if (which == "settings" && app.settingsWindowWidget()) window = app.settingsWindowWidget();
        if (which == "welcome" && app.welcomeWindow()) window = app.welcomeWindow();
    } else if (which == "pagesetup" || which == "report" || which == "dialog") {
        if (QWidget* modal = QApplication::activeModalWidget()) window = modal;
    }
    if (!window) return {};
    settle(window);
    if (window == docWindow && o.shotMenu) {
        QMenu* menu = docWindow->topMenu(*o.shotMenu);
        if (!menu) return {};
        QImage image = docWindow->grab().toImage();
        QPainter painter(&image);
        const QPoint at = docWindow->mapFromGlobal(menu->pos());
        painter.drawImage(at, menu->grab().toImage());
        return image;
    }
    // The content of a document window, without the menu bar; other windows whole.
    if (window == docWindow && docWindow->view()) return docWindow->view()->grab().toImage();
    return window->grab().toImage();
}

void shoot(Application& app) {
    const LaunchOptions& o = app.options();
    const QImage image = capture(app, o);
    if (image.isNull()) finish(2, "there is no window to capture for " + *o.shot);
    QImageWriter writer(QString::fromStdString(*o.shot), "png");
    if (!writer.write(image))
        finish(2, "the screenshot could not be written to " + *o.shot + ": " + writer.errorString().toStdString());
    // How long the grid's last paint took, for scripts that compare runs.
    if (DocumentWindow* window = app.currentWindow(); window && window->view())
        std::printf("grid draw %.2f ms\n", window->view()->grid().renderer().lastDrawDuration() * 1000);
    finish(0);
}

// A key pressed and released on the widget, as the window system delivers it; each event is handled before
// the next is sent, so a field sees the keys in the order they were typed.
void pressKey(QWidget* widget, int key, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &release);
    QApplication::processEvents();
}

// The text typed key by key: characters of the Latin-1 range carry their own key code (as a keyboard sends
// them), any other character only its text.
void typeKeys(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.toUpper().unicode();
        pressKey(widget, u >= 0x20 && u <= 0xff ? static_cast<int>(u) : Qt::Key_unknown, QString(c));
    }
}

void typeInto(QWidget* field, const std::string& text) {
    field->setFocus(Qt::OtherFocusReason);
    typeKeys(field, QString::fromStdString(text));
}

// Waits (handling events) until the window is the active one, for at most the given time.
void waitUntilActive(QWidget* window, int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    while (!window->isActiveWindow() && clock.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

void configure(Application& app) {
    const LaunchOptions& o = app.options();
    auto doc = app.currentDocument();
    DocumentWindow* window = app.currentWindow();
    if (doc && window) {
        auto& s = *doc->session();
        if (const auto size = o.windowContentSize())
            window->resize(static_cast<int>(size->first), static_cast<int>(size->second) + window->menuBar()->sizeHint().height());
        window->activateWindow();
        waitUntilActive(window, 2000);
        if (o.sheet) {
            const auto& sheets = s.workbook().sheets;
            auto lower = [](std::string t) {
                std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                return t;
            };
            for (std::size_t i = 0; i < sheets.size(); ++i)
                if (lower(sheets[i]->name()) == lower(*o.sheet)) {
                    s.activateSheet(static_cast<std::int64_t>(i));
                    break;
                }
        }
        if (o.freeze) s.setFrozen(o.freeze->first, o.freeze->second);
        if (o.select) s.goTo(*o.select);
        if (o.pane) s.inspectorPane.set(*o.pane == "none" ? std::nullopt : std::optional<std::string>(*o.pane));
        if (o.sidebar) s.showSidebar.set(*o.sidebar);
        if (o.studio) s.studioPane.set(*o.studio);
        if (o.studioTab) FeatureAutomation::AutomationStudio::open(*o.studioTab, doc->session());
        if (o.bottom) s.bottomPane.set(*o.bottom);
        // Actions in order, separated by commas: a workspace action by its id, else an action of the
        // application ("audit.run,view.backToDiduz").
        if (o.action)
            for (std::size_t at = 0; at <= o.action->size();) {
                const std::size_t comma = std::min(o.action->find(',', at), o.action->size());
                const std::string id = o.action->substr(at, comma - at);
                at = comma + 1;
                const auto& actions = DiduzUI::Workspace::shared().allActions();
                const bool inWorkspace =
                    std::any_of(actions.begin(), actions.end(), [&](const auto& a) { return a.id == id; });
                if (inWorkspace) app.perform("workspace.perform", id);
                else if (!id.empty()) app.perform(id);
                QApplication::processEvents();
            }
        // An action that started the auditor (audit.run) has its findings on screen before anything else is
        // done or the delay of a screenshot begins, however long a busy machine takes over them.
        if (const auto auditor = FeatureAudit::AuditorModel::model(s); auditor->isRunning()) {
            QElapsedTimer clock;
            clock.start();
            while (auditor->isRunning() && clock.elapsed() < 60'000) QApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        if (o.find) DiduzUI::WindowNotifications::post(DiduzUI::WindowNotifications::showFind, &s);
        QApplication::processEvents();
        if (o.palette) {
            DiduzUI::ChromeOperations::showCommandPalette(s);
            QApplication::processEvents();
            if (auto* palette = window->view()->palette()) typeKeys(&palette->field(), QString::fromStdString(*o.palette));
        }
        if (o.edit) {
            auto& field = window->view()->formulaBar().field();
            field.selectAll();
            typeInto(&field, *o.edit);
        }
        if (o.findText) {
            DiduzUI::WindowNotifications::post(DiduzUI::WindowNotifications::showFind, &s);
            QApplication::processEvents();
            auto& field = window->view()->findBarView().findField();
            typeInto(&field, *o.findText);
            pressKey(&field, Qt::Key_Return);
        }
        if (o.shotMenu && o.shot)
            if (QMenu* menu = window->topMenu(*o.shotMenu)) {
                window->menuBar()->setActiveAction(menu->menuAction());
            }
    }
    if (o.shotWindow == "settings" && o.settingsTab == "automation") app.showAutomationSettings();
    else if (o.shotWindow == "settings" && o.settingsTab == "ai") ProviderSettingsSetup::show(app);
    else if (o.shotWindow == "settings") app.showSettings();
    if (o.shotWindow == "help") app.showHelp();
    if (o.shotWindow == "welcome") app.showWelcomeWindow();
    if (o.shotWindow == "pagesetup" && doc) app.pageSetup(*doc);
    if (o.shot) QTimer::singleShot(static_cast<int>(o.screenshotDelay() * 1000), &app, [&app] { shoot(app); });
}

}  // namespace

void apply(Application& app) {
    const LaunchOptions& o = app.options();
    if (o.dumpMenus) QTimer::singleShot(200, &app, [&app, path = *o.dumpMenus] { dumpMenus(app, path); });
    // Files were opened and a template's document made during start-up; otherwise the window that
    // launch made settles first.
    if (!o.open.empty() || o.templateID) configure(app);
    else QTimer::singleShot(300, &app, [&app] { configure(app); });
}

}  // namespace ZelkVedur::LaunchRun
