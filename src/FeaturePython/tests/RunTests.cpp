// Studio runs against a fake runner: output reaching the console in order and in batches, the closing
// lines and statuses, figures checked before they are kept, writes applied as one step bound to the sheet
// active at the start, the changes tab's undo, the time limit, consent, and a model that goes away or a
// window that closes during a run.

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "DiduzCore/Model/Sheet.hpp"
#include "FeaturePython/Localization.hpp"
#include "FeaturePython/PythonFeature.hpp"
#include "FeaturePython/tests/StudioFixture.hpp"

namespace {

using namespace FeaturePython;
using namespace FeaturePython::Testing;
using DiduzPython::PythonCell;
using DiduzPython::PythonRunResult;
using DiduzPython::PythonStream;
using DiduzPython::PythonWrite;
using Kind = ConsoleSegment::Kind;

// Follows a run from start to finish with the engine replaced by a function that each test
// supplies. The function executes on the run's own thread and its output and result come back
// through the main queue, so tests call runToEnd before checking the console, status, figures or
// workbook. Tests that must act in the middle of a run hold it at a Gate. Two tests on the console
// and its output buffer need no model at all.
struct Runs : ::testing::Test, StudioFixture {};

// Leaving the sheet out produces a write that names none, which the model binds to the sheet
// active when the run began.
PythonWrite block(std::string anchor, std::vector<std::vector<PythonCell>> rows, std::optional<std::string> sheet = std::nullopt) {
    PythonWrite w;
    w.sheet = std::move(sheet);
    w.anchorA1 = std::move(anchor);
    w.rows = std::move(rows);
    return w;
}

// Builds only the first 29 bytes of a PNG: 8 of signature, 4 of length, 4 of type and 13 of header
// data. There is no checksum or image data, so figures can be accepted here on their header alone.
std::string png(std::uint32_t width, std::uint32_t height) {
    std::string bytes("\x89PNG\r\n\x1a\n", 8);
    auto be = [&](std::uint32_t v) {
        // Writes the highest byte first, as PNG requires: 640 becomes 00 00 02 80.
        for (int s = 24; s >= 0; s -= 8) bytes.push_back(static_cast<char>((v >> s) & 0xFF));
    };
    be(13);
    bytes += "IHDR";
    be(width);
    be(height);
    // The explicit length is needed because the literal contains zero bytes; without it the string
    // would end after two.
    bytes += std::string("\x08\x06\x00\x00\x00", 5);
    return bytes;
}

TEST(Console, MergesByKindUpToEightKUnitsAndTrimsToTheNewest3000) {
    StudioConsole c;
    // Empty output must not create a segment or raise the revision.
    EXPECT_FALSE(c.append(Kind::stdout_, "").changed);
    EXPECT_EQ(c.revision(), 0);
    // The size is tested before the new text is added, so a segment of 8,191 units still takes the
    // emoji and ends at 8,193. Text is therefore never split to fit the limit.
    c.append(Kind::stdout_, std::string(8191, 'a'));
    c.append(Kind::stdout_, "\xF0\x9F\x98\x80");  // an emoji: two UTF-16 units, merged (8191 before)
    ASSERT_EQ(c.segments().size(), 1u);
    EXPECT_EQ(c.segments()[0].units, 8193u);
    c.append(Kind::stdout_, "b");  // 8,193 units before: a new segment
    c.append(Kind::stderr_, "e");
    c.append(Kind::stdout_, "c");
    // The merged text, b, e and c. The last one does not rejoin b, because the error output
    // between them would then appear out of order.
    ASSERT_EQ(c.segments().size(), 4u);
    EXPECT_EQ(c.segments()[3].id, 4);
    // Alternating kinds prevent merging, so 3,996 appends add 3,996 segments to the four present
    // and reach 4,000 without a trim.
    for (int i = 0; i < 3996; ++i) c.append(i % 2 ? Kind::info : Kind::failure, "x");
    EXPECT_EQ(c.segments().size(), 4000u);
    EXPECT_TRUE(c.append(Kind::success, "y").trimmed);
    EXPECT_EQ(c.segments().size(), 3000u);
    // The next append makes 4,001, and the trim keeps the newest 3,000, so the first ID left is
    // 4001 - 3000 + 1 = 1002. IDs are not renumbered.
    EXPECT_EQ(c.segments().front().id, 1002);
    EXPECT_EQ(c.segments().back().id, 4001);
}

TEST(Console, PendingOutputAsksForOneTransferAndKeepsOrderAndStreams) {
    PendingOutput p;
    // True means that the buffer was empty and the caller has to schedule a transfer. Later chunks
    // return false and travel with that transfer, so a chatty script does not flood the main
    // queue.
    EXPECT_TRUE(p.add(PythonStream::stdout_, "a"));
    EXPECT_FALSE(p.add(PythonStream::stdout_, "b"));
    EXPECT_FALSE(p.add(PythonStream::stderr_, "c"));
    EXPECT_FALSE(p.add(PythonStream::stdout_, "d"));
    auto items = p.take();
    // a and b join because they are neighbours on one stream. d stays apart from them, since c on
    // the other stream came between.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0], std::pair(PythonStream::stdout_, std::string("ab")));
    EXPECT_EQ(items[1], std::pair(PythonStream::stderr_, std::string("c")));
    // Taking the items re-arms the buffer: the next chunk must ask for a transfer again or it
    // would never be shown.
    EXPECT_TRUE(p.add(PythonStream::stdout_, "e"));
}

TEST_F(Runs, OutputFromTheRunThreadReachesTheConsoleInOrderBeforeTheClosingLine) {
    runner->body = [](auto, auto&, auto, auto*, const OutputHandler& out) {
        // Every third line goes to standard error, so the full sequence checked below also proves
        // the order across both streams.
        for (int i = 0; i < 2000; ++i) out(i % 3 ? PythonStream::stdout_ : PythonStream::stderr_, std::to_string(i) + "\n");
        out(PythonStream::stdout_, "\xC3");  // a character split across two chunks
        out(PythonStream::stdout_, "\xA9\n");
        PythonRunResult r;
        r.duration = 0.25;
        return r;
    };
    auto m = model();
    m->run();
    ASSERT_TRUE(runToEnd(*m));
    std::string expected;
    for (int i = 0; i < 2000; ++i) expected += std::to_string(i) + "\n";
    const auto text = m->consoleText();
    // The two halves C3 and A9 must have been joined into one character; decoding each chunk by
    // itself would spoil it.
    EXPECT_NE(text.find(expected + "\u00E9\n"), std::string::npos);
    EXPECT_TRUE(text.starts_with("\u25B6 analysis \u00B7 Python 3.11.2 \u00B7 restricted\n"));
    EXPECT_TRUE(text.ends_with("\n\u2713 Finished in 250 ms\n"));
    EXPECT_EQ(m->status(), (StudioRunStatus{StudioRunStatus::Succeeded{0.25, 0}}));
    EXPECT_EQ(runner->lastOptions.scriptName, "analysis.py");
    // Standard error stays apart from standard output.
    EXPECT_TRUE(std::ranges::any_of(m->console().segments(), [](auto& s) { return s.kind == Kind::stderr_; }));
}

TEST_F(Runs, ClosingLinesAndStatusesOfRunsThatDoNotSucceed) {
    struct Case {
        const char* name;
        std::function<void(PythonRunResult&)> make;
        std::string line;
        bool stopped;
    };
    const std::vector<Case> cases = {
        {"time-out", [](auto& r) { r.timedOut = true; }, "Stopped: the script ran longer than the 5 s limit.", true},
        {"cancel", [](auto& r) { r.cancelled = true; }, "Stopped by you.", true},
        {"memory", [](auto& r) { r.memoryLimitExceeded = true; }, "Stopped: the script used too much memory.", true},
        {"bridge", [](auto& r) {
             r.bridgeLimitExceeded = true;
             r.error = DiduzPython::PythonErrorInfo{"BridgeLimitExceeded", "too much", "", std::nullopt};
         },
         "Stopped: the script exceeded a limit of the connection to Zelk Vedur. too much", true},
        {"error with line", [](auto& r) { r.error = DiduzPython::PythonErrorInfo{"ValueError", "bad", "", 7}; }, "ValueError on line 7: bad", false},
        {"error", [](auto& r) { r.error = DiduzPython::PythonErrorInfo{"KeyError", "'x'", "", std::nullopt}; }, "KeyError: 'x'", false},
        {"exit", [](auto& r) { r.exitStatus = 3; }, "Python exited with status 3.", false},
    };
    auto m = model();
    m->setTimeout(5.9);  // the message names the run's own limit in whole seconds
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The body refers to the loop's case by reference, so the run must be over before the next
        // iteration. The runToEnd assertion below makes sure of that.
        runner->body = [&](auto, auto&, auto, auto*, auto&) {
            PythonRunResult r;
            c.make(r);
            // Each unsuccessful run still hands back a write. It must be listed in the changes tab
            // as not applied, and cell A1 must still hold no number after the loop.
            r.writes = {block("A1", {{PythonCell{1.0}}})};
            return r;
        };
        m->run();
        ASSERT_TRUE(runToEnd(*m));
        EXPECT_TRUE(m->consoleText().ends_with("\n\u2717 " + c.line + "\n"));
        // Limits and cancellation end as Stopped, script errors and exit codes as Failed. The
        // bridge case sets both a limit and an error: the limit decides the status, and the error
        // only adds its message to the line.
        if (c.stopped)
            EXPECT_EQ(m->status(), (StudioRunStatus{StudioRunStatus::Stopped{c.line}}));
        else
            EXPECT_EQ(m->status(), (StudioRunStatus{StudioRunStatus::Failed{c.line}}));
        ASSERT_EQ(m->changes().size(), 1u);
        EXPECT_FALSE(m->changes()[0].applied);
        EXPECT_EQ(m->changesNote(), "The run did not succeed: nothing was written to the workbook.");
        EXPECT_EQ(m->tab(), StudioTab::console);
    }
    // The last case has no error line, so the 7 from an earlier case must not linger.
    EXPECT_EQ(m->errorLine(), std::nullopt);
    EXPECT_FALSE(session->sheet().value(0, 0).isNumber());
}

