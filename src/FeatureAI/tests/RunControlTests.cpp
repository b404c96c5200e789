// An agent run from the sidebar: its request, attachment and timeline, the user's answers carried to
// the run manager (approve once and for the run, modify, reject, share, answer), stopping every run of
// the window, undo, resuming from a checkpoint, runs adopted from the local API, and the targets of a
// change set on the grid.

#include <algorithm>

#include "FeatureAI/tests/SidebarFixture.hpp"

using namespace FeatureAI;
using namespace FeatureAITest;
using Status = DiduzAgent::DiduzAgentRunStatus;
using HalyxCore::StreamEvent;
using Decision = DiduzAgent::AgentApprovalDecision;

namespace {

// Makes a checkpoint whose revision the caller picks, since that number decides whether the
// sidebar offers to resume. Set to backend->revision it is offered; set to one less it is not. The
// goal is passed in so that a test can recognise this checkpoint again in what the backend was
// asked to resume.
DiduzAgent::AgentRunCheckpoint checkpointAt(std::int64_t revision, const std::string& goal) {
    DiduzAgent::AgentRunCheckpoint c;
    c.goal = goal;
    c.model = localModel();
    c.revision = revision;
    c.loop = HalyxAgents::AgentCheckpoint{};
    return c;
}

}  // namespace

