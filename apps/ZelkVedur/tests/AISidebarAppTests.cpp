// The AI sidebar through the built application, on an X server of its own: the helper's tiny test model is
// installed in a private data folder and chosen as the default model (the on-device model, the smallest
// installed local model, which answers chat questions), then ai_sidebar_e2e.py asks it a question with
// Ask Zelk AI… (Ctrl+L) and Ctrl+Return and reads the saved conversation back. The application finds the
// helper where the build put it relative to the program, as `make run` does. Skipped where Xvfb or
// xdotool is missing. A third test opens two programs on one workbook and asks in each.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "LocalModelRuntime/tests/support/TinyInstall.hpp"
#include "DiduzAI/ProviderSettings.hpp"
#include "DiduzAIHost/AppleFoundationChatProvider.hpp"
#include "DiduzAIHost/HostSettings.hpp"
#include "DiduzAIHost/MLXChatProvider.hpp"

namespace fs = std::filesystem;

namespace {

// Runs the window script `script` on the built programs with the data folder `data` and `flags`, without a
// helper given from outside (the application finds its own), and answers its exit status: 0 passed, 77
// skipped; the scratch folder goes either way.
int runWindowScript(const std::string& script, const fs::path& scratch, const fs::path& data, const std::string& flags = "") {
    const std::string command = std::string("env -u ZELK_MLX_RUNNER /usr/bin/python3 ") + script + " " + ZELK_VEDUR_EXE + " " +
                                ZELK_SHEET_EXE + " " + data.string() + flags;
    const int status = std::system(command.c_str());
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(AISidebarApp, TheLocalModelAnswersInTheWindow) {
    const fs::path scratch = fs::temp_directory_path() / ("zelk-ai-sidebar-app-" + std::to_string(::getpid()));
    const fs::path data = scratch / "data";
    // The model and the settings lie where an earlier build kept them: the application moves them into
    // its one data folder at start, where the script then finds the saved conversation.
    const fs::path support = data / "Zelk Vedur";
    LocalModelRuntimeTest::installTiny(LocalModelRuntime::ModelStore(support / "Models"), "tiny-sidebar", 7);
    fs::create_directories(support / "AI");
    DiduzAI::ProviderSettingsStore(support / "AI").setDefaultModel(DiduzAIHost::AppleFoundationChatProvider::ref());

    const int status = runWindowScript(ZELK_E2E_SCRIPT, scratch, data);
    if (status == 77) GTEST_SKIP() << "Xvfb or xdotool is missing";
    EXPECT_EQ(status, 0);
}

// Two local models of the sizes users install, 2,048 and 16,384 tokens of context, each the chosen model in
// turn; both are given the agent. On the small one a question on 120 cells of text in the CSV file opened
// as it is (its conversation kept by that file) starts a run whose opening the window cannot hold: it ends
// as failed, saved with its report. The large one runs the agent, within the context the helper grants
// it, to the end.
TEST(AISidebarApp, ModelsOfSmallAndLargeContextAnswer) {
    const struct {
        const char* id;
        std::uint32_t context;
        const char* flags;
    } runs[] = {{"tiny-2k", 2048, " --csv --too-small"}, {"tiny-16k", 16384, " --run"}};
    for (const auto& run : runs) {
        const fs::path scratch = fs::temp_directory_path() / ("zelk-ai-sidebar-models-" + std::to_string(::getpid()));
        const fs::path support = scratch / "data" / "Zelk Vedur";
        LocalModelRuntimeTest::installTiny(LocalModelRuntime::ModelStore(support / "Models"), "tiny-2k", 7, 2048);
        LocalModelRuntimeTest::installTiny(LocalModelRuntime::ModelStore(support / "Models"), "tiny-16k", 7, 16384);
        fs::create_directories(support / "AI");
        DiduzAI::ProviderSettingsStore(support / "AI").setDefaultModel(DiduzAIHost::MLXChatProvider::ref(run.id));
        // Greedy answers: the tiny model's nonsense is then the same on every run.
        DiduzAIHost::AIHostSettingsStore(support / "AI").update([](DiduzAIHost::AIHostSettings& s) { s.temperature = 0.0; });
        const int status = runWindowScript(ZELK_E2E_SCRIPT, scratch, scratch / "data", run.flags);
        if (status == 77) GTEST_SKIP() << "Xvfb or xdotool is missing";
        EXPECT_EQ(status, 0) << run.id;
    }
}

// Two programs of the application on one workbook (no session bus: each runs on its own) ask a question
// each of the on-device model (served by the small local model), which answers them as chat; the
// conversation saved with the workbook keeps both (ai_two_windows_e2e.py beside the sidebar's).
TEST(AISidebarApp, TwoWindowsOnOneWorkbookKeepBothQuestions) {
    const fs::path scratch = fs::temp_directory_path() / ("zelk-ai-two-windows-" + std::to_string(::getpid()));
    const fs::path support = scratch / "data" / "Zelk Vedur";
    LocalModelRuntimeTest::installTiny(LocalModelRuntime::ModelStore(support / "Models"), "tiny-2k", 7, 2048);
    fs::create_directories(support / "AI");
    DiduzAI::ProviderSettingsStore(support / "AI").setDefaultModel(DiduzAIHost::AppleFoundationChatProvider::ref());
    DiduzAIHost::AIHostSettingsStore(support / "AI").update([](DiduzAIHost::AIHostSettings& s) { s.temperature = 0.0; });
    const int status = runWindowScript(fs::path(ZELK_E2E_SCRIPT).parent_path() / "ai_two_windows_e2e.py", scratch, scratch / "data");
    if (status == 77) GTEST_SKIP() << "Xvfb or xdotool is missing";
    EXPECT_EQ(status, 0);
}
