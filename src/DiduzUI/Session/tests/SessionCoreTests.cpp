/*
 * Checks how a session opens a workbook, records edits, reports them and recalculates. Edits made
 * through perform change the engine; a real change leaves an undo step and one mutation, which
 * carries the model revision before and after it. Recalculation runs inline or in the background
 * depending on syncCalcThreshold, and a background result is published on the main queue. Tests
 * that use the background must therefore run that queue or call recalculateAndWait before they
 * read results.
 */
#include <gtest/gtest.h>

#include "SessionTestSupport.hpp"

#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Model/Sheet.hpp"

using namespace DiduzUI;
using namespace DiduzCore;
using DiduzUITest::SessionFixture;

namespace {

TEST(SessionCore, EmptyWorkbookGetsOneSheet) {
    // The queue and the workspace are declared before the session because the services hold plain
    // pointers to them; locals are destroyed in reverse order, so both outlive it.
    Platform::MainQueue main;
    Workspace ws;
    SessionServices services;
    services.mainQueue = &main;
    services.workspace = &ws;
    std::shared_ptr<WorkbookSession> told;
    // Registered before create, since the workspace announces the new session during that call.
    ws.sessionObservers.push_back([&](const std::shared_ptr<WorkbookSession>& s) { told = s; });
    auto s = WorkbookSession::create(std::make_shared<Workbook>(), true, "en_US", services);
    ASSERT_EQ(s->workbook().sheets.size(), 1u);
    EXPECT_EQ(s->workbook().sheets[0]->name(), "Sheet1");
    EXPECT_EQ(s->sheetIndex(), 0);
    EXPECT_EQ(told, s);
    EXPECT_EQ(s->inspectorPane.get(), std::optional<std::string>("format"));
    EXPECT_EQ(s->syncCalcThreshold.get(), 20000);
}

TEST(SessionCore, FormulasWithoutCachedResultsAreCalculatedOnOpen) {
    Platform::MainQueue main;
    Workspace ws;
    SessionServices services;
    services.mainQueue = &main;
    services.workspace = &ws;
    // As a reader leaves a file's formulas: with their cached results, or (C1) without.
    auto book = [](bool withMissing) {
        auto workbook = std::make_shared<Workbook>(std::vector<std::string>{"S"});
        Cell a1;
        a1.value = Value::num(4);
        workbook->sheets[0]->data.cells.set(0, 0, a1);
        Cell cached;
        cached.formula = makeFormula(FormulaParser::parse("=A1*2"));
        cached.formula->value = Value::num(9);  // a stale result, kept when trusted
        workbook->sheets[0]->data.cells.set(0, 1, cached);
        if (withMissing) {
            Cell missing;
            missing.formula = makeFormula(FormulaParser::parse("=A1+1"));
            workbook->sheets[0]->data.cells.set(0, 2, missing);
        }
        return workbook;
    };
    auto s = WorkbookSession::create(book(false), true, "en_US", services);
    // False means not forced: only pending cells are calculated. With every result present nothing
    // is pending, so B1 keeps 9 although 4*2 is 8.
    s->recalculateAndWait(false);
    EXPECT_EQ(s->engine().value(0, 0, 1).asNumber(), 9);  // trusted as it was

    // One formula without a result ends the trust in the other cached results too: C1 becomes 4+1
    // = 5, and B1 goes from the stale 9 to 8.
    s = WorkbookSession::create(book(true), true, "en_US", services);
    s->recalculateAndWait(false);
    EXPECT_EQ(s->engine().value(0, 0, 2).asNumber(), 5);
    EXPECT_EQ(s->engine().value(0, 0, 1).asNumber(), 8);
    EXPECT_FALSE(s->canUndo());  // opening changed nothing the user did
}

TEST(SessionCore, PerformRecordsOnlyChanges) {
    SessionFixture f;
    std::vector<SessionMutation> seen;
    auto sub = f.session->addMutationObserver([&](const SessionMutation& m) { seen.push_back(m); });
    int listened = 0;
    auto l = f.session->addListener([&] { ++listened; });

    const auto rev = f.session->revision.get(), content = f.session->contentRevision.get();
    const auto model = f.session->modelRevision();
    // An empty body leaves the model revision alone and tells no mutation observer, yet revision
    // and contentRevision still rise by one and listeners are called once. Code that needs to know
    // whether the workbook changed must compare the model revision.
    f.session->perform("Typing", MutationOrigin::command, [](CalcEngine&) {});
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(f.session->modelRevision(), model);
    EXPECT_EQ(f.session->revision.get(), rev + 1);
    EXPECT_EQ(f.session->contentRevision.get(), content + 1);
    EXPECT_EQ(listened, 1);

    // A body that writes and then throws leaves its step and its mutation, and the error passes on.
    EXPECT_THROW(f.session->perform("Typing", MutationOrigin::command,
                                    [&](CalcEngine& e) {
                                        // The arguments are sheet, row and column, so this writes
                                        // 5 into A1 before the throw.
                                        e.setInput(0, 0, 0, "5", f.session->parser());
                                        throw std::runtime_error("late failure");
                                    }),
                 std::runtime_error);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, SessionMutation::Kind::edit);
    EXPECT_EQ(seen[0].label, "Typing");
    EXPECT_EQ(seen[0].origin, MutationOrigin::command);
    // The two revisions frame the step: the first equals the value read before any edit, because
    // the empty perform did not move it.
    EXPECT_EQ(seen[0].revisionBefore, model);
    EXPECT_EQ(seen[0].revisionAfter, f.session->modelRevision());
    EXPECT_EQ(seen[0].cellCount, 1);
    EXPECT_TRUE(f.session->canUndo());
}

