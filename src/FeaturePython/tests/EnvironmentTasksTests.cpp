// The environment's tasks: where a package comes from, the package listing of a real interpreter, and one
// creation or installation at a time, in this process and against another holder of the lock file.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include "DiduzPython/PythonEnvironment.hpp"
#include "DiduzPython/tests/support/Wheelhouse.hpp"
#include "FeaturePython/EnvironmentTasks.hpp"
#include "TestSupport/TempDir.hpp"

using namespace FeaturePython;

namespace {

// Checks three parts of the package environment: sorting a package path into a provenance, listing
// what an interpreter has installed, and the rule that one task runs at a time. The first part
// works on plain data, while the other two start /usr/bin/python3. A task start either returns a
// refusal text at once or returns nothing and reports later through its callback. The last test
// therefore follows a fixed order: creation, refusals while it runs, a refusal under a foreign
// file lock, then an installation into the finished environment.
TEST(EnvironmentTasks, ProvenanceFollowsTheLocationAndInstaller) {
    DiduzPython::PythonInterpreter venv;
    venv.isVirtualEnv = true;
    venv.prefix = "/home/u/proj/.venv";
    venv.userSite = "/home/u/.local/lib/python3.11/site-packages";
    const std::filesystem::path support = "/nonexistent-support", home = "/home/u";
    struct Case {
        const char* location;
        const char* installer;
        Provenance expected;
    };
    const Case cases[] = {
        {"/nonexistent-support/python/venv/lib/python3.11/site-packages", "pip", Provenance::managedVenv},
        {"/home/u/proj/.venv/lib/python3.11/site-packages", "pip", Provenance::venv},
        {"/home/u/.local/lib/python3.11/site-packages", "pip", Provenance::userSite},
        {"/home/u/.pyenv/versions/3.12.1/lib/python3.12/site-packages", "pip", Provenance::pyenv},
        {"/opt/miniconda3/lib/python3.11/site-packages", "", Provenance::conda},
        {"/usr/lib/python3/dist-packages", "debian", Provenance::debian},
        {"/srv/other", "", Provenance::other},
        {"/home/u/proj/.venvx/lib", "", Provenance::other},  // a prefix is a whole folder, not a string start
    };
    for (const auto& c : cases) {
        // Name and version stay the same in each row, so the result can depend only on location
        // and installer. The provenance stored in the struct starts as other; the check uses the
        // returned value, not that field.
        PackageInfo p{"x", "1", c.location, c.installer, std::nullopt, Provenance::other};
        EXPECT_EQ(provenanceOf(p, venv, support, home), c.expected) << c.location;
    }
    EXPECT_EQ(provenanceName(Provenance::debian), "Debian system");
}

TEST(EnvironmentTasks, ListsTheSystemInterpretersPackagesOrFailsWithAReason) {
    DiduzPython::PythonInterpreter system;
    system.path = system.executable = "/usr/bin/python3";
    // An exception here fails the test, so the machine needs a working /usr/bin/python3. An empty
    // list would pass both checks that follow.
    const auto packages = listPackages(system, "/nonexistent-support");
    for (const auto& p : packages) EXPECT_FALSE(p.name.empty());
    // The order ignores case: attrs, Babel, certifi passes, although a plain byte comparison would
    // put Babel first. Names that differ only in case may stand in either order.
    EXPECT_TRUE(std::is_sorted(packages.begin(), packages.end(), [](const PackageInfo& a, const PackageInfo& b) {
        return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                            [](char x, char y) { return std::tolower(x) < std::tolower(y); });
    }));
    DiduzPython::PythonInterpreter missing;
    missing.path = "/nonexistent/python3";
    try {
        listPackages(missing, "/nonexistent-support");
        FAIL() << "listed the packages of a missing interpreter";
    } catch (const std::runtime_error& e) {
        // rfind with position 0 can match only at the start, so this is a prefix test. The cause
        // after the colon is left open because it depends on the system.
        EXPECT_EQ(std::string(e.what()).rfind("The package list could not be read: ", 0), 0u) << e.what();
    }
}

TEST(EnvironmentTasks, OneTaskAtATimeInTheProcessAndAcrossProcesses) {
    TestSupport::TempDir support("zelk-tasks");
    TestSupport::TempDir wheels("zelk-wheels");
    DiduzPythonTest::makeWheelhouse(wheels.path);
    DiduzPython::PythonInterpreter base;
    base.path = base.executable = "/usr/bin/python3";

    std::promise<EnvironmentTasks::Outcome> created;
    // An empty return means the task was accepted. The callback holds the promise by reference, so
    // the promise has to outlive the task.
    ASSERT_FALSE(EnvironmentTasks::startCreate(support.path, base, [&](EnvironmentTasks::Outcome o) { created.set_value(o); }));
    EXPECT_TRUE(EnvironmentTasks::busy());
    // A second window asks meanwhile: refused at once, nothing waits.
    const auto refused = EnvironmentTasks::startInstall(support.path, "zelkdemo", std::chrono::seconds(60), wheels.path,
                                                        std::make_shared<InstallLog>(), nullptr);
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->find("another window"), std::string::npos) << *refused;
    // Asked for before the creation has reported. The outcome read next must still be ok, so this
    // call may not disturb the environment being built.
    EXPECT_TRUE(EnvironmentTasks::remove(support.path));
    // Nothing here pumps a main queue, so the callback has to arrive without one; otherwise get()
    // would wait forever.
    const auto outcome = created.get_future().get();
    ASSERT_TRUE(outcome.ok) << outcome.message;
    EXPECT_EQ(outcome.message.rfind("Created: Python ", 0), 0u);
    // Read straight after the callback, so a task has to give up its busy state before it reports
    // its outcome.
    EXPECT_FALSE(EnvironmentTasks::busy());

    // Another process holds the lock file: refused too.
    const auto lockFile = support.path / "python" / "venv.lock";
    // Opened without O_CREAT, so this also proves that the creation left the lock file in place.
    const int other = ::open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    // flock ties a lock to the open file description, so a second open in this process conflicts
    // just as another process would. LOCK_NB makes the assertion fail at once, instead of hanging,
    // if the creation still held the lock.
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    const auto locked = EnvironmentTasks::startInstall(support.path, "zelkdemo", std::chrono::seconds(60), wheels.path,
                                                       std::make_shared<InstallLog>(), nullptr);
    ASSERT_TRUE(locked);
    EXPECT_NE(locked->find("Another Zelk Vedur process"), std::string::npos) << *locked;
    ::close(other);

    // Free again: pip's output arrives in the log as it runs, and the install succeeds.
    auto log = std::make_shared<InstallLog>();
    std::promise<EnvironmentTasks::Outcome> installed;
    // The blanks around the name are deliberate: a name typed with stray spaces has to install
    // like the bare one.
    ASSERT_FALSE(EnvironmentTasks::startInstall(support.path, " zelkdemo ", std::chrono::seconds(120), wheels.path, log,
                                                [&](EnvironmentTasks::Outcome o) { installed.set_value(o); }));
    const auto done = installed.get_future().get();
    EXPECT_TRUE(done.ok) << done.message;
    EXPECT_EQ(done.message, "Installed.");
    // take() empties the log as it returns it, which is why the second call must yield nothing.
    // The order of these two lines matters.
    EXPECT_NE(log->take().find("zelkdemo"), std::string::npos);
    EXPECT_TRUE(log->take().empty());
}

}  // namespace
