// The appearance of the windows: which drawing appearance a choice gives under the desktop's settings,
// the toolkit palette of each appearance (every text role readable on its background), the style sheets
// of widgets that already exist rewritten on a switch and restored exactly on the way back, and the
// accessibility flags of the design tokens following the desktop. Under the offscreen platform, with no
// session bus of the desktop's (the portal is not asked).

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusVariant>
#include <QLabel>
#include <QMap>
#include <QProcess>
#include <QStyle>
#include <QThread>
#include <gtest/gtest.h>

#include "App/Appearance.hpp"
#include "DiduzUI/Design/Tokens.hpp"

namespace {

using DiduzUI::Appearance;
namespace A = ZelkVedur::Appearance;
using Choice = ZelkVedur::AppSettings::Appearance;

double luminance(const QColor& c) {
    auto f = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * f(c.redF()) + 0.7152 * f(c.greenF()) + 0.0722 * f(c.blueF());
}
double contrast(const QColor& a, const QColor& b) {
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// The desktop's settings portal: Read answers the values it holds, wrapped twice as the portal does, and
// an error for any other.
class FakePortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
  public:
    explicit FakePortal(QMap<QString, QVariant> values) : values_(std::move(values)) {}
  public Q_SLOTS:
    QDBusVariant Read(const QString& ns, const QString& key) {
        const auto found = values_.find(ns + " " + key);
        if (found == values_.end()) {
            sendErrorReply("org.freedesktop.portal.Error.NotFound", "Requested setting not found");
            return {};
        }
        return QDBusVariant(QVariant::fromValue(QDBusVariant(*found)));
    }

  private:
    QMap<QString, QVariant> values_;
};

TEST(Appearance, AChoiceAndTheDesktopGiveTheDrawingAppearance) {
    struct Case {
        Choice choice;
        A::DesktopSettings desktop;
        Appearance expected;
    } cases[] = {
        {Choice::system, {}, Appearance::aqua},  // no portal: light
        {Choice::system, {true, std::nullopt, std::nullopt}, Appearance::darkAqua},
        {Choice::system, {false, true, std::nullopt}, Appearance::highContrastAqua},
        {Choice::light, {true, std::nullopt, std::nullopt}, Appearance::aqua},  // the choice wins over the scheme
        {Choice::dark, {false, std::nullopt, std::nullopt}, Appearance::darkAqua},
        {Choice::dark, {std::nullopt, true, true}, Appearance::highContrastDarkAqua},
    };
    for (const auto& c : cases) EXPECT_EQ(A::resolve(c.choice, c.desktop), c.expected) << static_cast<int>(c.choice);
}

// Every text role of the palette against the background it is drawn on, in every appearance the
// application uses: at least 4.5:1.
TEST(Appearance, EveryPaletteTextIsReadableOnItsBackground) {
    const std::pair<QPalette::ColorRole, QPalette::ColorRole> pairs[] = {
        {QPalette::WindowText, QPalette::Window},      {QPalette::Text, QPalette::Base},
        {QPalette::Text, QPalette::AlternateBase},     {QPalette::ButtonText, QPalette::Button},
        {QPalette::HighlightedText, QPalette::Highlight}, {QPalette::ToolTipText, QPalette::ToolTipBase},
        {QPalette::Link, QPalette::Base},              {QPalette::Link, QPalette::Window},
    };
    for (const Appearance a : {Appearance::aqua, Appearance::darkAqua, Appearance::highContrastAqua,
                               Appearance::highContrastDarkAqua}) {
        const QPalette p = A::paletteFor(a);
        for (const auto& [text, background] : pairs)
            EXPECT_GE(contrast(p.color(QPalette::Active, text), p.color(QPalette::Active, background)), 4.5)
                << "appearance " << static_cast<int>(a) << ", role " << text << " on " << background;
        EXPECT_EQ(p.color(QPalette::Window).lightness() < 128, DiduzUI::isDarkAppearance(a)) << static_cast<int>(a);
    }
    // The plain light appearance is the style's own palette but for the selection, so light windows draw
    // as they always did.
    QPalette standard = QApplication::style()->standardPalette();
    const QPalette light = A::paletteFor(Appearance::aqua);
    for (const auto group : {QPalette::Active, QPalette::Inactive})
        for (const auto role : {QPalette::Highlight, QPalette::HighlightedText}) standard.setColor(group, role, light.color(group, role));
    EXPECT_EQ(light, standard);
}

// The text tokens on the surfaces the panes draw them on, in both dark appearances and both light ones.
TEST(Appearance, TheTextTokensAreReadableOnEverySurface) {
    namespace T = DiduzUI::ZELK::Tokens;
    const DiduzUI::ZELK::Token texts[] = {T::textPrimary, T::textSecondary, T::textTertiary, T::accentText,
                                          T::success,     T::danger,        T::indigoText};
    const DiduzUI::ZELK::Token surfaces[] = {T::canvas, T::surface, T::surfaceRaised, T::surfaceOverlay};
    for (const bool dark : {false, true})
        for (const bool contrastOn : {false, true})
            for (const auto& text : texts)
                for (const auto& surface : surfaces)
                    EXPECT_GE(contrast(QColor::fromRgb(text.hex(dark, contrastOn)), QColor::fromRgb(surface.hex(dark, contrastOn))),
                              4.5)
                        << std::hex << text.light << " on " << surface.light << (dark ? " dark" : " light")
                        << (contrastOn ? " with contrast" : "");
}

TEST(Appearance, AStyleSheetTakesTheTokensOfTheNewAppearance) {
    struct Case {
        const char* sheet;
        const char* dark;
    } cases[] = {
        // text, surface and a line, in each of the forms the views write
        {"QLabel{color:#596078;background:#ffffff;border:1px solid rgba(221, 224, 234, 255);}",
         "QLabel{color:#a3aac2;background:#141828;border:1px solid rgba(38, 44, 66, 255);}"},
        // one light value, two tokens: the accent as text, the accent fill as a background
        {"QPushButton { color: #0a6f8c; background: #0a6f8c; }", "QPushButton { color: #22d3ee; background: #0e7490; }"},
        // a colour with its alpha first keeps its alpha
        {"background: #240891b2;", "background: #2422d3ee;"},
        // white text on a fill is not the surface token, and a colour of no token stays
        {"QPushButton:hover{color: white; background:#123456}", "QPushButton:hover{color: white; background:#123456}"},
        {"color: #ffffff;", "color: #ffffff;"},
    };
    for (const auto& c : cases) {
        const QString dark = A::restyle(QString(c.sheet), Appearance::aqua, Appearance::darkAqua);
        EXPECT_EQ(dark.toStdString(), c.dark);
        EXPECT_EQ(A::restyle(QString(c.sheet), Appearance::aqua, Appearance::aqua).toStdString(), c.sheet);
    }
    // High contrast takes the tokens' contrast variants.
    EXPECT_EQ(A::restyle("color:#596078;", Appearance::aqua, Appearance::highContrastDarkAqua).toStdString(), "color:#c9cee0;");
}

// A switch restyles the widgets that exist, redraws them in the new palette, and a switch back gives
// every widget exactly the sheet it was made with.
TEST(Appearance, ASwitchRestylesTheOpenWindowsAndASwitchBackRestoresThem) {
    A::apply(Choice::light);
    QLabel label("Total");
    const QString light = "QLabel { color: #0e1222; background: #f4f5fa; }";
    label.setStyleSheet(light);
    QLabel plain("Plain");
    plain.show();

    A::apply(Choice::dark);
    QCoreApplication::processEvents();  // a window takes the new application palette from its event queue
    EXPECT_EQ(DiduzUI::drawingAppearance(), Appearance::darkAqua);
    EXPECT_EQ(label.styleSheet().toStdString(), "QLabel { color: #f2f4fb; background: #0a0d18; }");
    EXPECT_LT(plain.palette().color(QPalette::Window).lightness(), 128);
    EXPECT_GE(contrast(plain.palette().color(QPalette::WindowText), plain.palette().color(QPalette::Window)), 4.5);
    // A sheet a widget writes while dark is taken as written in the dark appearance.
    QLabel later("Later");
    later.setStyleSheet("color: #a3aac2;");

    A::apply(Choice::light);
    EXPECT_EQ(DiduzUI::drawingAppearance(), Appearance::aqua);
    EXPECT_EQ(label.styleSheet(), light);
    EXPECT_EQ(later.styleSheet().toStdString(), "color: #596078;");
    EXPECT_EQ(QApplication::palette(), A::paletteFor(Appearance::aqua));
}

// The portal is asked over a bus of the test's own, its portal answering from a thread of its own: each
// setting it gives is read, and one it lacks stays unsaid.
TEST(Appearance, TheDesktopsSettingsAreReadFromItsPortal) {
    QProcess daemon;
    daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
    if (!daemon.waitForStarted(5000) || !daemon.waitForReadyRead(5000)) GTEST_SKIP() << "no dbus-daemon";
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    struct Case {
        QMap<QString, QVariant> values;
        A::DesktopSettings expected;
        Appearance followed;
    } cases[] = {
        {{{"org.freedesktop.appearance color-scheme", 1u},
          {"org.freedesktop.appearance contrast", 1u},
          {"org.gnome.desktop.interface enable-animations", false}},
         {true, true, true},
         Appearance::highContrastDarkAqua},
        // 2 prefers light; no contrast setting, animations on
        {{{"org.freedesktop.appearance color-scheme", 2u}, {"org.gnome.desktop.interface enable-animations", true}},
         {false, std::nullopt, false},
         Appearance::aqua},
        {{{"org.freedesktop.appearance color-scheme", 1u}}, {true, std::nullopt, std::nullopt}, Appearance::darkAqua},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString name = QString("portal-%1").arg(n++);
        QThread thread;
        auto* portal = new FakePortal(c.values);
        portal->moveToThread(&thread);
        thread.start();
        auto service = QDBusConnection::connectToBus(address, name);
        ASSERT_TRUE(service.registerService("org.freedesktop.portal.Desktop"));
        ASSERT_TRUE(service.registerObject("/org/freedesktop/portal/desktop", portal, QDBusConnection::ExportAllSlots));
        const auto reader = QDBusConnection::connectToBus(address, name + "-reader");
        const A::DesktopSettings d = A::readDesktop(reader);
        EXPECT_EQ(d.prefersDark, c.expected.prefersDark) << n;
        EXPECT_EQ(d.increaseContrast, c.expected.increaseContrast) << n;
        EXPECT_EQ(d.reduceMotion, c.expected.reduceMotion) << n;
        EXPECT_EQ(A::resolve(Choice::system, d), c.followed) << n;
        service.unregisterObject("/org/freedesktop/portal/desktop");
        service.unregisterService("org.freedesktop.portal.Desktop");
        QDBusConnection::disconnectFromBus(name);
        QDBusConnection::disconnectFromBus(name + "-reader");
        QMetaObject::invokeMethod(portal, &QObject::deleteLater);
        thread.quit();
        thread.wait();
    }
    daemon.kill();
    daemon.waitForFinished();
}

// With no desktop setting given, the flags of the design tokens are off; motion follows them.
TEST(Appearance, TheAccessibilityFlagsAreReadFromTheApplication) {
    A::apply(Choice::system);
    const auto flags = DiduzUI::ZELK::Accessibility::current();
    EXPECT_FALSE(flags.increaseContrast);
    EXPECT_FALSE(flags.reduceMotion);
    EXPECT_FALSE(flags.reduceTransparency);
    EXPECT_TRUE(DiduzUI::ZELK::Motion::respecting(DiduzUI::ZELK::Motion::quick).has_value());
}

}  // namespace

int main(int argc, char** argv) {
    // No desktop session: the portal's answers must not depend on the machine that runs the test.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zelk-no-bus", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "AppearanceTests.moc"
