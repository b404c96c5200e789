// The provider key store over a real Secret Service: the test starts a private session bus with its own
// keyring daemon in a temporary home and runs its inner half there.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "DiduzAI/Credentials.hpp"
#include "HalyxCore/Errors/Redactor.hpp"
#include "Platform/Secrets/SecretServiceStore.hpp"
#include "support/AITesting.hpp"

using namespace DiduzAI;

namespace {

// Exit status with which the child process tells the outer test that no keyring was usable. The
// shell command below repeats the number as a literal, so the two must change together.
constexpr int skipped = 77;

// The name goes unquoted into a shell line, so callers pass a plain word; a status of 0 means the
// shell found the program.
bool onPath(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace

// (Its name keeps it out of the registered tests: see zelk_tests.)
TEST(KeychainCredentialStore, ChildHalfInTheSecretService) {
    if (!std::getenv("ZELK_KEYRING_CHILD")) GTEST_SKIP() << "runs inside the private session of SecretService";
    // Ending the process at once with 77 bypasses the status the test framework would return, so
    // the parent can tell a missing service from a passing or failing run.
    if (Platform::SecretServiceStore::unavailabilityReason(std::chrono::seconds(5))) std::_Exit(skipped);
    DiduzKeychainCredentialStore store(std::make_shared<Platform::SecretServiceStore>());
    store.removeAll();
    EXPECT_FALSE(store.secret("provider.openAI"));
    EXPECT_FALSE(store.exists("provider.openAI"));
    // Removing a key that is not there must pass quietly, since an exception would fail the test.
    store.removeSecret("provider.openAI");
    // Surrounding white space is trimmed before storing: the two leading spaces and the newline
    // are gone when the key is read back.
    store.setSecret("  sk-abcdefghijklmnopqrstuvwx\n", "provider.openAI");
    store.setSecret("key-of-endpoint-a1", "endpoint.A1");
    EXPECT_EQ(store.secret("provider.openAI"), "sk-abcdefghijklmnopqrstuvwx");
    // The accounts come back sorted, not in the order they were stored: the endpoint was added
    // second and is listed first.
    EXPECT_EQ(store.accounts(), (std::vector<std::string>{"endpoint.A1", "provider.openAI"}));
    EXPECT_TRUE(hasSecret(store, "endpoint.A1"));
    EXPECT_EQ(maskedSecret(store, "endpoint.A1"), HalyxCore::Redactor::mask("key-of-endpoint-a1"));
    // A blank key is refused before anything is overwritten, so the earlier key still reads back.
    EXPECT_THROW(store.setSecret(" ", "provider.openAI"), HalyxCore::CredentialError);
    EXPECT_EQ(store.secret("provider.openAI"), "sk-abcdefghijklmnopqrstuvwx");
    store.removeAll();
    EXPECT_TRUE(store.accounts().empty());
}

TEST(KeychainCredentialStore, KeepsKeysInTheSecretService) {
    if (std::getenv("ZELK_KEYRING_CHILD")) GTEST_SKIP() << "the inner half runs on its own";
    if (!onPath("dbus-run-session") || !onPath("gnome-keyring-daemon"))
        GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon is not installed";
    AITesting::TempFolder home;
    // The inner half runs from this same executable, found through its own link in /proc.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    // HOME and the XDG folders point into the temporary home, so the user's own keyring is not
    // touched. A failed daemon start becomes 77, the timeout bounds a hang to 60 seconds, and exec
    // hands the test's own exit status up through the shell.
    const std::string command =
        "cd '" + home.path.string() + "' && HOME='" + home.path.string() + "' XDG_DATA_HOME='" + home.path.string() +
        "/data' XDG_RUNTIME_DIR='" + home.path.string() + "' ZELK_KEYRING_CHILD=1 timeout 60 dbus-run-session -- sh -c '" +
        "printf pw | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null 2>&1 || exit 77; " +
        "exec \"" + self + "\" --gtest_filter=KeychainCredentialStore.ChildHalfInTheSecretService' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    // system() returns a wait status, so the exit code may be read only after a normal exit is
    // confirmed.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == skipped) GTEST_SKIP() << "the keyring daemon could not start a Secret Service here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the inner half failed; run it with ZELK_KEYRING_CHILD=1 in a keyring session";
}
