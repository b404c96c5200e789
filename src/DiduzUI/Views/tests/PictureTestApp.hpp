#pragma once

// What every picture test of a widget module shares: pictures are taken only on an X server with pinned
// fonts (ZELK_PICTURE_PLATFORM names the platform, xcb under xvfb-run), one application object made
// for it, and the comparison of a grabbed widget with its committed picture (ZELK_UPDATE_GOLDENS=1
// writes the picture anew).

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <cairo.h>
#include <QApplication>
#include <QImage>
#include <QWidget>

#include "DiduzUI/Grid/GoldenImage.hpp"

namespace DiduzUITest {

// The platform to take pictures on; none outside the picture runs.
inline const char* picturePlatform() {
    const char* p = std::getenv("ZELK_PICTURE_PLATFORM");
    return p && *p ? p : nullptr;
}

// The one application object of a picture test program, with Liberation Sans at 10 points. `before`
// runs first, once (a time zone or a default locale the pictures rely on).
inline QApplication& pictureApp(const char* name, const std::function<void()>& before = {}) {
    static int argc = 1;
    static std::string program = name;
    static char* argv[] = {program.data(), nullptr};
    static QApplication* instance = [&before] {
        qputenv("QT_QPA_PLATFORM", picturePlatform());
        if (before) before();
        auto* a = new QApplication(argc, argv);
        QApplication::setFont(QFont("Liberation Sans", 10));
        return a;
    }();
    return *instance;
}

// The widget as it is drawn now against the committed picture `file`; the problem, if any.
inline std::optional<std::string> comparePicture(QWidget& widget, const std::filesystem::path& file, double tolerance = 0.004) {
    QImage image = widget.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(image.bits(), CAIRO_FORMAT_ARGB32, image.width(), image.height(),
                                                                   static_cast<int>(image.bytesPerLine()));
    const char* update = std::getenv("ZELK_UPDATE_GOLDENS");
    auto problem = DiduzUI::checkGolden(surface, file, update && *update && std::string(update) != "0", tolerance);
    cairo_surface_destroy(surface);
    return problem;
}

}  // namespace DiduzUITest
