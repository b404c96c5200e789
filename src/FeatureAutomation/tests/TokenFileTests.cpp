// A token for the command-line tool written to an owner-only file through the real API service; a file
// that cannot be written takes the new token back and says why.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "FeatureAutomation/Studio/TokenFile.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "TestSupport/TempDir.hpp"

namespace {

using namespace FeatureAutomation;
namespace fs = std::filesystem;

TEST(CommandLineToken, IsWrittenOwnerOnlyAndNeverLeftWithoutItsFile) {
    TestSupport::TempDir home("zelk-token-file");
    Platform::MainQueue queue;
    auto center = DiduzHost::CommandCenter::make(DiduzCommands::DiduzCommandRegistry::standard(), {}, 10, 10, queue);
    auto service = DiduzAPIHost::AutomationAPIService::make(
        center, {home.path / "Automation", DiduzAPIHost::AutomationPreferences::inMemory(), {}, 47821, {}}, queue);
    const std::set<AutomationHTTP::TokenScope> scopes{AutomationHTTP::TokenScope::workbookRead};

    const fs::path file = home.path / "it's token";
    std::ofstream(file) << "an older token\n";
    const auto made = createCommandLineToken(*service, commandLineClientName, scopes, file);
    ASSERT_TRUE(made.token) << made.problem;
    std::stringstream written;
    written << std::ifstream(file).rdbuf();
    EXPECT_EQ(written.str().size(), written.str().find('\n') + 1);  // the token and one line feed
    EXPECT_NE(written.str(), "an older token\n");
    struct stat st {};
    ::stat(file.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(made.token->environmentLines.find("export ZELK_DIDUZ_API_TOKEN_FILE='" + (home.path / "it'\\''s token").string() + "'"),
              std::string::npos)
        << made.token->environmentLines;
    EXPECT_EQ(made.token->summary(),
              "\u201Cit's token\u201D holds the token of \u201Czelk-sheet\u201D and can be read by you only. Delete the file and "
              "revoke the token when you no longer need it.");
    EXPECT_EQ(service->tokens()->size(), 1u);

    // A folder that does not exist: no file, no token, and the reason.
    const auto failed = createCommandLineToken(*service, commandLineClientName, scopes, home.path / "absent" / "token");
    EXPECT_FALSE(failed.token);
    EXPECT_EQ(failed.problem.rfind("The token file could not be written: ", 0), 0u) << failed.problem;
    service->refreshTokens();
    EXPECT_EQ(service->tokens()->size(), 1u);

    // A name the token manager refuses is said as it says it.
    EXPECT_FALSE(createCommandLineToken(*service, "", scopes, home.path / "other").problem.empty());
    EXPECT_FALSE(fs::exists(home.path / "other"));
    service->shutdown();
}

}  // namespace
