// The environment's launch argument, its folders, and the private folder of test mode.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "DiduzAIHost/AIEnvironment.hpp"
#include "Platform/Folders.hpp"
#include "TestSupport/TempDir.hpp"

namespace {

using namespace DiduzAIHost;
namespace fs = std::filesystem;

// Checks how the argument list of a start becomes an environment: test mode, the model hub's
// address, the folders and the credential store. The first two tests are tables of argument lists
// with the result each must give. The last builds two test-mode environments under a temporary
// XDG_RUNTIME_DIR, then a normal one once the variable is back; the variable belongs to the whole
// process, so that order matters.
TEST(AIEnvironment, OnlyTheFirstFlagFollowedByAnExactValueTurnsTestModeOn) {
    // In the seventh row the first flag is followed by an empty string, and the valid pair after
    // it does not rescue it.
    const std::pair<std::vector<std::string>, bool> cases[] = {
        {{"app", "-ZELKTesting", "YES"}, true},
        {{"app", "-ZELKTesting", "1"}, true},
        {{"app", "-ZELKTesting", "true"}, true},
        {{"app", "-ZELKTesting", "yes"}, false},
        {{"app", "-ZELKTesting=YES"}, false},
        {{"app", "-ZELKTesting"}, false},
        {{"app", "-ZELKTesting", "", "-ZELKTesting", "YES"}, false},
        {{"app", "--ZELKTesting", "YES"}, false},
    };
    for (const auto& [arguments, on] : cases) EXPECT_EQ(AIEnvironment::isTestMode(arguments), on) << arguments.size();
}

TEST(AIEnvironment, TheModelHubIsALaunchSettingThatMustBeAnHTTPSRoot) {
    // A refused address falls back to the default hub instead of failing the start. A port is
    // kept, but plain http, a path, a user name and even a lone trailing slash are each refused.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"app"}, "https://huggingface.co"},
        {{"app", "-ZELKModelHub", "https://hub.example.org"}, "https://hub.example.org"},
        {{"app", "-ZELKModelHub", "https://127.0.0.1:8443"}, "https://127.0.0.1:8443"},
        {{"app", "-ZELKModelHub", "http://hub.example.org"}, "https://huggingface.co"},
        {{"app", "-ZELKModelHub", "https://hub.example.org/api"}, "https://huggingface.co"},
        {{"app", "-ZELKModelHub", "https://hub.example.org/"}, "https://huggingface.co"},
        {{"app", "-ZELKModelHub", "https://me@hub.example.org"}, "https://huggingface.co"},
    };
    for (const auto& [arguments, hub] : cases) EXPECT_EQ(AIEnvironment::app(arguments).modelHub, hub) << arguments.back();
}

TEST(AIEnvironment, TestModeKeepsEverythingInAFreshPrivateFolder) {
    TestSupport::TempDir runtime;
    const char* before = std::getenv("XDG_RUNTIME_DIR");
    // The value is copied because setenv may invalidate the pointer from getenv; nullopt remembers
    // that the variable was not set, so that it is unset again at the end.
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    ::setenv("XDG_RUNTIME_DIR", runtime.path.c_str(), 1);
    const auto a = AIEnvironment::app({"app", "-ZELKTesting", "YES"});
    const auto b = AIEnvironment::app({"app", "-ZELKTesting", "YES"});
    EXPECT_TRUE(a.testMode);
    EXPECT_NE(a.supportDirectory, b.supportDirectory) << "every start gets its own folder";
    EXPECT_EQ(a.supportDirectory.filename(), "AI");
    EXPECT_EQ(a.modelsDirectory, a.supportDirectory.parent_path() / "Models");
    const fs::path base = a.supportDirectory.parent_path();
    EXPECT_EQ(base.parent_path(), runtime.path);
    EXPECT_TRUE(base.filename().string().starts_with("zelk-sheet-ai-tests-" + std::to_string(::getpid()) + "-"));
    // lstat does not follow links, so a symbolic link to a directory would fail the S_ISDIR check.
    struct stat st {};
    ASSERT_EQ(::lstat(base.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());

    // Keys stay in memory.
    a.credentials->setSecret("sk-test-1234567890", "provider.openAI");
    EXPECT_EQ(a.credentials->secret("provider.openAI"), "sk-test-1234567890");
    // Each environment has its own store: the key set in one is not found in the other.
    EXPECT_FALSE(b.credentials->secret("provider.openAI"));

    if (saved) ::setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");

    const auto normal = AIEnvironment::app({"app"});
    EXPECT_FALSE(normal.testMode);
    EXPECT_EQ(normal.supportDirectory.parent_path(), Platform::Folders::applicationSupportFolder());
    EXPECT_EQ(normal.modelsDirectory.parent_path(), normal.supportDirectory.parent_path());
}

}  // namespace
