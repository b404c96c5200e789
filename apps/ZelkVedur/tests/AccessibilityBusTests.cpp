// Assistive tools read the running window over the accessibility bus (AT-SPI), and whatever they send
// must never end the application. A client of the bus (tests/accessibility_probe.py) sends every request
// an assistive tool may send to every element: each listed interface read with Properties.GetAll and Get,
// each reading method with fitting arguments, and (to the first elements of each kind, which share their
// code with the rest) each method with arguments outside the element and with too few.
// The walk covers the window, then each inspector, studio and bottom pane shown in turn, the chart viewer
// holding a chart, and the settings, automation settings, help and welcome windows; after each the
// application must still answer. Run under Xvfb with a session bus of its own, where the accessibility
// bus is started.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include <QAccessible>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QDBusVariant>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QTimer>
#include <QWidget>

#include "App/AccessibilityBusGuard.hpp"
#include "App/Application.hpp"
#include "App/DocumentWindow.hpp"
#include "DiduzCharts/Model/ChartKind.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "FeatureCharts/Core/ChartEditor.hpp"
#include "FeatureCharts/Core/ChartsFeature.hpp"
#include "FeatureCharts/Core/ChartsState.hpp"
#include "DiduzIO/FormatRegistration.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "DiduzUI/Views/PanelViews.hpp"
#include "DiduzUI/Views/WorkbookWindowView.hpp"
#include "TestSupport/TempDir.hpp"

#include "RunningAppFixture.hpp"

namespace fs = std::filesystem;
using RunningApp::spinUntil;

