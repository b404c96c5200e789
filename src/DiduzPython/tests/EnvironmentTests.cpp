// The managed environment: requirement texts, a real venv from the system interpreter, and pip installs
// from a local folder of wheels (never the network); a package without a wheel is refused.

#include <gtest/gtest.h>

#include "DiduzPython/PythonEnvironment.hpp"
#include "DiduzPython/tests/support/Wheelhouse.hpp"
#include "Platform/Process/ProcessRunner.hpp"
#include "TestSupport/TempDir.hpp"

using namespace DiduzPython;

using DiduzPythonTest::makeWheelhouse;

TEST(PythonEnvironment, RequirementsAreNamesWithOptionalExtrasAndVersions) {
    for (const char* good : {"pandas", "pandas==2.2.3", "scikit-learn>=1.3,<2", "pandas[excel]~=2.0", "a"})
        EXPECT_TRUE(PythonEnvironment::isValidRequirement(good)) << good;
    // Each entry breaks the rule in its own way: a leading dash would read as a pip option, a URL
    // or path names a source instead of a package, and "_x" and "x-" do not start and end with a
    // letter or digit.
    for (const char* bad : {"", "-r reqs.txt", "--index-url=http://x", "pandas ==2", "https://x/y.whl", "./local", "pandas; python_version<'3'",
                            "_x", "x-"})
        EXPECT_FALSE(PythonEnvironment::isValidRequirement(bad)) << bad;
    EXPECT_EQ(PythonEnvironment::normalizedRequirement(" \tnumpy "), "numpy");
    auto command = PythonEnvironment::installCommand("/s", "numpy");
    EXPECT_EQ(command.back(), "numpy");
    // "--" ends option parsing, so whatever stands in the last place can only be taken as a
    // requirement.
    EXPECT_EQ(command[command.size() - 2], "--");
    EXPECT_NE(std::find(command.begin(), command.end(), "--only-binary=:all:"), command.end());
}

TEST(PythonEnvironment, AVenvGetsPackagesFromAWheelhouseButNeverFromSources) {
    TestSupport::TempDir support("zelk-venv");
    TestSupport::TempDir wheels("zelk-wheels");
    makeWheelhouse(wheels.path);
    try {
        // The order matters: this install has to come before create() below, since it expects the
        // error for a missing environment.
        PythonEnvironment::install(support.path, "zelkdemo", std::chrono::seconds(60), wheels.path);
        FAIL() << "installed without an environment";
    } catch (const PythonEnvironmentError& e) {
        EXPECT_EQ(std::string(e.what()), "Create the Zelk Vedur environment first.");
    }
    PythonInterpreter base;
    base.path = base.executable = "/usr/bin/python3";
    auto venv = PythonEnvironment::create(support.path, base);
    EXPECT_TRUE(venv.isVirtualEnv);
    EXPECT_TRUE(PythonEnvironment::managedVenvExists(support.path));

    std::string log;
    // The log is collected only to explain a failure of the import check below.
    PythonEnvironment::install(support.path, "zelkdemo==1.0", std::chrono::seconds(120), wheels.path, &log);
    Platform::ProcessOptions check;
    // Running the environment's own interpreter shows that the package landed there; print adds
    // the newline, hence "42\n".
    check.executable = venv.path;
    check.arguments = {"-c", "import zelkdemo; print(zelkdemo.ANSWER)"};
    check.stdinMode = Platform::StdinMode::null;
    EXPECT_EQ(Platform::runProcess(check).out, "42\n") << log;

    try {
        // The environment exists by now, so the refusal must come from the missing wheel, which
        // the message text confirms.
        PythonEnvironment::install(support.path, "sourceonly", std::chrono::seconds(120), wheels.path);
        FAIL() << "a source archive was installed";
    } catch (const PythonEnvironmentError& e) {
        EXPECT_NE(std::string(e.what()).find("packages are installed only as wheels"), std::string::npos) << e.what();
    }
    // The space alone makes this requirement invalid, like "pandas ==2" in the test above.
    EXPECT_THROW(PythonEnvironment::install(support.path, "bad name", std::chrono::seconds(5)), PythonEnvironmentError);
    PythonEnvironment::remove(support.path);
    EXPECT_FALSE(PythonEnvironment::managedVenvExists(support.path));
}
