/*
 * Checks which paths a workflow host lets a run touch, how a cancel flag calls and releases its
 * hooks, and how outputs wait in a private folder until they are committed. The path cases use
 * real folders and symbolic links, because access depends on where a path leads and not on how it
 * is spelled. For outputs the order is stage, write to the returned path, then commit; discard
 * cleans up after a commit that threw.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "DiduzAutomation/Engine/Host.hpp"
#include "DiduzAutomation/Engine/OutputStage.hpp"
#include "DiduzAutomation/Model/WorkflowError.hpp"
#include "TestSupport/TempDir.hpp"

using namespace DiduzAutomation;
namespace fs = std::filesystem;
using TestSupport::TempDir;

namespace {
// Returns the permission bits alone. lstat looks at a link itself and not at its target, and a
// path that cannot be read gives 0, which matches none of the expected modes.
mode_t modeOf(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 0777;
}
}  // namespace

TEST(WorkflowHostTest, GrantsCoverTheFolderAndBelowButNotLookalikeSiblings) {
    TempDir dir("zelk-host");
    fs::create_directories(dir / "Data/2024");
    fs::create_directories(dir / "Database");
    fs::create_directories(dir / "Outside");
    // The two links test opposite cases: this one lies outside the grant but leads into it, and
    // the next lies inside but leads out.
    fs::create_symlink(dir / "Data", dir / "link-to-data");
    fs::create_symlink(dir / "Outside", dir / "Data/escape");
    // The second argument lists folders that may be read and the third those that may be written.
    // The slash after Data must make no difference to the grant.
    const StandardWorkflowHost host(dir.path, {dir / "Data/"}, {}, false);
    const StandardWorkflowHost writable(dir.path, {}, {dir / "Data"}, false);
    const StandardWorkflowHost root(dir.path, {"/"}, {}, false);
    // Database begins with the letters of Data, so a plain prefix comparison would let it through;
    // whole path components have to match. The .. case reaches the same folder by way of the
    // granted one. A write grant includes reading, but a read grant, even on the root, never
    // includes writing.
    const struct {
        const StandardWorkflowHost& host;
        fs::path where;
        FileAccess access;
        bool allowed;
    } cases[] = {
        {host, dir / "Data", FileAccess::read, true},
        {host, dir / "Data/2024/a.csv", FileAccess::read, true},
        {host, dir / "Database/a.csv", FileAccess::read, false},
        {host, dir / "Data/../Database/a.csv", FileAccess::read, false},
        {host, dir / "link-to-data/2024/new.csv", FileAccess::read, true},
        {host, dir / "Data/escape/secret.csv", FileAccess::read, false},
        {host, dir / "Data/out.csv", FileAccess::write, false},
        {writable, dir / "Data/out.csv", FileAccess::read, true},
        {writable, dir / "Data/new/folder/out.csv", FileAccess::write, true},
        // A root grant reads everywhere (a slash is added only when the root lacks one).
        {root, dir / "Outside/x.csv", FileAccess::read, true},
        {root, dir / "Outside/x.csv", FileAccess::write, false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.host.isAuthorized(c.where, c.access), c.allowed) << c.where;
    // With the last argument true, no grant is needed, even for writing outside the workflow's
    // folder.
    EXPECT_TRUE(StandardWorkflowHost(dir.path, {}, {}, true).isAuthorized("/etc/x", FileAccess::write));
    // The part of the path that exists is resolved and the missing rest is appended. This lets a
    // file be checked before it is created; fs::canonical alone would throw here.
    EXPECT_EQ(WorkflowPaths::canonical(dir / "Data/2024/missing/deeper.csv"),
              fs::canonical(dir.path) / "Data/2024/missing/deeper.csv");
    try {
        (void)host.renderPDF(std::make_shared<DiduzCore::Workbook>(), {0}, "x");
        FAIL();
    } catch (const WorkflowError& e) {
        EXPECT_STREQ(e.what(), "PDF export is not available in this environment.");
    }
}

TEST(CancelFlagTest, HooksRunOnSetAndRemovalWaitsForARunningAction) {
    CancelFlag flag;
    std::atomic<int> calls = 0;
    flag.addHook([&] { ++calls; });
    flag.set();
    flag.set();
    // Setting the flag again runs the hook again, so an action must bear being repeated.
    EXPECT_EQ(calls, 2);
    // A hook added after the flag was set runs at once.
    flag.addHook([&] { calls += 10; });
    // The late hook adds its 10 once, and adding it does not run the first hook again: 2 + 10.
    EXPECT_EQ(calls, 12);

    CancelFlag slow;
    std::atomic<bool> started = false, finished = false;
    const auto id = slow.addHook([&] {
        started = true;
        // Keeps the action busy long enough for removeHook to be called in the middle of it.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        finished = true;
    });
    // The flag is set from a second thread so that running the hook and removing it can overlap.
    std::thread canceller([&] { slow.set(); });
    while (!started) std::this_thread::yield();
    slow.removeHook(id);  // the target may be dropped after this: the action must be over
    EXPECT_TRUE(finished);
    canceller.join();
}

TEST(OutputStageTest, StagesPrivatelyCommitsOverFilesAndPackagesAndDiscardsCleanly) {
    TempDir dir("zelk-stage");
    const fs::path root = OutputStage::privateRoot();
    EXPECT_EQ(modeOf(root), 0700u);
    fs::path stageRoot;
    {
        OutputStage stage;
        stageRoot = stage.root();
        const fs::path first = stage.stage(dir / "out.csv");
        // Staging the same target again replaces the earlier entry: the new path is in another
        // folder, the old folder is deleted and the count stays 1. A path from the first call must
        // not be used after this.
        const fs::path second = stage.stage(dir / "out.csv");
        EXPECT_NE(first.parent_path(), second.parent_path());
        EXPECT_FALSE(fs::exists(first.parent_path()));
        EXPECT_EQ(modeOf(second.parent_path()), 0700u);
        EXPECT_EQ(stage.count(), 1u);
        TestSupport::writeText(second, "new");
        // The old file appears after staging, so commit has to cope with a destination that exists
        // by then.
        TestSupport::writeText(dir / "out.csv", "old");
        // A package folder committed over an existing package (rename alone fails with ENOTEMPTY).
        fs::create_directories(dir / "book.zelksheet");
        // This part is missing from the new package, so it must vanish: the folder is replaced as
        // a whole and not merged.
        TestSupport::writeText(dir / "book.zelksheet/old-part", "old");
        const fs::path package = stage.stage(dir / "book.zelksheet");
        fs::create_directories(package);
        TestSupport::writeText(package / "content.json", "{}");
        (void)stage.stage(dir / "missing/never-written.txt");
        const auto written = stage.commit();
        // Three targets are staged but two are returned. The one never written is skipped, and not
        // even its missing parent folder is created.
        ASSERT_EQ(written.size(), 2u);
        EXPECT_EQ(TestSupport::readText(dir / "out.csv"), "new");
        EXPECT_TRUE(fs::exists(dir / "book.zelksheet/content.json"));
        EXPECT_FALSE(fs::exists(dir / "book.zelksheet/old-part"));
        EXPECT_FALSE(fs::exists(dir / "missing"));
        EXPECT_FALSE(fs::exists(stageRoot));
    }
    // No entry with a leading dot may remain beside the committed outputs.
    for (const auto& entry : fs::directory_iterator(dir.path)) EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();

    OutputStage failing;
    TestSupport::writeText(failing.stage(dir / "blocked/out.csv"), "x");
    // The file takes the place of the target's parent folder after staging has succeeded, so the
    // failure comes in commit.
    TestSupport::writeText(dir / "blocked", "a file where a folder must go");
    EXPECT_THROW((void)failing.commit(), std::exception);
    // A commit that threw does not end the stage's work; discard then removes its folder.
    failing.discard();
    EXPECT_FALSE(fs::exists(failing.root()));
}
