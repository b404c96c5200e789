// Studio runs with the real engine and the system's Python, for the inputs that must not hurt the window:
// a script that prints 50 MiB, a figure that is not a PNG, a syntax error, a run stopped after it wrote, an
// interpreter that was removed after it was found, and the values a script reads and writes back. Skipped
// where /usr/bin/python3 is missing.

#include <gtest/gtest.h>

#include <unistd.h>

#include <random>

#include "DiduzCore/Model/Sheet.hpp"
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

using DiduzCore::CellError;
using DiduzCore::Value;

// A random cell of one of the kinds a script reads: numbers of every size and sign, texts that look like
// other kinds, Booleans, blanks and every error.
Value randomValue(std::mt19937_64& random) {
    static const std::vector<std::string> texts = {
        "",           "abc",
        "#N/A",       "#div/0!",
        "=1+1",       "TRUE",
        "12",         " 3 ",
        "'quoted",    "\u00E9t\u00E9 \U0001F600",
        "two\nlines", "{'error': '#N/A'}",
    };
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    switch (pick(6)) {
        case 0: {
            static const std::vector<double> edges = {
                0.0, -0.0, 1.0, -1.0, 0.1 + 0.2, 1e-300, -1e300, 4.9e-324, 9007199254740993.0};
            if (pick(3) == 0) return Value::num(edges[pick(edges.size())]);
            return Value::num(std::ldexp(std::uniform_real_distribution<double>(-1, 1)(random),
                                         static_cast<int>(pick(120)) - 60));
        }
        case 1:
            return Value::text(texts[pick(texts.size())]);
        case 2:
            return Value::boolean(pick(2) == 1);
        case 3:
            return Value::blank();
        case 4:
            return Value::error(static_cast<CellError>(pick(10)));
        default:
            // A date, with its time of day.
            return Value::num(std::uniform_real_distribution<double>(-1000, 100000)(random));
    }
}

// Every value read_range gives comes back through write as the same cell value: the script copies a random
// block of Sheet1, whose first two columns are formatted as dates, to Sheet2.
TEST_F(EngineRuns, EveryValueAScriptReadsIsTheSameCellValueWhenWrittenBack) {
    constexpr int rows = 60, cols = 6;
    std::mt19937_64 random(20270101);
    std::vector<std::vector<Value>> grid(rows, std::vector<Value>(cols));
    for (auto& row : grid)
        for (auto& v : row) v = randomValue(random);
    for (int e = 0; e < 10; ++e)
        grid[static_cast<std::size_t>(e)][cols - 1] = Value::error(static_cast<CellError>(e));
    session->perform("Setup", DiduzUI::MutationOrigin::interface, [&](DiduzCore::CalcEngine& e) {
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                const auto& v = grid[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
                e.set(0, r, c, v.isBlank() ? DiduzCore::CellInput::blank() : DiduzCore::CellInput::value(v));
            }
        e.setStyle(0, DiduzCore::RangeRef(0, 0, rows - 1, 1),
                   [](DiduzCore::CellStyle& s) { s.numberFormat = "yyyy-mm-dd hh:mm:ss"; });
    });
    auto m = engineModel(
        "import datetime, zelk\n"
        "rows = zelk.read_range('A1:F60')\n"
        "assert any(isinstance(v, datetime.datetime) for r in rows for v in r), 'no dates read'\n"
        "assert any(isinstance(v, zelk.CellError) for r in rows for v in r), 'no errors read'\n"
        "zelk.write('A1', rows, sheet='Sheet2')\n");
    m->run();
    ASSERT_TRUE(runToEnd(*m, std::chrono::seconds(60)));
    ASSERT_TRUE(std::holds_alternative<StudioRunStatus::Succeeded>(m->status().value)) << m->consoleText();
    const auto& copy = *session->workbook().sheets[1];
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const auto& want = grid[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
            const auto got = copy.value(r, c);
            // Numbers by IEEE comparison (so -0 is 0, as everywhere in the workbook), texts byte for byte.
            EXPECT_TRUE(got == want && (!want.isText() || got.textView() == want.textView()))
                << "row " << r + 1 << " column " << c + 1 << ": wrote " << want.description() << ", got "
                << got.description();
        }
}

// Error values a script makes itself are those errors, whatever their case; an unknown one is #VALUE!.
TEST_F(EngineRuns, ACellErrorWrittenByAScriptIsThatError) {
    auto m = engineModel(
        "import zelk\n"
        "zelk.write('A1', [[zelk.CellError('#N/A'), zelk.CellError('#div/0!'), zelk.CellError('#SPILL!'), "
        "zelk.CellError('#oops'), {'error': '#n/a'}]])\n");
    m->run();
    ASSERT_TRUE(runToEnd(*m, std::chrono::seconds(30)));
    ASSERT_TRUE(std::holds_alternative<StudioRunStatus::Succeeded>(m->status().value)) << m->consoleText();
    const std::vector<CellError> expected = {CellError::na, CellError::div0, CellError::spill,
                                             CellError::value, CellError::na};
    for (std::size_t c = 0; c < expected.size(); ++c)
        EXPECT_EQ(session->workbook().sheets[0]->value(0, static_cast<std::int64_t>(c)),
                  Value::error(expected[c]))
            << "column " << c + 1;
}

TEST_F(EngineRuns, ARemovedInterpreterEndsTheRunWithItsPath) {
    auto m = engineModel("print(1)\n", folder.path / "gone" / "python3");
    m->run();
    ASSERT_TRUE(runToEnd(*m, std::chrono::seconds(10)));
    const std::string expected = "The Python interpreter was not found at " + (folder.path / "gone" / "python3").string() + ".";
    EXPECT_EQ(m->status(), (StudioRunStatus{StudioRunStatus::Failed{expected}}));
}

}  // namespace