// The test plays both sides: emit stands for the run manager speaking, and the calls on the
// sidebar stand for the user. What the backend received is checked only after the run has ended,
// because the decisions reach it on other threads.
TEST_F(SidebarFixture, AnAgentRunIsFollowedAndAnsweredToItsEnd) {
    auto run = startRun();
    ASSERT_EQ(backend->started.size(), 1u);
    const auto& request = backend->started[0];
    EXPECT_FALSE(request.planning) << "an on-device model skips planning";
    EXPECT_EQ(request.maxLoadedTools, 12);
    EXPECT_LE(request.context.maxCharacters, 3000);
    EXPECT_TRUE(request.autonomy.scopes.contains(DiduzCommands::CommandScope::pythonExecute));
    EXPECT_EQ(run->goal, "Put the squares of A2:A5 into B2:B5");
    EXPECT_EQ(run->modelName, "Tiny Local");
    EXPECT_TRUE(sidebar().isBusy());

    // The ids ascend in table order, so once the recorded approvals are sorted by id, entry i of
    // the record belongs to entry i here.
    const std::pair<std::string, Decision> decisions[] = {
        {"ap-1", Decision{Decision::Approve{}}},
        {"ap-2", Decision{Decision::ApproveForRun{}}},
        {"ap-3", Decision{Decision::Modify{DiduzCommands::JSONValue::object({{"range", "B2:B5"}})}}},
        {"ap-4", Decision{Decision::Reject{"Not on this sheet"}}},
    };
    for (const auto& [id, decision] : decisions) {
        emit(run, TK::ApprovalRequested{approvalRequest(id)});
        // The event reaches the run asynchronously, so the card has to be waited for, and its id
        // is compared to be sure it is this round's request. The init-capture gives the lambda its
        // own copy of id, as id is a structured binding.
        ASSERT_TRUE(wait([&, id = id] { return !run->approvals.get().empty() && run->approvals.get()[0].id == id; }));
        sidebar().decide(run, run->approvals.get()[0], decision);
        // There is no wait before this check: decide has to take the card away itself, before it
        // returns, and not when the backend has the decision.
        EXPECT_TRUE(run->approvals.get().empty()) << "the card goes at once";
    }
    DiduzAgent::AgentQuestion question;
    question.id = "q-1";
    question.question = "Which column?";
    emit(run, TK::Question{question});
    ASSERT_TRUE(wait([&] { return run->question.get().has_value(); }));
    // Both calls follow each other without a wait, so the first one must already take the question
    // off the run. The later check for the single pair q-1 and B fails if the second call sends
    // anything.
    sidebar().answer(run, "B");
    sidebar().answer(run, "again");  // nothing pending: nothing sent

    DiduzAgent::DisclosureProposal proposal;
    proposal.disclosure.id = Platform::Uuid::random();
    // The event carries just the proposal's id and some figures. The proposal is therefore stored
    // under that id before the event goes out, so that it can be found when the event arrives.
    backend->proposals[proposal.disclosure.id] = proposal;
    emit(run, TK::DisclosureRequested{proposal.disclosure.id, 1, "OpenAI", "abc", 10, 10});
    ASSERT_TRUE(wait([&] { return run->disclosure.get().has_value(); }));
    sidebar().resolveDisclosure(run, true);

    emit(run, text("B2:B5 now hold 1, 4, 9 and 16."));
    emit(run, finished(Status::completed(), "B2:B5 now hold 1, 4, 9 and 16."));
    // The finished event gives the run its final status, and finishing the hub then ends the event
    // stream. The wait asks for both the run and the sidebar to be idle.
    backend->hub(run->id)->finish();
    ASSERT_TRUE(wait([&] { return !run->isRunning() && !sidebar().isBusy(); }));
    EXPECT_EQ(run->answerText(), "B2:B5 now hold 1, 4, 9 and 16.");
    // Every decision reaches the backend on a worker of its own: wait for all of them.
    ASSERT_TRUE(wait([&] {
        // Workers append to these vectors while this thread looks at them, so the counts are read
        // under the backend's lock. The condition on the store belongs here too: without it the
        // load further down could come before the conversation is saved.
        std::lock_guard guard(backend->lock);
        return backend->approvals.size() == 4 && backend->answers.size() == 1 && backend->disclosures.size() == 1 &&
               !backend->store.load(*backend->file).empty();
    }));
    // Each answer is its own hand-over; the run manager takes them in whatever order they come.
    std::sort(backend->approvals.begin(), backend->approvals.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // The bound of 4 matches the count waited for above, so neither index can run past its end.
    // Comparing the whole decision also covers what it carries, such as the changed range of ap-3
    // and the reason of ap-4.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(backend->approvals[i].first, decisions[i].first);
        EXPECT_EQ(backend->approvals[i].second, decisions[i].second);
    }
    EXPECT_EQ(backend->answers, (std::vector<std::pair<std::string, std::optional<std::string>>>{{"q-1", "B"}}));
    EXPECT_EQ(backend->disclosures, (std::vector<std::pair<Platform::Uuid, bool>>{{proposal.disclosure.id, true}}));

    // The four approvals, the question and the disclosure add no entries of their own: only the
    // request, the answer and the report are stored, in that order.
    const auto saved = backend->store.load(*backend->file);
    ASSERT_EQ(saved.size(), 3u) << "user, the run's answer, its report";
    EXPECT_EQ(saved[2].role, DiduzAIHost::ConversationEntry::Role::report);
    EXPECT_EQ(saved[2].status, "completed");

    sidebar().undo(run);
    // Undo finishes in the background as well, so its message and the cleared isUndoing flag are
    // read only after undone has turned true.
    ASSERT_TRUE(wait([&] { return run->undone.get(); }));
    EXPECT_EQ(run->undoMessage.get(), "Run undone: 3 step(s) reverted. Edit ▸ Redo brings them back.");
    EXPECT_FALSE(run->isUndoing.get());
}

