#pragma once

// Pictures of widgets compared with committed ones: the application object of a picture test program on
// the platform named by ZELK_PICTURE_PLATFORM (xcb under Xvfb, for the real fonts and style) with a pinned
// font, and the check of one widget's picture against its reference PNG (ZELK_UPDATE_GOLDENS=1, or a
// missing reference, writes it instead). Tests skip when no platform is named.

#include <cairo.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QWidget>

#include "DiduzUI/Grid/GoldenImage.hpp"

namespace DiduzUITest {

inline const char* picturePlatform() {
    const char* p = std::getenv("ZELK_PICTURE_PLATFORM");
    return p && *p ? p : nullptr;
}

// Made once, on the first call; later calls return it whatever they pass.
inline QApplication& pictureApp(const char* programName, const QFont& font) {
    static int argc = 1;
    static std::string name;
    static char* argv[] = {nullptr, nullptr};
    static QApplication* instance = [&] {
        name = programName;
        argv[0] = name.data();
        qputenv("QT_QPA_PLATFORM", picturePlatform());
        auto* a = new QApplication(argc, argv);
        QApplication::setFont(font);
        return a;
    }();
    return *instance;
}

// Nothing when the widget's picture matches `reference` within `maxChangedFraction` of its pixels.
inline std::optional<std::string> checkPicture(QWidget& widget, const std::filesystem::path& reference, double maxChangedFraction) {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    QImage image = widget.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(image.bits(), CAIRO_FORMAT_ARGB32, image.width(), image.height(),
                                                                   static_cast<int>(image.bytesPerLine()));
    const char* update = std::getenv("ZELK_UPDATE_GOLDENS");
    const bool updating = update && *update && std::string(update) != "0";
    auto problem = DiduzUI::checkGolden(surface, reference, updating, maxChangedFraction);
    cairo_surface_destroy(surface);
    return problem;
}

}  // namespace DiduzUITest
