// The automation studio end to end, as a new user meets it, on a real display (run under Xvfb): the
// Automation & API settings turn the API on and write a command-line token file (mode 0600); the real
// zelk-sheet tool reports the API's status and writes a cell of the open workbook with it; the Clients
// and Logs sections list that token, its requests and the change; the API Explorer sends range.read and
// shows the cell; the studio's kill switch stops the API and zelk-sheet then reports it unreachable.

#include <gtest/gtest.h>
#include <cctype>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include "Automation/AutomationHost.hpp"
#include "Automation/Views/AutomationSettingsPage.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzHost/tests/FakeSession.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "FeatureAutomation/Studio/AutomationStudio.hpp"
#include "FeatureAutomation/Views/ActivityPane.hpp"
#include "FeatureAutomation/Views/AutomationDesktop.hpp"
#include "FeatureAutomation/Views/ClientsView.hpp"
#include "FeatureAutomation/Views/ConnectionRow.hpp"
#include "FeatureAutomation/Views/LogsView.hpp"
#include "FeatureAutomation/Views/StudioView.hpp"
#include "FeatureAutomation/Views/TokenRow.hpp"
#include "FeatureAutomation/Views/TokenSheet.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "TestSupport/TempDir.hpp"

namespace {

using namespace ZelkVedur::Automation;
namespace FA = FeatureAutomation;

struct QtMainQueue final : Platform::MainQueueDriver {
    void wake() override {
        QMetaObject::invokeMethod(qApp, [] { Platform::MainQueue::main().processPending(); }, Qt::QueuedConnection);
    }
};

bool spinUntil(const std::function<bool()>& done, int ms = 15'000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

template <class T>
T* find(const char* name) {
    for (auto* top : QApplication::topLevelWidgets())
        if (top->isVisible())
            if (auto* w = top->objectName() == name ? qobject_cast<T*>(top) : top->findChild<T*>(name)) return w;
    return nullptr;
}

// With ZELK_STUDIO_SHOTS set to a folder, the stages are saved there as pictures to look at.
void shot(QWidget* widget, const char* name) {
    const char* folder = std::getenv("ZELK_STUDIO_SHOTS");
    if (!folder || !widget) return;
    spinUntil([] { return false; }, 300);  // let the polls and the layout settle
    widget->grab().save(QString("%1/%2.png").arg(folder, name));
}

// Runs the tool on a thread while the window keeps serving its commands.
struct Run {
    int status = -1;
    std::string out;
};
Run zelkSheet(const std::string& environment, const std::string& words) {
    Run r;
    std::atomic<bool> done = false;
    std::thread t([&] {
        FILE* p = ::popen((environment + " " ZELK_SHEET_PATH " app " + words + " 2>&1").c_str(), "r");
        char buffer[4096];
        while (auto n = std::fread(buffer, 1, sizeof buffer, p)) r.out.append(buffer, n);
        r.status = WEXITSTATUS(::pclose(p));
        done = true;
    });
    spinUntil([&] { return done.load(); }, 30'000);
    t.join();
    return r;
}

TEST(StudioEndToEnd, SettingsTokenFileToolClientsLogsExplorerAndKillSwitch) {
    static int argc = 1;
    static char name[] = "ZelkVedurAutomation_StudioEndToEndTests";
    static char* argv[] = {name, nullptr};
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    static QtMainQueue driver;
    auto& main = Platform::MainQueue::main();
    main.setDriver(&driver);
    main.processPending();

    TestSupport::TempDir home{"zelk-studio-e2e"};
    auto center = DiduzHost::CommandCenter::make(DiduzCommands::DiduzCommandRegistry::standard(), {}, 500, 1000, main);
    auto book = std::make_shared<FakeSessions::FakeSession>();
    const auto handle = center->registerSession(book, DiduzHost::DocumentHooks::detached("Budget", book));
    AutomationHost host;
    AutomationHost::Options o;
    o.center = center;
    o.mainQueue = &main;
    o.folders = FolderInputs{(home.path / "Automation").string(), false, std::nullopt, home.path, {}};
    host.connectStudio([](const auto& service) { FA::AutomationStudio::install(service); });
    host.install(std::move(o));
    ASSERT_TRUE(host.service());
    ASSERT_TRUE(spinUntil([&] { return host.bootstrapped().wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    auto service = host.service();
    const auto portSet = service->setPort(0);
    ASSERT_TRUE(spinUntil([&] { return portSet.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));

    // The window the studio belongs to knows its workbook by the registered handle.
    DiduzUI::Workspace workspace;
    DiduzUI::SessionServices services;
    services.workspace = &workspace;
    auto window = DiduzUI::WorkbookSession::create(std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Sheet1"}),
                                                   true, "en_US", services);
    FA::AutomationStudio::workbookResolver() = [&](const DiduzUI::WorkbookSession&) { return std::optional(handle->id()); };
    FA::AutomationStudio::openWorkbooks() = [&] { return std::vector<FA::AutomationStudio::OpenWorkbook>{{handle->id(), "Budget"}}; };
    FA::registerSections();

    // Settings: the switch, then a token file for the command-line tool through the token sheet.
    AutomationSettingsPage settings(service, {}, [&] { return host.stopNow(); });
    settings.resize(720, 900);
    settings.show();
    settings.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&settings));
    // A port another program listens on, typed as a user types it, then the switch: the server does not
    // start, and the page offers the free port the service found, which starts it.
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    std::uint16_t busyPort = 0;
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(::listen(holder, 1), 0);
        socklen_t n = sizeof a;
        ::getsockname(holder, reinterpret_cast<sockaddr*>(&a), &n);
        busyPort = ntohs(a.sin_port);
    }
    auto* portField = settings.findChild<QLineEdit*>("api-port");
    portField->setFocus();
    portField->selectAll();
    QTest::keyClicks(portField, "70000");
    EXPECT_TRUE(settings.findChild<QLabel*>("api-port-problem")->isVisible()) << "a port out of range says so";
    auto* apply = settings.findChild<QPushButton*>("settings-apply-port");
    EXPECT_FALSE(apply->isEnabled());
    portField->selectAll();
    QTest::keyClicks(portField, QString::number(busyPort));
    EXPECT_FALSE(settings.findChild<QLabel*>("api-port-problem")->isVisible());
    EXPECT_TRUE(apply->isEnabled());
    QTest::keyClick(portField, Qt::Key_Tab);
    EXPECT_NE(service->port(), busyPort) << "leaving the field applies nothing";
    portField->setFocus();
    QTest::keyClick(portField, Qt::Key_Return);
    EXPECT_EQ(service->port(), busyPort);
    EXPECT_FALSE(apply->isEnabled()) << "the port applied is the current one";
    EXPECT_FALSE(settings.findChild<QPushButton*>("settings-kill-switch")->isVisible()) << "nothing runs to stop";
    auto* enabled = settings.findChild<QCheckBox*>("api-enabled");
    ASSERT_NE(enabled, nullptr);
    QTest::mouseClick(enabled, Qt::LeftButton, {}, QPoint(8, enabled->height() / 2));  // on the box itself
    auto* useSuggested = settings.findChild<QPushButton*>("settings-use-suggested-port");
    ASSERT_NE(useSuggested, nullptr);
    ASSERT_TRUE(spinUntil([&] { return useSuggested->isVisible(); })) << service->status().message;
    ASSERT_TRUE(service->suggestedPort());
    const std::uint16_t freePort = *service->suggestedPort();
    EXPECT_NE(freePort, busyPort);
    EXPECT_EQ(useSuggested->text(), QString("Use port %1").arg(freePort));
    EXPECT_TRUE(settings.findChild<QWidget*>("settings-port-taken")->findChild<QLabel*>()->text().startsWith(
        QString("Port %1 is already used by another program").arg(busyPort)));
    QTest::mouseClick(useSuggested, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return service->status().isRunning(); }))
        << service->status().message << " checked=" << enabled->isChecked() << " enabled=" << service->isEnabled()
        << " kind=" << int(service->status().kind) << " visible=" << enabled->isVisible();
    ::close(holder);
    EXPECT_EQ(service->status().port, freePort);
    EXPECT_EQ(portField->text(), QString::number(freePort));
    EXPECT_TRUE(spinUntil([&] { return settings.findChild<QPushButton*>("settings-kill-switch")->isVisible(); }));
    // The status line follows the service's own status when the page hears of it, a moment later.
    EXPECT_TRUE(spinUntil([&] {
        return settings.findChild<QLabel*>("api-status")->text() == "Running on this computer only.";
    })) << settings.findChild<QLabel*>("api-status")->text().toStdString();
    EXPECT_TRUE(spinUntil([&] { return !useSuggested->isVisible(); }));
    // Stop Now: the status says so as soon as the server is down, together with the switch, not only at
    // the page's next periodic refresh, which is stopped here so that it cannot be what updates it. The
    // switch then starts it again.
    auto* statusLine = settings.findChild<QLabel*>("api-status");
    auto* poll = settings.findChild<QTimer*>("automation-status-poll");
    ASSERT_TRUE(poll);
    poll->stop();
    QTest::mouseClick(settings.findChild<QPushButton*>("settings-kill-switch"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return service->status().kind == DiduzAPIHost::ServiceStatus::Kind::stopped; }));
    EXPECT_TRUE(spinUntil([&] { return statusLine->text() == "Stopped. Nothing is listening."; })) << statusLine->text().toStdString();
    EXPECT_FALSE(enabled->isChecked());
    EXPECT_FALSE(settings.findChild<QPushButton*>("settings-kill-switch")->isVisible());
    QTest::mouseClick(enabled, Qt::LeftButton, {}, QPoint(8, enabled->height() / 2));
    ASSERT_TRUE(spinUntil([&] { return service->status().isRunning(); })) << service->status().message;
    EXPECT_TRUE(spinUntil([&] { return statusLine->text() == "Running on this computer only."; })) << statusLine->text().toStdString();
    EXPECT_TRUE(enabled->isChecked());
    const auto port = std::to_string(service->status().port);
    const auto file = home.path / "zelk-sheet-token";
    QTimer answerDialog;
    QObject::connect(&answerDialog, &QTimer::timeout, [&] {
        for (auto* top : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(top); dialog && dialog->isVisible()) {
                // As a user does: the file's whole path typed into the name field, then Return.
                if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit")) {
                    name->setText(QString::fromStdString(file.string()));
                    QTest::keyClick(name, Qt::Key_Return);
                }
            }
    });
    answerDialog.start(50);
    // The token controls stand on the page once: one button makes a token, one a token file.
    const auto buttons = [&](const char* word) {
        int n = 0;
        for (auto* b : settings.findChildren<QPushButton*>())
            if (b->text().remove('&').contains(QString::fromLatin1(word), Qt::CaseInsensitive)) ++n;
        return n;
    };
    EXPECT_EQ(buttons("token file"), 1);
    EXPECT_EQ(buttons("new token"), 1);
    QTest::mouseClick(settings.findChild<QPushButton*>("settings-new-token-file"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([] { return find<QWidget>("token-sheet") != nullptr; }));
    auto* sheet = find<QWidget>("token-sheet");
    QTest::mouseClick(sheet->findChild<QPushButton*>("token-preset-readWrite"), Qt::LeftButton);
    shot(sheet, "token-sheet");
    QTest::mouseClick(sheet->findChild<QPushButton*>("token-create"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return sheet->findChild<QWidget*>("token-command-line") != nullptr; }))
        << sheet->findChild<QLabel*>("token-problem")->text().toStdString();
    answerDialog.stop();
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const auto lines =
        sheet->findChild<QPlainTextEdit*>("token-file-environment")->toPlainText().toStdString();
    EXPECT_NE(lines.find("ZELK_DIDUZ_API_TOKEN_FILE"), std::string::npos) << lines;
    shot(sheet, "token-command-line");
    QTest::mouseClick(sheet->findChild<QPushButton*>("token-done"), Qt::LeftButton);
    settings.refresh();
    shot(&settings, "api-settings");

