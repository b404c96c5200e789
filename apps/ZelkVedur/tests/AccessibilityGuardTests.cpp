// The accessibility bus's guard (App/AccessibilityBusGuard) in front of a small window, read by a client of
// the bus as an assistive tool reads it: Properties.Get, Set and GetAll of an interface the element lacks
// get one answer, and the entries of a menu a button opens are on the bus with the showing state while the
// menu is open. Run under Xvfb with a session bus of its own, where the accessibility bus is started.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include <QAccessible>
#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QHBoxLayout>
#include <QMenu>
#include <QProcess>
#include <QToolButton>
#include <QWidget>

#include "App/AccessibilityBusGuard.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "DiduzUI/Views/tests/AccessibilityBusCaller.hpp"
#include "TestSupport/TempDir.hpp"

namespace fs = std::filesystem;

namespace {

constexpr auto kBusLauncher = "/usr/libexec/at-spi-bus-launcher";

using DiduzUITest::busPath;
using DiduzUITest::spinUntil;

// A window with one button whose menu holds Duplicate, Export… (after a separator: Delete), as the Scripts
// tab's "Script actions" does.
class AccessibilityGuard : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") || !fs::exists(kBusLauncher)) return;
        scratch_ = std::make_unique<TestSupport::TempDir>("zelk-accessibility-guard");
        for (const char* folder : {"home", "config", "cache"})
            fs::create_directories(scratch_->path / folder);
        ::setenv("HOME", (scratch_->path / "home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (scratch_->path / "config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (scratch_->path / "cache").c_str(), 1);
        ::setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
        launcher_ = std::make_unique<QProcess>();
        launcher_->start(kBusLauncher, {"--launch-immediately"});
        if (!launcher_->waitForStarted(5000)) return;
        static int argc = 1;
        static char name[] = "ZelkVedur_AccessibilityGuardTests";
        static char* argv[] = {name, nullptr};
        qt_ = std::make_unique<QApplication>(argc, argv);
        ZelkVedur::AccessibilityBusGuard::install();
        window_ = std::make_unique<QWidget>();
        window_->setWindowTitle("Scripts");
        auto* row = new QHBoxLayout(window_.get());
        button_ = new QToolButton;
        button_->setText(QString::fromUtf8("\xE2\x8B\xAF"));
        button_->setAccessibleName("Script actions");
        button_->setPopupMode(QToolButton::InstantPopup);
        auto* menu = new QMenu(button_);
        menu->addAction("Duplicate");
        menu->addAction(QString::fromUtf8("Export\xE2\x80\xA6"));
        menu->addSeparator();
        menu->addAction("Delete");
        button_->setMenu(menu);
        DiduzUI::setAccessibleMenuButton(*button_);
        row->addWidget(button_);
        window_->resize(300, 120);
        window_->show();
        // The guard stands in front of the toolkit's tree once the toolkit has registered it on the bus.
        spinUntil([] {
            QDBusConnection bus(QStringLiteral("a11y"));
            return bus.isConnected() &&
                   dynamic_cast<ZelkVedur::AccessibilityBusGuard*>(
                       bus.objectRegisteredAt(QStringLiteral("/org/a11y/atspi/accessible")));
        });
    }
    static void TearDownTestSuite() {
        window_.reset();
        qt_.reset();
        if (launcher_) {
            launcher_->terminate();
            launcher_->waitForFinished(3000);
        }
        launcher_.reset();
        scratch_.reset();
    }

    void SetUp() override {
        if (!qt_) GTEST_SKIP() << "no session bus or no accessibility bus launcher (at-spi2-core)";
        QDBusConnection bus(QStringLiteral("a11y"));
        if (!dynamic_cast<ZelkVedur::AccessibilityBusGuard*>(
                bus.objectRegisteredAt(QStringLiteral("/org/a11y/atspi/accessible"))))
            GTEST_SKIP() << "the accessibility bus did not come up";
    }

    using Caller = DiduzUITest::BusCaller;

    static std::unique_ptr<TestSupport::TempDir> scratch_;
    static std::unique_ptr<QProcess> launcher_;
    static std::unique_ptr<QApplication> qt_;
    static std::unique_ptr<QWidget> window_;
    static QToolButton* button_;
};
std::unique_ptr<TestSupport::TempDir> AccessibilityGuard::scratch_;
std::unique_ptr<QProcess> AccessibilityGuard::launcher_;
std::unique_ptr<QApplication> AccessibilityGuard::qt_;
std::unique_ptr<QWidget> AccessibilityGuard::window_;
QToolButton* AccessibilityGuard::button_ = nullptr;