TEST(SessionCore, UndoAndRedoReportLabelsAndOrigin) {
    SessionFixture f;
    // Done before the observer is added, so the list below holds only the undo and the redo.
    f.put("A1", "1");
    std::vector<SessionMutation> seen;
    auto sub = f.session->addMutationObserver([&](const SessionMutation& m) { seen.push_back(m); });
    int hostCalls = 0;
    f.session->hostOnChange = [&] { ++hostCalls; };
    EXPECT_EQ(f.session->undo(MutationOrigin::command), std::vector<std::string>{"Typing"});
    EXPECT_EQ(f.shown("A1"), "");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, SessionMutation::Kind::undo);
    EXPECT_EQ(seen[0].origin, MutationOrigin::command);
    EXPECT_EQ(hostCalls, 1);
    // With no step left, undo returns an empty list and sends no mutation, so the count stays at
    // one.
    EXPECT_TRUE(f.session->undo().empty());  // nothing left
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(f.session->redo(), std::vector<std::string>{"Typing"});
    EXPECT_EQ(seen.back().origin, MutationOrigin::interface);  // back to the interface after the command
    EXPECT_EQ(f.shown("A1"), "1");
}

TEST(SessionCore, StepsOfOneActionAreOneUndoStep) {
    SessionFixture f;
    std::vector<SessionMutation> seen;
    auto sub = f.session->addMutationObserver([&](const SessionMutation& m) { seen.push_back(m); });
    const auto model = f.session->modelRevision();
    EXPECT_FALSE(f.session->hasOpenUndoGroup());
    // Three edits of two kinds run inside one group. They share the outer label, so the row height
    // is also undone under "Column Width".
    f.session->asOneStep("Column Width", [&] {
        EXPECT_TRUE(f.session->hasOpenUndoGroup());
        f.session->setColumnWidth(0, 0, 120);
        f.session->setColumnWidth(2, 2, 40);
        f.session->setRowHeight(1, 1, 30);
    });
    auto& meta = f.session->sheet().meta();
    EXPECT_EQ(meta.colWidths.at(0), 120);
    EXPECT_EQ(meta.colWidths.at(2), 40);
    // The single mutation covers the whole group, not one for each edit.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(f.session->hasOpenUndoGroup());
    EXPECT_EQ(seen[0].label, "Column Width");
    EXPECT_EQ(seen[0].revisionBefore, model);
    // The model revision rises by one for the group, although three edits were made.
    EXPECT_EQ(f.session->modelRevision(), model + 1);
    EXPECT_EQ(f.session->undo(), std::vector<std::string>{"Column Width"});
    EXPECT_TRUE(meta.colWidths.empty());
    EXPECT_TRUE(meta.rowHeights.empty());
    EXPECT_FALSE(f.session->canUndo());

    // Refused and empty steps inside leave no step and no mutation.
    seen.clear();
    // Protection is set through perform here so that it is a step of its own, which the last check
    // of this test looks for.
    f.session->perform("Protect Sheet", MutationOrigin::interface,
                       [&](CalcEngine& e) { e.editMeta(0, [](SheetMeta& m) { m.isProtected = true; }); });
    seen.clear();
    f.beeps = 0;
    // The protected sheet refuses the width, so the group closes with nothing in it. The refusal
    // beeps once and sets the status message.
    f.session->asOneStep("Column Width", [&] { f.session->setColumnWidth(0, 0, 120); });
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(f.beeps, 1);
    EXPECT_EQ(f.session->statusMessage.get(), std::optional<std::string>("The sheet is protected."));
    // Had the refused group left an empty step, undo would return "Column Width" here.
    EXPECT_EQ(f.session->undo(), std::vector<std::string>{"Protect Sheet"});
}

