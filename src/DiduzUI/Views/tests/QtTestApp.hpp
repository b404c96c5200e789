#pragma once

// The one application object of a widget test program, on the offscreen platform so that the tests
// need no display.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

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

// Turns the event loop (and `step`, which runs the caller's own queue, if any) until the shown windows have
// caught up: each turn applies the layouts asked for at once, and the wait ends when two turns in a row
// leave every visible widget of every window where it was and `idle` (when given) holds. Answers whether
// that state came within `limit`. It waits for a state, not for a time, so a busy machine only makes it
// take longer.
inline bool settled(const std::function<void()>& step = {}, const std::function<bool()>& idle = {},
                    std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    auto shapes = [] {
        std::vector<QRect> all;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!window->isVisible()) continue;
            all.push_back(window->geometry());
            for (QWidget* w : window->findChildren<QWidget*>())
                if (w->isVisibleTo(window)) all.emplace_back(w->mapTo(window, QPoint(0, 0)), w->size());
        }
        return all;
    };
    const auto end = std::chrono::steady_clock::now() + limit;
    std::vector<QRect> last;
    int same = 0;
    while (same < 2 && std::chrono::steady_clock::now() < end) {
        if (step) step();
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        auto now = shapes();
        same = now == last && (!idle || idle()) ? same + 1 : 0;
        last = std::move(now);
    }
    return same >= 2;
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