TEST_F(Runs, TimeLimitIsKeptWithinOneSecondAndOneDay) {
    struct Case {
        std::optional<double> stored;
        double expected;
    };
    // A stored 0.5 is too small and gives the default of 60, not the lower bound, whereas 1e300 is
    // cut to one day, 86,400 seconds. The loop removes the key for the empty row and for NaN, so
    // both read as a missing value.
    for (auto c : std::vector<Case>{{std::nullopt, 60}, {0.5, 60}, {5, 5}, {1e300, 86400}, {std::nan(""), 60}, {120, 120}}) {
        if (c.stored && !std::isnan(*c.stored))
            defaults->setDouble(PythonStudioModel::timeoutKey, *c.stored);
        else
            defaults->remove(PythonStudioModel::timeoutKey);
        auto m = PythonStudioModel::create(session, environment());
        EXPECT_EQ(m->timeout(), c.expected);
    }
    auto m = model();
    // The setter applies the same upper bound, and the runner must receive the bounded value, not
    // the one asked for.
    m->setTimeout(1e9);
    EXPECT_EQ(m->timeout(), 86400);
    m->run();
    ASSERT_TRUE(runToEnd(*m));
    EXPECT_EQ(runner->lastOptions.timeout, 86400);
}

TEST_F(Runs, FiguresAreKeptOnlyWhenTheirPngHeaderIsSoundAndWithinTheBudget) {
    runner->body = [](auto, auto&, auto, auto*, auto&) {
        PythonRunResult r;
        // The second entry has no PNG signature. The third has a valid header and needs under 1
        // MiB at four bytes a pixel, so it is its 20,000-pixel side that rules it out, not the
        // budget.
        r.figureBytes = {png(640, 480), "GIF89a not a png at all....", png(20000, 10), png(8000, 8000), png(100, 100)};
        r.figureTitles = {"a", "b", "c", "d", "e"};
        return r;
    };
    auto m = model();
    m->run();
    ASSERT_TRUE(runToEnd(*m));
    // d alone (244 MiB decoded) fits the 256 MiB budget only without more than 12 MiB of others: a, then e fit.
    ASSERT_EQ(m->figures().size(), 3u);
    EXPECT_EQ(m->figures()[0].title, "a");
    EXPECT_EQ(m->figures()[0].width, 640);
    // Titles must stay with their own images when others are dropped: the second figure kept is d,
    // not b.
    EXPECT_EQ(m->figures()[1].title, "d");
    EXPECT_EQ(m->figures()[2].title, "e");
    EXPECT_EQ(m->tab(), StudioTab::plots);
    EXPECT_NE(m->consoleText().find("2 figure(s) were left out"), std::string::npos);
}

