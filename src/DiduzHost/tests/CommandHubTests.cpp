/*
 * Drives the command hub and its window handles through fake sessions, with the test's own thread
 * acting as the main thread. Handle operations wait for the main queue, so they go through
 * onWorker with that queue, while session edits and registration are made directly. Edits typed
 * into a fake session are reported to its handle and from there become history records and events;
 * commands enter through a runner and reach the same session from the other side. The event log is
 * also tested alone, without a hub.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <atomic>
#include <cmath>
#include <thread>

#include "../../DiduzCommands/tests/CommandFixture.hpp"
#include "DiduzHost/CommandCenter.hpp"
#include "FakeSession.hpp"
#include "OnWorker.hpp"
#include "Platform/Dispatch/MainQueue.hpp"

using namespace DiduzHost;
using namespace FakeSessions;
using CommandFixture::errorOf;
using Code = DiduzCommandError::Code;

namespace {

// Answers -1 for a blank or non-numeric A1, so -1 in the expectations below means that nothing is
// stored there. The tests therefore never write -1 as a value.
double a1(FakeSession& s) {
    const auto v = s.workbook().sheets[0]->value(0, 0);
    return v.isNumber() ? v.asNumber() : -1;
}

// Stands for a finished edit by the user: it goes straight to the session with interface origin,
// past the handle, and leaves one undo step named "Typing". It raises the revision, so it also
// makes a window with detached hooks count as unsaved.
void typeIntoA1(FakeSession& s, double x) {
    s.perform("Typing", MutationOrigin::interface,
              [x](DiduzCore::CalcEngine& e) { e.set(0, 0, 0, DiduzCore::CellInput::value(DiduzCore::Value::num(x))); });
}

// Each test gets its own queue and center, so events, history and open windows never carry over.
// The queue is declared before the center because the center is built on it and must be destroyed
// first; members go in reverse order of declaration.
struct Hub : ::testing::Test {
    Platform::MainQueue queue;
    std::shared_ptr<CommandCenter> center;
    Hub() {
        auto registry = std::make_shared<DiduzCommandRegistry>();
        registry->add({CommandFixture::writeCommand(), CommandFixture::readCommand()});
        center = CommandCenter::make(registry, CommandLimits{}, 500, 1000, queue);
    }
    // Opens a window without a document. The detached hooks take the session's revision at this
    // moment as the saved state, and they refuse every save, which the tests of saving and closing
    // rely on.
    std::pair<std::shared_ptr<FakeSession>, std::shared_ptr<SessionWorkbookHandle>> window(std::string name = "Book") {
        auto session = std::make_shared<FakeSession>();
        auto handle = center->registerSession(session, DocumentHooks::detached(std::move(name), session));
        return {session, handle};
    }
    // Commands may do anything to workbooks, yet no file is open to them, so a command that
    // succeeds with this runner did so without file access.
    CommandRunner allowAll() { return center->runner(DiduzPermissionPolicy::allowAll(), FileAccessPolicy::denyAll()); }
};

}  // namespace

// A handle's revision must keep rising when the session beneath it is replaced, even if the new
// one counts from a lower number. Clients compare revisions to notice changes, and a fall from 7
// to 0 would make old and new states look alike.
TEST_F(Hub, HandleRevisionSurvivesReloads) {
    auto first = std::make_shared<FakeSession>(7);
    auto handle = SessionWorkbookHandle::make(first, DocumentHooks::detached("B", first), WorkbookID::make(), queue);
    std::vector<HandleMutation> seen;
    handle->onMutation = [&](const HandleMutation& m) { seen.push_back(m); };
    EXPECT_EQ(handle->revision(), 7);
    // Attaching the session already bound is no reload: it reports nothing and leaves the revision
    // at 7.
    handle->attach(first);
    EXPECT_TRUE(seen.empty());
    auto second = std::make_shared<FakeSession>(0);
    handle->attach(second);
    // The new session starts at 0, so the handle has to add 8 to its count: one more than the 7 it
    // showed last.
    EXPECT_EQ(handle->revision(), 8);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].mutation.label, "Reload Document");
    EXPECT_EQ(seen[0].revisionBefore, 7);
    EXPECT_EQ(seen[0].revisionAfter, 8);
    typeIntoA1(*second, 1);
    typeIntoA1(*second, 2);
    // The offset stays in force for later edits: 8 plus the session's own 2 gives 10, and the
    // reports carry the shifted numbers too, here 9 to 10.
    EXPECT_EQ(handle->revision(), 10);
    EXPECT_EQ(seen.back().revisionBefore, 9);
    EXPECT_EQ(seen.back().revisionAfter, 10);
    typeIntoA1(*first, 3);  // the old session is no longer observed
    // The three reports are the reload and the two edits of the second session. A fourth would
    // mean the observer on the first session was left in place.
    EXPECT_EQ(seen.size(), 3u);
}

// After the window is gone a client may still hold the handle. Each operation must then fail with
// the same error instead of touching the session, which the test keeps alive here, so a missing
// check would show as a success.
TEST_F(Hub, ClosedHandleRefusesEverything) {
    auto [session, handle] = window();
    center->unregister(*handle);
    const std::vector<std::function<void()>> operations = {
        [&] { handle->info(); },
        [&] { handle->runRead([](const WorkbookAccess&) {}); },
        [&] { handle->runMutate("x", [](const WorkbookAccess&) {}); },
        [&] { handle->runDryRun([](const WorkbookAccess&) {}); },
        [&] { handle->undo(); },
        [&] { handle->redo(); },
        [&] { handle->recalculate(false, nullptr); },
        [&] { handle->save(std::nullopt, std::nullopt); },
    };
    for (const auto& op : operations) {
        const auto error = onWorker(queue, [&] { return errorOf(op); });
        EXPECT_EQ(error.code(), Code::workbookClosed);
        // The identifier stays readable on a closed handle, and the error carries it so that a
        // client knows which workbook went away.
        EXPECT_EQ(*error.details(), JSONValue::object({{"workbook", handle->id().rawValue}}));
    }
}

TEST_F(Hub, AChangeCommitsTheCellEditFirstAndARefusedEntryStopsIt) {
    const std::string refused =
        "A cell is being edited in the window and its entry is not valid: finish or cancel the edit first.";
    // One row per handle operation, run twice below: once with a valid entry being typed and once
    // with one the window refuses.
    struct Operation {
        const char* what;
        std::function<void(SessionWorkbookHandle&)> call;
        bool commits;    // false: the edit is left alone
        double a1After;  // A1 once the operation is over, when the number 5 was being typed
    };
    // In the undo row the fresh commit is itself the newest step, so A1 ends blank, which reads as
    // -1. In the redo row there is nothing to step forward to after a new edit, so the committed 5
    // stays.
    const std::vector<Operation> operations = {
        {"mutate",
         [](SessionWorkbookHandle& h) {
             h.mutate("Command", [](const WorkbookAccess& a) {
                 a.engine.set(0, 1, 0, DiduzCore::CellInput::value(DiduzCore::Value::num(9)));
             });
         },
         true, 5},
        // The client's undo takes back the step it finds last: the typing just committed, which redo gives
        // back.
        {"undo", [](SessionWorkbookHandle& h) { h.undo(); }, true, -1},
        {"redo", [](SessionWorkbookHandle& h) { h.redo(); }, true, 5},
        {"save", [](SessionWorkbookHandle& h) { h.save(std::nullopt, std::nullopt); }, true, 5},
        {"read",
         [](SessionWorkbookHandle& h) {
             h.runRead([](const WorkbookAccess& a) {  // without the text being typed
                 EXPECT_NE(a.workbook.sheets[0]->value(0, 0), DiduzCore::Value::num(5));
             });
         },
         false, -1},
        {"dry run", [](SessionWorkbookHandle& h) { h.runDryRun([](const WorkbookAccess&) {}); }, false, -1},
        {"recalculate", [](SessionWorkbookHandle& h) { h.recalculate(false, nullptr); }, false, -1},
    };
    for (const auto& op : operations) {
        SCOPED_TRACE(op.what);
        // A valid number being typed: committed in its cell as a step of its own, then the operation.
        {
            auto [session, handle] = window();
            // Puts the fake into the state of typing 5 into A1; the number reaches the model only
            // if something commits it.
            session->editing_ = 5;
            onWorker(queue, [&] {
                try {
                    op.call(*handle);
                } catch (const DiduzCommandError& e) {
                    // Only the detached hooks' own refusal of a save, which comes after the commit.
                    EXPECT_EQ(e.code(), Code::unsupported) << e.message();
                }
            });
            // A committing operation closes the edit, and the others must leave the user's text
            // open. The A1 check then tells whether the commit really reached the model.
            EXPECT_EQ(session->isEditing(), !op.commits);
            EXPECT_EQ(a1(*session), op.a1After);
        }
        // An entry the window refuses: the changing operations fail with `conflict` and run nothing.
        {
            auto [session, handle] = window();
            typeIntoA1(*session, 1);
            // The fake takes NaN as an entry it refuses to commit. A1 already holds 1, so a wrong
            // commit or a cleared cell would both be visible.
            session->editing_ = std::nan("");
            // Taken after the typing above, so that the comparison below covers the operation
            // alone.
            const std::int64_t before = handle->revision();
            if (op.commits) {
                const auto error = onWorker(queue, [&] { return errorOf([&] { op.call(*handle); }); });
                EXPECT_EQ(error.code(), Code::conflict);
                EXPECT_EQ(error.message(), refused);
                EXPECT_FALSE(error.details());
            } else {
                // Reads, dry runs and recalculations must succeed in spite of the bad entry; an
                // exception here would fail the test.
                onWorker(queue, [&] { op.call(*handle); });
            }
            // The refusal has to come before any change: same revision, edit still open for the
            // user to correct, A1 still 1, and the cell that the mutate row writes still blank.
            EXPECT_EQ(handle->revision(), before);
            EXPECT_TRUE(session->isEditing());
            EXPECT_EQ(a1(*session), 1);
            EXPECT_TRUE(session->workbook().sheets[0]->value(1, 0).isBlank());
        }
    }

    // The typed number and the command are two undo steps, in that order; the command's body sees the entry.
    auto [session, handle] = window();
    session->editing_ = 5;
    double seen = 0;
    const auto committed = onWorker(queue, [&] {
        return handle->mutate("Command", [&](const WorkbookAccess& a) {
            seen = a.workbook.sheets[0]->value(0, 0).asNumber();
            a.engine.set(0, 1, 0, DiduzCore::CellInput::value(DiduzCore::Value::num(9)));
        });
    });
    EXPECT_EQ(seen, 5);
    // The revision range of a command covers its own change only. Had the committed typing been
    // counted in, the difference would be 2 and the client would take the user's edit for its own.
    EXPECT_EQ(committed.revisionAfter, committed.revisionBefore + 1);  // the typing came before "before"
    EXPECT_EQ(session->engine().undoLabel(), "Command");
    // Undo walks back one step at a time: first the command goes and the typed 5 stays, then the
    // typing goes and A1 is blank again.
    EXPECT_EQ(onWorker(queue, [&] { return handle->undo(); }).value, "Command");
    EXPECT_EQ(a1(*session), 5);
    EXPECT_EQ(onWorker(queue, [&] { return handle->undo(); }).value, "Typing");
    EXPECT_EQ(a1(*session), -1);
}

TEST_F(Hub, AChangeWaitsForAnOpenUndoGroupAndCommitsTypingBegunMeanwhile) {
    auto [session, handle] = window();
    // Keeps the undo group open for more looks than the handle will wait, so the change can only
    // finish if the handle gives up waiting.
    session->openGroupLooks = 25;
    onWorker(queue, [&] { handle->mutate("Late", [](const WorkbookAccess&) {}); });
    // 20 waits make 21 looks: one before each wait and a last one, after which the change runs
    // although the group is still open. Without the limit a group that never closes would block
    // the client for good.
    EXPECT_EQ(session->groupLooks, SessionWorkbookHandle::maxUndoGroupWaits + 1);

    // The user starts typing while the handle waits: that entry is committed right before the change, so
    // the command never runs with an edit open.
    session->openGroupLooks = 3;
    // The counter goes on across operations, so it starts again from zero for the hook below to
    // meet its second look.
    session->groupLooks = 0;
    session->onGroupLook = [&] {
        // On the second look the handle has already settled the edit once and is waiting, so a
        // single commit at the start would miss this entry. The commit has to be repeated once the
        // wait ends.
        if (session->groupLooks == 2) session->editing_ = 8;
    };
    bool editingInBody = true;
    onWorker(queue, [&] {
        handle->mutate("Command", [&](const WorkbookAccess&) { editingInBody = session->isEditing(); });
    });
    EXPECT_FALSE(editingInBody);
    EXPECT_EQ(a1(*session), 8);
    session->onGroupLook = nullptr;

    const auto undone = onWorker(queue, [&] { return handle->undo(); });
    EXPECT_EQ(undone.value, "Typing");  // the command's body changed nothing, so it left no step
    // The history is empty by now, as "Late" changed nothing either. Undoing further is no error:
    // the value is empty and both revisions are equal, which is how a caller sees that nothing was
    // stepped.
    const auto nothing = onWorker(queue, [&] {
        handle->undo();
        return handle->undo();
    });
    EXPECT_FALSE(nothing.value);
    EXPECT_EQ(nothing.revisionBefore, nothing.revisionAfter);
    const auto save = onWorker(queue, [&] { return errorOf([&] { handle->save(std::nullopt, std::nullopt); }); });
    EXPECT_EQ(save.message(), "This workbook has no document: it cannot be saved through commands.");
}

// Follows windows through registration, lookup, creation, opening and closing, and pins which
// error wins when several could apply.
TEST_F(Hub, DirectoryRegistersAndForgets) {
    auto& directory = *center->directory();
    int changes = 0;
    directory.onChange = [&](const std::shared_ptr<SessionWorkbookHandle>&, bool) { ++changes; };
    auto [s1, h1] = window("One");
    auto [s2, h2] = window("Two");
    auto [s3, h3] = window("Three");
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(directory.handle(*s2), h2);
    directory.unregister(h2->id());
    directory.unregister(h2->id());
    // Three registrations and one removal make 4; unregistering the same identifier a second time
    // must stay silent.
    EXPECT_EQ(changes, 4);
    const auto open = onWorker(queue, [&] { return directory.openWorkbooks(); });
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[0], h1);
    EXPECT_EQ(open[1], h3);
    // An identifier that was once open answers "closed", while one never handed out answers "not
    // found", so a client can tell a window that went away from a wrong name.
    EXPECT_EQ(onWorker(queue, [&] { return errorOf([&] { directory.workbook(h2->id()); }); }).code(), Code::workbookClosed);
    EXPECT_EQ(onWorker(queue, [&] { return errorOf([&] { directory.workbook({"wb_x"}); }); }).code(), Code::workbookNotFound);

    struct Case {
        std::function<void()> call;
        std::string message;
    };
    // Without a document controller both calls are refused before their arguments are looked at:
    // the names "a" and "A" clash and the file does not exist, yet the answer is `unsupported` for
    // each.
    const Case refusals[] = {
        {[&] { directory.create({std::nullopt, {"a", "A"}}); }, "This host does not create documents through commands."},
        {[&] { directory.open("/nonexistent/x.xlsx"); }, "This host does not open documents through commands."},
    };
    for (const auto& c : refusals) {
        const auto e = onWorker(queue, [&] { return errorOf(c.call); });
        EXPECT_EQ(e.code(), Code::unsupported);
        EXPECT_EQ(e.message(), c.message);
    }
    std::optional<NewWorkbookRequest> asked;
    directory.controller = DocumentControllerHooks{[&](const NewWorkbookRequest& r) {
                                                       asked = r;
                                                       return window("New").second;
                                                   },
                                                   [](const std::filesystem::path&) -> OpenedWorkbook { return {}; }};
    // With a controller in place the names are checked. "Data" and "data" differ only in case and
    // count as duplicates, hence `conflict`.
    EXPECT_EQ(onWorker(queue, [&] { return errorOf([&] { directory.create({std::nullopt, {"Data", "data"}}); }); }).code(),
              Code::conflict);
    onWorker(queue, [&] { directory.create({}); });
    ASSERT_TRUE(asked);
    EXPECT_TRUE(asked->sheetNames.empty());
    // The missing file is found before the controller's open hook is of use: that hook would
    // return an empty result, not this error.
    EXPECT_EQ(onWorker(queue, [&] { return errorOf([&] { directory.open("/nonexistent/x.xlsx"); }); }).code(),
              Code::fileNotFound);

    // Moves the revision away from the one the detached hooks took as saved, so the window now has
    // unsaved changes. Closing is refused unless the second argument is true, and a refused close
    // must leave the handle usable.
    typeIntoA1(*s1, 1);
    EXPECT_EQ(onWorker(queue, [&] { return errorOf([&] { directory.close(h1->id(), false); }); }).code(), Code::conflict);
    EXPECT_FALSE(h1->isClosed());
    onWorker(queue, [&] { directory.close(h1->id(), true); });
    EXPECT_TRUE(h1->isClosed());
}

// The directory remembers a limited number of closed identifiers. The first one is closed, then as
// many more as the capacity holds push it out, and its answer turns from "closed" into "not
// found".
TEST_F(Hub, ClosedIdentifiersAreForgottenBeyondTheirCapacity) {
    auto& directory = *center->directory();
    auto [session, first] = window();
    directory.unregister(first->id());
    for (std::size_t i = 0; i < AppWorkbookDirectory::closedCapacity; ++i) {
        // One session registered again and again: each registration is a handle of its own.
        directory.unregister(directory.registerSession(session, DocumentHooks::detached("x", session))->id());
    }
    EXPECT_EQ(onWorker(queue, [&] { return errorOf([&] { directory.workbook(first->id()); }); }).code(),
              Code::workbookNotFound);
}

TEST_F(Hub, CommandsReachTheWindowNamedByItsIdentifier) {
    auto [s1, h1] = window("One");
    auto [s2, h2] = window("Two");
    const auto runner = allowAll();
    const auto result = onWorker(queue, [&] {
        return runner.run("test.write",
                          JSONValue::object({{"workbook", h2->id().rawValue}, {"cells", JSONValue::object({{"A1", 9}})}}),
                          CommandActor::api("c"), ExecutionMode::commit);
    });
    EXPECT_EQ(result.workbook, h2->id());
    EXPECT_EQ(a1(*s2), 9);
    EXPECT_EQ(a1(*s1), -1);
    // With two windows open and none named, the command must fail instead of choosing one.
    const auto ambiguous = onWorker(queue, [&] {
        return errorOf([&] {
            runner.run("test.write", CommandFixture::cells({{"A1", 1}}), CommandActor::api("c"), ExecutionMode::commit);
        });
    });
    EXPECT_EQ(ambiguous.message(), "2 workbooks are open: say which one with \u201Cworkbook\u201D.");

    // The command's own change is recorded once, by the executor; not again as a window edit.
    const auto records = center->history()->records(h2->id());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].command, "test.write");
    const auto events = center->recentEvents();
    // Failures are logged as well as successes. The second event has no workbook because the run
    // failed while its target was still undecided.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].outcome, CommandEvent::Outcome::succeeded);
    EXPECT_EQ(events[0].summary, "1 cell");
    EXPECT_EQ(events[1].outcome, CommandEvent::Outcome::failed);
    EXPECT_EQ(events[1].errorCode, "invalid_input");
    EXPECT_FALSE(events[1].workbook);
    EXPECT_EQ(CommandEvent::fromJSON(events[0].json()).summary, events[0].summary);

    // A ui command parses with the window's parser; any other actor with the fixed convention.
    DiduzCommandContext context;
    context.directory = center->directory();
    context.workbookID = h1->id();
    context.actor = CommandActor::ui();
    // The fake window's parser uses a decimal comma and the fixed convention a point, so the
    // separator shows which of the two was handed to the body.
    onWorker(queue, [&] { context.read([](WorkbookScope& s) { EXPECT_NE(s.hostParser, nullptr); EXPECT_EQ(s.parser.decimalSeparator(), U','); }); });
    context.actor = CommandActor::api("c");
    onWorker(queue, [&] { context.read([](WorkbookScope& s) { EXPECT_EQ(s.parser.decimalSeparator(), U'.'); }); });
}

// While the window recalculates in the background a read runs at once under the value lock and reports the
// values stored; a read that needs its formulas settled is run again with the recalculation halted.
TEST_F(Hub, ReadsDuringABackgroundPassUseStoredValuesUnlessTheyNeedThemSettled) {
    auto [session, handle] = window();
    DiduzCommandContext context;
    context.directory = center->directory();
    context.workbookID = handle->id();
    context.actor = CommandActor::api("c");
    struct Case {
        const char* what;
        bool background;
        std::function<void(WorkbookScope&)> body;
        // Has two entries when the body is run again, so a read body must stand being started
        // twice: whatever it collected in the first run is collected anew.
        std::vector<bool> storedRuns;  // storedValues of each run of the body, in order
    };
    const std::vector<Case> cases = {
        {"a read of values", true, [](WorkbookScope& s) { s.settleUnlessStored(); }, {true}},
        {"a read that settles", true, [](WorkbookScope& s) { s.settle(); }, {true, false}},
        {"no background pass", false, [](WorkbookScope& s) { s.settle(); }, {false}},
    };
    for (const Case& c : cases) {
        session->background = c.background;
        session->exclusiveRuns = 0;
        std::vector<bool> runs;
        std::vector<bool> locked;
        onWorker(queue, [&] {
            context.read([&](WorkbookScope& s) {
                // Recorded before the case's body runs, because settle() can end a run on stored
                // values early and that run has to be counted too.
                runs.push_back(s.storedValues);
                locked.push_back(s.engine.valueLock().isOwnedByCaller());
                c.body(s);
            });
        });
        EXPECT_EQ(runs, c.storedRuns) << c.what;
        EXPECT_EQ(locked, c.storedRuns) << c.what << ": a stored read holds the value lock";
        // The last run decides: if it used stored values the recalculation was never halted,
        // otherwise it was halted exactly once. A read with no background pass also goes the
        // exclusive way, directly.
        EXPECT_EQ(session->exclusiveRuns, c.storedRuns.back() ? 0 : 1) << c.what;
    }
}

TEST_F(Hub, WindowEditsBecomeHistoryAndEvents) {
    auto [session, handle] = window();
    typeIntoA1(*session, 1);
    session->undo(MutationOrigin::interface);
    session->untrackedChange();
    // Reported by hand, without changing the model, to give an edit with no cells but with meta
    // and structural counts; its record must name both kinds, whereas plain typing names none.
    session->report({SessionMutation::Kind::edit, "Insert Rows", 3, 4, MutationOrigin::interface, 0, 1, 2});
    // This fifth change has command origin and must leave no trace here, since the executor
    // records commands itself. That is why 4 events and 4 records are expected, not 5.
    session->report({SessionMutation::Kind::edit, "By command", 4, 5, MutationOrigin::command, 1, 0, 0});
    const auto events = center->recentEvents();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].command, "ui.edit");
    EXPECT_EQ(events[0].summary, "Typing");
    EXPECT_EQ(events[1].command, "ui.undo");
    EXPECT_EQ(events[1].summary, "Undo Typing");
    EXPECT_EQ(events[2].command, "ui.change");
    EXPECT_EQ(events[2].summary, "Document Change");
    EXPECT_EQ(events[3].durationMs, 0);
    const auto records = center->history()->records(handle->id());
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[3].structuralKinds, (std::vector<std::string>{"structure", "diduz"}));
    EXPECT_TRUE(records[0].structuralKinds.empty());
    // The shared request identifier ties a history record to its event.
    EXPECT_EQ(records[3].requestID, events[3].requestID);
}

TEST(EventLog, KeepsTheNewestAndStreamsWhatComesNext) {
    auto log = std::make_shared<EventLog>(3);
    // The log hands out the sequence number and the callback builds the event around it, so
    // numbers follow the order of appending.
    const auto event = [](std::int64_t seq) {
        CommandEvent e;
        e.sequence = seq;
        e.command = "test.e";
        return e;
    };
    for (int i = 0; i < 5; ++i) log->append(event);
    const auto seqs = [](const std::vector<CommandEvent>& events) {
        std::vector<std::int64_t> out;
        for (const auto& e : events) out.push_back(e.sequence);
        return out;
    };
    // Five events numbered from 1 in a log of three leave 3, 4 and 5, oldest first. A smaller
    // limit keeps the newest of these, zero or less gives none, and a larger one gives what there
    // is.
    EXPECT_EQ(seqs(log->recent()), (std::vector<std::int64_t>{3, 4, 5}));
    EXPECT_EQ(seqs(log->recent(2)), (std::vector<std::int64_t>{4, 5}));
    EXPECT_TRUE(log->recent(0).empty());
    EXPECT_TRUE(log->recent(-1).empty());
    EXPECT_EQ(log->recent(10).size(), 3u);
    EXPECT_EQ(EventLog(0).recent().size(), 0u);

    // A stream starts with events appended after it was made: it skips the five before and
    // delivers 6. With nothing waiting, next() gives up after its timeout and returns empty.
    auto stream = log->stream();
    log->append(event);
    const auto next = stream->next(std::chrono::seconds(5));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->sequence, 6);
    EXPECT_FALSE(stream->next(std::chrono::milliseconds(1)));
    stream.reset();  // unsubscribes
    log->append(event);
    EXPECT_EQ(log->recent(1)[0].sequence, 7);

    auto slow = log->stream();
    for (std::size_t i = 0; i < EventStream::capacity + 5; ++i) log->append(event);
    // This stream was opened after event 7, so its first would be 8. Five events more than it can
    // hold push out 8 to 12, and the reader resumes at 13.
    EXPECT_EQ(slow->next(std::chrono::seconds(1))->sequence, 8 + 5);  // the oldest five were dropped
}

TEST_F(Hub, LocalRunnerChecksTheCallerCodeAndFiles) {
    CommandDescriptor code = CommandFixture::descriptor("test.code", CommandSchema::openObject(), false, false);
    code.sideEffect = CommandSideEffect::executesCode;
    // Lets the command run although no window is open in this test.
    code.targetsWorkbook = false;
    center->registry()->add(std::make_shared<AsyncCommand>(code, [](const JSONValue&, const DiduzCommandContext& c) {
        return JSONValue(c.authorize("/etc/hostname", FileAccessPolicy::Access::read).string());
    }));
    // Made before the consent and approval callbacks are set, and used again after them: the last
    // run succeeds, so the runner takes the callbacks in force at the time of a run.
    const auto local = center->localRunner({::geteuid()});
    const auto denied = onWorker(queue, [&] {
        return errorOf([&] { local.run("test.code", JSONValue::object(), CommandActor::shortcuts(), ExecutionMode::commit); });
    });
    EXPECT_EQ(denied.code(), Code::approvalDenied);
    EXPECT_EQ(denied.message(), "Running code from a script or a shortcut needs an approval in the Zelk Vedur window.");
    // The user interface needs no approval, yet files outside the grants stay closed without consent.
    const auto noFile = onWorker(queue, [&] {
        return errorOf([&] { local.run("test.code", JSONValue::object(), CommandActor::ui(), ExecutionMode::commit); });
    });
    EXPECT_EQ(noFile.code(), Code::fileAccessDenied);
    center->setFileConsent([](const std::filesystem::path& p, FileAccessPolicy::Access, const CommandActor&) {
        return p == "/etc/hostname";
    });
    center->setCodeApprover([](const ApprovalRequest&) { return ApprovalDecision::approve(); });
    const auto ran = onWorker(queue, [&] {
        return local.run("test.code", JSONValue::object(), CommandActor::shortcuts(), ExecutionMode::commit);
    });
    EXPECT_EQ(ran.output, JSONValue("/etc/hostname"));
    // A caller with another user id is refused even as the ui actor, and with both callbacks now
    // agreeing to the request.
    const auto stranger = center->localRunner({::geteuid() + 1});
    const auto refused = onWorker(queue, [&] {
        return errorOf([&] { stranger.run("test.code", JSONValue::object(), CommandActor::ui(), ExecutionMode::commit); });
    });
    EXPECT_EQ(refused.code(), Code::permissionDenied);
}

TEST_F(Hub, CallsMadeOnTheMainThreadRunAtOnce) {
    auto [session, handle] = window();
    // The main queue's thread is the one that first runs its loop.
    queue.runFor(std::chrono::milliseconds(0));
    // Sets the group to look open far beyond the 20 waits. Waiting needs the queue to turn, which
    // cannot happen while its own thread is inside this call, so the change must go through
    // regardless.
    session->openGroupLooks = 100;
    const auto committed = handle->mutate("Inline", [](const WorkbookAccess& a) {
        a.engine.set(0, 0, 0, DiduzCore::CellInput::value(DiduzCore::Value::num(4)));
    });
    EXPECT_EQ(committed.revisionAfter, committed.revisionBefore + 1);
    EXPECT_EQ(a1(*session), 4);
    EXPECT_EQ(center->directory()->openWorkbooks().size(), 1u);
    // The runner takes the same direct path on this thread. No workbook is named, which is allowed
    // because only one window is open.
    const auto result = allowAll().run("test.read", JSONValue::object({{"cell", "A1"}}), CommandActor::ui(),
                                       ExecutionMode::commit);
    EXPECT_EQ(result.output, JSONValue(4));
}