    const std::string environment = "ZELK_DIDUZ_API_PORT=" + port + " ZELK_DIDUZ_API_TOKEN_FILE='" + file.string() + "'";
    const auto status = zelkSheet(environment, "status");
    EXPECT_EQ(status.status, 0) << status.out;
    const auto write = zelkSheet(environment, "write " + handle->id().rawValue + " B2 --value 42");
    EXPECT_EQ(write.status, 0) << write.out;
    EXPECT_EQ(book->workbook().sheets[0]->value(1, 1).numberValue(), 42.0) << "the cell in the window's workbook";

    // The studio: Clients lists the token and its requests, Logs the requests and the change.
    auto studio = FA::StudioStore::shared().model(window);
    FA::StudioView view(studio, *window);
    view.resize(1280, 800);
    view.show();
    studio->section.set(FA::StudioSection::clients);
    auto* tokens = view.findChild<QWidget*>("clients-tokens");
    ASSERT_NE(tokens, nullptr);
    const auto tokenRows = [&] { return tokens->findChildren<FA::TokenRow*>(); };
    ASSERT_TRUE(spinUntil([&] { return !tokenRows().empty(); }));
    EXPECT_EQ(tokenRows()[0]->objectName(), "token-row-zelk-sheet");
    auto* requests = view.findChild<QTreeWidget*>("request-table");
    ASSERT_TRUE(spinUntil([&] { return requests->topLevelItemCount() >= 2; }));
    EXPECT_EQ(requests->topLevelItem(0)->text(1), "zelk-sheet");
    {
        // A second token, shown once.
        FA::TokenSheet sheet(service, false);
        sheet.resize(560, 640);
        sheet.show();
        QTest::keyClicks(sheet.findChild<QLineEdit*>("token-name"), "Monthly report");
        QTest::mouseClick(sheet.findChild<QPushButton*>("token-preset-analyst"), Qt::LeftButton);
        QTest::mouseClick(sheet.findChild<QPushButton*>("token-create"), Qt::LeftButton);
        shot(&sheet, "token-reveal");
    }
    {
        // A program that stays connected after its request shows as a live connection.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(service->status().port);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        std::string token = TestSupport::readText(file);
        token = token.substr(0, token.find('\n'));  // the token is the file's first line
        while (!token.empty() && std::isspace(static_cast<unsigned char>(token.back()))) token.pop_back();
        const std::string request = "GET /v1/application HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                                    "\r\nAuthorization: Bearer " + token + "\r\n\r\n";
        ASSERT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
        auto* connections = view.findChild<QWidget*>("clients-connections");
        const auto connectionRows = [&] { return connections->findChildren<FA::ConnectionRow*>(); };
        service->refreshTokens();
        ASSERT_TRUE(spinUntil([&] {  // the tab's poll brings both in
            return connections->isVisible() && connectionRows().size() == 1 &&
                   connectionRows()[0]->findChild<QLabel*>("connection-client")->text() == "zelk-sheet" &&
                   tokenRows().size() == 2;
        })) << "connections "
            << connectionRows().size() << ", tokens " << tokenRows().size();
        shot(&view, "studio-clients");
        ::close(fd);
    }
    studio->section.set(FA::StudioSection::logs);
    auto* changes = view.sectionWidget(FA::StudioSection::logs)->findChild<QTreeWidget*>("change-table");
    ASSERT_TRUE(spinUntil([&] {
        for (int i = 0; i < changes->topLevelItemCount(); ++i)
            if (changes->topLevelItem(i)->text(1) == QString::fromUtf8("API \xC2\xB7 zelk-sheet")) return true;
        return false;
    })) << "the change is attributed to the token's client";
    studio->logs->kind.set(FA::LogsModel::Kind::requests);
    auto* log = view.sectionWidget(FA::StudioSection::logs)->findChild<QTreeWidget*>("request-table");
    EXPECT_GE(log->topLevelItemCount(), 2);
    studio->logs->search.set("ranges");
    shot(&view, "studio-logs-filtered");
    studio->logs->search.set("");
    studio->docs->selected.set("PUT /v1/workbooks/{id}/ranges/{address}");
    studio->section.set(FA::StudioSection::docs);
    shot(&view, "studio-endpoint-page");
    {
        auto& e = *studio->explorer;
        studio->section.set(FA::StudioSection::explorer);
        e.select(*e.route(*service, "PUT /v1/workbooks/{id}/ranges/{address}"), *service, studio->workbookID());
        auto r = e.request.get();
        r.pathValues["address"] = "C2:D3";
        e.request.set(r);
        e.form.set({{"values", "[[1, 2], [3, 4]]"}});
        e.send(service);
        spinUntil([&] { return e.response.get() != nullptr; });
        shot(&view, "studio-explorer-range-write");
    }