TEST_F(Runs, WritesOfASuccessfulRunAreOneUndoStepThatTheChangesTabUndoesOnlyWhileItIsNext) {
    // Each run writes values of its own, so that every run changes the workbook.
    auto runs = std::make_shared<int>(0);
    runner->body = [runs](auto, auto&, auto, auto*, auto&) {
        PythonRunResult r;
        r.duration = 3.5;
        const double n = ++*runs;
        // One write names no sheet and the other names Sheet2, so a single undo step has to span
        // two sheets.
        r.writes = {block("A1", {{PythonCell{n}, PythonCell{2.0}}}), block("B3", {{PythonCell{std::string("x")}}}, "Sheet2")};
        return r;
    };
    auto m = model();
    m->clearConsole();
    m->run();
    ASSERT_TRUE(runToEnd(*m));
    // Durations of seconds are shown with two decimals, while the 0.25 s run above was shown in
    // milliseconds.
    EXPECT_TRUE(m->consoleText().ends_with("\u2713 Finished in 3.50 s \u00B7 2 write(s) applied\n"));
    EXPECT_EQ(m->changesNote(), "Applied as one step. Undo (Ctrl+Z) reverts everything this run wrote.");
    EXPECT_EQ(m->tab(), StudioTab::changes);
    EXPECT_EQ(session->engine().undoLabel(), "Run Python Script");
    EXPECT_TRUE(m->canUndoRun());
    EXPECT_TRUE(m->undoRun());
    EXPECT_FALSE(session->workbook().sheets[0]->value(0, 0).isNumber());
    EXPECT_FALSE(m->canUndoRun());

    // Two runs, then one undo in the grid: the later run's tab must not undo the earlier run's step.
    m->run();
    ASSERT_TRUE(runToEnd(*m));
    m->run();
    ASSERT_TRUE(runToEnd(*m));
    // Undoes the second run from outside the tab. The step now next in line belongs to the first
    // run and has the same label, so the model cannot tell its own step by the label.
    session->undo();
    EXPECT_EQ(session->engine().undoLabel(), "Run Python Script");
    EXPECT_FALSE(m->canUndoRun());
    EXPECT_FALSE(m->undoRun());
    // The label is still there, so the refused undoRun left the first run's step in place.
    EXPECT_EQ(session->engine().undoLabel(), "Run Python Script");
}

