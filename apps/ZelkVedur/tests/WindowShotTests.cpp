// Screenshots of the whole window content, taken by the application under the offscreen platform and
// compared with committed pictures (ZELK_UPDATE_GOLDENS=1 writes them anew).

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <cairo.h>
#include <gtest/gtest.h>

#include "DiduzUI/Grid/GoldenImage.hpp"

namespace {

struct Shot {
    const char* name;
    std::string arguments;
};

class WindowShot : public ::testing::TestWithParam<Shot> {};

TEST_P(WindowShot, MatchesTheCommittedPicture) {
    const Shot& shot = GetParam();
    const auto out = std::filesystem::temp_directory_path() /
                     ("zelk-window-" + std::to_string(::getpid()) + "-" + shot.name + ".png");
    const std::string command = std::string("QT_QPA_PLATFORM=offscreen ") + ZELK_VEDUR_EXE + " " + shot.arguments +
                                " --screenshot " + out.string();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    cairo_surface_t* image = cairo_image_surface_create_from_png(out.c_str());
    ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
    const char* update = std::getenv("ZELK_UPDATE_GOLDENS");
    const auto problem = DiduzUI::checkGolden(image, std::filesystem::path(ZELK_TEST_FIXTURES) / (std::string(shot.name) + ".png"),
                                              update && *update && std::string(update) != "0");
    cairo_surface_destroy(image);
    std::filesystem::remove(out);
    EXPECT_FALSE(problem) << *problem;
}

INSTANTIATE_TEST_SUITE_P(
    Window, WindowShot,
    ::testing::Values(Shot{"window-empty", ""},
                      Shot{"window-sales", std::string(ZELK_SAMPLES) + "/sales.csv --select B2:D4 --freeze 1,1"},
                      Shot{"window-palette", std::string(ZELK_SAMPLES) + "/sales.csv --palette zoom"}),
    [](const auto& info) {
        std::string n = info.param.name;
        for (auto& c : n)
            if (c == '-') c = '_';
        return n;
    });

TEST(WindowArguments, BadArgumentsAreRefusedWithAMessage) {
    for (const char* args : {"--size 10x10", "--select nowhere", "--freeze a,b", "--bogus", "/no/such/file.csv"}) {
        const std::string command = std::string("QT_QPA_PLATFORM=offscreen ") + ZELK_VEDUR_EXE + " " + args +
                                    " --screenshot /dev/null 2>/dev/null";
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << args;
    }
}

}  // namespace
