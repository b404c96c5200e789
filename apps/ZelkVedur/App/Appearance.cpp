#include "App/Appearance.hpp"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QPalette>
#include <QStyle>

namespace ZelkVedur::Appearance {

bool desktopPrefersDark() {
    if (!QDBusConnection::sessionBus().isConnected()) return false;
    QDBusInterface portal("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                          "org.freedesktop.portal.Settings", QDBusConnection::sessionBus());
    if (!portal.isValid()) return false;
    portal.setTimeout(500);
    const QDBusReply<QDBusVariant> reply = portal.call("Read", "org.freedesktop.appearance", "color-scheme");
    if (!reply.isValid()) return false;
    // The value arrives wrapped once more in a variant.
    QVariant value = reply.value().variant();
    if (value.canConvert<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
    return value.toUInt() == 1;
}

void apply(AppSettings::Appearance) {
    // The grid, the chrome and the panes draw the light tokens of the design system only; a dark
    // toolkit palette under them turned their labels white on light panels and their hints dark on
    // dark. Until every surface draws from the palette, every window stays light, whatever the setting
    // or the desktop's scheme says.
    QApplication::setPalette(QApplication::style()->standardPalette());
}

}  // namespace ZelkVedur::Appearance