TEST_F(SidebarFixture, AFailedUndoCanBeTriedAgain) {
    auto run = startRun();
    int calls = 0;
    // The first call throws and the second succeeds, so one test sees both outcomes. The counter
    // also shows at the end whether a third call got through.
    backend->undoer = [&](const Platform::Uuid&) -> DiduzAgent::UndoRunResult {
        if (++calls == 1) throw DiduzAgent::UndoRunError::interleaved();
        return {2, {}, 4};
    };
    emit(run, finished(Status::completed()));
    backend->hub(run->id)->finish();
    ASSERT_TRUE(wait([&] { return !run->isRunning(); }));
    sidebar().undo(run);
    // A failed undo never sets undone, so the end of isUndoing is what there is to wait for. This
    // works only if undo raises the flag before it returns; otherwise the wait could pass before
    // the attempt had begun.
    ASSERT_TRUE(wait([&] { return !run->isUndoing.get(); }));
    EXPECT_FALSE(run->undone.get());
    // The error's own text is shown to the user, so the expectation takes it from the same error
    // and does not spell it out.
    EXPECT_EQ(run->undoMessage.get(), DiduzAgent::UndoRunError::interleaved().what());
    sidebar().undo(run);
    ASSERT_TRUE(wait([&] { return run->undone.get(); }));
    sidebar().undo(run);
    // When nothing is meant to happen there is no state change to wait for, so pending work is
    // given time to run before the calls are counted.
    settle();
    EXPECT_EQ(calls, 2) << "an undone run is not undone again";
}

TEST_F(SidebarFixture, StopAndCloseCancelEveryRunOfTheWindow) {
    auto older = startRun("First");
    auto newer = startRun("Second");  // started from the menu while the first still runs
    sidebar().stop();
    // The cancellations arrive on other threads, so their number is read under the lock until both
    // are there.
    ASSERT_TRUE(wait([&] {
        std::lock_guard guard(backend->lock);
        return backend->cancelled.size() == 2;
    }));
    // The two runs may be cancelled in either order, so the ids are compared as sets.
    EXPECT_EQ(std::set<Platform::Uuid>(backend->cancelled.begin(), backend->cancelled.end()),
              (std::set<Platform::Uuid>{older->id, newer->id}));
    // Emptying the record makes the next count belong to close alone. Neither run has reported its
    // end yet, so close is expected to cancel both of them once more.
    backend->cancelled.clear();
    sidebar().close();
    ASSERT_TRUE(wait([&] { return backend->cancelled.size() == 2; }));
    emit(newer, finished(Status::cancelled()));
    ASSERT_TRUE(wait([&] { return !newer->isRunning(); })) << "a closed window's runs still show how they ended";
}

TEST_F(SidebarFixture, ARunStoppedEarlyResumesFromItsCheckpoint) {
    auto run = startRun();
    // The checkpoint carries the workbook's present revision, the condition for the offer, and it
    // is in place before the run ends because the offer is made once the run has finished.
    backend->checkpoints[run->id] = checkpointAt(backend->revision, run->goal);
    emit(run, finished(Status::budgetExceeded(DiduzAgent::DiduzAgentBudgetKind::steps)));
    backend->hub(run->id)->finish();
    ASSERT_TRUE(wait([&] { return run->resumable.get(); }));

    sidebar().resume(run);
    // Resuming does not revive the old card: it adds a second run, so the list grows from 1 to 2.
    // Waiting for isStarting to fall as well makes sure the start has been dealt with completely.
    ASSERT_TRUE(wait([&] { return sidebar().runs().size() == 2 && !sidebar().isStarting.get(); }));
    EXPECT_FALSE(run->resumable.get());
    // The backend notes one entry per start, so index 0 belongs to startRun and index 1 to the
    // resume. The same index is used for started below.
    ASSERT_EQ(backend->resumes.size(), 2u);
    ASSERT_TRUE(backend->resumes[1].has_value());
    EXPECT_EQ(backend->resumes[1]->goal, run->goal);
    EXPECT_EQ(backend->started[1].privacy, sidebar().privacyMode.get()) << "the window's privacy mode goes with the resumed run";
    EXPECT_EQ(runAt(1)->goal, run->goal);

    // The host refuses a resumed cloud run once the day's budget is used up: the refusal is a notice.
    auto second = runAt(1);
    backend->checkpoints[second->id] = checkpointAt(backend->revision, second->goal);
    // The refusal is set while the second run is still open. It strikes only at the next start,
    // which is the resume further down.
    backend->refuseStart = std::make_exception_ptr(DiduzAIHost::AIBudgetRefusal(5.2, 5.0));
    emit(second, finished(Status::budgetExceeded(DiduzAgent::DiduzAgentBudgetKind::cost)));
    backend->hub(second->id)->finish();
    ASSERT_TRUE(wait([&] { return second->resumable.get(); }));
    sidebar().resume(second);
    ASSERT_TRUE(wait([&] { return !sidebar().isStarting.get() && lastNotice(); }));
    EXPECT_EQ(lastNotice()->action, NoticeAction::providerSettings);
    // The offer is withdrawn although nothing was started. This differs from a checkpoint that has
    // gone, where the card goes on offering to continue.
    EXPECT_FALSE(second->resumable.get());
}

