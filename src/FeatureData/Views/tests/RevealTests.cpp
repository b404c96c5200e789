// "Reveal in File Manager" asks the desktop's file manager over D-Bus, here a fake one on a private bus.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QObject>
#include <QProcess>

#include "DiduzUI/Views/tests/QtTestApp.hpp"
#include "FeatureData/Views/DataPanes.hpp"

namespace {

// The class info sets the interface name under which Qt exports the slots; without it Qt would
// derive one from the class name.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
  public:
    QStringList shown;
  public Q_SLOTS:
    // Qt picks the slot by the call's argument types, so the unused second string must stay in the
    // signature.
    void ShowItems(const QStringList& uris, const QString&) { shown = uris; }
};

QApplication& app() { return DiduzUITest::app(); }

TEST(RevealInFileManager, AsksTheFileManagerOnTheBusForTheFile) {
    app();
    QProcess daemon;
    daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
    if (!daemon.waitForStarted(5000) || !daemon.waitForReadyRead(5000)) GTEST_SKIP() << "no dbus-daemon";
    // readLine keeps the line break, which is not part of the address.
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    auto service = QDBusConnection::connectToBus(address, "fake-file-manager");
    ASSERT_TRUE(service.isConnected());
    FakeFileManager manager;
    ASSERT_TRUE(service.registerService("org.freedesktop.FileManager1"));
    ASSERT_TRUE(service.registerObject("/org/freedesktop/FileManager1", &manager, QDBusConnection::ExportAllSlots));
    EXPECT_TRUE(FeatureData::DataActions::showInFileManager("/data/with space/sales.csv", address));
    // The space in the path must arrive percent-encoded, as %20.
    EXPECT_EQ(manager.shown, QStringList{"file:///data/with%20space/sales.csv"});
    // Qt keeps connections by name for the whole process; a later connectToBus under a name still
    // held would get this bus back.
    QDBusConnection::disconnectFromBus("fake-file-manager");
    QDBusConnection::disconnectFromBus("zelk-file-manager");
    daemon.kill();
    daemon.waitForFinished(5000);
}

}  // namespace

#include "RevealTests.moc"