TEST(SessionCore, UntrackedChangeAndOnChange) {
    SessionFixture f;
    std::vector<SessionMutation> seen;
    auto sub = f.session->addMutationObserver([&](const SessionMutation& m) { seen.push_back(m); });
    const auto model = f.session->modelRevision();
    const auto rev = f.session->revision.get();
    auto hook = f.session->onChange();
    hook();
    // An untracked change moves the model revision but not the view's revision, the reverse of an
    // empty perform.
    EXPECT_EQ(f.session->modelRevision(), model + 1);
    EXPECT_EQ(f.session->revision.get(), rev);
    ASSERT_EQ(seen.size(), 1u);
    // The three counts at the end are zero, as nothing is known about which cells an untracked
    // change touched.
    EXPECT_EQ(seen[0], (SessionMutation{SessionMutation::Kind::untracked, "Document Change", model, model + 1,
                                        MutationOrigin::interface, 0, 0, 0}));
    f.session.reset();
    hook();  // the session is gone: nothing happens
}

TEST(SessionCore, EqualWritesAreSilentAndEnumsRoundTrip) {
    SessionFixture f;
    int zooms = 0;
    auto sub = f.session->zoom.observe([&](const double&) { ++zooms; });
    // The zoom is already 1.0, so of the three writes only the step from 1.0 to 2.0 notifies.
    f.session->zoom.set(1.0);
    f.session->zoom.set(2.0);
    f.session->zoom.set(2.0);
    EXPECT_EQ(zooms, 1);
    EXPECT_EQ(mutationOriginFromString("command"), MutationOrigin::command);
    // Names are matched by exact letter case, and a text that does not match gives nullopt instead
    // of a default.
    EXPECT_EQ(mutationOriginFromString("Command"), std::nullopt);
    EXPECT_EQ(mutationKindFromString("untracked"), SessionMutation::Kind::untracked);
    EXPECT_EQ(toString(SessionMutation::Kind::redo), "redo");
}

TEST(SessionRecalc, InlineUpToTheLimits) {
    SessionFixture f;
    f.put("A1", "2");
    f.put("B1", "=A1*3");
    // Read with no run of the main queue in between: under the default threshold the pass is
    // finished when the edit returns.
    EXPECT_EQ(f.shown("B1"), "6");
    EXPECT_FALSE(f.session->isCalculating.get());
    EXPECT_GE(f.session->lastCalc().evaluated, 1);
    // Nothing pending: lastCalc stays as it was.
    const auto before = f.session->lastCalc().generation;
    f.session->runCalc(false);
    EXPECT_EQ(f.session->lastCalc().generation, before);
}

