#pragma once

// The one application object of a widget test program, on the offscreen platform so that the tests
// need no display.

#include <string>

#include <QApplication>
#include <QLayout>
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

// The first visible widget under `root` that its layout gives less room than it needs: narrower than its
// least width, or shorter than the height its layout needs at the width it has (so that its children
// overlap or are cut at the bottom). Described by object name (or class), with the size it has and the
// size it needs; empty when every one has its room. Scroll areas and what they scroll are left out.
inline std::string squeezed(QWidget& root) {
    auto name = [](QWidget* w) {
        return w->objectName().isEmpty() ? std::string(w->metaObject()->className()) : w->objectName().toStdString();
    };
    for (QWidget* w : root.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&root) || qobject_cast<QScrollBar*>(w)) continue;
        bool scrolled = false;
        for (QWidget* p = w->parentWidget(); p && p != &root; p = p->parentWidget())
            if (p->inherits("QAbstractScrollArea")) scrolled = true;
        if (scrolled) continue;
        const int least = w->minimumSizeHint().width();
        if (w->minimumWidth() == 0 && least > w->width() + 1)
            return name(w) + " is " + std::to_string(w->width()) + " wide of " + std::to_string(least);
        if (QLayout* l = w->layout(); l && l->hasHeightForWidth()) {
            const int needed = l->totalHeightForWidth(w->width());
            if (needed > w->height() + 1)
                return name(w) + " is " + std::to_string(w->height()) + " high of " + std::to_string(needed) + " at " +
                       std::to_string(w->width());
        }
    }
    return {};
}

}  // namespace DiduzUITest