TEST_F(Runs, UnnamedWritesGoToTheSheetActiveWhenTheRunStarted) {
    auto gate = std::make_shared<Gate>();
    runner->body = [gate](auto, auto&, std::stop_token stop, auto*, auto&) {
        gate->wait(stop);
        PythonRunResult r;
        r.writes = {block("C2", {{PythonCell{42.0}}})};
        return r;
    };
    auto m = model();
    // The order matters: the run starts with the first sheet active, the switch happens while the
    // gate holds it, and only then may it return its write.
    m->run();
    session->activateSheet(1);
    gate->release();
    ASSERT_TRUE(runToEnd(*m));
    // Rows and columns count from zero, so C2 is row 1, column 2.
    EXPECT_EQ(session->workbook().sheets[0]->value(1, 2).asNumber(), 42);
    EXPECT_FALSE(session->workbook().sheets[1]->value(1, 2).isNumber());

    // The sheet is gone by the end of the run: nothing is written anywhere.
    auto gate2 = std::make_shared<Gate>();
    runner->body = [gate2](auto, auto&, std::stop_token stop, auto*, auto&) {
        gate2->wait(stop);
        PythonRunResult r;
        r.writes = {block("D4", {{PythonCell{7.0}}})};
        return r;
    };
    session->activateSheet(1);
    m->run();
    // Moves away before the second sheet is removed, all while the run still waits at its gate.
    // The write without a sheet name must not fall to the first sheet instead.
    session->activateSheet(0);
    session->removeSheet(1);
    gate2->release();
    ASSERT_TRUE(runToEnd(*m));
    // The message names a sheet that is already gone, so its name has to be remembered from the
    // start of the run.
    const std::string message = "The sheet \u201CSheet2\u201D, which was active when the script started, no longer exists. Nothing was written.";
    EXPECT_EQ(m->status(), (StudioRunStatus{StudioRunStatus::Failed{message}}));
    EXPECT_EQ(m->changesNote(), message);
    EXPECT_FALSE(session->workbook().sheets[0]->value(3, 3).isNumber());
}