TEST_F(SidebarFixture, ARunIsNotOfferedForResumingAfterTheWorkbookChanged) {
    auto run = startRun();
    // One revision behind the workbook, for example 4 against 5, is enough for the checkpoint to
    // count as out of date.
    backend->checkpoints[run->id] = checkpointAt(backend->revision - 1, run->goal);
    emit(run, finished(Status::budgetExceeded(DiduzAgent::DiduzAgentBudgetKind::steps)));
    backend->hub(run->id)->finish();
    ASSERT_TRUE(wait([&] { return !run->isRunning() && !sidebar().isBusy(); }));
    // That no offer appears cannot be waited for directly. The run is first let finish, then any
    // leftover work is run, so that a late offer would still be caught by the check.
    settle();
    EXPECT_FALSE(run->resumable.get());

    // A checkpoint that has gone meanwhile: nothing starts and the card still offers to continue.
    backend->checkpoints.clear();
    // The sidebar made no offer here, so the flag is set by hand to get a card that can still be
    // pressed while its checkpoint no longer exists.
    run->resumable.set(true);
    sidebar().resume(run);
    ASSERT_TRUE(wait([&] { return !sidebar().isStarting.get(); }));
    settle();
    EXPECT_TRUE(run->resumable.get());
    // The one recorded start is the original run, which shows that the resume never reached the
    // backend.
    EXPECT_EQ(backend->started.size(), 1u);
}

TEST_F(SidebarFixture, AResumeRefusedAsStaleOffersOneResumeWithReinspection) {
    using Stale = DiduzAgent::StaleCheckpoint;
    auto run = startRun();
    backend->checkpoints[run->id] = checkpointAt(backend->revision, run->goal);
    emit(run, finished(Status::budgetExceeded(DiduzAgent::DiduzAgentBudgetKind::steps)));
    backend->hub(run->id)->finish();
    ASSERT_TRUE(wait([&] { return run->resumable.get(); }));

    // The user edits the workbook before pressing Resume: the engine refuses the strict resume.
    const Stale moved{Stale::RevisionChanged{1, 2}};
    backend->refuseStart = std::make_exception_ptr(DiduzAgent::AgentRefusal::staleCheckpoint(moved));
    // The refusal stays set for the rest of this part. Limited to strict resumes, it turns down
    // the first attempt and lets the second, under re-inspection, through without being reset.
    backend->refuseOnlyStrict = true;
    sidebar().resume(run);
    ASSERT_TRUE(wait([&] { return !sidebar().isStarting.get() && lastNotice(); }));
    // The resume above names no policy, so this also fixes strict as the default.
    EXPECT_EQ(backend->policies.back(), DiduzAgent::ResumePolicy::strict);
    EXPECT_EQ(lastNotice()->text, moved.message());
    EXPECT_EQ(lastNotice()->action, NoticeAction::resumeReinspecting);
    EXPECT_EQ(lastNotice()->run, run);
    // The two flags are exchanged: the plain offer ends and the one with re-inspection begins. The
    // notice holds the run so that its button knows which one to resume.
    EXPECT_TRUE(run->reinspectable.get());
    EXPECT_FALSE(run->resumable.get());

    // What the notice's button does: the same checkpoint, now under re-inspection, as a new run item.
    sidebar().resume(run, DiduzAgent::ResumePolicy::reinspect);
    ASSERT_TRUE(wait([&] { return sidebar().runs().size() == 2 && !sidebar().isStarting.get(); }));
    EXPECT_EQ(backend->policies.back(), DiduzAgent::ResumePolicy::reinspect);
    ASSERT_TRUE(backend->resumes.back().has_value());
    EXPECT_EQ(backend->resumes.back()->goal, run->goal);
    EXPECT_FALSE(run->reinspectable.get()) << "offered once";

    // A workbook that is not open cannot be helped by reading it again: a plain notice.
    auto second = runAt(1);
    backend->checkpoints[second->id] = checkpointAt(backend->revision, second->goal);
    backend->refuseStart = std::make_exception_ptr(DiduzAgent::AgentRefusal::staleCheckpoint(Stale{Stale::WorkbookNotOpen{"wb-1"}}));
    // From here on a refusal strikes under either policy, so the second run's resume could not
    // succeed by re-inspection.
    backend->refuseOnlyStrict = false;
    emit(second, finished(Status::budgetExceeded(DiduzAgent::DiduzAgentBudgetKind::steps)));
    backend->hub(second->id)->finish();
    ASSERT_TRUE(wait([&] { return second->resumable.get(); }));
    // The notice of the first refusal is still in the list, so lastNotice() would be satisfied at
    // once by the old one. Counting the notices and waiting for the number to grow proves that a
    // new one has come. Each comparison adds 0 or 1.
    const auto notices = [&] {
        std::size_t n = 0;
        for (const auto& item : sidebar().items.get()) n += item.as<ConversationItem::Notice>() != nullptr;
        return n;
    };
    const auto before = notices();
    sidebar().resume(second);
    ASSERT_TRUE(wait([&] { return !sidebar().isStarting.get() && notices() > before; }));
    EXPECT_FALSE(lastNotice()->action);
    EXPECT_FALSE(second->reinspectable.get());
}

