// Studio runs with the real engine and the system's Python, for the inputs that must not hurt the window:
// a script that prints 50 MiB, a figure that is not a PNG, a syntax error, a run stopped after it wrote, and
// an interpreter that was removed after it was found. Skipped where /usr/bin/python3 is missing.

#include <gtest/gtest.h>

#include <unistd.h>

#include "DiduzPython/Sandbox.hpp"
#include "FeaturePython/tests/StudioFixture.hpp"

namespace {

using namespace FeaturePython;
using namespace FeaturePython::Testing;

struct EngineRuns : ::testing::Test, StudioFixture {
    std::shared_ptr<PythonStudioModel> engineModel(const std::string& code, std::string interpreter = "/usr/bin/python3") {
        auto env = environment();
        env.runner = engineRunner();
        auto m = PythonStudioModel::create(session, env);
        m->setInterpreters({fakeInterpreter(interpreter)});
        m->newScript(code, std::string("check"));
        // Unrestricted where the sandbox cannot run here; the limits apply either way.
        if (DiduzPython::Sandbox::unavailabilityReason()) {
            PythonStudioModel::unrestrictedConfirmedThisSession() = true;
            m->requestRestricted(false);
        }
        return m;
    }
    void SetUp() override {
        if (::access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
    }
    void TearDown() override { PythonStudioModel::unrestrictedConfirmedThisSession() = false; }
};

TEST_F(EngineRuns, FiftyMebibytesOfPrintAreCutToTheOutputLimitAndSaySo) {
    auto m = engineModel("import sys\nline = 'x' * 1023 + '\\n'\nfor _ in range(50 * 1024):\n    sys.stdout.write(line)\n");
    m->run();
    ASSERT_TRUE(runToEnd(*m, std::chrono::seconds(60)));
    const auto text = m->consoleText();
    EXPECT_LE(text.size(), std::size_t{5} << 20);
    EXPECT_NE(text.find("Output was truncated."), std::string::npos);
    EXPECT_LE(m->console().segments().size(), StudioConsole::trimAbove);
}

TEST_F(EngineRuns, AFigureThatIsNotAPngIsLeftOutWithAWarning) {
    auto m = engineModel(
        "import zelk\n"
        "runner = zelk.figure.__globals__\n"
        "path = runner['figure_dir'] + '/fake.png'\n"
        "open(path, 'wb').write(b'GIF89a' + bytes(100))\n"
        "runner['_request']('figure', path=path, title='fake')\n");
    m->run();
    ASSERT_TRUE(runToEnd(*m, std::chrono::seconds(30)));
    EXPECT_TRUE(m->figures().empty());
    EXPECT_NE(m->consoleText().find("is not a PNG picture of this run and was left out"), std::string::npos) << m->consoleText();
}

TEST_F(EngineRuns, ASyntaxErrorMarksItsLineAndWritesNothing) {
    auto m = engineModel("import zelk\nzelk.write('A1', [[1]])\nx = (1,\n");
    m->run();
    ASSERT_TRUE(runToEnd(*m, std::chrono::seconds(30)));
    EXPECT_TRUE(std::holds_alternative<StudioRunStatus::Failed>(m->status().value));
    EXPECT_NE(m->consoleText().find("SyntaxError"), std::string::npos);
    EXPECT_TRUE(m->errorLine().has_value());
    EXPECT_TRUE(session->workbook().sheets[0]->value(0, 0).isBlank());
}

// A run stopped by the user writes nothing, and the changes list what it would have written, each not
// applied, under the note that says so.
TEST_F(EngineRuns, AStoppedRunListsItsWritesAsNotApplied) {
    auto m = engineModel(
        "import sys, time, zelk\n"
        "zelk.write('A1', [[1, 2]])\n"
        "zelk.write('D4', [[3]])\n"
        "print('written', flush=True)\n"
        "time.sleep(120)\n");
    m->run();
    ASSERT_TRUE(main.runUntil([&] { return m->consoleText().find("written") != std::string::npos; },
                              std::chrono::seconds(30)))
        << m->consoleText();
    m->stop();
    ASSERT_TRUE(runToEnd(*m, std::chrono::seconds(30)));
    EXPECT_EQ(m->status(), (StudioRunStatus{StudioRunStatus::Stopped{"Stopped by you."}}));
    ASSERT_EQ(m->changes().size(), 2u);
    for (const auto& c : m->changes()) EXPECT_FALSE(c.applied);
    EXPECT_EQ(m->changesNote(),
              std::optional<std::string>("The run did not succeed: nothing was written to the workbook."));
    EXPECT_TRUE(session->workbook().sheets[0]->value(0, 0).isBlank());
    EXPECT_TRUE(session->workbook().sheets[0]->value(3, 3).isBlank());
}

// A method a sheet does not have is reported with the sheet object as the scripting guide names it.
TEST_F(EngineRuns, AMissingMethodOfASheetNamesTheSheetObject) {
    auto m = engineModel("import zelk\nzelk.active_sheet().write('A1', [[1]])\n");
    m->run();
    ASSERT_TRUE(runToEnd(*m, std::chrono::seconds(30)));
    EXPECT_EQ(m->status(), (StudioRunStatus{StudioRunStatus::Failed{
                               "AttributeError on line 2: 'Sheet' object has no attribute 'write'"}}))
        << m->consoleText();
    EXPECT_EQ(m->consoleText().find("'Vedur'"), std::string::npos) << m->consoleText();
}

TEST_F(EngineRuns, ARemovedInterpreterEndsTheRunWithItsPath) {
    auto m = engineModel("print(1)\n", folder.path / "gone" / "python3");
    m->run();
    ASSERT_TRUE(runToEnd(*m, std::chrono::seconds(10)));
    const std::string expected = "The Python interpreter was not found at " + (folder.path / "gone" / "python3").string() + ".";
    EXPECT_EQ(m->status(), (StudioRunStatus{StudioRunStatus::Failed{expected}}));
}

}  // namespace