TEST_F(Runs, RefusalsOfTheEngineAndAMissingInterpreterEndWithTheirMessage) {
    auto m = model();
    // The return type is spelled out because the body only throws. It would otherwise be deduced
    // as void, which does not convert to the runner's function type.
    runner->body = [](auto, auto&, auto, auto*, auto&) -> PythonRunResult {
        throw DiduzPython::PythonRunError::interpreterMissing("/opt/gone/python3");
    };
    m->run();
    // The exception is thrown on the run's thread. It has to be caught there and end the run as
    // Failed; if it escaped the thread, the program would terminate.
    ASSERT_TRUE(runToEnd(*m));
    EXPECT_EQ(m->status(), (StudioRunStatus{StudioRunStatus::Failed{"The Python interpreter was not found at /opt/gone/python3."}}));
    EXPECT_TRUE(m->consoleText().ends_with("\nThe Python interpreter was not found at /opt/gone/python3.\n"));

    // Created without setInterpreters, so it has nothing to run with. The run is refused before it
    // starts: there is an alert, and the status keeps its initial value.
    auto none = PythonStudioModel::create(session, environment());
    none->run();
    EXPECT_EQ(none->alert(), "No Python interpreter is available. Install Python 3.9 or later, then choose Rescan.");
    EXPECT_EQ(none->status(), StudioRunStatus{});
}

TEST_F(Runs, AScriptThatCameWithTheWorkbookAsksFirstAndAChangedScriptIsNotRun) {
    auto first = model();
    auto id = first->selected()->id;
    // Drops the first model while the session lives on. The script stays in the workbook, and the
    // second model finds it there under the same ID.
    first.reset();
    auto m = model(false);  // a new window: the script came with the workbook
    m->select(id);
    m->run();
    ASSERT_TRUE(m->consent());
    EXPECT_EQ(m->consent()->reason, PythonConsent::Reason::arrivedWithWorkbook);
    m->answerConsent(PythonConsent::Choice::cancel);
    EXPECT_FALSE(m->consent());
    EXPECT_EQ(runner->runs, 0);

    m->run();
    // Edits the text while the question is open. The answer applied to the old text, so even
    // runOnce must not start the run.
    m->userEdited("print('changed')\n");
    m->answerConsent(PythonConsent::Choice::runOnce);
    EXPECT_EQ(m->alert(), "The script changed while the confirmation was open. Review it and run it again.");
    EXPECT_EQ(runner->runs, 0);

    // Asks afresh, now about the changed text, and this time the answer matches what would run.
    m->run();
    m->answerConsent(PythonConsent::Choice::runOnce);
    ASSERT_TRUE(runToEnd(*m));
    EXPECT_EQ(runner->runs, 1);
    m->run();  // reviewed in this window: no question
    EXPECT_FALSE(m->consent());
    ASSERT_TRUE(runToEnd(*m));
    EXPECT_EQ(runner->runs, 2);
}