namespace {

constexpr auto kBusLauncher = "/usr/libexec/at-spi-bus-launcher";

class AccessibilityBus : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") || !fs::exists(kBusLauncher)) return;
        scratch_ = std::make_unique<TestSupport::TempDir>("zelk-accessibility-bus");
        // A home of the run's own; the session bus stays, as the accessibility bus is found through it.
        for (const char* folder : {"home", "config", "state", "data", "cache"}) fs::create_directories(scratch_->path / folder);
        ::setenv("HOME", (scratch_->path / "home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (scratch_->path / "config").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (scratch_->path / "state").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (scratch_->path / "data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (scratch_->path / "cache").c_str(), 1);
        ::setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
        launcher_ = std::make_unique<QProcess>();
        launcher_->start(kBusLauncher, {"--launch-immediately"});
        if (!launcher_->waitForStarted(5000)) return;
        static int argc = 1;
        static char name[] = "ZelkVedur_AccessibilityBusTests";
        static char* argv[] = {name, nullptr};
        qt_ = std::make_unique<QApplication>(argc, argv);
        ZelkVedur::AccessibilityBusGuard::install();
        DiduzIO::registerFileFormats();
        DiduzEngine::bootstrap();
        const fs::path file = scratch_->path / "sales.csv";
        std::ofstream out(file);
        out << "Month,Region,North,South\n";
        for (int i = 0; i < 12; ++i) out << "M" << (i + 1) << ",R" << i % 3 << "," << 10 + i << "," << 20 - i << "\n";
        out.close();
        RunningApp::launchOn(app_, file, "1560x960");
        // The bridge reaches the accessibility bus a moment after the event loop starts.
        spinUntil([] { return QDBusConnection(QStringLiteral("a11y")).isConnected(); }, 20'000);
    }
    static void TearDownTestSuite() {
        app_.reset();
        qt_.reset();
        if (launcher_) {
            launcher_->terminate();
            launcher_->waitForFinished(3000);
        }
        launcher_.reset();
        scratch_.reset();
    }

    void SetUp() override {
        if (!qt_) GTEST_SKIP() << "no session bus or no accessibility bus launcher (at-spi2-core) to read the window on";
        if (!QDBusConnection(QStringLiteral("a11y")).isConnected()) GTEST_SKIP() << "the accessibility bus did not come up";
    }

    static ZelkVedur::DocumentWindow& window() { return *app_->currentWindow(); }
    static DiduzUI::WorkbookWindowView& view() { return *window().view(); }
    static DiduzUI::WorkbookSession& session() { return *window().document()->session(); }

    static void settle(int ms = 300) {
        QApplication::processEvents();
        spinUntil([] { return false; }, ms);
    }

    // The element's path on the accessibility bus.
    static QString pathOf(QWidget* widget) {
        QAccessibleInterface* element = widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
        if (!element) return {};
        return QStringLiteral("/org/a11y/atspi/accessible/%1").arg(QAccessible::uniqueId(element));
    }

    static QString busAddress() {
        QDBusInterface bus(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"));
        const QDBusReply<QString> reply = bus.call(QStringLiteral("GetAddress"));
        return reply.isValid() ? reply.value() : QString();
    }

    // Sends every request to every element under `roots` (the application's root when empty) while the
    // event loop answers them; `during` opens what is read (a modal window opens inside it and is closed
    // when the walk ends). Returns the client's counts, or the reason it failed.
    static QJsonObject walk(const QStringList& roots, const std::function<void()>& during = {}) {
        return walk([roots] { return roots; }, during);
    }
    // The same, the roots found once what `during` opens is up.
    static QJsonObject walk(const std::function<QStringList()>& roots, const std::function<void()>& during) {
        QProcess probe;
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        bool done = false;
        QObject::connect(&probe, &QProcess::finished, [&done] {
            done = true;
            if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        });
        const QString owner = QDBusConnection(QStringLiteral("a11y")).baseService();
        QTimer::singleShot(0, [&] {
            if (during) during();
        });
        QTimer::singleShot(900, [&] {
            probe.start(QStringLiteral("/usr/bin/python3"),
                        QStringList{QStringLiteral(ZELK_ACCESSIBILITY_PROBE), QStringLiteral("--kinds"),
                                    QString::fromStdString((scratch_->path / "kinds.json").string()), busAddress(), owner} +
                            roots());
        });
        spinUntil([&done] { return done; }, 240'000);
        if (!done) {
            probe.kill();
            probe.waitForFinished(2000);
            return {{"failure", "the walk did not end within four minutes"}};
        }
        const QByteArray output = probe.readAllStandardOutput().trimmed();
        QJsonObject result = QJsonDocument::fromJson(output.split('\n').last()).object();
        if (result.isEmpty()) result.insert("failure", QString::fromUtf8(output));
        return result;
    }

    static void expectAnswered(const QJsonObject& result, const std::string& where) {
        std::fprintf(stderr, "%s: %d elements, %d requests\n", where.c_str(), result.value("elements").toInt(),
                     result.value("requests").toInt());
        EXPECT_FALSE(result.contains("failure")) << where << ": " << result.value("failure").toString().toStdString();
        EXPECT_GT(result.value("elements").toInt(), 0) << where;
        EXPECT_TRUE(result.value("unanswered").toArray().isEmpty())
            << where << ": " << QJsonDocument(result.value("unanswered").toArray()).toJson().toStdString();
        // The application still answers the bus and still holds its window.
        ASSERT_NE(app_->currentWindow(), nullptr) << where;
    }

    static std::unique_ptr<TestSupport::TempDir> scratch_;
    static std::unique_ptr<QProcess> launcher_;
    static std::unique_ptr<QApplication> qt_;
    static std::unique_ptr<ZelkVedur::Application> app_;
};
std::unique_ptr<TestSupport::TempDir> AccessibilityBus::scratch_;
std::unique_ptr<QProcess> AccessibilityBus::launcher_;
std::unique_ptr<QApplication> AccessibilityBus::qt_;
std::unique_ptr<ZelkVedur::Application> AccessibilityBus::app_;

TEST_F(AccessibilityBus, EveryRequestToEveryElementOfTheWindowIsAnswered) {
    const QJsonObject result = walk({});
    expectAnswered(result, "the window");
    // The walk reached the window's controls, not only the application's root.
    EXPECT_GT(result.value("elements").toInt(), 40);
}

// The registry gives the application its number with Properties.Set of Application.Id, as bus libraries
// send it (signature ssv) and in whatever integer type the caller's binding picks: each gets its reply and
// Get reads the number back; a value of another type is refused and changes nothing.
TEST_F(AccessibilityBus, SetOfTheApplicationIdIsAnsweredInEveryType) {
    QDBusConnection caller = QDBusConnection::connectToBus(busAddress(), QStringLiteral("zelk-id-caller"));
    ASSERT_TRUE(caller.isConnected());
    const QString owner = QDBusConnection(QStringLiteral("a11y")).baseService();
    const auto properties = [&](const char* member, const QList<QVariant>& args) {
        QDBusMessage m = QDBusMessage::createMethodCall(
            owner, QStringLiteral("/org/a11y/atspi/accessible/root"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QLatin1String(member));
        m.setArguments(args);
        QDBusPendingCall pending = caller.asyncCall(m, 5000);
        spinUntil([&] { return pending.isFinished(); }, 10'000);
        return pending.reply();
    };
    const QString application = QStringLiteral("org.a11y.atspi.Application"), name = QStringLiteral("Id");
    const auto id = [&] {
        return properties("Get", {application, name})
            .arguments()
            .value(0)
            .value<QDBusVariant>()
            .variant()
            .toInt();
    };
    const int original = id();
    const std::pair<QVariant, bool> values[] = {
        {QVariant::fromValue(uchar(41)), true},
        {QVariant::fromValue(short(-42)), true},
        {QVariant::fromValue(ushort(43)), true},
        {QVariant::fromValue(44), true},
        {QVariant::fromValue(45u), true},
        {QVariant::fromValue(qlonglong(46)), true},
        {QVariant::fromValue(qulonglong(47)), true},
        {QVariant::fromValue(48.0), false},
        {QVariant::fromValue(true), false},
        {QVariant::fromValue(QStringLiteral("49")), false},
        {QVariant::fromValue(qlonglong(1) << 40), false},
    };
    int expected = original;
    for (const auto& [value, taken] : values) {
        const QDBusMessage reply =
            properties("Set", {application, name, QVariant::fromValue(QDBusVariant(value))});
        const std::string where = value.metaType().name();
        if (taken) {
            EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage)
                << where << ": " << reply.errorName().toStdString();
            expected = value.toInt();
        } else {
            EXPECT_EQ(reply.errorName().toStdString(), "org.freedesktop.DBus.Error.InvalidArgs") << where;
        }
        EXPECT_EQ(id(), expected) << where;
    }
    EXPECT_EQ(properties("Set", {application, name, QVariant::fromValue(QDBusVariant(original))}).type(),
              QDBusMessage::ReplyMessage);
    QDBusConnection::disconnectFromBus(QStringLiteral("zelk-id-caller"));
}

TEST_F(AccessibilityBus, EveryInspectorStudioAndBottomPaneAnswersEveryRequest) {
    auto& s = session();
    for (const auto& pane : s.workspace().panes(DiduzUI::WorkspacePane::Placement::inspector)) {
        s.inspectorPane.set(pane.id);
        settle();
        expectAnswered(walk({pathOf(view().inspector())}), "the inspector pane " + pane.id);
    }
    s.inspectorPane.set(std::string("format"));
    for (const auto& pane : s.workspace().panes(DiduzUI::WorkspacePane::Placement::studio)) {
        s.studioPane.set(pane.id);
        settle(500);
        expectAnswered(walk({pathOf(view().studio())}), "the studio " + pane.id);
    }
    s.studioPane.set(std::nullopt);
    for (const auto& pane : s.workspace().panes(DiduzUI::WorkspacePane::Placement::bottom)) {
        s.bottomPane.set(pane.id);
        settle();
        expectAnswered(walk({pathOf(view().bottomPanel())}), "the bottom pane " + pane.id);
    }
    s.bottomPane.set(std::nullopt);
}

// The function browser, built while the bus listens: a row is a button whose default action and whose
// "Insert Function" insert the function, as a double click does.
TEST_F(AccessibilityBus, AFunctionBrowserRowInsertsFromItsActions) {
    auto& s = session();
    s.inspectorPane.set(std::string("functions"));
    settle();
    auto* list = view().inspector()->findChild<QListWidget*>(QStringLiteral("function-list"));
    auto* search = view().inspector()->findChild<QLineEdit*>(QStringLiteral("function-search"));
    ASSERT_TRUE(list && search);
    search->setText(QStringLiteral("IFNA"));
    Q_EMIT search->textEdited(search->text());
    settle();
    QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(ax, nullptr);
    EXPECT_EQ(ax->role(), QAccessible::List);
    ASSERT_EQ(ax->childCount(), 1);
    QAccessibleInterface* row = ax->child(0);
    ASSERT_TRUE(row && row->actionInterface());
    EXPECT_EQ(row->role(), QAccessible::Button);
    EXPECT_TRUE(row->text(QAccessible::Name).startsWith(QStringLiteral("IFNA(")))
        << row->text(QAccessible::Name).toStdString();
    EXPECT_EQ(row->actionInterface()->actionNames(),
              (QStringList{QAccessibleActionInterface::pressAction(), QStringLiteral("Insert Function")}));
    struct Case {
        QString action;
        std::string text;
    };
    const Case cases[] = {{QAccessibleActionInterface::pressAction(), "=IFNA("},
                          {QStringLiteral("Insert Function"), "=IFNA(IFNA("}};
    for (const Case& c : cases) {
        row->actionInterface()->doAction(c.action);
        EXPECT_EQ(s.editText.get(), c.text) << c.action.toStdString();
    }
    s.cancelEdit();
    search->clear();
    Q_EMIT search->textEdited(QString());
    s.inspectorPane.set(std::string("format"));
    settle();
}

TEST_F(AccessibilityBus, TheChartViewerHoldingAChartAnswersEveryRequest) {
    auto& s = session();
    s.select(DiduzCore::RangeRef::fromA1("C2").value());
    const auto chart = FeatureCharts::ChartInsertion::quickInsert(DiduzCharts::ChartKind::column, s);
    ASSERT_TRUE(chart.has_value());
    FeatureCharts::ChartsState::of(s).viewerObjectID.set(chart->id);
    s.studioPane.set(std::string(FeatureCharts::ChartsFeature::viewerPaneID));
    settle(600);
    expectAnswered(walk({pathOf(view().studio())}), "the chart viewer");
    s.studioPane.set(std::nullopt);
}

TEST_F(AccessibilityBus, TheSettingsHelpAndWelcomeWindowsAnswerEveryRequest) {
    const std::pair<const char*, std::function<void()>> windows[] = {
        {"Settings", [] { app_->showSettings(); }},
        {"Automation & API Settings", [] { app_->showAutomationSettings(); }},
        {"Help", [] { app_->showHelp(); }},
        {"Welcome", [] { app_->showWelcomeWindow(); }},
    };
    // Each window as it opens, not the whole application again.
    const auto opened = [] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && top->isWindow() && top != app_->currentWindow() && !top->inherits("QMenu")) return QStringList{pathOf(top)};
        return QStringList{};
    };
    for (const auto& [name, open] : windows) {
        const QJsonObject result = walk(opened, open);
        expectAnswered(result, name);
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && top != app_->currentWindow()) top->close();
        settle();
    }
}

}  // namespace
