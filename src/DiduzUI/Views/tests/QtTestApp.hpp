#pragma once

// The one application object of a widget test program, on the offscreen platform so that the tests
// need no display.

#include <string>

#include <QApplication>
#include <QScrollBar>
#include <QWidget>

namespace DiduzUITest {

inline QApplication& app() {
    static int argc = 1;
    static char name[] = "zelk-ui-tests";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *instance;
}

// The first visible widget under `root` whose right edge passes the root's width, by its object name (or
// class) and where it ends; empty when every one fits. Scroll bars are left out: they belong to the area
// they scroll.
inline std::string overflowing(QWidget& root) {
    for (QWidget* w : root.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&root) || qobject_cast<QScrollBar*>(w)) continue;
        const int right = w->mapTo(&root, QPoint(w->width(), 0)).x();
        if (right > root.width() + 1)
            return (w->objectName().isEmpty() ? std::string(w->metaObject()->className()) : w->objectName().toStdString()) +
                   " ends at " + std::to_string(right) + " of " + std::to_string(root.width());
    }
    return {};
}

}  // namespace DiduzUITest
