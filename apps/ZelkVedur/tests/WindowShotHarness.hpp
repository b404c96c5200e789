#pragma once

// The pictures of a feature's panes in the real window: the application opens a workbook on an X server of
// its own (started by xdesktop.py, as every window test starts one), saves one window as a PNG with the given
// launch options, and the picture is compared with the committed one (ZELK_UPDATE_GOLDENS=1 writes it anew).

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <unistd.h>

#include <cairo.h>
#include <gtest/gtest.h>

#include "DiduzUI/Grid/GoldenImage.hpp"

namespace WindowShots {

struct Shot {
    const char* name;
    std::string arguments;  // launch options after the workbook
    const char* screen = "1400x1000x24";  // of the X server: wider for a window wider than 1,400 pixels
    friend void PrintTo(const Shot& shot, std::ostream* os) { *os << shot.name; }
};

inline bool haveXvfb() {
    return std::system("command -v Xvfb >/dev/null 2>&1") == 0;
}

// The command line that runs `program` on an X server of its own with a screen of `screen` (WxHxD): the
// server picks a free display itself and is replaced when it does not take a connection, and the program
// is started again once when it could not reach a server that answered.
inline std::string onOwnDisplay(const std::string& screen, const std::string& program) {
    return std::string("/usr/bin/python3 ") + ZELK_XDESKTOP + " --screen " + screen + " -- " + program;
}

// Takes the picture of `shot` with `workbook` open, settings in `scratch`/config, and compares it with
// fixtures/<name>-x11.png, allowing `tolerance` of the pixels to differ.
inline void expectMatchesCommitted(const Shot& shot, const std::filesystem::path& workbook, const std::filesystem::path& scratch,
                                   double tolerance = 0.0008) {
    namespace fs = std::filesystem;
    const fs::path out = scratch / (std::string(shot.name) + "-x11.png");
    const std::string command =
        "XDG_CONFIG_HOME=" + (scratch / "config").string() + " QT_QPA_PLATFORM=xcb " +
        onOwnDisplay(shot.screen, std::string(ZELK_VEDUR_EXE) + " " + workbook.string() + " " +
                                      shot.arguments + " -ZELKShot " + out.string()) +
        " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    cairo_surface_t* image = cairo_image_surface_create_from_png(out.c_str());
    ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
    const char* update = std::getenv("ZELK_UPDATE_GOLDENS");
    const auto problem = DiduzUI::checkGolden(image, fs::path(ZELK_TEST_FIXTURES) / (std::string(shot.name) + "-x11.png"),
                                              update && *update && std::string(update) != "0", tolerance);
    cairo_surface_destroy(image);
    EXPECT_FALSE(problem) << *problem;
}

// A test name from a shot's name ("audit-names" → "audit_names").
inline std::string testName(const ::testing::TestParamInfo<Shot>& info) {
    std::string n = info.param.name;
    for (auto& c : n)
        if (c == '-') c = '_';
    return n;
}

}  // namespace WindowShots
