// The assistant pane end to end on an X server of its own, with the real engine: two of the helper's tiny
// test models are installed into a private models folder as the Model Manager installs them, the smaller
// one's weights then cut short, and assistant_e2e.py asks them, through the helper, to explain a formula
// in the window (after the scripted run of the same script): the broken one's failed load is told, and the
// next explanation comes from the good one. The application is the
// one `make run` starts and finds the helper as that run does, where the build put it relative to the
// program (../libexec/zelk-sheet/), with nothing in the environment naming it. Skipped where Xvfb,
// xdotool or xclip is missing.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "LocalModelRuntime/tests/support/TinyInstall.hpp"

namespace fs = std::filesystem;

TEST(AssistantEndToEnd, TheLocalModelAnswersThroughTheHelper) {
    const fs::path scratch = fs::temp_directory_path() / ("zelk-assistant-model-" + std::to_string(::getpid()));
    const fs::path models = scratch / "Models";
    fs::create_directories(models);
    const LocalModelRuntime::ModelStore store(models);
    const auto broken = LocalModelRuntimeTest::installTiny(store, "a-broken", 7);
    LocalModelRuntimeTest::installTiny(store, "b-good", 7);
    const fs::path weights = broken.directory / "model.gguf";
    fs::resize_file(weights, fs::file_size(weights) / 2);
    const std::string command = std::string("env -u ZELK_MLX_RUNNER /usr/bin/python3 ") +
                                ZELK_E2E_SCRIPT + " " + ZELK_VEDUR_EXE + " " + ZELK_SHEET_EXE + " " + models.string();
    const int status = std::system(command.c_str());
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    ASSERT_TRUE(WIFEXITED(status)) << command;
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "Xvfb, xdotool or xclip is missing";
    EXPECT_EQ(WEXITSTATUS(status), 0) << command;
}
