#pragma once

// The guard in front of the toolkit's accessibility tree on the accessibility bus (AT-SPI).
//
// Every assistive tool reads the window through requests to the objects under
// /org/a11y/atspi/accessible, which the toolkit's bridge answers. The bridge reads a request's
// arguments by position without looking at how many there are, and hands indexes and offsets to the
// elements unchecked: an ordinary Properties.GetAll, a method called with too few arguments, or a table
// cell asked for outside its table ended the process with a segmentation fault, and the user's unsaved
// work with it. The guard takes the bridge's place at that path and lets through only what the bridge
// can answer safely:
//
// - a method of an interface the bridge serves must carry the argument types the AT-SPI interface
//   gives it, and its indexes, offsets, rows and columns must lie within the element; otherwise the
//   caller gets org.freedesktop.DBus.Error.InvalidArgs and nothing is touched;
// - a method the interface does not define, or an interface the element does not have, gets
//   UnknownMethod or UnknownInterface;
// - Properties.Get and Set are checked the same way; Properties.GetAll, which the bridge cannot
//   answer, is answered here from the element itself with the properties of the interface, and so is
//   Set of Application.Id, which the bridge takes without replying; every Set gets a reply: done, a
//   wrongly typed value (InvalidArgs), a property the interface lacks (UnknownProperty) or one that
//   cannot be set (PropertyReadOnly);
// - a property of an interface the guard does not know gets UnknownInterface from Get and Set, as from
//   GetAll;
// - everything else (introspection, methods of interfaces the guard does not check) goes to the bridge
//   unchanged.
//
// The bridge registers its object when it reaches the accessibility bus, which happens some time after
// start-up and again whenever accessibility is switched on anew; install() watches for that and puts
// the guard in front each time. Runs on the main thread, as the elements do.

#include <QDBusVirtualObject>
#include <QPointer>

class QAccessibleInterface;

namespace ZelkVedur {

class AccessibilityBusGuard final : public QDBusVirtualObject {
  public:
    // Starts watching the accessibility bus for the toolkit's bridge. Call once, on the main thread,
    // after the QApplication exists; the guard lives as long as the application.
    static void install();

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
    QString introspect(const QString& path) const override;

  private:
    explicit AccessibilityBusGuard(QObject* parent) : QDBusVirtualObject(parent) {}
    static void standInFront();

    bool answerProperties(QAccessibleInterface* element, const QDBusMessage& message, const QDBusConnection& connection);
    bool answerGetAll(QAccessibleInterface* element, const QString& interface, const QDBusMessage& message,
                      const QDBusConnection& connection) const;
    // The bridge's own answer, or an error reply where it has none.
    bool forward(const QDBusMessage& message, const QDBusConnection& connection);

    QPointer<QDBusVirtualObject> bridge_;
    int applicationId_ = 0;  // the registry's Set of Application.Id, which Get and GetAll report
};

}  // namespace ZelkVedur
