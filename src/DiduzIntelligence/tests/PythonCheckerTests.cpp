// The Python syntax check with Debian's interpreter, and cutting code out of fenced answers.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "DiduzIntelligence/PythonChecker.hpp"
#include "TestSupport/TempDir.hpp"

namespace {

using namespace DiduzIntelligence;
using Check = PythonSuggestion::SyntaxCheck;

TEST(PythonChecker, CompilesWithoutRunning) {
    const auto python = PythonChecker::interpreter();
    ASSERT_TRUE(python.has_value()) << "Debian's python3 is part of the build machine";
    EXPECT_EQ(PythonChecker::check("x = 1\nprint(x)\n", python), Check::passed(*python));
    EXPECT_EQ(PythonChecker::check("x = = 1", python), Check::failed("line 1: invalid syntax"));
    EXPECT_TRUE(PythonChecker::check("if x:\nprint(1)", python).text.starts_with("line 2: "));
    // Compiling never runs the code: a program that would write a lot or loop forever only compiles.
    EXPECT_EQ(PythonChecker::check("import sys\nwhile True:\n    sys.stderr.write('x' * 100000)\n", python).kind, Check::Kind::passed);
    EXPECT_EQ(PythonChecker::check(" \n\t", std::nullopt), Check::failed("The answer contains no code."));
}

TEST(PythonChecker, SkipsWhenNoInterpreterCanRun) {
    TestSupport::TempDir dir;
    EXPECT_EQ(PythonChecker::interpreter({(dir.path / "python3").string()}), std::nullopt);
    EXPECT_EQ(PythonChecker::check("x = 1", std::nullopt), Check::skipped("No python3 was found on this computer."));
    EXPECT_EQ(PythonChecker::check("x = 1", (dir.path / "missing").string()), Check::skipped("python3 could not be started."));
    EXPECT_EQ(PythonChecker::check("x = 1", std::string("/bin/false")), Check::skipped("python3 could not run the check."));
    // An interpreter that writes far more to its error stream than a pipe holds is drained while it runs,
    // so it ends at once instead of blocking until the time-out.
    const auto loud = dir.path / "loud-python";
    std::ofstream(loud) << "#!/bin/sh\nhead -c 1000000 /dev/zero | tr '\\0' x >&2\nexit 3\n";
    std::filesystem::permissions(loud, std::filesystem::perms::owner_all);
    const auto t1 = std::chrono::steady_clock::now();
    const auto loudCheck = PythonChecker::check("x = 1", loud.string(), 5.0);
    EXPECT_EQ(loudCheck.kind, Check::Kind::failed);
    EXPECT_TRUE(loudCheck.text.starts_with("xxxx"));
    EXPECT_LT(std::chrono::steady_clock::now() - t1, std::chrono::seconds(3));
    // An interpreter that never answers is stopped after the time-out.
    const auto slow = dir.path / "slow-python";
    std::ofstream(slow) << "#!/bin/sh\nexec sleep 30\n";
    std::filesystem::permissions(slow, std::filesystem::perms::owner_all);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(PythonChecker::check("x = 1", slow.string(), 0.3), Check::skipped("The syntax check timed out."));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
}

TEST(PythonChecker, StripsFences) {
    struct Case {
        const char* text;
        const char* code;
    } cases[] = {
        {"```python\nprint(1)\n```", "print(1)"},
        {"  no fence  \n", "no fence"},
        {"```\nopen()", "open()"},
        {"```py3.11\nx\n```", "py3.11\nx"},
        {"```python\na\n```\ntext\n```python\nb\n```", "a\n```\ntext\n```python\nb"},
    };
    for (const auto& c : cases) EXPECT_EQ(PythonChecker::stripFence(c.text), c.code) << c.text;
}

}  // namespace
