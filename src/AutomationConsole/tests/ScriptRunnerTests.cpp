/*
 * Runs whole scripts against a real workbook fixture and checks the run record, the requests sent
 * and the resulting cells. RunnerFixture places itself between ScriptRunner and the executor, so a
 * test can inspect requests or act right after a command. In transaction mode the lines travel as
 * a single transaction.run request; step by step, each line or loop pass is recorded as its own
 * step and earlier effects remain. The last test covers the checks that decide whether a script
 * can run and whether it can run as a transaction.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "AutomationConsole/ScriptRunner.hpp"
#include "DiduzCommands/tests/StandardFixture.hpp"

using namespace AutomationConsole;
using DiduzCommands::CommandRequest;
using Outcome = ScriptRunRecord::Outcome;
using Mode = CommandScript::RunMode;

namespace {

// The runner's callback captures this, so a fixture must stay where it was constructed; a copy or
// move would leave the callback pointing at the old object. Members are initialised in declaration
// order, and env reads s.book, so s has to come before it.
struct RunnerFixture {
    StandardFixture::Standard s;
    std::vector<CommandRequest> requests;
    // Optional hook called once the executor has returned and before the runner receives the
    // result.
    std::function<void(const CommandRequest&)> afterEach;
    ScriptRunner runner{DiduzCommands::DiduzCommandRegistry::standard(), DiduzCommands::CommandActor::make(DiduzCommands::CommandActor::Kind::ui, "console", "Automation Console"),
                        [this](const CommandRequest& r) {
                            // Recorded before execution, so a request whose command fails is in
                            // the list too.
                            requests.push_back(r);
                            auto result = s.executor->run(r);
                            if (afterEach) afterEach(r);
                            return result;
                        }};
    ConsoleEnvironment env{s.book->id().rawValue, "Sheet1", "Sheet1!A1", "Sheet1!A1"};

    // Wraps the source in a script with a fresh id and runs it without a step callback. Parameters
    // declare names and defaults, while values holds what the caller supplies for them.
    ScriptRunRecord run(const std::string& source, Mode mode, ScriptRunner::Values values = {},
                        std::vector<ScriptParameter> params = {}, DiduzCommands::CancellationTokenPtr cancel = nullptr) {
        CommandScript script;
        script.id = Platform::Uuid::random();
        script.name = "Fill";
        script.source = source;
        script.parameters = std::move(params);
        return runner.run(script, values, env, mode, {}, std::move(cancel));
    }
    double number(const char* a1) { return s.value(a1).asNumber(); }
};

// Leaves id and name at their defaults; used for checks that read the script without running it.
CommandScript scriptOf(std::string source) {
    CommandScript s;
    s.source = std::move(source);
    return s;
}

TEST(ScriptRunner, ATransactionRunsEveryLineAsOneUndoStep) {
    RunnerFixture f;
    const auto before = f.s.trace();
    const auto record = f.run("# fills two cells\n\nrange.write range=A1 values=[[{{n}}]]\nrange.write range=B1 values=[[2]]", Mode::transaction,
                              {}, {ScriptParameter::make("n", "N", ScriptParameter::Kind::number, "5")});
    EXPECT_EQ(record.outcome, Outcome::succeeded) << record.message;
    EXPECT_TRUE(record.message.starts_with("One transaction: ")) << record.message;
    ASSERT_EQ(record.steps.size(), 2u);
    EXPECT_EQ(record.steps[0].line, 3);
    EXPECT_EQ(record.steps[1].line, 4);
    // The transaction reports its changes once for the whole, and the record attaches them to the
    // last step.
    EXPECT_FALSE(record.steps[0].changes);
    EXPECT_TRUE(record.steps[1].changes);
    // Both lines ran inside one request, so there is a single duration and the steps share it.
    EXPECT_DOUBLE_EQ(record.steps[0].durationMs, record.steps[1].durationMs);
    EXPECT_EQ(record.parameters.at("n"), "5");
    ASSERT_EQ(f.requests.size(), 1u);
    EXPECT_EQ(f.requests[0].command, "transaction.run");
    EXPECT_EQ(f.requests[0].input["workbook"], JSONValue(f.s.book->id().rawValue));
    EXPECT_EQ(f.number("A1"), 5);
    EXPECT_EQ(f.number("B1"), 2);
    // Two writes add one undo level, and the single edit.undo below must clear both cells.
    EXPECT_EQ(f.s.trace().undoDepth, before.undoDepth + 1);
    f.s.run("edit.undo", JSONValue::object());
    EXPECT_TRUE(f.s.value("A1").isBlank());
    EXPECT_TRUE(f.s.value("B1").isBlank());
}

TEST(ScriptRunner, AFailingTransactionChangesNothing) {
    RunnerFixture f;
    // The first line is valid on its own and the second names a sheet that does not exist, so a
    // blank A1 shows that the first write did not survive. The record then holds no steps, not
    // even for the first line.
    const auto record = f.run("range.write range=A1 values=[[1]]\nrange.write range=Nowhere!A1 values=[[2]]", Mode::transaction);
    EXPECT_EQ(record.outcome, Outcome::failed);
    EXPECT_TRUE(record.message.starts_with("The transaction failed and nothing was changed: ")) << record.message;
    EXPECT_TRUE(record.steps.empty());
    EXPECT_TRUE(f.s.value("A1").isBlank());
}

TEST(ScriptRunner, StepByStepCapturesLoopsAndStopsAtTheFirstFailure) {
    RunnerFixture f;
    std::vector<std::int64_t> seen;
    CommandScript script;
    script.name = "Loop";
    script.source =
        "$d = diduz.list\nfor $s in $d.sheets: range.write range=A1 diduz=$s.diduz values=[[7]]\nrange.read range=A1 --preview\n";
    // The callback receives the step records in order. The captured list has two items, so the
    // loop line runs twice and the script makes 1 + 2 + 1 = 4 steps with indexes 0 to 3.
    const auto record = f.runner.run(script, {}, f.env, Mode::stepByStep, [&](const ScriptStepRecord& r) { seen.push_back(r.index); });
    ASSERT_EQ(record.outcome, Outcome::succeeded) << record.message;
    EXPECT_EQ(record.message, "4 steps succeeded.");
    EXPECT_EQ(seen, (std::vector<std::int64_t>{0, 1, 2, 3}));
    EXPECT_TRUE(record.steps[1].text.starts_with("[1/2] for $s in")) << record.steps[1].text;
    EXPECT_TRUE(record.steps[2].text.starts_with("[2/2] ")) << record.steps[2].text;
    // --preview changes the mode of its own line's request; the writes before it were committed,
    // as the cells below show.
    EXPECT_EQ(f.requests.back().mode, DiduzCommands::ExecutionMode::preview);
    EXPECT_EQ(f.number("A1"), 7);
    EXPECT_EQ(f.s.value("A1", 1).asNumber(), 7);

    const auto stopped = f.run("range.write range=C1 values=[[1]]\nrange.write range=C2 values=[[2]]\nrange.write range=Nowhere!A1 values=[[3]]",
                               Mode::stepByStep);
    EXPECT_EQ(stopped.outcome, Outcome::failed);
    EXPECT_TRUE(stopped.message.starts_with("Stopped at line 3: ")) << stopped.message;
    EXPECT_TRUE(stopped.message.ends_with(" The 2 steps before it stay applied.")) << stopped.message;
    // The failing step is part of the record, so two successes and one failure give three entries.
    // The assertion also protects the index below.
    ASSERT_EQ(stopped.steps.size(), 3u);
    EXPECT_FALSE(stopped.steps[2].succeeded);
    EXPECT_EQ(f.number("C2"), 2);  // nothing is undone

    const auto loopOverNumber = f.run("$n = range.read range=A1\nfor $x in $n.rows: range.read range=A1", Mode::stepByStep);
    // The loop fails before its command is sent, yet a step is recorded for it, so the error code
    // can be read from the last one.
    EXPECT_EQ(loopOverNumber.outcome, Outcome::failed);
    EXPECT_EQ(loopOverNumber.message, "Line 2: the value of the loop is not a list");
    EXPECT_EQ(loopOverNumber.steps.back().errorCode, std::optional<std::string>("invalid_input"));
}

TEST(ScriptRunner, CancellationStopsBeforeTheNextLineAndReachesTheCommand) {
    RunnerFixture f;
    auto token = std::make_shared<DiduzCommands::CancellationToken>();
    f.afterEach = [&](const CommandRequest& r) {
        EXPECT_EQ(r.cancellation, token);  // the command sees the run's token
        if (r.input["range"] == JSONValue("A1")) token->cancel();
    };
    const auto record = f.run("range.write range=A1 values=[[1]]\nrange.write range=A2 values=[[2]]", Mode::stepByStep, {}, {}, token);
    EXPECT_EQ(record.outcome, Outcome::cancelled);
    EXPECT_TRUE(f.s.value("A2").isBlank());
    EXPECT_EQ(record.message, "Cancelled before line 2.");
}

TEST(ScriptRunner, ChecksAndTransactionEligibility) {
    RunnerFixture f;
    const auto& r = f.runner;
    EXPECT_EQ(r.check(scriptOf("# only a comment\n\n"), {}).at(0).message(), "The script has no command.");
    const auto unknown = r.check(scriptOf("range.read range=A1\nno.such\nrange.read range=A1 --preview\nalso.missing"), {});
    // Checking goes on after the first problem, so both unknown commands are reported with their
    // own line numbers.
    ASSERT_EQ(unknown.size(), 2u);
    EXPECT_EQ(unknown[0].message(), "Line 2: there is no command named “no.such”.");
    EXPECT_EQ(unknown[1].message(), "Line 4: there is no command named “also.missing”.");
    EXPECT_EQ(r.check(scriptOf("range.read range=\n"), {}).at(0).message(), "Line 1: expected a value after “=”");
    struct Case {
        const char* source;
        // Points at a string literal or is null, so it must be tested before it is compared as
        // text.
        const char* reason;  // null: eligible
    };
    const Case cases[] = {
        {"range.write range=A1 values=[[1]]\nrange.write range=@cell values=[[2]]", nullptr},
        {"range.read range=A1\nrange.read range=A1 --preview\nrange.read range=A1\nno.such", "Line 2 is a preview."},
        {"for $x in $l: range.read range=A1", "Line 1 captures or uses a captured value ($name)."},
        {"range.read range=$rows[0]", "Line 1 captures or uses a captured value ($name)."},
        {"range.read range=A1 --expect 3", "Line 1 uses --expect."},
        {"no.such", "Line 1: unknown command no.such."},
    };
    for (const auto& c : cases) {
        const auto e = r.transactionEligibility(scriptOf(c.source), {});
        EXPECT_EQ(e.isEligible, c.reason == nullptr) << c.source;
        if (c.reason) {
            EXPECT_EQ(e.reason, c.reason) << c.source;
        }
    }
    // A value cannot slip a switch past the eligibility that the unsubstituted text passed.
    const auto injected = f.run("range.write range=A1 values=[[1]] note=\"{{t}}\"", Mode::transaction, {{"t", "x\" --preview \""}});
    EXPECT_NE(injected.outcome, Outcome::succeeded);
    // The run may stop before anything is sent, so the empty check comes first; back() on an empty
    // vector is undefined.
    EXPECT_TRUE(f.requests.empty() || f.requests.back().mode == DiduzCommands::ExecutionMode::commit);
    // Without quotes around the placeholder the space in the value would split it into a range and
    // an option. The run must fail with a message that names the parameter, before A1 is written.
    const auto bare = f.run("range.write range={{r}} values=[[1]]", Mode::transaction, {{"r", "A1 --preview"}});
    EXPECT_EQ(bare.outcome, Outcome::failed);
    EXPECT_TRUE(bare.message.starts_with("Line 1: the value of “r”")) << bare.message;
    EXPECT_TRUE(f.s.value("A1").isBlank());
    // Here r has neither a supplied value nor a declared default, unlike n in the first test.
    const auto missing = f.run("range.write range={{r}} values=[[1]]", Mode::transaction);
    EXPECT_EQ(missing.message, "The parameter “r” has no value.");
}

}  // namespace
