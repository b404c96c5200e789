#pragma once

// The one application object of a widget test program, on the offscreen platform so that the tests
// need no display.

#include <QApplication>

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

}  // namespace DiduzUITest