TEST_F(Runs, AModelThatGoesAwayCancelsItsRunAndIsNeverTouchedAgain) {
    auto gate = std::make_shared<Gate>();
    // Atomic because the run's thread writes it and the test's thread reads it.
    std::atomic<bool> cancelled{false};
    runner->body = [&, gate](auto, auto&, std::stop_token stop, auto*, const OutputHandler& out) {
        out(PythonStream::stdout_, "before\n");
        // Nothing opens this gate, so wait can return only through the stop request, with false.
        cancelled = !gate->wait(stop);
        PythonRunResult r;
        r.cancelled = cancelled;
        return r;
    };
    auto m = model();
    m->run();
    EXPECT_EQ(RunningScripts::count(), 1u);
    // The main queue has not been pumped since the run began, so work for a model that no longer
    // exists may still be waiting in it.
    m.reset();
    ASSERT_TRUE(main.runUntil([&] { return RunningScripts::count() == 0; }, std::chrono::seconds(5)));
    EXPECT_TRUE(cancelled);
    main.runFor(std::chrono::milliseconds(20));  // the posted output and end find no model
}

TEST_F(Runs, QuittingSignalsEveryRunWithoutWaitingForIt) {
    auto gate = std::make_shared<Gate>();
    runner->body = [gate](auto, auto&, std::stop_token stop, auto*, auto&) {
        PythonRunResult r;
        r.cancelled = !gate->wait(stop);
        return r;
    };
    auto m = model();
    m->run();
    RunningScripts::stopAll();
    // Blocks this thread without pumping the main queue, so a run has to be able to finish without
    // it. The model learns of the end only in the runToEnd that follows.
    EXPECT_TRUE(RunningScripts::waitForAll(std::chrono::seconds(5)));  // the run's own thread ends it
    ASSERT_TRUE(runToEnd(*m));
    EXPECT_EQ(m->status(), (StudioRunStatus{StudioRunStatus::Stopped{"Stopped by you."}}));
}

TEST_F(Runs, InsertingATablePreviewWritesHeaderAndConvertedCellsAsOneStep) {
    auto m = model();
    // Selects B3, in zero-based terms row 2, column 1. The header goes there and the three data
    // rows into rows 3 to 5.
    session->select(DiduzCore::RangeRef(2, 1, 2, 1), DiduzCore::CellRef{2, 1});
    DiduzPython::PythonTablePreview t;
    t.columns = {{"x", "float64"}, {"y", "object"}};
    // Conversion follows the text of a cell, not its column's type: 2.5 in the object column
    // becomes a number, and nan in the float64 column stays text. An empty string gives a blank
    // cell.
    t.rows = {{"1", "a"}, {"", "2.5"}, {"nan", "inf"}};
    m->insertTable(t);
    const auto& v = *session->workbook().sheets[0];
    EXPECT_EQ(v.value(2, 1).textView(), "x");
    EXPECT_EQ(v.value(3, 1).asNumber(), 1);
    EXPECT_EQ(v.value(3, 2).textView(), "a");
    EXPECT_TRUE(v.value(4, 1).isBlank());
    EXPECT_EQ(v.value(4, 2).asNumber(), 2.5);
    EXPECT_EQ(v.value(5, 1).textView(), "nan");
    EXPECT_EQ(v.value(5, 2).textView(), "inf");
    EXPECT_EQ(session->engine().undoLabel(), "Insert Table Preview");
    // Counts the data rows only; the header is a fourth row on the sheet.
    EXPECT_EQ(session->statusMessage.get(), "Inserted 3 rows");
}

}  // namespace
