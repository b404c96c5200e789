// The baseline of the first-window benchmark: a bare QMainWindow, shown, painted into a PNG, and gone.

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(1000, 640);
    window.show();
    QApplication::processEvents();
    return window.grab().toImage().save(argc > 1 ? argv[1] : "/dev/null", "PNG") ? 0 : 2;
}