TEST(SessionRecalc, BackgroundPassPublishesOnTheMainQueue) {
    SessionFixture f;
    f.session->syncCalcThreshold.set(0);  // every pass goes to the queue
    int published = 0;
    auto sub = f.session->observeLastCalc([&](const RecalcStats&) { ++published; });
    f.put("A1", "2");
    f.put("B1", "=A1*3");
    // Still true even if the worker has already finished, because the flag is cleared on the main
    // queue, which has not run yet.
    EXPECT_TRUE(f.session->isCalculating.get());
    ASSERT_TRUE(f.main.runUntil([&] { return !f.session->isCalculating.get(); }, std::chrono::seconds(10)));
    EXPECT_EQ(f.shown("B1"), "6");
    // Two edits but one publication: the second edit stops the pass that the first one started.
    EXPECT_EQ(published, 1);
}

TEST(SessionRecalc, HaltDropsTheStoppedPassAndWaitReturnsTheLast) {
    SessionFixture f;
    f.session->syncCalcThreshold.set(0);
    f.put("A1", "1");
    f.put("B1", "=A1+1");  // halts the pass of the first edit; only this pass may publish
    // Waits for the result itself, so this test does not have to run the main queue.
    const RecalcStats stats = f.session->recalculateAndWait(false);
    EXPECT_FALSE(f.session->isCalculating.get());
    EXPECT_FALSE(stats.cancelled);
    EXPECT_EQ(f.shown("B1"), "2");

    // Forcing marks everything dirty right before the pass is queued, so the pass is still running
    // (its result unpublished) when the caller's cancel is first asked.
    const RecalcStats cancelled = f.session->recalculateAndWait(true, [] { return true; });
    EXPECT_TRUE(cancelled.cancelled);
    // Stopping loses no work: the cells not evaluated stay pending in the engine, and the result
    // reports their number.
    EXPECT_EQ(cancelled.remaining, f.session->engine().pendingCount());
    EXPECT_FALSE(f.session->isCalculating.get());
}

// A pass asked for with nothing pending evaluates nothing, whether the last pass ran here or on the queue,
// rather than answering the last pass's statistics again.
TEST(SessionRecalc, WaitWithNothingPendingEvaluatesNothing) {
    // Zero sends each pass to the queue, while 1000 is far above the three formulas here and keeps
    // the pass inline.
    for (const std::int64_t threshold : {std::int64_t{0}, std::int64_t{1000}}) {
        SessionFixture f;
        f.session->syncCalcThreshold.set(threshold);
        f.put("A1", "=1+1");
        f.put("A2", "=A1*2");
        f.put("A3", "=A2*2");
        // Forcing evaluates all three formulas again, although the edits already had them
        // calculated or queued.
        const RecalcStats forced = f.session->recalculateAndWait(true);
        EXPECT_EQ(forced.evaluated, 3) << threshold;
        // Asked twice, so that a quiet pass is also checked right after another quiet one.
        for (int again = 0; again < 2; ++again) {
            const RecalcStats quiet = f.session->recalculateAndWait(false);
            EXPECT_EQ(quiet.evaluated, 0) << threshold;
            EXPECT_EQ(quiet.remaining, 0) << threshold;
            EXPECT_EQ(quiet.seconds, 0) << threshold;
            EXPECT_FALSE(quiet.cancelled) << threshold;
        }
        // The chain gives 1+1 = 2, then 4, then 8, and the quiet passes must leave it so.
        EXPECT_EQ(f.shown("A3"), "8") << threshold;
    }
}

TEST(SessionRecalc, ClosingTheWindowDuringAPassIsSafe) {
    SessionFixture f;
    f.session->syncCalcThreshold.set(0);
    f.put("A1", "1");
    f.put("B1", "=A1+1");
    f.session.reset();  // halts and joins; the queued publication finds no session
    // Gives the publication left in the queue time to run after the session is gone; without this
    // the test would end before reaching that case.
    f.main.runFor(std::chrono::milliseconds(50));
    // There is no value to compare: the test passes by getting here without a crash.
    SUCCEED();
}

}  // namespace
