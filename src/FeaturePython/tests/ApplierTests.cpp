// The write applier and the session host against headless sessions: refusals that write nothing, one undo
// step with its token, the selection of what was written, and reads of the live workbook from the bridge's
// thread that give up when the run is cancelled or the window closes.

#include <gtest/gtest.h>

#include <thread>

#include "DiduzCore/Model/Sheet.hpp"
#include "FeaturePython/SessionHost.hpp"
#include "FeaturePython/WriteApplier.hpp"
#include "FeaturePython/tests/StudioFixture.hpp"

namespace {

using namespace FeaturePython;
using namespace FeaturePython::Testing;
using DiduzPython::PythonCell;
using DiduzPython::PythonWrite;

// Drives script writes and workbook reads through a real session and checks what they leave
// behind. The write tests build PythonWrite lists with block(), hand them to WriteApplier::apply
// together with the active sheet, then look at cells, undo history and selection. The host tests
// call SessionHost from a second thread, whose reads are answered by the main loop, so the test
// thread has to run that loop or request a stop before it joins. GoogleTest builds a new fixture
// for each test, so no undo step carries over between them.
struct Applier : ::testing::Test, StudioFixture {
    WriteApplier::ActiveSheet active() { return WriteApplier::activeSheet(*session); }
};

// Without a sheet name the block belongs to the active sheet passed to apply. With formulas set,
// its texts are entered as formulas.
PythonWrite block(std::string anchor, std::vector<std::vector<PythonCell>> rows, std::optional<std::string> sheet = std::nullopt,
                  bool formulas = false) {
    PythonWrite w;
    w.sheet = std::move(sheet);
    w.anchorA1 = std::move(anchor);
    w.rows = std::move(rows);
    w.formulas = formulas;
    return w;
}

TEST_F(Applier, RefusalsNameTheProblemAndWriteNothing) {
    struct Case {
        std::vector<PythonWrite> writes;
        std::string message;
    };
    // The first and last cases put a valid A1 block ahead of the bad one, so a refusal that came
    // after a partial write would show in A1. Sizes read rows × columns: two rows from row 1048576
    // need one row more than the sheet has. The bad formula is the second value of a block at C5,
    // so the message has to name D5, not the anchor.
    const std::vector<Case> cases = {
        {{block("A1", {{PythonCell{1.0}}}), block("B2", {{PythonCell{2.0}}}, "Gone")},
         "The script wrote to sheet \u201CGone\u201D, which no longer exists. Nothing was written."},
        {{block("A1048576", {{PythonCell{1.0}}, {PythonCell{2.0}}})}, "2 \u00D7 1 values at A1048576 do not fit in the sheet. Nothing was written."},
        {{block("B2:C3", {{PythonCell{1.0}}})}, "\u201CB2:C3\u201D is not a valid cell to write to. Nothing was written."},
        {{block("$B$2 ", {{PythonCell{1.0}}})}, "\u201C$B$2 \u201D is not a valid cell to write to. Nothing was written."},
        {{block("A1", {{PythonCell{1.0}}}), block("C5", {{PythonCell{1.0}, PythonCell{std::string("=SUM(")}}}, std::nullopt, true)},
         "The formula \u201C=SUM(\u201D written to D5 is not valid. Nothing was written."},
    };
    for (const auto& c : cases) {
        try {
            WriteApplier::apply(c.writes, *session, std::nullopt, true, active());
            ADD_FAILURE() << "no refusal";
        } catch (const WriteApplier::ApplyError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        // The cases share one session, so a step left by an earlier case would fail here too.
        EXPECT_FALSE(session->canUndo());
        EXPECT_TRUE(session->workbook().sheets[0]->value(0, 0).isBlank());
    }
    // An empty list is no error, but it must not leave an empty undo step either.
    EXPECT_TRUE(WriteApplier::apply({}, *session, std::nullopt, true, active()).targets.empty());
    EXPECT_FALSE(session->canUndo());
}

TEST_F(Applier, BlocksBecomeOneStepSelectingWhatTheLastSheetGot) {
    // The dollar signs in the last anchor are accepted, and SUM(A1:B1) counts as a formula without
    // its equals sign. With A1 = 1 and B1 = 2, D5 becomes 1 * 2 = 2 and D6 becomes 1 + 2 = 3.
    auto applied = WriteApplier::apply({block("A1", {{PythonCell{1.0}, PythonCell{2.0}}, {PythonCell{3.0}, PythonCell{}}}, "Sheet1"),
                                        block("C3", {{PythonCell{std::string("x")}}}, "Sheet2"),
                                        block("$D$5", {{PythonCell{std::string("=A1*2")}}, {PythonCell{std::string("SUM(A1:B1)")}}}, "Sheet1", true)},
                                       *session, std::nullopt, true, active());
    ASSERT_EQ(applied.targets.size(), 3u);
    EXPECT_EQ(applied.targets[2].range.a1(), "D5:D6");
    EXPECT_EQ(session->engine().undoLabel(), "Run Python Script");
    EXPECT_EQ(session->engine().undoStack().size(), 1u);
    ASSERT_TRUE(applied.undo);
    EXPECT_TRUE(WriteApplier::isNextUndo(*session, *applied.undo));
    EXPECT_EQ(session->sheetIndex(), 0);
    // One rectangle spans both Sheet1 blocks, A1:B2 and D5:D6. C3 is on Sheet2 and does not count.
    EXPECT_EQ(session->selection().primary().a1(), "A1:D6");
    EXPECT_EQ(session->workbook().sheets[0]->value(4, 3).asNumber(), 2);
    EXPECT_EQ(session->workbook().sheets[0]->value(5, 3).asNumber(), 3);
    session->undo();
    EXPECT_FALSE(WriteApplier::isNextUndo(*session, *applied.undo));
    session->redo();
    EXPECT_FALSE(WriteApplier::isNextUndo(*session, *applied.undo));  // conservative: history moved since
    // C3 is back after a single redo, so the one step covers both sheets.
    EXPECT_TRUE(session->workbook().sheets[1]->value(2, 2).isText());
}

TEST_F(Applier, TheHostReadsTheLiveWorkbookFromAnotherThread) {
    // Fills A1 and A10 only, so a read of the whole column has to be cut to A1:A10.
    session->perform("Set", DiduzUI::MutationOrigin::interface, [](DiduzCore::CalcEngine& e) {
        e.set(0, 0, 0, DiduzCore::CellInput::value(DiduzCore::Value::num(5)));
        e.set(0, 9, 0, DiduzCore::CellInput::value(DiduzCore::Value::text("end")));
    });
    std::stop_source stop;
    SessionHost host(session, main, stop.get_token(), std::chrono::steady_clock::now() + std::chrono::seconds(10));
    DiduzPython::PythonRangeData data;
    std::string name, used;
    // The spaces around A:A and the lower-case sheet name are deliberate: both must still resolve.
    std::thread bridge([&] {
        data = host.readRange(std::nullopt, " A:A ");
        name = host.activeSheetName();
        used = host.usedRange(std::string("sheet1"));
        main.post([] {});  // wakes the loop to see that the reads are done
    });
    // The loop must run before the join, because the bridge thread waits for the main queue to
    // answer it.
    ASSERT_TRUE(main.runUntil([&] { return !used.empty(); }, std::chrono::seconds(5)));
    bridge.join();
    EXPECT_EQ(data.a1, "A1:A10");
    EXPECT_EQ(std::get<double>(data.rows[0][0].value), 5);
    EXPECT_EQ(name, "Sheet1");
    EXPECT_EQ(used, "A1:A10");
}

TEST_F(Applier, AWaitingReadGivesUpWhenTheRunIsCancelledOrTheHostClosed) {
    std::stop_source stop;
    auto host = std::make_shared<SessionHost>(session, main, stop.get_token(), std::chrono::steady_clock::now() + std::chrono::seconds(30));
    // Nobody serves the main queue (a main thread busy quitting): the read ends with the cancellation.
    std::string message;
    std::thread bridge([&] {
        try {
            host->readRange(std::nullopt, "A1");
        } catch (const DiduzPython::PythonHostError& e) {
            message = e.what();
        }
    });
    // Gives the bridge thread time to be waiting inside readRange when the stop arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop.request_stop();
    bridge.join();
    EXPECT_EQ(message, "The workbook was closed.");

    // This source is never stopped, so close() alone has to end the waiting. The simple queries
    // then fall back to harmless values, while usedRange throws.
    std::stop_source other;
    SessionHost closed(session, main, other.get_token(), std::chrono::steady_clock::now() + std::chrono::seconds(30));
    closed.close();
    EXPECT_EQ(closed.activeSheetName(), "");
    EXPECT_EQ(closed.selectionA1(), "A1");
    EXPECT_TRUE(closed.sheetNames().empty());
    EXPECT_THROW(closed.usedRange(std::nullopt), DiduzPython::PythonHostError);
    main.runFor(std::chrono::milliseconds(10));  // the abandoned request runs harmlessly
}

}  // namespace
