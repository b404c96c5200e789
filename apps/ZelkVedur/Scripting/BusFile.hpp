#pragma once

// One file as the file actions pass it over the bus: (descriptor, name), D-Bus type (hs). For the
// service and for clients (tests, benchmarks). Call registerBusFile() before the first use.

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusUnixFileDescriptor>
#include <QList>
#include <QString>

namespace ZelkVedur::Scripting {

struct BusFile {
    QDBusUnixFileDescriptor descriptor;
    QString name;
};

inline QDBusArgument& operator<<(QDBusArgument& arg, const BusFile& file) {
    arg.beginStructure();
    arg << file.descriptor << file.name;
    arg.endStructure();
    return arg;
}

inline const QDBusArgument& operator>>(const QDBusArgument& arg, BusFile& file) {
    arg.beginStructure();
    arg >> file.descriptor >> file.name;
    arg.endStructure();
    return arg;
}

}  // namespace ZelkVedur::Scripting

Q_DECLARE_METATYPE(ZelkVedur::Scripting::BusFile)
Q_DECLARE_METATYPE(QList<ZelkVedur::Scripting::BusFile>)

namespace ZelkVedur::Scripting {

inline void registerBusFile() {
    static const bool done = [] {
        qDBusRegisterMetaType<BusFile>();
        qDBusRegisterMetaType<QList<BusFile>>();
        return true;
    }();
    (void)done;
}

}  // namespace ZelkVedur::Scripting
