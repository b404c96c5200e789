// The approval alert of the running host, under Qt's offscreen platform: a program with a token sends a
// command that runs code to the application's service on 127.0.0.1 and the alert names that program, shows
// the script's analysis as plain text and waits; Deny and Return refuse, Run Once runs the code once, and a
// program that gives up while the alert is up closes it as a denial. With ZELK_SHOTS_DIR set the alert is
// also saved there as a picture for a person to look at.

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include "Automation/AutomationHost.hpp"
#include "Automation/Views/ApprovalAlert.hpp"
#include "DiduzCommands/Core/DiduzCommand.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "TestSupport/TempDir.hpp"

namespace {

using namespace ZelkVedur::Automation;
using DiduzCommands::JSONValue;

struct QtMainQueue final : Platform::MainQueueDriver {
    void wake() override {
        QMetaObject::invokeMethod(qApp, [] { Platform::MainQueue::main().processPending(); }, Qt::QueuedConnection);
    }
};

// A command that runs code, as the Python commands are: its preview hands the alert the script's analysis.
DiduzCommands::DiduzCommandPtr codeCommand(std::atomic<int>& runs) {
    DiduzCommands::CommandDescriptor d;
    d.id = "test.python";
    d.title = "Run a script";
    d.summary = "Runs code.";
    d.inputSchema = DiduzCommands::CommandSchema::openObject();
    d.requiredScopes = {DiduzCommands::CommandScope::pythonExecute};
    d.sideEffect = DiduzCommands::CommandSideEffect::executesCode;
    d.supportsPreview = true;
    return std::make_shared<DiduzCommands::AsyncCommand>(d, [&runs](const JSONValue&, const DiduzCommands::DiduzCommandContext& c) {
        if (c.mode == DiduzCommands::ExecutionMode::preview)
            return JSONValue::object(
                {{"codeHash", "9f2c<b>e1"},
                 {"scriptName", "<i>clean</i>.py"},
                 {"analysis", JSONValue::object({{"capabilities", JSONValue::object({{"network", true}, {"subprocess", true}, {"files", false}})},
                                                 {"imports", JSONValue::array({"pandas", "requests"})},
                                                 {"syntaxOK", true}})}});
        ++runs;
        return JSONValue::object({{"ran", true}});
    });
}

class Alert : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "ZelkVedurAutomation_AlertTests";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
        Platform::MainQueue::main().setDriver(&driver);
        Platform::MainQueue::main().processPending();
    }

    void SetUp() override {
        center->registry()->add(codeCommand(runs));
        AutomationHost::Options o;
        o.center = center;
        o.mainQueue = &Platform::MainQueue::main();
        o.folders = FolderInputs{(home.path / "Automation").string(), false, std::nullopt, home.path, {}};
        o.presenter = [](const ApprovalPrompt& p, const std::function<bool()>& cancelled) {
            return presentApprovalAlert(nullptr, p, cancelled);
        };
        host.install(std::move(o));
        ASSERT_TRUE(host.service());
        spinUntil([&] { return host.bootstrapped().wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        const auto port = host.service()->setPort(0);
        spinUntil([&] { return port.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        const auto on = host.service()->setEnabled(true);
        spinUntil([&] { return host.service()->status().isRunning(); });
        token = host.service()->createToken("Nightly report", {AutomationHTTP::TokenScope::pythonExecute}).token;
    }

    static bool spinUntil(const std::function<bool()>& done, int ms = 15'000) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    }

    // Sends the command with curl on a thread; `act` runs inside the alert's own loop once it shows.
    std::string send(const std::function<void(QMessageBox&)>& act, const std::string& curlOptions = "",
                     const std::string& body = "{}") {
        std::string out;
        std::atomic<bool> done = false;
        const std::string url = "http://127.0.0.1:" + std::to_string(host.service()->status().port) + "/v1/commands/test.python";
        std::thread client([&] {
            const std::string command = "curl -sS --noproxy '*' " + curlOptions + " -H 'Authorization: Bearer " + token +
                                        "' -H 'Content-Type: application/json' -X POST -d '" + body + "' " + url + " 2>&1";
            FILE* p = ::popen(command.c_str(), "r");
            char buffer[4096];
            while (auto n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
            ::pclose(p);
            done = true;
        });
        bool acted = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (acted || !box || box->objectName() != approvalAlertName) return;
            // The alert is acted on as a user meets it: shown, with the keyboard on one of its buttons (on a
            // loaded machine the focus arrives a moment after the alert shows).
            if (!QApplication::focusWidget() || !box->isAncestorOf(QApplication::focusWidget())) return;
            acted = true;
            shown = box->text().toStdString() + "\n" + box->informativeText().toStdString();
            code.reset();
            for (auto* field : box->findChildren<QTextEdit*>())
                if (field->isVisible()) {
                    code = field->toPlainText().toStdString();
                    codeName = field->accessibleName().toStdString();
                }
            formats.clear();
            for (auto* label : box->findChildren<QLabel*>()) formats.push_back(label->textFormat());
            defaultIsDeny = box->defaultButton() && box->defaultButton()->text() == "Deny";
            if (const char* dir = std::getenv("ZELK_SHOTS_DIR")) box->grab().save(QString(dir) + "/approval-alert.png");
            act(*box);
        });
        watch.start(50);
        EXPECT_TRUE(spinUntil([&] { return done.load(); }, 20'000));
        client.join();
        spinUntil([] { return QApplication::activeModalWidget() == nullptr; }, 3'000);
        return out;
    }

    static void click(QMessageBox& box, const char* button) {
        for (auto* b : box.buttons())
            if (b->objectName() == button) b->click();
    }

    static inline QApplication* app = nullptr;
    static inline QtMainQueue driver;
    TestSupport::TempDir home{"zelk-alert"};
    std::shared_ptr<DiduzHost::CommandCenter> center =
        DiduzHost::CommandCenter::make(DiduzCommands::DiduzCommandRegistry::standard(), {}, 500, 1000, Platform::MainQueue::main());
    AutomationHost host;
    std::string token;
    std::atomic<int> runs = 0;
    std::string shown;
    std::optional<std::string> code;  // the code field of the alert, when it shows one open
    std::string codeName;             // its name to a screen reader
    std::vector<Qt::TextFormat> formats;
    bool defaultIsDeny = false;
};

TEST_F(Alert, NamesTheClientAndRunsTheCodeOnlyOnRunOnce) {
    const auto denied = send([](QMessageBox& box) { click(box, "approval-deny"); });
    EXPECT_NE(denied.find("approval_denied"), std::string::npos) << denied;
    EXPECT_NE(denied.find("The request to run code was denied at this computer."), std::string::npos) << denied;
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(shown,
              "\u201CNightly report\u201D wants to run code on this computer\n"
              "Command: test.python\nScript: <i>clean</i>.py\nScript fingerprint (SHA-256): 9f2c<b>e1\n"
              "Static analysis \u2014 detected: network, subprocess\nImports: pandas, requests\n"
              "The analysis reads the text only: it can miss what the code does at run time.");
    for (const auto f : formats) EXPECT_EQ(f, Qt::PlainText);  // the caller's markup stays text
    EXPECT_TRUE(defaultIsDeny);

    // Return chooses the default button: a held key never approves.
    const auto returned = send([](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); });
    EXPECT_NE(returned.find("approval_denied"), std::string::npos) << returned;
    EXPECT_EQ(runs, 0);

    const auto approved = send([](QMessageBox& box) { click(box, "approval-run-once"); });
    EXPECT_NE(approved.find("\"ran\":true"), std::string::npos) << approved;
    EXPECT_EQ(runs, 1);
}

// The keyboard starts on Deny, and no key a person presses without reading the alert approves: neither
// one key nor one step through the buttons followed by Space or Return. Run Once is for a deliberate choice.
TEST_F(Alert, TheKeyboardStartsOnDenyAndNoQuickKeysApprove) {
    bool focusOnDeny = false;
    const auto focused = send([&](QMessageBox&) {
        focusOnDeny = QApplication::focusWidget() && QApplication::focusWidget()->objectName() == "approval-deny";
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    });
    EXPECT_TRUE(focusOnDeny);
    EXPECT_NE(focused.find("approval_denied"), std::string::npos) << focused;

    const struct {
        const char* name;
        std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys;
    } cases[] = {
        {"Return", {{Qt::Key_Return, Qt::NoModifier}}},
        {"Enter", {{Qt::Key_Enter, Qt::KeypadModifier}}},
        {"Escape", {{Qt::Key_Escape, Qt::NoModifier}}},
        {"Tab Space", {{Qt::Key_Tab, Qt::NoModifier}, {Qt::Key_Space, Qt::NoModifier}}},
        {"Tab Return", {{Qt::Key_Tab, Qt::NoModifier}, {Qt::Key_Return, Qt::NoModifier}}},
        {"Shift+Tab Space", {{Qt::Key_Backtab, Qt::ShiftModifier}, {Qt::Key_Space, Qt::NoModifier}}},
        {"Left Space", {{Qt::Key_Left, Qt::NoModifier}, {Qt::Key_Space, Qt::NoModifier}}},
        {"Right Space", {{Qt::Key_Right, Qt::NoModifier}, {Qt::Key_Space, Qt::NoModifier}}},
        {"Up Space", {{Qt::Key_Up, Qt::NoModifier}, {Qt::Key_Space, Qt::NoModifier}}},
        {"Down Space", {{Qt::Key_Down, Qt::NoModifier}, {Qt::Key_Space, Qt::NoModifier}}},
    };
    for (const auto& c : cases) {
        const auto answer = send([&](QMessageBox& box) {
            for (const auto& [key, modifiers] : c.keys) {
                QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &box;
                QTest::keyClick(target, key, modifiers);
            }
            // Whatever the keys left open is answered by a click on Deny.
            if (QApplication::activeModalWidget() == &box) click(box, "approval-deny");
        });
        EXPECT_NE(answer.find("approval_denied"), std::string::npos) << c.name << ": " << answer;
    }
    EXPECT_EQ(runs, 0);
    // A screen reader presses the button through its action, which needs no keyboard focus.
    const auto pressed = send([](QMessageBox& box) {
        for (auto* b : box.buttons())
            if (b->objectName() == "approval-run-once")
                if (auto* a = QAccessible::queryAccessibleInterface(b); a && a->actionInterface())
                    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    });
    EXPECT_NE(pressed.find("\"ran\":true"), std::string::npos) << pressed;
    EXPECT_EQ(runs, 1);
}

// The code a request carries is shown open, as it will run: a direction override that would make it
// read otherwise is shown as an escape.
TEST_F(Alert, ShowsTheCodeItself) {
    const auto denied = send([](QMessageBox& box) { click(box, "approval-deny"); }, "",
                             R"json({"code":"total = 1\nprint(\"\u202e)1(tixe\")"})json");
    EXPECT_NE(denied.find("approval_denied"), std::string::npos) << denied;
    ASSERT_TRUE(code) << shown;
    EXPECT_EQ(*code, "total = 1\nprint(\"\\u{202E})1(tixe\")");
    EXPECT_EQ(codeName, "Code");
    EXPECT_NE(shown.find("The code is shown below."), std::string::npos) << shown;
    EXPECT_EQ(runs, 0);
}

TEST_F(Alert, ClosesAsADenialWhenTheClientGivesUp) {
    // The client's connection is reset while the alert shows (a client killed with the answer unread, a
    // proxy giving up); the alert goes away by itself, and the code never runs. A client that only closes
    // its side after a whole request is still waited for: the server cannot tell that from a half-close.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(host.service()->status().port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string request = "POST /v1/commands/test.python HTTP/1.1\r\nHost: 127.0.0.1:" +
                                std::to_string(host.service()->status().port) + "\r\nAuthorization: Bearer " +
                                token + "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    bool seen = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (seen || !box || box->objectName() != approvalAlertName) return;
        seen = true;
        const linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(fd);
    });
    watch.start(20);
    EXPECT_TRUE(spinUntil([&] { return seen && QApplication::activeModalWidget() == nullptr; }));
    EXPECT_TRUE(seen);
    if (!seen) {
        char answer[2048];
        const auto n = ::recv(fd, answer, sizeof answer, MSG_DONTWAIT);
        ADD_FAILURE() << "no alert; the server answered: "
                      << std::string(answer, n > 0 ? static_cast<std::size_t>(n) : 0);
        ::close(fd);
    }
    EXPECT_EQ(runs, 0);
}

}  // namespace