TEST_F(SidebarFixture, RunsStartedThroughTheAPIAreAdoptedOnce) {
    // The call is made for its effect: it creates the sidebar, and with it the callback in
    // backend->announce that the rest of the test uses.
    sidebar();
    ASSERT_TRUE(backend->announce);
    DiduzAIHost::AgentHost::RunInfo info;
    info.id = Platform::Uuid::random();
    info.workbook = backend->workbook;
    info.origin = DiduzAIHost::AgentHost::Origin::api;
    info.clientName = "Shortcuts";
    info.goal = "Total the sales.";
    // The run's event hub has to exist before the run is announced, because adopting the run means
    // following its events.
    backend->hubs[info.id] = DiduzAgent::EventHub::make(info.id);
    backend->announce(info);
    backend->announce(info);
    // This copy differs from the first in its id and origin only, so if it is left out, the
    // interface origin is the reason.
    auto mine = info;
    mine.id = Platform::Uuid::random();
    mine.origin = DiduzAIHost::AgentHost::Origin::interface;
    backend->announce(mine);
    // Copied from info, this one keeps the API origin, and only the workbook sets it apart. Of the
    // four announcements, therefore, one run may appear: the second is a repeat, the third was
    // started in the interface, and the fourth belongs to wb-2.
    auto elsewhere = info;
    elsewhere.id = Platform::Uuid::random();
    elsewhere.workbook = DiduzCommands::WorkbookID{"wb-2"};
    backend->announce(elsewhere);
    settle();
    ASSERT_EQ(sidebar().runs().size(), 1u);
    EXPECT_EQ(sidebar().items.get()[0].as<ConversationItem::Notice>()->text,
              "Started through the local API by “Shortcuts”. Total the sales.");
    EXPECT_EQ(runAt(0)->clientName, "Shortcuts");
}