    // The explorer reads the cell back.
    studio->section.set(FA::StudioSection::explorer);
    auto& explorer = *studio->explorer;
    explorer.select(*explorer.route(*service, "GET /v1/workbooks/{id}/ranges/{address}"), *service, studio->workbookID());
    auto request = explorer.request.get();
    EXPECT_EQ(request.pathValues["id"], handle->id().rawValue) << "the window's workbook is filled in";
    request.pathValues["address"] = "B2";
    request.pathValues["id"] = "";
    explorer.request.set(request);
    {
        // The workbook comes from the menu of open workbooks, as a user picks it.
        auto* menu = view.findChild<QToolButton*>("explorer-workbook-menu");
        ASSERT_TRUE(menu && menu->isVisible());
        QTimer::singleShot(300, [menu] {
            const auto actions = menu->menu()->actions();
            if (!actions.isEmpty()) QTest::keyClick(menu->menu(), Qt::Key_Down);
            QTest::keyClick(menu->menu(), Qt::Key_Return);
        });
        QTest::mouseClick(menu, Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return !explorer.request.get().pathValues.at("id").empty(); }));
        EXPECT_EQ(explorer.request.get().pathValues.at("id"), handle->id().rawValue);
        EXPECT_EQ(menu->menu()->actions().value(0)->text(), QString::fromUtf8("Budget \xE2\x80\x94 this window"));
    }
    QTest::mouseClick(view.findChild<QPushButton*>("explorer-send"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return explorer.response.get() != nullptr; }));
    EXPECT_EQ(explorer.response.get()->status, 200);
    EXPECT_TRUE(view.findChild<QPlainTextEdit*>("explorer-response-json")->toPlainText().contains("42"));

    {
        FA::ActivityPane activity(window);
        activity.resize(1280, 300);
        activity.show();
        shot(&activity, "activity-pane");
    }

    // The kill switch: the API goes off, and the tool says the application cannot be reached.
    auto* kill = view.findChild<QToolButton*>("studio-kill-switch");
    ASSERT_TRUE(kill && kill->isVisible());
    QTest::mouseClick(kill, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return service->status().kind == DiduzAPIHost::ServiceStatus::Kind::stopped; }));
    const auto off = zelkSheet(environment, "status");
    EXPECT_EQ(off.status, 69) << off.out;
    host.shutdown(std::chrono::milliseconds(300));
    FA::AutomationStudio::reset();
}

}  // namespace
