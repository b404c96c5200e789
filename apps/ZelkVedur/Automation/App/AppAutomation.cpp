#include "Automation/App/AppAutomation.hpp"

#include <map>
#include <memory>

#include <QApplication>
#include <QScrollArea>
#include <QTimer>

#include "App/Application.hpp"
#include "App/DocumentWindow.hpp"
#include "Shell/MainMenu.hpp"
#include "Automation/APIActivity.hpp"
#include "Automation/AutomationHost.hpp"
#include "Automation/Views/ApprovalAlert.hpp"
#include "Automation/Views/AutomationSettingsPage.hpp"
#include "DiduzHost/CommandCenter.hpp"
#include "DiduzUI/Shell/WorkspaceChrome.hpp"
#include "FeatureAutomation/Console/ConsoleModel.hpp"
#include "FeatureAutomation/Studio/AutomationStudio.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "Platform/UserDefaults.hpp"

namespace ZelkVedur::Automation {

namespace {

std::shared_ptr<WorkbookDocument> documentOf(Application& app, const DiduzCommands::WorkbookID& id) {
    for (const auto& d : app.documents().documents())
        if (const auto& handle = d->commandHandleIfRegistered(); handle && handle->id() == id) return d;
    return nullptr;
}

std::optional<DiduzAPIHost::ServiceStatus> currentStatus() {
    const auto& service = AutomationHost::shared().service();
    return service ? std::optional(service->status()) : std::nullopt;
}

// The API's state changes on the service's own threads and tells nobody; the menus and every window's
// indicator are brought up to date when it has changed.
void followStatus(Application& app) {
    auto* timer = new QTimer(&app);
    auto last = std::make_shared<std::optional<DiduzAPIHost::ServiceStatus>>(currentStatus());
    QObject::connect(timer, &QTimer::timeout, &app, [&app, last] {
        const auto now = currentStatus();
        if (now == *last) return;
        *last = now;
        app.refreshMenus();
        for (const auto& d : app.documents().documents()) DiduzUI::ChromeOperations::refreshChromeStatus(*d->session());
    });
    timer->start(250);
}

}  // namespace

void installHost(Application& app) {
    auto& host = AutomationHost::shared();
    AutomationHost::Options o;
    o.automationDirectory = app.options().automationDirectory;
    o.testing = app.options().testing;
    o.center = DiduzHost::CommandCenter::shared();
    o.mainQueue = &Platform::MainQueue::main();
    try {
        o.defaults = &Platform::UserDefaults::shared();
    } catch (const std::exception&) {
        o.defaults = nullptr;  // no settings file can be named: the API's settings stay in memory
    }
    // The console's history of submitted lines lives in the same user defaults.
    FeatureAutomation::ConsoleModel::historyDefaults() = o.defaults;
    o.application = applicationIdentity(ZELK_APPLICATION_VERSION, std::nullopt, std::string("ai.tarnwick.zelk.Vedur"));
    o.presenter = [&app](const ApprovalPrompt& prompt, const std::function<bool()>& cancelled) {
        QApplication::setActiveWindow(app.currentWindow());
        return presentApprovalAlert(app.currentWindow(), prompt, cancelled);
    };
    o.documentName = [&app](const DiduzCommands::WorkbookID& id) -> std::optional<std::string> {
        if (auto d = documentOf(app, id)) return d->displayName();
        return std::nullopt;
    };
    // A busy client changes a workbook many times a second; each notice would lay the status bar out and
    // repaint the window again. The newest notice of each workbook is shown, at most every 250 ms.
    auto pending = std::make_shared<std::map<std::string, std::string>>();
    o.notices = [&app, pending](const DiduzCommands::WorkbookID& id, const std::string& notice) {
        const bool first = pending->empty();
        (*pending)[id.rawValue] = notice;
        if (!first) return;
        QTimer::singleShot(250, &app, [&app, pending] {
            for (const auto& [workbook, text] : *pending)
                if (auto d = documentOf(app, DiduzCommands::WorkbookID{workbook})) d->session()->statusMessage.set(text);
            pending->clear();
        });
    };
    // An undo step made by an API client is named by the client's name, as the change notices name it.
    MainMenu::stepAuthorName() = [](const std::string& author) -> std::string {
        constexpr std::string_view api = "api:";
        const auto& service = AutomationHost::shared().service();
        if (!service || !author.starts_with(api)) return {};
        return service->clientName(author.substr(api.size())).value_or(std::string());
    };
    // The automation studio keeps the service and shows its change notices; it opens the settings through
    // the application and knows a window's workbook by the window's document.
    FeatureAutomation::AutomationStudio::openSettings() = [&app] { app.showAutomationSettings(); };
    FeatureAutomation::AutomationStudio::workbookResolver() =
        [&app](const DiduzUI::WorkbookSession& session) -> std::optional<DiduzCommands::WorkbookID> {
        for (const auto& d : app.documents().documents())
            if (d->session().get() == &session)
                if (const auto& handle = d->commandHandleIfRegistered()) return handle->id();
        return std::nullopt;
    };
    FeatureAutomation::AutomationStudio::openWorkbooks() = [&app] {
        std::vector<FeatureAutomation::AutomationStudio::OpenWorkbook> out;
        for (const auto& d : app.documents().documents())
            if (const auto& handle = d->commandHandleIfRegistered()) out.push_back({handle->id(), d->displayName()});
        return out;
    };
    host.connectStudio([](const std::shared_ptr<DiduzAPIHost::AutomationAPIService>& service) {
        FeatureAutomation::AutomationStudio::install(service);
    });
    host.install(std::move(o));

    auto& hooks = DiduzUI::ChromeHooks::shared();
    hooks.activityStatusProvider = [](DiduzUI::WorkbookSession&) -> std::optional<DiduzUI::WorkspaceActivityStatus> {
        return apiActivityStatus(currentStatus());
    };
    hooks.activityStatusAction = [&app](DiduzUI::WorkbookSession&) { app.showAutomationSettings(); };
    followStatus(app);
    // The port must be free again when the process ends, but quitting must not hang on a slow client.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &app,
                     [] { AutomationHost::shared().shutdown(std::chrono::milliseconds(300)); });
}

QWidget* makeSettingsPage(Application& app) {
    auto& host = AutomationHost::shared();
    // "Open Automation Studio" shows the front window's studio at its API Explorer.
    std::function<void()> openStudio = [&app] {
        if (auto doc = app.currentDocument()) FeatureAutomation::AutomationStudio::open("explorer", doc->session());
    };
    auto* page = new AutomationSettingsPage(host.service(), openStudio, [] { return AutomationHost::shared().stopNow(); },
                                            QString::fromStdString(host.problem().value_or("")));
    // The page is taller than the Settings window: it scrolls, and the tab keeps the page's name.
    auto* scroll = new QScrollArea;
    scroll->setObjectName(page->objectName());
    page->setObjectName(page->objectName() + "-page");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(page);
    return scroll;
}

}  // namespace ZelkVedur::Automation