// An adopted run is attached before its model is known; the conversation saves it under the display name
// its start event names (the directory's name, else the model id), as a run started here is saved.
TEST_F(SidebarFixture, AnAdoptedRunIsSavedWithItsModelsDisplayName) {
    backend->host.persistConversations = true;
    const struct {
        HalyxCore::ModelRef model;
        const char* saved;
        bool local;
    } cases[] = {{cloudModel(), "GPT Test", false},
                 {ModelRef(ProviderKind::mlx, "unlisted-7b"), "unlisted-7b", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saved);
        // All rounds share one sidebar and one file. Removing the stored conversation first means
        // that whatever is loaded later was written in this round.
        backend->store.remove(*backend->file);
        DiduzAIHost::AgentHost::RunInfo info;
        info.id = Platform::Uuid::random();
        info.workbook = backend->workbook;
        info.origin = DiduzAIHost::AgentHost::Origin::api;
        info.clientName = "curl";
        info.goal = "Say something.";
        backend->hubs[info.id] = DiduzAgent::EventHub::make(info.id);
        sidebar();
        ASSERT_TRUE(backend->announce);
        backend->announce(info);
        // Runs of earlier rounds stay in the list, so a count above zero is not enough; the last
        // run must have this round's id.
        ASSERT_TRUE(
            wait([&] { return sidebar().runs().size() > 0 && sidebar().runs().back()->id == info.id; }));
        const auto run = sidebar().runs().back();
        // The start event brings the model's id but no display name. For the listed cloud model
        // the saved name must come from the listing, while unlisted-7b has no entry there and is
        // saved under its own id.
        emit(run, TK::RunStarted{info.goal, c.model.id(), "jsonActions", "read_only", {}, 0, 0});
        emit(run, text("An answer."));
        emit(run, finished(DiduzAgent::DiduzAgentRunStatus::completed(), "An answer."));
        // The report and the model's name are both waited for, since saving before the name is
        // known would store the entries without it.
        ASSERT_TRUE(wait([&] { return run->report.get().has_value() && !run->modelName.empty(); }));
        sidebar().persistHistory();
        const auto saved = backend->store.load(*backend->file);
        // The run's answer and report close the conversation (earlier cases' runs stay before them).
        ASSERT_GE(saved.size(), 2u);
        EXPECT_EQ(saved[saved.size() - 2].role, DiduzAIHost::ConversationEntry::Role::assistant);
        EXPECT_EQ(saved.back().role, DiduzAIHost::ConversationEntry::Role::report);
        for (const auto& e : {saved[saved.size() - 2], saved.back()}) {
            EXPECT_EQ(e.model, std::optional<std::string>(c.saved));
            EXPECT_EQ(e.isLocalModel, c.local);
        }
    }
}

// A client's run that began before the window's sidebar was first shown, waiting for the user there.
TEST_F(SidebarFixture, ARunStartedBeforeTheSidebarExistedIsAdoptedWhenItOpens) {
    DiduzAIHost::AgentHost::RunInfo info;
    info.id = Platform::Uuid::random();
    info.workbook = backend->workbook;
    info.origin = DiduzAIHost::AgentHost::Origin::api;
    info.clientName = "q1";
    info.goal = "Read the table.";
    backend->hubs[info.id] = DiduzAgent::EventHub::make(info.id);
    auto elsewhere = info;
    elsewhere.id = Platform::Uuid::random();
    elsewhere.workbook = DiduzCommands::WorkbookID{"wb-2"};
    // Both runs are in place before the first call of sidebar(), so no announcement can bring them
    // in: the new sidebar has to ask which runs exist, and leave out the one of the other
    // workbook.
    backend->running = {info, elsewhere};
    sidebar();
    settle();
    ASSERT_EQ(sidebar().runs().size(), 1u);
    EXPECT_EQ(runAt(0)->id, info.id);
    ASSERT_TRUE(backend->announce);
    backend->announce(info);  // also announced as the sidebar was made: still one run
    settle();
    ASSERT_EQ(sidebar().runs().size(), 1u);
    EXPECT_EQ(sidebar().items.get()[0].as<ConversationItem::Notice>()->text,
              "Started through the local API by “q1”. Read the table.");
}

