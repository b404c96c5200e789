/*
 * Checks how Folders derives the user's folders from environment variables, and how it creates,
 * narrows, migrates and removes folders on disk. The tests share a fixture that swaps the process
 * environment for a clean one with a fresh temporary HOME, so paths can be predicted and real user
 * folders stay out of the way. A test sets the variables it needs, calls Folders, then inspects
 * the returned path, the file modes or the thrown FileSystemError's code and path. Environment and
 * umask belong to the whole process, so they must be put back before the next test runs. Removal
 * at process exit is observed from outside, through a forked child.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/FileSystemError.hpp"
#include "Platform/Folders.hpp"

using namespace Platform;
namespace fs = std::filesystem;

namespace {

// SetUp saves and clears these names, and TearDown restores them. A test that sets a variable not
// listed here would leak it into later tests, so add new names here first.
const char* const variables[] = {"HOME",           "XDG_DATA_HOME",   "XDG_CONFIG_HOME",
                                 "XDG_STATE_HOME", "XDG_CACHE_HOME",  "XDG_RUNTIME_DIR",
                                 "ZELK_DIDUZ_SUPPORT_DIR"};

// A temporary home folder and a clean environment: HOME points at the folder and every other variable
// these tests read is unset; the caller's environment comes back at the end.
class FoldersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : variables) {
            // The value is copied into a string before unsetenv, which may invalidate the pointer
            // from getenv. A variable that was not set gets no entry, which lets TearDown tell
            // unset from set but empty.
            if (const char* v = std::getenv(name)) saved_[name] = v;
            ::unsetenv(name);
        }
        // mkdtemp replaces the X's in place, so it needs a writable buffer rather than a literal.
        // home_ takes its own copy of the finished name.
        std::string pattern = (fs::temp_directory_path() / "zelk-home-XXXXXX").string();
        home_ = ::mkdtemp(pattern.data());
        ::setenv("HOME", home_.c_str(), 1);
    }
    void TearDown() override {
        for (const char* name : variables) {
            auto it = saved_.find(name);
            if (it != saved_.end())
                ::setenv(name, it->second.c_str(), 1);
            else
                ::unsetenv(name);
        }
        // The error_code overload keeps a failed clean-up from throwing out of TearDown.
        // remove_all deletes symbolic links themselves, not what they point to.
        std::error_code ec;
        fs::remove_all(home_, ec);
    }
    // nullopt unsets a variable while an empty string sets it to empty, two cases the tests need
    // to keep apart. Variables not named in the map keep their current state.
    void set(const std::map<std::string, std::optional<std::string>>& env) {
        for (const auto& [name, value] : env) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

    fs::path home_;
    std::map<std::string, std::string> saved_;
};

// lstat describes a link itself rather than its target. The mask drops the file type but keeps the
// setuid, setgid and sticky bits, so a stray special bit also fails a comparison. If lstat fails,
// the zeroed struct makes the result 0.
mode_t modeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

}  // namespace

TEST_F(FoldersTest, PathsFollowTheEnvironment) {
    using Env = std::map<std::string, std::optional<std::string>>;
    // The rows pin down a difference: an empty XDG_DATA_HOME, or a relative XDG_DATA_HOME or
    // XDG_RUNTIME_DIR, falls back to the default, whereas a non-empty ZELK_DIDUZ_SUPPORT_DIR is
    // used verbatim, even when relative.
    struct Case {
        const char* label;
        Env env;
        // Holds the function instead of its result, because the path must be computed after the
        // row's environment is in place.
        std::function<fs::path()> folder;
        std::string expected;  // "~" stands for the temporary home
    } cases[] = {
        {"data default", {}, Folders::dataHome, "~/.local/share"},
        {"data set", {{"XDG_DATA_HOME", "/srv/data"}}, Folders::dataHome, "/srv/data"},
        {"data empty", {{"XDG_DATA_HOME", ""}}, Folders::dataHome, "~/.local/share"},
        {"data relative is ignored", {{"XDG_DATA_HOME", "rel/data"}}, Folders::dataHome, "~/.local/share"},
        {"config default", {}, Folders::configHome, "~/.config"},
        {"config set", {{"XDG_CONFIG_HOME", "/etc/u"}}, Folders::configHome, "/etc/u"},
        {"state default", {}, Folders::stateHome, "~/.local/state"},
        {"state set", {{"XDG_STATE_HOME", "/s"}}, Folders::stateHome, "/s"},
        {"cache default", {}, Folders::cacheHome, "~/.cache"},
        {"cache set", {{"XDG_CACHE_HOME", "/c"}}, Folders::cacheHome, "/c"},
        {"runtime set", {{"XDG_RUNTIME_DIR", "/run/user/7"}}, Folders::runtimeHome, "/run/user/7"},
        {"runtime fall-back", {}, Folders::runtimeHome, "~/.cache/zelk-vedur-runtime"},
        {"runtime fall-back follows the cache", {{"XDG_CACHE_HOME", "/c"}}, Folders::runtimeHome,
         "/c/zelk-vedur-runtime"},
        {"runtime relative is ignored", {{"XDG_RUNTIME_DIR", "run"}}, Folders::runtimeHome,
         "~/.cache/zelk-vedur-runtime"},

        {"application support", {}, Folders::applicationSupportFolder, "~/.local/share/zelk-vedur"},
        {"application support ignores the override", {{"ZELK_DIDUZ_SUPPORT_DIR", "/x"}},
         Folders::applicationSupportFolder, "~/.local/share/zelk-vedur"},
        {"support default", {}, Folders::supportFolder, "~/.local/share/zelk-vedur"},
        {"support follows the data home", {{"XDG_DATA_HOME", "/d"}}, Folders::supportFolder, "/d/zelk-vedur"},
        {"support override is the folder itself", {{"ZELK_DIDUZ_SUPPORT_DIR", "/tmp/support"}},
         Folders::supportFolder, "/tmp/support"},
        {"support override empty is unset", {{"ZELK_DIDUZ_SUPPORT_DIR", ""}}, Folders::supportFolder,
         "~/.local/share/zelk-vedur"},
        {"support override taken as it is", {{"ZELK_DIDUZ_SUPPORT_DIR", "~/rel dir/"}}, Folders::supportFolder,
         "~/rel dir/"},
        {"config folder", {}, Folders::configFolder, "~/.config/zelk-vedur"},
        {"cache folder", {{"XDG_CACHE_HOME", "/c"}}, Folders::cacheFolder, "/c/zelk-vedur"},
        {"state folder", {}, Folders::stateFolder, "~/.local/state/zelk-vedur"},
        {"logs", {}, Folders::logsFolder, "~/.local/state/zelk-vedur/logs"},
        {"logs follow the state home", {{"XDG_STATE_HOME", "/s"}}, Folders::logsFolder, "/s/zelk-vedur/logs"},
        {"runtime folder", {{"XDG_RUNTIME_DIR", "/run/user/7"}}, Folders::runtimeFolder,
         "/run/user/7/zelk-vedur"},
        {"user units", {}, Folders::userUnitsFolder, "~/.config/systemd/user"},
        {"user units follow the config home", {{"XDG_CONFIG_HOME", "/k"}}, Folders::userUnitsFolder,
         "/k/systemd/user"},
    };
    for (const Case& c : cases) {
        // Clears what the previous row set, so the order of rows does not matter. HOME stays,
        // since the defaults are built from it.
        for (const char* name : variables)
            if (std::string(name) != "HOME") ::unsetenv(name);
        set(c.env);
        // "~" in the table is the temporary home; the override's own "~" is never expanded.
        std::string expected = c.expected;
        // For "~/.cache", substr(1) gives "/.cache", which is appended to the temporary home. The
        // exempt row is recognised by its label, so changing that label in the table means
        // changing it here too.
        if (expected.starts_with("~/") && std::string(c.label) != "support override taken as it is")
            expected = home_.string() + expected.substr(1);
        // Compared as strings because path equality ignores repeated separators, and the text
        // should match exactly.
        EXPECT_EQ(c.folder().string(), expected) << c.label;
    }
    EXPECT_FALSE(fs::exists(home_ / ".local")) << "computing a path creates nothing";
}

TEST_F(FoldersTest, HomeComesFromHomeOrTheUserDatabase) {
    EXPECT_EQ(Folders::home(), home_);
    // SetUp left XDG_RUNTIME_DIR unset, so the fall-back applies until the next line sets an
    // absolute path.
    EXPECT_EQ(Folders::runtimeHomeIsFallback(), true);
    set({{"XDG_RUNTIME_DIR", "/run/user/1"}});
    EXPECT_EQ(Folders::runtimeHomeIsFallback(), false);
    // Without a usable HOME, the user database's entry (root's on a test machine is "/root").
    for (const char* unusable : {"", "relative/home"}) {
        set({{"HOME", std::string(unusable)}});
        fs::path h = Folders::home();
        EXPECT_TRUE(h.is_absolute()) << unusable;
        EXPECT_NE(h, fs::path(unusable));
    }
    set({{"HOME", std::nullopt}});
    EXPECT_TRUE(Folders::home().is_absolute());
}

TEST_F(FoldersTest, EnsureFolderCreatesMissingParents) {
    // umask returns the previous mask, kept for restoring later. With 022, a folder requested as
    // 0777 comes out as 0755, the mode expected below.
    const mode_t saved = ::umask(022);
    const fs::path open = home_ / "a" / "b" / "c";
    Folders::ensureFolder(open);
    EXPECT_EQ(modeOf(home_ / "a"), 0755u);
    EXPECT_EQ(modeOf(open), 0755u);

    // Owner-only for every folder it makes, even under a umask that would lock the owner out; an
    // existing folder keeps its mode.
    ::umask(0277);
    // Under mask 0277 this folder starts as 0500, and chmod, which ignores the umask, then sets
    // exactly 0755. A plain mkdir with 0700 would likewise give 0500, leaving an ordinary owner
    // unable to create "inner" inside "tokens".
    fs::create_directory(home_ / "existing");
    ::chmod((home_ / "existing").c_str(), 0755);
    const fs::path secret = home_ / "existing" / "tokens" / "inner";
    Folders::ensureFolder(secret, FilePermissions::ownerOnly);
    ::umask(saved);
    EXPECT_EQ(modeOf(home_ / "existing"), 0755u);
    EXPECT_EQ(modeOf(home_ / "existing" / "tokens"), 0700u);
    EXPECT_EQ(modeOf(secret), 0700u);
    EXPECT_NO_THROW(Folders::ensureFolder(secret, FilePermissions::ownerOnly)) << "already there";
    // Appending an empty component leaves a trailing slash, which must not be taken for another
    // folder to create.
    EXPECT_NO_THROW(Folders::ensureFolder(home_ / "a" / "b" / "c" / ""));

    // A file in the way, and the same through a link to a folder (followed, as any path would be).
    std::ofstream(home_ / "file") << "x";
    // ADD_FAILURE is reached only if nothing was thrown. The error must name the file that blocks
    // the way, not the deeper path that was asked for.
    try {
        Folders::ensureFolder(home_ / "file" / "below");
        ADD_FAILURE();
    } catch (const FileSystemError& e) {
        EXPECT_EQ(e.path(), home_ / "file");
        EXPECT_EQ(e.code(), EEXIST);
    }
    fs::create_directory_symlink(home_ / "a", home_ / "link");
    Folders::ensureFolder(home_ / "link" / "via");
    EXPECT_TRUE(fs::is_directory(home_ / "a" / "via"));
}

TEST_F(FoldersTest, OwnerOnlyFoldersAndTheRuntimeFolder) {
    fs::create_directory(home_ / "wide");
    ::chmod((home_ / "wide").c_str(), 0777);
    Folders::restrictToOwner(home_ / "wide");
    EXPECT_EQ(modeOf(home_ / "wide"), 0700u);
    // The target is widened to 0755 after the link is made, so a call that followed the link would
    // show up as 0700 in the check below.
    fs::create_directory_symlink(home_ / "wide", home_ / "alias");
    ::chmod((home_ / "wide").c_str(), 0755);
    try {
        Folders::restrictToOwner(home_ / "alias");
        ADD_FAILURE();
    } catch (const FileSystemError& e) {
        EXPECT_EQ(e.code(), ELOOP);
    }
    EXPECT_EQ(modeOf(home_ / "wide"), 0755u) << "a link is not followed";
    EXPECT_THROW(Folders::restrictToOwner(home_ / "absent"), FileSystemError);

    // Fall-back runtime folder: made owner-only, and narrowed again if someone widened it.
    fs::path runtime = Folders::ensureRuntimeFolder();
    // With XDG_RUNTIME_DIR unset there are two levels: a base under the cache folder and the
    // product's folder inside it. Both must be 0700, as the base is not supplied by the system.
    EXPECT_EQ(runtime, home_ / ".cache" / "zelk-vedur-runtime" / "zelk-vedur");
    EXPECT_EQ(modeOf(runtime.parent_path()), 0700u);
    EXPECT_EQ(modeOf(runtime), 0700u);
    ::chmod(runtime.parent_path().c_str(), 0755);
    ::chmod(runtime.c_str(), 0777);
    Folders::ensureRuntimeFolder();
    EXPECT_EQ(modeOf(runtime.parent_path()), 0700u);
    EXPECT_EQ(modeOf(runtime), 0700u);

    // A fall-back base that is a link (to a folder someone else could have made) is refused.
    fs::remove_all(runtime.parent_path());
    // The link takes the base's name, which is why the real base was removed first. It leads to an
    // ordinary folder of the same user, so the refusal comes from the link itself, and the error
    // names the base rather than the folder inside.
    fs::create_directory_symlink(home_ / "wide", runtime.parent_path());
    try {
        Folders::ensureRuntimeFolder();
        ADD_FAILURE();
    } catch (const FileSystemError& e) {
        EXPECT_EQ(e.code(), ELOOP);
        EXPECT_EQ(e.path(), runtime.parent_path());
    }

    // The system's runtime folder: only the product's folder inside it is touched.
    fs::create_directory(home_ / "run");
    ::chmod((home_ / "run").c_str(), 0755);
    set({{"XDG_RUNTIME_DIR", (home_ / "run").string()}});
    EXPECT_EQ(Folders::ensureRuntimeFolder(), home_ / "run" / "zelk-vedur");
    // Unlike the fall-back base, a folder given by XDG_RUNTIME_DIR keeps its 0755; narrowing
    // applies to the inner folder alone.
    EXPECT_EQ(modeOf(home_ / "run"), 0755u);
    EXPECT_EQ(modeOf(home_ / "run" / "zelk-vedur"), 0700u);
}

TEST_F(FoldersTest, WhatAnEarlierBuildKeptMovesIntoTheOneDataFolder) {
    const fs::path data = home_ / ".local" / "share";
    const fs::path earlier = data / "Zelk Vedur", now = data / "zelk-vedur";
    EXPECT_EQ(Folders::earlierApplicationSupportFolder(), earlier);
    // The returned list holds what could not be moved, so empty means nothing was left behind. The
    // call must not create the new folder just to find that out.
    EXPECT_TRUE(Folders::adoptEarlierApplicationSupport().empty()) << "nothing to move";
    EXPECT_FALSE(fs::exists(now));

    // Sets up both outcomes: "Models" exists only in the earlier folder and can move whole, while
    // "AI" exists in both and conflicts.
    fs::create_directories(earlier / "Models" / "tiny");
    std::ofstream(earlier / "Models" / "tiny" / "model.gguf") << "weights";
    fs::create_directories(earlier / "AI");
    std::ofstream(earlier / "AI" / "ai-host.json") << "earlier";
    fs::create_directories(now / "AI");
    std::ofstream(now / "AI" / "ai-host.json") << "current";

    const auto left = Folders::adoptEarlierApplicationSupport();
    // The conflict is decided for the folder as a unit: "AI" is reported by its earlier path and
    // not merged. ASSERT stops here because the later steps build on this state.
    ASSERT_EQ(left, std::vector<fs::path>{earlier / "AI"}) << "a folder present in both stays where it is";
    EXPECT_TRUE(fs::exists(now / "Models" / "tiny" / "model.gguf"));
    EXPECT_FALSE(fs::exists(earlier / "Models"));
    std::ifstream kept(now / "AI" / "ai-host.json");
    std::string text;
    kept >> text;
    EXPECT_EQ(text, "current") << "the current folder's files are never replaced";

    // Removing the conflict by hand leaves the earlier folder empty, so the next call can delete
    // it. That also frees its name for the link made below.
    fs::remove_all(earlier / "AI");
    EXPECT_TRUE(Folders::adoptEarlierApplicationSupport().empty());
    EXPECT_FALSE(fs::exists(earlier)) << "the emptied earlier folder is removed";

    // A link in place of the earlier folder is not followed.
    fs::create_directories(home_ / "elsewhere" / "Automation");
    fs::create_directory_symlink(home_ / "elsewhere", earlier);
    // A refused link counts as nothing left behind, so the list is empty; the two checks after it
    // show that the target's content neither moved nor appeared in the current folder.
    EXPECT_TRUE(Folders::adoptEarlierApplicationSupport().empty());
    EXPECT_TRUE(fs::exists(home_ / "elsewhere" / "Automation"));
    EXPECT_FALSE(fs::exists(now / "Automation"));
}

// A folder made for one run goes when that process ends normally, with what it holds; one the process did
// not hand over stays.
TEST_F(FoldersTest, AFolderForTheRunGoesWhenTheProcessEnds) {
    const fs::path run = home_ / "run", kept = home_ / "kept";
    fs::create_directories(run / "inner");
    fs::create_directories(kept);
    std::ofstream(run / "inner" / "token") << "secret";
    std::fflush(nullptr);  // nothing buffered is written twice by the child's exit
    // The removal happens at process exit, so it needs a process of its own; the parent has to
    // survive to look at the disk.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Platform::Folders::removeAtExit(run);
        // std::exit runs the registered exit handlers, which _exit would skip. It does not unwind
        // the stack, so the fixture's TearDown does not run in the child and the temporary home
        // remains for the parent.
        std::exit(0);
    }
    int status = 0;
    // Waiting guarantees that the child's exit handlers have finished before the folders are
    // examined. A child killed by a signal or ending with a non-zero status fails the next
    // assertion instead of giving a misleading result.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(fs::exists(run));
    EXPECT_TRUE(fs::is_directory(kept));
}