// Get, Set and GetAll naming an interface the element lacks, or one the bus does not know, all answer
// UnknownInterface; an interface it has still answers.
TEST_F(AccessibilityGuard, PropertiesOfAnInterfaceTheElementLacksAnswerUnknownInterface) {
    Caller caller;
    ASSERT_TRUE(caller.bus.isConnected());
    const QString root = QStringLiteral("/org/a11y/atspi/accessible/root"), frame = busPath(window_.get());
    const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
    const std::pair<QString, QString> lacking[] = {
        {root, QStringLiteral("org.a11y.atspi.Table")},        {root, QStringLiteral("org.a11y.atspi.Value")},
        {frame, QStringLiteral("org.a11y.atspi.Application")}, {frame, QStringLiteral("org.a11y.atspi.Text")},
        {frame, QStringLiteral("org.example.Nothing")},
    };
    const std::string unknown = "org.freedesktop.DBus.Error.UnknownInterface";
    for (const auto& [path, interface] : lacking) {
        const std::string where = (path == root ? "root " : "window ") + interface.toStdString();
        EXPECT_EQ(caller.call(path, properties, "GetAll", {interface}).errorName().toStdString(), unknown)
            << where;
        EXPECT_EQ(caller.call(path, properties, "Get", {interface, QStringLiteral("Name")})
                      .errorName()
                      .toStdString(),
                  unknown)
            << where;
        EXPECT_EQ(caller
                      .call(path, properties, "Set",
                            {interface, QStringLiteral("Name"),
                             QVariant::fromValue(QDBusVariant(QStringLiteral("x")))})
                      .errorName()
                      .toStdString(),
                  unknown)
            << where;
    }
    EXPECT_EQ(caller.name(frame), "Scripts");
}

// The object path of an element's parent on the bus, as its Parent property names it.
QString parentOf(DiduzUITest::BusCaller& caller, const QString& path) {
    const QDBusArgument parent =
        caller.property(path, "org.a11y.atspi.Accessible", "Parent").value<QDBusArgument>();
    QString service;
    QDBusObjectPath object;
    parent.beginStructure();
    parent >> service >> object;
    parent.endStructure();
    return object.path();
}

// The button's menu, opened by an assistive tool's press, is the button's child on the bus and names the
// button as its parent, not the application; the menu and its entries have the showing state while it is
// open, and the button has no child once it closes.
TEST_F(AccessibilityGuard, AnOpenMenusEntriesAreShowing) {
    Caller caller;
    ASSERT_TRUE(caller.bus.isConnected());
    const QString button = busPath(button_);
    EXPECT_EQ(caller.name(button), "Script actions");
    EXPECT_TRUE(caller.children(button).isEmpty()) << "a closed menu is not offered";
    const QDBusMessage pressed =
        caller.call(button, "org.a11y.atspi.Action", "DoAction", {QVariant::fromValue(0)});
    EXPECT_EQ(pressed.type(), QDBusMessage::ReplyMessage) << pressed.errorName().toStdString();
    ASSERT_TRUE(spinUntil([] { return button_->menu()->isVisible(); }, 5000));
    const QStringList menus = caller.children(button);
    ASSERT_EQ(menus.size(), 1);
    EXPECT_TRUE(caller.showing(menus.at(0)));
    EXPECT_EQ(parentOf(caller, menus.at(0)).toStdString(), button.toStdString());
    QStringList names;
    for (const QString& entry : caller.children(menus.at(0))) {
        const QString name = caller.name(entry);
        if (name.isEmpty()) continue;  // the separator
        names << name;
        EXPECT_TRUE(caller.showing(entry)) << name.toStdString() << " is not showing";
    }
    EXPECT_EQ(names, (QStringList{"Duplicate", QString::fromUtf8("Export\xE2\x80\xA6"), "Delete"}));
    button_->menu()->hide();
    EXPECT_TRUE(spinUntil([&] { return caller.children(button).isEmpty(); }, 5000));
}

}  // namespace