TEST_F(SidebarFixture, ChangeTargetsAreShownOnTheGrid) {
    DiduzCommands::ChangeSet changes;
    // The order and the range are chosen on purpose. Sum comes first, so it must come first in the
    // result, and A1:B2 is not a single cell.
    for (auto [sheet, a1] : {std::pair{"Sum", "B2"}, {"Data", "D5"}, {"Sum", "D5"}, {"Data", "A1:B2"}, {"Data", "B3"}}) {
        DiduzCommands::ChangeSet::CellChange c;
        c.sheet = sheet;
        c.cell = a1;
        changes.cells.push_back(c);
    }
    const auto found = AISidebarModel::targets(changes);
    ASSERT_EQ(found.size(), 2u);
    // The cells of a sheet are joined into the smallest range that covers them: B2 and D5 give
    // B2:D5. For Data, D5 and B3 give B3:D5; had A1:B2 been counted, the range would begin at A1.
    EXPECT_EQ(found[0], (ChangeTarget{"Sum", range("B2:D5")}));
    EXPECT_EQ(found[1], (ChangeTarget{"Data", range("B3:D5")}));
    EXPECT_TRUE(AISidebarModel::targets(std::nullopt).empty());

    auto request = approvalRequest("ap-1", {"C3", "C4"});
    request.preview->cells[0].sheet = request.preview->cells[1].sheet = "Sum";
    // The pane is opened first, so that the later check can tell that showOnGrid closed it.
    session->studioPane.set(std::string("ai-studio"));
    sidebar().showOnGrid(request);
    EXPECT_EQ(session->sheetIndex(), 1);
    EXPECT_EQ(session->selection().primary(), range("C3:C4"));
    EXPECT_FALSE(session->studioPane.get()) << "the grid is shown";
    // No sheet has this name, so the request cannot be followed and the window has to stay on the
    // sheet it shows.
    request.preview->cells[0].sheet = request.preview->cells[1].sheet = "Gone";
    sidebar().showOnGrid(request);
    EXPECT_EQ(session->sheetIndex(), 1);
}

// The composer shows Stop while the model is busy and reads it again on `changed`: the model announces
// the end of a chat answer's stream and of a run, so the last announcement finds it idle.
struct BusyWatch {
    std::vector<bool> seen;  // isBusy() at each announcement
    DiduzUI::Subscription subscription;
    // The callback writes to seen through this, so the object must stay where it was built.
    // Members are initialised in the order they are declared: seen comes first and is ready before
    // the subscription can call.
    explicit BusyWatch(AISidebarModel& m) : subscription(m.changed.subscribe([this, &m] { seen.push_back(m.isBusy()); })) {}
};

TEST_F(SidebarFixture, TheEndOfAChatAnswerIsAnnounced) {
    backend->defaultModel_ = appleModel();
    backend->chatScript = {StreamEvent::textDelta("Four.")};
    // The watch starts before the question is sent, so that it also records the busy phase. The
    // checks need at least one true and then a false at the very end.
    BusyWatch watch(sidebar());
    sidebar().submit("What is 2 + 2?");
    ASSERT_TRUE(wait([&] { return sidebar().chatAnswer.get() && !sidebar().isBusy(); }));
    settle();
    ASSERT_FALSE(watch.seen.empty());
    EXPECT_NE(std::find(watch.seen.begin(), watch.seen.end(), true), watch.seen.end());
    EXPECT_FALSE(watch.seen.back()) << "the stream's end was announced";
}

TEST_F(SidebarFixture, TheEndOfARunIsAnnounced) {
    const auto run = startRun();
    // Here the watch starts when the run is already going, so just the announcements from then on
    // are recorded, and the last of them must find the model idle.
    BusyWatch watch(sidebar());
    emit(run, finished(Status::completed(), "Done."));
    backend->hub(run->id)->finish();
    ASSERT_TRUE(wait([&] { return !run->isRunning(); }));
    settle();
    ASSERT_FALSE(watch.seen.empty());
    EXPECT_FALSE(watch.seen.back()) << "the run's end was announced";
}
